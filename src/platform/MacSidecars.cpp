// Sidecars: reading and writing them, and the catalog information they hold.

#include "platform/MacFilesPrivate.h"
#include "platform/BigEndian.h"
#include "platform/MacClock.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <fcntl.h>

namespace {

using namespace fw::be;

constexpr int64_t kAppleDoubleEpoch = 946684800; // 2000-01-01 00:00:00 GMT in Unix seconds

// Turns a Mac date into AppleDouble's signed seconds since 2000 by going through Unix time. For
// example, Unix 946684860 gives 60. Dates outside the int32_t range are pinned to the nearest end,
// and the lower end is INT32_MIN + 1, never INT32_MIN itself.
int32_t AppleDoubleFromMac(uint32_t mac)
{
    int64_t v = int64_t(fw::UnixFromMacSeconds(mac)) - kAppleDoubleEpoch;
    v = std::clamp<int64_t>(v, int64_t(INT32_MIN) + 1, INT32_MAX);
    return int32_t(v);
}

// The reverse of AppleDoubleFromMac. The epoch is added back in 64 bits before making a time_t, so
// dates before 2000 work: -60 gives Unix 946684740.
uint32_t MacFromAppleDouble(int32_t ad)
{
    return fw::MacSecondsFromUnix(std::time_t(int64_t(ad) + kAppleDoubleEpoch));
}
// Anything that is not a regular file, a folder or a symlink, such as a device, FIFO or socket, is
// reported as kSpecial.
ENodeKind KindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return ENodeKind::kFile;
    if (S_ISDIR(mode))
        return ENodeKind::kFolder;
    if (S_ISLNK(mode))
        return ENodeKind::kSymlink;
    return ENodeKind::kSpecial;
}

