/*
 * Drives CTCPHosePipe against two kinds of peer: the shared cvs rig, for a full pserver login and
 * checkout, and a ScriptServer whose script fixes exactly which bytes arrive and when the
 * connection ends. The tests pin down name lookup, how a failed connect is logged, the ReceiveLine
 * contract, byte counts, and which condition is raised for a close, a timeout, an abort or a
 * reset. Raised and Line turn thrown conditions and received lines into plain values that gtest
 * can compare. Each test builds its own pipe; the rig is shared, so its modules and accounts
 * outlive a single test.
 */
#include "transport/TCPHosePipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CvsRig.h"
#include "Handshake.h"
#include "NetTestUtil.h"

using namespace fwtest;
using Clock = std::chrono::steady_clock;

namespace {

// The condition a call raises, or 0.
template <class F>
std::int32_t Raised(F&& f)
{
    // Only CHoseException is caught, so any other exception still escapes and fails the test; a
    // call that returns normally yields 0.
    try {
        f();
    } catch (CHoseException const& e) {
        return e.Code();
    }
    return 0;
}

// The buffer holds room + 1 bytes so ReceiveLine can put its NUL after a full room. len goes in as
// the room and comes back as the count stored. The returned byte is the stop found, or 0 when the
// room filled first.
std::string Line(CTCPHosePipe& pipe, char term = '\n', unsigned long room = 200, char* stop = nullptr)
{
    std::vector<char> buf(room + 1);
    unsigned long len = room;
    char c = pipe.ReceiveLine(buf.data(), len, term);
    if (stop != nullptr)
        *stop = c;
    // Built from len rather than from the NUL, so zero bytes inside a line survive.
    return std::string(buf.data(), len);
}

} // namespace

TEST(TCPHosePipe, PserverConversationWithByteCounts)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    std::string big(20000, 'x');
    ASSERT_TRUE(rig.AddModule("tcpmod", {{"a.txt", "alpha\n"}, {"sub/big.bin", big}})) << rig.Error();

    // Host, port, time limit in seconds (0 means none, see the abort test) and whether to bind a
    // local port below 1024.
    CTCPHosePipe pipe(CString(rig.Host().c_str()), rig.Port(), 20, false);
    ASSERT_TRUE(pipe.OK());
    EXPECT_EQ(pipe.ConnectionState(), kHoseConnected);
    // A TCP pipe wraps no other pipe, unlike the throttle, whose HoseNext is the pipe it wraps.
    EXPECT_EQ(pipe.HoseNext(), nullptr);
    EXPECT_NE(pipe.StartTime(), 0u);

    RigAccount const& alice = rig.Account("alice");
    ASSERT_EQ(PserverAuthenticate(pipe, rig.Repo(), alice.name, alice.password), "I LOVE YOU");
    std::string requests, error;
    ASSERT_TRUE(StartProtocol(pipe, rig.Repo(), &requests, &error)) << error;
    EXPECT_EQ(requests.rfind("Valid-requests ", 0), 0u) << requests;
    CheckoutResult co = CheckoutOverPipe(pipe, rig.Repo(), "tcpmod");
    ASSERT_TRUE(co.ok) << co.error << co.messages;
    ASSERT_EQ(co.files.size(), 2u);
    EXPECT_EQ(co.files["tcpmod/a.txt"], "alpha\n");
    // The == inside EXPECT_TRUE keeps a failure from printing the 20000 bytes.
    EXPECT_TRUE(co.files["tcpmod/sub/big.bin"] == big);

    // Lines and file contents count as received; everything sent counts.
    EXPECT_GT(pipe.ReceivedBytes(), 6u + big.size() + co.messages.size());
    // The expected total is the exact byte stream that the handshake helpers and the checkout
    // send, so it must change whenever they do.
    std::unique_ptr<char[]> scrambled(scramble(alice.password.c_str()));
    std::string sent = "BEGIN AUTH REQUEST\n" + rig.Repo() + "\n" + alice.name + "\n" + scrambled.get() +
                       "\nEND AUTH REQUEST\n" + kValidResponses + "valid-requests\n" + "Root " + rig.Repo() + "\n" +
                       "Argument tcpmod\nDirectory .\n" + rig.Repo() + "\nco\n";
    EXPECT_EQ(pipe.SentBytes(), sent.size());
}

