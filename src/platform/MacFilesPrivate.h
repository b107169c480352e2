// Private to the Mac files code in this folder: the pieces of MacFiles.h (names,
// the folder table, sidecars, forks, item changes, folder reading) share the
// folder and fork bookkeeping and the sidecar helpers declared here.
#pragma once

#include "platform/AppleDouble.h"
#include "platform/MacFiles.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace fw::macfiles {

std::string DirName(std::string const& path);
std::string BaseName(std::string const& path);
std::string Join(std::string const& dir, std::string const& name);

constexpr char kSidecarPrefix[] = "._";

// ---- Volumes and the directory-ID table ------------------------------------

struct SDirRecord {
    dev_t dev;
    ino_t ino;
    std::string path;
    int64_t btime; // birth time in ns (0 when unknown): inode numbers are reused
};

// The birth time of a folder, to tell a new folder from an old one that had
// the same inode number.
int64_t BirthTime(std::string const& path);

bool SameFolder(SDirRecord const& rec, std::string const& path, struct stat const& st);

// lstat and the birth time in one system call (a folder is checked this way
// on every use of its ID). `btime` 0 when the file system does not know it.
// False, with errno set, when the item cannot be looked at.
bool StatWithBirthTime(std::string const& path, struct stat& st, int64_t& btime);
// What FillCatInfo and the folder table need of a statx result.
void StatFromStatx(struct statx const& sx, struct stat& st);
// Whether the folder is the one of the record, from a StatWithBirthTime.
bool SameFolder(SDirRecord const& rec, struct stat const& st, int64_t btime);

struct DevIno {
    dev_t dev;
    ino_t ino;
    bool operator==(DevIno const& o) const { return dev == o.dev && ino == o.ino; }
};
struct DevInoHash {
    size_t operator()(DevIno const& k) const
    {
        return std::hash<uint64_t>()(uint64_t(k.dev) * 1000003u ^ uint64_t(k.ino));
    }
};

class CDirTable {
public:
    static CDirTable& Get()
    {
        static CDirTable table;
        return table;
    }

    int16_t VolumeOf(dev_t dev)
    {
        std::lock_guard<std::mutex> g(mMutex);
        return VolumeOfLocked(dev);
    }

    // Registers the folder at `path` (absolute, no symbolic links) with its stat.
    int32_t Register(std::string const& path, struct stat const& st) { return Register(path, st, BirthTime(path)); }

    // The same with the folder's birth time (ns, 0 when unknown) in hand.
    int32_t Register(std::string const& path, struct stat const& st, int64_t btime)
    {
        std::lock_guard<std::mutex> g(mMutex);
        VolumeOfLocked(st.st_dev);
        DevIno key{st.st_dev, st.st_ino};
        auto it = mByKey.find(key);
        if (it != mByKey.end()) {
            SDirRecord& rec = mByID[it->second];
            if (rec.btime == btime || rec.btime == 0 || btime == 0) {
                if (rec.path != path) {
                    struct stat old;
                    bool oldValid = ::lstat(rec.path.c_str(), &old) == 0 && SameFolder(rec, rec.path, old);
                    if (!oldValid)
                        rec.path = path; // it moved, and we found it again
                }
                return it->second;
            }
            // The inode number was reused by a new folder: the old ID stays dead.
            mByKey.erase(it);
        }
        int32_t id = (path == "/") ? fsRtDirID : mNextID++;
        mByID[id] = SDirRecord{st.st_dev, st.st_ino, path, btime};
        mByKey[key] = id;
        return id;
    }

    // The folder's path, checked against its (device, inode).
    [[nodiscard]] OSErr Resolve(int32_t dirID, std::string& path, int16_t* vRefNum = nullptr,
                                struct stat* stOut = nullptr)
    {
        SDirRecord rec;
        {
            std::lock_guard<std::mutex> g(mMutex);
            if (dirID == fsRtDirID && mByID.find(dirID) == mByID.end()) {
                struct stat st;
                if (::lstat("/", &st) == 0) {
                    mByID[fsRtDirID] = SDirRecord{st.st_dev, st.st_ino, "/", BirthTime("/")};
                    mByKey[DevIno{st.st_dev, st.st_ino}] = fsRtDirID;
                    VolumeOfLocked(st.st_dev);
                }
            }
            auto it = mByID.find(dirID);
            if (it == mByID.end())
                return dirNFErr;
            rec = it->second;
        }
        struct stat st;
        int64_t btime = 0;
        if (!StatWithBirthTime(rec.path, st, btime) || !SameFolder(rec, st, btime))
            return dirNFErr;
        path = rec.path;
        if (vRefNum)
            *vRefNum = VolumeOf(st.st_dev);
        if (stOut)
            *stOut = st;
        return noErr;
    }

    // The record of a folder as it is, without looking at the disk.
    bool Record(int32_t dirID, SDirRecord& out)
    {
        std::lock_guard<std::mutex> g(mMutex);
        auto it = mByID.find(dirID);
        if (it == mByID.end())
            return false;
        out = it->second;
        return true;
    }

