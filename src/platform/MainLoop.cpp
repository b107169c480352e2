/*
 * Runs one main loop that carries out functions posted from any thread and calls registered
 * periodic tasks. PostToMainThread queues work under gPostMutex and wakes the registered loop.
 * ProcessPending first runs the queued work and then every periodic task that is due. CMainLoop
 * acquires the baton while running and releases it in AboutToBlock before waiting.
 * CHeadlessMainLoop waits on a condition variable, and RunUntil repeats processing and bounded
 * waits until a condition, Quit or a deadline. CPeriodical objects enter the shared idler list by
 * pointer and leave it on destruction.
 */
#include "platform/MainLoop.h"

#include "platform/Threads.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <exception>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The posted work and the loop that runs it. The mutex also guards gLoop, so
// that a post never wakes a loop that is being destroyed.
std::mutex gPostMutex;
std::deque<std::function<void()>> gPosted;
// Null when no loop exists; posts then just queue until a loop processes them.
CMainLoop* gLoop = nullptr;

struct SIdler {
    CPeriodical* task;
    Clock::duration period;
    // StartIdling sets due to the time of registration, so a new task runs on the next
    // ProcessPending.
    Clock::time_point due;
};
std::mutex gIdlerMutex;
std::vector<SIdler> gIdlers;

// Compares pointers only: the task may have been deleted meanwhile.
bool StillIdling(const CPeriodical* task)
{
    std::lock_guard<std::mutex> lock(gIdlerMutex);
    for (const auto& idler : gIdlers)
        if (idler.task == task)
            return true;
    return false;
}

void RunGuarded(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "posted work failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "posted work failed\n");
    }
}

} // namespace

bool HaveMainLoop()
{
    std::lock_guard<std::mutex> lock(gPostMutex);
    return gLoop != nullptr;
}

// Wake is called while gPostMutex is held, so Detach cannot clear gLoop in between.
void PostToMainThread(std::function<void()> work)
{
    std::lock_guard<std::mutex> lock(gPostMutex);
    gPosted.push_back(std::move(work));
    if (gLoop)
        gLoop->Wake();
}

// ---- CMainLoop --------------------------------------------------------------

CMainLoop::CMainLoop()
{
    {
        std::lock_guard<std::mutex> lock(gPostMutex);
        gLoop = this;
    }
    threads_detail::SetMainThread(true);
    AcquireBaton();
}

CMainLoop::~CMainLoop()
{
    Detach();
}

// A no-op when this loop is not the registered one, so the base and derived destructors can both
// call it. Queued work is run once before unregistering. Work posted after that only queues for a
// later loop.
void CMainLoop::Detach()
{
    {
        std::lock_guard<std::mutex> lock(gPostMutex);
        if (gLoop != this)
            return;
    }
    // Threads may be waiting for an answer: give them one before going.
    ProcessPending();
    {
        std::lock_guard<std::mutex> lock(gPostMutex);
        gLoop = nullptr;
    }
    ReleaseBaton();
    threads_detail::SetMainThread(false);
}

CMainLoop* CMainLoop::Get()
{
    std::lock_guard<std::mutex> lock(gPostMutex);
    return gLoop;
}

void CMainLoop::ProcessPending()
{
    Awake();
    std::deque<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lock(gPostMutex);
        // The queue is swapped out and run without the lock, so work can post more work; that new
        // work waits for the next call. Exceptions are logged, not passed on.
        work.swap(gPosted);
    }
    for (auto& w : work)
        RunGuarded(w);

    // Periodic tasks: pick the due ones first, then call each one that is
    // still idling when its turn comes (an earlier one may stop or delete it).
    std::vector<CPeriodical*> due;
    const Clock::time_point now = Clock::now();
    {
        std::lock_guard<std::mutex> lock(gIdlerMutex);
        for (auto& idler : gIdlers)
            if (idler.due <= now) {
                // The next due time counts from now, not from the missed one, so a late loop calls
                // each task once rather than catching up. With a 100 ms period, due at 1000 ms and
                // processed at 1250 ms, the next due time is 1350 ms.
                idler.due = now + idler.period;
                due.push_back(idler.task);
            }
    }
    // Tasks are called outside gIdlerMutex, so SpendTime may start or stop idling without
    // deadlock.
    for (CPeriodical* task : due)
        if (StillIdling(task))
            task->SpendTime();
}

