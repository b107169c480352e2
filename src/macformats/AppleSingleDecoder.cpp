/*
 * Unpacks an AppleSingle stream as it arrives. TakeHeader gathers the header and entry table,
 * CheckTable validates them, and CreateTemp opens the temporary file. Feed then walks the kept
 * entries in offset order and hands each slice to Deliver. Deliver writes the data fork at once,
 * buffers the resource fork, and copies the Finder information. Finish closes the data fork,
 * writes the buffered fork, and sets the Finder information. Fail marks the decoder failed and
 * removes the temporary file. From then on Feed only counts bytes until the announced length is
 * reached.
 */
#include "macformats/AppleSingleDecoder.h"

#include "filesystem/FileSystemUtils.h"
#include "foundation/Log.h"
#include "platform/BigEndian.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace applesingle;
using namespace fw::be;

namespace {

// Builds a length-prefixed copy of the name for log messages. The length byte is clamped to 255,
// so a 300-character name keeps its first 255 characters.
void PascalName(FSSpec const& spec, unsigned char out[256])
{
    std::string const name = FSpName(spec);
    out[0] = uint8_t(std::min<size_t>(name.size(), 255));
    std::memcpy(out + 1, name.data(), out[0]);
}

} // namespace

// mTemp starts as a copy of the target so that CreateNewFSSpec begins from its spec. When
// GetDirPath fails, mFolder stays unset and the messages print an empty folder.
CAppleSingleDecoder::CAppleSingleDecoder(FSSpec const& target, CString shownName, uint64_t length)
    : mTarget(target), mTemp(target), mShownName(std::move(shownName)), mLength(length)
{
    std::string folder;
    if (GetDirPath(target.parID, folder) == noErr)
        mFolder = folder.c_str();
}

CAppleSingleDecoder::~CAppleSingleDecoder()
{
    Discard();
}

// Safe to call repeatedly: the ref and flag are reset after use. The temporary file is deleted
// only while mTempMade holds, so Release() keeps it through the destructor.
void CAppleSingleDecoder::Discard()
{
    if (mDataRef > 0)
        (void)FSClose(mDataRef);
    mDataRef = 0;
    if (mTempMade)
        (void)FSpDelete(mTemp);
    mTempMade = false;
}

// Always returns false so callers can write `return Fail();`. It frees the resource buffer and
// drops the Finder information, so HasFinderInfo() is false after any failure.
bool CAppleSingleDecoder::Fail()
{
    mFailed = true;
    Discard();
    mResource.clear();
    mResource.shrink_to_fit();
    mHasFinderInfo = false;
    return false;
}

void CAppleSingleDecoder::GetFinderInfo(FInfo& info, FXInfo& xinfo) const
{
    UnpackFinderInfo(mFinderInfo, info, xinfo);
}

// Consumes from the caller's pointer and length in place, so Feed continues with what is left.
// With three entries, want grows from 26 to 26 + 36 = 62. For pieces of 10 and 100 bytes, the
// first call takes 10. The second takes 16, checks the header, takes 36 more, and leaves 48 bytes
// for the entries.
bool CAppleSingleDecoder::TakeHeader(uint8_t const*& bytes, size_t& length)
{
    // The fixed header first, then as much more as the table needs.
    size_t want = kHeaderSize;
    // On a later call the count is already in mHead. Without recomputing want, it would stay at 26
    // and the table would never be collected.
    if (mHead.size() >= kHeaderSize)
        want = kHeaderSize + kDescriptorSize * Get16(mHead.data() + 24);
    while (mHead.size() < want && length > 0) {
        size_t const n = std::min(want - mHead.size(), length);
        mHead.insert(mHead.end(), bytes, bytes + n);
        bytes += n;
        length -= n;
        mPosition += n;
        // Runs exactly once, when the fixed header becomes complete.
        if (mHead.size() == kHeaderSize) {
            if (!LooksLikeAppleSingle(mHead.data(), mHead.size())) {
                GLogPrintf(kLogError, "\xD2%s\xD3 is not an AppleSingle file.", Shown());
                return Fail();
            }
            want = kHeaderSize + kDescriptorSize * Get16(mHead.data() + 24);
            // At most 65535 entries, so want is at most 786446 and cannot overflow.
            if (want > mLength) {
                GLogPrintf(kLogError, "AppleSingle entry table of \xD2%s\xD3 ends beyond end of file.", Shown());
                return Fail();
            }
        }
    }
    // A count of 0 completes here with want = 26 and an empty table.
    if (mHead.size() >= kHeaderSize && mHead.size() == want) {
        mTableDone = true;
        // Both callees already call Fail, so only false is passed on. The temporary file exists
        // before any entry byte arrives, because entries cannot start inside the table.
        if (!CheckTable() || !CreateTemp())
            return false;
    }
    return true;
}

