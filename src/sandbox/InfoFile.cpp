#include "sandbox/InfoFile.h"

#include "filesystem/FSItemOperations.h"
#include "filesystem/FSNames.h"
#include "foundation/Log.h"
#include "foundation/TextUtils.h"
#include "sandbox/CVSVInfTree.h"
#include "sandbox/InfoFileResources.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kSep = '\xA5'; // the field separator, Mac Roman bullet

char const* Text(CString const& s)
{
    return s.IsNull() ? "" : s.c_str();
}

// Empty fields stay null: no block for them.
CString Str(std::string_view v)
{
    return v.empty() ? CString() : CString(v.data(), static_cast<int>(v.size()));
}

// The text up to the next `sep` from `pos`; `ok` false when there is none
// (the field then runs to the end).
std::string_view Field(std::string_view line, size_t& pos, char sep, bool& ok)
{
    const size_t end = line.find(sep, pos);
    std::string_view f;
    if (end == std::string_view::npos) {
        f = line.substr(pos < line.size() ? pos : line.size());
        pos = line.size();
        ok = false;
    } else {
        f = line.substr(pos, end - pos);
        pos = end + 1;
    }
    return f;
}

// The value of each hexadecimal digit; 16 for every other byte.
constexpr std::array<unsigned char, 256> kHexDigits = [] {
    std::array<unsigned char, 256> t{};
    for (auto& d : t)
        d = 16;
    for (int c = 0; c < 10; ++c)
        t['0' + c] = static_cast<unsigned char>(c);
    for (int c = 0; c < 6; ++c) {
        t['a' + c] = static_cast<unsigned char>(10 + c);
        t['A' + c] = static_cast<unsigned char>(10 + c);
    }
    return t;
}();

// Hexadecimal up to the first other character; `mark` when the field ends with "*".
// Every file record holds two of these, so it is read with a table.
unsigned long HexDate(std::string_view f, bool& mark)
{
    uint32_t v = 0;
    for (char c : f) {
        const unsigned d = kHexDigits[static_cast<unsigned char>(c)];
        if (d > 15)
            break;
        v = (v << 4) | d; // 32 bits: longer fields keep their last eight digits
    }
    mark = !f.empty() && f.back() == '*';
    return v;
}

long Decimal(std::string_view f)
{
    long v = 0;
    size_t i = 0;
    const bool neg = !f.empty() && f[0] == '-';
    if (neg)
        ++i;
    for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i)
        if (v < 100000)
            v = v * 10 + (f[i] - '0');
    return neg ? -v : v;
}

void LogCorrupted(std::string_view name)
{
    std::string shown(name.substr(0, 200));
    GLogPrintf(kLogError, "Ignoring corrupted CVS sandbox info entry for file \xD2%s\xD3.",
               shown.empty() ? "???" : shown.c_str());
}

// One "F" record after its "F". Fields are taken from the right so that a
// name holding the name separator (a ":" is a legal name byte here) is read
// whole; the storage letter sits right after the last separator of the head.
bool ParseFileRecord(std::string_view body, short version, char nameSep, SInfoFileEntry& e)
{
    const int peeled = version >= 9 ? 7 : version >= 2 ? 5 : 4;
    // A bad record's name for the message: up to its first name separator
    // until the name itself is known.
    auto bad = [&e, body, nameSep] {
        if (e.name.IsNull())
            e.name = Str(body.substr(0, body.find(nameSep)));
        return false;
    };
    if (body.empty() || body.back() != kSep)
        return bad();
    std::string_view fields[8];
    size_t end = body.size() - 1; // the closing separator of the last field
    for (int i = peeled - 1; i >= 0; --i) {
        const size_t prev = end == 0 ? std::string_view::npos : body.rfind(kSep, end - 1);
        if (prev == std::string_view::npos)
            return bad();
        fields[i] = body.substr(prev + 1, end - prev - 1);
        end = prev;
    }
    std::string_view head = body.substr(0, end);
    const size_t k = head.rfind(nameSep);
    if (k == std::string_view::npos)
        return bad();
    std::string_view name = head.substr(0, k), storage = head.substr(k + 1);
    e.name = Str(name);
    if (!(storage.empty() || storage == "d" || storage == "a" || storage == "r"))
        return bad();
    if (!IsGoodRecordName(name.data(), name.size()))
        return bad();
    e.storage = Str(storage);
    int i = 0;
    e.cvsDate = HexDate(fields[i++], e.needsUpdate);
    e.revision = Str(fields[i++]);
    e.conflict = Str(fields[i++]);
    if (version >= 2)
        e.options = Str(fields[i++]);
    e.tag = Str(fields[i++]);
    if (version >= 9) {
        e.baseRevision = Str(fields[i++]);
        e.baseDate = HexDate(fields[i++], e.baseNeedsUpdate);
    }
    return true;
}

} // namespace

