// Reads RBL text (see RBLWriter.h) as it arrives, in pieces of any size, and
// hands every resource to a receiver.
//
// Lines are classified by their first byte: "#" separator, "*" header
// ("*VER:" must be 0, "*TC:" gives type and creator), "!" an error (the
// magic is only allowed as the first line), and the conflict markers that
// the server's merge writes: "<" starts the working copy's side
// (rcvConflictLocal), "=" the repository's side (rcvConflictRep), ">" ends
// the conflict (rcvNoConflict, both). Anything else is a resource line.
//
// The reader holds a buffer of a fixed size (the connection's buffer size,
// at least 1024 bytes). The head and name of a resource line and a header
// line must fit into it; separator and marker lines are skipped however long
// they are; a resource's data is decoded in pieces of eight characters
// (seven bytes), so data lines of any length pass through, up to
// kRBLMaxResourceSize bytes of data per resource.
//
// A failed read takes nothing more. Its reason is logged at level 3 (file
// names as `shownName`), except for damage inside a resource line (a head or
// data that does not decode, a line without TAB, a header field with junk
// after it), which fails quietly for the caller to report. What the receiver
// was given stays with it.
#pragma once

#include "foundation/String.h"
#include "platform/MacTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The side of a merge conflict a line belongs to.
enum : short {
    rcvConflictRep = 0,   // the repository's revision
    rcvConflictLocal = 1, // the working copy
    rcvNoConflict = 2,    // outside any conflict: both
};

// What the reader hands its results to (the resource conflict resolver).
class CRBLReceiver {
public:
    virtual ~CRBLReceiver() = default;
    // Every "*TC:" line. false fails the read.
    virtual bool SetTypeCreator(short side, OSType type, OSType creator) = 0;
    // Every resource line; the receiver takes the data. `name` is
    // length-prefixed. false fails the read.
    virtual bool AddResource(short side, uint8_t attributes, std::vector<uint8_t>&& data, OSType type, int16_t id,
                             unsigned char const* name) = 0;
};

// A stream of bytes to read from.
class CRBLSource {
public:
    virtual ~CRBLSource() = default;
    // Reads up to `max` bytes into `into`: the count, 0 at the end, or below
    // 0 on an error (the source reports it).
    virtual long Read(uint8_t* into, size_t max) = 0;
};

class CRBLReader {
public:
    static constexpr size_t kMinBufferSize = 1024;

    CRBLReader(CString shownName, CRBLReceiver& receiver, size_t bufferSize = kMinBufferSize);
    CRBLReader(CRBLReader const&) = delete;
    CRBLReader& operator=(CRBLReader const&) = delete;

    // The next bytes of the text. false once the read has failed.
    bool Feed(uint8_t const* bytes, size_t length);
    // The text is complete. false when the read failed or the text ended
    // inside a line.
    bool Finish();
    // Feeds everything the source has, then finishes.
    bool ReadAll(CRBLSource& source);

    bool Failed() const { return mFailed; }
    // The type and creator of the last "*TC:" line outside the repository's
    // side of a conflict (0 when there was none).
    OSType FileType() const { return mType; }
    OSType FileCreator() const { return mCreator; }
    // Some resource belonged to the repository's side of a conflict.
    bool HadRepositorySide() const { return mHadRepositorySide; }
    // Bytes of text taken so far.
    uint64_t Position() const { return mTextPos + (mEnd - mStart); }

private:
    enum class EState { kMagic, kResHead, kResData, kSkipLine };

    bool Process(bool atEnd);
    bool Fail();
    bool Truncated();
    bool BadByte(uint8_t byte, char const* note);
    bool HeaderLine(size_t length);
    bool DataPiece(size_t length, bool last);
    void Consume(size_t n);
    char const* Shown() const { return mShownName.c_str() ? mShownName.c_str() : ""; }

    CString mShownName;
    CRBLReceiver& mReceiver;
    std::vector<uint8_t> mBuffer;
    size_t mStart = 0; // unread bytes are mBuffer[mStart, mEnd)
    size_t mEnd = 0;
    size_t mScanned = 0;   // bytes after mStart known to hold no delimiter
    uint64_t mTextPos = 0; // offset of mBuffer[mStart] in the text
    EState mState = EState::kMagic;
    short mSide = rcvNoConflict;
    bool mFailed = false;
    bool mFinished = false;
    bool mHadRepositorySide = false;
    OSType mType = 0;
    OSType mCreator = 0;

    // The resource line being read.
    uint32_t mResType = 0;
    int16_t mResID = 0;
    uint8_t mResAttributes = 0;
    unsigned char mResName[256] = {0};
    std::vector<uint8_t> mData;
};
