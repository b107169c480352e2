/*
 * Walks one folder in batches. The constructor opens the directory reader and allocates two
 * parallel arrays of kBulkSize slots. Refill loads them with entries and the reader's result for
 * each entry, and NextBulky hands them out one per call, refilling when a batch is used up. Once
 * the reader reports errFSNoMoreItems, no further refill is tried. Per-entry errors and special
 * nodes come back as kUnreadable instead of an item.
 */
#include "filesystem/FolderIterator.h"

#include "filesystem/FileSystemUtils.h"
#include "foundation/String.h"
#include "foundation/Log.h"

#include <cstring>
#include <string>

namespace {
constexpr short kBulkSize = 40;

uint32_t Clamp32(uint64_t v)
{
    // Lengths above 4 GiB saturate instead of wrapping: 0x100000010 becomes 0xFFFFFFFF, not 0x10.
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}
} // namespace

// mBulkSize is kBulkSize when the volume takes long names and 0 otherwise; Next routes on it, and
// Refill fills at most that many slots of the kBulkSize arrays.
CFolderIterator::CFolderIterator(short vRefNum, long dirID)
    : mVRefNum(vRefNum), mDirID(dirID), mBulkSize(LongNamesOKOnVol(vRefNum) ? kBulkSize : 0)
{
    OSErr err = mReader.Open(static_cast<int32_t>(dirID));
    if (err != noErr) {
        CString path;
        PathNameFromVolAndDir(vRefNum, dirID, path, true);
        GLogPrintf(kLogError, "Failed to read folder \xD2%s\xD3. [error = %hd]", path.IsNull() ? "" : path.c_str(),
                   err);
        // The buffers stay null and mOpen stays false, so NextBulky returns kNoMore at once and
        // the destructor's deletes do nothing.
        mLastBulk = err;
        return;
    }
    mOpen = true;
    mBuffer = new SDirEntry[kBulkSize];
    mStatus = new OSErr[kBulkSize];
}

CFolderIterator::~CFolderIterator()
{
    delete[] mBuffer;
    delete[] mStatus;
    // Close is called only after a successful Open.
    if (mOpen)
        mReader.Close();
}

short CFolderIterator::Next(CFITObject& out)
{
    return mBulkSize != 0 ? NextBulky(out) : NextClassic(out);
}

short CFolderIterator::NextClassic(CFITObject&)
{
    // Every volume takes long names, so the item-by-item way is never chosen.
    FW_CHECK(mBulkSize == 0);
    return kNoMore;
}

short CFolderIterator::Refill()
{
    mCount = 0;
    mNext = 0;
    // A "._" entry is skipped without using a slot, so one batch may read more than mBulkSize
    // entries from the reader; any other error still takes a slot, with its code in mStatus.
    while (mCount < mBulkSize) {
        SDirEntry& e = mBuffer[mCount];
        OSErr err = mReader.Next(e, true);
        if (err == errFSNoMoreItems) {
            mLastBulk = err;
            break;
        }
        // Sidecars and other reserved names are the platform's own business.
        if (e.diskName.size() >= 2 && e.diskName[0] == '.' && e.diskName[1] == '_')
            continue;
        mStatus[mCount++] = err;
    }
    return mCount;
}

short CFolderIterator::NextBulky(CFITObject& out)
{
    if (!FW_CHECK(mBulkSize > 0))
        return kNoMore;
    if (!mOpen)
        return kNoMore;
    // With the batch used up, a refill that already hit the end stops the walk without calling the
    // reader again; a refill that finds nothing also ends it.
    if (mNext >= mCount) {
        if (mLastBulk != noErr)
            return kNoMore;
        if (Refill() == 0)
            return kNoMore;
    }
    SDirEntry const& e = mBuffer[mNext];
    OSErr err = mStatus[mNext];
    // mNext is advanced before logging, so the entry number logged below counts from 1 within the
    // current batch.
    ++mNext;

    if (err == kNameNotMacRoman) {
        GLogPrintf(kLogError, "Problem processing catalog entry: can't convert Unicode name. [error = %d]", err);
        return kUnreadable;
    }
    if (err != noErr) {
        CString path;
        PathNameFromVolAndDir(mVRefNum, mDirID, path, true);
        char const* shown = path.IsNull() ? "" : path.c_str();
        long len = path.IsNull() ? 0 : path.Length();
        // Only the last 180 bytes of a long path are shown: a 250-byte path is printed from byte
        // 70 onward.
        if (len > 180) // keep the whole message within 253 bytes
            shown += len - 180;
        GLogPrintf(kLogError, "Failed to read entry %ld of %s. [error = %hd]", static_cast<long>(mNext), shown, err);
        return kUnreadable;
    }
    if (e.info.kind == ENodeKind::kSpecial)
        return kUnreadable; // FIFOs, sockets and devices are never opened

    // A sidecar with no resource fork, no lock, zero type and creator and no flags gave nothing;
    // FSpCheckSidecar is asked why, and only its failure is logged.
    if (e.info.hasSidecar && !e.info.locked && e.info.rsrcLength == 0 && e.info.type == 0 && e.info.creator == 0 &&
        e.info.finderFlags == 0) {
        // A sidecar that gave nothing may be one that cannot be read: say so
        // (the item is still listed, without its Finder information).
        FSSpec spec;
        std::string why;
        if (FSMakeFSSpec(mVRefNum, static_cast<int32_t>(mDirID), e.macName, &spec) == noErr &&
            FSpCheckSidecar(spec, &why) != noErr)
            GLogPrintf(kLogError, "The Finder information and resource fork of \xD2%s\xD3 cannot be read (%s).",
                       e.macName.c_str(), why.c_str());
    }
    // Names longer than 255 bytes are cut so the NUL still fits in name[256].
    size_t n = e.macName.size() < 255 ? e.macName.size() : 255;
    std::memcpy(out.name, e.macName.data(), n);
    out.name[n] = 0;
    out.isFolder = e.info.isFolder ? 1 : 0;
    out.locked = e.info.locked ? 1 : 0;
    // For a folder, the type, creator, date and lengths keep whatever `out` held before.
    if (!e.info.isFolder) {
        out.type = e.info.type;
        out.creator = e.info.creator;
        out.modDate = e.info.modDate;
        out.rsrcLength = Clamp32(e.info.rsrcLength);
        out.dataLength = Clamp32(e.info.dataLength);
    }
    return kItem;
}