// Loops because write may accept fewer bytes than asked. It retries on EINTR. On any other failure
// it stores errno in err and returns false; on success err is left untouched.
bool WriteAll(int fd, uint8_t const* bytes, size_t length, int& err)
{
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::write(fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Birth time when the file system knows it.
void ApplyBirthTime(std::string const& path, SCatInfo* info, bool fromSidecar)
{
    // A creation date stored in the sidecar takes precedence over the file system's birth time.
    if (fromSidecar)
        return;
    struct statx sx;
    // STATX_BTIME is only a request: the birth time is used only when the returned stx_mask
    // carries the bit. Otherwise createDate keeps the value FillCatInfo gave it.
    // AT_SYMLINK_NOFOLLOW reads a symlink's own time.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        info->createDate = fw::MacSecondsFromUnix(std::time_t(sx.stx_btime.tv_sec));
}

} // namespace

namespace fw::macfiles {

// Reads exactly length bytes at offset without moving the file position. Returns false on an
// error, or on end of file (n == 0) before everything has arrived. EINTR is retried.
bool PreadAll(int fd, uint64_t offset, uint8_t* out, size_t length)
{
    size_t got = 0;
    while (got < length) {
        ssize_t n = ::pread(fd, out + got, length - got, off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

// When ad was decoded with its resource fork left on disk, this reads that fork from fd and hands
// the bytes to ad. fd must be the sidecar's own descriptor, as kept by ReadSidecar. Forks above
// kMaxForkInMemory are refused before anything is read. A fork that is not deferred needs no work.
OSErr LoadDeferredFork(int fd, CAppleDouble& ad, std::string* why)
{
    if (!ad.ForkDeferred())
        return noErr;
    uint64_t offset = ad.DeferredForkOffset();
    uint64_t length = ad.DeferredForkLength();
    if (length > kMaxForkInMemory) {
        if (why)
            *why = "the resource fork is too large";
        return ioErr;
    }
    std::vector<uint8_t> bytes;
    uint8_t piece[65536];
    while (bytes.size() < length) {
        // Reads in pieces of at most 64 KiB: a 100000-byte fork takes 65536 bytes, then 34464.
        size_t want = size_t(std::min<uint64_t>(sizeof piece, length - bytes.size()));
        if (!PreadAll(fd, offset + bytes.size(), piece, want)) {
            if (why)
                *why = "the resource fork is cut short";
            return ioErr;
        }
        bytes.insert(bytes.end(), piece, piece + want);
    }
    ad.SetResourceFork(std::move(bytes));
    return noErr;
}

// ad, *exists and *keepFd are reset first, so every return leaves them defined. A missing sidecar
// is noErr with exists false. Only a sidecar that exists but cannot be opened, is not a regular
// file, or fails to decode gives an error.
OSErr ReadSidecarAt(int dirfd, std::string const& name, CAppleDouble& ad, bool* exists, std::string* why, int* keepFd)
{
    ad = CAppleDouble();
    if (exists)
        *exists = false;
    if (keepFd)
        *keepFd = -1;
    if (name.size() > NAME_MAX)
        return noErr; // an item with a name this long cannot have one
    // O_NOFOLLOW makes a symlink with the sidecar's name fail with ELOOP, reported as ioErr.
    // O_NONBLOCK keeps a FIFO with that name from blocking the open; fstat then rejects it as not
    // regular.
    int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return noErr;
        if (why)
            *why = "cannot open the sidecar";
        return errno == ELOOP ? ioErr : OSErrFromErrno(errno);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (why)
            *why = "the sidecar is not a plain file";
        return ioErr;
    }
    if (exists)
        *exists = true;
    OSErr err = noErr;
    if (st.st_size > 0) { // an empty one kept nothing
        // DecodeFrom pulls bytes through this reader at any offset within st_size, so the record
        // is read straight from the open descriptor.
        auto read = [fd](uint64_t off, uint8_t* out, size_t len) { return PreadAll(fd, off, out, len); };
        if (!ad.DecodeFrom(read, uint64_t(st.st_size), why))
            err = ioErr;
    }
    // The descriptor is handed back only on success, so the caller can later read a deferred fork
    // from the very file that was decoded. This holds even if the sidecar has since been replaced
    // by rename.
    if (keepFd && err == noErr)
        *keepFd = fd;
    else
        ::close(fd);
    return err;
}

// Opens the item's sidecar folder and looks the name up relative to it. An empty SidecarDir reads
// as having no sidecar. A folder that fails to open returns its mapped errno, with no reason set.
OSErr ReadSidecar(SItem const& item, CAppleDouble& ad, bool* exists, std::string* why, int* keepFd)
{
    if (keepFd)
        *keepFd = -1;
    std::string dir = item.SidecarDir();
    if (dir.empty()) {
        ad = CAppleDouble();
        if (exists)
            *exists = false;
        return noErr;
    }
    int dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0)
        return OSErrFromErrno(errno);
    OSErr err = ReadSidecarAt(dirfd, item.SidecarName(), ad, exists, why, keepFd);
    ::close(dirfd);
    return err;
}

OSErr ReadSidecarWithFork(SItem const& item, CAppleDouble& ad, bool* exists, std::string* why)
{
    CFdCloser fd;
    // On failure keepFd stays -1 and the fork is not loaded. When nothing is deferred,
    // LoadDeferredFork returns noErr at once.
    OSErr err = ReadSidecar(item, ad, exists, why, &fd.fd);
    if (err == noErr)
        err = LoadDeferredFork(fd.fd, ad, why);
    return err;
}

// Replaces the sidecar through a temporary file in the same folder and a rename; an empty record
// removes the sidecar instead. A deferred fork is copied from forkFd, which must then be given.
// The new file takes the item's read and write bits plus owner read-write, and no execute bits: an
// item of mode 0755 gives 0644, and so does one of 0444.
OSErr WriteSidecar(SItem const& item, CAppleDouble const& ad, mode_t itemMode, int forkFd)
{
    std::string dir = item.SidecarDir();
    if (dir.empty())
        return paramErr;
    if (ad.ForkDeferred() && forkFd < 0)
        return paramErr;
    std::string name = item.SidecarName();
    // A name over NAME_MAX cannot exist on disk. Removing such a sidecar therefore succeeds as a
    // no-op, but writing one fails with bdNamErr.
    bool fits = name.size() <= NAME_MAX;
    std::string path = Join(dir, name);
    if (ad.IsEmpty()) {
        // A sidecar that is already gone counts as removed.
        if (fits && ::unlink(path.c_str()) != 0 && errno != ENOENT)
            return OSErrFromErrno(errno);
        return noErr;
    }
    if (!fits)
        return bdNamErr;
    std::vector<uint8_t> bytes;
    ad.Encode(bytes);
    // Creating the temporary file in the same folder keeps the rename within one file system.
    // mkostemp fills in the XXXXXX inside tmpl itself, and that name is later used for the rename
    // or the unlink.
    std::string tmpl = Join(dir, "._fwtmpXXXXXX");
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return OSErrFromErrno(errno);
    int err = 0;
    bool ok = WriteAll(fd, bytes.data(), bytes.size(), err);
    // The deferred fork's bytes go straight after the encoded record, 4 KiB at a time, from the
    // old sidecar's descriptor.
    if (ok && ad.ForkDeferred()) {
        uint8_t piece[4096];
        uint64_t from = ad.DeferredForkOffset(), left = ad.DeferredForkLength();
        while (ok && left > 0) {
            size_t want = size_t(std::min<uint64_t>(sizeof piece, left));
            if (!PreadAll(forkFd, from, piece, want)) {
                err = EIO; // the old sidecar was cut short meanwhile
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
    if (!err)
        ::fchmod(fd, (itemMode & 0666) | 0600);
    // close can report a write error that arrives late, so it is checked like the writes.
    if (::close(fd) != 0 && !err)
        err = errno;
    // rename swaps the new sidecar in for the old one in one step, so readers see either the old
    // or the new file.
    if (!err && ::rename(tmpl.c_str(), path.c_str()) != 0)
        err = errno;
    // On any failure the temporary file is removed and the old sidecar is left as it was.
    if (err) {
        ::unlink(tmpl.c_str());
        return OSErrFromErrno(err);
    }
    return noErr;
}

// lstat describes a symlink itself, not its target. A missing item becomes fnfErr.
OSErr StatItem(SItem const& item, struct stat& st)
{
    if (::lstat(item.path.c_str(), &st) != 0)
        return errno == ENOENT ? fnfErr : OSErrFromErrno(errno);
    return noErr;
}

// Resolves for reading or for change as asked. It rejects an item marked self, and anything that
// lstat does not report as a regular file, including a symlink to one.
OSErr ResolveFile(FSSpec const& spec, bool forChange, SItem& item, struct stat& st)
{
    OSErr err = forChange ? ResolveItemForChange(spec, item) : ResolveItem(spec, item);
    if (err != noErr)
        return err;
    if (item.self)
        return notAFileErr;
    err = StatItem(item, st);
    if (err != noErr)
        return err;
    return S_ISREG(st.st_mode) ? noErr : notAFileErr;
}

// Any failure to read the sidecar, or a missing sidecar, counts as unlocked.
bool ItemLocked(SItem const& item)
{
    CAppleDouble ad;
    bool exists = false;
    return ReadSidecar(item, ad, &exists) == noErr && exists && ad.Locked();
}

// Sets only the modification time to now and leaves the access time alone (UTIME_OMIT). With these
// special nanosecond values tv_sec is ignored.
OSErr TouchData(std::string const& path)
{
    struct timespec ts[2];
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_nsec = UTIME_NOW;
    ts[0].tv_sec = ts[1].tv_sec = 0;
    if (::utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0)
        return OSErrFromErrno(errno);
    return noErr;
}

// Starts from a default SCatInfo and fills it from stat. modDate, when given, replaces st_mtime,
// and createDate falls back to that date. With a sidecar, its 32-byte Finder record is split into
// the two 16-byte halves, and type, creator and flags are read big-endian at offsets 0, 4 and 8.
// Type, creator and both fork lengths are filled for regular files only.
void FillCatInfo(struct stat const& st, CAppleDouble const* ad, SCatInfo* info, uint32_t const* modDate)
{
    *info = SCatInfo();
    info->kind = KindOf(st.st_mode);
    info->isFolder = info->kind == ENodeKind::kFolder;
    info->mode = st.st_mode;
    info->device = st.st_dev;
    info->inode = st.st_ino;
    info->dataLength = info->kind == ENodeKind::kFile ? uint64_t(st.st_size) : 0;
    info->modDate = modDate ? *modDate : fw::MacSecondsFromUnix(st.st_mtim.tv_sec);
    info->createDate = info->modDate;
    if (ad) {
        info->hasSidecar = true;
        uint8_t fi[32];
        ad->GetFinderInfo(fi);
        std::memcpy(info->finderInfo, fi, 16);
        std::memcpy(info->extFinderInfo, fi + 16, 16);
        if (!info->isFolder) {
            info->type = Get32(fi);
            info->creator = Get32(fi + 4);
        }
        info->finderFlags = Get16(fi + 8);
        info->locked = ad->Locked();
        info->rsrcLength = info->kind == ENodeKind::kFile ? ad->ResourceForkLength() : 0;
        info->blankRsrc = info->kind == ENodeKind::kFile && ad->HasBlankFork();
        // A sidecar date is used only when it is known; otherwise the fallback stays.
        if (ad->CreateDate() != CAppleDouble::kUnknownDate)
            info->createDate = MacFromAppleDouble(ad->CreateDate());
        if (ad->BackupDate() != CAppleDouble::kUnknownDate)
            info->backupDate = MacFromAppleDouble(ad->BackupDate());
    }
}

// Removes the item's sidecar and ignores the result. Nothing happens when the item has no sidecar
// folder.
void DropOrphanSidecar(SItem const& item)
{
    std::string dir = item.SidecarDir();
    if (!dir.empty())
        ::unlink(Join(dir, item.SidecarName()).c_str());
}
} // namespace fw::macfiles

using namespace fw::macfiles;

// ---- Catalog information -----------------------------------------------

OSErr FSpGetCatInfo(FSSpec const& spec, SCatInfo* info)
{
    // info may be null, in which case only existence is checked.
    SItem item;
    OSErr err = ResolveItem(spec, item);
    if (err != noErr)
        return err;
    struct stat st;
    err = StatItem(item, st);
    if (err != noErr)
        return err;
    CAppleDouble ad;
    bool exists = false;
    // A sidecar that exists but fails to decode adds no Finder data, yet hasSidecar is still set
    // from exists. FSpCheckSidecar reports why such a decode fails.
    bool readable = ReadSidecar(item, ad, &exists) == noErr && exists;
    SCatInfo out;
    FillCatInfo(st, readable ? &ad : nullptr, &out);
    out.hasSidecar = exists;
    // The file system's birth time is consulted only when the sidecar gave no known creation date.
    ApplyBirthTime(item.path, &out, readable && ad.CreateDate() != CAppleDouble::kUnknownDate);
    if (info)
        *info = out;
    return noErr;
}

// Returns ReadSidecar's result and reason, so a damaged sidecar becomes visible; a missing sidecar
// is noErr.
OSErr FSpCheckSidecar(FSSpec const& spec, std::string* why)
{
    SItem item;
    OSErr err = ResolveItem(spec, item);
    if (err != noErr)
        return err;
    CAppleDouble ad;
    bool exists = false;
    return ReadSidecar(item, ad, &exists, why);
}

// A null pointer leaves that date as it is. Creation and backup dates live in the sidecar, and the
// modification date is the file's mtime. The sidecar is updated first, and if that fails the mtime
// is not touched.
OSErr FSpSetCatDates(FSSpec const& spec, uint32_t const* createDate, uint32_t const* modDate,
                     uint32_t const* backupDate)
{
    SItem item;
    OSErr err = ResolveItem(spec, item);
    if (err != noErr)
        return err;
    if (createDate || backupDate) {
        err = UpdateSidecar(item, [&](CAppleDouble& ad, struct stat const& st) {
            int32_t c = ad.CreateDate(), b = ad.BackupDate();
            if (createDate)
                c = AppleDoubleFromMac(*createDate);
            if (backupDate)
                b = *backupDate ? AppleDoubleFromMac(*backupDate) : CAppleDouble::kUnknownDate;
            // A known backup date with an unknown creation date gets the current mtime as its
            // creation date.
            if (c == CAppleDouble::kUnknownDate && b != CAppleDouble::kUnknownDate)
                c = AppleDoubleFromMac(fw::MacSecondsFromUnix(st.st_mtim.tv_sec));
            // The sidecar's modification date is set to what the file's mtime will be after the
            // utimensat call below.
            ad.SetDates(c, AppleDoubleFromMac(modDate ? *modDate : fw::MacSecondsFromUnix(st.st_mtim.tv_sec)), b);
        });
        if (err != noErr)
            return err;
    }
    if (modDate) {
        struct timespec ts[2];
        ts[0].tv_sec = 0;
        ts[0].tv_nsec = UTIME_OMIT;
        // Only the modification time changes, in whole seconds; the access time is omitted.
        ts[1].tv_sec = fw::UnixFromMacSeconds(*modDate);
        ts[1].tv_nsec = 0;
        if (::utimensat(AT_FDCWD, item.path.c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0)
            return OSErrFromErrno(errno);
    }
    return noErr;
}

OSErr FSpGetFinderInfo(FSSpec const& spec, FInfo* info, FXInfo* xinfo)
{
    SCatInfo ci;
    OSErr err = FSpGetCatInfo(spec, &ci);
    if (err != noErr)
        return err;
    if (info)
        DecodeFInfo(ci.finderInfo, *info);
    if (xinfo)
        DecodeFXInfo(ci.extFinderInfo, *xinfo);
    return noErr;
}

OSErr FSpSetFinderInfo(FSSpec const& spec, FInfo const* info, FXInfo const* xinfo)
{
    SItem item;
    OSErr err = ResolveItem(spec, item);
    if (err != noErr)
        return err;
    if (!item.self && IsReservedName(FSpName(spec)))
        return bdNamErr;
    // Read, modify, write of the 32-byte Finder record: a null info or xinfo keeps that half as
    // stored. Reserved names are refused unless the item is marked self.
    return UpdateSidecar(item, [&](CAppleDouble& ad, struct stat const&) {
        uint8_t fi[32];
        ad.GetFinderInfo(fi);
        if (info)
            EncodeFInfo(*info, fi);
        if (xinfo)
            EncodeFXInfo(*xinfo, fi + 16);
        ad.SetFinderInfo(fi);
    });
}

OSErr FSpGetFInfo(FSSpec const& spec, FInfo* info)
{
    SCatInfo ci;
    OSErr err = FSpGetCatInfo(spec, &ci);
    if (err != noErr)
        return err;
    // Folders have no FInfo here.
    if (ci.isFolder)
        return notAFileErr;
    if (info)
        DecodeFInfo(ci.finderInfo, *info);
    return noErr;
}

OSErr FSpSetFInfo(FSSpec const& spec, FInfo const* info)
{
    SCatInfo ci;
    OSErr err = FSpGetCatInfo(spec, &ci);
    if (err != noErr)
        return err;
    if (ci.isFolder)
        return notAFileErr;
    // Only the first half of the Finder record is written; the extended half is kept.
    return FSpSetFinderInfo(spec, info, nullptr);
}

static OSErr SetLock(FSSpec const& spec, bool locked)
{
    SItem item;
    OSErr err = ResolveItem(spec, item);
    if (err != noErr)
        return err;
    if (!item.self && IsReservedName(FSpName(spec)))
        return bdNamErr;
    // The lock is held only in the sidecar's flag; file permissions are not changed.
    return UpdateSidecar(item, [&](CAppleDouble& ad, struct stat const&) { ad.SetLocked(locked); });
}

OSErr FSpSetFLock(FSSpec const& spec)
{
    return SetLock(spec, true);
}
OSErr FSpRstFLock(FSSpec const& spec)
{
    return SetLock(spec, false);
}