bool CAppleSingleDecoder::CheckTable()
{
    uint16_t const count = Get16(mHead.data() + 24);
    // Computed in 64 bits for the comparisons below. seen is indexed only by the known ids 1, 2
    // and 9, so ten slots suffice.
    uint64_t const tableEnd = kHeaderSize + uint64_t(kDescriptorSize) * count;
    bool seen[10] = {};
    mEntries.clear();
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t const* d = mHead.data() + kHeaderSize + kDescriptorSize * i;
        SAppleSingleEntry e{Get32(d), Get32(d + 4), Get32(d + 8)};
        long const id = long(e.id);
        bool const known = e.id == kDataForkEntry || e.id == kResourceForkEntry || e.id == kFinderInfoEntry;
        if (known) {
            if (seen[e.id]) {
                GLogPrintf(kLogError, "AppleSingle entry %s (%ld) appears more than once in \xD2%s\xD3.",
                           AppleSingleName(e.id).c_str(), id, Shown());
                return Fail();
            }
            seen[e.id] = true;
        }
        // Zero-length entries skip every range check and are never kept or overlap-tested, so
        // their offsets may hold anything.
        if (e.length == 0)
            continue;
        if (e.mOffset >= mLength) {
            GLogPrintf(kLogError, "AppleSingle entry %s (%ld) starts beyond end of file \xD2%s\xD3.",
                       AppleSingleName(e.id).c_str(), id, Shown());
            return Fail();
        }
        // offset < mLength was checked just above, so the subtraction cannot wrap, and offset +
        // length is never formed in 32 bits. For example, with mLength 1000, offset 900 and length
        // 200, 200 > 100 fails.
        if (uint64_t(e.length) > mLength - e.mOffset) {
            GLogPrintf(kLogError, "AppleSingle entry %s (%ld) ends beyond end of file \xD2%s\xD3.",
                       AppleSingleName(e.id).c_str(), id, Shown());
            return Fail();
        }
        // Also guarantees that Feed has finished with the table before any entry byte arrives.
        if (e.mOffset < tableEnd) {
            GLogPrintf(kLogError, "AppleSingle entry %s (%ld) overlaps the entry table of \xD2%s\xD3.",
                       AppleSingleName(e.id).c_str(), id, Shown());
            return Fail();
        }
        if (e.id == kFinderInfoEntry && e.length != kFinderInfoSize) {
            GLogPrintf(kLogError, "AppleSingle finder info of file \xD2%s\xD3 has got wrong length.", Shown());
            return Fail();
        }
        // mResource holds the whole fork in memory until Finish; this caps it at 64 MiB.
        if (e.id == kResourceForkEntry && e.length > kMaxResourceFork) {
            GLogPrintf(kLogError, "AppleSingle entry %s (%ld) of \xD2%s\xD3 is too large.",
                       AppleSingleName(e.id).c_str(), id, Shown());
            return Fail();
        }
        if (!known)
            GLogPrintf(kLogNotable, "AppleSingle entry %s (%ld) ignored in \xD2%s\xD3.", AppleSingleName(e.id).c_str(),
                       id, Shown());
        else
            mEntries.push_back(e);
    }
    // Ignored entries take no part in the order, but they may not overlap
    // the ones we use either: check every entry of non-zero length.
    std::vector<SAppleSingleEntry> all;
    // Re-reads the descriptors because mEntries lacks the ignored ones, which still must not
    // overlap anything.
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t const* d = mHead.data() + kHeaderSize + kDescriptorSize * i;
        SAppleSingleEntry e{Get32(d), Get32(d + 4), Get32(d + 8)};
        if (e.length)
            all.push_back(e);
    }
    auto byOffset = [](SAppleSingleEntry const& a, SAppleSingleEntry const& b) {
        return a.mOffset != b.mOffset ? a.mOffset < b.mOffset : a.length < b.length;
    };
    // After sorting, any overlap shows up between neighbours. For example, [offset 100, length 50]
    // followed by [140, 10] fails because 150 > 140. Equal offsets with non-zero lengths always
    // overlap.
    std::sort(all.begin(), all.end(), byOffset);
    for (size_t i = 1; i < all.size(); ++i) {
        if (uint64_t(all[i - 1].mOffset) + all[i - 1].length > all[i].mOffset) {
            GLogPrintf(kLogError, "AppleSingle entry %s (%ld) overlaps another entry of \xD2%s\xD3.",
                       AppleSingleName(all[i].id).c_str(), long(all[i].id), Shown());
            return Fail();
        }
    }
    // Feed relies on this order for its single forward pass from mNext.
    std::sort(mEntries.begin(), mEntries.end(), byOffset);
    mNext = 0;
    return true;
}

