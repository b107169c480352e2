/*
 * Runs a protocol conversation over the pipes of a spawned child process, plus factories that
 * build the local, rsh and ssh command lines for it. The constructor copies the arguments into
 * owned C strings, merges any extra environment, creates an abort eventfd and starts the child.
 * Sends and receives loop over the non-blocking pipe ends and call WaitReady, which polls the pipe
 * and the eventfd and measures the time-out from the last progress. Received bytes pass through an
 * 8192-byte read-ahead buffer that both ReceiveData and ReceiveLine drain first. The program and
 * script paths are globals read and set under one mutex.
 */
#include "transport/ExecHosePipe.h"

#include "foundation/Log.h"
#include "foundation/TextUtils.h"
#include "platform/MacClock.h"
#include "platform/Threads.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

// The process's own environment: the base the extra variables are added to, and what the child
// gets unchanged when none are given.
extern char** environ;

namespace {

// The steady clock keeps wall-clock changes from stretching or cutting time-outs; only differences
// between two readings are used.
unsigned long long NowMs()
{
    using namespace std::chrono;
    return static_cast<unsigned long long>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Returns a new[] copy that the destructor frees with delete[]. A null c_str() is copied as an
// empty string, so every argv entry is a valid C string.
char* CopyCString(CString const& s)
{
    char const* text = s.c_str() != nullptr ? s.c_str() : "";
    std::size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

// Host names in messages: control characters would garble the log.
CString Printable(CString const& s)
{
    CString out("");
    // Each byte below 32, and 127, becomes '?'. For example "a\tb" becomes "a?b". Bytes of 128 and
    // above are kept.
    for (long i = 0; i < s.Length(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        out += (c < 32 || c == 127) ? '?' : static_cast<char>(c);
    }
    return out;
}

// Serialises access to the three path globals below; each getter returns a copy taken while
// holding the lock.
std::mutex gPathsMutex;
CString gSSHProgram("/usr/bin/ssh");
CString gRSHProgram("/usr/bin/rsh");
// Empty means not set, so PasswordScriptPath searches the program folder instead.
CString gPasswordScript;

bool IsFile(std::string const& path)
{
    // F_OK only tests that the path exists, not that it is a regular file or executable.
    return ::access(path.c_str(), F_OK) == 0;
}

std::string ProgramFolder()
{
    char buf[4096];
    // readlink does not add a NUL, so n is used as the length. The result is empty when the link
    // cannot be read or holds no slash.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    std::string path(buf, static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace

// ---- CExecHosePipe ---------------------------------------------------------

CExecHosePipe::CExecHosePipe(unsigned long timeout) : mTimeout(timeout)
{
    // A refused transport gets a start time but keeps kHoseNothingOpen, and no child or eventfd.
    mStartTime = fw::MacNow();
}

std::unique_ptr<CExecHosePipe> CExecHosePipe::MakeRefused(unsigned long timeout)
{
    return std::unique_ptr<CExecHosePipe>(new CExecHosePipe(timeout));
}

CExecHosePipe::CExecHosePipe(CString const& path, TPtrArray<CString>& argv, unsigned long timeout,
                             TPtrArray<CString>& env)
    : mTimeout(timeout), mPath(path.c_str() != nullptr ? path : CString(""))
{
    // Null entries become empty strings, so the array has no holes before the closing null that
    // marks its end.
    for (CString* arg : argv)
        mArgv.push_back(CopyCString(arg != nullptr ? *arg : CString("")));
    mArgv.push_back(nullptr);

    // Everything the child needs is prepared before the fork.
    char** builtEnv = nullptr;
    // The merged environment is built only for extra variables, and it is freed once Start
    // returns, whether or not the start succeeded.
    if (env.Count() > 0)
        builtEnv = AddToEnvironment(environ, env);
    CString failure = CString("\nProblems executing ") + mPath + ".\n";

    // Close-on-exec keeps the eventfd out of the child. If creating it fails, its errno becomes
    // the start error and no child is started.
    mAbortFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int err = mAbortFd < 0 ? errno
                           : mChild.Start(mPath.c_str(), mArgv.data(), builtEnv != nullptr ? builtEnv : environ,
                                          failure.c_str(), static_cast<std::size_t>(failure.Length()));
    if (builtEnv != nullptr)
        FreeEnvironment(builtEnv);
    // The start time is taken again after the fork, so it marks when the child began.
    mStartTime = fw::MacNow();
    if (err != 0) {
        GLogPrintf(kLogSerious, "Could not start \xD2%s\xD3. [error = %ld]", Printable(mPath).c_str(),
                   static_cast<long>(err));
        return;
    }
    // The pid is kept only on success; the destructor terminates the child only while it is
    // non-zero.
    mPid = mChild.Pid();
    mConnectionState = kHoseConnected;
}

CExecHosePipe::~CExecHosePipe()
{
    // Closing both pipes first lets a talking child see the end of its input while the destructor
    // waits. A silent child gets 200 ms after Terminate, a talking one 20 ms.
    mChild.CloseToChild();
    mChild.CloseFromChild();
    if (mPid > 0 && mChild.Terminate()) {
        // It never said a word: it gets SIGTERM, which ends it at once.
        mChild.WaitFor(200);
    } else if (mChild.Started()) {
        // It sees the end of its input now; a moment is usually enough.
        mChild.WaitFor(20);
    }
    // The trailing null entry is included; delete[] of null does nothing.
    for (char* arg : mArgv)
        delete[] arg;
    if (mAbortFd >= 0)
        ::close(mAbortFd);
}

void CExecHosePipe::AbortThreadOperation()
{
    // The flag is set before the eventfd is signalled. A waiter woken by the eventfd finds it at
    // the top of its loop. The counter is never read back, so every later poll returns at once and
    // the abort stays in force.
    mAborted.store(true);
    if (mAbortFd >= 0) {
        std::uint64_t one = 1;
        // The write result is ignored: the flag alone still stops the next wait, at the latest
        // after one 60-second poll.
        ssize_t n = ::write(mAbortFd, &one, sizeof one);
        (void)n;
    }
}

void CExecHosePipe::WaitReady(int fd, short events, unsigned long long sinceMs)
{
    // A time-out of 0 is no limit, as it is for the password server.
    unsigned long long const limitMs = static_cast<unsigned long long>(mTimeout) * 1000ULL;
    for (;;) {
        if (mAborted.load())
            ThrowHoseCode(kHoseOperationAborted);
        // With no limit, the wait polls in 60-second slices so that the abort flag is checked
        // again after each one.
        unsigned long long left = 60000;
        if (mTimeout != 0) {
            unsigned long long waited = NowMs() - sinceMs;
            if (waited > limitMs)
                ThrowHoseCode(kHoseTimedOut);
            // One millisecond past the remaining time makes the next pass throw. For example, with
            // a limit of 30000 and 29990 already waited, poll gets 11.
            left = limitMs - waited + 1;
        }
        pollfd fds[2] = {{fd, events, 0}, {mAbortFd, POLLIN, 0}};
        int n;
        {
            // The baton is released only for the blocking poll and taken back when this block
            // ends.
            StUnbatoned unbatoned;
            n = ::poll(fds, mAbortFd >= 0 ? 2 : 1, left > 60000 ? 60000 : static_cast<int>(left));
        }
        // An interrupted poll loops. Any other error returns so that the read or write reports its
        // own errno.
        if (n < 0 && errno != EINTR)
            return; // let the read or write report the problem
        // Only readiness of the watched fd returns, and that includes hang-up or error, so read
        // then sees the end or the failure. Eventfd readiness alone loops back to the abort check;
        // a poll time-out loops back to the time check.
        if (n > 0 && fds[0].revents != 0)
            return;
    }
}

void CExecHosePipe::SendData(void const* buf, unsigned long len)
{
    char const* bytes = static_cast<char const*>(buf);
    int fd = mChild.ToChild();
    // Reset after each partial write, so the time-out limits a stretch without progress rather
    // than the whole send.
    unsigned long long since = NowMs();
    while (len > 0) {
        // After the child stops reading, the remaining data is dropped without error and is not
        // counted as sent.
        if (mInputGone || fd < 0)
            return;
        ssize_t n = ::write(fd, bytes, len);
        if (n > 0) {
            mSentBytes += static_cast<unsigned long>(n);
            bytes += n;
            len -= static_cast<unsigned long>(n);
            since = NowMs();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The pipe is full: wait for room, measured from the last byte written.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            WaitReady(fd, POLLOUT, since);
            continue;
        }
        if (n < 0 && errno == EPIPE) {
            // The child has stopped reading (typically it has ended, or could
            // not be executed at all). What it said on its way out is still in
            // its output, and the conversation reads that next: its answer or
            // the end of its output tells the story. The rest of the requests
            // have nowhere to go.
            mInputGone = true;
            mChild.CloseToChild();
            return;
        }
        // Bytes written before the failure stay counted in mSentBytes.
        GLogPrintf(kLogSerious, "Failed to send data to CVS repository. [error = %ld]", static_cast<long>(errno));
        ThrowHoseCode(kHosePipeSendFailed);
    }
}

void CExecHosePipe::NoteOutput()
{
    // From its first byte on the child is talking to us; deleting the
    // transport then only closes the pipes and lets it end by itself.
    mPid = 0;
}

// Called only when the buffer is empty; it refills the buffer from its start. sinceMs is a
// reference so that the caller's progress time moves with each read.
bool CExecHosePipe::FillReadAhead(unsigned long long& sinceMs)
{
    int fd = mChild.FromChild();
    for (;;) {
        // Once the end is seen it stays ended, and a closed descriptor counts as the end.
        if (mOutputEnded || fd < 0) {
            mOutputEnded = true;
            return false;
        }
        ssize_t n = ::read(fd, mAhead, kReadAhead);
        if (n > 0) {
            NoteOutput();
            mAheadStart = 0;
            mAheadEnd = static_cast<std::size_t>(n);
            sinceMs = NowMs();
            return true;
        }
        if (n == 0) {
            mOutputEnded = true;
            return false;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            WaitReady(fd, POLLIN, sinceMs);
            continue;
        }
        GLogPrintf(kLogSerious, "Failed to receive data from CVS repository. [error = %ld]", static_cast<long>(errno));
        ThrowHoseCode(kHosePipeReceiveFailed);
    }
}

void CExecHosePipe::ReceiveData(void* buf, unsigned long& len)
{
    char* dst = static_cast<char*>(buf);
    unsigned long const wanted = len;
    unsigned long got = 0;
    unsigned long long since = NowMs();
    try {
        while (got < wanted) {
            // Buffered bytes go out first so that the order of the output is kept.
            if (mAheadStart < mAheadEnd) {
                std::size_t take = mAheadEnd - mAheadStart;
                if (take > wanted - got)
                    take = wanted - got;
                std::memcpy(dst + got, mAhead + mAheadStart, take);
                mAheadStart += take;
                got += static_cast<unsigned long>(take);
                continue;
            }
            int fd = mChild.FromChild();
            // A direct read happens only for an empty buffer and at least 8192 bytes still wanted.
            // For example, 20000 wanted reads straight into the caller's buffer; 100 wanted fills
            // the buffer with up to 8192 and copies 100.
            if (wanted - got >= kReadAhead && !mOutputEnded && fd >= 0) {
                // Large reads go straight into the caller's buffer.
                ssize_t n = ::read(fd, dst + got, wanted - got);
                if (n > 0) {
                    NoteOutput();
                    got += static_cast<unsigned long>(n);
                    since = NowMs();
                    continue;
                }
                if (n == 0) {
                    mOutputEnded = true;
                    break;
                }
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    WaitReady(fd, POLLIN, since);
                    continue;
                }
                GLogPrintf(kLogSerious, "Failed to receive data from CVS repository. [error = %ld]",
                           static_cast<long>(errno));
                ThrowHoseCode(kHosePipeReceiveFailed);
            }
            // At the end of the output the loop stops, and len comes back smaller than asked.
            if (!FillReadAhead(since))
                break;
        }
    } catch (...) {
        // Bytes already copied are reported in len and counted before rethrowing, so the caller
        // knows how much arrived.
        len = got;
        mReceivedBytes += got;
        throw;
    }
    len = got;
    mReceivedBytes += got;
}

// Returns the terminator found (term or '\n'), which is consumed but not stored, or 0. len
// excludes it, and every consumed byte, terminator included, is counted. With term ' ' and input
// "ok\n" the result is buf "ok", len 2, return '\n'.
char CExecHosePipe::ReceiveLine(char* buf, unsigned long& len, char term)
{
    unsigned long const room = len;
    unsigned long got = 0;
    unsigned long long since = NowMs();
    try {
        while (got < room) {
            if (mAheadStart == mAheadEnd && !FillReadAhead(since))
                break;
            char c = mAhead[mAheadStart++];
            ++mReceivedBytes;
            if (c == term || c == '\n') {
                buf[got] = 0;
                len = got;
                return c;
            }
            buf[got++] = c;
        }
    } catch (...) {
        len = got;
        throw;
    }
    // Room used up, or the output ended: callers pass one byte less than the
    // room they have, so the NUL fits.
    buf[got] = 0;
    len = got;
    return 0;
}

// ---- Factories -------------------------------------------------------------

bool IsSafeRemoteHostName(CString const& host)
{
    // A null host passes the check and is later placed on the command line as an empty argument.
    if (host.c_str() == nullptr)
        return true;
    if (host[0] == '-')
        return false;
    for (long i = 0; i < host.Length(); ++i) {
        unsigned char c = static_cast<unsigned char>(host[i]);
        if (c < 32 || c == 127)
            return false;
    }
    return true;
}

namespace {

bool RefuseHost(CString const& host)
{
    if (IsSafeRemoteHostName(host))
        return false;
    GLogPrintf(kLogSerious,
               "The host name \xD2%s\xD3 was refused: a host name must not begin with \xD2-\xD3 "
               "or contain control characters.",
               Printable(host).c_str());
    return true;
}

CString OrDefault(CString const& s, char const* fallback)
{
    // An empty string is replaced by the fallback; any other value is used as given.
    return s.Empty() ? CString(fallback) : s;
}

} // namespace

std::unique_ptr<CExecHosePipe> MakeLocalHosePipe(unsigned short timeout, CString const& cvsCommand)
{
    TPtrArray<CString> argv(kPArrOwning);
    // argv[0] is always "cvs"; the program actually run is the path passed to the constructor.
    argv.append(new CString("cvs"));
    argv.append(new CString("server"));
    TPtrArray<CString> env(kPArrOwning);
    return std::make_unique<CExecHosePipe>(OrDefault(cvsCommand, "/usr/bin/cvs"), argv, timeout, env);
}

std::unique_ptr<CExecHosePipe> MakeRSHHosePipe(CString const& host, CString const& user, unsigned short timeout,
                                               CString const& cvsCommand)
{
    if (RefuseHost(host))
        return CExecHosePipe::MakeRefused(timeout);
    TPtrArray<CString> argv(kPArrOwning);
    argv.append(new CString("rsh"));
    argv.append(new CString("-l"));
    argv.append(new CString(user.c_str() != nullptr ? user : CString("")));
    // The options end before the host, so that nothing after it is taken for one.
    argv.append(new CString("--"));
    argv.append(new CString(host.c_str() != nullptr ? host : CString("")));
    // The remote default is the bare "cvs", found through the server's PATH, unlike the local
    // "/usr/bin/cvs".
    argv.append(new CString(OrDefault(cvsCommand, "cvs")));
    argv.append(new CString("server"));
    TPtrArray<CString> env(kPArrOwning);
    return std::make_unique<CExecHosePipe>(RSHProgramPath(), argv, timeout, env);
}

std::unique_ptr<CExecHosePipe> MakeSSHHosePipe(CString const& version, CString const& host, unsigned short port,
                                               CString const& user, CString const& password, unsigned short timeout,
                                               CString const& cvsCommand)
{
    if (RefuseHost(host))
        return CExecHosePipe::MakeRefused(timeout);
    if (version == "-1") {
        // OpenSSH removed protocol 1 long ago; running it would only end in a
        // handshake that hears nothing.
        GLogPrintf(kLogSerious, "ssh no longer supports SSH protocol 1. Please choose SSH 2 as the login "
                                "method of the profile.");
        return CExecHosePipe::MakeRefused(timeout);
    }
    // Only "-2" proceeds; any other version is refused without starting anything.
    if (!FW_CHECK(version == "-2"))
        return CExecHosePipe::MakeRefused(timeout);

    // Eight bytes hold the longest port, "65535", and its NUL.
    char portText[8];
    std::snprintf(portText, sizeof portText, "%hu", port);
    TPtrArray<CString> argv(kPArrOwning);
    argv.append(new CString("ssh"));
    argv.append(new CString(version));
    argv.append(new CString("-l"));
    argv.append(new CString(user.c_str() != nullptr ? user : CString("")));
    argv.append(new CString("-p"));
    argv.append(new CString(portText));
    // ssh reads options again after the host unless they were ended: without
    // "--" a command such as "-oProxyCommand=..." would run a local program.
    argv.append(new CString("--"));
    argv.append(new CString(host.c_str() != nullptr ? host : CString("")));
    argv.append(new CString(OrDefault(cvsCommand, "cvs")));
    argv.append(new CString("server"));

    TPtrArray<CString> env(kPArrOwning);
    // The password reaches only the child's environment. ssh consults SSH_ASKPASS only when
    // DISPLAY is set, hence the third variable.
    if (!password.Empty()) {
        env.append(new CString(CString("SSH_ASKPASS=") + PasswordScriptPath()));
        env.append(new CString(CString("SSH_CVS_PASSWORD=") + password));
        env.append(new CString("DISPLAY=localhost"));
    }
    return std::make_unique<CExecHosePipe>(SSHProgramPath(), argv, timeout, env);
}

CString SSHProgramPath()
{
    // Returns a copy so that the caller never holds a reference into the global after the lock is
    // released.
    std::lock_guard<std::mutex> lock(gPathsMutex);
    return gSSHProgram;
}

CString RSHProgramPath()
{
    std::lock_guard<std::mutex> lock(gPathsMutex);
    return gRSHProgram;
}

void SetSSHProgramPath(CString const& path)
{
    std::lock_guard<std::mutex> lock(gPathsMutex);
    gSSHProgram = path;
}

void SetRSHProgramPath(CString const& path)
{
    std::lock_guard<std::mutex> lock(gPathsMutex);
    gRSHProgram = path;
}

// An explicit setting wins. Otherwise the search runs on each call, after the lock is released,
// and the result is not stored. When neither file exists, the installed location is returned
// anyway.
CString PasswordScriptPath()
{
    {
        std::lock_guard<std::mutex> lock(gPathsMutex);
        if (!gPasswordScript.Empty())
            return gPasswordScript;
    }
    std::string folder = ProgramFolder();
    std::string const candidates[] = {
        folder + "/../share/fennelwright/password.sh",
        folder + "/resources/password.sh",
    };
    for (auto const& c : candidates) {
        if (IsFile(c))
            return CString(c.c_str());
    }
    return CString(candidates[0].c_str());
}

void SetPasswordScriptPath(CString const& path)
{
    std::lock_guard<std::mutex> lock(gPathsMutex);
    gPasswordScript = path;
}
