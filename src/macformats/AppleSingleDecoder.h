// Unpacks an AppleSingle file (see AppleSingle.h) as it arrives, in pieces
// of any size, into a new temporary file beside the target.
//
// The file's length is known in advance (the size line before it). The
// header and the entry table are collected first and checked as a whole,
// in 64-bit arithmetic, before anything is written:
// - the table must lie inside the file;
// - no entry may start or end past the end of the file, overlap the header
//   and table or another entry;
// - the data fork (1), resource fork (2) and Finder information (9) may
//   appear once each; the Finder information must be 32 bytes;
// - a resource fork may not exceed kMaxResourceFork.
// Entries of length 0 are passed over. Other entries are passed over with a
// level-1 message. Then the temporary file is created (creator 'Fnwr', type
// '----', unless SetNewFileTypeCreator said otherwise) and the entries are written into it in the order of their offsets:
// the data fork as it arrives, the resource fork when the file is complete.
// A missing fork is an empty one. The Finder information, when present, is
// given to the temporary file and kept for the caller to apply after the
// exchange; without it HasFinderInfo() is false: an existing target keeps
// its own, and a new file keeps the type and creator it was created with. Dates entries are passed over: the new contents get the time they
// arrived as their modification date.
//
// A failure is logged at level 3 (file as `shownName`) and removes the
// temporary file at once; the target is never touched. After a failure the
// decoder still takes the rest of the announced bytes (and discards them),
// so that the stream stays in step.
#pragma once

#include "foundation/String.h"
#include "macformats/AppleSingle.h"
#include "platform/MacFiles.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class CAppleSingleDecoder {
public:
    static constexpr uint64_t kMaxResourceFork = 64u << 20;

    // `target` is where the file will go (it need not exist); the temporary
    // file is made in its folder. `length` is the number of bytes announced.
    CAppleSingleDecoder(FSSpec const& target, CString shownName, uint64_t length);
    // Removes the temporary file unless Release() was called.
    ~CAppleSingleDecoder();
    CAppleSingleDecoder(CAppleSingleDecoder const&) = delete;
    CAppleSingleDecoder& operator=(CAppleSingleDecoder const&) = delete;

    // The type and creator the temporary file is created with (for a new
    // file, what the typers give its name). Call before the first Feed.
    void SetNewFileTypeCreator(OSType type, OSType creator)
    {
        mNewType = type;
        mNewCreator = creator;
    }

    // The next bytes. Bytes past the announced length fail the receive.
    // false once the receive has failed.
    bool Feed(uint8_t const* bytes, size_t length);
    // All announced bytes were fed: closes the temporary file and writes its
    // resource fork and Finder information. false when the receive failed or
    // the bytes fell short.
    bool Finish();

    // Reads the rest of the announced bytes (a failed receive still takes
    // them) in pieces of `bufferSize`, then finishes. `read` gives the count
    // read, 0 at the end of the stream or below 0 on an error or abort (the
    // reader stops at once then).
    using ReadFunction = std::function<long(uint8_t* into, size_t max)>;
    bool ReadFrom(ReadFunction const& read, size_t bufferSize = 32768);

    bool Failed() const { return mFailed; }
    // Bytes taken so far.
    uint64_t Received() const { return mPosition; }

    // The temporary file (valid after a successful Finish).
    FSSpec const& Temp() const { return mTemp; }
    // The caller takes the temporary file (renamed or exchanged into place).
    void Release() { mTempMade = false; }

    bool HasFinderInfo() const { return mHasFinderInfo; }
    void GetFinderInfo(FInfo& info, FXInfo& xinfo) const;
    uint8_t const* FinderInfoBytes() const { return mFinderInfo; }

private:
    bool TakeHeader(uint8_t const*& bytes, size_t& length);
    bool CheckTable();
    bool CreateTemp();
    bool Deliver(SAppleSingleEntry const& entry, uint8_t const* bytes, size_t length, uint64_t within);
    bool Fail();
    void Discard();
    char const* Shown() const { return mShownName.c_str() ? mShownName.c_str() : ""; }

    FSSpec mTarget;
    FSSpec mTemp;
    CString mShownName;
    CString mFolder;
    uint64_t mLength;
    uint64_t mPosition = 0;
    bool mFailed = false;
    bool mFinished = false;
    bool mTableDone = false;
    bool mTempMade = false;
    int16_t mDataRef = 0;
    OSType mNewType = 0x2D2D2D2D;    // '----'
    OSType mNewCreator = 0x466E7772; // 'Fnwr'
    std::vector<uint8_t> mHead;
    std::vector<SAppleSingleEntry> mEntries; // kept ones, by offset
    size_t mNext = 0;                        // the first entry not yet complete
    std::vector<uint8_t> mResource;
    bool mHasFinderInfo = false;
    uint8_t mFinderInfo[applesingle::kFinderInfoSize] = {};
};