TEST(TCPHosePipe, WrongPasswordIsRefused)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    CTCPHosePipe pipe(CString(rig.Host().c_str()), rig.Port(), 20, false);
    ASSERT_TRUE(pipe.OK());
    EXPECT_EQ(PserverAuthenticate(pipe, rig.Repo(), "alice", "not-it"), "I HATE YOU");
}

TEST(TCPHosePipe, NameLookupIPv4AndIPv6)
{
    struct {
        char const* host;
        int family;
    } const cases[] = {
        {"127.0.0.1", AF_INET},
        {"localhost", AF_INET}, // may resolve to ::1 first: the next address is tried
        {"::1", AF_INET6},
    };
    for (auto const& c : cases) {
        ScriptServer server([](int& fd) { SendAll(fd, "hello\n"); }, c.family);
        // Only the IPv6 case may skip, for hosts with no ::1; an IPv4 server that fails is a real
        // failure.
        if (!server.Ok() && c.family == AF_INET6) {
            std::printf("no IPv6 loopback here: %s skipped\n", c.host);
            continue;
        }
        ASSERT_TRUE(server.Ok());
        // A fresh catcher for each host, so the dump on failure shows only that attempt's
        // messages.
        LogCatcher log;
        CTCPHosePipe pipe(CString(c.host), server.Port(), 10, false);
        ASSERT_TRUE(pipe.OK()) << c.host << "\n" << log.All();
        EXPECT_EQ(Line(pipe), "hello") << c.host;
    }
}

TEST(TCPHosePipe, ConnectFailuresAreLoggedAndLeaveThePipeUnusable)
{
    // A port nobody listens on: bind one, then let it go.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    // Binding port 0 lets the kernel pick a free port; once the socket is closed nobody listens
    // there, so the connect is refused.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
    unsigned short freePort = ntohs(a.sin_port);
    close(probe);

    // 300 bytes is too long for a host name; only the message prefix is checked, not the error
    // number.
    std::string longName = std::string(300, 'h');
    struct {
        std::string host;
        unsigned short port;
        std::string message;
    } const cases[] = {
        {"no-such-host.invalid", 2401,
         "Failed to connect to CVS server \xD2no-such-host.invalid\xD3 on port 2401. [error = -3170]"},
        {"127.0.0.1", freePort,
         "Failed to connect to CVS server \xD2"
         "127.0.0.1\xD3 on port " +
             std::to_string(freePort) + ". [error = -3260]"},
        {"-oProxyCommand=touch /tmp/x", 2401, "Refused CVS server name \xD2-oProxyCommand=touch /tmp/x\xD3"},
        {"host\nname", 2401, "Refused CVS server name \xD2host?name\xD3"},
        {"", 2401, "Refused CVS server name"},
        {longName, 2401, "Failed to connect to CVS server"},
    };
    // Each bad host must leave a pipe with nothing open and a recorded start time, and must log
    // exactly one line. Names that start with a dash, hold a control byte (shown as '?') or are
    // empty are refused before any connect is tried.
    for (auto const& c : cases) {
        LogCatcher log;
        CTCPHosePipe pipe(CString(c.host.c_str()), c.port, 5, false);
        EXPECT_FALSE(pipe.OK()) << c.host;
        EXPECT_EQ(pipe.ConnectionState(), kHoseNothingOpen);
        EXPECT_NE(pipe.StartTime(), 0u); // recorded also after a failure
        EXPECT_TRUE(log.Has(c.message)) << c.host << " logged:\n" << log.All();
        EXPECT_EQ(log.Count(), 1u) << log.All();
        // Using it anyway raises instead of crashing or hanging.
        EXPECT_EQ(Raised([&] { pipe.SendCStr("x\n"); }), kHoseRemoteDisconnect);
        unsigned long n = 10;
        char buf[11];
        EXPECT_EQ(Raised([&] { pipe.ReceiveLine(buf, n, '\n'); }), kHoseRemoteDisconnect);
    }
}

