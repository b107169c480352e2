// Open forks: the data file itself, or a resource fork from the sidecar.

#include "platform/MacFilesPrivate.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>

namespace {

using namespace fw::macfiles;

// One open fork. A data fork uses `fd`. A resource fork lives in `bytes`, or, when deferred and
// opened for reading only, is read from `sidecarFd` at forkOffset for forkLength bytes. `mark` is
// the position. dev and ino identify the data file.
struct SFork {
    bool rsrc = false;
    bool writable = false;
    // Set by writes to an in-memory resource fork so that FSClose writes the bytes back to the
    // sidecar.
    bool dirty = false;
    int fd = -1;                // data fork
    std::vector<uint8_t> bytes; // resource fork in memory...
    int sidecarFd = -1;         // ...or read in place from the sidecar
    uint64_t forkOffset = 0;
    uint64_t forkLength = 0;
    long mark = 0;
    SItem item;
    dev_t dev = 0;
    ino_t ino = 0;
};

// A reference number is the slot index plus one, so 0 is never valid and signals failure. Freed
// slots are reused lowest first, and the 32000 cap keeps every reference within int16_t.
class CForkTable {
public:
    static CForkTable& Get()
    {
        static CForkTable t;
        return t;
    }
    int16_t Add(std::unique_ptr<SFork> f)
    {
        std::lock_guard<std::mutex> g(mMutex);
        for (size_t i = 0; i < mForks.size(); ++i)
            if (!mForks[i]) {
                mForks[i] = std::move(f);
                return int16_t(i + 1);
            }
        if (mForks.size() >= 32000)
            return 0;
        mForks.push_back(std::move(f));
        return int16_t(mForks.size());
    }
    // The pointer outlives the lock. The SFork does not move when the vector grows, because slots
    // hold unique_ptrs, so the pointer stays valid until Take removes it.
    SFork* Find(int16_t ref)
    {
        std::lock_guard<std::mutex> g(mMutex);
        if (ref <= 0 || size_t(ref) > mForks.size())
            return nullptr;
        return mForks[size_t(ref) - 1].get();
    }
    // The slot is left empty for Add to reuse. Taking the same reference a second time returns
    // null, which FSClose reports as rfNumErr.
    std::unique_ptr<SFork> Take(int16_t ref)
    {
        std::lock_guard<std::mutex> g(mMutex);
        if (ref <= 0 || size_t(ref) > mForks.size())
            return nullptr;
        return std::move(mForks[size_t(ref) - 1]);
    }
    // Only writable resource forks count here, which keeps a file to one resource-fork writer
    // while any number of readers may open it.
    bool ResourceOpenForWriting(dev_t dev, ino_t ino)
    {
        std::lock_guard<std::mutex> g(mMutex);
        for (auto const& f : mForks)
            if (f && f->rsrc && f->writable && f->dev == dev && f->ino == ino)
                return true;
        return false;
    }

private:
    std::mutex mMutex;
    std::vector<std::unique_ptr<SFork>> mForks;
};

// Opens a data file without following links and without blocking on FIFOs.
OSErr OpenDataFile(SItem const& item, int flags, int& fd, struct stat& st)
{
    // O_NONBLOCK lets opening a FIFO return at once so that fstat can reject it. ELOOP comes from
    // O_NOFOLLOW when the item is a symbolic link.
    fd = ::open(item.path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        if (e == ELOOP)
            return notAFileErr;
        if (e == ENOENT)
            return fnfErr;
        return OSErrFromErrno(e);
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fd = -1;
        return notAFileErr;
    }
    // Once the item is known to be a regular file, blocking mode is restored for ordinary reads
    // and writes.
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return noErr;
}

OSErr OpenFork(FSSpec const& spec, int8_t permission, bool rsrc, int16_t* refNum)
{
    if (refNum)
        *refNum = 0;
    // Permissions outside fsCurPerm..fsRdWrPerm are refused.
    if (permission < fsCurPerm || permission > fsRdWrPerm)
        return paramErr;
    bool write = permission == fsWrPerm || permission == fsRdWrPerm;
    SItem item;
    struct stat st;
    OSErr err = ResolveFile(spec, write, item, st);
    if (err != noErr)
        return err;
    // The lock is read from the sidecar.
    bool locked = ItemLocked(item);
    if (write && locked)
        return fLckdErr;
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
        // fsWrPerm maps to O_WRONLY and fsRdPerm to O_RDONLY. fsRdWrPerm, or fsCurPerm that was
        // granted writing, maps to O_RDWR.
        int flags = !write ? O_RDONLY : permission == fsWrPerm ? O_WRONLY : O_RDWR;
        err = OpenDataFile(item, flags, fork->fd, st);
        if (err != noErr)
            return err;
    } else {
        // A second writer of the same resource fork gets opWrErr.
        if (write && CForkTable::Get().ResourceOpenForWriting(st.st_dev, st.st_ino))
            return opWrErr;
        // Resource writes go to the sidecar, so the data file's write permission is checked here
        // to stand for them.
        if (write && ::access(item.path.c_str(), W_OK) != 0)
            return OSErrFromErrno(errno);
        CAppleDouble ad;
        bool exists = false;
        CFdCloser fd;
        err = ReadSidecar(item, ad, &exists, nullptr, &fd.fd);
        if (err != noErr)
            return err;
        // A writer always works on the whole fork in memory, loaded up to kMaxForkInMemory. Only a
        // read-only open of a deferred fork reads it in place.
        if (ad.ForkDeferred() && !write) {
            // A large fork opened for reading is read where it is.
            fork->forkOffset = ad.DeferredForkOffset();
            fork->forkLength = ad.DeferredForkLength();
            fork->sidecarFd = fd.fd;
            // Ownership of the sidecar descriptor moves to the fork, and clearing the closer keeps
            // it from closing that descriptor.
            fd.fd = -1;
        } else {
            err = LoadDeferredFork(fd.fd, ad);
            if (err != noErr)
                return err;
            fork->bytes = ad.ResourceFork();
        }
    }
    int16_t ref = CForkTable::Get().Add(std::move(fork));
    // When all 32000 slots are in use, Add returns 0.
    if (ref == 0)
        return tmfoErr;
    if (refNum)
        *refNum = ref;
    return noErr;
}