bool IsGoodRecordName(char const* name, size_t length)
{
    std::string_view n(name, length);
    if (n.empty() || n == "." || n == ".." || n.size() > 255)
        return false;
    // What IsUNIXName refuses, on the bytes in place: "/", NUL and the
    // other control characters.
    for (char c : n)
        if (c == '/' || static_cast<unsigned char>(c) < 32)
            return false;
    return true;
}

EInfoParse ParseInfoFile(char const* text, size_t length, SInfoFileRecords& out, char const* shownName,
                         std::function<bool(SInfoFileRecords const&)> const& onSpec)
{
    std::string_view all(text ? text : "", text ? length : 0);
    out.entries.reserve(out.entries.size() + all.size() / 48);
    char const* nextLf = nullptr;
    bool lfKnown = false;
    char nameSep = kSep;
    bool specTold = false;
    size_t pos = 0;
    EInfoParse result = kInfoParsed;
    while (pos < all.size()) {
        // The line ends at the first LF or CR.
        char const* start = all.data() + pos;
        const size_t left = all.size() - pos;
        if (!lfKnown || (nextLf && nextLf < start)) { // one search per LF, also in files of CR lines
            nextLf = static_cast<char const*>(std::memchr(start, '\n', left));
            lfKnown = true;
        }
        char const* lf = nextLf;
        auto const* cr =
            static_cast<char const*>(std::memchr(start, '\r', lf ? static_cast<size_t>(lf - start) : left));
        char const* end = cr ? cr : lf;
        if (!end) {
            out.lastLineCut = true; // a last line without line end is not read
            break;
        }
        const size_t eol = pos + static_cast<size_t>(end - start);
        std::string_view line = all.substr(pos, eol - pos);
        pos = eol + 1;
        if (line.empty())
            continue; // also the LF of a CR LF pair
        std::string_view body = line.substr(1);
        size_t p = 0;
        bool ok = true;
        switch (line[0]) {
        case '#':
            break;
        case 'V': {
            const long v = Decimal(Field(body, p, kSep, ok));
            if (v > sCVSVInfTreeVersion) {
                GAlert(0, "CVS file has been created by a newer version of Fennelwright. It can't be opened with "
                          "this application.");
                return kInfoTooNew;
            }
            if (v < 1) {
                ++out.unknown;
                break;
            }
            out.version = static_cast<short>(v);
            nameSep = out.version >= 6 ? ':' : kSep;
            break;
        }
        case 'C':
            out.user = Str(Field(body, p, kSep, ok));
            out.host = Str(Field(body, p, kSep, ok));
            out.port = static_cast<unsigned short>(Decimal(Field(body, p, kSep, ok)));
            out.hasConnection = true;
            break;
        case 'R':
            if (out.version <= 6) {
                out.root = Str(Field(body, p, nameSep, ok));
                out.repository = Str(Field(body, p, nameSep, ok));
            } else {
                out.root = Str(body);
            }
            out.hasRoot = true;
            break;
        case 'r':
            if (out.version <= 6) {
                GAlert(0, "This CVS file contains inconsistent data and cannot be used.");
                return kInfoInconsistent;
            }
            out.repository = Str(body);
            break;
        case 'T':
            out.tag = Str(Field(body, p, kSep, ok));
            break;
        case '.': {
            std::string_view flag = Field(body, p, kSep, ok);
            if (flag == "Static") {
                out.isStatic = true;
            } else {
                std::string shown(flag.substr(0, 100));
                GLogPrintf(kLogError, "Unknown flag \xD2%s\xD3 ignored.", shown.c_str());
            }
            break;
        }
        case 'D': {
            SInfoFileEntry e;
            e.isDir = true;
            std::string_view name;
            if (out.version >= 6) {
                const size_t k = body.rfind(':');
                ok = k != std::string_view::npos;
                name = ok ? body.substr(0, k) : body;
            } else {
                name = Field(body, p, kSep, ok);
            }
            if (!ok || !IsGoodRecordName(name.data(), name.size())) {
                LogCorrupted(name);
                ++out.corrupted;
                break;
            }
            e.name = Str(name);
            out.entries.push_back(std::move(e));
            break;
        }
        case 'F': {
            SInfoFileEntry e;
            if (!ParseFileRecord(body, out.version, nameSep, e)) {
                LogCorrupted(Text(e.name));
                ++out.corrupted;
                break;
            }
            out.entries.push_back(std::move(e));
            break;
        }
        case 'v':
            if (out.version <= 4)
                out.expanded = Field(body, p, kSep, ok) == "expanded" ? 1 : 0;
            break;
        case 'f':
            if (out.version <= 7) {
                bool mark = false;
                const unsigned long flags = HexDate(Field(body, p, kSep, ok), mark);
                CString pattern = Str(Field(body, p, kSep, ok));
                out.dataFilter = CCVSVInfFilter(0, 0, flags, pattern);
                out.hasDataFilter = true;
            }
            break;
        default:
            ++out.unknown;
            break;
        }
        if (!specTold && out.hasConnection && out.hasRoot && onSpec) {
            specTold = true;
            if (!onSpec(out)) {
                result = kInfoStopped;
                break;
            }
        }
    }
    char const* shown = shownName ? shownName : "";
    if (out.unknown)
        GLogPrintf(kLogWarning,
                   "The CVS sandbox info of \xD2%s\xD3 has %ld line(s) of no known kind; they are ignored.", shown,
                   out.unknown);
    if (out.lastLineCut && result == kInfoParsed)
        GLogPrintf(kLogError, "The CVS sandbox info of \xD2%s\xD3 ends in the middle of a line; that line is ignored.",
                   shown);
    return result;
}