bool CAppleSingleDecoder::CreateTemp()
{
    // mTempMade is set right after creation, so a failed open below still deletes the file through
    // Fail. mDataRef is zeroed on that path so Discard does not close a bogus ref.
    CreateNewFSSpec(mTemp, kNewSpecCryptic);
    unsigned char tempName[256];
    PascalName(mTemp, tempName);
    OSErr err = FSpCreate(mTemp, mNewCreator, mNewType, 0);
    if (err != noErr) {
        GLogPrintf(kLogError, "Could not create file \xD2%s/%#s\xD3. [error = %ld]",
                   mFolder.c_str() ? mFolder.c_str() : "", tempName, long(err));
        return Fail();
    }
    mTempMade = true;
    err = FSpOpenDF(mTemp, fsWrPerm, &mDataRef);
    if (err != noErr) {
        mDataRef = 0;
        GLogPrintf(kLogError, "Could not open %s fork of file \xD2%s/%#s\xD3 [%s] to write. [error = %ld]", "data",
                   mFolder.c_str() ? mFolder.c_str() : "", tempName, Shown(), long(err));
        return Fail();
    }
    return true;
}

// `within` is the slice's offset inside the entry. A data fork write that stores fewer bytes than
// asked counts as a failure. The resource buffer reserves the full entry length on the first
// slice. Finder information is complete when its last byte lands; CheckTable guarantees 32 bytes,
// so memcpy stays in bounds. mEntries holds only ids 1, 2 and 9, so the default branch is never
// reached.
bool CAppleSingleDecoder::Deliver(SAppleSingleEntry const& entry, uint8_t const* bytes, size_t length, uint64_t within)
{
    switch (entry.id) {
    case kDataForkEntry: {
        long count = long(length);
        OSErr err = FSWrite(mDataRef, &count, bytes);
        if (err == noErr && count != long(length))
            err = -31071;
        if (err != noErr) {
            unsigned char tempName[256];
            PascalName(mTemp, tempName);
            GLogPrintf(kLogError, "Failed to write %s fork of file \xD2%s/%#s\xD3 [%s]. [error = %ld]", "data",
                       mFolder.c_str() ? mFolder.c_str() : "", tempName, Shown(), long(err));
            return Fail();
        }
        return true;
    }
    case kResourceForkEntry:
        if (mResource.empty())
            mResource.reserve(entry.length);
        mResource.insert(mResource.end(), bytes, bytes + length);
        return true;
    case kFinderInfoEntry:
        std::memcpy(mFinderInfo + within, bytes, length);
        if (within + length == kFinderInfoSize)
            mHasFinderInfo = true;
        return true;
    default:
        return true;
    }
}

