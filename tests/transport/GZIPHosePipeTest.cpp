/*
 * Tests the gzip transport wrapper by putting it over scripted inner pipes and over real CVS
 * servers. ChunkPipe serves prepared zlib bytes in chunks of a set size and records what the
 * wrapper sends. ServerStream and Inflate build and check streams with zlib the way the server
 * does. The scripted tests check when whole blocks go out, that every byte arrives without reading
 * past the end, which condition a broken stream raises, and the byte counters. Two checkouts,
 * through the password server and through a spawned `cvs server`, compare every file byte for byte
 * at levels 1, 6 and 9.
 */
#include "transport/GZIPHosePipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "CvsRig.h"
#include "Handshake.h"
#include "NetTestUtil.h"
#include "transport/TCPHosePipe.h"

extern char** environ;

using namespace fwtest;

namespace {

// Runs f and returns the code of a CHoseException it throws, or 0 when it returns normally.
template <class F>
std::int32_t Raised(F&& f)
{
    try {
        f();
    } catch (CHoseException const& e) {
        return e.Code();
    }
    return 0;
}

// Serves fixed bytes in chunks of a given size and records what is sent. At
// the end it behaves like a socket (raises the orderly-disconnect condition)
// or like a process pipe (delivers 0 bytes).
class ChunkPipe : public CHosePipe {
public:
    ChunkPipe(std::string incoming, size_t chunk, bool raiseAtEnd)
        : mIn(std::move(incoming)), mChunk(chunk), mRaiseAtEnd(raiseAtEnd)
    {
    }
    unsigned long ReceivedBytes() override { return mReceived; }
    // Counts every byte handed to SendData, so bytes sent on the inner pipe before it is wrapped
    // are included.
    unsigned long SentBytes() override { return mOut.size(); }
    void SendData(void const* buf, unsigned long len) override
    {
        mOut.append(static_cast<char const*>(buf), len);
        ++mSends;
    }
    // Never yields a line: it reports an empty line with terminator 0.
    char ReceiveLine(char*, unsigned long& len, char) override
    {
        len = 0;
        return 0;
    }
    void ReceiveData(void* buf, unsigned long& len) override
    {
        ++mReads;
        // Past the end it still counts the read, then either raises like a closed socket or
        // reports 0 bytes like an ended process pipe.
        if (mPos >= mIn.size()) {
            len = 0;
            if (mRaiseAtEnd)
                ThrowHoseCode(kHoseRemoteOrderlyDisconnect);
            return;
        }
        // Delivers the smallest of the caller's room, the chunk size and what is left; with chunk
        // 37, 100 bytes left and room for 4096, it delivers 37.
        len = std::min<unsigned long>({len, mChunk, mIn.size() - mPos});
        std::memcpy(buf, mIn.data() + mPos, len);
        mPos += len;
        mReceived += len;
    }
    void AcceptRemoteDisconnect() override {}
    void AbortThreadOperation() override {}
    short ConnectionState() override { return kHoseConnected; }
    unsigned long StartTime() override { return 1; }

