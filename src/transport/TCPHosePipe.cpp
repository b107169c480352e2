/*
 * TCP transport for a CVS conversation. Open resolves the host on a helper thread, then tries each
 * address with a non-blocking socket, optionally binding a local port that counts down from 1023
 * while it is busy. Open never throws: failures are logged and leave ConnectionState below
 * kHoseConnected. Sends and receives retry non-blocking calls and wait in WaitFor, which honours
 * mTimeout and the abort flag and eventfd that AbortThreadOperation sets from another thread.
 * Received bytes go through a read-ahead buffer that ReceiveData drains before reading the socket;
 * ReceiveLine scans it with CutLine and, when a line spans refills, with TakeLineBytes.
 */
#include "transport/TCPHosePipe.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "foundation/Log.h"
#include "platform/MacClock.h"
#include "platform/Threads.h"

namespace {

// Curly quotes around names in log texts (Mac Roman).
#define LQ "\xD2"
#define RQ "\xD3"

// Null, empty and names starting with '-' are refused, as is any byte below 32 or equal to 127;
// bytes of 128 and above pass.
bool IsRefusedHostName(char const* host)
{
    if (host == nullptr || host[0] == '\0' || host[0] == '-')
        return true;
    for (unsigned char const* p = reinterpret_cast<unsigned char const*>(host); *p != 0; ++p)
        if (*p < 32 || *p == 127)
            return true;
    return false;
}

// A copy fit to be shown: control bytes become "?".
std::string Printable(char const* s)
{
    // A null string shows as empty.
    std::string out = s != nullptr ? s : "";
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            c = '?';
    return out;
}

bool IsLocalAddressBusy(int err)
{
    // These errors make Open retry with the next lower restricted local port.
    return err == EADDRINUSE || err == EADDRNOTAVAIL || err == EACCES;
}

// The code reported for a connection failure.
long ConnectCode(int err)
{
    // ETIMEDOUT here means the connect got no answer, kept apart from kHoseTimedOut, which WaitFor
    // raises for sends and receives. Unlisted errno values pass through as positive codes.
    switch (err) {
    case ENETUNREACH:
    case EHOSTUNREACH:
        return kHoseNetworkUnreachable;
    case ENETDOWN:
        return kHoseNetworkDown;
    case ECONNREFUSED:
        return kHoseConnectionRefused;
    case ETIMEDOUT:
        return kHoseNoAnswer;
    default:
        return err;
    }
}

// Looks for the first line feed or term byte among the n bytes at p and
// copies the bytes before it to out; *at receives its offset. False, with out
// holding scratch, when none of the n bytes stops the line. Reads up to
// kCutOverread bytes past p + n, which the read-ahead keeps as slack. One
// pass that searches and copies 16 bytes at a time, so a line costs a few
// vector steps and no call; it never writes past out + *at. With
// kLineFeedOnly (the usual term) each step makes one compare, against a
// constant.
constexpr unsigned long kCutOverread = 16;

#if defined(__SSE2__)
// Compared against each 16-byte block to find line feeds.
alignas(16) constexpr char kLineFeeds[16] = {'\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n',
                                             '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n'};

// Copies n < 16 bytes as two overlapping moves of a fixed size, which the
// compiler makes into plain loads and stores.
inline void CopyShort(char* out, char const* p, unsigned long n)
{
    // Example: n = 6 copies bytes 0..3, then bytes 2..5; the overlap rewrites the same values.
    if (n >= 8) {
        std::memcpy(out, p, 8);
        std::memcpy(out + n - 8, p + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(out, p, 4);
        std::memcpy(out + n - 4, p + n - 4, 4);
    } else if (n >= 2) {
        std::memcpy(out, p, 2);
        std::memcpy(out + n - 2, p + n - 2, 2);
    } else if (n == 1) {
        out[0] = p[0];
    }
}
#endif

// ReceiveLine picks the kLineFeedOnly instantiation when term is a line feed, so the term compare
// is compiled out.
template <bool kLineFeedOnly>
inline bool CutLine(char const* p, unsigned long n, char term, char* out, unsigned long* at)
{
#if defined(__SSE2__)
    __m128i const lf = _mm_load_si128(reinterpret_cast<__m128i const*>(kLineFeeds));
    [[maybe_unused]] __m128i const tm = kLineFeedOnly ? lf : _mm_set1_epi8(term);
    for (unsigned long i = 0;; i += 16) {
        // An unaligned load of a whole block, which may cover bytes past n; FillReadAhead's zeroed
        // slack makes those readable.
        __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + i));
        __m128i hit = _mm_cmpeq_epi8(v, lf);
        if constexpr (!kLineFeedOnly)
            hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, tm));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (n - i < 16) {
            // Example: n - i = 4 keeps mask bits 0..3, so a match in the slack is ignored.
            mask &= (1u << (n - i)) - 1; // bytes past the n are not ours
            if (mask == 0)
                return false;
        }
        if (mask != 0) {
            // The lowest set bit is the first stop. Example: n = 20 and a line feed at 18: block 0
            // has no hit and is stored whole; block 16 yields bit 2, so stop = 18.
            unsigned long stop = i + static_cast<unsigned long>(__builtin_ctz(mask));
            // Earlier blocks were already stored whole, so one 16-byte store ending at the stop
            // covers the rest, rewriting some bytes with the same data.
            if (stop >= 16) {
                // The last 16 bytes before the stop, overlapping what is stored.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + stop - 16),
                                 _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + stop - 16)));
            } else {
                CopyShort(out, p, stop);
            }
            *at = stop;
            return true;
        }
        // Only reached for a full block with no stop, so the store stays within the n bytes.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    }
