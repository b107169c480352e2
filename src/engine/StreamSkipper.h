#pragma once
// Keeps the stream in step around the receipt of one file: whatever way the
// receive ends (success, refusal, a failed write), the bytes of the file not
// yet read are read and discarded when the guard goes, so that the next
// response starts where it should.
//
// It never throws. It skips nothing while an exception is on its way out
// (the conversation ends with it) or after the receive gave up the stream
// (the user's Stop); when the stream ends while it skips, it leaves the
// failure for the response loop, which meets the end of the stream next.

#include <exception>

#include "engine/CVSClientThread.h"

class CStreamSkipper {
public:
    CStreamSkipper(CCVSClientThread& thread, unsigned long long const& length, unsigned long long& streamRead)
        : mThread(thread), mLength(length), mDone(streamRead), mExceptions(std::uncaught_exceptions())
    {
    }
    ~CStreamSkipper()
    {
        if (std::uncaught_exceptions() > mExceptions || mThread.mStreamAbandoned || mDone >= mLength)
            return;
        try {
            unsigned long long const rest = mLength - mDone;
            mDone = mLength;
            mThread.SkipFile(rest);
        } catch (...) {
            mThread.mStreamAbandoned = true;
        }
    }
    CStreamSkipper(CStreamSkipper const&) = delete;
    CStreamSkipper& operator=(CStreamSkipper const&) = delete;

private:
    CCVSClientThread& mThread;
    unsigned long long const& mLength;
    unsigned long long& mDone;
    int mExceptions;
};
