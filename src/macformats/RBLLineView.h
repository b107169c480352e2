#pragma once
// What the readable views of RBL text share (the resource diff, the
// annotation of an RBL file): the "*TC:" line's numbers, one resource line
// decoded, and the data shown as a hex dump of 16 bytes a row.

#include "foundation/String.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The heading of the hex rows.
inline constexpr char kRBLHexHeader[] = "........   0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f  0123456789abcdef";

// "*TC:<type hex>:<creator hex>" and nothing after it.
bool ReadRBLTypeCreatorLine(std::string_view line, uint32_t& type, uint32_t& creator);

struct SRBLShownResource {
    uint32_t mType = 0;
    int16_t mID = 0;
    uint8_t mAttributes = 0;
    CString mName;
    std::vector<uint8_t> mData;
};

// Decodes a resource line. Null when it worked, else what went wrong: "Bad
// resource head:" or "Bad resource data:", the prefix to show the line with.
char const* DecodeRBLResourceLine(std::string_view line, SRBLShownResource& out);

// The rows of the hex dump of data (no heading).
std::vector<std::string> RBLHexRows(std::vector<uint8_t> const& data);
