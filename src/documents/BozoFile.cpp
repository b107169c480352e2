/*
 * Checks and measures a saved line document's bytes without copying them. BozoCommonSize reads
 * only the header to find where the common part ends. SplitBozoFile then checks that part and
 * points into it. MaxBozoFileSize bounds a file before it is read.
 */
#include "documents/BozoFile.h"

#include "platform/BigEndian.h"

#include <cstring>

char const* CBozoError::what() const noexcept
{
    return mCode == kBozoDamagedErr ? "damaged line document" : "line document error";
}

uint64_t MaxBozoFileSize(size_t recordSize, uint32_t maxText)
{
    // The 12 header bytes, the longest title, then records and text: lines never outnumber text
    // bytes, so together they stay within maxText times recordSize + 1.
    return 12 + uint64_t(kBozoMaxTitle) + uint64_t(maxText) * (recordSize + 1);
}

char const* SplitBozoFile(uint8_t const* data, size_t size, size_t recordSize, uint32_t maxText, SBozoFileParts& out)
{
    if (size < 12)
        return "shorter than its header";
    // Read as signed so that a length with its top bit set is refused as negative.
    const int32_t titleLength = static_cast<int32_t>(fw::be::Get32(data));
    if (titleLength < 0 || uint32_t(titleLength) > kBozoMaxTitle)
        return "bad title length";
    if (uint64_t(titleLength) + 12 > size)
        return "cut short in its title";
    uint8_t const* p = data + 4;
    if (std::memchr(p, 0, size_t(titleLength)))
        return "NUL in its title";
    out.title = p;
    out.titleLength = uint32_t(titleLength);
    p += titleLength;
    out.lineCount = fw::be::Get32(p);
    out.textSize = fw::be::Get32(p + 4);
    p += 8;
    if (out.textSize > maxText)
        return "text block too large";
    if (out.lineCount > out.textSize)
        return "more lines than text";
    // Example: a 5-byte title, two 4-byte records and 10 text bytes give 12 + 5 + 8 + 10 = 35.
    const uint64_t expected = 12 + uint64_t(titleLength) + uint64_t(out.lineCount) * recordSize + out.textSize;
    if (expected != size)
        return expected > size ? "cut short" : "longer than its contents";
    out.records = p;
    out.text = p + size_t(out.lineCount) * recordSize;
    return nullptr;
}

size_t BozoCommonSize(uint8_t const* data, size_t size, size_t recordSize)
{
    // An unreadable header yields the whole size, so SplitBozoFile reports the fault and no bytes
    // are left over as extra.
    if (size < 12)
        return size;
    const int32_t titleLength = static_cast<int32_t>(fw::be::Get32(data));
    if (titleLength < 0 || uint32_t(titleLength) > kBozoMaxTitle || uint64_t(titleLength) + 12 > size)
        return size;
    uint8_t const* p = data + 4 + titleLength;
    const uint64_t common = 12 + uint64_t(titleLength) + uint64_t(fw::be::Get32(p)) * recordSize + fw::be::Get32(p + 4);
    return common <= size ? size_t(common) : size;
}
