// The AppleSingle version 2 layout that files with two forks travel in: one
// stream holding the data fork, the resource fork and the Finder information.
//
// Layout (numbers big-endian, offsets from the start of the file): magic
// 0x00051600, version 0x00020000, a 16-byte zero filler, the entry count (16
// bits), one 12-byte descriptor per entry (id, offset, length, 32 bits each),
// then the entries' bytes. We write three entries in this order: data fork
// (1), resource fork (2), Finder information (9, 32 bytes); see
// AppleSingleEncoder.h. What we read is described in AppleSingleDecoder.h.
#pragma once

#include "foundation/String.h"
#include "platform/MacTypes.h"

#include <cstddef>
#include <cstdint>

namespace applesingle {

constexpr uint32_t kMagic = 0x00051600;
constexpr uint32_t kVersion2 = 0x00020000;
constexpr size_t kHeaderSize = 26;     // up to and with the entry count
constexpr size_t kDescriptorSize = 12; // id, offset, length
constexpr size_t kFinderInfoSize = 32; // FInfo then FXInfo

enum : uint32_t {
    kDataForkEntry = 1,
    kResourceForkEntry = 2,
    kRealNameEntry = 3,
    kFinderInfoEntry = 9,
};

// True when `bytes` begin like an AppleSingle version 2 file: at least 26
// bytes, the magic, the version and an all-zero filler.
bool LooksLikeAppleSingle(uint8_t const* bytes, size_t length);

// The 32 bytes of Finder information as the entry holds them, and back.
void PackFinderInfo(FInfo const& info, FXInfo const& xinfo, uint8_t out[kFinderInfoSize]);
void UnpackFinderInfo(uint8_t const in[kFinderInfoSize], FInfo& info, FXInfo& xinfo);

} // namespace applesingle

// An entry descriptor.
struct SAppleSingleEntry {
    uint32_t id = 0;
    uint32_t mOffset = 0;
    uint32_t length = 0;
};

// The name of an entry for messages ("“Data Fork”", ...; other ids as a
// number).
CString AppleSingleName(uint32_t id);