OSErr WriteResourceBytes(SItem const& item, std::vector<uint8_t> const& bytes)
{
    // The whole resource fork replaces the one in the sidecar through a read-modify-write.
    // TouchData is then called on the data file's path.
    OSErr err = UpdateSidecar(item, [&](CAppleDouble& ad, struct stat const&) { ad.SetResourceFork(bytes); });
    if (err != noErr)
        return err;
    return TouchData(item.path);
}
} // namespace

// ---- Forks -------------------------------------------------------------

OSErr FSpOpenDF(FSSpec const& spec, int8_t permission, int16_t* refNum)
{
    return OpenFork(spec, permission, false, refNum);
}
OSErr FSpOpenRF(FSSpec const& spec, int8_t permission, int16_t* refNum)
{
    return OpenFork(spec, permission, true, refNum);
}

// A read short of `count` returns eofErr, with count and mark advanced by what was read. For
// example, a 10-byte fork at mark 8 with count 5 gives count 2, mark 10 and eofErr.
OSErr FSRead(int16_t refNum, long* count, void* buffer)
{
    SFork* f = CForkTable::Get().Find(refNum);
    if (!f)
        return rfNumErr;
    if (!count || *count < 0)
        return paramErr;
    long want = *count;
    long got = 0;
    if (f->rsrc && f->sidecarFd >= 0) {
        long size = long(f->forkLength);
        // A mark at or past the end leaves nothing available.
        long avail = f->mark < size ? size - f->mark : 0;
        got = std::min(want, avail);
        if (got > 0 &&
            !PreadAll(f->sidecarFd, f->forkOffset + uint64_t(f->mark), static_cast<uint8_t*>(buffer), size_t(got))) {
            *count = 0;
            return ioErr; // the sidecar was cut short meanwhile
        }
    } else if (f->rsrc) {
        long size = long(f->bytes.size());
        long avail = f->mark < size ? size - f->mark : 0;
        got = std::min(want, avail);
        if (got > 0)
            std::memcpy(buffer, f->bytes.data() + f->mark, size_t(got));
    } else {
        while (got < want) {
            // pread at mark + got loops over partial reads. The descriptor's own file offset is
            // never used.
            ssize_t n = ::pread(f->fd, static_cast<char*>(buffer) + got, size_t(want - got), f->mark + got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                *count = got;
                f->mark += got;
                return OSErrFromErrno(errno);
            }
            if (n == 0)
                break;
            got += n;
        }
    }
    f->mark += got;
    *count = got;
    return got < want ? eofErr : noErr;
}