#else
    // Without SSE2 the shared search and a plain copy give the same result.
    char const* stop = FindLineStop(p, n, kLineFeedOnly ? '\n' : term);
    if (stop == nullptr)
        return false;
    *at = static_cast<unsigned long>(stop - p);
    std::memcpy(out, p, *at);
    return true;
#endif
}

} // namespace

CTCPHosePipe::CTCPHosePipe(CString const& host, unsigned short port, unsigned short timeout,
                           unsigned char restrictedLocalPort)
    : CTCPHosePipe(host, port, timeout, restrictedLocalPort, Deferred{})
{
    // Failures do not throw here; callers check OK or ConnectionState afterwards.
    Open();
}

CTCPHosePipe::CTCPHosePipe(CString const& host, unsigned short port, unsigned short timeout,
                           unsigned char restrictedLocalPort, Deferred)
    : mTimeout(timeout), mHost(host), mPort(port), mRestrictedLocalPort(restrictedLocalPort)
{
    // May be -1; the polls then watch only their first descriptor, and an abort is seen at the
    // mAborted checks between waits.
    mAbortEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// Returns the getaddrinfo code, with *found set on success, or EAI_CANCELED after an abort. The
// helper holds a shared_ptr, so when Resolve returns first the state lives on until the thread
// stores its result, which the destructor then frees.
int CTCPHosePipe::Resolve(std::string const& name, addrinfo** found)
{
    // A look-up cannot be cancelled: it goes on by itself on a helper thread,
    // which keeps the shared state alive until it is done.
    struct SLookup {
        std::mutex mutex;
        addrinfo* found = nullptr;
        // Stays EAI_CANCELED until the thread stores its result; the poll loop below reads that
        // value as not finished yet.
        int rc = EAI_CANCELED;
        int error = 0;
        bool taken = false;
        int done = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        ~SLookup()
        {
            if (found)
                freeaddrinfo(found);
            if (done >= 0)
                close(done);
        }
    };
    auto lookup = std::make_shared<SLookup>();
    if (lookup->done < 0)
        return EAI_SYSTEM;
    std::string const service = std::to_string(mPort);
    try {
        std::thread([lookup, name, service] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_protocol = IPPROTO_TCP;
            addrinfo* result = nullptr;
            int const rc = getaddrinfo(name.c_str(), service.c_str(), &hints, &result);
            // Saved at once for EAI_SYSTEM; errno is per thread, so it is set again on the
            // caller's thread at the return.
            int const error = errno;
            std::lock_guard<std::mutex> lock(lookup->mutex);
            lookup->rc = rc;
            lookup->error = error;
            // The list is kept only on success, so the destructor frees nothing when the look-up
            // failed.
            lookup->found = rc == 0 ? result : nullptr;
            std::uint64_t one = 1;
            // Makes done readable, which ends the poll below.
            [[maybe_unused]] ssize_t n = write(lookup->done, &one, sizeof one);
        }).detach();
    } catch (std::system_error const&) {
        // std::thread throws system_error when no thread can be started.
        return EAI_AGAIN;
    }
    // No time limit: only the result or an abort ends the wait.
    pollfd fds[2] = {{lookup->done, POLLIN, 0}, {mAbortEvent, POLLIN, 0}};
    for (;;) {
        if (mAborted.load())
            return EAI_CANCELED;
        int n;
        {
            StUnbatoned unbatoned;
            n = poll(fds, mAbortEvent >= 0 ? 2 : 1, -1);
        }
        if (n < 0 && errno != EINTR)
            return EAI_SYSTEM;
        if (mAborted.load())
            return EAI_CANCELED;
        std::lock_guard<std::mutex> lock(lookup->mutex);
        // A wake-up without a result (EINTR) polls again.
        if (lookup->rc != EAI_CANCELED) {
            *found = lookup->found;
            // Ownership passes to the caller, so the destructor does not free the list handed out.
            lookup->found = nullptr;
            errno = lookup->error;
            return lookup->rc;
        }
    }
}

