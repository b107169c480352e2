/*
 * Produces the AppleSingle bytes for a file, streaming them piece by piece. Open reads the data
 * fork length, the whole resource fork, and the Finder information, then builds the 62-byte header
 * with three descriptors. Read hands out four consecutive regions, tracked by mPosition: the
 * header, the data fork read live, the buffered resource fork, and the Finder information. An
 * mLength of 0 marks an encoder that is not opened or has failed.
 */
#include "macformats/AppleSingleEncoder.h"

#include "foundation/Log.h"
#include "platform/BigEndian.h"

#include <algorithm>
#include <climits>
#include <cstring>

using namespace applesingle;
using namespace fw::be;

namespace {
// Always three descriptors, so the header size is fixed.
constexpr uint64_t kHeadSize = kHeaderSize + 3 * kDescriptorSize; // 62
}

CAppleSingleEncoder::CAppleSingleEncoder(CString shownName) : mShownName(std::move(shownName))
{
}

CAppleSingleEncoder::~CAppleSingleEncoder()
{
    Close();
}

void CAppleSingleEncoder::Close()
{
    if (mDataRef > 0)
        (void)FSClose(mDataRef);
    mDataRef = 0;
}

// Resets all state so the encoder can be reused. Every failure path closes the data fork and
// leaves mLength at 0, so Read then returns -1.
bool CAppleSingleEncoder::Open(FSSpec const& file)
{
    Close();
    mLength = mPosition = mDataLength = 0;
    mResource.clear();
    char const* shown = mShownName.c_str() ? mShownName.c_str() : "";

    OSErr err = FSpOpenDF(file, fsRdPerm, &mDataRef);
    long eof = 0;
    if (err == noErr)
        err = GetEOF(mDataRef, &eof);
    if (err != noErr) {
        GLogPrintf(kLogError, "Could not open data fork of \xD2%s\xD3 to read. [error = %hd]", shown, err);
        Close();
        return false;
    }
    err = FSpReadFork(file, true, mResource);
    if (err != noErr) {
        GLogPrintf(kLogError, "Could not open resource fork of \xD2%s\xD3 to read. [error = %hd]", shown, err);
        Close();
        return false;
    }
    FInfo info;
    FXInfo xinfo;
    err = FSpGetFinderInfo(file, &info, &xinfo);
    if (err != noErr) {
        GLogPrintf(kLogError, "Could not read Finder information of \xD2%s\xD3. [error = %hd]", shown, err);
        Close();
        return false;
    }
    PackFinderInfo(info, xinfo, mFinderInfo);

    // Every offset and length must fit the format's 32 bits; a header that
    // wrapped would store a corrupt file in the repository.
    mDataLength = uint64_t(eof);
    // For a 100-byte data fork and a 50-byte resource fork, the total is 62 + 100 + 50 + 32 = 244.
    // The data fork sits at 62, the resource fork at 162 and the Finder information at 212. An
    // empty resource fork still gets a descriptor, with length 0.
    uint64_t const total = kHeadSize + mDataLength + mResource.size() + kFinderInfoSize;
    if (total > UINT32_MAX) {
        GLogPrintf(kLogError, "Could not send file \xD2%s\xD3 as AppleSingle [file too large].", shown);
        Close();
        return false;
    }
    mLength = total;

    // Zeroing leaves the filler at bytes 8 to 23 as LooksLikeAppleSingle requires.
    std::memset(mHead, 0, sizeof mHead);
    Put32(mHead, kMagic);
    Put32(mHead + 4, kVersion2);
    Put16(mHead + 24, 3);
    uint32_t const entries[3][3] = {
        {kDataForkEntry, uint32_t(kHeadSize), uint32_t(mDataLength)},
        {kResourceForkEntry, uint32_t(kHeadSize + mDataLength), uint32_t(mResource.size())},
        {kFinderInfoEntry, uint32_t(kHeadSize + mDataLength + mResource.size()), uint32_t(kFinderInfoSize)},
    };
    // Descriptor i starts at 26 + 12·i; field j (id, offset, length) is at +4·j.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            Put32(mHead + kHeaderSize + kDescriptorSize * i + 4 * j, entries[i][j]);
    return true;
}

long CAppleSingleEncoder::Read(uint8_t* into, size_t max)
{
    if (mLength == 0)
        return -1;
    size_t done = 0;
    uint64_t const dataEnd = kHeadSize + mDataLength;
    uint64_t const rsrcEnd = dataEnd + mResource.size();
    // The clamp keeps done within the range of the long return value.
    max = size_t(std::min<uint64_t>(max, uint64_t(LONG_MAX)));
    while (done < max && mPosition < mLength) {
        size_t const room = max - done;
        size_t n = 0;
        if (mPosition < kHeadSize) {
            n = size_t(std::min<uint64_t>(room, kHeadSize - mPosition));
            std::memcpy(into + done, mHead + mPosition, n);
        } else if (mPosition < dataEnd) {
            n = size_t(std::min<uint64_t>(room, dataEnd - mPosition));
            long count = long(n);
            OSErr const err = FSRead(mDataRef, &count, into + done);
            // A short read means the data fork no longer holds the measured length. With eofErr or
            // noErr it shrank, otherwise the read itself failed. Zeroing mLength makes every later
            // Read return -1.
            if (count != long(n)) {
                char const* shown = mShownName.c_str() ? mShownName.c_str() : "";
                if (err == eofErr || err == noErr)
                    GLogPrintf(kLogError,
                               "Could not send file \xD2%s\xD3 as AppleSingle [it changed while being sent].", shown);
                else
                    GLogPrintf(kLogError, "Could not read data fork of \xD2%s\xD3. [error = %hd]", shown, err);
                Close();
                mLength = 0;
                return -1;
            }
        } else if (mPosition < rsrcEnd) {
            n = size_t(std::min<uint64_t>(room, rsrcEnd - mPosition));
            // Offsets into the buffered regions are taken relative to each region's start.
            std::memcpy(into + done, mResource.data() + (mPosition - dataEnd), n);
        } else {
            n = size_t(std::min<uint64_t>(room, mLength - mPosition));
            std::memcpy(into + done, mFinderInfo + (mPosition - rsrcEnd), n);
        }
        done += n;
        mPosition += n;
    }
    // After the last byte the data fork is closed; further calls return 0.
    if (mPosition == mLength)
        Close();
    return long(done);
}

// Any non-positive Read before the buffer is full fails and clears out, so out is either complete
// or empty.
bool CAppleSingleEncoder::Encode(FSSpec const& file, CString const& shownName, std::vector<uint8_t>& out)
{
    CAppleSingleEncoder enc(shownName);
    out.clear();
    if (!enc.Open(file))
        return false;
    out.resize(size_t(enc.Length()));
    size_t got = 0;
    while (got < out.size()) {
        long const n = enc.Read(out.data() + got, out.size() - got);
        if (n <= 0) {
            out.clear();
            return false;
        }
        got += size_t(n);
    }
    return true;
}