OSErr FSWrite(int16_t refNum, long* count, void const* buffer)
{
    SFork* f = CForkTable::Get().Find(refNum);
    if (!f)
        return rfNumErr;
    if (!f->writable)
        return wrPermErr;
    if (!count || *count < 0)
        return paramErr;
    long want = *count;
    long done = 0;
    // A writable resource fork is always held in `bytes`. The vector grows to mark + count when
    // the write runs past the end.
    if (f->rsrc) {
        if (size_t(f->mark) + size_t(want) > f->bytes.size())
            f->bytes.resize(size_t(f->mark + want));
        if (want > 0)
            std::memcpy(f->bytes.data() + f->mark, buffer, size_t(want));
        done = want;
        f->dirty = true;
    } else {
        while (done < want) {
            ssize_t n = ::pwrite(f->fd, static_cast<char const*>(buffer) + done, size_t(want - done), f->mark + done);
            if (n < 0 && errno == EINTR)
                continue;
            // A pwrite that returns 0 is taken as ioErr, so the loop cannot spin forever.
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

OSErr GetEOF(int16_t refNum, long* logicalEOF)
{
    SFork* f = CForkTable::Get().Find(refNum);
    if (!f)
        return rfNumErr;
    if (f->rsrc) {
        *logicalEOF = f->sidecarFd >= 0 ? long(f->forkLength) : long(f->bytes.size());
        return noErr;
    }
    struct stat st;
    if (::fstat(f->fd, &st) != 0)
        return OSErrFromErrno(errno);
    *logicalEOF = long(st.st_size);
    return noErr;
}

OSErr SetEOF(int16_t refNum, long logicalEOF)
{
    SFork* f = CForkTable::Get().Find(refNum);
    if (!f)
        return rfNumErr;
    if (!f->writable)
        return wrPermErr;
    if (logicalEOF < 0)
        return paramErr;
    if (f->rsrc) {
        f->bytes.resize(size_t(logicalEOF));
        f->dirty = true;
    } else if (::ftruncate(f->fd, logicalEOF) != 0) {
        return OSErrFromErrno(errno);
    }
    // The mark is pulled back so that it never lies beyond the new end.
    if (f->mark > logicalEOF)
        f->mark = logicalEOF;
    return noErr;
}

OSErr GetFPos(int16_t refNum, long* position)
{
    SFork* f = CForkTable::Get().Find(refNum);
    if (!f)
        return rfNumErr;
    *position = f->mark;
    return noErr;
}

OSErr SetFPos(int16_t refNum, int16_t positionMode, long positionOffset)
{
    SFork* f = CForkTable::Get().Find(refNum);
    if (!f)
        return rfNumErr;
    long eof = 0;
    // The end is fetched first for every mode. A position past it leaves the mark at the end and
    // returns eofErr: with an end of 100, fsFromMark from 90 by 20 gives 110, so the mark becomes
    // 100.
    OSErr err = GetEOF(refNum, &eof);
    if (err != noErr)
        return err;
    long pos;
    switch (positionMode) {
    case fsAtMark:
        return noErr;
    case fsFromStart:
        pos = positionOffset;
        break;
    case fsFromLEOF:
        pos = eof + positionOffset;
        break;
    case fsFromMark:
        pos = f->mark + positionOffset;
        break;
    default:
        return paramErr;
    }
    if (pos < 0)
        return posErr;
    if (pos > eof) {
        f->mark = eof;
        return eofErr;
    }
    f->mark = pos;
    return noErr;
}

OSErr FSClose(int16_t refNum)
{
    // The slot is freed first, so the reference is invalid afterwards even when closing or writing
    // back fails.
    std::unique_ptr<SFork> f = CForkTable::Get().Take(refNum);
    if (!f)
        return rfNumErr;
    if (!f->rsrc) {
        if (::close(f->fd) != 0)
            return OSErrFromErrno(errno);
        return noErr;
    }
    if (f->sidecarFd >= 0)
        ::close(f->sidecarFd);
    // Only a resource fork changed by FSWrite or SetEOF is written back to the sidecar.
    if (!f->dirty)
        return noErr;
    return WriteResourceBytes(f->item, f->bytes);
}

OSErr FSpReadFork(FSSpec const& spec, bool resourceFork, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    SItem item;
    struct stat st;
    OSErr err = ResolveFile(spec, false, item, st);
    if (err != noErr)
        return err;
    if (resourceFork) {
        CAppleDouble ad;
        bool exists = false;
        err = ReadSidecarWithFork(item, ad, &exists);
        if (err != noErr)
            return err;
        bytes = ad.ResourceFork();
        return noErr;
    }
    int fd = -1;
    err = OpenDataFile(item, O_RDONLY, fd, st);
    if (err != noErr)
        return err;
    // The buffer grows with what is read, never ahead of it on the file's
    // word alone.
    if (uint64_t(st.st_size) > kMaxForkInMemory) {
        ::close(fd);
        return ioErr;
    }
    uint8_t piece[65536];
    for (;;) {
        ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            bytes.clear();
            return OSErrFromErrno(e);
        }
        if (n == 0)
            break;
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

OSErr FSpWriteResourceFork(FSSpec const& spec, std::vector<uint8_t> const& bytes)
{
    SItem item;
    struct stat st;
    OSErr err = ResolveFile(spec, true, item, st);
    if (err != noErr)
        return err;
    // These are the same lock and permission checks that OpenFork makes for a resource-fork
    // writer.
    if (ItemLocked(item))
        return fLckdErr;
    if (::access(item.path.c_str(), W_OK) != 0)
        return OSErrFromErrno(errno);
    return WriteResourceBytes(item, bytes);
}

OSErr FSpCopySidecarEntries(FSSpec const& source, FSSpec const& target)
{
    SItem from, to;
    OSErr err = ResolveItem(source, from);
    if (err != noErr)
        return err;
    err = ResolveItemForChange(target, to);
    if (err != noErr)
        return err;
    CAppleDouble ad;
    bool exists = false;
    err = ReadSidecar(from, ad, &exists);
    // With no source sidecar this returns noErr and changes nothing. A source sidecar that cannot
    // be read returns its error.
    if (err != noErr || !exists)
        return err;
    // Every entry except the resource fork is copied, along with the filler, and the target is
    // left unlocked. UpdateSidecar refuses a damaged target sidecar.
    return UpdateSidecar(to, [&](CAppleDouble& out, struct stat const&) {
        out.SetFiller(ad.Filler());
        for (auto const& e : ad.Entries())
            if (e.id != CAppleDouble::kResourceFork)
                out.PutEntry(e);
        out.SetLocked(false);
    });
}
