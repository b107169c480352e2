// Creating, deleting, renaming, moving and exchanging items with their sidecars.

#include "platform/MacFilesPrivate.h"
#include "platform/BigEndian.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include <dirent.h>
#include <fcntl.h>

namespace {

using namespace fw::macfiles;

// Forwards straight to the system renameat2 and returns its result, leaving the cause in errno
// when it fails.
int Renameat2(int olddirfd, char const* oldpath, int newdirfd, char const* newpath, unsigned flags)
{
    return ::renameat2(olddirfd, oldpath, newdirfd, newpath, flags);
}

// A rename that never replaces. Falls back to check-then-rename where the file
// system does not know RENAME_NOREPLACE.
int RenameNoReplace(std::string const& from, std::string const& to)
{
    // With RENAME_NOREPLACE the kernel refuses an existing target itself. That EEXIST falls
    // through the next check and is returned, so the caller gets 0 or an errno value, never -1.
    if (Renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only "flag not understood" answers go on to the fallback: EINVAL from the file system or
    // ENOSYS from the kernel. Every other failure, including EEXIST, is reported as it is.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    struct stat st;
    // lstat, so that a dangling symlink at the target still counts as taken.
    if (::lstat(to.c_str(), &st) == 0)
        return EEXIST;
    if (::rename(from.c_str(), to.c_str()) == 0)
        return 0;
    return errno;
}
} // namespace

using namespace fw::be;
using namespace fw::macfiles;

// The script code is ignored. Type and creator reach the sidecar only when at least one of them is
// nonzero.
OSErr FSpCreate(FSSpec const& spec, OSType creator, OSType fileType, ScriptCode)
{
    SItem item;
    OSErr err = ResolveItemForChange(spec, item);
    if (err != noErr)
        return err;
    // O_EXCL makes an existing entry of any kind fail with EEXIST, reported as dupFNErr. The file
    // is only created here and stays empty.
    int fd = ::open(item.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return OSErrFromErrno(errno);
    ::close(fd);
    // Runs after the file exists and before any sidecar is written for it.
    DropOrphanSidecar(item);
    if (creator || fileType) {
        err = UpdateSidecar(item, [&](CAppleDouble& ad, struct stat const&) {
            // The 32-byte Finder info gets the type in bytes 0..3 and the creator in bytes 4..7,
            // written by Put32. The other 24 bytes stay zero.
            uint8_t fi[32] = {};
            Put32(fi, fileType);
            Put32(fi + 4, creator);
            ad.SetFinderInfo(fi);
        });
        // The new data file is removed, so a failed create leaves no item without its type codes.
        if (err != noErr) {
            ::unlink(item.path.c_str());
            return err;
        }
    }
    return noErr;
}

OSErr FSpDirCreate(FSSpec const& spec, ScriptCode, int32_t* newDirID)
{
    SItem item;
    OSErr err = ResolveItemForChange(spec, item);
    if (err != noErr)
        return err;
    // The 0777 mode is still reduced by the process umask.
    if (::mkdir(item.path.c_str(), 0777) != 0)
        return OSErrFromErrno(errno);
    DropOrphanSidecar(item);
    // The new folder is registered so that it gets a directory ID. Its result is what the caller
    // sees.
    return RegisterDirPath(item.path, nullptr, newDirID);
}

namespace {

// A folder that holds nothing but sidecars of items that are gone can be
// deleted: those files are ours and invisible to the user. Anything else in
// it keeps it (false).
bool DropOrphanedSidecarsIn(std::string const& dirPath)
{
    // fd stays open for the relative fstatat, openat and unlinkat calls. A dup of it feeds
    // fdopendir, because closedir closes the descriptor the stream owns.
    int fd = ::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    int listfd = ::dup(fd);
    DIR* d = listfd >= 0 ? ::fdopendir(listfd) : nullptr;
    if (!d) {
        if (listfd >= 0)
            ::close(listfd);
        ::close(fd);
        return false;
    }
    std::vector<std::string> orphans;
    bool onlyOrphans = true;
    // Listing stops at the first entry that is not an orphan. Nothing is deleted until the whole
    // listing has passed.
    while (struct dirent* e = ::readdir(d)) {
        char const* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        struct stat st;
        // An orphan is a regular file named "._X" whose X is absent from the same folder.
        // lstat-style lookups keep symlinks from counting.
        bool sidecar = n[0] == '.' && n[1] == '_' && ::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISREG(st.st_mode) && ::fstatat(fd, n + 2, &st, AT_SYMLINK_NOFOLLOW) != 0;
        if (sidecar) {
            uint8_t magic[4] = {};
            int sfd = ::openat(fd, n, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            // It must also begin with the AppleDouble magic. A short or unreadable file is treated
            // as user data and keeps the folder.
            sidecar = sfd >= 0 && ::read(sfd, magic, 4) == 4 && Get32(magic) == CAppleDouble::kMagic;
            if (sfd >= 0)
                ::close(sfd);
        }
        if (!sidecar) {
            onlyOrphans = false;
            break;
        }
        orphans.emplace_back(n);
    }
    ::closedir(d);
    // An empty listing leaves onlyOrphans true. A failed unlink turns the result false, but
    // earlier removals stay done.
    bool ok = onlyOrphans;
    if (ok)
        for (auto const& n : orphans)
            if (::unlinkat(fd, n.c_str(), 0) != 0)
                ok = false;
    ::close(fd);
    return ok;
}

} // namespace

OSErr FSpDelete(FSSpec const& spec)
{
    SItem item;
    OSErr err;
    std::string name = FSpName(spec);
    // Names starting with "._" skip the normal path. They can only name sidecars, which carry no
    // lock or sidecar of their own.
    if (!name.empty() && IsReservedName(name)) {
        // An orphaned sidecar may go; one whose item is there may not.
        err = ResolveItem(spec, item);
        if (err != noErr)
            return err;
        struct stat owner;
        // For "._foo" this looks for "foo" in the same folder. If it exists, the sidecar is live
        // and bdNamErr refuses the delete.
        if (name.size() > 2 && ::lstat(Join(item.dir, item.diskName.substr(2)).c_str(), &owner) == 0)
            return bdNamErr;
        if (::unlink(item.path.c_str()) != 0)
            return OSErrFromErrno(errno);
        return noErr;
    }
    err = ResolveItemForChange(spec, item);
    if (err != noErr)
        return err;
    struct stat st;
    err = StatItem(item, st);
    if (err != noErr)
        return err;
    // The lock is tested after StatItem, so a missing item reports its own error rather than
    // fLckdErr.
    if (ItemLocked(item))
        return fLckdErr;
    if (S_ISDIR(st.st_mode)) {
        // rmdir is tried first. Only a "not empty" failure leads to clearing orphan sidecars and
        // one retry. If that still fails, the folder counts as busy (fBsyErr).
        if (::rmdir(item.path.c_str()) != 0) {
            int e = errno;
            if ((e != ENOTEMPTY && e != EEXIST) || !DropOrphanedSidecarsIn(item.path) ||
                ::rmdir(item.path.c_str()) != 0)
                return (e == EEXIST || e == ENOTEMPTY) ? fBsyErr : OSErrFromErrno(e);
        }
    } else if (::unlink(item.path.c_str()) != 0) {
        return OSErrFromErrno(errno);
    }
    // The sidecar is removed only after the item itself is gone, so a failed delete keeps its
    // forks.
    std::string sidecar = Join(item.SidecarDir(), item.SidecarName());
    ::unlink(sidecar.c_str()); // nothing there is fine; a leftover is an orphan that nothing adopts
    return noErr;
}

namespace {

// Moves an item and its sidecar from `from` to `to` (both resolved), never
// replacing anything.
OSErr MoveWithSidecar(SItem const& from, SItem const& to, bool isDir)
{
    // The item moves first. A folder rename that would put it inside itself gives EINVAL, reported
    // as badMovErr.
    int e = RenameNoReplace(from.path, to.path);
    if (e != 0) {
        if (e == EINVAL && isDir)
            return badMovErr;
        return OSErrFromErrno(e);
    }
    std::string fromSide = Join(from.SidecarDir(), from.SidecarName());
    std::string toSide = Join(to.SidecarDir(), to.SidecarName());
    struct stat st;
    // Whether a sidecar exists is noted before the target's sidecar slot is cleared below.
    bool hasSidecar = ::lstat(fromSide.c_str(), &st) == 0;
    // A sidecar already at the new name belongs to nothing: it must not be
    // inherited.
    ::unlink(toSide.c_str());
    if (hasSidecar) {
        // An over-long sidecar name is turned down before touching the disk, which takes the same
        // roll-back path as a failed rename.
        if (to.SidecarName().size() > NAME_MAX)
            e = ENAMETOOLONG;
        else
            e = RenameNoReplace(fromSide, toSide);
        if (e != 0) {
            // Put the item back so it keeps its forks.
            ::renameat2(AT_FDCWD, to.path.c_str(), AT_FDCWD, from.path.c_str(), RENAME_NOREPLACE);
            return OSErrFromErrno(e);
        }
    }
    // The directory table follows the move only once both renames have succeeded, so IDs then
    // resolve to the new path.
    if (isDir)
        CDirTable::Get().Moved(from.path, to.path);
    return noErr;
}

} // namespace

OSErr FSpRename(FSSpec const& spec, std::string_view newName)
{
    SItem item;
    OSErr err = ResolveItemForChange(spec, item);
    if (err != noErr)
        return err;
    if (newName.empty())
        return paramErr;
    if (IsReservedName(newName))
        return bdNamErr;
    // The copy keeps the folder and volume. Only the disk name and path change.
    SItem to = item;
    err = MacNameToDisk(newName, to.diskName);
    if (err != noErr)
        return err;
    to.path = Join(to.dir, to.diskName);
    struct stat st;
    err = StatItem(item, st);
    if (err != noErr)
        return err;
    if (ItemLocked(item))
        return fLckdErr;
    // Renaming to the same disk name, e.g. "foo" to "foo", succeeds without touching anything. It
    // sits after the lock test, so a locked item still gets fLckdErr.
    if (to.path == item.path)
        return noErr;
    return MoveWithSidecar(item, to, S_ISDIR(st.st_mode));
}

OSErr FSpCatMove(FSSpec const& spec, FSSpec const& destFolder)
{
    SItem item;
    OSErr err = ResolveItemForChange(spec, item);
    if (err != noErr)
        return err;
    struct stat st;
    err = StatItem(item, st);
    if (err != noErr)
        return err;
    int32_t destID = 0;
    err = FSpGetDirID(destFolder, nullptr, &destID);
    // A destination that is not a folder is reported as dirNFErr, the folder-not-found code.
    if (err == errFSNotAFolder)
        return dirNFErr;
    if (err != noErr)
        return err;
    SItem to;
    err = CDirTable::Get().Resolve(destID, to.dir, &to.vRefNum);
    if (err != noErr)
        return err;
    to.diskName = item.diskName;
    to.path = Join(to.dir, to.diskName);
    // Moving an item into the folder it already sits in is a successful no-op.
    if (to.path == item.path)
        return noErr;
    // A folder may not move into itself or below. With item /a/b, targets /a/b and /a/b/c are
    // refused, while /a/bc passes because the compare includes the trailing slash.
    if (S_ISDIR(st.st_mode) && (to.dir == item.path || to.dir.compare(0, item.path.size() + 1, item.path + "/") == 0))
        return badMovErr;
    return MoveWithSidecar(item, to, S_ISDIR(st.st_mode));
}

OSErr FSpExchangeFiles(FSSpec const& a, FSSpec const& b)
{
    SItem ia, ib;
    OSErr err = ResolveItemForChange(a, ia);
    if (err != noErr)
        return err;
    err = ResolveItemForChange(b, ib);
    if (err != noErr)
        return err;
    struct stat sa, sb;
    if ((err = StatItem(ia, sa)) != noErr)
        return err;
    if ((err = StatItem(ib, sb)) != noErr)
        return err;
    if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode))
        return notAFileErr;
    if (sa.st_dev != sb.st_dev)
        return diffVolErr;
    // The same inode means both specs reach one file (the same path or hard links), and there is
    // nothing to exchange.
    if (sa.st_ino == sb.st_ino)
        return paramErr;
    CAppleDouble adA, adB;
    bool exA = false, exB = false;
    CFdCloser fdA, fdB;
    // Each sidecar is read with its descriptor kept in fdA or fdB. The writes below use those
    // descriptors again.
    if ((err = ReadSidecar(ia, adA, &exA, nullptr, &fdA.fd)) != noErr)
        return err;
    if ((err = ReadSidecar(ib, adB, &exB, nullptr, &fdB.fd)) != noErr)
        return err;
    // A lock recorded in either sidecar blocks the exchange before any file moves.
    if ((exA && adA.Locked()) || (exB && adB.Locked()))
        return fLckdErr;

    // The data files change places...
    if (::renameat2(AT_FDCWD, ia.path.c_str(), AT_FDCWD, ib.path.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS)
            return OSErrFromErrno(errno);
        // ...or, where the file system cannot swap, by three renames.
        std::string tmp;
        // Up to 100 candidate names ".fwx<pid>.<i>" in A's folder are tried. The first one lstat
        // reports as ENOENT is used.
        for (int i = 0; i < 100 && tmp.empty(); ++i) {
            char buf[64];
            std::snprintf(buf, sizeof buf, ".fwx%d.%d", int(::getpid()), i);
            std::string cand = Join(ia.dir, buf);
            struct stat st;
            if (::lstat(cand.c_str(), &st) != 0 && errno == ENOENT)
                tmp = cand;
        }
        if (tmp.empty())
            return dupFNErr;
        // The three steps are A to tmp, B to A, then tmp to B. Each failure undoes the steps
        // already taken.
        int e = RenameNoReplace(ia.path, tmp);
        if (e != 0)
            return OSErrFromErrno(e);
        e = RenameNoReplace(ib.path, ia.path);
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
        // The swap is built on copies, so adA stays intact for the best-effort restore below.
        CAppleDouble newA = adA, newB = adB;
        newA.TakeResourceForkEntry(adB);
        newB.TakeResourceForkEntry(adA);
        // A's new sidecar carries B's fork, read through B's still-open sidecar descriptor, and
        // the reverse for B.
        err = WriteSidecar(ia, newA, sa.st_mode, fdB.fd);
        if (err == noErr) {
            err = WriteSidecar(ib, newB, sb.st_mode, fdA.fd);
            // Best effort: put A's sidecar back; the first failure is what is reported.
            if (err != noErr)
                (void)WriteSidecar(ia, adA, sa.st_mode, fdA.fd);
        }
        // On failure the data files are swapped back and both modes restored. The sidecar error is
        // returned.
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
