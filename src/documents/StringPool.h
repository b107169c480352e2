#pragma once
// One pool of shared strings for the whole program (the watcher and editor
// lists keep user names and dates in it). Equal strings are stored once and
// counted; a caller keeps the pool's pointer, never its own, and gives it back
// with Delete. Used on the main thread only.

#include "foundation/RefCountedCharPtr.h"
#include "foundation/PtrArray.h"

class CStringPool {
public:
    static CStringPool& Instance();

    CStringPool() : mStrings(kPArrOwning | kPArrSorted) {}
    ~CStringPool() = default;
    CStringPool(CStringPool const&) = delete;
    CStringPool& operator=(CStringPool const&) = delete;

    // The pooled copy of text (counted once more); null for null.
    char const* New(char const* text);
    // Counts a pooled string once less and drops it at 0.
    void Delete(char const* text);

    int Count() const { return mStrings.Count(); }
    // How often text is held (0 when it is not pooled).
    uint32_t RefCount(char const* text) const;

private:
    int Find(char const* text) const;

    TPtrArray<CRefCountedCharPtr> mStrings;
};
