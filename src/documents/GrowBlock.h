#pragma once
// A block of plain items that a document grows by steps.
//
// It grows with realloc, so that the C library can move a large block by
// remapping its pages instead of copying them, and new items are left
// unwritten until the document writes them (a std::vector would fill every
// step with zeros first, writing a large document twice).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

template <class T>
class CGrowBlock {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    CGrowBlock() = default;
    CGrowBlock(CGrowBlock const&) = delete;
    CGrowBlock& operator=(CGrowBlock const&) = delete;
    CGrowBlock(CGrowBlock&& other) noexcept { swap(other); }
    CGrowBlock& operator=(CGrowBlock&& other) noexcept
    {
        CGrowBlock gone(std::move(other));
        swap(gone);
        return *this;
    }
    ~CGrowBlock() { std::free(mData); }

    T* data() { return mData; }
    T const* data() const { return mData; }
    std::size_t size() const { return mSize; }
    std::size_t capacity() const { return mCapacity; }
    T& operator[](std::size_t i) { return mData[i]; }
    T const& operator[](std::size_t i) const { return mData[i]; }
    T* begin() { return mData; }
    T* end() { return mData + mSize; }

    // Throws std::bad_alloc or std::length_error; the block is unchanged then.
    void reserve(std::size_t n)
    {
        if (n <= mCapacity)
            return;
        if (n > static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(T))
            throw std::length_error("CGrowBlock");
        void* p = std::realloc(mData, n * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        mData = static_cast<T*>(p);
        mCapacity = n;
    }
    // Items past the old size are not initialised.
    void resize(std::size_t n)
    {
        reserve(n);
        mSize = n;
    }
    void swap(CGrowBlock& other) noexcept
    {
        std::swap(mData, other.mData);
        std::swap(mSize, other.mSize);
        std::swap(mCapacity, other.mCapacity);
    }

private:
    T* mData = nullptr;
    std::size_t mSize = 0;
    std::size_t mCapacity = 0;
};
