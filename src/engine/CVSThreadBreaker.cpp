/*
 * Keeps one owner's run status, the threads attached to it and a count of the threads it waits
 * for. WaitForThread and ThreadFinished bracket each run: the first thread of a batch resets the
 * progress totals, and the last one to end puts the status back to kRun. Each count change calls a
 * single hook shared by the whole program, so the user interface can re-evaluate its commands. An
 * abort reaches every attached thread through RequestStop.
 */
#include "engine/CVSThreadBreaker.h"

#include <algorithm>

#include "engine/CVSClientThread.h"
#include "foundation/Log.h"

namespace {
// A function-local static, so there is one hook for the whole program and it exists before its
// first use.
std::function<void()>& Hook()
{
    static std::function<void()> sHook;
    return sHook;
}
} // namespace

void CCVSThreadBreaker::SetCommandStatusHook(std::function<void()> hook)
{
    Hook() = std::move(hook);
}

void CCVSThreadBreaker::CommandStatusChanged()
{
    if (Hook())
        Hook()();
}

void CCVSThreadBreaker::TellCVSOperationStatus(unsigned short status)
{
    // A value outside kRun..kAbort fails the check and leaves the status unchanged.
    if (!FW_CHECK(kRun <= status && status <= kAbort))
        return;
    mStatus.store(status);
    if (status == kAbort)
        for (CCVSClientThread* t : mThreads)
            t->RequestStop();
}

// Only the first attached thread with this serial number is stopped.
bool CCVSThreadBreaker::StopThread(unsigned long serial)
{
    for (CCVSClientThread* t : mThreads)
        if (t->Serial() == serial) {
            t->RequestStop();
            return true;
        }
    return false;
}

bool CCVSThreadBreaker::RunsThread(unsigned long serial) const
{
    for (CCVSClientThread* t : mThreads)
        if (t->Serial() == serial)
            return true;
    return false;
}

void CCVSThreadBreaker::Attach(CCVSClientThread* thread)
{
    // A Stop went to the threads that ran when it was given; a new one starts
    // under a clean status.
    if (mStatus.load() == kAbort)
        mStatus.store(kRun);
    // The list holds raw pointers, so each thread must Detach before it is destroyed, or a later
    // abort would reach it.
    mThreads.push_back(thread);
}

void CCVSThreadBreaker::Detach(CCVSClientThread* thread)
{
    // Removes every entry for the thread; detaching a thread that was never attached changes
    // nothing.
    mThreads.erase(std::remove(mThreads.begin(), mThreads.end(), thread), mThreads.end());
}

void CCVSThreadBreaker::AddProgress(unsigned long files, unsigned long long bytes)
{
    mFiles.fetch_add(files);
    mBytes.fetch_add(bytes);
}

void CCVSThreadBreaker::WaitForThread()
{
    // Only the first thread of a batch zeroes the totals; a thread started while another runs adds
    // to the same figures.
    if (mWaitForThreads == 0) {
        mFiles.store(0);
        mBytes.store(0);
    }
    ++mWaitForThreads;
    CommandStatusChanged();
}

void CCVSThreadBreaker::ThreadFinished()
{
    // A ThreadFinished without a matching WaitForThread fails the check and leaves the count at
    // zero.
    if (FW_CHECK(mWaitForThreads > 0))
        --mWaitForThreads;
    if (mWaitForThreads == 0)
        mStatus.store(kRun);
    CommandStatusChanged();
}
