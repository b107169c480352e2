// The directory-ID table, locations and folders.

#include "platform/MacFilesPrivate.h"
#include "platform/MacClock.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/sysmacros.h>

namespace fw::macfiles {

// Returns 0 both when statx fails and when the file system gives no birth time. Otherwise the
// value is in nanoseconds: tv_sec 5 and tv_nsec 7 give 5000000007.
int64_t BirthTime(std::string const& path)
{
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME))
        return 0;
    return int64_t(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
}

// The struct is zeroed first, so fields that statx does not fill stay 0. makedev rebuilds the
// device number so that it compares equal to an lstat's st_dev.
void StatFromStatx(struct statx const& sx, struct stat& st)
{
    st = {};
    st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st.st_ino = sx.stx_ino;
    st.st_mode = sx.stx_mode;
    st.st_nlink = sx.stx_nlink;
    st.st_uid = sx.stx_uid;
    st.st_gid = sx.stx_gid;
    st.st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    st.st_size = static_cast<off_t>(sx.stx_size);
    st.st_blksize = static_cast<blksize_t>(sx.stx_blksize);
    st.st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
    st.st_atim = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
    st.st_mtim = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
    st.st_ctim = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
}

// A single statx does the work of lstat and BirthTime together. On false, errno is left as statx
// set it.
bool StatWithBirthTime(std::string const& path, struct stat& st, int64_t& btime)
{
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return false;
    StatFromStatx(sx, st);
    btime = (sx.stx_mask & STATX_BTIME) ? int64_t(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec : 0;
    return true;
}

// Device, inode and folder type must match. The birth time only decides when both values are
// known, so an unknown value on either side is accepted, as in CDirTable::Register.
bool SameFolder(SDirRecord const& rec, struct stat const& st, int64_t btime)
{
    if (!S_ISDIR(st.st_mode) || st.st_dev != rec.dev || st.st_ino != rec.ino)
        return false;
    return rec.btime == 0 || btime == 0 || btime == rec.btime;
}

// This form reads the birth time from disk only when the record has one, and accepts the folder
// when the disk gives none.
bool SameFolder(SDirRecord const& rec, std::string const& path, struct stat const& st)
{
    if (!S_ISDIR(st.st_mode) || st.st_dev != rec.dev || st.st_ino != rec.ino)
        return false;
    if (rec.btime == 0)
        return true;
    int64_t b = BirthTime(path);
    return b == 0 || b == rec.btime;
}

// lstat does not follow links, so a link to a folder gives dirNFErr. The path should already be
// absolute and free of links, as GetDirIDFromPath makes it with realpath.
OSErr RegisterDirPath(std::string const& path, int16_t* vRefNum, int32_t* dirID)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? fnfErr : OSErrFromErrno(errno);
    if (!S_ISDIR(st.st_mode))
        return dirNFErr;
    int32_t id = CDirTable::Get().Register(path, st);
    if (dirID)
        *dirID = id;
    if (vRefNum)
        *vRefNum = CDirTable::Get().VolumeOf(st.st_dev);
    return noErr;
}

OSErr ResolveItem(FSSpec const& spec, SItem& item)
{
    OSErr err = CDirTable::Get().Resolve(spec.parID, item.dir, &item.vRefNum);
    if (err != noErr)
        return err;
    // The name is a Pascal string: a length byte, then the characters. For example, the bytes
    // {3,'a','b','c'} give "abc".
    std::string_view name(reinterpret_cast<char const*>(spec.name + 1), spec.name[0]);
    // An empty name denotes the folder spec.parID itself.
    if (name.empty()) {
        item.self = true;
        item.path = item.dir;
        item.diskName.clear();
        return noErr;
    }
    err = MacNameToDisk(name, item.diskName);
    if (err != noErr)
        return err;
    item.path = Join(item.dir, item.diskName);
    return noErr;
}

