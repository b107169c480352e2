// Reading a folder: its items in order, sidecars passed over.

#include "platform/MacFilesPrivate.h"

#include <algorithm>
#include <cerrno>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>

using namespace fw::macfiles;

struct CDirReader::Impl {
    int dirfd = -1;
    std::vector<std::string> names;
    std::unordered_set<std::string> sidecars; // "._" names present
    size_t next = 0;
};

CDirReader::CDirReader() = default;

CDirReader::~CDirReader()
{
    Close();
}

void CDirReader::Close()
{
    if (mImpl) {
        if (mImpl->dirfd >= 0)
            ::close(mImpl->dirfd);
        delete mImpl;
        mImpl = nullptr;
    }
}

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
    int listfd = ::dup(fd);
    DIR* d = listfd >= 0 ? ::fdopendir(listfd) : nullptr;
    if (!d) {
        if (listfd >= 0)
            ::close(listfd);
        ::close(fd);
        return OSErrFromErrno(errno);
    }
    mImpl = new Impl;
    mImpl->dirfd = fd;
    mDirID = dirID;
    while (struct dirent* e = ::readdir(d)) {
        char const* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        if (n[0] == '.' && n[1] == '_')
            mImpl->sidecars.insert(n);
        mImpl->names.emplace_back(n);
    }
    ::closedir(d);
    return noErr;
}

OSErr CDirReader::Next(SDirEntry& out, bool wantInfo)
{
    if (!mImpl)
        return errFSNoMoreItems;
    while (mImpl->next < mImpl->names.size()) {
        std::string const& name = mImpl->names[mImpl->next++];
        out.diskName = name;
        out.macName.clear();
        out.info = SCatInfo();
        if (name.size() > 2 && name[0] == '.' && name[1] == '_') {
            // A sidecar is listed only when its item is gone (an orphan).
            struct stat owner;
            if (::fstatat(mImpl->dirfd, name.c_str() + 2, &owner, AT_SYMLINK_NOFOLLOW) == 0)
                continue;
        }
        OSErr err = DiskNameToMac(name, out.macName);
        if (err != noErr)
            return err == bdNamErr ? kNameNotMacRoman : err;
        if (!wantInfo)
            return noErr;
        struct stat st;
        if (::fstatat(mImpl->dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue; // gone since the listing
            return OSErrFromErrno(errno);
        }
        CAppleDouble ad;
        bool readable = false;
        if (!mImpl->sidecars.empty()) {
            std::string side = kSidecarPrefix + name;
            if (mImpl->sidecars.count(side)) {
                bool exists = false;
                readable = ReadSidecarAt(mImpl->dirfd, side, ad, &exists) == noErr && exists;
                out.info.hasSidecar = exists;
            }
        }
        bool hadSidecar = out.info.hasSidecar;
        FillCatInfo(st, readable ? &ad : nullptr, &out.info);
        out.info.hasSidecar = hadSidecar;
        return noErr;
    }
    return errFSNoMoreItems;
}