void CTCPHosePipe::Open()
{
    // Runs once, whichever constructor led here.
    if (mOpened)
        return;
    mOpened = true;
    unsigned char const restrictedLocalPort = mRestrictedLocalPort;
    unsigned short const port = mPort;
    // Aborted before starting: no look-up or connect, but a start time is still set, as on every
    // exit.
    if (mAborted.load()) {
        mStartTime = fw::MacNow();
        return;
    }

    char const* name = mHost.c_str();
    if (IsRefusedHostName(name)) {
        GLogPrintf(kLogSerious,
                   "Refused CVS server name " LQ "%s" RQ ": a host name must not be empty, begin with " LQ "-" RQ
                   " or hold control characters.",
                   Printable(name).c_str());
        mStartTime = fw::MacNow();
        return;
    }

    // Names longer than a length-prefixed string holds are cut at the front,
    // as the address object of the original network layer did.
    std::string lookup = name;
    if (mHost.Length() > 255) {
        unsigned char pstr[256];
        // The first byte of the Pascal string holds the length, the bytes follow it.
        mHost.ToPString(pstr, 255);
        lookup.assign(reinterpret_cast<char const*>(pstr + 1), pstr[0]);
    }

    addrinfo* found = nullptr;
    int const rc = Resolve(lookup, &found);
    if (rc == EAI_CANCELED) {
        mStartTime = fw::MacNow();
        return;
    }
    if (rc != 0) {
        // For EAI_SYSTEM the errno restored by Resolve is shown; any other look-up failure reports
        // kHoseHostNotFound.
        long code = (rc == EAI_SYSTEM) ? errno : kHoseHostNotFound;
        GLogPrintf(kLogSerious, "Failed to connect to CVS server " LQ "%s" RQ " on port %hu. [error = %ld]",
                   Printable(name).c_str(), port, code);
        mStartTime = fw::MacNow();
        return;
    }

    // Port 0 means Connect binds nothing and the system picks the local port.
    unsigned short localPort = restrictedLocalPort ? 1023 : 0;
    for (;;) {
        int err = 0;
        bool busy = false;
        bool connected = false;
        // Addresses are tried in list order; mRemote is overwritten each time, so after a success
        // it holds the address that connected.
        for (addrinfo* ai = found; ai != nullptr && !connected && !mAborted.load(); ai = ai->ai_next) {
            mRemoteFamily = ai->ai_family;
            std::memcpy(&mRemote, ai->ai_addr, ai->ai_addrlen);
            mRemoteLength = ai->ai_addrlen;
            connected = Connect(localPort, &err, &busy);
            if (busy)
                break; // the same local port is taken for every address
        }
        if (connected || mAborted.load())
            break;
        // The whole address list is tried again one port lower: 1023, 1022 and so on, with 1 as
        // the last port tried.
        if (busy && restrictedLocalPort && localPort > 1) {
            --localPort;
            continue;
        }
        // Only the last attempt's error is reported.
        long code = busy ? static_cast<long>(kHoseLocalAddressBusy) : ConnectCode(err);
        if (code == kHoseNetworkUnreachable || code == kHoseNetworkDown)
            GLogPrintf(kLogSerious, "Network not reachable. [error = %ld]", code);
        else if (busy)
            GLogPrintf(kLogSerious,
                       "Failed to connect to CVS server " LQ "%s" RQ
                       " on port %hu. [error = %ld, no restricted local port available]",
                       Printable(name).c_str(), port, code);
        else
            GLogPrintf(kLogSerious, "Failed to connect to CVS server " LQ "%s" RQ " on port %hu. [error = %ld]",
                       Printable(name).c_str(), port, code);
        break;
    }
    // Reached after every successful look-up, connected or not.
    freeaddrinfo(found);
    mStartTime = fw::MacNow();
}

