/*
 * Ties the base main loop's AboutToBlock and Awake to Qt's event dispatcher and to an
 * application-wide event filter, then drives posted work and periodic tasks with two timers: a
 * single-shot mPeriodic aimed at the next periodic due time, and a 100 ms mHeartbeat that
 * recomputes that aim.
 */
#include "ui/QtMainLoop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

CQtMainLoop::CQtMainLoop(QObject* parent) : QObject(parent)
{
    auto* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
    // A direct connection runs the handler inside the dispatcher's own emission; a queued one
    // would only be delivered after the wait ended.
    connect(
        dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { AboutToBlock(); }, Qt::DirectConnection);
    connect(
        dispatcher, &QAbstractEventDispatcher::awake, this, [this] { Awake(); }, Qt::DirectConnection);
    mPeriodic.setSingleShot(true);
    connect(&mPeriodic, &QTimer::timeout, this, [this] { RunPending(); });
    connect(&mHeartbeat, &QTimer::timeout, this, [this] { Reschedule(); });
    mHeartbeat.start(100);
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

CQtMainLoop::~CQtMainLoop()
{
    Detach();
}

bool CQtMainLoop::eventFilter(QObject* watched, QEvent* event)
{
    // Application filters only see events delivered on the GUI thread.
    Awake();
    return QObject::eventFilter(watched, event);
}

void CQtMainLoop::Wake()
{
    // Any thread: a queued call wakes the GUI thread's dispatcher.
    QMetaObject::invokeMethod(
        this, [this] { RunPending(); }, Qt::QueuedConnection);
}

void CQtMainLoop::RunPending()
{
    Awake();
    ProcessPending();
    Reschedule();
}

void CQtMainLoop::Reschedule()
{
    // Posted work takes priority over the periodic timer: another RunPending is queued at once.
    if (HavePosted()) {
        Wake();
        return;
    }
    auto const due = NextPeriodicDue();
    // A negative due time means no periodic task is waiting, so the timer is stopped.
    if (due.count() < 0) {
        mPeriodic.stop();
        return;
    }
    int const ms = static_cast<int>(std::max<long long>(due.count(), 1));
    // The timer is only restarted when the new due time comes sooner. With 500 ms left and a due
    // time of 200, it restarts at 200. With 100 ms left and a due time of 300, it keeps running.
    if (!mPeriodic.isActive() || mPeriodic.remainingTime() > ms)
        mPeriodic.start(ms);
}
