// CString: the program's byte string (Mac Roman text or raw bytes without NUL).
//
// Three states: null (no block), empty-but-allocated, and non-empty. They
// behave differently under concatenation: a null operand makes `+` give null
// and makes `+=` leave self unchanged, so a string that is built piece by
// piece starts from Init(""), an assignment or append(), never from null.
//
// A text of up to 14 bytes is kept inside the object, a longer one in a block
// of its own: c_str() of a short string points into the object, so it lasts
// only as long as the object is neither moved nor destroyed.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>

class CString {
public:
    CString() = default;
    CString(char const* s) { Init(s); } // NOLINT: implicit like a C string
    CString(char const* s, int n) { Init(s, n); }
    CString(CString const& other) { Init(other.c_str()); }
    CString(CString&& other) noexcept { Take(other); }
    ~CString()
    {
        if (!IsInline())
            delete[] HeapBlock();
    }

    CString& operator=(CString const& other);
    CString& operator=(CString&& other) noexcept;
    CString& operator=(char const* s);
    // Length-prefixed string: a length byte, then the bytes.
    CString& operator=(unsigned char const* ps);

    // Self becomes a copy of s; a null s gives the null state.
    void Init(char const* s);
    // Copy of the first n bytes of s plus a NUL; s must not be null.
    void Init(char const* s, int n);
    // A block of n + 1 zero bytes: empty, with room for n bytes.
    void Init(int n);
    void Create(char const* s, int n) { Init(s, n); }
    void Clear();

    // Bytes before the NUL; -1 for the null state.
    long Length() const;
    bool Empty() const { return IsNull() || c_str()[0] == 0; }
    bool IsNull() const { return !IsInline() && HeapBlock() == nullptr; }
    // Reads the byte at i (0 past the end or for a null string).
    char operator[](long i) const;

    // The text, or null in the null state.
    char const* c_str() const { return IsInline() ? mBytes : HeapBlock(); }
    // Writable block for callers that fill a string (see ExtendBy, Capacity).
    char* Buffer() { return Block(); }
    // Bytes the block can hold before its NUL; -1 for the null state.
    long Capacity() const { return IsNull() ? -1 : static_cast<long>(BlockSize()) - 1; }
    explicit operator char const*() const { return c_str(); }
    explicit operator char*() const { return Block(); }

    void ShortenTo(long n);
    // Drops the last n bytes; a string shorter than n becomes null.
    void ShortenBy(long n);
    // Keeps the last n bytes; with ellipsis, the first of them becomes 0xC9.
    void ShortenAtFrontTo(long n, bool ellipsis);
    // Writes a length-prefixed copy into buf, which holds max + 1 bytes (max is
    // taken as 0..255). Too long: length max, an ellipsis, the last max - 1 bytes.
    unsigned char* ToPString(unsigned char* buf, int max) const;
    void Replace(char a, char b);
    // Stores c at pos, which must lie inside the string.
    void Set(long pos, char c);
    // Room for n more bytes behind the text; null becomes an empty block.
    void ExtendBy(long n);
    void ToLower();
    bool HasChars(char const* set) const;
    bool HasPrefix(char const* prefix, bool proper) const;
    bool HasPrefix(CString const& prefix, bool proper) const { return HasPrefix(prefix.c_str(), proper); }
    // Builds lists: empty self takes s; otherwise a non-empty s is added after sep.
    void append(char const* s, char const* sep);
    void append(CString const& s, char const* sep) { append(s.c_str(), sep); }

    CString& operator+=(CString const& s) { return *this += s.c_str(); }
    CString& operator+=(char const* s);
    CString& operator+=(char c);
    CString operator+(CString const& s) const { return *this + s.c_str(); }
    CString operator+(char const* s) const;

    // Byte comparison; null equals only null.
    friend bool operator==(CString const& a, CString const& b);
    friend bool operator==(CString const& a, char const* b);

private:
    // The 16 bytes hold either a heap block's address and size (null: both
    // 0) or a short block itself in bytes 0-14, with its size in byte 15
    // marked by kInlineMark. A heap block's size never reaches byte 15.
    static_assert(std::endian::native == std::endian::little, "byte 15 is the top of the heap block's size");
    static constexpr size_t kInlineMax = 15;
    static constexpr unsigned char kInlineMark = 0x80;

    bool IsInline() const { return (static_cast<unsigned char>(mBytes[15]) & kInlineMark) != 0; }
    char* HeapBlock() const
    {
        char* p;
        std::memcpy(&p, mBytes, sizeof p);
        return p;
    }
    char* Block() const { return IsInline() ? const_cast<char*>(mBytes) : HeapBlock(); }
    // Bytes of the block (text + NUL + spare); 0 for the null state.
    size_t BlockSize() const
    {
        if (IsInline())
            return static_cast<unsigned char>(mBytes[15]) & ~kInlineMark;
        size_t n;
        std::memcpy(&n, mBytes + sizeof(char*), sizeof n);
        return n;
    }
    // Frees the block: self becomes null.
    void Release();
    // A null self gets a block of `size` (>= 1) bytes and returns it. A
    // short block is always zero-filled, a heap block only when `zeroed`.
    char* Allocate(size_t size, bool zeroed = false);
    // Self takes over `other`'s block; `other` becomes null.
    void Take(CString& other)
    {
        std::memcpy(mBytes, other.mBytes, sizeof mBytes);
        std::memset(other.mBytes, 0, sizeof other.mBytes);
    }

    alignas(char*) char mBytes[16] = {};
};

// Order for sorted arrays of strings: strcmp on unsigned bytes, null first.
int parr_compare(CString& a, CString& b);