TEST(TCPHosePipe, ReceiveLineContractAndReadAhead)
{
    // i * 7 wraps modulo 256; 7 is odd, so the first 256 bytes take every value, zero and line
    // feed among them, and ReceiveData must pass them through untouched.
    std::string file(1000, '\0');
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<char>(i * 7);
    std::string longLine(600000, 'L'); // longer than the read-ahead
    ScriptServer server([&](int& fd) {
        SendAll(fd, "ok\n0123456789XYZ\nabc def\n" + file + "tail\n" + longLine + "\nlast\n");
        // The script keeps the connection open until the client goes, so no read here meets the
        // end of the stream.
        RecvAll(fd);
    });
    ASSERT_TRUE(server.Ok());
    CTCPHosePipe pipe(CString("127.0.0.1"), server.Port(), 10, false);
    ASSERT_TRUE(pipe.OK());

    char stop = 'x';
    // A line feed ends the line even when the term byte is a space; the stop byte tells which one
    // ended it.
    EXPECT_EQ(Line(pipe, ' ', 100, &stop), "ok");
    EXPECT_EQ(stop, '\n');
    // Ten bytes without a stop: 0 returned, len kept, the rest stays readable.
    EXPECT_EQ(Line(pipe, '\n', 10, &stop), "0123456789");
    EXPECT_EQ(stop, 0);
    EXPECT_EQ(Line(pipe), "XYZ");
    EXPECT_EQ(Line(pipe, ' ', 100, &stop), "abc");
    EXPECT_EQ(stop, ' ');
    EXPECT_EQ(Line(pipe), "def");

    std::string got;
    // ReceiveData may return fewer bytes than asked for and reports the count in n, so the loop
    // goes on until the whole file is in.
    while (got.size() < file.size()) {
        char buf[300];
        unsigned long n = std::min<unsigned long>(sizeof buf, file.size() - got.size());
        pipe.ReceiveData(buf, n);
        ASSERT_GT(n, 0u);
        got.append(buf, n);
    }
    EXPECT_TRUE(got == file);
    EXPECT_EQ(Line(pipe), "tail");
    EXPECT_TRUE(Line(pipe, '\n', longLine.size() + 1) == longLine);
    // The expected total below adds 25 = 3 + 14 + 8 bytes for "ok\n", "0123456789XYZ\n" and "abc
    // def\n", then the file, 5 for "tail\n", the long line and its line feed, and 5 for "last\n".
    EXPECT_EQ(Line(pipe), "last");
    // Every byte counts as received, lines as well as file contents.
    EXPECT_EQ(pipe.ReceivedBytes(), 25u + file.size() + 5u + longLine.size() + 1u + 5u);
}

TEST(TCPHosePipe, ReceiveLineAtEveryLengthAndLimit)
{
    // Lines of every length around the sizes the search works in, each read
    // once with room for its stop and once with room for exactly its bytes.
    std::string lines;
    // Bytes run from '!' + 0 to '!' + 89 ('z'), so they never hold a line feed, a space or the
    // guard byte.
    for (unsigned length = 0; length <= 70; ++length) {
        std::string line;
        for (unsigned i = 0; i < length; ++i)
            line += static_cast<char>('!' + (length + i) % 90); // no line feed or space
        lines += line + "\n" + line + "\n";
    }
    // The term byte and the line feed close together, past the first 16 bytes.
    lines += "0123456789abcdefXY Z\n0123456789abcdefXY\n Z\n";
    ScriptServer server([&](int& fd) {
        SendAll(fd, lines);
        RecvAll(fd);
    });
    ASSERT_TRUE(server.Ok());
    CTCPHosePipe pipe(CString("127.0.0.1"), server.Port(), 10, false);
    ASSERT_TRUE(pipe.OK());

    // 0x7F never occurs in the lines, so any guard byte that changed was written by ReceiveLine.
    char const kGuard = '\x7F';
    std::vector<char> buf(100);
    auto receive = [&](unsigned long len, char term, char* stop) {
        std::fill(buf.begin(), buf.end(), kGuard);
        *stop = pipe.ReceiveLine(buf.data(), len, term);
        // Nothing written past the line and its NUL, nor past the room given.
        for (size_t i = len + 1; i < buf.size(); ++i)
            if (buf[i] != kGuard)
                ADD_FAILURE() << "byte " << i << " overwritten after a line of " << len;
        // len now holds the count received, so the guard check above starts just past that line's
        // NUL.
        return std::string(buf.data(), len);
    };
    std::size_t at = 0;
    for (unsigned length = 0; length <= 70; ++length) {
        std::string line = lines.substr(at, length);
        // Each length is written twice, each copy with its line feed: for length 3 that is 3 + 1 +
        // 3 + 1 = 8 bytes.
        at += 2 * (length + 1);
        char stop = 'x';
        // With room for length + 1 bytes the first copy fits, and its stop and NUL come with it.
        EXPECT_EQ(receive(length + 1, '\n', &stop), line);
        EXPECT_EQ(stop, '\n') << length;
        EXPECT_EQ(buf[length], '\0') << length;
        // Room for the bytes only: they come without their stop, which is
        // left for the next call.
        EXPECT_EQ(receive(length, '\n', &stop), line);
        EXPECT_EQ(stop, 0) << length;
        EXPECT_EQ(receive(10, '\n', &stop), "");
        EXPECT_EQ(stop, '\n') << length;
    }
    // "0123456789abcdefXY Z\n" splits at the space and then at the line feed.
    // "0123456789abcdefXY\n Z\n" stops at its line feed first, then returns "" at the leading
    // space, which leaves "Z\n" unread.
    char stop = 'x';
    EXPECT_EQ(receive(99, ' ', &stop), "0123456789abcdefXY");
    EXPECT_EQ(stop, ' ');
    EXPECT_EQ(receive(99, ' ', &stop), "Z");
    EXPECT_EQ(stop, '\n');
    EXPECT_EQ(receive(99, ' ', &stop), "0123456789abcdefXY");
    EXPECT_EQ(stop, '\n');
    EXPECT_EQ(receive(99, ' ', &stop), "");
    EXPECT_EQ(stop, ' ');
    // The bounds allow the final "Z\n" to be counted or not yet counted.
    EXPECT_GE(pipe.ReceivedBytes(), lines.size() - 2); // "Z\n" may not have been read yet
    EXPECT_LE(pipe.ReceivedBytes(), lines.size());
}

