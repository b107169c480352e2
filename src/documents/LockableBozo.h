#pragma once
// The base of every line document: what a window needs to pin a document's
// storage while it holds addresses into it, and what saving and loading call.

#include <cstdint>

class CLockableBozo {
public:
    virtual ~CLockableBozo() = default;

    // Pins the storage; returns whether this call did the pinning (false when
    // it was pinned already).
    virtual bool Lock() = 0;
    virtual void Unlock() = 0;
    // Write and read the document through an open data fork; failures throw
    // CBozoError.
    virtual void SaveSelf(int16_t refNum) = 0;
    virtual void LoadSelf(int16_t refNum) = 0;
    // Completes a filled document before it is saved.
    virtual void Finish() = 0;
    // Back to the empty state, storage freed.
    virtual void Clear() = 0;
};

// Pins a document for a scope; unpins it at the end only if it pinned it.
class StBozoLocker {
public:
    explicit StBozoLocker(CLockableBozo& bozo) : mBozo(bozo), mDidLock(bozo.Lock()) {}
    ~StBozoLocker()
    {
        if (mDidLock)
            mBozo.Unlock();
    }
    StBozoLocker(StBozoLocker const&) = delete;
    StBozoLocker& operator=(StBozoLocker const&) = delete;

private:
    CLockableBozo& mBozo;
    bool mDidLock;
};
