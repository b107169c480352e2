// The resource table of a fork about to be written as RBL, and the encoder of
// one resource line.
//
// A resource line is the seven-byte head (type, ID big-endian, the low byte
// of the attributes) at code base 7, the name byte for byte (bytes below 0x20
// as spaces), a TAB, the data at code base 7, and an LF.
//
// Lines are ordered by type, then ID. Two types compare by the sign of their
// 32-bit wrapping difference read as a signed number, which is the plain
// order of the four characters as long as their first characters are below
// 0x80; IDs compare as signed numbers. That rule decides the order of lines
// in every stored revision, so it stays. It is not transitive once types
// from both halves of the byte range meet (a < b < c < a is possible), so the
// table is not sorted by the standard library (undefined for such an order)
// but by a merge sort of our own, after a first sort by a strict order that
// makes the result depend only on the set of resources, never on their order
// in the fork.
#pragma once

#include "platform/MacTypes.h"

#include <cstdint>
#include <string>
#include <vector>

class CResourceFile;

// The key of a resource.
struct SResourceDescriptor {
    uint32_t mType = 0;
    int16_t mIndex = 0;
};

// One entry of the table.
struct SResourceInfo {
    uint32_t mType = 0;
    int16_t mIndex = 0;
    uint32_t mSize = 0;    // bytes of data
    uint32_t mEncSize = 0; // bytes of the resource's line, LF included
};

// The largest resource RBL writes or reads (the classic limit of a fork).
constexpr uint32_t kRBLMaxResourceSize = 16u * 1024 * 1024;

// Result of BuildResourceTable for a resource larger than kRBLMaxResourceSize.
constexpr long kRBLErrResourceTooLarge = 100301;

// <0, 0 or >0 as a sorts before, with or after b (see above).
int ResByLineCompare(SResourceInfo const& a, SResourceInfo const& b);

// Sorts by ResByLineCompare. Safe for any comparison results: never reads
// outside the table, and gives the rule's order whenever the rule is a
// consistent order on the types present.
void SortResourceTable(std::vector<SResourceInfo>& table);

// Fills `table` with one sorted entry per resource of the fork and `total`
// with the sum of their mEncSize. 0, or kRBLErrResourceTooLarge (then the
// table is empty).
long BuildResourceTable(uint16_t inCodeBase, CResourceFile const& fork, std::vector<SResourceInfo>& table,
                        uint64_t& total);

enum class ERBLEncodeResult {
    kEncoded,
    kSizeChanged, // the resource's data no longer has the table's size
    kFailed,      // the resource is gone, or anything else
};

// Appends exactly info.mEncSize bytes, the resource's line, to `out`; on
// failure `out` is left as it was.
ERBLEncodeResult EncodeResource(uint16_t inCodeBase, CResourceFile const& fork, SResourceInfo const& info,
                                std::string& out);