OSErr ResolveItemForChange(FSSpec const& spec, SItem& item)
{
    // The folder itself is refused with paramErr only after it resolves, so a missing folder still
    // reports its own error.
    if (spec.name[0] == 0) {
        OSErr err = CDirTable::Get().Resolve(spec.parID, item.dir);
        return err != noErr ? err : paramErr;
    }
    // Reserved names are checked on the Mac name, before any conversion to the disk name.
    if (IsReservedName(FSpName(spec)))
        return bdNamErr;
    return ResolveItem(spec, item);
}
} // namespace fw::macfiles

using namespace fw::macfiles;

// ---- Folders and locations ---------------------------------------------

OSErr GetDirIDFromPath(std::string const& path, int16_t* vRefNum, int32_t* dirID)
{
    if (path.empty())
        return paramErr;
    // realpath resolves links, "." and "..", so each folder is registered under one canonical
    // path.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return errno == ENOENT ? fnfErr : errno == ENOTDIR ? dirNFErr : OSErrFromErrno(errno);
    std::string canonical(real);
    std::free(real);
    return RegisterDirPath(canonical, vRefNum, dirID);
}

OSErr GetDirPath(int32_t dirID, std::string& path)
{
    return CDirTable::Get().Resolve(dirID, path);
}

OSErr GetDirLocation(int32_t dirID, FSSpec* spec)
{
    std::string path;
    OSErr err = CDirTable::Get().Resolve(dirID, path);
    if (err != noErr)
        return err;
    FSSpec out;
    // The root has fsRtParID as parent and "/" as name. VolumeOf(0) gives a fallback and also
    // enters device 0 in the volume table if it was not there.
    if (path == "/") {
        out.vRefNum = CDirTable::Get().VolumeOf(0);
        struct stat st;
        if (::lstat("/", &st) == 0)
            out.vRefNum = CDirTable::Get().VolumeOf(st.st_dev);
        out.parID = fsRtParID;
        FSpSetName(out, "/");
    } else {
        std::string parent = DirName(path);
        int32_t parentID = 0;
        int16_t vol = 0;
        // Registering the parent gives the ID that, together with the base name, locates the
        // folder.
        err = RegisterDirPath(parent, &vol, &parentID);
        if (err != noErr)
            return err;
        out.vRefNum = vol;
        out.parID = parentID;
        std::string mac;
        err = DiskNameToMac(BaseName(path), mac);
        if (err != noErr)
            return err;
        FSpSetName(out, mac);
    }
    if (spec)
        *spec = out;
    return noErr;
}

OSErr FSMakeFSSpec(int16_t vRefNum, int32_t dirID, std::string_view macName, FSSpec* spec)
{
    if (macName.empty())
        return GetDirLocation(dirID, spec);
    std::string dir;
    int16_t vol = 0;
    OSErr err = CDirTable::Get().Resolve(dirID, dir, &vol);
    if (err != noErr)
        return err;
    std::string disk;
    err = MacNameToDisk(macName, disk);
    if (err != noErr)
        return err;
    FSSpec out;
    out.vRefNum = vol;
    out.parID = dirID;
    // The spec is filled before the item is checked, so a missing item gives fnfErr along with a
    // usable spec, for example for a file about to be made.
    FSpSetName(out, macName);
    if (spec)
        *spec = out;
    struct stat st;
    if (::lstat(Join(dir, disk).c_str(), &st) != 0)
        return errno == ENOENT ? fnfErr : OSErrFromErrno(errno);
    return noErr;
}

