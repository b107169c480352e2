#pragma once
// One instance per user: the first start listens on a Unix socket in a
// folder only the user can enter; a later start connects, hands over its
// folders and ends.
//
// The listener never waits on a caller: every connection is read without
// blocking as its data arrives through the event loop, so a local client that
// connects and then says nothing cannot hold up the windows. A connection
// silent for two seconds is closed with what it has sent.

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;

class CInstanceChannel : public QObject {
    Q_OBJECT
public:
    explicit CInstanceChannel(QObject* parent = nullptr);
    ~CInstanceChannel() override;

    // The socket path, or empty when no private folder can be had.
    static QString SocketPath();
    // Sends the folders to the running instance; false when none answers.
    static bool HandOver(QString const& path, QStringList const& folders);
    // Listens; `received` gets the folders of every later start.
    bool Listen(QString const& path, std::function<void(QStringList const&)> received);

private:
    struct SCaller;
    void Accept();
    void ReadFrom(SCaller* caller);
    void Finish(SCaller* caller);
    int mFd = -1;
    std::vector<std::unique_ptr<SCaller>> mCallers;
    QString mPath;
    QSocketNotifier* mNotifier = nullptr;
    std::function<void(QStringList const&)> mReceived;
};