    // After we renamed or moved a folder: its record and those below follow.
    void Moved(std::string const& from, std::string const& to)
    {
        std::lock_guard<std::mutex> g(mMutex);
        std::string prefix = from + "/";
        for (auto& [id, rec] : mByID) {
            if (rec.path == from)
                rec.path = to;
            else if (rec.path.compare(0, prefix.size(), prefix) == 0)
                rec.path = to + rec.path.substr(from.size());
        }
    }

private:
    int16_t VolumeOfLocked(dev_t dev)
    {
        auto it = mVolumes.find(dev);
        if (it != mVolumes.end())
            return it->second;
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

[[nodiscard]] OSErr RegisterDirPath(std::string const& path, int16_t* vRefNum, int32_t* dirID);

// ---- Items -----------------------------------------------------------------

// Where a location lives on disk.
struct SItem {
    std::string dir;      // the folder holding the item
    std::string diskName; // empty for the folder itself
    std::string path;     // the item's path
    int16_t vRefNum = 0;
    bool self = false; // the location denotes the folder `dir` itself

    // Where the item's sidecar is ("" for "/").
    std::string SidecarDir() const { return self ? (path == "/" ? "" : DirName(path)) : dir; }
    std::string SidecarName() const { return kSidecarPrefix + (self ? BaseName(path) : diskName); }
};

[[nodiscard]] OSErr ResolveItem(FSSpec const& spec, SItem& item);

// The same, for calls that change or remove the item: the folder itself and
// the names we keep for ourselves are refused.
[[nodiscard]] OSErr ResolveItemForChange(FSSpec const& spec, SItem& item);

// ---- Sidecars --------------------------------------------------------------

// Reads exactly `length` bytes at `offset`; false when the file ends first.
bool PreadAll(int fd, uint64_t offset, uint8_t* out, size_t length);

// The largest resource fork held in memory (a fork open for writing, a whole
// fork read at once); the resource format itself ends at about 16 MiB.
constexpr uint64_t kMaxForkInMemory = 64u << 20;

// Brings a deferred resource fork into memory, in pieces, from the sidecar
// open at `fd`. ioErr when it is larger than kMaxForkInMemory or the file
// ends before its claimed length.
[[nodiscard]] OSErr LoadDeferredFork(int fd, CAppleDouble& ad, std::string* why = nullptr);

// Reads a sidecar. noErr with `exists` false when there is none; ioErr when it
// cannot be decoded (its bytes are then left alone by every caller). Only the
// header, the entries and a small resource fork are read; a larger fork stays
// deferred. With `keepFd`, the open sidecar is handed to the caller (who
// closes it) when there is one, else -1.
[[nodiscard]] OSErr ReadSidecarAt(int dirfd, std::string const& name, CAppleDouble& ad, bool* exists,
                                  std::string* why = nullptr, int* keepFd = nullptr);

[[nodiscard]] OSErr ReadSidecar(SItem const& item, CAppleDouble& ad, bool* exists, std::string* why = nullptr,
                                int* keepFd = nullptr);

// Closes a descriptor on every way out.
struct CFdCloser {
    int fd = -1;
    ~CFdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads a sidecar with its resource fork in memory.
[[nodiscard]] OSErr ReadSidecarWithFork(SItem const& item, CAppleDouble& ad, bool* exists, std::string* why = nullptr);

// Writes (or, when nothing is left, removes) the sidecar of an item, through
// a temporary file and a rename so that it is never half written. A deferred
// resource fork is copied in pieces from `forkFd`, the sidecar it was decoded
// from.
[[nodiscard]] OSErr WriteSidecar(SItem const& item, CAppleDouble const& ad, mode_t itemMode, int forkFd = -1);

[[nodiscard]] OSErr StatItem(SItem const& item, struct stat& st);

// Resolves spec to a regular file: the folder itself, links, FIFOs and the
// like are not files whose forks can be read or written.
[[nodiscard]] OSErr ResolveFile(FSSpec const& spec, bool forChange, SItem& item, struct stat& st);

// The lock of an item; a sidecar that cannot be read counts as unlocked.
bool ItemLocked(SItem const& item);

[[nodiscard]] OSErr TouchData(std::string const& path);

// Reads-modifies-writes an item's sidecar.
template <typename F>
[[nodiscard]] OSErr UpdateSidecar(SItem const& item, F&& change)
{
    if (!item.self && IsReservedName(item.diskName))
        return bdNamErr;
    struct stat st;
    OSErr err = StatItem(item, st);
    if (err != noErr)
        return err;
    CAppleDouble ad;
    bool exists = false;
    CFdCloser fd;
    err = ReadSidecar(item, ad, &exists, nullptr, &fd.fd);
    if (err != noErr)
        return err; // a damaged sidecar is never overwritten
    change(ad, st);
    return WriteSidecar(item, ad, st.st_mode, fd.fd);
}

// `modDate`, when given, is the Mac date of st's mtime, worked out already.
void FillCatInfo(struct stat const& st, CAppleDouble const* ad, SCatInfo* info, uint32_t const* modDate = nullptr);

// Removes a sidecar that belongs to no item (so a new item does not inherit
// an old resource fork).
void DropOrphanSidecar(SItem const& item);

} // namespace fw::macfiles