// ---- Writing ------------------------------------------------------------------------

namespace {

void AppendHexDate(std::string& out, unsigned long date, bool mark)
{
    // Eight lower-case hexadecimal digits, as "%08lx" of the low 32 bits
    // writes them (without its cost, once per file of every save).
    static constexpr char kDigits[] = "0123456789abcdef";
    char buf[8];
    for (int i = 7; i >= 0; --i, date >>= 4)
        buf[i] = kDigits[date & 0xF];
    out.append(buf, 8);
    if (mark)
        out += '*';
}

void AppendField(std::string& out, CString const& s)
{
    out += Text(s);
    out += kSep;
}

} // namespace

void AppendInfoRecord(std::string& out, CCVSVInfTree const& node)
{
    if (!node.InCVS() || node.mDeleted)
        return;
    if (node.IsDir()) {
        out += 'D';
        out += Text(node.mName);
        out += ":\n";
        return;
    }
    out += 'F';
    out += Text(node.mName);
    out += ':';
    switch (node.mStorage) {
    case kStorageDataFork:
        out += 'd';
        break;
    case kStorageAppleSingle:
        out += 'a';
        break;
    case kStorageRBL:
        out += 'r';
        break;
    default:
        FW_FAIL("Bad file encoding.");
        break;
    }
    out += kSep;
    AppendHexDate(out, node.mCVSDate, node.mNeedsUpdate != 0);
    out += kSep;
    AppendField(out, node.mRevision);
    AppendField(out, node.mConflict);
    AppendField(out, node.mOptions);
    AppendField(out, node.mTag);
    AppendField(out, node.mBaseRevision);
    AppendHexDate(out, node.mBaseRevision.Empty() ? 0 : node.mBaseDate, node.mBaseNeedsUpdate != 0);
    out += kSep;
    out += '\n';
}

