/*
 * Provides the program's alerts, internal check reports, free log functions and the console log.
 * Alerts go through a sink that can be swapped and is held in an atomic pointer: the stderr sink
 * is the default, and a scripted sink answers from a queue. GAlert tells the thread's error minder
 * while the user is being asked. Log text goes to the global console when gConsoleP is set, and
 * otherwise to stderr converted from Mac Roman to UTF-8. CConsole keeps a fixed ring of
 * length-prefixed entries with levels, informs a listener, holds back refreshes while updates are
 * buffered, and can save the whole log as a new file in the desktop folder.
 */
#include "foundation/Log.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "foundation/String.h"
#include "platform/MacFiles.h"
#include "platform/MacRoman.h"
#include "platform/MacTypes.h"

CConsole* gConsoleP = nullptr;

namespace {

// PrintCString cuts long text into entries of at most this many bytes: 450 bytes become 200, 200
// and 50.
constexpr size_t kSplitLength = 200;

// ---------------------------------------------------------------------------
// Alerts

class CStderrAlertSink : public CAlertSink {
public:
    // Prints the alert and answers at once without asking anyone. It returns 2 for OK/Cancel and
    // question types, 3 for three-way alerts and 1 for the rest.
    short Alert(short type, std::string const& message) override
    {
        std::fprintf(stderr, "[alert %d] %s\n", type, MacRomanToUtf8(message).c_str());
        switch (type) {
        case kAlertOKCancel:
        case kAlertQuestion:
        case kAlertQuietQuestion:
            return 2;
        case kAlertThreeWay:
            return 3;
        default:
            return 1;
        }
    }
};

CStderrAlertSink gStderrSink;
// Null means no sink is set; GetAlertSink then falls back to the stderr sink.
std::atomic<CAlertSink*> gAlertSink{nullptr};

// ---------------------------------------------------------------------------
// Checks

std::atomic<bool> gCheckAlerts{false};
// Counts every failure, including nested ones that are not reported.
std::atomic<unsigned long> gCheckFailures{0};
// Per-thread guard: a check that fails while another is being reported, for example inside GAlert
// or AddEntry, is counted but not reported again, which keeps the report from recursing.
thread_local bool tInCheck = false;
thread_local CErrorMinder* tErrorMinder = nullptr;

// Returns the part after the last slash ("src/a/b.cpp" gives "b.cpp"), or "" for null.
char const* BaseName(char const* path)
{
    if (!path)
        return "";
    char const* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void ToStderr(short level, char const* text, size_t n)
{
    std::string utf8 = MacRomanToUtf8(std::string_view(text, n));
    std::fprintf(stderr, "[%d] %s\n", level, utf8.c_str());
}

// Loops because write may take fewer bytes than asked, and retries after EINTR. On any other
// failure it returns false and leaves errno for the caller, which Save reads.
bool WriteAll(int fd, char const* data, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Uses HOME when it is set and not empty, else the password entry of the effective user, else "/".
std::string HomeFolder()
{
    if (char const* h = std::getenv("HOME"); h && *h)
        return h;
    if (passwd const* pw = getpwuid(geteuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

// Creates a folder and its missing parents.
int MakeFolders(std::string const& path)
{
    // Recurses toward the root until it reaches an existing path, so for /a/b/c with only /a
    // present it makes /a/b, then /a/b/c. An existing non-folder gives ENOTDIR. EEXIST is accepted
    // when the folder appears between stat and mkdir.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        int err = MakeFolders(path.substr(0, slash));
        if (err)
            return err;
    }
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Alerts

CAlertSink* SetAlertSink(CAlertSink* sink)
{
    // Returns the previous sink so the caller can put it back.
    return gAlertSink.exchange(sink);
}

CAlertSink* GetAlertSink()
{
    CAlertSink* s = gAlertSink.load();
    return s ? s : &gStderrSink;
}

// Records every alert shown and answers from the queued answers in order; once the queue is empty,
// every answer is mDefault.
short CScriptedAlertSink::Alert(short type, std::string const& message)
{
    mShown.emplace_back(type, message);
    if (mAnswers.empty())
        return mDefault;
    short a = mAnswers.front();
    mAnswers.pop_front();
    return a;
}

short GAlert(short type, unsigned char const* pstr)
{
    // Only types -1 through 6 are accepted; any other type is reported as a check failure and
    // answers -1.
    if (type < -1 || type > 6) {
        FW_FAIL("GAlert() : unknown alert type");
        return -1;
    }
    std::string message;
    // pstr is a length-prefixed string; null gives an empty message.
    if (pstr)
        message.assign(reinterpret_cast<char const*>(pstr + 1), pstr[0]);
    // The conversation on this thread, if any, is told how long the user kept it waiting.
    struct StWaiting {
        // The destructor ends the wait however Alert returns, including by an exception.
        CErrorMinder* minder = CurrentErrorMinder();
        StWaiting()
        {
            if (minder)
                minder->WaitingForUser(true);
        }
        ~StWaiting()
        {
            if (minder)
                minder->WaitingForUser(false);
        }
    } waiting;
    return GetAlertSink()->Alert(type, message);
}

short GAlert(short type, char const* fmt, ...)
{
    // The formatted message is cut to 255 characters by vpsprintf.
    unsigned char text[256];
    va_list ap;
    va_start(ap, fmt);
    vpsprintf(text, fmt, ap);
    va_end(ap);
    return GAlert(type, text);
}

// ---------------------------------------------------------------------------
// Checks

void LogAssertVal(short code, char const* file, long line, short ok1, short ok2)
{
    // A code equal to either accepted value returns quietly; passing the same value twice, as
    // DoSave does, accepts just that one code.
    if (code == ok1 || code == ok2)
        return;
    // The message names the source file without folder and extension.
    std::string unit = BaseName(file);
    // "Log.cpp" becomes "Log". The dot > 0 test keeps a name such as ".profile" whole.
    if (size_t dot = unit.rfind('.'); dot != std::string::npos && dot > 0)
        unit.erase(dot);
    // file now points into unit, which lives until the end of this function, after both uses.
    file = unit.c_str();
    short answer = GAlert(kAlertQuietQuestion,
                          "Unexpected return code %d in file %s, line %ld. You should restart Fennelwright soon. "
                          "Do you want to abort the application now?",
                          code, file, line);
    // An answer of 1 aborts: all stdio streams are flushed, then _Exit ends the process without
    // atexit handlers or destructors. The stderr sink answers 2 to this type, so under it the code
    // goes on and logs the error.
    if (answer == 1) {
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
    }
    GLogPrintf(kLogError, "Unexpected return code %d in file %s, line %ld.", code, file, line);
}

void ReportCheckFailure(char const* text, char const* function, char const* file)
{
    // The count rises even for a nested failure, so CheckFailureCount sees every one.
    ++gCheckFailures;
    if (tInCheck)
        return; // a check failing while one is reported
    tInCheck = true;
    char message[256];
    FormatBoundedF(message, sizeof message, "%s in %s() of %s", text ? text : "", function ? function : "?",
                   BaseName(file));
    // Strip a trailing line end some check texts carry.
    size_t n = std::strlen(message);
    // A trailing "\r\n" is removed, so "bad\r\n" is reported as "bad".
    while (n > 0 && (message[n - 1] == '\n' || message[n - 1] == '\r'))
        message[--n] = 0;
    // The entry is logged at level 2, below the level at which AddEntry raises its own stop alert.
    if (gConsoleP)
        gConsoleP->AddEntry(2, n, message);
    else
        ToStderr(2, message, n);
    // An alert appears only after SetCheckAlerts(true); the message is converted to a
    // length-prefixed string for GAlert.
    if (gCheckAlerts.load()) {
        unsigned char ps[256];
        psprintf(ps, "%s", message);
        GAlert(kAlertStop, ps);
    }
    tInCheck = false;
}

void SetCheckAlerts(bool on)
{
    gCheckAlerts.store(on);
}

unsigned long CheckFailureCount()
{
    return gCheckFailures.load();
}

// Returns the previous minder so that nested conversations can restore it.
CErrorMinder* SetCurrentErrorMinder(CErrorMinder* minder)
{
    CErrorMinder* old = tErrorMinder;
    tErrorMinder = minder;
    return old;
}

CErrorMinder* CurrentErrorMinder()
{
    return tErrorMinder;
}

// ---------------------------------------------------------------------------
// Free log functions

void GLogVPrintf(short level, char const* fmt, va_list args)
{
    // The console formats the text itself; without one, the message is cut to 255 characters
    // before going to stderr.
    if (gConsoleP) {
        gConsoleP->VPrintf(level, fmt, args);
        return;
    }
    char text[256];
    size_t n = FormatBounded(text, sizeof text, fmt, args);
    ToStderr(level, text, n);
}

void GLogPrintf(short level, char const* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    GLogVPrintf(level, fmt, ap);
    va_end(ap);
}

void GLogCString(short level, CString const& text)
{
    if (gConsoleP) {
        gConsoleP->PrintCString(level, text);
        return;
    }
    // A null string logs nothing, while an empty non-null string still prints an empty line.
    if (text.IsNull())
        return;
    ToStderr(level, text.c_str(), static_cast<size_t>(text.Length()));
}

void GLogStatusPrintf(char const* fmt, ...)
{
    // Status text is dropped when there is no console.
    if (!gConsoleP)
        return;
    va_list ap;
    va_start(ap, fmt);
    gConsoleP->VTellStatus(fmt, ap);
    va_end(ap);
}

// ---------------------------------------------------------------------------
// CConsole

CConsole::CConsole(unsigned long capacity) : mCapacity(capacity ? capacity : 1)
{
    // A capacity of 0 is raised to 1, so the modulo on mNext never divides by zero. The status
    // starts as the length-prefixed text "off line.".
    mSlots = new Slot[mCapacity];
    static char const kOffLine[] = "off line.";
    mStatus[0] = sizeof kOffLine - 1;
    std::memcpy(mStatus + 1, kOffLine, sizeof kOffLine - 1);
}

CConsole::~CConsole()
{
    // The console owns the text of every slot and frees it here.
    for (unsigned long i = 0; i < mCapacity; ++i)
        delete[] mSlots[i].text;
    delete[] mSlots;
    // The global is cleared so that later logging falls back to stderr.
    if (gConsoleP == this)
        gConsoleP = nullptr;
}

// Maps an oldest-first index to a slot. Until the ring is full, mCount equals mNext and entries
// sit in slots 0 to count-1. Once full, the oldest entry is at mNext: with capacity 4 and mNext 1,
// index 0 is slot 1 and index 3 is slot 0.
unsigned long CConsole::SlotOf(unsigned long index) const
{
    return mCount == mNext ? index : (index + mNext) % mCapacity;
}

void CConsole::VPrintf(short level, char const* fmt, va_list args)
{
    char text[256];
    size_t n = FormatBounded(text, sizeof text, fmt, args);
    AddEntry(level, n, text);
}

void CConsole::Printf(short level, char const* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    VPrintf(level, fmt, ap);
    va_end(ap);
}

void CConsole::PrintCString(short level, CString const& text)
{
    if (text.IsNull())
        return;
    // An empty non-null string still adds one empty entry; a null string adds none.
    size_t len = static_cast<size_t>(text.Length());
    char const* p = text.c_str();
    if (len == 0) {
        AddEntry(level, 0, p);
        return;
    }
    for (size_t at = 0; at < len; at += kSplitLength) {
        size_t n = len - at < kSplitLength ? len - at : kSplitLength;
        AddEntry(level, n, p + at);
    }
}

void CConsole::AddEntry(short level, unsigned long length, char const* text)
{
    // An entry holds at most 255 bytes, so longer text is cut. A null text becomes an empty entry,
    // and levels are clamped to the range 0 to 31.
    if (length > 255)
        length = 255;
    if (!text)
        length = 0;
    if (level < 0)
        level = 0;
    if (level > 31)
        level = 31;

    // The new text is ready before the ring changes, so an allocation failure
    // leaves the log as it was.
    auto* block = new unsigned char[length + 1];
    block[0] = static_cast<unsigned char>(length);
    if (length)
        std::memcpy(block + 1, text, length);

    // Once the ring is full, the oldest slot's text is freed and replaced. The count stays the
    // same, so the listener hears LinesChanged only while the ring grows.
    bool grew = mCount < mCapacity;
    if (grew)
        ++mCount;
    Slot& slot = mSlots[mNext];
    delete[] slot.text;
    slot.text = block;
    slot.level = level;
    mNext = (mNext + 1) % mCapacity;
    // Told after the slot holds its text and the ring has moved on, so a
    // view may read it at once.
    if (grew && mListener)
        mListener->LinesChanged(mCount);

    // The thread's error minder, if any, has its level raised by this entry's level.
    if (CErrorMinder* minder = CurrentErrorMinder())
        minder->RaiseLevel(level);

    // mDirty drives the next refresh. mNewLines stays set until ConsoleViewGone clears it.
    mDirty = true;
    mNewLines = true;
    // Inside a buffered update the refresh waits for the outermost UnBufferUpdate.
    if (mBufferDepth == 0)
        DoRefresh();

    // The stop alert comes last, from a copy: while it is up other entries
    // may arrive and reuse this slot.
    if (level >= 4) {
        unsigned char copy[256];
        std::memcpy(copy, block, length + 1);
        GAlert(kAlertStop, copy);
    }
}

// Index 0 is the oldest entry. The result is a length-prefixed string owned by the console, valid
// until its slot is reused; an index past the count gives null.
unsigned char const* CConsole::AskEntry(unsigned long index, short* level) const
{
    if (index >= mCount)
        return nullptr;
    Slot const& slot = mSlots[SlotOf(index)];
    if (level)
        *level = slot.level;
    return slot.text;
}

std::string CConsole::EntryText(unsigned long index) const
{
    unsigned char const* p = AskEntry(index);
    if (!p)
        return {};
    return std::string(reinterpret_cast<char const*>(p + 1), p[0]);
}

void CConsole::VTellStatus(char const* fmt, va_list args)
{
    unsigned char text[256];
    vpsprintf(text, fmt, args);
    StrTellStatus(text);
}

// A null status clears the text. Passing mStatus itself skips the copy, which would otherwise
// overlap. The listener is told on every call.
void CConsole::StrTellStatus(unsigned char const* status)
{
    if (!status) {
        mStatus[0] = 0;
    } else if (status != mStatus) {
        std::memcpy(mStatus, status, static_cast<size_t>(status[0]) + 1);
    }
    if (mListener)
        mListener->StatusChanged(mStatus);
}

void CConsole::UnBufferUpdate()
{
    // The depth never drops below zero, so an extra call only refreshes.
    if (mBufferDepth > 0)
        --mBufferDepth;
    if (mBufferDepth == 0)
        DoRefresh();
}

void CConsole::DoRefresh()
{
    // The refresh happens only after a change and with a listener. mDirty stays set without a
    // listener, so a later listener gets the pending refresh.
    if (mListener && mDirty) {
        mDirty = false;
        mListener->Refresh();
    }
}

void CConsole::SetListener(CConsoleListener* listener)
{
    mListener = listener;
}

void CConsole::ConsoleViewGone(long scrollPosition)
{
    // The view keeps its scroll position here and detaches; no listener calls follow until
    // SetListener.
    mRememberedScroll = scrollPosition;
    mNewLines = false;
    mListener = nullptr;
}

// Reads XDG_DESKTOP_DIR from user-dirs.dirs, found in XDG_CONFIG_HOME when that is absolute or
// else in ~/.config; the first valid line wins. With HOME=/home/u, the value "$HOME/Desktop" gives
// /home/u/Desktop. A missing file or no valid line gives home + "/Desktop".
std::string CConsole::DesktopFolder()
{
    std::string home = HomeFolder();
    std::string config;
    if (char const* c = std::getenv("XDG_CONFIG_HOME"); c && *c == '/')
        config = c;
    else
        config = home + "/.config";
    std::ifstream dirs(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line.compare(i, 16, "XDG_DESKTOP_DIR=") != 0)
            continue;
        std::string value = line.substr(i + 16);
        // Surrounding quotes are removed; a line with an unclosed quote is skipped.
        if (value.size() >= 2 && value.front() == '"') {
            size_t close = value.find('"', 1);
            if (close == std::string::npos)
                continue;
            value = value.substr(1, close - 1);
        }
        if (value.rfind("$HOME", 0) == 0)
            value = home + value.substr(5);
        else if (value.empty() || value[0] != '/')
            continue; // only absolute paths or $HOME-relative ones are valid
        // Trailing slashes are trimmed, but a lone "/" is kept.
        while (value.size() > 1 && value.back() == '/')
            value.pop_back();
        return value;
    }
    return home + "/Desktop";
}

// Writes the entries oldest first, each converted to UTF-8 and ended by a newline, in a single
// WriteAll. Returns 0 or the errno of the failed write.
int CConsole::Save(int fd) const
{
    std::string out;
    for (unsigned long i = 0; i < mCount; ++i) {
        out += MacRomanToUtf8(EntryText(i));
        out += '\n';
    }
    return WriteAll(fd, out.data(), out.size()) ? 0 : errno;
}

int CConsole::DoSave()
{
    std::string folder = DesktopFolder();
    if (int err = MakeFolders(folder)) {
        GAlert(kAlertStop, "Could not find desktop folder to save log file. [error = %hd]", static_cast<short>(err));
        return err;
    }
    // Tries "Fennelwright Log", then "Fennelwright Log 2", "Fennelwright Log 3" and so on. O_EXCL
    // makes an existing name fail instead of being overwritten. mSaveCounter carries over between
    // saves, so a later save starts past the names already tried.
    for (;;) {
        char name[64];
        if (mSaveCounter == 0)
            FormatBoundedF(name, sizeof name, "Fennelwright Log");
        else
            FormatBoundedF(name, sizeof name, "Fennelwright Log %ld", mSaveCounter + 1);
        ++mSaveCounter;
        std::string path = folder + "/" + MacRomanToUtf8(name);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST)
            continue; // taken: try the next name
        unsigned char pname[256];
        // A length-prefixed copy of the name, for the "%#s" in the alerts below.
        psprintf(pname, "%s", name);
        if (fd < 0) {
            // Anything but "exists" will not get better with another name.
            int err = errno;
            GAlert(kAlertStop, "Could not open log file \xD2%#s\xD3 in desktop folder.", pname);
            return err;
        }
        int err = Save(fd);
        // A close error counts only when the writing itself succeeded.
        if (::close(fd) != 0 && err == 0)
            err = errno;
        if (err) {
            // A cut-off copy of the log is worse than none.
            ::unlink(path.c_str());
            GAlert(kAlertStop, "Could not write log file \xD2%#s\xD3 in desktop folder. [error = %hd]", pname,
                   static_cast<short>(err));
            return err;
        }
        // A text file of the rich-text editor, as the Finder knows it.
        FSSpec spec;
        // A failure to set the type and creator does not fail the save. LogAssertVal reports it,
        // with noErr as the only code it accepts.
        OSErr ferr = FSMakeFSSpecFromPath(path, &spec);
        FInfo info;
        if (ferr == noErr)
            ferr = FSpGetFInfo(spec, &info);
        if (ferr == noErr) {
            info.fdType = FourCC("TEXT");
            info.fdCreator = FourCC("R*ch");
            ferr = FSpSetFInfo(spec, &info);
        }
        LogAssertVal(ferr, "CConsole", __LINE__, noErr, noErr);
        // Remembers the path of the file just written.
        mLastSaved = path;
        return 0;
    }
}