    std::string mIn;
    size_t mChunk;
    bool mRaiseAtEnd;
    size_t mPos = 0;
    unsigned long mReceived = 0;
    std::string mOut;
    // Counts SendData calls; the first test uses this to count the blocks the wrapper has flushed.
    int mSends = 0;
    int mReads = 0;
};

// Compresses like the server does: one zlib stream, sync-flushed after each
// piece; finished at the end when finish is set.
std::string ServerStream(std::vector<std::string> const& pieces, bool finish, int level = 6)
{
    // Zero-initialised, so zalloc, zfree and opaque are null and zlib uses its default allocator.
    z_stream z{};
    deflateInit(&z, level);
    std::string out;
    std::vector<unsigned char> buf(1 << 16);
    // Repeats deflate while it fills the whole output buffer, since a full buffer may mean more
    // output is pending; sync flush ends each piece on a byte boundary, so a reader can decode it
    // in full before later bytes arrive.
    auto run = [&](std::string const& in, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        do {
            z.next_out = buf.data();
            z.avail_out = static_cast<uInt>(buf.size());
            deflate(&z, flush);
            out.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
        } while (z.avail_out == 0);
    };
    for (auto const& p : pieces)
        run(p, Z_SYNC_FLUSH);
    // Finishing writes the last block and the trailer; without it the stream stays open, like a
    // live connection.
    if (finish)
        run("", Z_FINISH);
    deflateEnd(&z);
    return out;
}

// Inflates a complete zlib stream; *ended tells whether it was finished.
std::string Inflate(std::string const& in, bool* ended)
{
    z_stream z{};
    inflateInit(&z);
    std::string out;
    std::vector<unsigned char> buf(1 << 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    int rc;
    // Goes on while inflate makes progress and input remains or the buffer was filled; it stops on
    // stream end, on a buffer error when the input is cut short, or on a data error.
    do {
        z.next_out = buf.data();
        z.avail_out = static_cast<uInt>(buf.size());
        rc = inflate(&z, Z_SYNC_FLUSH);
        out.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
    } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
    *ended = rc == Z_STREAM_END;
    inflateEnd(&z);
    return out;
}

// The tests compare the result with text that has no newline, so the terminator is not part of the
// line.
std::string Line(CHosePipe& pipe)
{
    std::string line;
    ReadLine(pipe, line);
    return line;
}

// Each read asks only for the bytes still missing, so it never asks for more than want; with want
// 200000 and 65536 already received, the next read asks for 134464. A read of 0 bytes stops the
// loop early.
std::string Data(CHosePipe& pipe, size_t want)
{
    std::string got;
    while (got.size() < want) {
        std::vector<char> buf(want - got.size());
        unsigned long n = buf.size();
        pipe.ReceiveData(buf.data(), n);
        if (n == 0)
            break;
        got.append(buf.data(), n);
    }
    return got;
}

// Highly compressible text with long lines.
std::string Compressible(size_t size)
{
    std::string s;
    // The index modulo 17 and a run of up to 299 '=' signs vary the lines while keeping them
    // repetitive; resize can cut the last line in the middle.
    for (int i = 0; s.size() < size; ++i)
        s += "line " + std::to_string(i % 17) + " of a file that compresses very well indeed " +
             std::string(static_cast<size_t>(i % 300), '=') + "\n";
    s.resize(size);
    return s;
}

// Bytes zlib can hardly shrink.
std::string Noise(size_t size)
{
    std::string s(size, '\0');
    // The fixed start value gives the same bytes on every call, so expected contents can be
    // rebuilt for comparison.
    unsigned x = 12345;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    return s;
}

} // namespace

TEST(GZIPHosePipe, RequestsGoOutAsOneFinishedStreamAtTheFirstReceive)
{
    std::string small = "Argument a.c\nDirectory .\n/repo/m\nupdate\n";
    std::string large = Noise(100000); // far more than the buffer: blocks leave while sending
    auto* inner = new ChunkPipe(ServerStream({"ok\n"}, false), 4096, true);
    // Sent raw on the inner pipe. It must show up in the wrapper's SentBytes but stay outside the
    // compressed stream, which is why later checks skip the first 11 bytes.
    inner->SendData("Root /repo\n", 11); // before compression was switched on
    // Level 6 and 1024-byte blocks; the block counts below depend on that size.
    CGZIPHosePipe pipe(inner, 6, 1024);
    EXPECT_EQ(pipe.SentBytes(), 11u);
    EXPECT_EQ(pipe.HoseNext(), inner);

    pipe.SendCStr(small.c_str());
    EXPECT_EQ(inner->mSends, 1); // nothing yet: below one buffer
    pipe.SendData(large.data(), large.size());
    EXPECT_GE(inner->mSends, 1 + 50); // whole 1024-byte blocks while sending
    // Apart from the raw first send, every send so far is exactly 1024 bytes, so only full blocks
    // leave during SendData.
    EXPECT_EQ(inner->mOut.size() - 11, 1024u * (inner->mSends - 1));
    int sendsBeforeReceive = inner->mSends;

    EXPECT_EQ(Line(pipe), "ok");
    // The first receive pushes out the partial last block and the finishing trailer.
    EXPECT_GT(inner->mSends, sendsBeforeReceive);
    EXPECT_EQ(pipe.CompressedBufferState(), kCPRBufferReceiving);
    bool ended = false;
    EXPECT_TRUE(Inflate(inner->mOut.substr(11), &ended) == small + large);
    EXPECT_TRUE(ended); // finished: the server takes that as the end of the requests
    // SentBytes counts uncompressed request bytes plus the 11 raw ones; ReceivedBytes counts the 3
    // inflated bytes of "ok\n".
    EXPECT_EQ(pipe.SentBytes(), 11u + small.size() + large.size());
    EXPECT_EQ(pipe.ReceivedBytes(), 3u);
}

TEST(GZIPHosePipe, ReadsEverythingWithoutReadingPastTheServersLastBytes)
{
    // The server's answer: lines longer than the buffer, file contents, and
    // its stream finished at the end. Served in odd chunk sizes by an inner
    // pipe that raises the disconnect condition when read past the end: every
    // byte must arrive without such a read.
    std::string file = Compressible(200000);
    std::string longLine = "M " + std::string(3000, 'm');
    std::string answer = longLine + "\nCreated m/\nm/f\n/f/1.1///\nu=rw,g=r,o=r\n" + std::to_string(file.size()) + "\n";
    // 3 levels times 4 chunk sizes gives 12 runs; chunk 1 makes each decoding step wait for a
    // single byte.
    for (int level : {1, 6, 9}) {
        for (size_t chunk : {1ul, 37ul, 1024ul, 65536ul}) {
            std::string stream = ServerStream({answer, file, "ok\n"}, true, level);
            auto* inner = new ChunkPipe(stream, chunk, true);
            CGZIPHosePipe pipe(inner, 6, 1024);
            pipe.SendCStr("co\n");
            SCOPED_TRACE("level " + std::to_string(level) + " chunk " + std::to_string(chunk));
            ASSERT_TRUE(Line(pipe) == longLine);
            EXPECT_EQ(Line(pipe), "Created m/");
            EXPECT_EQ(Line(pipe), "m/f");
            EXPECT_EQ(Line(pipe), "/f/1.1///");
            EXPECT_EQ(Line(pipe), "u=rw,g=r,o=r");
            EXPECT_EQ(Line(pipe), std::to_string(file.size()));
            EXPECT_TRUE(Data(pipe, file.size()) == file);
            EXPECT_EQ(Line(pipe), "ok");
            // Counts decompressed bytes, so it equals the plain text length, not the stream
            // length.
            EXPECT_EQ(pipe.ReceivedBytes(), answer.size() + file.size() + 3u);
            // Only now, asking for more, meets the end.
            EXPECT_EQ(Raised([&] { Line(pipe); }), kHoseRemoteOrderlyDisconnect);
        }
    }
}

TEST(GZIPHosePipe, BrokenStreamsEndTheConversation)
{
    std::string whole = ServerStream({"first\n", Compressible(50000)}, false);
    struct {
        char const* what;
        std::string stream;
        bool raiseAtEnd;
        std::int32_t condition;
    } const cases[] = {
        // A process pipe ends (0 bytes) before the stream is complete.
        {"cut off", whole.substr(0, whole.size() / 2), false, kHoseRemoteDisconnect},
        // A socket closes in the middle: its own condition travels through.
        {"closed", whole.substr(0, whole.size() / 2), true, kHoseRemoteOrderlyDisconnect},
        // Garbage after a good start.
        {"corrupt", ServerStream({"first\n"}, false) + std::string(64, '\xff'), false, kHosePipeReceiveFailed},
        // The server finished its stream; nothing more can come.
        {"finished", ServerStream({"first\n"}, true), false, kHoseRemoteOrderlyDisconnect},
    };
    for (auto const& c : cases) {
        LogCatcher log;
        CGZIPHosePipe pipe(new ChunkPipe(c.stream, 100, c.raiseAtEnd), 6, 1024);
        EXPECT_EQ(Line(pipe), "first") << c.what;
        std::int32_t got = Raised([&] {
            // 1000 reads of up to 4096 bytes is far more than the 50000-byte payload, so the loop
            // must end by an exception. A failing ASSERT only returns from the lambda, so Raised
            // then gives 0 and the condition check fails as well.
            for (int i = 0; i < 1000; ++i) {
                char buf[4096];
                unsigned long n = sizeof buf;
                pipe.ReceiveData(buf, n);
                ASSERT_GT(n, 0u) << c.what; // never an empty delivery
            }
        });
        EXPECT_EQ(got, c.condition) << c.what;
        // Only the corrupt case is expected to log a message containing "corrupt".
        if (c.condition == kHosePipeReceiveFailed) {
            EXPECT_TRUE(log.Has("corrupt")) << log.All();
        }
    }
}

TEST(GZIPHosePipe, ALineIntoNoRoomIsAFailedCheck)
{
    LogCatcher log;
    CGZIPHosePipe pipe(new ChunkPipe(ServerStream({"first\n"}, false), 100, false), 6, 1024);
    char buf[8];
    // A length of 0 leaves no room for even the terminator.
    unsigned long n = 0;
    EXPECT_EQ(pipe.ReceiveLine(buf, n, '\n'), 0);
    EXPECT_EQ(n, 0u);
    // rfind at position 0 checks that the log begins with the failed-check text.
    EXPECT_EQ(log.All().rfind("!(ioLength > 0) in ", 0), 0u) << log.All();
    EXPECT_EQ(Line(pipe), "first"); // nothing was taken
}

TEST(GZIPHosePipe, ByteExactCheckoutThroughThePasswordServer)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    ASSERT_TRUE(rig.AddModule("gzmod", {{"big.txt", Compressible(300000)},
                                        {"noise.bin", Noise(70000)},
                                        {"empty.txt", ""},
                                        {"d/small.c", "int main() { return 0; }\n"}}))
        << rig.Error();
    RigAccount const& alice = rig.Account("alice");
    for (int level : {1, 6, 9}) {
        SCOPED_TRACE("level " + std::to_string(level));
        auto* tcp = new CTCPHosePipe(CString(rig.Host().c_str()), rig.Port(), 20, false);
        ASSERT_TRUE(tcp->OK());
        std::unique_ptr<CHosePipe> pipe(tcp);
        ASSERT_EQ(PserverAuthenticate(*pipe, rig.Repo(), alice.name, alice.password), "I LOVE YOU");
        std::string error;
        ASSERT_TRUE(StartProtocol(*pipe, rig.Repo(), nullptr, &error)) << error;
        RequestGzip(*pipe, level);
        // Taken before wrapping, so the wrapper's count can be checked as this plus exactly the
        // request bytes.
        unsigned long plainSent = tcp->SentBytes();
        // The same level is requested from the server and used for local compression.
        pipe.reset(new CGZIPHosePipe(pipe.release(), static_cast<unsigned short>(level), 1024));

        CheckoutResult co = CheckoutOverPipe(*pipe, rig.Repo(), "gzmod");
        ASSERT_TRUE(co.ok) << co.error << co.messages;
        ASSERT_EQ(co.files.size(), 4u);
        for (auto const& [path, bytes] : co.files)
            EXPECT_TRUE(bytes == rig.HeadContents(path)) << path;
        // Uncompressed counts above, compressed ones below; both include
        // what went out before compression.
        std::string request = "Argument gzmod\nDirectory .\n" + rig.Repo() + "\nco\n";
        EXPECT_EQ(pipe->SentBytes(), plainSent + request.size());
        EXPECT_GT(tcp->SentBytes(), plainSent);
        // The two files alone hold 370000 bytes, so the decompressed count must exceed that.
        EXPECT_GT(pipe->ReceivedBytes(), 300000u + 70000u);
        // The 300000 compressible bytes dominate, so the compressed bytes received are under half,
        // even with the 70000 noise bytes.
        EXPECT_LT(tcp->ReceivedBytes(), pipe->ReceivedBytes() / 2);
    }
}

