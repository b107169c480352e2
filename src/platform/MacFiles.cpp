/*
 * Implements a classic Mac file-manager interface on a Linux file system. Items are named by an
 * FSSpec (volume, parent folder ID, Pascal-string name): a process-wide table maps folder IDs to
 * paths, each checked against its device, inode and birth time, and names convert between MacRoman
 * and NFC UTF-8. What the Mac keeps beyond the data fork (Finder information, dates, lock,
 * resource fork) lives in an AppleDouble "._name" sidecar beside the item, decoded by CAppleDouble
 * and rewritten whole through a temporary file and a rename. Open forks sit in a table of
 * reference numbers: data forks as descriptors, resource forks in memory (written back at close)
 * or read in place from the sidecar. Create, delete, rename, move and exchange carry the sidecar
 * along with the item.
 */
#include "platform/MacFiles.h"
#include "platform/BigEndian.h"

#include "platform/AppleDouble.h"
#include "platform/MacClock.h"
#include "platform/MacRoman.h"

#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using namespace fw::be;

// ---- Small helpers ---------------------------------------------------------


bool IsAscii(std::string_view s) {
    // Plain ASCII reads the same in MacRoman and UTF-8, so callers pass such a name through
    // unconverted; any byte with the top bit set makes this false.
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::string Nfc(std::string const& utf8) {
    // utf8proc_NFC returns a newly allocated buffer, freed with std::free below, or null for
    // invalid input; null becomes an empty string, which MacNameToDisk refuses as a bad name.
    utf8proc_uint8_t* r = utf8proc_NFC(reinterpret_cast<utf8proc_uint8_t const*>(utf8.c_str()));
    if (!r) return std::string();
    std::string out(reinterpret_cast<char*>(r));
    std::free(r);
    return out;
}

// Examples: "a" gives ".", "/a" gives "/", "/a/b" gives "/a"; trailing slashes are not stripped
// here, so callers pass paths without them.
std::string DirName(std::string const& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(std::string const& path) {
    // "/a/b" gives "b"; a path without a slash is its own base name.
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(std::string const& dir, std::string const& name) {
    // Avoids a double slash under the root: ("/", "x") gives "/x", ("/a", "x") gives "/a/x".
    return dir == "/" ? "/" + name : dir + "/" + name;
}

constexpr char kSidecarPrefix[] = "._";
constexpr int64_t kAppleDoubleEpoch = 946684800;  // 2000-01-01 00:00:00 GMT in Unix seconds

// Mac seconds are local wall-clock time, so they go through UnixFromMacSeconds (mktime) to a true
// instant before being rebased to 2000 GMT.
int32_t AppleDoubleFromMac(uint32_t mac) {
    int64_t v = int64_t(fw::UnixFromMacSeconds(mac)) - kAppleDoubleEpoch;
    // The lower bound is one above INT32_MIN, so a real date never comes out equal to
    // kUnknownDate.
    v = std::clamp<int64_t>(v, int64_t(INT32_MIN) + 1, INT32_MAX);
    return int32_t(v);
}

// The inverse: AppleDouble seconds to a Unix instant, then to local wall-clock Mac seconds, which
// clamp to 0 before 1904.
uint32_t MacFromAppleDouble(int32_t ad) { return fw::MacSecondsFromUnix(std::time_t(int64_t(ad) + kAppleDoubleEpoch)); }

int Renameat2(int olddirfd, char const* oldpath, int newdirfd, char const* newpath, unsigned flags) {
    return ::renameat2(olddirfd, oldpath, newdirfd, newpath, flags);
}

// A rename that never replaces. Falls back to check-then-rename where the file
// system does not know RENAME_NOREPLACE.
int RenameNoReplace(std::string const& from, std::string const& to) {
    // Returns an errno value (0 on success), not an OSErr. EINVAL or ENOSYS means the kernel or
    // file system does not offer RENAME_NOREPLACE; any other errno, such as EEXIST, is a real
    // refusal and is returned as it is.
    if (Renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    struct stat st;
    // lstat does not follow links, so even a dangling link at `to` counts as taken.
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    if (::rename(from.c_str(), to.c_str()) == 0) return 0;
    return errno;
}

// ---- Volumes and the directory-ID table ------------------------------------

struct SDirRecord {
    dev_t dev;
    ino_t ino;
    std::string path;
    int64_t btime;  // birth time in ns (0 when unknown): inode numbers are reused
};

// The birth time of a folder, to tell a new folder from an old one that had
// the same inode number.
int64_t BirthTime(std::string const& path) {
    // 0 when statx fails or the file system reports no birth time; callers read 0 as unknown and
    // then skip the comparison.
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME))
        return 0;
    return int64_t(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
}

bool SameFolder(SDirRecord const& rec, std::string const& path, struct stat const& st) {
    // A match needs a folder on the same device with the same inode; the birth time is compared
    // only when both the record and the disk know it, so rec.btime 0 matches on device and inode
    // alone.
    if (!S_ISDIR(st.st_mode) || st.st_dev != rec.dev || st.st_ino != rec.ino) return false;
    if (rec.btime == 0) return true;
    int64_t b = BirthTime(path);
    return b == 0 || b == rec.btime;
}

struct DevIno {
    dev_t dev;
    ino_t ino;
    bool operator==(DevIno const& o) const { return dev == o.dev && ino == o.ino; }
};
struct DevInoHash {
    // Mixes the device, multiplied by a prime, with the inode; a collision only costs lookup time,
    // since operator== compares both fields.
    size_t operator()(DevIno const& k) const { return std::hash<uint64_t>()(uint64_t(k.dev) * 1000003u ^ uint64_t(k.ino)); }
};

// Process-wide map between folder IDs and paths, and between devices and volume numbers; every map
// is guarded by mMutex. The root always has fsRtDirID, other folders take increasing IDs from 100,
// and an ID is never handed out twice.
class CDirTable {
public:
    static CDirTable& Get() {
        // A function-local static, built on first use; C++ makes that initialisation thread-safe.
        static CDirTable table;
        return table;
    }

    int16_t VolumeOf(dev_t dev) {
        std::lock_guard<std::mutex> g(mMutex);
        return VolumeOfLocked(dev);
    }

    // Registers the folder at `path` (absolute, no symbolic links) with its stat.
    int32_t Register(std::string const& path, struct stat const& st) {
        std::lock_guard<std::mutex> g(mMutex);
        // Called for its side effect: the folder's device gets a volume number the first time it
        // is seen.
        VolumeOfLocked(st.st_dev);
        DevIno key{st.st_dev, st.st_ino};
        int64_t btime = BirthTime(path);
        auto it = mByKey.find(key);
        if (it != mByKey.end()) {
            SDirRecord& rec = mByID[it->second];
            // Same folder when the birth times agree or either is unknown; otherwise the inode was
            // reused and the old entry is dropped below.
            if (rec.btime == btime || rec.btime == 0 || btime == 0) {
                // The stored path wins while it still names this same folder, so an ID keeps one
                // path; only when it no longer does is the record moved to the path given here.
                if (rec.path != path) {
                    struct stat old;
                    bool oldValid = ::lstat(rec.path.c_str(), &old) == 0 && SameFolder(rec, rec.path, old);
                    if (!oldValid) rec.path = path;  // it moved, and we found it again
                }
                return it->second;
            }
            // The inode number was reused by a new folder: the old ID stays dead.
            mByKey.erase(it);
        }
        // The root always maps to fsRtDirID, so its ID is the same in every run; every other new
        // folder takes the next counter value.
        int32_t id = (path == "/") ? fsRtDirID : mNextID++;
        mByID[id] = SDirRecord{st.st_dev, st.st_ino, path, btime};
        mByKey[key] = id;
        return id;
    }

    // The folder's path, checked against its (device, inode).
    OSErr Resolve(int32_t dirID, std::string& path, int16_t* vRefNum = nullptr, struct stat* stOut = nullptr) {
        SDirRecord rec;
        {
            std::lock_guard<std::mutex> g(mMutex);
            // The root is registered on first use, so fsRtDirID resolves even before anything has
            // registered it.
            if (dirID == fsRtDirID && mByID.find(dirID) == mByID.end()) {
                struct stat st;
                if (::lstat("/", &st) == 0) {
                    mByID[fsRtDirID] = SDirRecord{st.st_dev, st.st_ino, "/", BirthTime("/")};
                    mByKey[DevIno{st.st_dev, st.st_ino}] = fsRtDirID;
                    VolumeOfLocked(st.st_dev);
                }
            }
            auto it = mByID.find(dirID);
            if (it == mByID.end()) return dirNFErr;
            // The record is copied out under the lock, and the lstat below runs without it, so a
            // slow file system call never holds the mutex.
            rec = it->second;
        }
        struct stat st;
        // A folder that was deleted, replaced or moved away by someone else fails with dirNFErr
        // instead of resolving to whatever now has its path.
        if (::lstat(rec.path.c_str(), &st) != 0 || !SameFolder(rec, rec.path, st)) return dirNFErr;
        path = rec.path;
        // VolumeOf takes the mutex itself; it is not held at this point.
        if (vRefNum) *vRefNum = VolumeOf(st.st_dev);
        if (stOut) *stOut = st;
        return noErr;
    }

    // After we renamed or moved a folder: its record and those below follow.
    void Moved(std::string const& from, std::string const& to) {
        std::lock_guard<std::mutex> g(mMutex);
        // The trailing slash keeps "/a/bc" from counting as inside "/a/b". Example: moving "/a/b"
        // to "/x" turns "/a/b/c" into "/x/c".
        std::string prefix = from + "/";
        for (auto& [id, rec] : mByID) {
            if (rec.path == from)
                rec.path = to;
            else if (rec.path.compare(0, prefix.size(), prefix) == 0)
                rec.path = to + rec.path.substr(from.size());
        }
    }

private:
    int16_t VolumeOfLocked(dev_t dev) {
        auto it = mVolumes.find(dev);
        if (it != mVolumes.end()) return it->second;
        // Volume numbers are negative, in order of first sight: the first device gets -1, the
        // second -2. Entries are never removed.
        int16_t v = int16_t(-1 - int(mVolumes.size()));
        mVolumes[dev] = v;
        return v;
    }

    std::mutex mMutex;
    std::map<dev_t, int16_t> mVolumes;
    std::unordered_map<int32_t, SDirRecord> mByID;
    std::unordered_map<DevIno, int32_t, DevInoHash> mByKey;
    int32_t mNextID = 100;
};

OSErr RegisterDirPath(std::string const& path, int16_t* vRefNum, int32_t* dirID) {
    struct stat st;
    // lstat: a symbolic link to a folder is not a folder here and gives dirNFErr; callers pass
    // canonical paths.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? fnfErr : OSErrFromErrno(errno);
    if (!S_ISDIR(st.st_mode)) return dirNFErr;
    int32_t id = CDirTable::Get().Register(path, st);
    if (dirID) *dirID = id;
    if (vRefNum) *vRefNum = CDirTable::Get().VolumeOf(st.st_dev);
    return noErr;
}

// ---- Items -----------------------------------------------------------------

// Where a location lives on disk.
struct SItem {
    std::string dir;       // the folder holding the item
    std::string diskName;  // empty for the folder itself
    std::string path;      // the item's path
    int16_t vRefNum = 0;
    bool self = false;     // the location denotes the folder `dir` itself

    // Where the item's sidecar is ("" for "/").
    std::string SidecarDir() const { return self ? (path == "/" ? "" : DirName(path)) : dir; }
    std::string SidecarName() const { return kSidecarPrefix + (self ? BaseName(path) : diskName); }
};

OSErr ResolveItem(FSSpec const& spec, SItem& item) {
    OSErr err = CDirTable::Get().Resolve(spec.parID, item.dir, &item.vRefNum);
    if (err != noErr) return err;
    // spec.name is a Pascal string: a length byte, then that many bytes. An empty name means the
    // location is the folder parID itself.
    std::string_view name(reinterpret_cast<char const*>(spec.name + 1), spec.name[0]);
    if (name.empty()) {
        item.self = true;
        item.path = item.dir;
        item.diskName.clear();
        return noErr;
    }
    err = MacNameToDisk(name, item.diskName);
    if (err != noErr) return err;
    item.path = Join(item.dir, item.diskName);
    return noErr;
}

// The same, for calls that change or remove the item: the folder itself and
// the names we keep for ourselves are refused.
OSErr ResolveItemForChange(FSSpec const& spec, SItem& item) {
    // The folder itself is never changed through this path: paramErr when it resolves, else the
    // resolve error.
    if (spec.name[0] == 0) {
        OSErr err = CDirTable::Get().Resolve(spec.parID, item.dir);
        return err != noErr ? err : paramErr;
    }
    // "._" names are refused, so Mac-side calls cannot create, rename or remove a sidecar as if it
    // were an item.
    if (IsReservedName(FSpName(spec))) return bdNamErr;
    return ResolveItem(spec, item);
}

ENodeKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return ENodeKind::kFile;
    if (S_ISDIR(mode)) return ENodeKind::kFolder;
    if (S_ISLNK(mode)) return ENodeKind::kSymlink;
    return ENodeKind::kSpecial;
}

// ---- Sidecars --------------------------------------------------------------

// Reads exactly `length` bytes at `offset`; false when the file ends first.
bool PreadAll(int fd, uint64_t offset, uint8_t* out, size_t length) {
    // pread may return fewer bytes than asked, so it loops; EINTR is retried, and end of file (0)
    // or any other error gives false.
    size_t got = 0;
    while (got < length) {
        ssize_t n = ::pread(fd, out + got, length - got, off_t(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

// The largest resource fork held in memory (a fork open for writing, a whole
// fork read at once); the resource format itself ends at about 16 MiB.
constexpr uint64_t kMaxForkInMemory = 64u << 20;

// Brings a deferred resource fork into memory, in pieces, from the sidecar
// open at `fd`. ioErr when it is larger than kMaxForkInMemory or the file
// ends before its claimed length.
OSErr LoadDeferredFork(int fd, CAppleDouble& ad, std::string* why = nullptr) {
    // Nothing to do when the fork is already in memory or there is none.
    if (!ad.ForkDeferred()) return noErr;
    uint64_t offset = ad.DeferredForkOffset();
    uint64_t length = ad.DeferredForkLength();
    if (length > kMaxForkInMemory) {
        if (why) *why = "the resource fork is too large";
        return ioErr;
    }
    std::vector<uint8_t> bytes;
    // The vector grows only by bytes actually read, in 64 KiB pieces, so a sidecar claiming a
    // length it does not have fails before that much memory is taken.
    uint8_t piece[65536];
    while (bytes.size() < length) {
        size_t want = size_t(std::min<uint64_t>(sizeof piece, length - bytes.size()));
        if (!PreadAll(fd, offset + bytes.size(), piece, want)) {
            if (why) *why = "the resource fork is cut short";
            return ioErr;
        }
        bytes.insert(bytes.end(), piece, piece + want);
    }
    ad.SetResourceFork(std::move(bytes));
    return noErr;
}

// Reads a sidecar. noErr with `exists` false when there is none; ioErr when it
// cannot be decoded (its bytes are then left alone by every caller). Only the
// header, the entries and a small resource fork are read; a larger fork stays
// deferred. With `keepFd`, the open sidecar is handed to the caller (who
// closes it) when there is one, else -1.
OSErr ReadSidecarAt(int dirfd, std::string const& name, CAppleDouble& ad, bool* exists, std::string* why = nullptr,
                    int* keepFd = nullptr) {
    // Reset first, so a missing or failing sidecar leaves an empty CAppleDouble behind.
    ad = CAppleDouble();
    if (exists) *exists = false;
    if (keepFd) *keepFd = -1;
    if (name.size() > NAME_MAX) return noErr;  // an item with a name this long cannot have one
    // O_NOFOLLOW makes a link in a sidecar's place fail with ELOOP, reported as ioErr (damaged);
    // O_NONBLOCK keeps the open of a FIFO from hanging before fstat rejects it.
    int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return noErr;
        if (why) *why = "cannot open the sidecar";
        return errno == ELOOP ? ioErr : OSErrFromErrno(errno);
    }
    struct stat st;
    // Anything but a regular file counts as a damaged sidecar.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (why) *why = "the sidecar is not a plain file";
        return ioErr;
    }
    if (exists) *exists = true;
    OSErr err = noErr;
    if (st.st_size > 0) {  // an empty one kept nothing
        // The reader handed to DecodeFrom; it captures the descriptor by value and is used only
        // during that call.
        auto read = [fd](uint64_t off, uint8_t* out, size_t len) { return PreadAll(fd, off, out, len); };
        if (!ad.DecodeFrom(read, uint64_t(st.st_size), why)) err = ioErr;
    }
    // The descriptor is handed out only on success; after a decode failure it is closed and
    // *keepFd stays -1.
    if (keepFd && err == noErr)
        *keepFd = fd;
    else
        ::close(fd);
    return err;
}

OSErr ReadSidecar(SItem const& item, CAppleDouble& ad, bool* exists, std::string* why = nullptr,
                  int* keepFd = nullptr) {
    if (keepFd) *keepFd = -1;
    std::string dir = item.SidecarDir();
    // The root has no folder to hold its sidecar, so it reads as having none.
    if (dir.empty()) {
        ad = CAppleDouble();
        if (exists) *exists = false;
        return noErr;
    }
    // The folder is opened once so that ReadSidecarAt can open the sidecar relative to it.
    int dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return OSErrFromErrno(errno);
    OSErr err = ReadSidecarAt(dirfd, item.SidecarName(), ad, exists, why, keepFd);
    ::close(dirfd);
    return err;
}

// Closes a descriptor on every way out.
struct CFdCloser {
    int fd = -1;
    ~CFdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads a sidecar with its resource fork in memory.
OSErr ReadSidecarWithFork(SItem const& item, CAppleDouble& ad, bool* exists, std::string* why = nullptr) {
    CFdCloser fd;
    OSErr err = ReadSidecar(item, ad, exists, why, &fd.fd);
    // The open sidecar is needed only to fetch a deferred fork; CFdCloser closes it whichever way
    // this returns.
    if (err == noErr) err = LoadDeferredFork(fd.fd, ad, why);
    return err;
}

bool WriteAll(int fd, uint8_t const* bytes, size_t length, int& err) {
    // write may write only part; EINTR is retried, and the first other failure stores errno in err
    // and stops.
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::write(fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = errno;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Writes (or, when nothing is left, removes) the sidecar of an item, through
// a temporary file and a rename so that it is never half written. A deferred
// resource fork is copied in pieces from `forkFd`, the sidecar it was decoded
// from.
OSErr WriteSidecar(SItem const& item, CAppleDouble const& ad, mode_t itemMode, int forkFd = -1) {
    std::string dir = item.SidecarDir();
    // The root has nowhere to put a sidecar.
    if (dir.empty()) return paramErr;
    // A deferred fork's bytes exist only in the old sidecar, so its descriptor is required to copy
    // them.
    if (ad.ForkDeferred() && forkFd < 0) return paramErr;
    std::string name = item.SidecarName();
    bool fits = name.size() <= NAME_MAX;
    std::string path = Join(dir, name);
    // Nothing left to keep: the sidecar is removed (already missing is fine) instead of writing
    // one that holds nothing; a name over NAME_MAX cannot exist, so there is nothing to unlink.
    if (ad.IsEmpty()) {
        if (fits && ::unlink(path.c_str()) != 0 && errno != ENOENT) return OSErrFromErrno(errno);
        return noErr;
    }
    if (!fits) return bdNamErr;
    std::vector<uint8_t> bytes;
    ad.Encode(bytes);
    // The temporary file is in the same folder, so the rename below stays on one file system and
    // replaces the old sidecar in one step; its name begins with "._", so IsReservedName keeps
    // Mac-side calls off it.
    std::string tmpl = Join(dir, "._fwtmpXXXXXX");
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return OSErrFromErrno(errno);
    int err = 0;
    bool ok = WriteAll(fd, bytes.data(), bytes.size(), err);
    // The deferred fork is copied right after the encoded bytes, 4 KiB at a time from its old
    // offset: a 10000-byte fork goes in pieces of 4096, 4096 and 1808.
    if (ok && ad.ForkDeferred()) {
        uint8_t piece[4096];
        uint64_t from = ad.DeferredForkOffset(), left = ad.DeferredForkLength();
        while (ok && left > 0) {
            size_t want = size_t(std::min<uint64_t>(sizeof piece, left));
            if (!PreadAll(forkFd, from, piece, want)) {
                err = EIO;  // the old sidecar was cut short meanwhile
                ok = false;
                break;
            }
            ok = WriteAll(fd, piece, want, err);
            from += want;
            left -= want;
        }
    }
    // Not synced: the data fork beside it is not either, and a sidecar cut
    // short by a crash reads as empty (see ReadSidecarAt), never as damage.
    if (!err) ::fchmod(fd, (itemMode & 0666) | 0600);
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(tmpl.c_str(), path.c_str()) != 0) err = errno;
    // On any failure the temporary file goes and the old sidecar is left as it was.
    if (err) {
        ::unlink(tmpl.c_str());
        return OSErrFromErrno(err);
    }
    return noErr;
}

OSErr StatItem(SItem const& item, struct stat& st) {
    // lstat, so a link is described as the link itself, never its target.
    if (::lstat(item.path.c_str(), &st) != 0) return errno == ENOENT ? fnfErr : OSErrFromErrno(errno);
    return noErr;
}

// Resolves spec to a regular file: the folder itself, links, FIFOs and the
// like are not files whose forks can be read or written.
OSErr ResolveFile(FSSpec const& spec, bool forChange, SItem& item, struct stat& st) {
    // forChange adds the refusals of ResolveItemForChange (the folder itself, "._" names).
    OSErr err = forChange ? ResolveItemForChange(spec, item) : ResolveItem(spec, item);
    if (err != noErr) return err;
    if (item.self) return notAFileErr;
    err = StatItem(item, st);
    if (err != noErr) return err;
    return S_ISREG(st.st_mode) ? noErr : notAFileErr;
}

// The lock of an item; a sidecar that cannot be read counts as unlocked.
bool ItemLocked(SItem const& item) {
    // A missing or damaged sidecar counts as unlocked.
    CAppleDouble ad;
    bool exists = false;
    return ReadSidecar(item, ad, &exists) == noErr && exists && ad.Locked();
}

OSErr TouchData(std::string const& path) {
    struct timespec ts[2];
    // UTIME_OMIT keeps the access time and UTIME_NOW sets the modification time to now; tv_sec is
    // ignored with both, so a resource fork change shows in the data file's modification date.
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_nsec = UTIME_NOW;
    ts[0].tv_sec = ts[1].tv_sec = 0;
    if (::utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0) return OSErrFromErrno(errno);
    return noErr;
}

// Reads-modifies-writes an item's sidecar.
template <typename F>
OSErr UpdateSidecar(SItem const& item, F&& change) {
    // Sidecars themselves have no sidecar to update.
    if (!item.self && IsReservedName(item.diskName)) return bdNamErr;
    struct stat st;
    OSErr err = StatItem(item, st);
    if (err != noErr) return err;
    CAppleDouble ad;
    bool exists = false;
    CFdCloser fd;
    // The old sidecar stays open so that a deferred fork can be copied into the rewritten one; a
    // damaged sidecar stops the update here.
    err = ReadSidecar(item, ad, &exists, nullptr, &fd.fd);
    if (err != noErr) return err;  // a damaged sidecar is never overwritten
    // `change` gets the decoded sidecar (empty when there was none) and the item's stat, from
    // which some callers take the modification time.
    change(ad, st);
    return WriteSidecar(item, ad, st.st_mode, fd.fd);
}

void FillCatInfo(struct stat const& st, CAppleDouble const* ad, SCatInfo* info) {
    *info = SCatInfo();
    // Everything starts from stat alone; the creation date defaults to the modification time until
    // a sidecar or the birth time replaces it.
    info->kind = KindOf(st.st_mode);
    info->isFolder = info->kind == ENodeKind::kFolder;
    info->mode = st.st_mode;
    info->device = st.st_dev;
    info->inode = st.st_ino;
    info->dataLength = info->kind == ENodeKind::kFile ? uint64_t(st.st_size) : 0;
    info->modDate = fw::MacSecondsFromUnix(st.st_mtim.tv_sec);
    info->createDate = info->modDate;
    if (ad) {
        info->hasSidecar = true;
        uint8_t fi[32];
        ad->GetFinderInfo(fi);
        std::memcpy(info->finderInfo, fi, 16);
        std::memcpy(info->extFinderInfo, fi + 16, 16);
        // Type and creator are read only for files; a folder's first 16 bytes hold DInfo, which
        // has neither.
        if (!info->isFolder) {
            info->type = Get32(fi);
            info->creator = Get32(fi + 4);
        }
        // The Finder flags sit at offset 8 in both FInfo and DInfo.
        info->finderFlags = Get16(fi + 8);
        info->locked = ad->Locked();
        // Folders, links and special files report no resource fork.
        info->rsrcLength = info->kind == ENodeKind::kFile ? ad->ResourceForkLength() : 0;
        info->blankRsrc = info->kind == ENodeKind::kFile && ad->HasBlankFork();
        // A date the sidecar marks unknown keeps the default from stat.
        if (ad->CreateDate() != CAppleDouble::kUnknownDate) info->createDate = MacFromAppleDouble(ad->CreateDate());
        if (ad->BackupDate() != CAppleDouble::kUnknownDate) info->backupDate = MacFromAppleDouble(ad->BackupDate());
    }
}

// Birth time when the file system knows it.
void ApplyBirthTime(std::string const& path, SCatInfo* info, bool fromSidecar) {
    // A creation date from the sidecar wins; otherwise the file system's birth time, when it has
    // one, replaces the modification-time default.
    if (fromSidecar) return;
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        info->createDate = fw::MacSecondsFromUnix(std::time_t(sx.stx_btime.tv_sec));
}

void EncodeFInfo(FInfo const& f, uint8_t* p) {
    // 16 bytes: type at 0, creator at 4, flags at 8, location v and h at 10 and 12, folder at 14;
    // signed fields are stored as their 16-bit two's complement.
    Put32(p, f.fdType);
    Put32(p + 4, f.fdCreator);
    Put16(p + 8, f.fdFlags);
    Put16(p + 10, uint16_t(f.fdLocation.v));
    Put16(p + 12, uint16_t(f.fdLocation.h));
    Put16(p + 14, uint16_t(f.fdFldr));
}
void DecodeFInfo(uint8_t const* p, FInfo& f) {
    f.fdType = Get32(p);
    f.fdCreator = Get32(p + 4);
    f.fdFlags = Get16(p + 8);
    f.fdLocation.v = int16_t(Get16(p + 10));
    f.fdLocation.h = int16_t(Get16(p + 12));
    f.fdFldr = int16_t(Get16(p + 14));
}
void EncodeFXInfo(FXInfo const& f, uint8_t* p) {
    // 16 bytes: icon ID at 0, three reserved words at 2, script at 8, extended flags at 9, comment
    // ID at 10, put-away folder at 12.
    Put16(p, uint16_t(f.fdIconID));
    for (int i = 0; i < 3; ++i) Put16(p + 2 + 2 * i, uint16_t(f.fdReserved[i]));
    p[8] = uint8_t(f.fdScript);
    p[9] = uint8_t(f.fdXFlags);
    Put16(p + 10, uint16_t(f.fdComment));
    Put32(p + 12, uint32_t(f.fdPutAway));
}
void DecodeFXInfo(uint8_t const* p, FXInfo& f) {
    f.fdIconID = int16_t(Get16(p));
    for (int i = 0; i < 3; ++i) f.fdReserved[i] = int16_t(Get16(p + 2 + 2 * i));
    f.fdScript = int8_t(p[8]);
    f.fdXFlags = int8_t(p[9]);
    f.fdComment = int16_t(Get16(p + 10));
    f.fdPutAway = int32_t(Get32(p + 12));
}

// Removes a sidecar that belongs to no item (so a new item does not inherit
// an old resource fork).
void DropOrphanSidecar(SItem const& item) {
    std::string dir = item.SidecarDir();
    // A failed unlink is ignored: usually there is simply no sidecar.
    if (!dir.empty()) ::unlink(Join(dir, item.SidecarName()).c_str());
}

// ---- Open forks ------------------------------------------------------------

struct SFork {
    // `dirty` marks resource bytes changed since open, written back by FSClose; `mark` is the
    // read/write position; dev and ino identify the file for the one-writer check on resource
    // forks.
    bool rsrc = false;
    bool writable = false;
    bool dirty = false;
    int fd = -1;                // data fork
    std::vector<uint8_t> bytes;  // resource fork in memory...
    int sidecarFd = -1;          // ...or read in place from the sidecar
    uint64_t forkOffset = 0;
    uint64_t forkLength = 0;
    long mark = 0;
    SItem item;
    dev_t dev = 0;
    ino_t ino = 0;
};

class CForkTable {
public:
    static CForkTable& Get() {
        static CForkTable t;
        return t;
    }
    // A reference number is the slot index plus one, so 0 is never valid; the lowest free slot is
    // reused first, and the cap of 32000 keeps numbers within int16_t.
    int16_t Add(std::unique_ptr<SFork> f) {
        std::lock_guard<std::mutex> g(mMutex);
        for (size_t i = 0; i < mForks.size(); ++i)
            if (!mForks[i]) {
                mForks[i] = std::move(f);
                return int16_t(i + 1);
            }
        if (mForks.size() >= 32000) return 0;
        mForks.push_back(std::move(f));
        return int16_t(mForks.size());
    }
    SFork* Find(int16_t ref) {
        std::lock_guard<std::mutex> g(mMutex);
        if (ref <= 0 || size_t(ref) > mForks.size()) return nullptr;
        return mForks[size_t(ref) - 1].get();
    }
    // Moves the fork out and leaves its slot empty for reuse, so a second Take of the same number
    // returns null.
    std::unique_ptr<SFork> Take(int16_t ref) {
        std::lock_guard<std::mutex> g(mMutex);
        if (ref <= 0 || size_t(ref) > mForks.size()) return nullptr;
        return std::move(mForks[size_t(ref) - 1]);
    }
    // At most one writable resource fork per file: OpenFork asks this before opening another.
    bool ResourceOpenForWriting(dev_t dev, ino_t ino) {
        std::lock_guard<std::mutex> g(mMutex);
        for (auto const& f : mForks)
            if (f && f->rsrc && f->writable && f->dev == dev && f->ino == ino) return true;
        return false;
    }

private:
    std::mutex mMutex;
    std::vector<std::unique_ptr<SFork>> mForks;
};

// Opens a data file without following links and without blocking on FIFOs.
OSErr OpenDataFile(SItem const& item, int flags, int& fd, struct stat& st) {
    // O_NONBLOCK keeps the open of a FIFO from hanging; it is cleared below once the file is known
    // to be regular, so reads and writes block as usual.
    fd = ::open(item.path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        if (e == ELOOP) return notAFileErr;
        if (e == ENOENT) return fnfErr;
        return OSErrFromErrno(e);
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fd = -1;
        return notAFileErr;
    }
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return noErr;
}

OSErr OpenFork(FSSpec const& spec, int8_t permission, bool rsrc, int16_t* refNum) {
    if (refNum) *refNum = 0;
    // The permission must lie between fsCurPerm and fsRdWrPerm.
    if (permission < fsCurPerm || permission > fsRdWrPerm) return paramErr;
    bool write = permission == fsWrPerm || permission == fsRdWrPerm;
    SItem item;
    struct stat st;
    OSErr err = ResolveFile(spec, write, item, st);
    if (err != noErr) return err;
    // The lock is read from the sidecar; an explicit request to write a locked item fails with
    // fLckdErr.
    bool locked = ItemLocked(item);
    if (write && locked) return fLckdErr;
    // fsCurPerm takes write access when it can: a locked item, a "._" name, a file we may not
    // write, or a resource fork already open for writing leave it read-only.
    if (permission == fsCurPerm) {
        // The most the item allows: writing unless it is locked, ours, or
        // not writable for us.
        write = !locked && !IsReservedName(item.diskName) && ::access(item.path.c_str(), W_OK) == 0 &&
                !(rsrc && CForkTable::Get().ResourceOpenForWriting(st.st_dev, st.st_ino));
    }

    auto fork = std::make_unique<SFork>();
    fork->rsrc = rsrc;
    fork->writable = write;
    fork->item = item;
    fork->dev = st.st_dev;
    fork->ino = st.st_ino;
    if (!rsrc) {
        // fsWrPerm opens write-only; fsRdWrPerm, and fsCurPerm that chose writing, open
        // read-write.
        int flags = !write ? O_RDONLY : permission == fsWrPerm ? O_WRONLY : O_RDWR;
        // st is refreshed from the opened descriptor.
        err = OpenDataFile(item, flags, fork->fd, st);
        if (err != noErr) return err;
    } else {
        // A second writer of the same resource fork is refused.
        if (write && CForkTable::Get().ResourceOpenForWriting(st.st_dev, st.st_ino)) return opWrErr;
        if (write && ::access(item.path.c_str(), W_OK) != 0) return OSErrFromErrno(errno);
        CAppleDouble ad;
        bool exists = false;
        CFdCloser fd;
        err = ReadSidecar(item, ad, &exists, nullptr, &fd.fd);
        if (err != noErr) return err;
        // A large fork opened read-only stays in the sidecar and is read in place; a writable or
        // small fork is loaded whole, because writes edit the bytes in memory and FSClose writes
        // them back.
        if (ad.ForkDeferred() && !write) {
            // A large fork opened for reading is read where it is.
            fork->forkOffset = ad.DeferredForkOffset();
            fork->forkLength = ad.DeferredForkLength();
            fork->sidecarFd = fd.fd;
            // The descriptor now belongs to the fork; clearing it here keeps CFdCloser from
            // closing it.
            fd.fd = -1;
        } else {
            err = LoadDeferredFork(fd.fd, ad);
            if (err != noErr) return err;
            // A copy of the fork's bytes (ResourceFork returns a const reference).
            fork->bytes = ad.ResourceFork();
        }
    }
    int16_t ref = CForkTable::Get().Add(std::move(fork));
    // tmfoErr when every reference number is in use.
    if (ref == 0) return tmfoErr;
    if (refNum) *refNum = ref;
    return noErr;
}

OSErr WriteResourceBytes(SItem const& item, std::vector<uint8_t> const& bytes) {
    // The whole fork is written through UpdateSidecar, then the data file's modification time is
    // set to now.
    OSErr err = UpdateSidecar(item, [&](CAppleDouble& ad, struct stat const&) { ad.SetResourceFork(bytes); });
    if (err != noErr) return err;
    return TouchData(item.path);
}

}  // namespace

// ---- Errors ----------------------------------------------------------------

OSErr OSErrFromErrno(int err) {
    // Maps an errno to the nearest Mac error; 0 gives noErr and anything not listed gives ioErr.
    switch (err) {
    case 0: return noErr;
    case ENOENT: return fnfErr;
    case EEXIST: return dupFNErr;
    case EACCES:
    case EPERM: return permErr;
    case EROFS: return wPrErr;
    case ENOSPC:
    case EDQUOT: return dskFulErr;
    case ENAMETOOLONG: return bdNamErr;
    case ENOTEMPTY:
    case EBUSY: return fBsyErr;
    case ENOTDIR: return dirNFErr;
    case EISDIR:
    case ELOOP: return notAFileErr;
    case EXDEV: return diffVolErr;
    case EMFILE:
    case ENFILE: return tmfoErr;
    case ENOMEM: return memFullErr;
    case EINVAL: return paramErr;
    default: return ioErr;
    }
}

// ---- Names -----------------------------------------------------------------

std::string FSpName(FSSpec const& spec) { return std::string(reinterpret_cast<char const*>(spec.name + 1), spec.name[0]); }

void FSpSetName(FSSpec& spec, std::string_view macName) {
    // At most 255 bytes fit after the length byte; a longer name is cut to 255.
    size_t n = std::min<size_t>(macName.size(), 255);
    spec.name[0] = uint8_t(n);
    if (n) std::memcpy(spec.name + 1, macName.data(), n);
}

// Any name beginning with "._", including "._" itself, is reserved.
bool IsReservedName(std::string_view macName) { return macName.size() >= 2 && macName[0] == '.' && macName[1] == '_'; }

OSErr MacNameToDisk(std::string_view macName, std::string& diskName) {
    diskName.clear();
    // Empty, longer than 255, "." and ".." cannot be item names.
    if (macName.empty() || macName.size() > 255 || macName == "." || macName == "..") return bdNamErr;
    if (macName.find('/') != std::string_view::npos || macName.find('\0') != std::string_view::npos) return bdNamErr;
    if (IsAscii(macName)) {
        diskName.assign(macName);
        return noErr;
    }
    // Non-ASCII Mac names become NFC UTF-8, which can be longer: 200 MacRoman "é" become 400 bytes
    // and fail the NAME_MAX check.
    std::string utf8 = Nfc(MacRomanToUtf8(macName));
    if (utf8.empty() || utf8.size() > NAME_MAX) return bdNamErr;
    diskName = std::move(utf8);
    return noErr;
}

OSErr DiskNameToMac(std::string_view diskName, std::string& macName) {
    macName.clear();
    if (diskName.empty() || diskName.size() > NAME_MAX) return bdNamErr;
    if (IsAscii(diskName)) {
        macName.assign(diskName);
        return noErr;
    }
    bool lossless = false;
    // Non-ASCII disk names must convert to MacRoman without loss.
    std::string mac = Utf8ToMacRoman(diskName, &lossless);
    if (!lossless || mac.size() > 255) return kNameNotMacRoman;
    std::string back;
    // The name must also convert back to exactly these bytes; a decomposed (NFD) disk name, which
    // NFC would change, fails this and reports kNameNotMacRoman.
    if (MacNameToDisk(mac, back) != noErr || back != diskName) return kNameNotMacRoman;
    macName = std::move(mac);
    return noErr;
}

// ---- Folders and locations ---------------------------------------------

OSErr GetDirIDFromPath(std::string const& path, int16_t* vRefNum, int32_t* dirID) {
    if (path.empty()) return paramErr;
    // realpath resolves links, "." and "..", so each folder is registered under one canonical
    // path; its malloc'd result is freed below.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return errno == ENOENT ? fnfErr : errno == ENOTDIR ? dirNFErr : OSErrFromErrno(errno);
    std::string canonical(real);
    std::free(real);
    return RegisterDirPath(canonical, vRefNum, dirID);
}

OSErr GetDirPath(int32_t dirID, std::string& path) { return CDirTable::Get().Resolve(dirID, path); }

OSErr GetDirLocation(int32_t dirID, FSSpec* spec) {
    std::string path;
    OSErr err = CDirTable::Get().Resolve(dirID, path);
    if (err != noErr) return err;
    FSSpec out;
    if (path == "/") {
        // A volume number for device 0 first, replaced by the root's own device when lstat of "/"
        // succeeds.
        out.vRefNum = CDirTable::Get().VolumeOf(0);
        struct stat st;
        if (::lstat("/", &st) == 0) out.vRefNum = CDirTable::Get().VolumeOf(st.st_dev);
        out.parID = fsRtParID;
        FSpSetName(out, "/");
    } else {
        std::string parent = DirName(path);
        int32_t parentID = 0;
        int16_t vol = 0;
        // The parent is registered so the location can name it by ID.
        err = RegisterDirPath(parent, &vol, &parentID);
        if (err != noErr) return err;
        out.vRefNum = vol;
        out.parID = parentID;
        std::string mac;
        // A folder whose disk name has no MacRoman form cannot be named by an FSSpec.
        err = DiskNameToMac(BaseName(path), mac);
        if (err != noErr) return err;
        FSpSetName(out, mac);
    }
    if (spec) *spec = out;
    return noErr;
}

OSErr FSMakeFSSpec(int16_t vRefNum, int32_t dirID, std::string_view macName, FSSpec* spec) {
    // An empty name asks for the location of the folder itself.
    if (macName.empty()) return GetDirLocation(dirID, spec);
    std::string dir;
    int16_t vol = 0;
    OSErr err = CDirTable::Get().Resolve(dirID, dir, &vol);
    if (err != noErr) return err;
    std::string disk;
    err = MacNameToDisk(macName, disk);
    if (err != noErr) return err;
    FSSpec out;
    out.vRefNum = vol;
    out.parID = dirID;
    // The spec keeps the Mac name as given; the disk name is used only to check existence.
    FSpSetName(out, macName);
    // *spec is filled before the check below, so fnfErr still hands back a location usable for
    // creating the item.
    if (spec) *spec = out;
    struct stat st;
    if (::lstat(Join(dir, disk).c_str(), &st) != 0) return errno == ENOENT ? fnfErr : OSErrFromErrno(errno);
    return noErr;
}

OSErr FSMakeFSSpecFromPath(std::string const& pathIn, FSSpec* spec) {
    if (pathIn.empty()) return paramErr;
    std::string path = pathIn;
    // A relative path is made absolute from the working directory.
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) return OSErrFromErrno(errno);
        path = Join(cwd, path);
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Trailing slashes are stripped first: "/a/b//" becomes "/a/b", and "///" becomes "/".
    if (path == "/") {
        int32_t id = 0;
        OSErr err = RegisterDirPath("/", nullptr, &id);
        return err != noErr ? err : GetDirLocation(id, spec);
    }
    std::string name = BaseName(path);
    // A final "." or ".." names a folder, which realpath resolves; the location returned is that
    // folder's own.
    if (name == "." || name == "..") {
        int32_t id = 0;
        OSErr err = GetDirIDFromPath(path, nullptr, &id);
        return err != noErr ? err : GetDirLocation(id, spec);
    }
    int16_t vol = 0;
    int32_t parent = 0;
    // Only the parent goes through realpath; the last name is kept, so a final link names the link
    // itself, not its target.
    OSErr err = GetDirIDFromPath(DirName(path), &vol, &parent);
    if (err != noErr) return err;
    std::string mac;
    err = DiskNameToMac(name, mac);
    if (err != noErr) return err;
    return FSMakeFSSpec(vol, parent, mac, spec);
}

OSErr FSpGetPath(FSSpec const& spec, std::string& path) {
    SItem item;
    OSErr err = ResolveItem(spec, item);
    if (err != noErr) return err;
    path = item.path;
    return noErr;
}

OSErr FSpGetDirID(FSSpec const& spec, int16_t* vRefNum, int32_t* dirID) {
    SItem item;
    OSErr err = ResolveItem(spec, item);
    if (err != noErr) return err;
    // An empty name: parID is already the folder's own ID.
    if (item.self) {
        if (dirID) *dirID = spec.parID;
        if (vRefNum) *vRefNum = item.vRefNum;
        return noErr;
    }
    struct stat st;
    err = StatItem(item, st);
    if (err != noErr) return err;
    // lstat: a link to a folder is not a folder here.
    if (!S_ISDIR(st.st_mode)) return errFSNotAFolder;
    // Registered under its parent's stored path joined with its disk name.
    int32_t id = CDirTable::Get().Register(item.path, st);
    if (dirID) *dirID = id;
    if (vRefNum) *vRefNum = CDirTable::Get().VolumeOf(st.st_dev);
    return noErr;
}

OSErr FindTemporaryFolder(int16_t* vRefNum, int32_t* dirID) {
    std::string base;
    // XDG_CACHE_HOME is used only when absolute, else $HOME/.cache; a relative value is ignored.
    if (char const* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') {
        base = cache;
    } else {
        char const* home = std::getenv("HOME");
        if (!home || home[0] != '/') return fnfErr;
        base = Join(home, ".cache");
    }
    // Each level is created private when missing; the last two must be ours,
    // real folders (not links) and private.
    std::string dirs[] = {base, Join(base, "fennelwright"), Join(Join(base, "fennelwright"), "tmp")};
    // The base folder is only created when missing; each of the two subfolders must be a real
    // folder owned by the effective user, and any group or other permission bits on it are
    // removed.
    for (int i = 0; i < 3; ++i) {
        if (::mkdir(dirs[i].c_str(), 0700) != 0 && errno != EEXIST) return OSErrFromErrno(errno);
        if (i == 0) continue;
        struct stat st;
        if (::lstat(dirs[i].c_str(), &st) != 0) return OSErrFromErrno(errno);
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return permErr;
        if ((st.st_mode & 0077) != 0 && ::chmod(dirs[i].c_str(), 0700) != 0) return OSErrFromErrno(errno);
    }
    return GetDirIDFromPath(dirs[2], vRefNum, dirID);
}

// ---- Catalog information -----------------------------------------------

OSErr FSpGetCatInfo(FSSpec const& spec, SCatInfo* info) {
    SItem item;
    OSErr err = ResolveItem(spec, item);
    if (err != noErr) return err;
    struct stat st;
    err = StatItem(item, st);
    if (err != noErr) return err;
    CAppleDouble ad;
    bool exists = false;
    // A damaged sidecar does not fail the call: the information then comes from stat alone.
    bool readable = ReadSidecar(item, ad, &exists) == noErr && exists;
    SCatInfo out;
    FillCatInfo(st, readable ? &ad : nullptr, &out);
    // hasSidecar reports that a sidecar exists, even one that could not be read.
    out.hasSidecar = exists;
    // The birth time is used only when no readable sidecar gives a creation date.
    ApplyBirthTime(item.path, &out, readable && ad.CreateDate() != CAppleDouble::kUnknownDate);
    if (info) *info = out;
    return noErr;
}

OSErr FSpCheckSidecar(FSSpec const& spec, std::string* why) {
    SItem item;
    OSErr err = ResolveItem(spec, item);
    if (err != noErr) return err;
    CAppleDouble ad;
    bool exists = false;
    // noErr when there is no sidecar; ioErr, with the reason in why, when one cannot be decoded.
    return ReadSidecar(item, ad, &exists, why);
}

OSErr FSpSetCatDates(FSSpec const& spec, uint32_t const* createDate, uint32_t const* modDate, uint32_t const* backupDate) {
    SItem item;
    OSErr err = ResolveItem(spec, item);
    if (err != noErr) return err;
    // Creation and backup dates live in the sidecar, the modification date in the data file; a
    // modification date alone leaves the sidecar untouched.
    if (createDate || backupDate) {
        err = UpdateSidecar(item, [&](CAppleDouble& ad, struct stat const& st) {
            int32_t c = ad.CreateDate(), b = ad.BackupDate();
            if (createDate) c = AppleDoubleFromMac(*createDate);
            // A backup date of 0 clears it to unknown.
            if (backupDate) b = *backupDate ? AppleDoubleFromMac(*backupDate) : CAppleDouble::kUnknownDate;
            // A sidecar with a backup date but no creation date gets the data file's modification
            // time as its creation date.
            if (c == CAppleDouble::kUnknownDate && b != CAppleDouble::kUnknownDate)
                c = AppleDoubleFromMac(fw::MacSecondsFromUnix(st.st_mtim.tv_sec));
            // The sidecar's modification date is the new one when given, else the data file's
            // current modification time.
            ad.SetDates(c, AppleDoubleFromMac(modDate ? *modDate : fw::MacSecondsFromUnix(st.st_mtim.tv_sec)), b);
        });
        if (err != noErr) return err;
    }
    if (modDate) {
        struct timespec ts[2];
        ts[0].tv_sec = 0;
        // The access time is kept; only the modification time changes.
        ts[0].tv_nsec = UTIME_OMIT;
        ts[1].tv_sec = fw::UnixFromMacSeconds(*modDate);
        ts[1].tv_nsec = 0;
        if (::utimensat(AT_FDCWD, item.path.c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0) return OSErrFromErrno(errno);
    }
    return noErr;
}

OSErr FSpGetFinderInfo(FSSpec const& spec, FInfo* info, FXInfo* xinfo) {
    SCatInfo ci;
    OSErr err = FSpGetCatInfo(spec, &ci);
    if (err != noErr) return err;
    // Decodes the 32 bytes FillCatInfo copied from the sidecar.
    if (info) DecodeFInfo(ci.finderInfo, *info);
    if (xinfo) DecodeFXInfo(ci.extFinderInfo, *xinfo);
    return noErr;
}

OSErr FSpSetFinderInfo(FSSpec const& spec, FInfo const* info, FXInfo const* xinfo) {
    SItem item;
    OSErr err = ResolveItem(spec, item);
    if (err != noErr) return err;
    if (!item.self && IsReservedName(FSpName(spec))) return bdNamErr;
    // Read, merge, write: a half passed as null keeps its bytes from the sidecar.
    return UpdateSidecar(item, [&](CAppleDouble& ad, struct stat const&) {
        uint8_t fi[32];
        ad.GetFinderInfo(fi);
        if (info) EncodeFInfo(*info, fi);
        if (xinfo) EncodeFXInfo(*xinfo, fi + 16);
        ad.SetFinderInfo(fi);
    });
}

OSErr FSpGetFInfo(FSSpec const& spec, FInfo* info) {
    SCatInfo ci;
    OSErr err = FSpGetCatInfo(spec, &ci);
    if (err != noErr) return err;
    // FInfo describes a file; a folder's Finder information has another layout.
    if (ci.isFolder) return notAFileErr;
    if (info) DecodeFInfo(ci.finderInfo, *info);
    return noErr;
}

OSErr FSpSetFInfo(FSSpec const& spec, FInfo const* info) {
    SCatInfo ci;
    OSErr err = FSpGetCatInfo(spec, &ci);
    if (err != noErr) return err;
    if (ci.isFolder) return notAFileErr;
    // The folder check reads the sidecar once; FSpSetFinderInfo reads it again to update it.
    return FSpSetFinderInfo(spec, info, nullptr);
}

static OSErr SetLock(FSSpec const& spec, bool locked) {
    SItem item;
    OSErr err = ResolveItem(spec, item);
    if (err != noErr) return err;
    if (!item.self && IsReservedName(FSpName(spec))) return bdNamErr;
    // The lock is kept only in the sidecar, not in the file's permission bits; the calls here that
    // check ItemLocked are what honour it.
    return UpdateSidecar(item, [&](CAppleDouble& ad, struct stat const&) { ad.SetLocked(locked); });
}

OSErr FSpSetFLock(FSSpec const& spec) { return SetLock(spec, true); }
OSErr FSpRstFLock(FSSpec const& spec) { return SetLock(spec, false); }

// ---- Forks -------------------------------------------------------------

OSErr FSpOpenDF(FSSpec const& spec, int8_t permission, int16_t* refNum) { return OpenFork(spec, permission, false, refNum); }
OSErr FSpOpenRF(FSSpec const& spec, int8_t permission, int16_t* refNum) { return OpenFork(spec, permission, true, refNum); }

OSErr FSRead(int16_t refNum, long* count, void* buffer) {
    // Three sources: a resource fork read in place from the sidecar, one in memory, or the data
    // file. Asking past the end returns what there is and eofErr: a 100-byte fork at mark 90 asked
    // for 20 gives 10, mark 100.
    SFork* f = CForkTable::Get().Find(refNum);
    if (!f) return rfNumErr;
    if (!count || *count < 0) return paramErr;
    long want = *count;
    long got = 0;
    if (f->rsrc && f->sidecarFd >= 0) {
        long size = long(f->forkLength);
        long avail = f->mark < size ? size - f->mark : 0;
        got = std::min(want, avail);
        // In-place reads are offset by where the fork starts in the sidecar.
        if (got > 0 && !PreadAll(f->sidecarFd, f->forkOffset + uint64_t(f->mark), static_cast<uint8_t*>(buffer),
                                 size_t(got))) {
            *count = 0;
            // Nothing is counted as read and the mark does not move.
            return ioErr;  // the sidecar was cut short meanwhile
        }
    } else if (f->rsrc) {
        long size = long(f->bytes.size());
        long avail = f->mark < size ? size - f->mark : 0;
        got = std::min(want, avail);
        if (got > 0) std::memcpy(buffer, f->bytes.data() + f->mark, size_t(got));
    } else {
        while (got < want) {
            // pread at the mark, so the descriptor's own offset is never used; a short read loops,
            // and 0 bytes means end of file.
            ssize_t n = ::pread(f->fd, static_cast<char*>(buffer) + got, size_t(want - got), f->mark + got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                *count = got;
                f->mark += got;
                return OSErrFromErrno(errno);
            }
            if (n == 0) break;
            got += n;
        }
    }
    f->mark += got;
    *count = got;
    return got < want ? eofErr : noErr;
}

OSErr FSWrite(int16_t refNum, long* count, void const* buffer) {
    SFork* f = CForkTable::Get().Find(refNum);
    if (!f) return rfNumErr;
    if (!f->writable) return wrPermErr;
    if (!count || *count < 0) return paramErr;
    long want = *count;
    long done = 0;
    if (f->rsrc) {
        // Only in-memory resource forks are ever writable (in-place forks are opened read-only),
        // so writing past the end grows the vector, zero-filled: mark 100 on 50 bytes with 10 to
        // write gives 110 bytes, 50..99 zero.
        if (size_t(f->mark) + size_t(want) > f->bytes.size()) f->bytes.resize(size_t(f->mark + want));
        if (want > 0) std::memcpy(f->bytes.data() + f->mark, buffer, size_t(want));
        done = want;
        f->dirty = true;
    } else {
        while (done < want) {
            ssize_t n = ::pwrite(f->fd, static_cast<char const*>(buffer) + done, size_t(want - done), f->mark + done);
            if (n < 0 && errno == EINTR) continue;
            // A pwrite of 0 bytes is reported as ioErr rather than looped on.
            if (n <= 0) {
                *count = done;
                f->mark += done;
                return n < 0 ? OSErrFromErrno(errno) : ioErr;
            }
            done += n;
        }
    }
    f->mark += done;
    *count = done;
    return noErr;
}

OSErr GetEOF(int16_t refNum, long* logicalEOF) {
    SFork* f = CForkTable::Get().Find(refNum);
    if (!f) return rfNumErr;
    if (f->rsrc) {
        *logicalEOF = f->sidecarFd >= 0 ? long(f->forkLength) : long(f->bytes.size());
        return noErr;
    }
    struct stat st;
    if (::fstat(f->fd, &st) != 0) return OSErrFromErrno(errno);
    *logicalEOF = long(st.st_size);
    return noErr;
}

OSErr SetEOF(int16_t refNum, long logicalEOF) {
    SFork* f = CForkTable::Get().Find(refNum);
    if (!f) return rfNumErr;
    if (!f->writable) return wrPermErr;
    if (logicalEOF < 0) return paramErr;
    if (f->rsrc) {
        // Growing a resource fork fills the new bytes with zeros.
        f->bytes.resize(size_t(logicalEOF));
        f->dirty = true;
    } else if (::ftruncate(f->fd, logicalEOF) != 0) {
        return OSErrFromErrno(errno);
    }
    // The mark never stays past the new end.
    if (f->mark > logicalEOF) f->mark = logicalEOF;
    return noErr;
}

OSErr GetFPos(int16_t refNum, long* position) {
    SFork* f = CForkTable::Get().Find(refNum);
    if (!f) return rfNumErr;
    *position = f->mark;
    return noErr;
}

OSErr SetFPos(int16_t refNum, int16_t positionMode, long positionOffset) {
    SFork* f = CForkTable::Get().Find(refNum);
    if (!f) return rfNumErr;
    long eof = 0;
    // The end is needed for fsFromLEOF and for the bound below.
    OSErr err = GetEOF(refNum, &eof);
    if (err != noErr) return err;
    long pos;
    switch (positionMode) {
    case fsAtMark: return noErr;
    case fsFromStart: pos = positionOffset; break;
    case fsFromLEOF: pos = eof + positionOffset; break;
    case fsFromMark: pos = f->mark + positionOffset; break;
    default: return paramErr;
    }
    if (pos < 0) return posErr;
    // The mark never goes past the end: with an end of 100, fsFromStart 150 leaves the mark at 100
    // and returns eofErr, while fsFromLEOF -10 gives 90.
    if (pos > eof) {
        f->mark = eof;
        return eofErr;
    }
    f->mark = pos;
    return noErr;
}

OSErr FSClose(int16_t refNum) {
    // Taken out first, so the reference number is free whatever happens below.
    std::unique_ptr<SFork> f = CForkTable::Get().Take(refNum);
    if (!f) return rfNumErr;
    if (!f->rsrc) {
        if (::close(f->fd) != 0) return OSErrFromErrno(errno);
        return noErr;
    }
    if (f->sidecarFd >= 0) ::close(f->sidecarFd);
    // An unchanged resource fork needs no write.
    if (!f->dirty) return noErr;
    // The whole fork goes back into the sidecar; an error is returned though the reference number
    // is already gone.
    return WriteResourceBytes(f->item, f->bytes);
}

OSErr FSpReadFork(FSSpec const& spec, bool resourceFork, std::vector<uint8_t>& bytes) {
    bytes.clear();
    SItem item;
    struct stat st;
    OSErr err = ResolveFile(spec, false, item, st);
    if (err != noErr) return err;
    if (resourceFork) {
        CAppleDouble ad;
        bool exists = false;
        // With no sidecar the fork is empty and the call succeeds.
        err = ReadSidecarWithFork(item, ad, &exists);
        if (err != noErr) return err;
        bytes = ad.ResourceFork();
        return noErr;
    }
    int fd = -1;
    err = OpenDataFile(item, O_RDONLY, fd, st);
    if (err != noErr) return err;
    // The buffer grows with what is read, never ahead of it on the file's
    // word alone.
    if (uint64_t(st.st_size) > kMaxForkInMemory) {
        ::close(fd);
        return ioErr;
    }
    uint8_t piece[65536];
    for (;;) {
        ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            bytes.clear();
            return OSErrFromErrno(e);
        }
        if (n == 0) break;
        if (bytes.size() + size_t(n) > kMaxForkInMemory) {
            ::close(fd);
            bytes.clear();
            return ioErr;
        }
        bytes.insert(bytes.end(), piece, piece + n);
    }
    ::close(fd);
    return noErr;
}

OSErr FSpWriteResourceFork(FSSpec const& spec, std::vector<uint8_t> const& bytes) {
    SItem item;
    struct stat st;
    OSErr err = ResolveFile(spec, true, item, st);
    if (err != noErr) return err;
    // The same checks OpenFork makes for writing: lock, then write permission on the data file.
    if (ItemLocked(item)) return fLckdErr;
    if (::access(item.path.c_str(), W_OK) != 0) return OSErrFromErrno(errno);
    return WriteResourceBytes(item, bytes);
}

OSErr FSpCopySidecarEntries(FSSpec const& source, FSSpec const& target) {
    SItem from, to;
    // The source may be anything that resolves; the target must pass the change checks.
    OSErr err = ResolveItem(source, from);
    if (err != noErr) return err;
    err = ResolveItemForChange(target, to);
    if (err != noErr) return err;
    CAppleDouble ad;
    bool exists = false;
    err = ReadSidecar(from, ad, &exists);
    // No source sidecar: nothing to copy, noErr; a damaged one returns its error.
    if (err != noErr || !exists) return err;
    // Every entry but the resource fork is copied over the target's, with the filler; PutEntry
    // keeps each entry's old offset so an attribute block moves correctly, and the copy is left
    // unlocked.
    return UpdateSidecar(to, [&](CAppleDouble& out, struct stat const&) {
        out.SetFiller(ad.Filler());
        for (auto const& e : ad.Entries())
            if (e.id != CAppleDouble::kResourceFork) out.PutEntry(e);
        out.SetLocked(false);
    });
}

// ---- Creating, deleting, renaming, moving, exchanging --------------------

OSErr FSpCreate(FSSpec const& spec, OSType creator, OSType fileType, ScriptCode) {
    SItem item;
    OSErr err = ResolveItemForChange(spec, item);
    if (err != noErr) return err;
    // O_EXCL: an existing name fails with EEXIST, hence dupFNErr; O_NOFOLLOW refuses a link in its
    // place.
    int fd = ::open(item.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return OSErrFromErrno(errno);
    ::close(fd);
    // A sidecar left at this name by an earlier item must not give the new file its forks or
    // Finder information.
    DropOrphanSidecar(item);
    // Without a type or creator no sidecar is written.
    if (creator || fileType) {
        err = UpdateSidecar(item, [&](CAppleDouble& ad, struct stat const&) {
            uint8_t fi[32] = {};
            Put32(fi, fileType);
            Put32(fi + 4, creator);
            ad.SetFinderInfo(fi);
        });
        if (err != noErr) {
            ::unlink(item.path.c_str());
            return err;
        }
    }
    return noErr;
}

OSErr FSpDirCreate(FSSpec const& spec, ScriptCode, int32_t* newDirID) {
    SItem item;
    OSErr err = ResolveItemForChange(spec, item);
    if (err != noErr) return err;
    // Mode 0777 is narrowed by the process umask.
    if (::mkdir(item.path.c_str(), 0777) != 0) return OSErrFromErrno(errno);
    DropOrphanSidecar(item);
    // The new folder gets its ID at once.
    return RegisterDirPath(item.path, nullptr, newDirID);
}

namespace {

// A folder that holds nothing but sidecars of items that are gone can be
// deleted: those files are ours and invisible to the user. Anything else in
// it keeps it (false).
bool DropOrphanedSidecarsIn(std::string const& dirPath) {
    int fd = ::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // fdopendir takes the descriptor it is given and closedir closes it, so a duplicate is used
    // for listing and fd stays open for fstatat, openat and unlinkat.
    int listfd = ::dup(fd);
    DIR* d = listfd >= 0 ? ::fdopendir(listfd) : nullptr;
    if (!d) {
        if (listfd >= 0) ::close(listfd);
        ::close(fd);
        return false;
    }
    std::vector<std::string> orphans;
    bool onlyOrphans = true;
    while (struct dirent* e = ::readdir(d)) {
        char const* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        struct stat st;
        // An orphan is a "._" regular file with no item under its name minus the prefix, whose
        // first four bytes are the AppleDouble magic: "._a" with no "a" qualifies; ".DS_Store" or
        // a "._a" beside "a" stops the scan.
        bool sidecar = n[0] == '.' && n[1] == '_' && ::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISREG(st.st_mode) && ::fstatat(fd, n + 2, &st, AT_SYMLINK_NOFOLLOW) != 0;
        if (sidecar) {
            uint8_t magic[4] = {};
            int sfd = ::openat(fd, n, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            sidecar = sfd >= 0 && ::read(sfd, magic, 4) == 4 && Get32(magic) == CAppleDouble::kMagic;
            if (sfd >= 0) ::close(sfd);
        }
        if (!sidecar) {
            onlyOrphans = false;
            break;
        }
        orphans.emplace_back(n);
    }
    ::closedir(d);
    // Nothing is removed unless every entry qualified; a failed unlink makes the result false.
    bool ok = onlyOrphans;
    if (ok)
        for (auto const& n : orphans)
            if (::unlinkat(fd, n.c_str(), 0) != 0) ok = false;
    ::close(fd);
    return ok;
}

}  // namespace

OSErr FSpDelete(FSSpec const& spec) {
    SItem item;
    OSErr err;
    std::string name = FSpName(spec);
    // A "._" name is deletable only as an orphan sidecar.
    if (!name.empty() && IsReservedName(name)) {
        // An orphaned sidecar may go; one whose item is there may not.
        err = ResolveItem(spec, item);
        if (err != noErr) return err;
        struct stat owner;
        // "._x" is refused while "x" exists; a name of just "._" has no owner to check.
        if (name.size() > 2 && ::lstat(Join(item.dir, item.diskName.substr(2)).c_str(), &owner) == 0) return bdNamErr;
        if (::unlink(item.path.c_str()) != 0) return OSErrFromErrno(errno);
        return noErr;
    }
    err = ResolveItemForChange(spec, item);
    if (err != noErr) return err;
    struct stat st;
    err = StatItem(item, st);
    if (err != noErr) return err;
    // A locked item cannot be deleted.
    if (ItemLocked(item)) return fLckdErr;
    if (S_ISDIR(st.st_mode)) {
        if (::rmdir(item.path.c_str()) != 0) {
            int e = errno;
            // A folder that is not empty may hold only orphaned sidecars; those are removed and
            // rmdir tried once more, else fBsyErr.
            if ((e != ENOTEMPTY && e != EEXIST) || !DropOrphanedSidecarsIn(item.path) || ::rmdir(item.path.c_str()) != 0)
                return (e == EEXIST || e == ENOTEMPTY) ? fBsyErr : OSErrFromErrno(e);
        }
    } else if (::unlink(item.path.c_str()) != 0) {
        return OSErrFromErrno(errno);
    }
    // The item's own sidecar is removed after it.
    std::string sidecar = Join(item.SidecarDir(), item.SidecarName());
    ::unlink(sidecar.c_str());  // nothing there is fine; a leftover is an orphan that nothing adopts
    return noErr;
}

namespace {

// Moves an item and its sidecar from `from` to `to` (both resolved), never
// replacing anything.
OSErr MoveWithSidecar(SItem const& from, SItem const& to, bool isDir) {
    // The item moves first, never over anything already there.
    int e = RenameNoReplace(from.path, to.path);
    if (e != 0) {
        // rename gives EINVAL when a folder would move into itself or below itself.
        if (e == EINVAL && isDir) return badMovErr;
        return OSErrFromErrno(e);
    }
    std::string fromSide = Join(from.SidecarDir(), from.SidecarName());
    std::string toSide = Join(to.SidecarDir(), to.SidecarName());
    struct stat st;
    bool hasSidecar = ::lstat(fromSide.c_str(), &st) == 0;
    // A sidecar already at the new name belongs to nothing: it must not be
    // inherited.
    ::unlink(toSide.c_str());
    if (hasSidecar) {
        // The sidecar name gains two bytes, so a new name within NAME_MAX can still leave no room
        // for its sidecar.
        if (to.SidecarName().size() > NAME_MAX) e = ENAMETOOLONG;
        else e = RenameNoReplace(fromSide, toSide);
        if (e != 0) {
            // Put the item back so it keeps its forks.
            ::renameat2(AT_FDCWD, to.path.c_str(), AT_FDCWD, from.path.c_str(), RENAME_NOREPLACE);
            return OSErrFromErrno(e);
        }
    }
    // Folders below a moved folder keep their IDs; their stored paths follow.
    if (isDir) CDirTable::Get().Moved(from.path, to.path);
    return noErr;
}

}  // namespace

OSErr FSpRename(FSSpec const& spec, std::string_view newName) {
    SItem item;
    OSErr err = ResolveItemForChange(spec, item);
    if (err != noErr) return err;
    if (newName.empty()) return paramErr;
    if (IsReservedName(newName)) return bdNamErr;
    SItem to = item;
    err = MacNameToDisk(newName, to.diskName);
    if (err != noErr) return err;
    to.path = Join(to.dir, to.diskName);
    struct stat st;
    err = StatItem(item, st);
    if (err != noErr) return err;
    if (ItemLocked(item)) return fLckdErr;
    // Same path: nothing to do.
    if (to.path == item.path) return noErr;
    // The item stays in its folder; only its name and its sidecar's change.
    return MoveWithSidecar(item, to, S_ISDIR(st.st_mode));
}

OSErr FSpCatMove(FSSpec const& spec, FSSpec const& destFolder) {
    SItem item;
    OSErr err = ResolveItemForChange(spec, item);
    if (err != noErr) return err;
    struct stat st;
    err = StatItem(item, st);
    if (err != noErr) return err;
    int32_t destID = 0;
    err = FSpGetDirID(destFolder, nullptr, &destID);
    // A destination that is not a folder reports dirNFErr.
    if (err == errFSNotAFolder) return dirNFErr;
    if (err != noErr) return err;
    SItem to;
    err = CDirTable::Get().Resolve(destID, to.dir, &to.vRefNum);
    if (err != noErr) return err;
    to.diskName = item.diskName;
    to.path = Join(to.dir, to.diskName);
    if (to.path == item.path) return noErr;
    // A folder cannot move into itself or below itself: "/a" into "/a/b" matches the prefix "/a/".
    if (S_ISDIR(st.st_mode) && (to.dir == item.path || to.dir.compare(0, item.path.size() + 1, item.path + "/") == 0))
        return badMovErr;
    // The disk name is kept; only the folder changes.
    return MoveWithSidecar(item, to, S_ISDIR(st.st_mode));
}

OSErr FSpExchangeFiles(FSSpec const& a, FSSpec const& b) {
    SItem ia, ib;
    OSErr err = ResolveItemForChange(a, ia);
    if (err != noErr) return err;
    err = ResolveItemForChange(b, ib);
    if (err != noErr) return err;
    struct stat sa, sb;
    if ((err = StatItem(ia, sa)) != noErr) return err;
    if ((err = StatItem(ib, sb)) != noErr) return err;
    if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode)) return notAFileErr;
    if (sa.st_dev != sb.st_dev) return diffVolErr;
    // A file cannot be exchanged with itself (the same inode under two names).
    if (sa.st_ino == sb.st_ino) return paramErr;
    CAppleDouble adA, adB;
    bool exA = false, exB = false;
    CFdCloser fdA, fdB;
    if ((err = ReadSidecar(ia, adA, &exA, nullptr, &fdA.fd)) != noErr) return err;
    if ((err = ReadSidecar(ib, adB, &exB, nullptr, &fdB.fd)) != noErr) return err;
    // Both sidecars stay open, so their deferred forks can still be copied after the renames
    // below.
    if ((exA && adA.Locked()) || (exB && adB.Locked())) return fLckdErr;

    // The data files change places...
    if (::renameat2(AT_FDCWD, ia.path.c_str(), AT_FDCWD, ib.path.c_str(), RENAME_EXCHANGE) != 0) {
        // RENAME_EXCHANGE swaps the two names in one step; only EINVAL or ENOSYS, meaning the swap
        // is unsupported, leads to the fallback.
        if (errno != EINVAL && errno != ENOSYS) return OSErrFromErrno(errno);
        // ...or, where the file system cannot swap, by three renames.
        std::string tmp;
        // A free temporary name in the first file's folder, "<pid>.<i>" tried for i from 0 to 99;
        // none free gives dupFNErr.
        for (int i = 0; i < 100 && tmp.empty(); ++i) {
            char buf[64];
            std::snprintf(buf, sizeof buf, ".fwx%d.%d", int(::getpid()), i);
            std::string cand = Join(ia.dir, buf);
            struct stat st;
            if (::lstat(cand.c_str(), &st) != 0 && errno == ENOENT) tmp = cand;
        }
        if (tmp.empty()) return dupFNErr;
        int e = RenameNoReplace(ia.path, tmp);
        if (e != 0) return OSErrFromErrno(e);
        e = RenameNoReplace(ib.path, ia.path);
        // Each failed step undoes the steps before it.
        if (e != 0) {
            ::rename(tmp.c_str(), ia.path.c_str());
            return OSErrFromErrno(e);
        }
        e = RenameNoReplace(tmp, ib.path);
        if (e != 0) {
            ::rename(ia.path.c_str(), ib.path.c_str());
            ::rename(tmp.c_str(), ia.path.c_str());
            return OSErrFromErrno(e);
        }
    }
    // Permissions stay with the names.
    ::chmod(ia.path.c_str(), sa.st_mode & 07777);
    ::chmod(ib.path.c_str(), sb.st_mode & 07777);

    // ...and so do the resource forks, while Finder information stays.
    // (A deferred fork is copied from the sidecar it was read from, still open.)
    if (adA.Find(CAppleDouble::kResourceFork) || adB.Find(CAppleDouble::kResourceFork)) {
        CAppleDouble newA = adA, newB = adB;
        newA.TakeResourceForkEntry(adB);
        newB.TakeResourceForkEntry(adA);
        // A's new fork came from B's sidecar, so its deferred bytes are copied from fdB, and B's
        // from fdA.
        err = WriteSidecar(ia, newA, sa.st_mode, fdB.fd);
        if (err == noErr) {
            err = WriteSidecar(ib, newB, sb.st_mode, fdA.fd);
            // fdA still refers to A's original sidecar file, even after the rename replaced its
            // name, so A's sidecar can be written back from adA.
            if (err != noErr) WriteSidecar(ia, adA, sa.st_mode, fdA.fd);
        }
        if (err != noErr) {
            // Undo the data swap so that each file stays whole.
            ::renameat2(AT_FDCWD, ia.path.c_str(), AT_FDCWD, ib.path.c_str(), RENAME_EXCHANGE);
            ::chmod(ia.path.c_str(), sa.st_mode & 07777);
            ::chmod(ib.path.c_str(), sb.st_mode & 07777);
            return err;
        }
    }
    return noErr;
}

// ---- Folder listing --------------------------------------------------------

struct CDirReader::Impl {
    // dirfd stays open for per-entry fstatat and sidecar reads; names is the listing taken at
    // Open; sidecars holds the "._" names for quick lookup.
    int dirfd = -1;
    std::vector<std::string> names;
    std::unordered_set<std::string> sidecars;  // "._" names present
    size_t next = 0;
};

CDirReader::CDirReader() = default;

CDirReader::~CDirReader() { Close(); }

// Safe to call more than once: mImpl is cleared after the first.
void CDirReader::Close() {
    if (mImpl) {
        if (mImpl->dirfd >= 0) ::close(mImpl->dirfd);
        delete mImpl;
        mImpl = nullptr;
    }
}

OSErr CDirReader::Open(int32_t dirID) {
    Close();
    std::string path;
    struct stat want;
    // The folder must still be the one its ID was registered for.
    OSErr err = CDirTable::Get().Resolve(dirID, path, &mVRefNum, &want);
    if (err != noErr) return err;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return OSErrFromErrno(errno);
    struct stat st;
    // The folder opened must be the one just resolved; if its path now names another folder, the
    // listing is refused.
    if (::fstat(fd, &st) != 0 || st.st_dev != want.st_dev || st.st_ino != want.st_ino) {
        ::close(fd);
        return dirNFErr;
    }
    int listfd = ::dup(fd);
    DIR* d = listfd >= 0 ? ::fdopendir(listfd) : nullptr;
    if (!d) {
        if (listfd >= 0) ::close(listfd);
        ::close(fd);
        return OSErrFromErrno(errno);
    }
    mImpl = new Impl;
    mImpl->dirfd = fd;
    mDirID = dirID;
    // The whole listing is read at Open; later changes are not seen, except that entries gone
    // since are skipped by Next.
    while (struct dirent* e = ::readdir(d)) {
        char const* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        if (n[0] == '.' && n[1] == '_') mImpl->sidecars.insert(n);
        mImpl->names.emplace_back(n);
    }
    ::closedir(d);
    return noErr;
}

OSErr CDirReader::Next(SDirEntry& out, bool wantInfo) {
    if (!mImpl) return errFSNoMoreItems;
    while (mImpl->next < mImpl->names.size()) {
        std::string const& name = mImpl->names[mImpl->next++];
        out.diskName = name;
        out.macName.clear();
        out.info = SCatInfo();
        // A sidecar is skipped while its item exists: in a folder with "a", "._a" and "._b" but no
        // "b", Next gives "a" and "._b". A name of just "._" is always listed.
        if (name.size() > 2 && name[0] == '.' && name[1] == '_') {
            // A sidecar is listed only when its item is gone (an orphan).
            struct stat owner;
            if (::fstatat(mImpl->dirfd, name.c_str() + 2, &owner, AT_SYMLINK_NOFOLLOW) == 0) continue;
        }
        OSErr err = DiskNameToMac(name, out.macName);
        // The entry is consumed, so the caller can call again to go on with the next name.
        if (err != noErr) return err == bdNamErr ? kNameNotMacRoman : err;
        // Without wantInfo only the names are filled.
        if (!wantInfo) return noErr;
        struct stat st;
        if (::fstatat(mImpl->dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // gone since the listing
            return OSErrFromErrno(errno);
        }
        CAppleDouble ad;
        bool readable = false;
        // The sidecar is looked up in the listing taken at Open, so items without one cost no
        // openat.
        if (!mImpl->sidecars.empty()) {
            std::string side = kSidecarPrefix + name;
            if (mImpl->sidecars.count(side)) {
                bool exists = false;
                readable = ReadSidecarAt(mImpl->dirfd, side, ad, &exists) == noErr && exists;
                out.info.hasSidecar = exists;
            }
        }
        // FillCatInfo resets info and marks a sidecar only when it was readable; the saved flag
        // keeps a damaged sidecar reported as present.
        bool hadSidecar = out.info.hasSidecar;
        FillCatInfo(st, readable ? &ad : nullptr, &out.info);
        out.info.hasSidecar = hadSidecar;
        return noErr;
    }
    return errFSNoMoreItems;
}