void CMainLoop::AboutToBlock()
{
    ReleaseBaton();
}

void CMainLoop::Awake()
{
    AcquireBaton();
}

// -1 means no periodic tasks. Otherwise it gives the time to the earliest due task, rounded up and
// never negative: 2.3 ms left gives 3, and an overdue task gives 0.
std::chrono::milliseconds CMainLoop::NextPeriodicDue() const
{
    std::lock_guard<std::mutex> lock(gIdlerMutex);
    if (gIdlers.empty())
        return std::chrono::milliseconds{-1};
    Clock::time_point first = gIdlers.front().due;
    for (const auto& idler : gIdlers)
        first = std::min(first, idler.due);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now());
    return std::max(left, std::chrono::milliseconds{0});
}

bool CMainLoop::HavePosted() const
{
    std::lock_guard<std::mutex> lock(gPostMutex);
    return !gPosted.empty();
}

// ---- CHeadlessMainLoop --------------------------------------------------------

CHeadlessMainLoop::CHeadlessMainLoop() = default;

CHeadlessMainLoop::~CHeadlessMainLoop()
{
    Detach(); // before the members Wake uses go away
}

void CHeadlessMainLoop::Wake()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // The flag is set under the mutex, so a Wake between two waits is not lost: the next
        // wait_for sees it at once.
        mWoken = true;
    }
    mCond.notify_all();
}

void CHeadlessMainLoop::Quit()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mQuit = true;
        mWoken = true;
    }
    mCond.notify_all();
}

void CHeadlessMainLoop::WaitForEvents(std::chrono::milliseconds limit)
{
    // Even with nothing to wait for the baton goes round once, so that the
    // client threads in line get their turn.
    AboutToBlock();
    {
        std::unique_lock<std::mutex> lock(mMutex);
        // Returns early once woken; clearing the flag makes the next wait block again.
        mCond.wait_for(lock, limit, [&] { return mWoken; });
        mWoken = false;
    }
    Awake();
}

// Returns true as soon as done is true after a pass, and false on Quit or when the timeout runs
// out. mQuit is reset first, so an earlier Quit does not end this run. A null done runs until the
// timeout.
bool CHeadlessMainLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mQuit = false;
    }
    for (;;) {
        ProcessPending();
        if (done && done())
            return true;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mQuit)
                return false;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return false;
        // The wait is the smallest of the time left, kMaxWait and the next periodic due time, or
        // zero when work is already queued. With 500 ms left and a task due in 20 ms, it waits 20
        // ms.
        auto wait = std::min(std::chrono::ceil<std::chrono::milliseconds>(deadline - now), kMaxWait);
        const auto periodic = NextPeriodicDue();
        if (periodic.count() >= 0)
            wait = std::min(wait, periodic);
        if (HavePosted())
            wait = std::chrono::milliseconds{0};
        WaitForEvents(wait);
    }
}

void CHeadlessMainLoop::RunFor(std::chrono::milliseconds time)
{
    RunUntil(nullptr, time);
}

// ---- CPeriodical ----------------------------------------------------------------

CPeriodical::~CPeriodical()
{
    StopIdling();
}

// A second call only changes the period; the due time stays.
void CPeriodical::StartIdling(std::chrono::milliseconds period)
{
    std::lock_guard<std::mutex> lock(gIdlerMutex);
    for (auto& idler : gIdlers)
        if (idler.task == this) {
            idler.period = period;
            return;
        }
    gIdlers.push_back(SIdler{this, period, Clock::now()});
}

void CPeriodical::StopIdling()
{
    std::lock_guard<std::mutex> lock(gIdlerMutex);
    gIdlers.erase(
        std::remove_if(gIdlers.begin(), gIdlers.end(), [this](const SIdler& idler) { return idler.task == this; }),
        gIdlers.end());
}

bool CPeriodical::IsIdling() const
{
    return StillIdling(this);
}
