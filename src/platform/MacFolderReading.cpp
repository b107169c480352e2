// Reading a folder: its items in order, sidecars passed over.

#include "platform/MacClock.h"
#include "platform/MacFilesPrivate.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>

using namespace fw::macfiles;

namespace {

// One record as the getdents64 system call lays it out in its buffer. d_reclen is the record's
// whole size, padding included, so the listing is walked by d_reclen and never by the length of
// the name.
struct SLinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};


} // namespace

struct CDirReader::Impl {
    int dirfd = -1;
    bool ownsFd = true;
    // All names sit in one string so that the views in `sidecars` and `sorted` can point into it.
    // Those views are made only after the last append, because growing the string could move its
    // bytes.
    std::string names;          // every name, each followed by a NUL
    std::vector<size_t> starts; // where each name begins in `names`
    // Sidecars and their items are found in the listing: among the few
    // sidecars of a folder one by one, else in every name in byte order.
    static constexpr size_t kFewSidecars = 8;
    // Views of the names that begin with "._", in listing order. This list also holds the bare
    // name "._".
    std::vector<std::string_view> sidecars;
    std::vector<std::string_view> sorted; // only for more than a few sidecars
    size_t next = 0;
    // Items written together share their mtime: the last one's Mac date.
    int64_t lastMtime = 0;
    uint32_t lastModDate = 0;
    bool haveModDate = false;

    // With the sorted copy this is a binary search. Otherwise it compares `name` with every listed
    // name in turn, which is enough while a folder has at most kFewSidecars sidecars.
    bool Listed(std::string_view name) const
    {
        if (!sorted.empty())
            return std::binary_search(sorted.begin(), sorted.end(), name);
        for (size_t start : starts)
            if (name == names.c_str() + start)
                return true;
        return false;
    }
    // Whether the sidecar "._" + name is listed.
    bool SidecarListed(std::string_view name) const
    {
        if (!sorted.empty()) {
            std::string side = kSidecarPrefix;
            side += name;
            return Listed(side);
        }
        for (std::string_view sc : sidecars)
            if (sc.size() == name.size() + 2 && sc.substr(2) == name)
                return true;
        return false;
    }
    OSErr ReadNames();
};

OSErr CDirReader::Impl::ReadNames()
{
    alignas(SLinuxDirent64) char buf[32768];
    std::vector<size_t> sidecarStarts;
    names.reserve(4096); // most folders in one go
    starts.reserve(256);
    for (;;) {
        // The buffer is refilled until the call returns 0 at the end of the folder. EINTR is
        // retried; any other failure ends the read with that error.
        const long n = ::syscall(SYS_getdents64, dirfd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return OSErrFromErrno(errno);
        }
        if (n == 0)
            break;
        for (long off = 0; off < n;) {
            auto const* d = reinterpret_cast<SLinuxDirent64 const*>(buf + off);
            off += d->d_reclen;
            char const* name = d->d_name;
            // Skips "." and "..".
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            // Only offsets can be kept here, because views taken now would dangle once `names`
            // grows.
            if (name[0] == '.' && name[1] == '_')
                sidecarStarts.push_back(names.size());
            starts.push_back(names.size());
            // The length plus one also copies the NUL, so each name can later be read back as a C
            // string from its start.
            names.append(name, std::strlen(name) + 1);
        }
    }
    for (size_t start : sidecarStarts)
        sidecars.emplace_back(names.c_str() + start);
    // Past kFewSidecars sidecars, a sorted copy of all names is built. Its being non-empty is what
    // switches Listed and SidecarListed to binary search.
    if (sidecars.size() > kFewSidecars) {
        sorted.reserve(starts.size());
        for (size_t start : starts)
            sorted.emplace_back(names.c_str() + start);
        std::sort(sorted.begin(), sorted.end());
    }
    return noErr;
}

CDirReader::CDirReader() = default;

CDirReader::~CDirReader()
{
    Close();
}

void CDirReader::Close()
{
    if (mImpl) {
        if (mImpl->ownsFd && mImpl->dirfd >= 0)
            ::close(mImpl->dirfd);
        delete mImpl;
        mImpl = nullptr;
    }
}

// The path and stat come from the table. The folder is then opened without following a link and
// checked again by device and inode, so a folder renamed or replaced between Resolve and open
// gives dirNFErr.
OSErr CDirReader::Open(int32_t dirID)
{
    Close();
    std::string path;
    struct stat want;
    OSErr err = CDirTable::Get().Resolve(dirID, path, &mVRefNum, &want);
    if (err != noErr)
        return err;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return OSErrFromErrno(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_dev != want.st_dev || st.st_ino != want.st_ino) {
        ::close(fd);
        return dirNFErr;
    }
    // Impl exists only once the folder is confirmed. If ReadNames fails, Close drops it again, and
    // Next then reports errFSNoMoreItems.
    mImpl = new Impl;
    mImpl->dirfd = fd;
    mDirID = dirID;
    err = mImpl->ReadNames();
    if (err != noErr)
        Close();
    return err;
}

// The descriptor stays the caller's: ownsFd false keeps Close from closing it. Its identity is not
// checked here.
OSErr CDirReader::OpenFd(int fd, int32_t dirID, int16_t vRefNum)
{
    Close();
    mImpl = new Impl;
    mImpl->dirfd = fd;
    mImpl->ownsFd = false;
    mDirID = dirID;
    mVRefNum = vRefNum;
    OSErr err = mImpl->ReadNames();
    if (err != noErr)
        Close();
    return err;
}

