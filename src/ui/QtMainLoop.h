#pragma once
// The main loop of the threads (platform/MainLoop.h) on Qt's event loop: the
// baton is let go while Qt waits for events and taken back when it wakes, so
// operations run while the interface is idle; posted work and periodic tasks
// run on the GUI thread.
//
// Qt's dispatchers do not announce every wake-up: after a wait they deliver
// timers, socket notifiers and window-system events without another
// "awake". So the loop also watches every event delivered on the GUI thread
// (an application-wide event filter) and takes the baton before the event
// reaches any handler; no handler ever runs beside a client thread.

#include <QObject>
#include <QTimer>

#include "platform/MainLoop.h"

class CQtMainLoop : public QObject, public CMainLoop {
    Q_OBJECT
public:
    explicit CQtMainLoop(QObject* parent = nullptr);
    ~CQtMainLoop() override;
    void Wake() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RunPending();
    void Reschedule();
    QTimer mPeriodic;  // the next periodic task
    QTimer mHeartbeat; // notices periodic tasks that started meanwhile
};