TEST(TCPHosePipe, ServerClosingEndsTheConversation)
{
    // A close in mid-line counts as a remote disconnect; a close right after a line feed counts as
    // an orderly one.
    struct {
        char const* sends;
        int linesFirst;
        std::int32_t condition;
    } const cases[] = {
        {"partial line without end", 0, kHoseRemoteDisconnect}, // cut off in mid-line
        {"ok\n", 1, kHoseRemoteOrderlyDisconnect},              // closed between lines
    };
    for (auto const& c : cases) {
        // The script returns after sending, so ScriptServer closes the connection at once.
        ScriptServer server([&](int& fd) { SendAll(fd, c.sends); });
        ASSERT_TRUE(server.Ok());
        CTCPHosePipe pipe(CString("127.0.0.1"), server.Port(), 5, false);
        ASSERT_TRUE(pipe.OK());
        for (int i = 0; i < c.linesFirst; ++i)
            EXPECT_EQ(Line(pipe), "ok");
        auto start = Clock::now();
        EXPECT_EQ(Raised([&] { Line(pipe); }), c.condition) << c.sends;
        // The limit is 5 s; ending well before that shows the close was noticed and did not merely
        // time out.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
        // And it stays ended: no endless trickle of empty reads.
        char buf[16];
        unsigned long n = sizeof buf;
        // In both cases the next read raises an orderly disconnect and sets n to 0.
        EXPECT_EQ(Raised([&] { pipe.ReceiveData(buf, n); }), kHoseRemoteOrderlyDisconnect);
        EXPECT_EQ(n, 0u);
    }
}

TEST(TCPHosePipe, StallingServerTimesOut)
{
    ScriptServer server([](int& fd) { RecvAll(fd); }); // says nothing until we go
    ASSERT_TRUE(server.Ok());
    // A one-second limit: the raise must come after about 0.9 s and well before 3 s.
    CTCPHosePipe pipe(CString("127.0.0.1"), server.Port(), 1, false);
    ASSERT_TRUE(pipe.OK());
    auto start = Clock::now();
    EXPECT_EQ(Raised([&] { Line(pipe); }), kHoseTimedOut);
    auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(3));
    char buf[8];
    unsigned long n = sizeof buf;
    // The timed-out state persists: a later read raises the same condition.
    EXPECT_EQ(Raised([&] { pipe.ReceiveData(buf, n); }), kHoseTimedOut);
}

