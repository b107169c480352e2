/*
 * Tests how the CVS client thread reports connection and handshake outcomes. The cases cover
 * password-server replies that neither grant nor refuse a login, a refused TCP connect, a profile
 * field carrying a line end, local servers whose handshake goes wrong, and a Stop sent while a
 * connect is still pending. Each test fills a CLoginProfile and hands it, with a new CCVSJob and
 * the scene's breaker, to a CProbeThread. It then resumes the thread, runs the ThreadScene loop
 * until every thread has ended, and inspects the messages logged by level. Two helpers open
 * loopback listeners on ports the kernel picks: ScriptedPserver answers one connection on its own
 * thread, and FullAcceptQueue fills a backlog so that a further connect hangs. Both report port 0
 * when setup fails, and the tests check that before going on.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ProbeThread.h"
#include "ThreadScene.h"
#include "engine/CVSClientThread.h"
#include "engine/CVSJob.h"

using namespace fwtest;
using namespace std::chrono_literals;

namespace {

// A password server of one connection that reads the authentication request
// and answers `reply`, then closes.
class ScriptedPserver {
public:
    // Binding to port 0 lets the kernel pick a free loopback port, which getsockname then reads
    // back. On any failure the constructor returns before starting the thread, so mPort stays 0
    // (the test's ASSERT_NE catches that) and mServer stays unjoinable (the destructor skips the
    // join). The backlog is 1 because only one connection is ever served.
    explicit ScriptedPserver(std::string reply) : mReply(std::move(reply))
    {
        mListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (mListen < 0 || bind(mListen, reinterpret_cast<sockaddr*>(&a), length) != 0 || listen(mListen, 1) != 0 ||
            getsockname(mListen, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return;
        mPort = ntohs(a.sin_port);
        // The thread uses this object's members, so the object must outlive it; the destructor's
        // join guarantees that.
        mServer = std::thread([this] { Serve(); });
    }
    ~ScriptedPserver()
    {
        // Joining comes before closing mListen because Serve still polls and accepts on that
        // descriptor; closing it first would pull it out from under the thread.
        if (mServer.joinable())
            mServer.join();
        if (mListen >= 0)
            close(mListen);
    }
    unsigned short Port() const { return mPort; }

private:
    void Serve()
    {
        pollfd p{mListen, POLLIN, 0};
        // A 20-second limit on waiting for the client, so that if the client never connects, the
        // thread returns and the destructor's join cannot block for ever.
        if (poll(&p, 1, 20000) != 1)
            return;
        int const c = accept(mListen, nullptr, nullptr);
        if (c < 0)
            return;
        char buf[512];
        // The request is accumulated across reads, since TCP may deliver the terminator line split
        // over several reads. A 20-second silence, end of stream or a read error also ends the
        // loop, and the reply is written anyway.
        while (mRequest.find("END AUTH REQUEST\n") == std::string::npos) {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 20000) != 1)
                break;
            ssize_t const n = read(c, buf, sizeof buf);
            if (n <= 0)
                break;
            mRequest.append(buf, static_cast<std::size_t>(n));
        }
        (void)!write(c, mReply.data(), mReply.size());
        // Closing right after the reply gives the client end of stream, so it reads nothing past
        // `reply`.
        close(c);
    }

    std::string mReply;
    int mListen = -1;
    unsigned short mPort = 0;
    // Everything read so far; it is only searched for the terminator line.
    std::string mRequest;
    std::thread mServer;
};

} // namespace

// A reply that neither grants nor refuses the login is said once, with the
// reply; a refusal blames the login's details, after the server program's
// reason when it gives one.
TEST(Connection, PasswordServerReplies)
{
    // Each "@" in the expected texts is replaced below by the quoted connection string of the
    // profile.
    std::string const denied = "CVS access denied for @. Please check login profile details.";
    struct {
        char const* name;
        std::string reply;
        // Every message at level 2 or above, "@" standing for the quoted
        // connection.
        std::vector<std::pair<std::string, short>> messages;
    } const cases[] = {
        {"unexpected",
         "HELLO THERE\n",
         {{"CVS server on connection @ answered the login with " + Quoted("HELLO THERE") + ".", 4}}},
        {"unexpected with a colon",
         "Welcome to: here\n",
         {{"CVS server on connection @ answered the login with " + Quoted("Welcome to: here") + ".", 4}}},
        {"refused", "I HATE YOU\n", {{denied, 4}}},
        {"server program's reason",
         "cvs [pserver aborted]: /r: no such repository\n",
         {{"cvs [pserver aborted]: /r: no such repository", 3}, {denied, 4}}},
    };
    // Each case builds a fresh server, scene and profile, so no message from an earlier case can
    // satisfy a later one.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The server is declared before the scene, so it is destroyed after it, and its destructor
        // joins the serving thread.
        ScriptedPserver server(c.reply);
        ASSERT_NE(server.Port(), 0);
        ThreadScene scene;
        CLoginProfile p;
        p.SetDescription("scripted");
        p.SetLoginMethod(kLoginPserver);
        p.SetHost("127.0.0.1");
        p.SetUseDefaultPort(false);
        p.SetPort(server.Port());
        p.SetRoot("/r");
        p.SetUser("u");
        p.SetPasswordMode(kPasswordPrefs);
        p.SetPassword("secret");
        p.SetTimeOut(20);
        std::vector<std::string> messages;
        for (auto const& [text, level] : c.messages) {
            std::string m = text;
            // Only the first "@" is replaced; every expected text holds at most one. For example,
            // `denied` becomes "CVS access denied for " + Quoted(p.InfoString()) + ". Please check
            // login profile details.".
            if (std::size_t at = m.find('@'); at != std::string::npos)
                m.replace(at, 1, Quoted(p.InfoString().c_str()));
            messages.push_back(m);
        }
        auto* t = new CProbeThread(new CCVSJob, p, &scene.mBreaker, "noop\n");
        t->Resume();
        // The 30-second bound is above both the server's 20-second polls and the profile's
        // time-out of 20, so a thread that hangs fails the test instead of stalling it.
        ASSERT_TRUE(scene.RunToEnd(30s)) << scene.Dump();

        // Comparing the whole list fixes both the order and the absence of any other message at
        // level 2 or above.
        EXPECT_EQ(scene.Entries(2), messages) << scene.Dump();
        // Each expected text must appear exactly once at its own level; in the last case that is
        // the server program's reason at 3 and the denial at 4.
        for (std::size_t i = 0; i < messages.size(); ++i)
            EXPECT_EQ(scene.Count(messages[i], c.messages[i].second), 1) << messages[i] << "\n" << scene.Dump();
        // Neither a grant nor a base folder may be logged, which shows the login went no further
        // after the reply.
        EXPECT_FALSE(scene.LoggedPrefix("CVS access granted"));
        EXPECT_FALSE(scene.LoggedPrefix("CVS base folder"));
        // A statistics line must be produced even though the login failed.
        EXPECT_NE(StatisticsLine(scene), "") << scene.Dump();
    }
}

// Binding a socket to port 0, reading the chosen port and closing the socket yields a loopback
// port with no listener, so the connect is refused.
TEST(CVSClientThread, FailedConnectionStillEndsWithStatistics)
{
    // A loopback port nobody listens on.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
    close(s);

    ThreadScene scene;
    CLoginProfile p;
    p.SetLoginMethod(kLoginPserver);
    p.SetHost("127.0.0.1");
    p.SetUseDefaultPort(false);
    p.SetPort(ntohs(a.sin_port));
    p.SetRoot("/r");
    p.SetUser("u");
    p.SetPassword("pw");
    auto* t = new CProbeThread(new CCVSJob, p, &scene.mBreaker, "noop\n");
    t->Resume();
    ASSERT_TRUE(scene.RunToEnd(20s)) << scene.Dump();
    // The refused connect must be reported at level 4.
    EXPECT_FALSE(scene.Entries(4).empty()) << scene.Dump();
    // With nothing exchanged, every counter in the statistics line is 0.
    EXPECT_EQ(StatisticsLine(scene), "[0 bytes sent, 0 bytes received, 0 seconds elapsed]") << scene.Dump();
}

// The root "/r\nnoop" carries a line end that would end the Root request and start a second one.
// The server script only creates `marker`, so the marker's absence proves the server program was
// never started and the profile was refused first.
TEST(CVSClientThread, RefusesProfileFieldsThatWouldInjectRequests)
{
    ThreadScene scene;
    std::string dir = MakeTempDir();
    std::string marker = dir + "/started";
    CLoginProfile p = LocalProfile("/r\nnoop", WriteScript(dir, "server", "touch '" + marker + "'\n"));
    auto* t = new CProbeThread(new CCVSJob, p, &scene.mBreaker, "noop\n");
    t->Resume();
    ASSERT_TRUE(scene.RunToEnd(20s)) << scene.Dump();
    EXPECT_FALSE(scene.Entries(4).empty()) << scene.Dump();
    // Both checks confirm that the marker file was never created.
    EXPECT_EQ(ReadFile(marker), "");
    EXPECT_EQ(access(marker.c_str(), F_OK), -1);
    RemoveTree(dir);
}

// Local-method handshakes, each served by a script or a missing program.
TEST(CVSClientThread, Handshake)
{
    std::string dir = MakeTempDir();
    // `logged` holds texts that must each appear; `ok` says whether the handshake must succeed,
    // which is checked through "OK." and the base folder message.
    struct {
        char const* name;
        std::string command;
        std::vector<std::string> logged;
        bool ok;
    } const cases[] = {
        // A program that cannot be started answers through the exec failure text.
        {"missing program",
         dir + "/no-such-cvs",
         {"CVS server says " + Quoted("Problems executing " + dir + "/no-such-cvs."),
          "CVS access denied for " + Quoted("local:/r") + ". Please check login profile details."},
         false},
        // Whatever answers valid-requests is passed over; the line after it decides.
        {"error for the list",
         WriteScript(dir, "errlist",
                     "read a; read b; echo 'error  no list'; echo ok\n"
                     "while read l; do case \"$l\" in *' '*) ;; *) break;; esac; done\n"
                     "echo 'M listed'; echo ok\n"),
         {"listed", "OK."},
         true},
        {"no ok",
         WriteScript(dir, "nook", "read a; read b; echo 'Valid-requests Root'; echo 'E go away'\n"),
         {"CVS server says " + Quoted("E go away")},
         false},
    };
    // Each case gets a fresh scene, so logged texts cannot carry over between cases.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadScene scene;
        auto* t = new CProbeThread(new CCVSJob, LocalProfile("/r", c.command), &scene.mBreaker, "noop\n");
        t->Resume();
        ASSERT_TRUE(scene.RunToEnd(20s)) << scene.Dump();
        for (auto const& text : c.logged)
            EXPECT_TRUE(scene.Logged(text)) << text << "\n" << scene.Dump();
        EXPECT_EQ(scene.Logged("OK."), c.ok) << scene.Dump();
        // A base folder is reported only when the handshake succeeded.
        EXPECT_EQ(scene.LoggedPrefix("CVS base folder"), c.ok);
    }
    // Removed only after every case ran; a failing ASSERT above returns early and leaves the
    // folder behind.
    RemoveTree(dir);
}

namespace {

// A loopback server whose accept queue is full: a new connection attempt
// waits for ever (the kernel drops its handshake). Port 0 when the kernel
// here completes such connects after all.
class FullAcceptQueue {
public:
    // A backlog of 0 plus three non-blocking connects fills the accept queue. A fourth, probing
    // connect is then given 300 ms to become writable. Only if it stays pending is the port
    // published; otherwise mPort stays 0 and the test is skipped.
    FullAcceptQueue()
    {
        mListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (mListen < 0 || bind(mListen, reinterpret_cast<sockaddr*>(&a), length) != 0 || listen(mListen, 0) != 0 ||
            getsockname(mListen, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return;
        for (int i = 0; i < 3; ++i) {
            // The non-blocking sockets let connect return at once instead of waiting on a queue
            // that never drains.
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            connect(fd, reinterpret_cast<sockaddr*>(&a), length);
            mFillers.push_back(fd);
        }
        // Another attempt must stay unanswered.
        int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        connect(probe, reinterpret_cast<sockaddr*>(&a), length);
        pollfd p{probe, POLLOUT, 0};
        // poll returns 0 only on time-out, meaning the probe's connect never completed.
        bool const stuck = poll(&p, 1, 300) == 0;
        // The probe is closed so that it does not occupy a slot once the kernel answers it.
        close(probe);
        if (stuck)
            mPort = ntohs(a.sin_port);
    }
    ~FullAcceptQueue()
    {
        // The filler sockets stay open for the object's lifetime, which keeps the queue full while
        // the test runs.
        for (int fd : mFillers)
            close(fd);
        if (mListen >= 0)
            close(mListen);
    }
    unsigned short Port() const { return mPort; }

private:
    int mListen = -1;
    std::vector<int> mFillers;
    unsigned short mPort = 0;
};

} // namespace

// Checks that a Stop interrupts a thread blocked in connect rather than waiting for the 20-second
// time-out.
TEST(CVSClientThread, StopReachesAThreadStillConnecting)
{
    FullAcceptQueue server;
    if (server.Port() == 0)
        GTEST_SKIP() << "connections to a full accept queue complete here";
    ThreadScene scene;
    CLoginProfile p;
    p.SetDescription("full");
    p.SetLoginMethod(kLoginPserver);
    p.SetHost("127.0.0.1");
    p.SetUseDefaultPort(false);
    p.SetPort(server.Port());
    p.SetRoot("/r");
    p.SetUser("u");
    p.SetPasswordMode(kPasswordPrefs);
    p.SetPassword("pw");
    p.SetTimeOut(20);
    auto* t = new CProbeThread(new CCVSJob, p, &scene.mBreaker, "noop\n");
    t->Resume();
    // 300 ms gives the thread time to reach its hanging connect.
    scene.mLoop.RunFor(300ms);
    // The thread must still be registered; otherwise the Stop would test nothing.
    ASSERT_FALSE(scene.mBreaker.HasNoThreads()) << scene.Dump();
    scene.mBreaker.TellCVSOperationStatus(CCVSThreadBreaker::kAbort);
    auto const stop = std::chrono::steady_clock::now();
    ASSERT_TRUE(scene.RunToEnd(10s)) << scene.Dump();
    // Ending within 200 ms of the Stop, far below the profile's 20-second time-out, shows the
    // connect was cut short.
    EXPECT_LT(std::chrono::steady_clock::now() - stop, 200ms);
    // The abort must be reported exactly once at level 3, with no level-4 error beside it.
    EXPECT_EQ(scene.Count("User ABORTED operation.", 3), 1) << scene.Dump();
    EXPECT_TRUE(scene.Entries(4).empty()) << scene.Dump();
}
