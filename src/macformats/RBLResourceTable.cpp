/*
 * Builds the sorted table of a resource fork and encodes single resource lines from it.
 * BuildResourceTable works out each line's length in advance and sorts the table with
 * SortResourceTable, whose order comes from ResByLineCompare. EncodeResource then writes one line
 * per entry and fails when the line differs from that length, so a caller can add up the total
 * before any line is encoded.
 */
#include "macformats/RBLResourceTable.h"

#include "macformats/RBLCodec.h"
#include "platform/ResourceFile.h"

#include <algorithm>

int ResByLineCompare(SResourceInfo const& a, SResourceInfo const& b)
{
    // The difference wraps and is read as signed. For example, 0x10000000 against 0x90000001 gives
    // 0x7FFFFFFF, which is positive, so the first type sorts after the second even though it is
    // smaller as unsigned.
    int32_t typeDiff = int32_t(a.mType - b.mType);
    if (typeDiff != 0)
        return typeDiff < 0 ? -1 : 1;
    if (a.mIndex != b.mIndex)
        return a.mIndex < b.mIndex ? -1 : 1;
    return 0;
}

void SortResourceTable(std::vector<SResourceInfo>& table)
{
    // A strict order first, so that the merge below always sees the same input.
    std::sort(table.begin(), table.end(), [](SResourceInfo const& a, SResourceInfo const& b) {
        return a.mType != b.mType ? a.mType < b.mType : a.mIndex < b.mIndex;
    });
    // Bottom-up merge sort: every index is bounded by the run lengths, whatever
    // the comparison answers.
    size_t const n = table.size();
    std::vector<SResourceInfo> scratch(n);
    std::vector<SResourceInfo>* from = &table;
    std::vector<SResourceInfo>* to = &scratch;
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                (*to)[k++] = ResByLineCompare((*from)[j], (*from)[i]) < 0 ? (*from)[j++] : (*from)[i++];
            while (i < mid)
                (*to)[k++] = (*from)[i++];
            while (j < hi)
                (*to)[k++] = (*from)[j++];
        }
        std::swap(from, to);
    }
    // After an odd number of passes the result lies in scratch: n = 5 takes widths 1, 2 and 4,
    // three passes. For n of 0 or 1 no pass runs.
    if (from != &table)
        table.swap(scratch);
}

long BuildResourceTable(uint16_t inCodeBase, CResourceFile const& fork, std::vector<SResourceInfo>& table,
                        uint64_t& total)
{
    table.clear();
    total = 0;
    table.reserve(fork.Count());
    for (size_t t = 0; t < fork.CountTypes(); ++t) {
        OSType type = fork.IndType(t);
        for (size_t r = 0; r < fork.CountResources(type); ++r) {
            auto const* res = fork.IndResource(type, r);
            // A resource that is too large empties both table and total, so the caller never gets
            // a partial table.
            if (res->data.size() > kRBLMaxResourceSize) {
                table.clear();
                total = 0;
                return kRBLErrResourceTooLarge;
            }
            SResourceInfo info;
            info.mType = type;
            info.mIndex = res->id;
            info.mSize = uint32_t(res->data.size());
            // Name bytes, encoded data, the encoded seven-byte head, and 2 for the TAB and the LF.
            // EncodeResource works out the same sum again and fails on a mismatch.
            info.mEncSize =
                uint32_t(res->name.size()) + EncodedLength(inCodeBase, info.mSize) + EncodedLength(inCodeBase, 7) + 2;
            total += info.mEncSize;
            table.push_back(info);
        }
    }
    SortResourceTable(table);
    return 0;
}

ERBLEncodeResult EncodeResource(uint16_t inCodeBase, CResourceFile const& fork, SResourceInfo const& info,
                                std::string& out)
{
    auto const* res = fork.Get(info.mType, info.mIndex);
    if (!res || res->name.size() > 255)
        return ERBLEncodeResult::kFailed;
    // Reported on its own, since it means the fork's data changed after the table was built.
    if (res->data.size() != info.mSize)
        return ERBLEncodeResult::kSizeChanged;
    uint32_t const headLength = EncodedLength(inCodeBase, 7);
    uint64_t const expected = uint64_t(headLength) + res->name.size() + 1 + EncodedLength(inCodeBase, info.mSize) + 1;
    if (expected != info.mEncSize)
        return ERBLEncodeResult::kFailed;

    size_t const start = out.size();
    out.resize(start + info.mEncSize);
    uint8_t* const begin = reinterpret_cast<uint8_t*>(out.data()) + start;
    uint8_t* p = begin;
    uint8_t const head[7] = {
        uint8_t(info.mType >> 24),           uint8_t(info.mType >> 16), uint8_t(info.mType >> 8), uint8_t(info.mType),
        uint8_t(uint16_t(info.mIndex) >> 8), uint8_t(info.mIndex),      res->attributes};
    EncodeBlock(inCodeBase, head, 7, p);
    if (p - begin != headLength) {
        out.resize(start);
        return ERBLEncodeResult::kFailed;
    }
    for (char c : res->name)
        *p++ = uint8_t(c) < 0x20 ? uint8_t(' ') : uint8_t(c);
    *p++ = '\t';
    EncodeBlock(inCodeBase, res->data.data(), info.mSize, p);
    *p++ = '\n';
    if (size_t(p - begin) != info.mEncSize) {
        out.resize(start);
        return ERBLEncodeResult::kFailed;
    }
    return ERBLEncodeResult::kEncoded;
}