TEST(TCPHosePipe, AbortFromAnotherThreadReleasesABlockedReceive)
{
    ScriptServer server([](int& fd) { RecvAll(fd); });
    ASSERT_TRUE(server.Ok());
    // Without a time limit, only the abort from the other thread can end the blocked read.
    CTCPHosePipe pipe(CString("127.0.0.1"), server.Port(), 0, false); // no time limit
    ASSERT_TRUE(pipe.OK());
    Clock::time_point aborted;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        aborted = Clock::now();
        pipe.AbortThreadOperation();
    });
    std::int32_t code = Raised([&] { Line(pipe); });
    auto released = Clock::now();
    stopper.join();
    EXPECT_EQ(code, kHoseOperationAborted);
    // The abort must wake the receive promptly, not at some later poll.
    EXPECT_LT(released - aborted, std::chrono::milliseconds(100));
    // The abort sticks: nothing more goes through this pipe.
    EXPECT_EQ(Raised([&] { pipe.SendCStr("more\n"); }), kHoseOperationAborted);
}

TEST(TCPHosePipe, OrderlyAndAbortiveDisconnect)
{
    // An orderly disconnect shows up at the server as an end of stream; an abortive one shows up
    // as a reset, and "bye" must arrive either way.
    for (bool abortive : {false, true}) {
        std::string seen;
        bool reset = false;
        ScriptServer server([&](int& fd) { seen = RecvAll(fd, &reset); });
        ASSERT_TRUE(server.Ok());
        {
            CTCPHosePipe pipe(CString("127.0.0.1"), server.Port(), 5, false);
            ASSERT_TRUE(pipe.OK());
            pipe.SendCStr("bye\n");
            if (abortive) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100)); // let "bye" arrive
                pipe.AbortiveDisconnect();
            } else {
                pipe.OrderlyDisconnect();
            }
            EXPECT_EQ(pipe.ConnectionState(), kHoseNothingOpen);
            EXPECT_FALSE(pipe.OK());
        }
        // Joining waits for the server thread that writes seen and reset before they are read
        // here.
        server.Join();
        EXPECT_EQ(seen, "bye\n") << abortive;
        EXPECT_EQ(reset, abortive);
    }
}

TEST(TCPHosePipe, SendingToAClosedPeerRaisesInsteadOfKillingTheProcess)
{
    // The script sends a reset itself and sets fd to -1, so ScriptServer does not close it a
    // second time.
    ScriptServer server([](int& fd) {
        // Wait for the client's first byte, so that the reset cannot reach it
        // while it is still finishing its connect.
        char first;
        recv(fd, &first, 1, 0);
        linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close(fd); // reset
        fd = -1;
    });
    ASSERT_TRUE(server.Ok());
    CTCPHosePipe pipe(CString("127.0.0.1"), server.Port(), 5, false);
    ASSERT_TRUE(pipe.OK());
    // This single byte releases the script's recv.
    pipe.SendCStr("x");
    // After the join the reset has been sent, before any further sending is tried.
    server.Join();
    std::string block(64 * 1024, 'z');
    // 100 blocks of 64 KiB are more than the socket buffers absorb, so a send is bound to hit the
    // reset; the test passes only if the pipe raises kHoseRemoteDisconnect and no signal ends the
    // process.
    std::int32_t code = Raised([&] {
        for (int i = 0; i < 100; ++i)
            pipe.SendData(block.data(), block.size());
    });
    EXPECT_EQ(code, kHoseRemoteDisconnect);
}

TEST(TCPHosePipe, RestrictedLocalPortBindsBelow1024)
{
    // Only root may bind a local port below 1024.
    if (geteuid() != 0)
        GTEST_SKIP() << "binding a port below 1024 needs root";
    unsigned short peerPort = 0;
    // The server records the client's source port as it sees it.
    ScriptServer server([&](int& fd) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len);
        peerPort = ntohs(peer.sin_port);
        RecvAll(fd);
    });
    ASSERT_TRUE(server.Ok());
    {
        // Passing true asks the pipe to bind its local port below 1024 before connecting.
        CTCPHosePipe pipe(CString("127.0.0.1"), server.Port(), 5, true);
        ASSERT_TRUE(pipe.OK());
    }
    server.Join();
    EXPECT_GE(peerPort, 1u);
    EXPECT_LE(peerPort, 1023u);
}
