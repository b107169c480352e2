// A whole conversation with a server in memory: after the handshake, the
// input is what the server answers to a checkout. The client thread runs as
// it does for the user (its own thread, the main loop beside it) and writes
// into a scratch sandbox. Whatever the server says, the thread must end, and
// nothing beside the sandbox may be created, changed or removed, and the
// information files written must read back line by line.
//
// The first byte picks the transfer block size and how the bytes arrive (in
// pieces of 1 to 64 bytes, or as they come), so that lines and files split
// across reads are covered.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "engine/CVSClientThread.h"
#include "engine/CVSThreadBreaker.h"
#include "foundation/Log.h"
#include "platform/MainLoop.h"
#include "transport/HosePipe.h"

namespace {

namespace fs = std::filesystem;

constexpr char kHandshake[] = "Valid-requests Root Valid-responses valid-requests Argument Argumentx Directory "
                              "Entry Modified Unchanged UseUnchanged co update ci\nok\n";

class CMemoryPipe : public CHosePipe {
public:
    CMemoryPipe(std::string in, size_t piece) : mIn(std::move(in)), mPiece(piece) {}
    unsigned long ReceivedBytes() override { return static_cast<unsigned long>(mPos); }
    unsigned long SentBytes() override { return mSent; }
    void SendData(void const*, unsigned long len) override { mSent += len; }
    char ReceiveLine(char* buf, unsigned long& len, char term) override
    {
        unsigned long copied = 0;
        for (;;) {
            size_t const avail = Available();
            if (avail == 0)
                ThrowHoseCode(kHoseRemoteOrderlyDisconnect);
            unsigned long consumed = 0;
            char const stop =
                TakeLineBytes(mIn.data() + mPos, static_cast<unsigned long>(avail), term, buf, copied, len, consumed);
            mPos += consumed;
            if (stop) {
                len = copied;
                return stop;
            }
            if (copied >= len)
                return 0;
        }
    }
    void ReceiveData(void* buf, unsigned long& len) override
    {
        size_t const avail = Available();
        if (avail == 0)
            ThrowHoseCode(kHoseRemoteOrderlyDisconnect);
        len = static_cast<unsigned long>(std::min<size_t>(len, avail));
        std::memcpy(buf, mIn.data() + mPos, len);
        mPos += len;
    }
    void AcceptRemoteDisconnect() override {}
    void AbortThreadOperation() override {}
    short ConnectionState() override { return kHoseConnected; }
    unsigned long StartTime() override { return 0; }

private:
    size_t Available() const { return std::min(mPiece, mIn.size() - mPos); }

    std::string mIn;
    size_t mPiece;
    size_t mPos = 0;
    unsigned long mSent = 0;
};

class CMemoryCheckout : public CCVSClientNonSessThread {
public:
    CMemoryCheckout(CLoginProfile const& profile, CCVSThreadBreaker* breaker, std::string const& folder,
                    std::string stream, size_t piece)
        : CCVSClientNonSessThread(new CCVSJob, profile, folder, breaker), mStream(std::move(stream)), mPiece(piece)
    {
    }
    void SendCommand() override { Send("co\n"); }

protected:
    std::unique_ptr<CHosePipe> TransportOfItsOwn() override
    {
        return std::make_unique<CMemoryPipe>(std::move(mStream), mPiece);
    }

private:
    std::string mStream;
    size_t mPiece;
};

// Every path below `dir` with the bytes of its files.
std::string Listing(fs::path const& dir)
{
    std::string out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        out += it->path().string() + "\n";
        if (it->is_regular_file() && !it->is_symlink()) {
            std::ifstream f(it->path(), std::ios::binary);
            out.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
    }
    return out;
}

struct SWorld {
    SWorld()
    {
        char tmpl[] = "/tmp/fwfuzz-responses-XXXXXX";
        if (!mkdtemp(tmpl))
            std::abort();
        scratch = tmpl;
        fs::create_directories(scratch / "outside/dir");
        std::ofstream(scratch / "outside/victim") << "victim\n";
        std::ofstream(scratch / "outside/dir/inner") << "inner\n";
        before = Listing(scratch / "outside");
        gConsoleP = &console;
        profile.SetDescription("memory");
        profile.SetLoginMethod(kLoginLocal);
        profile.SetRoot("/r");
        profile.SetPasswordMode(kPasswordNone);
        profile.SetTimeOut(20);
    }
    ~SWorld()
    {
        std::error_code ec;
        fs::remove_all(scratch, ec);
    }

    CHeadlessMainLoop loop; // first: this thread becomes the main thread
    CConsole console;
    CScriptedAlertSink alerts{1};
    StAlertSink alertScope{&alerts};
    fs::path scratch;
    std::string before;
    CLoginProfile profile;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static SWorld world;
    if (size == 0)
        return 0;
    fs::path const sandbox = world.scratch / "sb";
    std::error_code ec;
    fs::remove_all(sandbox, ec);
    fs::create_directories(sandbox / "mod");
    std::ofstream(sandbox / "mod/keep.txt") << "precious\n";
    fs::create_symlink(world.scratch / "outside", sandbox / "mod/linkdir", ec);

    CLoginProfile profile = world.profile;
    profile.SetBufferSize(static_cast<unsigned short>(256 + (data[0] & 7) * 1000));
    size_t const piece = (data[0] & 0x80) ? 1 + (data[0] >> 1 & 0x3F) : SIZE_MAX;
    std::string stream = kHandshake;
    stream.append(reinterpret_cast<char const*>(data + 1), size - 1);

    CCVSThreadBreaker breaker;
    (new CMemoryCheckout(profile, &breaker, sandbox.string(), std::move(stream), piece))->Resume();
    if (!world.loop.RunUntil([&] { return breaker.HasNoThreads(); }, std::chrono::seconds(20)))
        std::abort(); // the conversation did not end with its stream

    // The information files hold one record per line: a CR in a field
    // would end a line for the reader.
    for (fs::recursive_directory_iterator it(sandbox, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() != "CVS" || it->path().parent_path().filename() != "CVS.sandboxinfo")
            continue;
        std::ifstream f(it->path(), std::ios::binary);
        std::string const text{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        if (text.find('\r') != std::string::npos)
            std::abort();
    }

    // Nothing beside the sandbox changed.
    if (Listing(world.scratch / "outside") != world.before)
        std::abort();
    for (auto const& e : fs::directory_iterator(world.scratch))
        if (e.path().filename() != "sb" && e.path().filename() != "outside")
            std::abort();
    return 0;
}
