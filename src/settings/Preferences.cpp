/*
 * Keeps the program's preferences in one resource file: reads it, updates older formats one step
 * at a time, loads the values, file typers and login profiles into CPreferences, and writes them
 * back. Startup runs CopyInitialPreferences, which seeds a missing, empty, new or set-aside file
 * with the built-in defaults, and then LoadPreferences. Two flags are shared by all paths:
 * mReadProblem records that the file could not be used as it is, and once mWritable is false
 * OpenForChange refuses, so nothing is written for the rest of the run. Every save re-reads the
 * file and replaces it whole through a temporary file. Typers and profiles that cannot be read are
 * kept raw and written back unchanged.
 */
#include "settings/Preferences.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "foundation/Log.h"
#include "typers/FileTyperTestEntry.h"

namespace {

// 'Conf' holds the numbered values and texts, 'CfgL' the login profiles at consecutive ids from 0,
// 'CfgT' the binary file typers used before format 4, 'Cmnt' the comment at id 0, and 'GSet' the
// 32-bit settings.
constexpr OSType kConf = FourCC("Conf");
constexpr OSType kCfgL = FourCC("CfgL");
constexpr OSType kCfgT = FourCC("CfgT");
constexpr OSType kCmnt = FourCC("Cmnt");
constexpr OSType kGSet = FourCC("GSet");

// An update step that cannot go on; the file is then left as it was.
struct SUpdateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Big-endian encodings that keep only the low 16 or 32 bits of v: BE16(70000) keeps 0x1170 and
// gives bytes 0x11, 0x70, and BE16(-1) gives 0xFF, 0xFF.
std::vector<uint8_t> BE16(long v)
{
    return {uint8_t(v >> 8), uint8_t(v)};
}
std::vector<uint8_t> BE32(long v)
{
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// A value resource of exactly the expected size, else nothing (a damaged
// value counts as missing).
std::optional<uint16_t> Get16(CResourceFile const& rf, OSType type, int16_t id)
{
    auto* r = rf.Get(type, id);
    if (!r || r->data.size() != 2)
        return std::nullopt;
    // A 2-byte resource {0x01, 0x2C} reads as 300.
    return uint16_t((r->data[0] << 8) | r->data[1]);
}

std::optional<uint32_t> Get32(CResourceFile const& rf, OSType type, int16_t id)
{
    auto* r = rf.Get(type, id);
    if (!r || r->data.size() != 4)
        return std::nullopt;
    // Each byte is widened to uint32_t before shifting, so a top byte of 0x80 or more does not
    // shift into the sign bit of an int.
    return (uint32_t(r->data[0]) << 24) | (uint32_t(r->data[1]) << 16) | (uint32_t(r->data[2]) << 8) | r->data[3];
}

short Value16(CResourceFile const& rf, int16_t id, short def)
{
    // The unsigned value is reinterpreted as short, so a stored 0xFFFF reads as -1. A missing or
    // wrongly sized resource gives def.
    auto v = Get16(rf, kConf, id);
    return v ? static_cast<short>(*v) : def;
}

// A C string resource, read up to its NUL or its end.
CString CStringRes(CResourceFile const& rf, int16_t id, char const* def)
{
    auto* r = rf.Get(kConf, id);
    if (!r)
        return CString(def);
    // A missing resource gives def, but a resource that is present and empty gives an empty
    // string, not def. With no NUL the whole resource is the string.
    size_t n = 0;
    while (n < r->data.size() && r->data[n] != 0)
        ++n;
    CString s;
    s.Init(reinterpret_cast<char const*>(r->data.data()), static_cast<int>(n));
    return s;
}

CString TextRes(CResourceFile const& rf, int16_t id)
{
    // The whole resource is taken, including any NUL bytes. A missing resource and an empty one
    // both give an empty string.
    auto* r = rf.Get(kConf, id);
    if (!r || r->data.empty())
        return CString();
    CString s;
    s.Init(reinterpret_cast<char const*>(r->data.data()), static_cast<int>(r->data.size()));
    return s;
}

std::vector<uint8_t> Bytes(CString const& s)
{
    // No terminating NUL is stored. An empty string gives no bytes, and PutRes then only removes
    // the resource.
    if (s.Length() <= 0)
        return {};
    return std::vector<uint8_t>(s.c_str(), s.c_str() + s.Length());
}

// Reads a list from 'Conf' id; a missing or empty resource leaves it as it is.
// Reads a list from 'Conf' id; a missing or empty resource leaves it as it is.
// Lines that cannot be read are kept aside in unreadable.
void LoadTranslators(CResourceFile const& rf, TPtrArray<CFileTyper>& list, int16_t id,
                     std::vector<std::string>* unreadable = nullptr)
{
    // An empty or missing text returns before parsing, so list keeps whatever it held; ReadAll
    // clears the lists first.
    CString text = TextRes(rf, id);
    if (text.Empty())
        return;
    int bad = FileTypersFromString(list, text, unreadable);
    if (bad > 0)
        GLogPrintf(kLogWarning, "%d file typer%s of the preferences (%s) cannot be read; kept as %s but not used.", bad,
                   bad == 1 ? "" : "s", id == kPrefTranslators ? "Translators" : "Ignore Filters",
                   bad == 1 ? "it is" : "they are");
}

void SaveTranslators(CResourceFile& rf, TPtrArray<CFileTyper> const& list, int16_t id, char const* name,
                     std::vector<std::string> const* unreadable = nullptr)
{
    // Lines that could not be parsed are appended after the readable typers, one per line, so they
    // survive a load and save. An empty result removes the resource through PutRes.
    CString text = FileTypersToString(list);
    if (unreadable)
        for (auto const& line : *unreadable) {
            text += line.c_str();
            text += '\n';
        }
    PutRes(rf, Bytes(text), id, name);
}

bool IsNewFile(CResourceFile const& rf)
{
    // A file counts as new only when it holds no preferences of any format;
    // a format 0 file has no "TabWidth" but must still be updated.
    static const int16_t kAny[] = {kPrefVersion,      kPrefTabWidth,         kPrefV0Password, kPrefV0User,
                                   kPrefV0Server,     kPrefV0Port,           kPrefV0TimeOut,  kPrefV0Root,
                                   kPrefV0BufferSize, kPrefV0FirstTranslator};
    // Any one of these ids being present means the file was written before, in some format.
    for (int16_t id : kAny)
        if (rf.Get(kConf, id))
            return false;
    return true;
}

std::string TimeStamp()
{
    // Gives local time as year, month and day digits, a hyphen, then hour, minute and second
    // digits; SetAside uses it to name the set-aside copy.
    char buf[32];
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tmv);
    return buf;
}

// Creates parent folders first, recursively, each with mode 0700. An existing path succeeds only
// when it is a directory. EEXIST also counts as success, so a folder made by another process in
// between is accepted. An empty path succeeds.
bool MakeFolder(std::string const& dir)
{
    if (dir.empty())
        return true;
    struct stat st;
    if (stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    size_t slash = dir.find_last_of('/');
    // The slash > 0 test stops at the root, so "/a" does not recurse into an empty string.
    if (slash != std::string::npos && slash > 0 && !MakeFolder(dir.substr(0, slash)))
        return false;
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string FolderOf(std::string const& path)
{
    // "/a/b" gives "/a", and a bare name gives ".".
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

} // namespace

// ---------------------------------------------------------------------------
// Pieces of the format

bool PutRes(CResourceFile& rf, std::vector<uint8_t> const& data, int16_t id, char const* name)
{
    // Removing first turns Add into a replacement. Empty data only removes and counts as success;
    // a failed Add is logged and returns false.
    if (rf.Get(kConf, id))
        rf.Remove(kConf, id);
    if (data.empty())
        return true;
    OSErr err = rf.Add(kConf, id, name, data);
    if (err != noErr) {
        GLogPrintf(kLogWarning, "Could not add preference %d. [error = %d]", int(id), int(err));
        return false;
    }
    return true;
}

// Removes the run of consecutive ids that starts at firstId and returns the first id past it. With
// ids 0, 1 and 2 present and 3 absent, it removes three resources and returns 3. The INT16_MAX
// check stops the increment from overflowing.
int16_t RemoveResources(CResourceFile& rf, OSType type, int16_t firstId)
{
    int16_t id = firstId;
    while (rf.Get(type, id)) {
        rf.Remove(type, id);
        if (id == INT16_MAX)
            break;
        ++id;
    }
    return id;
}

// The binary typers are stored as runs of consecutive ids separated by one missing id. This reads
// one run, drops malformed entries with a warning, and returns the id of the gap, so the next run
// starts at the returned id + 1.
int16_t LoadTranslatorsPreV4(CResourceFile const& rf, TPtrArray<CFileTyper>& out, int16_t firstId)
{
    int16_t id = firstId;
    while (auto* r = rf.Get(kCfgT, id)) {
        CFileTyper t(r->data.data(), r->data.size());
        if (t.IsMalformed())
            GLogPrintf(kLogWarning, "File typer %d of the old preferences cannot be read and is dropped.", int(id));
        else
            out.append(new CFileTyper(t));
        if (id == INT16_MAX)
            break;
        ++id;
    }
    return id;
}

// Writes consecutive ids from firstId. A typer whose export is empty is skipped without leaving a
// hole, so the run stays unbroken. Returns the next unused id, where the gap belongs. Ids beyond
// the run are not removed.
int16_t SaveTranslatorsPreV4(CResourceFile& rf, TPtrArray<CFileTyper> const& typers, int16_t firstId)
{
    int16_t id = firstId;
    for (CFileTyper* t : typers) {
        auto bin = t->ExportToBinary();
        if (bin.empty())
            continue;
        rf.Put(kCfgT, id, "File Translation", bin);
        ++id;
    }
    return id;
}

void StorePreferencesVersion(CResourceFile& rf, unsigned short version)
{
    rf.Put(kConf, kPrefVersion, "Preferences Version", BE16(version));
}

// Format 0 kept the login data as separate values. This builds one profile from them, falling back
// to the listed defaults for missing values, stores it at 'CfgL' 0, and converts the old
// translators into the binary run form.
unsigned short UpdatePreferencesFromVersion_0(CResourceFile& rf)
{
    CString password = CStringRes(rf, kPrefV0Password, "");
    CString user = CStringRes(rf, kPrefV0User, "user");
    CString server = CStringRes(rf, kPrefV0Server, "cvs-server");
    CString root = CStringRes(rf, kPrefV0Root, "/cvs-root");
    unsigned short port = Get16(rf, kConf, kPrefV0Port).value_or(2401);
    unsigned short timeOut = Get16(rf, kConf, kPrefV0TimeOut).value_or(20);
    unsigned short bufferSize = Get16(rf, kConf, kPrefV0BufferSize).value_or(4096);
    // The format 0 login values are removed because the profile now carries them.
    for (int16_t id :
         {kPrefV0Password, kPrefV0User, kPrefV0Server, kPrefV0Port, kPrefV0TimeOut, kPrefV0Root, kPrefV0BufferSize})
        rf.Remove(kConf, id);

    CLoginProfile p;
    // With all values missing, the description becomes "user@cvs-server, /cvs-root".
    p.SetDescription(user + "@" + server + ", " + root);
    p.SetHost(server);
    p.SetPort(port);
    p.SetRoot(root);
    p.SetUser(user);
    p.SetPassword(password);
    p.SetTimeOut(timeOut);
    // A buffer size below 1024 is raised to it: 512 becomes 1024, and the default 4096 is kept.
    p.SetBufferSize(bufferSize < 1024 ? 1024 : bufferSize);
    p.SetLoginMethod(kLoginPserver);
    p.SetCompressionLevel(0);
    p.SetThroughputLimit(0);
    rf.Put(kCfgL, 0, "Login Profile", p.Export());

    // Old translators: type, creator, pattern; the binary typer form has
    // creator, type, two option bytes and two zero bytes before the pattern.
    int16_t converted = 0;
    // The old translators sit at consecutive ids and end at the first gap. An int counter lets the
    // loop reach INT16_MAX without overflowing.
    for (int id = kPrefV0FirstTranslator; id <= INT16_MAX; ++id) {
        auto* r = rf.Get(kConf, static_cast<int16_t>(id));
        if (!r)
            break;
        auto const& d = r->data;
        // An old record holds type in bytes 0–3, creator in bytes 4–7, and a NUL-terminated
        // pattern from byte 8. It needs at least 9 bytes and a NUL; end == size means the NUL is
        // missing. A 12-byte record with its NUL at byte 11 becomes 16 bytes: 12 header bytes with
        // the two codes swapped and 4 pattern bytes including the NUL.
        size_t end = 8;
        while (end < d.size() && d[end] != 0)
            ++end;
        if (d.size() < 9 || end == d.size()) {
            GLogPrintf(kLogWarning, "File typer %d of the old preferences cannot be read and is dropped.", int(id));
        } else {
            std::vector<uint8_t> bin(12, 0);
            std::copy(d.begin() + 4, d.begin() + 8, bin.begin());
            std::copy(d.begin(), d.begin() + 4, bin.begin() + 4);
            bin.insert(bin.end(), d.begin() + 8, d.begin() + static_cast<long>(end) + 1);
            // converted counts only the records that were kept, so the user run has no holes. Each
            // old resource is removed whether it was converted or dropped.
            rf.Put(kCfgT, converted++, "File Translation", bin);
        }
        rf.Remove(kConf, static_cast<int16_t>(id));
    }

    // The defaults follow the user's translators, each run after a gap.
    CResourceFile const& defaults = CPreferences::DefaultResources();
    TPtrArray<CFileTyper> runs[3] = {TPtrArray<CFileTyper>(kPArrOwning), TPtrArray<CFileTyper>(kPArrOwning),
                                     TPtrArray<CFileTyper>(kPArrOwning)};
    // The defaults hold an empty run at id 0, so runs[0] stays empty and next is 0; it is read
    // only to find where run 1 starts. The user run fills 0..converted-1 and the gap is at
    // converted. For example, with two converted typers the default translators start at id 3,
    // followed by a gap and then the filters.
    int16_t next = LoadTranslatorsPreV4(defaults, runs[0], 0);
    next = LoadTranslatorsPreV4(defaults, runs[1], static_cast<int16_t>(next + 1));
    LoadTranslatorsPreV4(defaults, runs[2], static_cast<int16_t>(next + 1));
    int16_t end = SaveTranslatorsPreV4(rf, runs[1], static_cast<int16_t>(converted + 1));
    SaveTranslatorsPreV4(rf, runs[2], static_cast<int16_t>(end + 1));

    StorePreferencesVersion(rf, 1);
    return 1;
}

unsigned short UpdatePreferencesFromVersion_1(CResourceFile& rf)
{
    // Overwrites any splash-screen value that is already present.
    rf.Put(kConf, kPrefSplashScreen, "Splash Screen", BE16(300));
    StorePreferencesVersion(rf, 2);
    return 2;
}

unsigned short UpdatePreferencesFromVersion_2(CResourceFile& rf)
{
    // Each profile is converted in place. A failed conversion is logged and leaves the old bytes
    // at that id, and the loop goes on with the next id.
    for (int id = 0; id <= INT16_MAX; ++id) {
        auto* r = rf.GetMutable(kCfgL, static_cast<int16_t>(id));
        if (!r)
            break;
        CString description;
        auto converted = ConvertLoginProfileFromV0ToV1(r->data.data(), r->data.size(), description);
        if (!converted) {
            GLogPrintf(kLogError, "Failed to convert login profile \xD2%s\xD3. Please check preferences!",
                       description.IsNull() ? "" : description.c_str());
            continue;
        }
        rf.Put(kCfgL, static_cast<int16_t>(id), "Login Profile", *converted);
    }
    StorePreferencesVersion(rf, 3);
    return 3;
}

unsigned short UpdatePreferencesFromVersion_3(CResourceFile& rf)
{
    // A format 3 file holds three binary runs: the user's translators, the default translators and
    // the ignore filters, each run ending at a one-id gap. The run starts are computed before
    // anything is removed, so later removals still find the runs.
    TPtrArray<CFileTyper> user(kPArrOwning), defaults(kPArrOwning), filters(kPArrOwning);
    int16_t next = LoadTranslatorsPreV4(rf, user, 0);
    int16_t secondRun = static_cast<int16_t>(next + 1);
    next = LoadTranslatorsPreV4(rf, defaults, secondRun);
    int16_t thirdRun = static_cast<int16_t>(next + 1);
    LoadTranslatorsPreV4(rf, filters, thirdRun);

    // Each user typer is merged into the first default typer whose MeltIn accepts it; otherwise it
    // is appended to the defaults. The text resources that replace the runs therefore hold one
    // merged translator list.
    for (CFileTyper* u : user) {
        bool absorbed = false;
        for (CFileTyper* d : defaults)
            if ((absorbed = d->MeltIn(*u)))
                break;
        if (!absorbed)
            defaults.append(new CFileTyper(*u));
    }
    // Malformed typers were dropped while loading, but their resources are still removed here,
    // because removal goes by which ids exist.
    RemoveResources(rf, kCfgT, 0);
    RemoveResources(rf, kCfgT, secondRun);
    RemoveResources(rf, kCfgT, thirdRun);
    SaveTranslators(rf, defaults, kPrefTranslators, "Translators");
    SaveTranslators(rf, filters, kPrefIgnoreFilters, "Ignore Filters");
    StorePreferencesVersion(rf, 4);
    return 4;
}

// ---------------------------------------------------------------------------
// The defaults the program carries

CResourceFile const& CPreferences::DefaultResources()
{
    // Built once, on the first call, as a function-local static. It holds the current-format
    // defaults and, in addition, the binary runs that the format 0 update reads.
    static const CResourceFile rf = [] {
        CResourceFile d;
        SPreferenceValues v;
        d.Add(kConf, kPrefVersion, "Version", BE16(sPrefsVersion));
        d.Add(kConf, kPrefTabWidth, "TabWidth", BE16(v.tabWidth));
        d.Add(kConf, kPrefCommentCopyMode, "Comment Copy Mode", BE16(v.commentCopyMode));
        d.Add(kConf, kPrefDiffScrollMode, "Diff Scroll Mode", BE16(v.diffScrollMode));
        d.Add(kConf, kPrefDiffLogMode, "Diff/Log Mode", BE16(v.diffLogMode));
        d.Add(kConf, kPrefIconSize, "Icon Size", BE16(v.iconSize));
        d.Add(kConf, kPrefSplashScreen, "Splash Screen", BE16(v.splashTime));
        d.Add(kConf, kPrefSearchOptions, "Search Options", BE16(v.searchOptions));
        d.Add(kConf, kPrefUseLongFilenames, "Use Long Filenames", BE16(v.useLongFilenames));
        d.Add(kConf, kPrefCaseSensitiveLists, "Sort/Search File Lists Case Sensitive", BE16(v.caseSensitiveFileList));
        d.Add(kConf, kPrefConfirmTrash, "Confirm Trash", BE16(v.confirmTrash));
        d.Add(kConf, kPrefCommentEncoding, "Comment Text Encoding", BE32(v.commentTextEncoding));
        d.Add(kConf, kPrefCVSOption, "CVS Command Option", BE16(0));
        d.Add(kConf, kPrefCVSOption + 1, "CVS Command Option", BE16(0));

        CFileTyperSet set;
        // The built-in typer text must parse completely; otherwise FW_FAIL is called.
        if (set.AddFromText(DefaultTyperText()) != 0)
            FW_FAIL("The shipped file typers do not read whole.");
        d.Add(kConf, kPrefTranslators, "Translators", Bytes(FileTypersToString(set.mTranslators)));
        d.Add(kConf, kPrefIgnoreFilters, "Ignore Filters", Bytes(FileTypersToString(set.mIgnoreFilters)));

        // The same typers in the older binary runs that updating a format 0
        // file adds: no user translators, the default translators (with
        // import and export kept apart, as that form needs), the filters.
        TPtrArray<CFileTyper> split(kPArrOwning);
        for (CFileTyper* t : set.mTranslators) {
            if (t->mKind != kFTImExportTranslator) {
                split.append(new CFileTyper(*t));
                continue;
            }
            split.append(new CFileTyper(t->mPattern, t->mCreator, t->mType, t->mStorage, t->mKeyword, kLSUnix,
                                        kFTImportTranslator));
            split.append(new CFileTyper(t->mPattern, t->mCreator, t->mType, kSFDataFork, kKWDefault, t->mLineStyle,
                                        kFTExportTranslator));
        }
        // The run starts at 1, so id 0 is the gap of an empty user run, the layout
        // UpdatePreferencesFromVersion_0 reads.
        int16_t end = SaveTranslatorsPreV4(d, split, 1);
        SaveTranslatorsPreV4(d, set.mIgnoreFilters, static_cast<int16_t>(end + 1));
        return d;
    }();
    return rf;
}

// ---------------------------------------------------------------------------
// CPreferences

std::string CPreferences::DefaultPath()
{
    // XDG_CONFIG_HOME is used only when it is an absolute path. Otherwise HOME is used, then the
    // password entry, then /tmp. With only HOME=/home/u set, the result is
    // /home/u/.config/fennelwright/Fennelwright.
    std::string base;
    if (char const* xdg = getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        char const* home = getenv("HOME");
        if (!home || !home[0]) {
            struct passwd* pw = getpwuid(geteuid());
            home = pw ? pw->pw_dir : "/tmp";
        }
        base = std::string(home) + "/.config";
    }
    return base + "/fennelwright/Fennelwright";
}

// When false, WriteFile and the update backup skip their fsync calls.
bool CPreferences::sSyncWrites = true;

CPreferences::CPreferences(std::string path) : mPath(std::move(path))
{
}

CPreferences::EFileState CPreferences::ReadFile(CResourceFile& rf, std::string& why) const
{
    // rf is cleared first, so it is empty after any state other than kRead. why is filled only for
    // kUnreadable and kDamaged.
    rf.Clear();
    // Never blocks: a FIFO or a device at this path is not a preferences file.
    int fd = open(mPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return EFileState::kMissing;
        why = strerror(errno);
        return EFileState::kUnreadable;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "it is not a plain file";
        close(fd);
        return EFileState::kUnreadable;
    }
    // Once the file is known to be a regular file, the non-blocking flag is cleared so reads
    // behave normally.
    if (int fl = fcntl(fd, F_GETFL); fl >= 0)
        fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = strerror(errno);
            close(fd);
            return EFileState::kUnreadable;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buf, buf + n);
        // The limit is 64 MiB (67108864 bytes) and is checked after each chunk of up to 64 KiB.
        if (bytes.size() > (64u << 20)) {
            why = "the file is far too large";
            close(fd);
            return EFileState::kDamaged;
        }
    }
    close(fd);
    if (bytes.empty())
        return EFileState::kEmpty;
    std::string reason;
    if (rf.Decode(bytes.data(), bytes.size(), &reason) != noErr) {
        why = reason.empty() ? "damaged resource map" : reason;
        rf.Clear();
        return EFileState::kDamaged;
    }
    // Without a readable version nothing in the file can be interpreted, and
    // saving the defaults over it would lose the profiles and typers.
    if (auto const* v = rf.Get(kConf, kPrefVersion); v && v->data.size() != 2) {
        why = "damaged preferences version";
        rf.Clear();
        return EFileState::kDamaged;
    }
    return EFileState::kRead;
}

// Encodes rf, makes sure the folder exists, writes a temporary file in that folder, syncs it and
// renames it over the target, so readers see either the old file or the new one whole. If realpath
// fails, path stays the link and the rename replaces the link itself.
bool CPreferences::WriteFile(CResourceFile const& rf, std::string const& linkPath) const
{
    // A preferences file that is a symbolic link is replaced where it points.
    std::string path = linkPath;
    struct stat lst;
    if (lstat(linkPath.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char* real = realpath(linkPath.c_str(), nullptr)) {
            path = real;
            free(real);
        }
    }
    std::vector<uint8_t> bytes;
    std::string why;
    if (rf.Encode(bytes, &why) != noErr) {
        GLogPrintf(kLogError, "Could not save the preferences: %s.", why.c_str());
        return false;
    }
    std::string dir = FolderOf(path);
    if (!MakeFolder(dir)) {
        GLogPrintf(kLogError, "Could not create the preferences folder \xD2%s\xD3. [error = %d]", dir.c_str(), errno);
        return false;
    }
    // mkostemp replaces the six X's with a unique name. Keeping the temporary file in the target's
    // folder keeps the rename within one file system.
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back(0);
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        GLogPrintf(kLogError, "Could not save the preferences \xD2%s\xD3. [error = %d]", path.c_str(), errno);
        return false;
    }
    // The file is limited to owner read and write before any data goes in.
    bool ok = fchmod(fd, 0600) == 0;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    ok = ok && (!sSyncWrites || fsync(fd) == 0);
    // err keeps the errno from the write or fsync step; a failed rename replaces it with its own.
    int err = errno;
    ok = (close(fd) == 0) && ok;
    if (ok && rename(name.data(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(name.data());
        GLogPrintf(kLogError, "Could not save the preferences \xD2%s\xD3. [error = %d]", path.c_str(), err);
        return false;
    }
    // Syncing the folder makes the rename itself durable. A failure here is ignored, because the
    // file is already in place.
    if (int dfd = sSyncWrites ? open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1; dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

// Sets a read problem, then moves a regular file to "<path>.unreadable-<timestamp>" with
// RENAME_NOREPLACE, so an existing copy is never overwritten. If the path is not a regular file or
// the rename fails, writing is turned off for the run so the unreadable file is never replaced.
void CPreferences::SetAside(std::string const& why)
{
    mReadProblem = true;
    std::string aside = mPath + ".unreadable-" + TimeStamp();
    // Only a file is moved out of the way; whatever else sits at the path
    // (a FIFO, a folder) is left where it is, and nothing is saved over it.
    struct stat st;
    bool isFile = stat(mPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (isFile && renameat2(AT_FDCWD, mPath.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
        GAlert(kAlertCaution,
               "The Fennelwright preferences could not be read (%s). They were kept as \xD2%s\xD3; the defaults are "
               "used.",
               why.c_str(), aside.c_str());
    } else {
        mWritable = false;
        GAlert(kAlertCaution,
               "The Fennelwright preferences \xD2%s\xD3 could not be read (%s). The defaults are used for this run "
               "and no changes are saved.",
               mPath.c_str(), why.c_str());
    }
}

// Re-reads the current file, so a change is applied on top of what is on disk and resources that
// this code does not manage are kept. A missing or empty file gives an empty rf to write from
// scratch. The method refuses when writing is off or when the file is now damaged or unreadable.
bool CPreferences::OpenForChange(CResourceFile& rf) const
{
    if (!mWritable)
        return false;
    std::string why;
    switch (ReadFile(rf, why)) {
    case EFileState::kRead:
    case EFileState::kMissing:
    case EFileState::kEmpty:
        return true;
    default:
        // Damaged since start-up (by someone else): leave it alone.
        GLogPrintf(kLogError, "The preferences \xD2%s\xD3 cannot be read (%s) and are not changed.", mPath.c_str(),
                   why.c_str());
        return false;
    }
}

bool CPreferences::UpdateToCurrent(CResourceFile& rf, unsigned short version)
{
    unsigned short from = version;
    try {
        // Each step rewrites rf in memory and returns the next format: a format 1 file runs the
        // step for 1, then for 2, and so on, until sPrefsVersion is reached. A throw stops the
        // chain before anything is written; rf may be half updated, and the caller then uses the
        // defaults.
        while (version < sPrefsVersion) {
            switch (version) {
            case 0:
                version = UpdatePreferencesFromVersion_0(rf);
                break;
            case 1:
                version = UpdatePreferencesFromVersion_1(rf);
                break;
            case 2:
                version = UpdatePreferencesFromVersion_2(rf);
                break;
            case 3:
                version = UpdatePreferencesFromVersion_3(rf);
                break;
            default:
                throw SUpdateError("unknown version");
            }
        }
    } catch (std::exception const& e) {
        mWritable = false;
        mReadProblem = true;
        GAlert(kAlertCaution,
               "The Fennelwright preferences \xD2%s\xD3 could not be updated (%s). The defaults are used for this run "
               "and no changes are saved.",
               mPath.c_str(), e.what());
        return false;
    }
    // Keep the old file before the updated one replaces it.
    std::string backup = mPath + ".v" + std::to_string(from) + ".bak";
    int in = open(mPath.c_str(), O_RDONLY | O_CLOEXEC);
    bool saved = false;
    if (in >= 0) {
        std::vector<uint8_t> old;
        uint8_t buf[65536];
        ssize_t n;
        while ((n = read(in, buf, sizeof buf)) > 0)
            old.insert(old.end(), buf, buf + n);
        close(in);
        // n == 0 means the read loop stopped at the end of the file, not on an error; only then is
        // a backup made.
        int out = n == 0 ? open(backup.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600) : -1;
        if (out >= 0) {
            size_t done = 0;
            saved = true;
            while (saved && done < old.size()) {
                ssize_t w = write(out, old.data() + done, old.size() - done);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    saved = false;
                else
                    done += static_cast<size_t>(w);
            }
            saved = saved && (!sSyncWrites || fsync(out) == 0);
            saved = (close(out) == 0) && saved;
            // A cut-off copy is no backup: leave none behind.
            if (!saved)
                unlink(backup.c_str());
        }
    }
    // The update is written only when a complete backup exists. Otherwise the updated rf is still
    // used for this run and true is returned, but writing is turned off.
    if (!saved || !WriteFile(rf, mPath)) {
        mWritable = false;
        GAlert(kAlertCaution,
               "The updated Fennelwright preferences could not be saved. They are used for this run; the file "
               "\xD2%s\xD3 is left as it was.",
               mPath.c_str());
        return true;
    }
    GLogPrintf(kLogNotable, "The preferences were updated from format %d; the old file is kept as \xD2%s\xD3.",
               int(from), backup.c_str());
    return true;
}

// Seeds the file with the defaults when it is missing, empty, holds no preferences, or has just
// been set aside. A readable file that holds preferences is left alone.
void CPreferences::CopyInitialPreferences()
{
    CResourceFile rf;
    std::string why;
    EFileState state = ReadFile(rf, why);
    if (state == EFileState::kDamaged || state == EFileState::kUnreadable) {
        SetAside(why);
        if (!mWritable)
            return;
        rf.Clear();
    } else if (state == EFileState::kRead && !IsNewFile(rf)) {
        return;
    }
    if (!mWritable)
        return;
    // The defaults are loaded into the members and saved through OpenForChange, so a new file that
    // already holds other resources keeps them. The members are reset afterwards so that the
    // following LoadPreferences(false) starts clean.
    LoadPreferences(true);
    SavePreferences();
    mTypers.Clear();
    mProfiles.clear();
    mValues = SPreferenceValues();
}

bool CPreferences::LoadPreferences(bool fromApplication)
{
    // fromApplication loads only the built-in defaults and never touches the file.
    if (fromApplication) {
        ReadAll(DefaultResources());
        return true;
    }
    CResourceFile rf;
    std::string why;
    EFileState state = ReadFile(rf, why);
    if (state == EFileState::kDamaged || state == EFileState::kUnreadable) {
        // Not set aside here: only start-up decides that.
        GLogPrintf(kLogWarning, "Could not read preferences version. [error = %d]", int(mapReadErr));
        ReadAll(DefaultResources());
        return false;
    }
    // A missing or empty file also falls back to the defaults but returns false.
    if (state != EFileState::kRead) {
        ReadAll(DefaultResources());
        return false;
    }
    // A file with no version resource counts as format 0.
    unsigned short version = 0;
    if (rf.Get(kConf, kPrefVersion)) {
        auto v = Get16(rf, kConf, kPrefVersion);
        if (!v) {
            // ReadFile reports this as damage; never save defaults over it.
            GLogPrintf(kLogWarning, "Could not read preferences version. [error = %d]", int(mapReadErr));
            mReadProblem = true;
            mWritable = false;
            ReadAll(DefaultResources());
            return false;
        }
        version = *v;
    }
    if (version > sPrefsVersion) {
        mWritable = false;
        mReadProblem = true;
        GAlert(kAlertCaution,
               "The Fennelwright preferences \xD2%s\xD3 were written by a newer version of Fennelwright (format %d). "
               "They are left as they are; the defaults are used for this run and no changes are saved.",
               mPath.c_str(), int(version));
        ReadAll(DefaultResources());
        return false;
    }
    // An older format is updated only when writing is allowed; otherwise the defaults are used for
    // this run.
    if (version < sPrefsVersion && mWritable) {
        if (!UpdateToCurrent(rf, version)) {
            ReadAll(DefaultResources());
            return false;
        }
    } else if (version < sPrefsVersion) {
        ReadAll(DefaultResources());
        return false;
    }
    // Reached with a current-format rf, or with one that was updated even if the update could not
    // be saved.
    ReadAll(rf);
    return true;
}

void CPreferences::ReadAll(CResourceFile const& rf)
{
    SPreferenceValues d;
    SPreferenceValues& v = mValues;
    // Every value falls back to the struct's default when its resource is missing or has the wrong
    // size. commentCopyMode is also limited to 0–2.
    v.tabWidth = Value16(rf, kPrefTabWidth, d.tabWidth);
    v.commentCopyMode = Value16(rf, kPrefCommentCopyMode, d.commentCopyMode);
    if (v.commentCopyMode < 0 || v.commentCopyMode > 2)
        v.commentCopyMode = d.commentCopyMode;
    v.diffScrollMode = Value16(rf, kPrefDiffScrollMode, d.diffScrollMode);
    v.diffLogMode = Value16(rf, kPrefDiffLogMode, d.diffLogMode);
    v.iconSize = Value16(rf, kPrefIconSize, d.iconSize);
    v.splashTime = Value16(rf, kPrefSplashScreen, d.splashTime);
    v.searchOptions = Value16(rf, kPrefSearchOptions, d.searchOptions);
    v.useLongFilenames = Value16(rf, kPrefUseLongFilenames, d.useLongFilenames);
    v.caseSensitiveFileList = Value16(rf, kPrefCaseSensitiveLists, d.caseSensitiveFileList);
    v.confirmTrash = Value16(rf, kPrefConfirmTrash, d.confirmTrash);
    auto enc = Get32(rf, kConf, kPrefCommentEncoding);
    // Sign-extended from 32 bits, so a stored 0xFFFFFFFF gives -1.
    v.commentTextEncoding = enc ? static_cast<long>(static_cast<int32_t>(*enc)) : d.commentTextEncoding;
    // Typer tests read this static, so they follow the loaded setting at once.
    CFileTyperTestEntry::sCaseSensitive = v.caseSensitiveFileList != 0;

    mTypers.Clear();
    mUnreadableTypers[0].clear();
    mUnreadableTypers[1].clear();
    LoadTranslators(rf, mTypers.mTranslators, kPrefTranslators, &mUnreadableTypers[0]);
    LoadTranslators(rf, mTypers.mIgnoreFilters, kPrefIgnoreFilters, &mUnreadableTypers[1]);

    v.cvsOptions = 0;
    for (unsigned n = 0; n < 2; ++n) {
        auto o = Get16(rf, kConf, static_cast<int16_t>(kPrefCVSOption + n));
        // Bit n is set when the low byte of option n is nonzero, so a stored 0x0100 counts as off.
        if (o && (*o & 0xFF))
            v.cvsOptions |= 1u << n;
    }

    mProfiles.clear();
    mUnreadableProfiles.clear();
    // Profiles are read from id 0 up to the first missing id. A profile that fails Import keeps
    // its raw bytes so that WriteAll stores it again.
    for (int id = 0; id <= INT16_MAX; ++id) {
        auto* r = rf.Get(kCfgL, static_cast<int16_t>(id));
        if (!r)
            break;
        auto p = std::make_unique<CLoginProfile>();
        CString why;
        if (p->Import(r->data.data(), r->data.size(), &why)) {
            mProfiles.insert(p.release());
        } else {
            mUnreadableProfiles.push_back(r->data);
            GLogPrintf(kLogError,
                       "Login profile %d of the preferences cannot be used; it is kept as it is but not used. %s", id,
                       why.c_str());
        }
    }
    // An empty list, or one where every profile was unreadable, still gets one default profile.
    if (mProfiles.Count() == 0)
        mProfiles.insert(new CLoginProfile);
}

// Writes into the rf that OpenForChange read, with the current format version. An empty typer text
// removes its resource.
void CPreferences::WriteAll(CResourceFile& rf)
{
    SPreferenceValues const& v = mValues;
    PutRes(rf, BE16(sPrefsVersion), kPrefVersion, "Version");
    PutRes(rf, BE16(v.tabWidth), kPrefTabWidth, "TabWidth");
    PutRes(rf, BE16(v.commentCopyMode), kPrefCommentCopyMode, "Comment Copy Mode");
    PutRes(rf, BE16(v.diffScrollMode), kPrefDiffScrollMode, "Diff Scroll Mode");
    PutRes(rf, BE16(v.diffLogMode), kPrefDiffLogMode, "Diff/Log Mode");
    PutRes(rf, BE16(v.iconSize), kPrefIconSize, "Icon Size");
    PutRes(rf, BE16(v.splashTime), kPrefSplashScreen, "Splash Screen");
    PutRes(rf, BE16(v.searchOptions), kPrefSearchOptions, "Search Options");
    PutRes(rf, BE16(v.useLongFilenames), kPrefUseLongFilenames, "Use Long Filenames");
    PutRes(rf, BE16(v.caseSensitiveFileList), kPrefCaseSensitiveLists, "Sort/Search File Lists Case Sensitive");
    PutRes(rf, BE16(v.confirmTrash), kPrefConfirmTrash, "Confirm Trash");
    SaveTranslators(rf, mTypers.mTranslators, kPrefTranslators, "Translators", &mUnreadableTypers[0]);
    SaveTranslators(rf, mTypers.mIgnoreFilters, kPrefIgnoreFilters, "Ignore Filters", &mUnreadableTypers[1]);
    PutRes(rf, BE32(v.commentTextEncoding), kPrefCommentEncoding, "Comment Text Encoding");
    // Only bits 0 and 1 are stored, each as 0 or 1; higher bits set through SetCVSOption are not
    // saved.
    for (unsigned n = 0; n < 2; ++n)
        PutRes(rf, BE16((v.cvsOptions >> n) & 1), static_cast<int16_t>(kPrefCVSOption + n), "CVS Command Option");

    // All old profile ids are removed first, so a shorter list leaves no stale ids behind.
    // Readable profiles come first and the raw unreadable ones follow, so the unreadable ones move
    // to the end ids.
    RemoveResources(rf, kCfgL, 0);
    int16_t id = 0;
    for (CLoginProfile* p : mProfiles)
        rf.Put(kCfgL, id++, "Login Profile", p->Export());
    for (auto const& raw : mUnreadableProfiles)
        rf.Put(kCfgL, id++, "Login Profile", raw);
}

bool CPreferences::SavePreferences()
{
    CResourceFile rf;
    // Returns false without writing when writing is off or the file on disk is damaged.
    if (!OpenForChange(rf))
        return false;
    WriteAll(rf);
    if (!WriteFile(rf, mPath))
        return false;
    // The file holds no mode-3 passwords; the keychain gets them once the
    // rest is safe.
    for (CLoginProfile* p : mProfiles)
        if (p->PasswordMode() == kPasswordKeychain && !p->StoredPassword().Empty())
            p->StorePasswordInKeychain();
    return true;
}

bool CPreferences::Startup()
{
    // Startup returns true only when the file was read as it is, with no set-aside, newer format,
    // failed update or damaged version along the way.
    mWritable = true;
    mReadProblem = false;
    CopyInitialPreferences();
    bool read = LoadPreferences(false);
    return read && !mReadProblem;
}

void CPreferences::SetCVSOption(unsigned short n, bool on)
{
    // Bits 32 and above are ignored.
    if (n >= 32)
        return;
    if (on)
        mValues.cvsOptions |= 1ul << n;
    else
        mValues.cvsOptions &= ~(1ul << n);
}

void CPreferences::SearchDirection(bool forwards)
{
    // Bit 0 of searchOptions set means searching backwards; the other bits are kept.
    if (forwards)
        mValues.searchOptions = static_cast<short>(mValues.searchOptions & ~1);
    else
        mValues.searchOptions = static_cast<short>(mValues.searchOptions | 1);
}

void CPreferences::CaseSensitiveFileList(bool on)
{
    mValues.caseSensitiveFileList = on ? 1 : 0;
    // The static is updated at once, as ReadAll does when loading.
    CFileTyperTestEntry::sCaseSensitive = on;
}

std::optional<std::string> CPreferences::LoadComment() const
{
    // Reads the file on each call. Gives nothing when the file is not in kRead state or holds no
    // comment.
    auto r = GetResource(kCmnt, 0);
    if (!r)
        return std::nullopt;
    return std::string(r->begin(), r->end());
}

bool CPreferences::SaveComment(std::optional<std::string> const& comment)
{
    CResourceFile rf;
    if (!OpenForChange(rf))
        return false;
    // A nullopt comment only removes the stored one. The whole file is rewritten either way.
    if (rf.Get(kCmnt, 0))
        rf.Remove(kCmnt, 0);
    if (comment)
        rf.Add(kCmnt, 0, "Comment", std::vector<uint8_t>(comment->begin(), comment->end()));
    return WriteFile(rf, mPath);
}

long CPreferences::GetSetting(int16_t id, long defaultValue) const
{
    CResourceFile rf;
    std::string why;
    // Reads the file on each call. A missing, wrongly sized or unreadable value gives
    // defaultValue; a stored value is sign-extended from 32 bits.
    if (ReadFile(rf, why) != EFileState::kRead)
        return defaultValue;
    auto v = Get32(rf, kGSet, id);
    return v ? static_cast<long>(static_cast<int32_t>(*v)) : defaultValue;
}

unsigned short CPreferences::LastProfileIndex() const
{
    long index = GetSetting(kSettingLastProfile, 0);
    // A stored index outside 0..Count()-1, negative included, gives 0.
    return index >= 0 && index < mProfiles.Count() ? static_cast<unsigned short>(index) : 0;
}

bool CPreferences::PutSetting(int16_t id, long value)
{
    // Stored as a big-endian 32-bit value that replaces any earlier one with the same id.
    return PutResource(kGSet, id, "Setting", BE32(value));
}

std::optional<std::vector<uint8_t>> CPreferences::GetResource(OSType type, int16_t id) const
{
    CResourceFile rf;
    std::string why;
    // The file is read anew on each call, so the result reflects the disk, not the loaded members.
    if (ReadFile(rf, why) != EFileState::kRead)
        return std::nullopt;
    auto* r = rf.Get(type, id);
    if (!r)
        return std::nullopt;
    return r->data;
}

bool CPreferences::PutResource(OSType type, int16_t id, char const* name, std::vector<uint8_t> const& data)
{
    CResourceFile rf;
    if (!OpenForChange(rf))
        return false;
    // Put replaces an existing resource with the same type and id, and then the whole file is
    // rewritten.
    rf.Put(type, id, name, data);
    return WriteFile(rf, mPath);
}