CTCPHosePipe::~CTCPHosePipe()
{
    // Only a connected socket gets the write-side shutdown before closing.
    if (mState == kHoseConnected)
        OrderlyDisconnect();
    Close();
    if (mAbortEvent >= 0)
        close(mAbortEvent);
}

// Moves mState through kHoseEndpointMade and kHoseAddressBound to kHoseConnected; every failure
// closes the socket through Close, which resets the state to kHoseNothingOpen.
bool CTCPHosePipe::Connect(unsigned short localPort, int* error, bool* busy)
{
    *busy = false;
    mSocket = socket(mRemoteFamily, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (mSocket < 0) {
        *error = errno;
        return false;
    }
    mState = kHoseEndpointMade;

    if (localPort != 0) {
        int on = 1;
        // Lets a local port still in TIME_WAIT be bound again.
        setsockopt(mSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_storage local{};
        socklen_t localLength;
        if (mRemoteFamily == AF_INET6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&local);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_any;
            a->sin6_port = htons(localPort);
            localLength = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&local);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_ANY);
            a->sin_port = htons(localPort);
            localLength = sizeof *a;
        }
        if (bind(mSocket, reinterpret_cast<sockaddr*>(&local), localLength) != 0) {
            *error = errno;
            *busy = IsLocalAddressBusy(*error);
            Close();
            return false;
        }
    }
    mState = kHoseAddressBound;

    int rc = connect(mSocket, reinterpret_cast<sockaddr*>(&mRemote), mRemoteLength);
    // A non-blocking connect returns EINPROGRESS, and completion shows as the socket becoming
    // writable.
    if (rc != 0 && errno == EINPROGRESS) {
        // No time limit of our own, but an abort ends the wait.
        pollfd fds[2] = {{mSocket, POLLOUT, 0}, {mAbortEvent, POLLIN, 0}};
        for (;;) {
            int n;
            {
                StUnbatoned unbatoned;
                n = poll(fds, mAbortEvent >= 0 ? 2 : 1, -1);
            }
            if (n < 0 && errno == EINTR)
                continue;
            // Other poll errors fall through to the SO_ERROR check below.
            break;
        }
        if (mAborted.load()) {
            *error = ECANCELED;
            Close();
            return false;
        }
        int soError = 0;
        socklen_t soLength = sizeof soError;
        // SO_ERROR holds the outcome of the pending connect; copying it to errno lets the failure
        // path below treat both cases alike.
        getsockopt(mSocket, SOL_SOCKET, SO_ERROR, &soError, &soLength);
        rc = soError == 0 ? 0 : -1;
        errno = soError;
    }
    if (rc != 0) {
        *error = errno;
        *busy = localPort != 0 && *error == EADDRNOTAVAIL;
        Close();
        return false;
    }
    mState = kHoseConnected;
    return true;
}

void CTCPHosePipe::Close()
{
    // Calling Close again just resets the fields.
    if (mSocket >= 0)
        close(mSocket);
    mSocket = -1;
    mState = kHoseNothingOpen;
}

void CTCPHosePipe::OrderlyDisconnect()
{
    // SHUT_WR sends the end of our stream before the descriptor is closed.
    if (mSocket >= 0 && mState == kHoseConnected)
        shutdown(mSocket, SHUT_WR);
    Close();
}