bool CDirReader::Lists(std::string_view diskName) const
{
    return mImpl && mImpl->Listed(diskName);
}

OSErr CDirReader::Next(SDirEntry& out, bool wantInfo)
{
    if (!mImpl)
        return errFSNoMoreItems;
    while (mImpl->next < mImpl->starts.size()) {
        // The cursor moves on before any check, so a name that is skipped or that fails is never
        // returned again.
        char const* cname = mImpl->names.c_str() + mImpl->starts[mImpl->next++];
        const std::string_view name(cname);
        out.diskName = name;
        out.macName.clear();
        out.info = SCatInfo();
        out.birthTime = 0;
        // A sidecar is listed only when its item is gone (an orphan).
        if (name.size() > 2 && name[0] == '.' && name[1] == '_' && mImpl->Listed(name.substr(2)))
            continue;
        OSErr err = DiskNameToMac(name, out.macName);
        // The name has already been passed, so after kNameNotMacRoman the next call goes on with
        // the following name.
        if (err != noErr)
            return err == bdNamErr ? kNameNotMacRoman : err;
        if (!wantInfo)
            return noErr;
        struct statx sx;
        // The item is looked up relative to the open folder, without following links, and its
        // birth time is asked for in the same call.
        if (::statx(mImpl->dirfd, cname, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
            if (errno == ENOENT)
                continue; // gone since the listing
            return OSErrFromErrno(errno);
        }
        struct stat st;
        StatFromStatx(sx, st);
        if (sx.stx_mask & STATX_BTIME)
            out.birthTime = int64_t(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
        CAppleDouble ad;
        bool readable = false;
        // A sidecar is read only when the listing holds one for this name, so most items cost no
        // extra open.
        if (!mImpl->sidecars.empty() && mImpl->SidecarListed(name)) {
            std::string side = kSidecarPrefix;
            side += name;
            bool exists = false;
            // hasSidecar reports the sidecar as found even when it cannot be decoded. Only a
            // sidecar that decoded and exists feeds FillCatInfo.
            readable = ReadSidecarAt(mImpl->dirfd, side, ad, &exists) == noErr && exists;
            out.info.hasSidecar = exists;
        }
        // The Mac date is worked out again only when the whole-second mtime differs from the
        // previous item's.
        if (!mImpl->haveModDate || mImpl->lastMtime != st.st_mtim.tv_sec) {
            mImpl->lastMtime = st.st_mtim.tv_sec;
            mImpl->lastModDate = fw::MacSecondsFromUnix(st.st_mtim.tv_sec);
            mImpl->haveModDate = true;
        }
        // hasSidecar is saved before FillCatInfo and restored after it, so the flag reports what
        // the listing found whatever FillCatInfo sets.
        bool hadSidecar = out.info.hasSidecar;
        FillCatInfo(st, readable ? &ad : nullptr, &out.info, &mImpl->lastModDate);
        out.info.hasSidecar = hadSidecar;
        return noErr;
    }
    return errFSNoMoreItems;
}

// ---- Folders met on the way ----------------------------------------------

OSErr OpenFolderForReading(int32_t dirID, std::string const& path, int* fd)
{
    *fd = -1;
    // Only a folder already in the table can be opened here. The caller's path is checked against
    // that record.
    SDirRecord rec;
    if (!CDirTable::Get().Record(dirID, rec))
        return dirNFErr;
    const int f = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A missing folder, a part of the path that is not a folder, or a final symbolic link all
    // count as folder not found.
    if (f < 0)
        return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? dirNFErr : OSErrFromErrno(errno);
    struct statx sx;
    // The statx is made on the opened descriptor itself, so the check below covers the very folder
    // that was opened.
    if (::statx(f, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        const OSErr err = OSErrFromErrno(errno);
        ::close(f);
        return err;
    }
    const int64_t btime =
        (sx.stx_mask & STATX_BTIME) ? int64_t(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec : 0;
    // The birth time decides only when both sides know it, the same rule as SameFolder.
    if (makedev(sx.stx_dev_major, sx.stx_dev_minor) != rec.dev || sx.stx_ino != rec.ino ||
        (rec.btime != 0 && btime != 0 && btime != rec.btime)) {
        ::close(f);
        return dirNFErr;
    }
    *fd = f;
    return noErr;
}

// The device, inode and mode come from the listing entry instead of another stat. Register needs
// only these and the entry's birth time.
OSErr RegisterListedFolder(std::string const& path, SDirEntry const& entry, int16_t* vRefNum, int32_t* dirID)
{
    if (!entry.info.isFolder)
        return errFSNotAFolder;
    struct stat st = {};
    st.st_dev = static_cast<dev_t>(entry.info.device);
    st.st_ino = static_cast<ino_t>(entry.info.inode);
    st.st_mode = entry.info.mode;
    CDirTable& table = CDirTable::Get();
    const int32_t id = table.Register(path, st, entry.birthTime);
    if (dirID)
        *dirID = id;
    if (vRefNum)
        *vRefNum = table.VolumeOf(st.st_dev);
    return noErr;
}