bool CAppleSingleDecoder::Feed(uint8_t const* bytes, size_t length)
{
    if (mFinished)
        return false;
    // Checked before the failure test, so a failed decoder still refuses excess bytes. mPosition
    // never exceeds mLength, so the subtraction cannot wrap. The message is logged only if no
    // failure was logged before.
    if (uint64_t(length) > mLength - mPosition) {
        if (!mFailed)
            GLogPrintf(kLogError, "AppleSingle file \xD2%s\xD3 is longer than announced.", Shown());
        mPosition = mLength;
        return Fail();
    }
    if (mFailed) {
        mPosition += length;
        return false;
    }
    // If the header is still incomplete, TakeHeader has used up all of length and the loop below
    // does nothing.
    if (!mTableDone && !TakeHeader(bytes, length)) {
        mPosition += length;
        return false;
    }
    while (length > 0) {
        // After the last kept entry, trailing bytes (gaps or ignored entries) are counted and
        // dropped.
        if (mNext >= mEntries.size()) {
            mPosition += length;
            break;
        }
        SAppleSingleEntry const& e = mEntries[mNext];
        // Skips a gap. For example, at position 50 with 100 bytes and the next entry at 62, 12
        // bytes are skipped and the loop delivers the rest.
        if (mPosition < e.mOffset) {
            size_t const skip = size_t(std::min<uint64_t>(length, e.mOffset - mPosition));
            bytes += skip;
            length -= skip;
            mPosition += skip;
            continue;
        }
        uint64_t const within = mPosition - e.mOffset;
        // For a data fork at offset 62 of length 100, at position 150 with 40 bytes: within = 88
        // and n = min(40, 12) = 12. The entry then completes, and 28 bytes carry over to the next
        // one.
        size_t const n = size_t(std::min<uint64_t>(length, e.length - within));
        if (!Deliver(e, bytes, n, within)) {
            mPosition += length;
            return false;
        }
        bytes += n;
        length -= n;
        mPosition += n;
        // Kept entries all have non-zero length, so each of them eventually completes here.
        if (within + n == e.length)
            ++mNext;
    }
    return true;
}

bool CAppleSingleDecoder::Finish()
{
    // A repeated call reports the earlier outcome without doing anything.
    if (mFinished)
        return !mFailed;
    mFinished = true;
    if (mFailed)
        return false;
    // !mTableDone catches an announced length shorter than the table, where the position reached
    // mLength without a complete table.
    if (mPosition < mLength || !mTableDone) {
        GLogPrintf(kLogError, "AppleSingle file \xD2%s\xD3 ended early. [%lu of %lu bytes]", Shown(),
                   static_cast<unsigned long>(mPosition), static_cast<unsigned long>(mLength));
        return Fail();
    }
    unsigned char tempName[256];
    PascalName(mTemp, tempName);
    char const* folder = mFolder.c_str() ? mFolder.c_str() : "";
    // mDataRef is zeroed before the check, so Discard never closes it a second time.
    OSErr err = FSClose(mDataRef);
    mDataRef = 0;
    if (err != noErr) {
        GLogPrintf(kLogError, "Failed to write %s fork of file \xD2%s/%#s\xD3 [%s]. [error = %ld]", "data", folder,
                   tempName, Shown(), long(err));
        return Fail();
    }
    // Without a resource entry, or with an empty one, no resource fork is written. The buffer is
    // released once written.
    if (!mResource.empty()) {
        err = FSpWriteResourceFork(mTemp, mResource);
        if (err != noErr) {
            GLogPrintf(kLogError, "Failed to write %s fork of file \xD2%s/%#s\xD3 [%s]. [error = %ld]", "resource",
                       folder, tempName, Shown(), long(err));
            return Fail();
        }
        mResource.clear();
        mResource.shrink_to_fit();
    }
    // Applied only when all 32 bytes arrived.
    if (mHasFinderInfo) {
        FInfo info;
        FXInfo xinfo;
        GetFinderInfo(info, xinfo);
        err = FSpSetFinderInfo(mTemp, &info, &xinfo);
        if (err != noErr) {
            GLogPrintf(kLogError, "Failed to set Finder information of file \xD2%s/%#s\xD3 [%s]. [error = %ld]", folder,
                       tempName, Shown(), long(err));
            return Fail();
        }
    }
    return true;
}

bool CAppleSingleDecoder::ReadFrom(ReadFunction const& read, size_t bufferSize)
{
    // At least one byte, so a bufferSize of 0 cannot stall the loop. Each read asks only for the
    // bytes still due, and an over-reported count is clamped to want, so Feed is never overfed.
    std::vector<uint8_t> buffer(std::max<size_t>(bufferSize, 1));
    while (mPosition < mLength) {
        size_t const want = size_t(std::min<uint64_t>(buffer.size(), mLength - mPosition));
        long const n = read(buffer.data(), want);
        if (n < 0) {
            // mFinished is set after Fail, so the Finish below returns false at once.
            Fail();
            mFinished = true;
            return false;
        }
        // A stream that ends early falls through to Finish, which logs that it ended early.
        if (n == 0)
            break;
        // The result is ignored: after a failure Feed keeps counting, and Finish reports the
        // failure.
        Feed(buffer.data(), size_t(std::min<long>(n, long(want))));
    }
    return Finish();
}
