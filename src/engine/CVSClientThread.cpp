#include "engine/CVSClientThread.h"

// The thread's life: construction, the run, yields, aborts and flushes. The
// conversation itself is in Connection.cpp (transport, authentication,
// handshake), Requests.cpp, Responses.cpp and Transfer.cpp.

#include "engine/ConversationFailures.h"
#include "engine/EngineErrors.h"
#include "platform/MacClock.h"
#include "platform/MacFiles.h"
#include "transport/HosePipe.h"

namespace {

// How often the yielder runs (every fourth call flushes and yields).
constexpr std::chrono::milliseconds kYielderPeriod{16};

// How long SafeYield waits for the main thread before it gives up on it.
constexpr std::chrono::milliseconds kMainThreadPatience{5000};

} // namespace

// ---------------------------------------------------------------------------
// CYielder

void CYielder::SpendTime()
{
    mMainThreadAlive.store(true);
    if (mCounter < mPeriod) {
        ++mCounter;
        return;
    }
    mCounter = 0;
    mThread->FlushStuff(false);
    YieldBaton();
}

// ---------------------------------------------------------------------------
// Construction and destruction

CCVSClientThread::CCVSClientThread(CCVSJob* job, CLoginProfile const& profile, std::string const& folder,
                                   CCVSThreadBreaker* breaker)
    : mYielder(this), mBreaker(breaker), mBaseFolder(folder), mJob(job), mLoginProfile(profile)
{
    static std::atomic<unsigned long> sSerials{0};
    mSerial = ++sSerials;
    // A buffer below 1 KiB gains nothing; a buffer above the throughput limit
    // would make one block exceed what the throttle may send at once.
    FW_CHECK(!mLoginProfile.HaveThroughputLimit() || mLoginProfile.ThroughputLimit() >= 1024);
    FW_CHECK(mLoginProfile.BufferSize() >= 1024);
    if (mLoginProfile.BufferSize() < 1024)
        mLoginProfile.SetBufferSize(1024);
    if (mLoginProfile.HaveThroughputLimit()) {
        if (mLoginProfile.ThroughputLimit() < 1024)
            mLoginProfile.SetThroughputLimit(1024);
        if (mLoginProfile.BufferSize() > mLoginProfile.ThroughputLimit())
            mLoginProfile.SetBufferSize(mLoginProfile.ThroughputLimit());
    }
    mLineBuffer.assign(static_cast<std::size_t>(mLoginProfile.BufferSize()) + 1, 0);

    mOwnedParent = std::make_unique<CCVSVInfTree>(CString("_"), nullptr);
    mVInfParent = mOwnedParent.get();
    if (!folder.empty()) {
        int16_t vRefNum = 0;
        int32_t dirID = 0;
        if (FW_CHECK(GetDirIDFromPath(folder, &vRefNum, &dirID) == noErr))
            mVInfParent->SetMacFolder(vRefNum, dirID);
    }

    // Called about as often as an idle loop passes when nothing happens; a
    // period of zero would keep the main loop spinning for the baton.
    mYielder.StartIdling(kYielderPeriod);
    if (mBreaker)
        mBreaker->Attach(this);
    if (gConsoleP)
        gConsoleP->BufferUpdate();
}

CCVSClientThread::~CCVSClientThread()
{
    if (mBreaker)
        mBreaker->Detach(this);
    mYielder.StopIdling();
    GLogStatusPrintf("off line.");
    mJob.reset();
    mVInfParent = nullptr;
    mOwnedParent.reset();
    mVInfBase = nullptr;
    if (gConsoleP)
        gConsoleP->UnBufferUpdate();
    mHosePipe.reset();
}

void CCVSClientThread::RaiseLevel(short level)
{
    if (level > mErrorLevel)
        mErrorLevel = level;
}

void CCVSClientThread::WaitingForUser(bool waiting)
{
    auto const now = std::chrono::steady_clock::now();
    if (waiting) {
        if (mUserWaits++ == 0)
            mWaitStart = now;
    } else if (mUserWaits > 0 && --mUserWaits == 0) {
        // The elapsed time counts from mConnectStart: move it past the wait.
        mConnectStart += now - mWaitStart;
    }
}

// ---------------------------------------------------------------------------
// The run

void CCVSClientThread::Run()
{
    StErrorMinder minder(this);
    try {
        Converse();
    } catch (CHoseException const& e) {
        GLogPrintf(kLogSerious, "%s", ConnectFailureText(e.Code(), AskHost().c_str(), AskPort()).c_str());
    } catch (...) {
        GLogPrintf(kLogSerious, "%s", ConnectFailureText(-1, AskHost().c_str(), AskPort()).c_str());
    }
    try {
        PostprocessTree();
    } catch (...) {
        FW_FAIL("CCVSClientThread::Run(): tree post-processing failed");
    }
    EndConversation();
}

void CCVSClientThread::RunEscaped(std::exception_ptr)
{
    // Run() catches everything; reaching here means EndConversation itself
    // failed. The object is still destroyed on the main thread.
    FW_FAIL("CCVSClientThread::Run(): exception escaped");
}

// ---------------------------------------------------------------------------
// Yields, aborts, flushes

bool CCVSClientThread::UpdateYieldAndCheckAbort()
{
    if (mAborted)
        return false;
    unsigned long now = TickCount();
    if (now - mLastYieldTime < kYieldTicks)
        return true;
    mLastYieldTime = now;
    if (now - mLastStatusTime >= kStatusTicks) {
        mLastStatusTime = now;
        UpdateStatus(false);
    }
    do {
        SafeYield();
    } while (mBreaker && mBreaker->CVSOperationStatus() == CCVSThreadBreaker::kPause && !mStopRequested.load());
    if (mStopRequested.load()) {
        mAborted = true;
        NoteUserAbort();
    }
    return !mAborted;
}

void CCVSClientThread::NoteUserAbort()
{
    if (mAbortLogged)
        return;
    mAbortLogged = true;
    GLogPrintf(kLogError, "User ABORTED operation.");
}

void CCVSClientThread::AbortBlockedCall()
{
    if (mHosePipe && !mDisconnecting)
        mHosePipe->AbortThreadOperation();
}

void CCVSClientThread::RequestStop()
{
    mStopRequested.store(true);
    AbortBlockedCall();
}

void CCVSClientThread::SafeYield()
{
    YieldBaton();
    if (mYielder.MainThreadAlive())
        return;
    // The yielder has not run yet (the main loop runs the periodic tasks only
    // now and then): the main thread is alive if it answers a yield to it.
    if (HaveMainLoop() && YieldToMainThread(kMainThreadPatience)) {
        mYielder.NoteMainThreadAlive();
        return;
    }
    if (!mYielder.MainThreadAlive())
        ThrowHoseCode(kCVSErrMainThreadDead);
}

void CCVSClientThread::FlushStuff(bool force)
{
    unsigned long now = TickCount();
    if (!force && now - mLastFlushTime < 60)
        return;
    mLastFlushTime = now;
    FlushCVSTree();
    if (gConsoleP)
        gConsoleP->DoRefresh();
}