OSErr GetItemModDate(int folderFd, std::string_view macName, uint32_t* modDate, bool* isFolder)
{
    if (macName.empty() || folderFd < 0)
        return paramErr;
    std::string disk;
    OSErr err = MacNameToDisk(macName, disk);
    if (err != noErr)
        return err;
    struct stat st;
    // The item is looked up relative to the open folder without following links; its mtime seconds
    // are converted to a Mac date.
    if (::fstatat(folderFd, disk.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? fnfErr : OSErrFromErrno(errno);
    if (modDate)
        *modDate = fw::MacSecondsFromUnix(st.st_mtim.tv_sec);
    if (isFolder)
        *isFolder = S_ISDIR(st.st_mode);
    return noErr;
}

OSErr FSMakeFSSpecFromPath(std::string const& pathIn, FSSpec* spec)
{
    if (pathIn.empty())
        return paramErr;
    std::string path = pathIn;
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return OSErrFromErrno(errno);
        path = Join(cwd, path);
    }
    // Trailing slashes are trimmed, so "/a/b//" becomes "/a/b", while "/" stays as it is.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path == "/") {
        int32_t id = 0;
        OSErr err = RegisterDirPath("/", nullptr, &id);
        return err != noErr ? err : GetDirLocation(id, spec);
    }
    std::string name = BaseName(path);
    // A base of "." or ".." names a folder, so the folder's own location is returned after
    // realpath resolves it.
    if (name == "." || name == "..") {
        int32_t id = 0;
        OSErr err = GetDirIDFromPath(path, nullptr, &id);
        return err != noErr ? err : GetDirLocation(id, spec);
    }
    int16_t vol = 0;
    int32_t parent = 0;
    // Only the parent is made canonical. The item itself need not exist, in which case
    // FSMakeFSSpec returns fnfErr with the spec filled.
    OSErr err = GetDirIDFromPath(DirName(path), &vol, &parent);
    if (err != noErr)
        return err;
    std::string mac;
    err = DiskNameToMac(name, mac);
    if (err != noErr)
        return err;
    return FSMakeFSSpec(vol, parent, mac, spec);
}

OSErr FSpGetPath(FSSpec const& spec, std::string& path)
{
    SItem item;
    OSErr err = ResolveItem(spec, item);
    if (err != noErr)
        return err;
    path = item.path;
    return noErr;
}

OSErr FSpGetDirID(FSSpec const& spec, int16_t* vRefNum, int32_t* dirID)
{
    SItem item;
    OSErr err = ResolveItem(spec, item);
    if (err != noErr)
        return err;
    // A location that is the folder itself already carries its ID in spec.parID.
    if (item.self) {
        if (dirID)
            *dirID = spec.parID;
        if (vRefNum)
            *vRefNum = item.vRefNum;
        return noErr;
    }
    struct stat st;
    err = StatItem(item, st);
    if (err != noErr)
        return err;
    if (!S_ISDIR(st.st_mode))
        return errFSNotAFolder;
    int32_t id = CDirTable::Get().Register(item.path, st);
    if (dirID)
        *dirID = id;
    if (vRefNum)
        *vRefNum = CDirTable::Get().VolumeOf(st.st_dev);
    return noErr;
}

OSErr FindTemporaryFolder(int16_t* vRefNum, int32_t* dirID)
{
    std::string base;
    // XDG_CACHE_HOME is used only when it is absolute; otherwise HOME/.cache is used, and fnfErr
    // is returned when HOME is missing or relative.
    if (char const* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') {
        base = cache;
    } else {
        char const* home = std::getenv("HOME");
        if (!home || home[0] != '/')
            return fnfErr;
        base = Join(home, ".cache");
    }
    // Each level is created private when missing; the last two must be ours,
    // real folders (not links) and private.
    std::string dirs[] = {base, Join(base, "fennelwright"), Join(Join(base, "fennelwright"), "tmp")};
    for (int i = 0; i < 3; ++i) {
        // An existing level is accepted (EEXIST). The base is never inspected, while the two
        // levels below must be real folders owned by the effective user and have their group and
        // other bits removed.
        if (::mkdir(dirs[i].c_str(), 0700) != 0 && errno != EEXIST)
            return OSErrFromErrno(errno);
        if (i == 0)
            continue;
        struct stat st;
        if (::lstat(dirs[i].c_str(), &st) != 0)
            return OSErrFromErrno(errno);
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            return permErr;
        if ((st.st_mode & 0077) != 0 && ::chmod(dirs[i].c_str(), 0700) != 0)
            return OSErrFromErrno(errno);
    }
    return GetDirIDFromPath(dirs[2], vRefNum, dirID);
}
