/*
 * Keeps one running instance per user over a Unix stream socket in a private folder. SocketPath
 * picks the folder, HandOver is the client side used by a later start, and Listen is the server
 * side of the first start. Listen hands each connection to Accept, which gives it an SCaller with
 * its own read notifier and a two-second single-shot timer. ReadFrom gathers bytes without
 * blocking until end of stream, the 1 MiB cap or an error, and the timer catches silent callers.
 * Both routes end in Finish, which takes the caller out of mCallers, parses a greeting line plus
 * one folder per line, and passes the folders to the callback.
 */
#include "ui/Instance.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

namespace {
constexpr char kHello[] = "fennelwright-open";
constexpr size_t kMaxMessage = 1 << 20;
// How long a connected caller may stay silent before it is dropped.
constexpr int kCallerPatienceMs = 2000;

// Returns the path only if it is a real directory (lstat does not follow a symlink) owned by the
// effective user with no group or other permission bits; otherwise empty. The mkdir result is not
// checked, because the lstat test decides either way.
QString PrivateFolder(QString const& path)
{
    QByteArray const p = QFile::encodeName(path);
    mkdir(p.constData(), 0700);
    struct stat st {};
    if (lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
        return {};
    return path;
}

// Rejects an empty path and any path whose length is at least sizeof sun_path. The address is
// zeroed first, so the copied bytes always keep a terminating zero after them.
bool Address(QString const& path, sockaddr_un& addr)
{
    QByteArray const p = QFile::encodeName(path);
    if (p.isEmpty() || static_cast<size_t>(p.size()) >= sizeof(addr.sun_path))
        return false;
    addr = {};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, p.constData(), static_cast<size_t>(p.size()));
    return true;
}

} // namespace

// A later start that has connected and is still sending its folders.
struct CInstanceChannel::SCaller {
    int fd = -1;
    QByteArray msg;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> patience;
    ~SCaller()
    {
        // The notifier must go before its descriptor.
        notifier.reset();
        patience.reset();
        if (fd >= 0)
            close(fd);
    }
};

CInstanceChannel::CInstanceChannel(QObject* parent) : QObject(parent)
{
}

CInstanceChannel::~CInstanceChannel()
{
    mCallers.clear();
    if (mFd >= 0) {
        close(mFd);
        unlink(QFile::encodeName(mPath).constData());
    }
}

// Prefers XDG_RUNTIME_DIR/fennelwright and falls back to the temp folder with the euid appended
// (for example /tmp/fennelwright-1000). An empty result means neither folder passed the ownership
// and mode test.
QString CInstanceChannel::SocketPath()
{
    QString const runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString dir;
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        dir = PrivateFolder(runtime + QStringLiteral("/fennelwright"));
    if (dir.isEmpty())
        dir = PrivateFolder(QDir::tempPath() + QStringLiteral("/fennelwright-") + QString::number(geteuid()));
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/instance");
}

bool CInstanceChannel::HandOver(QString const& path, QStringList const& folders)
{
    sockaddr_un addr;
    if (!Address(path, addr))
        return false;
    int const fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // On success the message is the greeting line followed by one absolute folder path per line,
    // each ended by a newline. MSG_NOSIGNAL turns a vanished listener into a send error instead of
    // SIGPIPE, and partial sends are resumed until nothing is left.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (ok) {
        QByteArray msg = QByteArray(kHello) + '\n';
        for (QString const& f : folders)
            msg += QFileInfo(f).absoluteFilePath().toUtf8() + '\n';
        char const* p = msg.constData();
        size_t left = static_cast<size_t>(msg.size());
        while (ok && left > 0) {
            ssize_t const n = send(fd, p, left, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            if (ok) {
                p += n;
                left -= static_cast<size_t>(n);
            }
        }
    }
    close(fd);
    return ok;
}

bool CInstanceChannel::Listen(QString const& path, std::function<void(QStringList const&)> received)
{
    sockaddr_un addr;
    if (!Address(path, addr))
        return false;
    // Non-blocking, so Accept can loop until accept4 reports there is nothing more to take.
    int const fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // A socket left by a crashed run answers nobody (HandOver failed): replace it.
    unlink(addr.sun_path);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return false;
    }
    mFd = fd;
    mPath = path;
    mReceived = std::move(received);
    mNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, [this] { Accept(); });
    return true;
}

// The listener's notifier fires once for possibly several pending connections, so accept4 is
// repeated until it fails (normally with EAGAIN). The lambdas capture the raw SCaller pointer, and
// Finish checks it against mCallers before using it.
void CInstanceChannel::Accept()
{
    for (;;) {
        int const c = accept4(mFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c < 0)
            return;
        auto caller = std::make_unique<SCaller>();
        caller->fd = c;
        SCaller* const raw = caller.get();
        caller->notifier = std::make_unique<QSocketNotifier>(c, QSocketNotifier::Read);
        connect(caller->notifier.get(), &QSocketNotifier::activated, this, [this, raw] { ReadFrom(raw); });
        // The other start writes a few lines and closes; never wait long.
        caller->patience = std::make_unique<QTimer>();
        caller->patience->setSingleShot(true);
        connect(caller->patience.get(), &QTimer::timeout, this, [this, raw] { Finish(raw); });
        caller->patience->start(kCallerPatienceMs);
        mCallers.push_back(std::move(caller));
        // Whatever is already there is read now, the rest as it comes.
        ReadFrom(raw);
    }
}

// Called from the notifier and once straight after accept. It stops reading at 1 MiB (1 << 20
// bytes), and a read of 0 (peer closed) or any error other than EINTR or EAGAIN finishes the
// caller.
void CInstanceChannel::ReadFrom(SCaller* caller)
{
    char buf[4096];
    for (;;) {
        if (caller->msg.size() >= static_cast<qsizetype>(kMaxMessage))
            return Finish(caller);
        ssize_t const n = read(caller->fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return; // more later, through the notifier
        if (n <= 0)
            return Finish(caller);
        caller->msg.append(buf, n);
    }
}

// A second call for the same caller, such as the timer firing after end of stream, finds nothing
// in mCallers and returns. Example: "fennelwright-open\n/home/a\n" splits into the greeting,
// "/home/a" and an empty line, which gives the folder list ["/home/a"]. A wrong first line drops
// the message silently.
void CInstanceChannel::Finish(SCaller* caller)
{
    auto const it =
        std::find_if(mCallers.begin(), mCallers.end(), [caller](auto const& c) { return c.get() == caller; });
    if (it == mCallers.end())
        return;
    QByteArray const msg = std::move(caller->msg);
    // Closed here, not in the middle of one of its own signals' emission:
    // the notifier and timer are deleted later by the event loop.
    std::unique_ptr<SCaller> done = std::move(*it);
    mCallers.erase(it);
    done->notifier->setEnabled(false);
    done->patience->stop();
    close(done->fd);
    done->fd = -1;
    done->notifier.release()->deleteLater();
    done->patience.release()->deleteLater();

    QList<QByteArray> lines = msg.split('\n');
    if (lines.isEmpty() || lines.front() != kHello)
        return;
    QStringList folders;
    for (int i = 1; i < lines.size(); ++i)
        if (!lines[i].isEmpty())
            folders << QString::fromUtf8(lines[i]);
    if (mReceived)
        mReceived(folders);
}