void CTCPHosePipe::AbortiveDisconnect()
{
    if (mSocket >= 0) {
        // Linger on with a zero time makes close reset the connection instead of an orderly
        // release.
        linger l{1, 0};
        setsockopt(mSocket, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    Close();
}

void CTCPHosePipe::AcceptRemoteDisconnect()
{
    // The server's orderly release has been read (end of stream); nothing is
    // left to acknowledge on a socket. Our side closes in the destructor.
    mRemoteClosed = true;
}

void CTCPHosePipe::AbortThreadOperation()
{
    // The flag is set before the eventfd is written, so a waiter woken by it sees the abort.
    // Nothing shown clears the flag or reads the eventfd, so every later wait ends at once.
    mAborted.store(true);
    if (mAbortEvent >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(mAbortEvent, &one, sizeof one);
    }
}

void CTCPHosePipe::RaiseErrno(int err)
{
    // ThrowHoseCode never returns, so no case falls through into the next.
    switch (err) {
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED:
    case ENOTCONN:
    case EBADF:
        ThrowHoseCode(kHoseRemoteDisconnect);
    case ETIMEDOUT:
        ThrowHoseCode(kHoseTimedOut);
    case ENETUNREACH:
    case EHOSTUNREACH:
        ThrowHoseCode(kHoseNetworkUnreachable);
    case ENETDOWN:
        ThrowHoseCode(kHoseNetworkDown);
    default:
        ThrowHoseCode(err);
    }
}

void CTCPHosePipe::CheckUrgentData()
{
    char oob;
    // Urgent bytes are not delivered inline: read and drop the byte so that
    // it is reported once.
    recv(mSocket, &oob, 1, MSG_OOB | MSG_DONTWAIT);
    GLogPrintf(kLogWarning, "expedited data!");
}

void CTCPHosePipe::WaitFor(Wait what)
{
    using Clock = std::chrono::steady_clock;
    if (mAborted.load())
        ThrowHoseCode(kHoseOperationAborted);
    if (mSocket < 0)
        ThrowHoseCode(kHoseRemoteDisconnect);
    // One deadline for the whole wait, so EINTR or urgent data do not extend it: with mTimeout 30
    // and 12 s gone, the next poll waits about 18000 ms. A timeout of 0 waits without limit.
    auto const deadline = Clock::now() + std::chrono::seconds(mTimeout);
    short events = what == Wait::kRead ? (POLLIN | POLLPRI) : POLLOUT;
    for (;;) {
        int wait = -1;
        if (mTimeout != 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd fds[2] = {{mSocket, events, 0}, {mAbortEvent, POLLIN, 0}};
        int n;
        {
            StUnbatoned unbatoned;
            n = poll(fds, mAbortEvent >= 0 ? 2 : 1, wait);
        }
        if (mAborted.load())
            ThrowHoseCode(kHoseOperationAborted);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            RaiseErrno(errno);
        }
        if (n == 0)
            ThrowHoseCode(kHoseTimedOut);
        short got = fds[0].revents;
        if (got & POLLPRI) {
            CheckUrgentData();
            // Stops watching urgent data for the rest of this wait so a pending byte cannot spin
            // the loop; the next WaitFor watches again.
            events &= ~POLLPRI;
            if (!(got & (POLLIN | POLLOUT | POLLHUP | POLLERR)))
                continue;
        }
        // POLLHUP and POLLERR return as well, so the next send or recv reports the condition.
        if (got != 0)
            return;
    }
}

void CTCPHosePipe::SendData(void const* buf, unsigned long len)
{
    // Counted up front, so bytes count as sent even when the send fails partway.
    mSentBytes += len;
    char const* p = static_cast<char const*>(buf);
    while (len > 0) {
        if (mAborted.load())
            ThrowHoseCode(kHoseOperationAborted);
        if (mSocket < 0)
            ThrowHoseCode(kHoseRemoteDisconnect);
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE.
        ssize_t n = send(mSocket, p, len, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            len -= static_cast<unsigned long>(n);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            WaitFor(Wait::kWrite);
        } else if (errno != EINTR) {
            RaiseErrno(errno);
        }
    }
}

void CTCPHosePipe::ReceiveData(void* buf, unsigned long& len)
{
    if (len == 0)
        return;
    if (mAborted.load())
        ThrowHoseCode(kHoseOperationAborted);
    // Bytes left from ReceiveLine come first, even when fewer than len remain; the socket is not
    // read in that call.
    if (mAheadStart < mAheadEnd) {
        unsigned long n = std::min(len, mAheadEnd - mAheadStart);
        std::memcpy(buf, mReadAhead.get() + mAheadStart, n);
        mAheadStart += n;
        len = n; // counted when read ahead
        return;
    }
    for (;;) {
        if (mSocket < 0)
            ThrowHoseCode(kHoseRemoteDisconnect);
        // One successful recv ends the call, so len may come back smaller than asked.
        ssize_t n = recv(mSocket, buf, len, MSG_DONTWAIT);
        if (n > 0) {
            len = static_cast<unsigned long>(n);
            mReceivedBytes += len;
            return;
        }
        // recv returning 0 is the peer's end of stream.
        if (n == 0) {
            len = 0;
            mRemoteClosed = true;
            ThrowHoseCode(kHoseRemoteOrderlyDisconnect);
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            WaitFor(Wait::kRead);
        else if (errno != EINTR)
            RaiseErrno(errno);
    }
}

void CTCPHosePipe::FillReadAhead(bool midLine)
{
    if (!mReadAhead) {
        // Made at the first receive. Zeroed, so the bytes CutLine looks at
        // past the received ones are never uninitialised.
        mReadAhead.reset(new char[kReadAheadSize + kCutOverread]());
    }
    // Only called when the read-ahead is empty, so nothing unread is lost by resetting the
    // offsets.
    mAheadStart = mAheadEnd = 0;
    for (;;) {
        if (mAborted.load())
            ThrowHoseCode(kHoseOperationAborted);
        if (mSocket < 0)
            ThrowHoseCode(kHoseRemoteDisconnect);
        // At most kReadAheadSize bytes, leaving the kCutOverread tail as the slack CutLine reads
        // into.
        ssize_t n = recv(mSocket, mReadAhead.get(), kReadAheadSize, MSG_DONTWAIT);
        if (n > 0) {
            mAheadEnd = static_cast<unsigned long>(n);
            // Lines count as received too: the statistics would otherwise
            // show next to nothing for a conversation of lines.
            mReceivedBytes += mAheadEnd;
            return;
        }
        if (n == 0) {
            mRemoteClosed = true;
            // Closed in the middle of a line: the conversation was cut off.
            ThrowHoseCode(midLine ? kHoseRemoteDisconnect : kHoseRemoteOrderlyDisconnect);
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            WaitFor(Wait::kRead);
        else if (errno != EINTR)
            RaiseErrno(errno);
    }
}

char CTCPHosePipe::ReceiveLine(char* buf, unsigned long& len, char term)
{
    // The usual case, kept short: the whole line is already read ahead.
    unsigned long const ahead = mAheadEnd - mAheadStart;
    // Before the first fill mReadAhead is null, but ahead is 0 then, so it is not touched.
    unsigned long const scan = ahead < len ? ahead : len;
    if (scan != 0) {
        char const* p = mReadAhead.get() + mAheadStart;
        unsigned long n;
        if (term == '\n' ? CutLine<true>(p, scan, term, buf, &n) : CutLine<false>(p, scan, term, buf, &n)) {
            char c = p[n];
            // Writes buf[len] when the stop sits at the last scanned byte, relying on the room the
            // caller keeps.
            buf[n] = '\0';
            // Steps past the stop byte, so the next line starts after it.
            mAheadStart += n + 1;
            len = n;
            return c;
        }
    }
    // The fast path did not move mAheadStart, so the slow path copies again from the same place,
    // overwriting what CutLine stored.
    return ReceiveLineAcross(buf, len, term);
}

char CTCPHosePipe::ReceiveLineAcross(char* buf, unsigned long& len, char term)
{
    unsigned long copied = 0;
    while (copied < len) {
        if (mAheadStart == mAheadEnd)
            FillReadAhead(copied > 0);
        unsigned long consumed = 0;
        char c =
            TakeLineBytes(mReadAhead.get() + mAheadStart, mAheadEnd - mAheadStart, term, buf, copied, len, consumed);
        mAheadStart += consumed;
        if (c != 0) {
            len = copied;
            return c;
        }
    }
    // The buffer is full without a stop: len is unchanged and mAheadStart is past the copied
    // bytes, so the next call continues the same line.
    return 0;
}
