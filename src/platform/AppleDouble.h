// The AppleDouble version 2 codec for the "._name" sidecars.
//
// Layout (all numbers big-endian): magic 0x00051607, version 0x00020000, a
// 16-byte filler, the entry count (16 bits), then one 12-byte descriptor per
// entry (ID, offset, length) and the entries' bytes.
//
// Entries we use:
//   9  Finder information: 32 bytes (FInfo + FXInfo, or DInfo + DXInfo).
//      macOS writes a longer entry on foreign volumes, whose tail holds its
//      extended attributes (an "ATTR" block with offsets counted from the
//      start of the file); the tail is kept, and its offsets are moved when
//      the entry moves.
//   8  File dates: creation, modification, backup, access, signed seconds
//      since 2000-01-01 00:00 GMT (0x80000000 = unknown).
//   10 Macintosh file info: 32 bits, bit 0 the Finder lock (bit 1 protected).
//   2  Resource fork, always written last.
// Any other entry is kept as it is and written back.
//
// Decoding is bounds-checked: every offset and length is checked against the
// bytes given, and nothing is trusted from a file that comes from a foreign
// disk or a server. A file is read through a reader in bounded pieces: the
// header and the entry table, the entries other than the resource fork (at
// most kMaxEntry bytes each), and a resource fork only when it is small; a
// larger fork is left in the file (deferred) and its bytes are fetched or
// copied by the caller when they are needed.
//
// A resource fork holding no resources (macOS writes a 286-byte one, "This
// resource fork intentionally left blank", into every sidecar it makes) is
// no resource fork: it reads as empty, counts for nothing in IsEmpty, and is
// kept as it is when the sidecar is written back.
#pragma once

#include "platform/MacTypes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CAppleDouble {
public:
    enum : uint32_t {
        kDataFork = 1,
        kResourceFork = 2,
        kRealName = 3,
        kComment = 4,
        kFileDates = 8,
        kFinderInfo = 9,
        kMacFileInfo = 10,
    };
    static constexpr uint32_t kMagic = 0x00051607;
    static constexpr uint32_t kVersion2 = 0x00020000;
    static constexpr int32_t kUnknownDate = INT32_MIN; // 0x80000000

    // The largest entry other than the resource fork that is read (macOS
    // keeps extended attributes of up to 128 KiB in the Finder information).
    static constexpr size_t kMaxEntry = 1u << 20;
    // Resource forks up to this size are read with the header (one piece).
    static constexpr size_t kSmallFork = 4096;

    struct SEntry {
        uint32_t id = 0;
        std::vector<uint8_t> bytes;
        uint32_t oldOffset = 0; // where it was in the decoded file (for ATTR blocks)
        bool deferred = false;  // resource fork left in the file at oldOffset
        uint32_t deferredLength = 0;
        bool blank = false; // a resource fork without resources
    };

    // Reads `length` bytes at `offset` of the file into `out`; false when
    // the file ends first or cannot be read.
    using ReadAt = std::function<bool(uint64_t offset, uint8_t* out, size_t length)>;

    // Decodes `bytes`. On failure returns false, leaves *this empty and, when
    // `why` is given, says what is wrong. Accepts versions 1 and 2.
    bool Decode(uint8_t const* bytes, size_t length, std::string* why = nullptr);

    // Decodes a file of `fileLength` bytes through `read`, deferring a
    // resource fork larger than kSmallFork.
    bool DecodeFrom(ReadAt const& read, uint64_t fileLength, std::string* why = nullptr);

    // Encodes into `out`. Order: Finder information, dates, file info, the
    // other kept entries, the resource fork last. A deferred fork's bytes are
    // not in `out`: the caller appends its DeferredForkLength() bytes.
    void Encode(std::vector<uint8_t>& out) const;

    // The deferred resource fork: where it is in the decoded file and how
    // long (0 when the fork is in memory or absent).
    bool ForkDeferred() const;
    uint64_t DeferredForkOffset() const;
    uint32_t DeferredForkLength() const;

    // The resource fork's length, deferred or not (0 for a blank one).
    uint64_t ResourceForkLength() const;
    bool HasBlankFork() const;

    // Takes the resource fork entry (deferred, blank or not) of `from`.
    void TakeResourceForkEntry(CAppleDouble const& from);

    // True when nothing worth keeping is left: no resource fork bytes, Finder
    // information all zero (and no attribute tail), no lock, no known dates,
    // no other entries.
    bool IsEmpty() const;

    // Finder information: 32 bytes (zeros when absent).
    void GetFinderInfo(uint8_t out[32]) const;
    void SetFinderInfo(uint8_t const in[32]);

    // Resource fork bytes (empty when absent or blank; never call it while
    // the fork is deferred); setting an empty one removes it, except that a
    // blank one is kept.
    std::vector<uint8_t> const& ResourceFork() const;
    void SetResourceFork(std::vector<uint8_t> bytes);

    // Dates as seconds since 2000 GMT; kUnknownDate when absent.
    int32_t CreateDate() const;
    int32_t BackupDate() const;
    int32_t ModifyDate() const;
    void SetDates(int32_t create, int32_t modify, int32_t backup);

    bool Locked() const;
    void SetLocked(bool locked);

    // Raw access to the entries (in decoded order).
    std::vector<SEntry> const& Entries() const { return mEntries; }
    SEntry const* Find(uint32_t id) const;
    void Remove(uint32_t id);
    void Put(uint32_t id, std::vector<uint8_t> bytes);
    // Puts an entry taken from another sidecar, with where it was there (so
    // that an attribute block moves correctly).
    void PutEntry(SEntry const& entry);

    uint8_t const* Filler() const { return mFiller; }
    void SetFiller(uint8_t const in[16]) { std::copy(in, in + 16, mFiller); }

private:
    SEntry* FindMutable(uint32_t id);

    uint8_t mFiller[16] = {};
    std::vector<SEntry> mEntries;
};

// The 16-byte halves of a Finder information entry (FInfo, then FXInfo),
// big-endian as sidecars and AppleSingle files store them.
void EncodeFInfo(FInfo const& f, uint8_t* p);
void DecodeFInfo(uint8_t const* p, FInfo& f);
void EncodeFXInfo(FXInfo const& f, uint8_t* p);
void DecodeFXInfo(uint8_t const* p, FXInfo& f);
