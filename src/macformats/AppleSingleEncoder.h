// Turns a file with two forks into the AppleSingle bytes that are sent for it
// (see AppleSingle.h): entries data fork (1), resource fork (2) and Finder
// information (9), in that order, with no real name (the name travels
// beside the file).
//
// Everything is measured when the file is opened, before the length is
// announced: the data fork's length, the whole resource fork (read into
// memory) and the Finder information. Afterwards exactly Length() bytes come
// out. When the data fork shrinks while it is being read, the read fails
// (the announced length can no longer be met, so the caller must end the
// conversation); when it grows, only the measured bytes are sent.
#pragma once

#include "foundation/String.h"
#include "macformats/AppleSingle.h"
#include "platform/MacFiles.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CAppleSingleEncoder {
public:
    // `shownName` names the file in messages.
    explicit CAppleSingleEncoder(CString shownName);
    ~CAppleSingleEncoder();
    CAppleSingleEncoder(CAppleSingleEncoder const&) = delete;
    CAppleSingleEncoder& operator=(CAppleSingleEncoder const&) = delete;

    // Opens and measures the file. false (logged at level 3) when a fork
    // cannot be read or the file is too large for the format's 32-bit
    // offsets; nothing is to be sent then.
    bool Open(FSSpec const& file);
    // The number of bytes Read hands out in all: 94 + data + resource.
    uint64_t Length() const { return mLength; }
    // The next bytes, up to `max`: the count, 0 at the end, -1 on a failure
    // (logged at level 3).
    long Read(uint8_t* into, size_t max);
    void Close();

    // The whole encoding at once (for small files and tests).
    static bool Encode(FSSpec const& file, CString const& shownName, std::vector<uint8_t>& out);

private:
    CString mShownName;
    int16_t mDataRef = 0;
    uint64_t mDataLength = 0;
    uint64_t mLength = 0;
    uint64_t mPosition = 0;
    uint8_t mHead[applesingle::kHeaderSize + 3 * applesingle::kDescriptorSize] = {};
    std::vector<uint8_t> mResource;
    uint8_t mFinderInfo[applesingle::kFinderInfoSize] = {};
};
