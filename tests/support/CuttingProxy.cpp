/*
 * Runs a loopback TCP relay on its own thread. The constructor binds a listening socket and starts
 * Serve, which accepts one client at a time, opens a fresh upstream connection and hands both
 * sockets to Relay. Relay copies bytes both ways with poll and adds them to the shared atomic
 * counters. When armed, it stops one direction at an exact byte count and shuts both sockets. Arm
 * and Disarm write the cut settings under mLock, and Relay copies them once per connection. The
 * self-pipe mWake lets the destructor end either poll loop before joining.
 */
#include "CuttingProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fwtest {

namespace {

// Loops over partial sends and retries on EINTR. MSG_NOSIGNAL turns a write to a closed peer into
// an error return instead of SIGPIPE. Returns false when send fails or returns 0.
bool WriteAll(int fd, char const* p, size_t n)
{
    while (n > 0) {
        ssize_t const w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

int ConnectTo(std::string const& host, unsigned short port)
{
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

} // namespace

CCuttingProxy::CCuttingProxy(std::string const& host, unsigned short port) : mHost(host), mUpstream(port)
{
    if (::pipe2(mWake, O_CLOEXEC) != 0)
        return;
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // sin_port stays 0 from the zeroing above, so bind lets the kernel pick a free port, which
    // getsockname then reads back.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return;
    }
    mPort = ntohs(a.sin_port);
    mListen = fd;
    mThread = std::thread([this] { Serve(); });
}

CCuttingProxy::~CCuttingProxy()
{
    // The thread exists only when the constructor got all the way through. One byte on the wake
    // pipe makes the poll in Serve or Relay return, so join does not block.
    if (mThread.joinable()) {
        char const c = 'q';
        (void)!::write(mWake[1], &c, 1);
        mThread.join();
    }
    for (int fd : {mListen, mWake[0], mWake[1]})
        if (fd >= 0)
            ::close(fd);
}

void CCuttingProxy::Arm(EDirection direction, uint64_t bytes, std::function<void()> atCut)
{
    // Relay copies these fields under the same lock when a connection starts, so arming affects
    // the next connection, not one already running.
    std::lock_guard<std::mutex> g(mLock);
    mArmed = true;
    mDirection = direction;
    mLimit = bytes;
    mAtCut = std::move(atCut);
}

void CCuttingProxy::Disarm()
{
    std::lock_guard<std::mutex> g(mLock);
    mArmed = false;
    mAtCut = {};
}

void CCuttingProxy::Reset()
{
    mToServer = 0;
    mToClient = 0;
    mCuts = 0;
}

void CCuttingProxy::Serve()
{
    for (;;) {
        pollfd p[2] = {{mListen, POLLIN, 0}, {mWake[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (p[1].revents)
            return;
        int const client = ::accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        int const server = ConnectTo(mHost, mUpstream);
        if (server >= 0) {
            Relay(client, server);
            ::close(server);
        }
        ::close(client);
    }
}

void CCuttingProxy::Relay(int client, int server)
{
    bool armed = false;
    EDirection dir{};
    uint64_t limit = 0;
    std::function<void()> atCut;
    {
        std::lock_guard<std::mutex> g(mLock);
        armed = mArmed;
        dir = mDirection;
        limit = mLimit;
        atCut = mAtCut;
    }
    uint64_t passed[2] = {0, 0}; // to server, to client
    bool open[2] = {true, true}; // reading from client, from server
    char buf[16384];
    // Counts the cut and runs atCut before shutting both sockets. It uses shutdown rather than
    // close because Serve still closes them after Relay returns.
    auto cut = [&] {
        ++mCuts;
        if (atCut)
            atCut();
        // Both sides just see the connection end.
        ::shutdown(client, SHUT_RDWR);
        ::shutdown(server, SHUT_RDWR);
    };
    if (armed && limit == 0) {
        cut();
        return;
    }
    while (open[0] || open[1]) {
        // poll ignores a negative descriptor, so a side that has ended is no longer watched while
        // the other still drains.
        pollfd p[3] = {{open[0] ? client : -1, POLLIN, 0}, {open[1] ? server : -1, POLLIN, 0}, {mWake[0], POLLIN, 0}};
        if (::poll(p, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (p[2].revents)
            return;
        for (int side = 0; side < 2; ++side) {
            if (!open[side] || !(p[side].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            int const from = side == 0 ? client : server;
            int const to = side == 0 ? server : client;
            ssize_t n = ::recv(from, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // An orderly end passes through as one.
                open[side] = false;
                ::shutdown(to, SHUT_WR);
                continue;
            }
            EDirection const d = side == 0 ? EDirection::kToServer : EDirection::kToClient;
            bool reached = false;
            // Trims the chunk to what is left before the limit: with limit 100, 90 already passed
            // and 30 received, only 10 are forwarded, then the cut follows.
            if (armed && d == dir && passed[side] + static_cast<uint64_t>(n) >= limit) {
                n = static_cast<ssize_t>(limit - passed[side]);
                reached = true;
            }
            bool const ok = WriteAll(to, buf, static_cast<size_t>(n));
            // Counts rise before the cut, so a cut connection adds exactly the limit in its
            // direction.
            passed[side] += static_cast<uint64_t>(n);
            (side == 0 ? mToServer : mToClient) += static_cast<uint64_t>(n);
            if (reached) {
                cut();
                return;
            }
            if (!ok)
                return;
        }
    }
}

} // namespace fwtest