namespace {

// "cvs server" on two pipes, reading whatever is there (a minimal stand-in
// for the process transport, so that compression is proved against the
// local server on its own).
class CvsServerPipe : public CHosePipe {
public:
    explicit CvsServerPipe(std::vector<std::string> const& env)
    {
        int in[2], out[2];
        // On failure it returns with mPid 0 and both descriptors -1, so ConnectionState reports
        // nothing open.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The dup2 copies on 0 and 1 do not keep O_CLOEXEC, so only the child's stdin and stdout
        // reach cvs; all other pipe ends close on exec.
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        std::vector<std::string> envStore;
        for (char** e = environ; *e; ++e)
            envStore.emplace_back(*e);
        // The child gets the parent's environment with the given entries appended after it.
        envStore.insert(envStore.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (auto& e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char const* argv[] = {"cvs", "server", nullptr};
        if (posix_spawn(&mPid, "/usr/bin/cvs", &fa, nullptr, const_cast<char**>(argv), envp.data()) != 0)
            mPid = 0;
        posix_spawn_file_actions_destroy(&fa);
        // The parent closes its copies of the child's ends. Otherwise reads would never see end of
        // file after the server exits, and the server would never see end of input.
        close(in[0]);
        close(out[1]);
        mTo = in[1];
        mFrom = out[0];
    }
    ~CvsServerPipe() override
    {
        // Closing the write end first gives the server end of input, so it can exit before waitpid
        // waits for it.
        close(mTo);
        close(mFrom);
        if (mPid > 0) {
            int status;
            waitpid(mPid, &status, 0);
        }
    }
    unsigned long ReceivedBytes() override { return mReceived; }
    unsigned long SentBytes() override { return mSent; }
    void SendData(void const* buf, unsigned long len) override
    {
        char const* p = static_cast<char const*>(buf);
        while (len > 0) {
            ssize_t n = write(mTo, p, len);
            if (n <= 0)
                ThrowHoseCode(kHosePipeSendFailed);
            p += n;
            len -= static_cast<unsigned long>(n);
            mSent += static_cast<unsigned long>(n);
        }
    }
    char ReceiveLine(char* buf, unsigned long& len, char term) override
    {
        // Reads one byte at a time so nothing past the terminator is taken. The terminator, or a
        // newline, is replaced by NUL and not counted: with room for 8, "abc\n" gives len 3 and
        // returns '\n'. A full buffer with no terminator returns 0 and leaves len unchanged.
        for (unsigned long i = 0; i < len; ++i) {
            unsigned long one = 1;
            ReceiveData(buf + i, one);
            if (one == 0) {
                len = i;
                return 0;
            }
            if (buf[i] == term || buf[i] == '\n') {
                char c = buf[i];
                buf[i] = '\0';
                len = i;
                return c;
            }
        }
        return 0;
    }
    void ReceiveData(void* buf, unsigned long& len) override
    {
        pollfd p{mFrom, POLLIN, 0};
        // Waits up to 20 seconds for data or hangup; on a hangup read returns 0, and an error is
        // also reported as 0 bytes.
        if (poll(&p, 1, 20000) != 1)
            ThrowHoseCode(kHoseTimedOut);
        ssize_t n = read(mFrom, buf, len);
        len = n > 0 ? static_cast<unsigned long>(n) : 0;
        mReceived += len;
    }
    void AcceptRemoteDisconnect() override {}
    void AbortThreadOperation() override {}
    short ConnectionState() override { return mPid > 0 ? kHoseConnected : kHoseNothingOpen; }
    unsigned long StartTime() override { return 1; }

private:
    pid_t mPid = 0;
    int mTo = -1, mFrom = -1;
    unsigned long mReceived = 0, mSent = 0;
};

} // namespace

TEST(GZIPHosePipe, ByteExactCheckoutThroughTheLocalServer)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    std::string lines;
    for (int i = 0; i < 4000; ++i)
        lines += "a line of text number " + std::to_string(i % 50) + "\n";
    ASSERT_TRUE(rig.AddModule("gzlocal", {{"text.txt", lines}, {"z.bin", Noise(3000) + Compressible(90000)}}))
        << rig.Error();
    for (int level : {1, 6, 9}) {
        SCOPED_TRACE("level " + std::to_string(level));
        // Runs with the rig's server environment added to the parent's.
        std::unique_ptr<CHosePipe> pipe(new CvsServerPipe(CvsRig::ServerEnvironment()));
        ASSERT_TRUE(pipe->OK());
        std::string error;
        ASSERT_TRUE(StartProtocol(*pipe, rig.Repo(), nullptr, &error)) << error;
        RequestGzip(*pipe, level);
        // Wrapping happens only after the gzip request, so the protocol start and the request
        // itself go out uncompressed.
        pipe.reset(new CGZIPHosePipe(pipe.release(), static_cast<unsigned short>(level), 1024));
        CheckoutResult co = CheckoutOverPipe(*pipe, rig.Repo(), "gzlocal");
        ASSERT_TRUE(co.ok) << co.error << co.messages;
        ASSERT_EQ(co.files.size(), 2u);
        for (auto const& [path, bytes] : co.files)
            EXPECT_TRUE(bytes == rig.HeadContents(path)) << path;
    }
}