std::string InfoFileText(CCVSVInfTree const& folder)
{
    std::string out;
    CDirData const* d = folder.Contents();
    if (!FW_CHECK(d))
        return out;
    out.reserve(256 + static_cast<size_t>(d->mChildren.Count()) * 64);
    out += "# This file is generated by Fennelwright.\n"
           "# Don't even think about editing it!\n"
           "# Never ever change this file.\n"
           "# Don't (re)move it either.\n";
    out += 'V';
    out += std::to_string(sCVSVInfTreeVersion);
    out += kSep;
    out += '\n';
    out += 'C';
    AppendField(out, d->mCVSUser);
    AppendField(out, d->mCVSHost);
    out += std::to_string(d->mCVSPort);
    out += kSep;
    out += '\n';
    out += 'R';
    out += Text(d->mCVSRoot);
    out += '\n';
    out += 'r';
    out += Text(d->mCVSRepository);
    out += '\n';
    if (!folder.mTag.Empty()) {
        out += 'T';
        AppendField(out, folder.mTag);
        out += '\n';
    }
    if (d->mStatic)
        out += ".Static\xA5\n";
    for (CCVSVInfTree* child : d->mChildren)
        AppendInfoRecord(out, *child);
    return out;
}

// ---- Disk ---------------------------------------------------------------------------

namespace {

bool IsRegular(std::string const& path, bool& isDir)
{
    struct stat st;
    isDir = false;
    if (lstat(path.c_str(), &st) != 0)
        return false;
    isDir = S_ISDIR(st.st_mode);
    return S_ISREG(st.st_mode);
}

// rename without replacing what is in the way (EEXIST then).
int RenameNoReplace(char const* from, char const* to)
{
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the flag: link refuses an existing target.
    if (link(from, to) != 0)
        return -1;
    unlink(from);
    return 0;
}

// The version a stored information file declares (1 when it says none).
long DeclaredVersion(std::string const& text)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find_first_of("\r\n", pos);
        if (eol == std::string::npos)
            eol = text.size();
        if (eol > pos && text[pos] == 'V')
            return Decimal(std::string_view(text).substr(pos + 1, eol - pos - 1));
        pos = eol + 1;
    }
    return 1;
}

} // namespace

EInfoLookup LookUpInfoFile(std::string const& folderPath)
{
    bool isDir = false;
    if (IsRegular(folderPath + "/" + kInfoFolderName + "/" + kInfoFileName, isDir))
        return kInfoCurrent;
    if (IsRegular(folderPath + "/" + kInfoFileName, isDir))
        return kInfoOldLayout;
    return isDir ? kInfoForeignDir : kInfoNone;
}

