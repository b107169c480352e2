/*
 * Keeps the program's one string pool in a sorted, owning array of counted strings. New finds an
 * equal string through a temporary key and counts it once more, or inserts a new copy. Delete
 * counts it once less and removes it at 0. Callers must hand back exactly the pointer New gave
 * them.
 */
#include "documents/StringPool.h"

#include "foundation/Log.h"

CStringPool& CStringPool::Instance()
{
    // Never destroyed: strings still held at exit would trip the count check.
    static CStringPool* pool = new CStringPool;
    return *pool;
}

int CStringPool::Find(char const* text) const
{
    // A temporary entry is built only to serve as the key of the sorted search.
    CRefCountedCharPtr key(text, true);
    return mStrings.find(&key);
}

char const* CStringPool::New(char const* text)
{
    if (!text)
        return nullptr;
    const int i = Find(text);
    if (i >= 0) {
        // An equal string already pooled is shared: its count grows and its stored pointer is
        // returned.
        mStrings[i]->Retain();
        return mStrings[i]->Get();
    }
    auto* copy = new CRefCountedCharPtr(text, false);
    mStrings.insert(copy);
    return copy->Get();
}

void CStringPool::Delete(char const* text)
{
    if (!text)
        return;
    const int i = Find(text);
    if (!FW_CHECK_MSG(i >= 0, "!(i >= 0)"))
        return;
    // At 0 the entry is removed and freed by the owning array, so pointers to it must no longer be
    // used.
    if (mStrings[i]->Release() == 0)
        mStrings.remove(i, true);
}

uint32_t CStringPool::RefCount(char const* text) const
{
    if (!text)
        return 0;
    const int i = Find(text);
    return i >= 0 ? mStrings[i]->Count() : 0;
}