OSErr PrepareInfoFolder(std::string const& folderPath)
{
    const std::string infoFolder = folderPath + "/" + kInfoFolderName;
    if (mkdir(infoFolder.c_str(), 0777) != 0 && errno != EEXIST)
        return OSErrFromErrno(errno);
    struct stat st;
    if (lstat(infoFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return dirNFErr;
    // Move an old-layout file (never a folder of command-line cvs) in, with
    // its sidecar, and never over a file that is there already.
    bool isDir = false;
    const std::string old = folderPath + "/" + kInfoFileName;
    const std::string target = infoFolder + "/" + kInfoFileName;
    if (IsRegular(old, isDir)) {
        if (RenameNoReplace(old.c_str(), target.c_str()) != 0) {
            GLogPrintf(kLogError, "Could not move the old CVS sandbox info \xD2%s\xD3 into \xD2%s\xD3. [error = %hd]",
                       old.c_str(), kInfoFolderName, OSErrFromErrno(errno));
        } else {
            const std::string oldSide = folderPath + "/._" + kInfoFileName;
            const std::string newSide = infoFolder + "/._" + kInfoFileName;
            if (access(oldSide.c_str(), F_OK) == 0 && RenameNoReplace(oldSide.c_str(), newSide.c_str()) != 0)
                GLogPrintf(kLogError, "Could not move the settings of \xD2%s\xD3 into \xD2%s\xD3. [error = %hd]",
                           old.c_str(), kInfoFolderName, OSErrFromErrno(errno));
        }
    }
    return noErr;
}

OSErr SandboxInfoFileFSSpec(short vRefNum, long dirID, FSSpec& out, bool create)
{
    std::string path;
    OSErr err = GetDirPath(static_cast<int32_t>(dirID), path);
    if (err != noErr)
        return err;
    if (create && (err = PrepareInfoFolder(path)) != noErr)
        return err;
    FSSpec folder;
    err = FSMakeFSSpec(vRefNum, static_cast<int32_t>(dirID), kInfoFolderName, &folder);
    int16_t v = 0;
    int32_t infoDir = 0;
    if (err == noErr && FSpGetDirID(folder, &v, &infoDir) == noErr)
        return FSMakeFSSpec(v, infoDir, kInfoFileName, &out);
    err = FSMakeFSSpec(vRefNum, static_cast<int32_t>(dirID), kInfoFileName, &out);
    if (err == noErr && LookUpInfoFile(path) != kInfoOldLayout)
        return fnfErr; // a folder "CVS" is not ours
    FW_CHECK_MSG(err == noErr || err == fnfErr, "!(!err || err == fnfErr)");
    return err;
}

OSErr ReadWholeFile(std::string const& path, std::string& out)
{
    return ReadWholeFileAt(AT_FDCWD, path.c_str(), out);
}

OSErr ReadWholeFileAt(int dirFd, char const* path, std::string& out)
{
    out.clear();
    const int fd = openat(dirFd, path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return OSErrFromErrno(errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return notAFileErr;
    }
    out.resize(static_cast<size_t>(st.st_size) + 1); // one read reaches the end
    size_t got = 0;
    for (;;) {
        if (got == out.size())
            out.resize(got + 4096 + got / 2);
        const ssize_t n = read(fd, &out[got], out.size() - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const OSErr err = OSErrFromErrno(errno);
            close(fd);
            out.clear();
            return err;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
        if (got < out.size())
            break; // a short read of a regular file is its end
    }
    out.resize(got);
    close(fd);
    return noErr;
}

OSErr WriteInfoFile(std::string const& folderPath, char const* shownName, std::string const& text, bool replace)
{
    const std::string infoFolder = folderPath + "/" + kInfoFolderName;
    const std::string final = infoFolder + "/" + kInfoFileName;
    // A file that is replaced is written into the spare file beside it, and
    // the two are exchanged: the file never is half written, and no inode is
    // made or freed once the spare exists (on ext4 making files right after
    // freeing others is slow). A new file gets a fresh temporary name.
    const std::string spare = infoFolder + "/" + kInfoSpareName;
    // The spare and the file are reached from the information folder, looked
    // up once: a full save does this for every folder of the sandbox.
    struct SFolderHandle {
        int fd = -1;
        ~SFolderHandle()
        {
            if (fd >= 0)
                close(fd);
        }
    } folder;
    if (replace)
        folder.fd = open(infoFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    std::string temp;
    int fd = -1;
    bool prepared = false;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        if (replace) {
            temp = spare;
            // Written over in place and cut to size after: truncating first
            // would free its blocks only to allocate them again.
            int const flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
            fd = folder.fd >= 0 ? openat(folder.fd, kInfoSpareName, flags, 0666) : open(temp.c_str(), flags, 0666);
        } else {
            Str255 name;
            NewCrypticName(name);
            temp = infoFolder + "/" + std::string(reinterpret_cast<char const*>(name + 1), name[0]);
            fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        }
        if (fd < 0 && errno == ENOENT && !prepared) {
            prepared = true;
            if (PrepareInfoFolder(folderPath) != noErr)
                break;
        } else if (fd < 0 && (replace || errno != EEXIST)) {
            break;
        }
    }
    if (fd < 0) {
        GLogPrintf(kLogError, "Could not create temp file when writing CVS file. [error = %hd]", OSErrFromErrno(errno));
        return OSErrFromErrno(errno);
    }
    // Every byte and the close are checked; on failure the temporary goes.
    OSErr err = noErr;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? OSErrFromErrno(errno) : dskFulErr;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // Cut to size only when the spare was longer: a truncation that changes
    // nothing still goes through the file system's journal.
    struct stat st;
    if (err == noErr && replace && (fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(text.size())) &&
        ftruncate(fd, static_cast<off_t>(text.size())) != 0)
        err = OSErrFromErrno(errno);
    if (close(fd) != 0 && err == noErr)
        err = OSErrFromErrno(errno);
    if (err != noErr) {
        unlink(temp.c_str());
        GLogPrintf(kLogError, "Failed to write %s/CVS. [error = %hd]", shownName, err);
        return err;
    }
    int rc;
    if (replace) {
        rc = folder.fd >= 0 ? renameat2(folder.fd, kInfoSpareName, folder.fd, kInfoFileName, RENAME_EXCHANGE)
                            : renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, final.c_str(), RENAME_EXCHANGE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS))
            rc = rename(temp.c_str(), final.c_str()); // no exchange here: replace
        else if (rc != 0 && errno == ENOENT)
            rc = RenameNoReplace(temp.c_str(), final.c_str()); // the file went meanwhile
    } else {
        rc = RenameNoReplace(temp.c_str(), final.c_str());
        if (rc != 0 && errno == EEXIST) {
            // Someone put a file there since the folder was read: replace it
            // only when it is one this program reads, never a newer one.
            std::string existing;
            if (ReadWholeFile(final, existing) == noErr && DeclaredVersion(existing) <= sCVSVInfTreeVersion)
                rc = rename(temp.c_str(), final.c_str());
            else
                errno = EEXIST;
        }
    }
    if (rc != 0) {
        err = OSErrFromErrno(errno);
        unlink(temp.c_str());
        const size_t slash = temp.rfind('/');
        GLogPrintf(kLogError, "Failed to exchange %s/CVS and %s/%s. [error = %hd]", shownName, shownName,
                   temp.c_str() + slash + 1, err);
        return err;
    }
    return noErr;
}

// ---- The folder node's side ----------------------------------------------------------

OSErr CCVSVInfTree::SandboxInfoFileFSSpec(FSSpec& out, bool create)
{
    if (!FW_CHECK(IsDir()))
        return paramErr;
    return ::SandboxInfoFileFSSpec(static_cast<short>(mContents->mVRefNum), mContents->mDirID, out, create);
}

void CCVSVInfTree::SaveDir(bool recursive, bool onlyUnsaved)
{
    if (!IsCVSDir() || !mParent || mContents->mDiscarded)
        return;
    bool written = false;
    if (!(onlyUnsaved && mContents->mSaved)) {
        std::string path;
        OSErr err = GetDirPath(static_cast<int32_t>(mContents->mDirID), path);
        if (err != noErr) {
            GLogPrintf(kLogError, "Failed to write %s/CVS. [error = %hd]", Text(mName), err);
        } else {
            if (mContents->mInfoOnDisk != 1)
                PrepareInfoFolder(path); // the new layout, an old file moved in
            err = WriteInfoFile(path, Text(mName), InfoFileText(*this), mContents->mInfoOnDisk == 1);
            if (err == noErr) {
                mContents->mInfoOnDisk = 1;
                written = true;
                if (mContents->mSettingsToResources) {
                    mContents->mSettingsToResources = 0;
                    StoreInfoResource(this, kExpandedResType);
                    StoreInfoResource(this, kFilterResType);
                }
            }
        }
    }
    if (recursive) {
        for (CCVSVInfTree* child : mContents->mChildren)
            child->SaveDir(true, onlyUnsaved);
    } else if (mParent) {
        mParent->SaveDir(false, true);
    }
    // A folder whose file could not be written stays unsaved, to be tried again.
    if (written)
        mContents->mSaved = 1;
}

void CCVSVInfTree::SaveCVS(CString const& path)
{
    CString dir, name;
    SplitPath(path, dir, name);
    CCVSVInfTree* folder = FindFile(dir);
    if (!FW_CHECK_MSG(folder && folder->IsDir(), "!(dir)"))
        return;
    folder->SaveDir(false, false);
}

OSErr CCVSVInfTree::EraseSandboxInfo()
{
    if (!FW_CHECK(IsDir()))
        return paramErr;
    std::string path;
    OSErr err = GetDirPath(static_cast<int32_t>(mContents->mDirID), path);
    if (err != noErr)
        return err;
    FSSpec item;
    const short v = static_cast<short>(mContents->mVRefNum);
    const int32_t d = static_cast<int32_t>(mContents->mDirID);
    if (FSMakeFSSpec(v, d, kInfoFolderName, &item) == noErr) {
        err = RecursivelyDeleteItem(item);
    } else if (LookUpInfoFile(path) == kInfoOldLayout && FSMakeFSSpec(v, d, kInfoFileName, &item) == noErr) {
        (void)FSpRstFLock(item);
        err = FSpDelete(item);
    } else {
        return noErr;
    }
    FW_CHECK_MSG(err == noErr, "!(!err)");
    if (err == noErr)
        mContents->mInfoOnDisk = 0;
    return err;
}
