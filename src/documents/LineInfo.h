#pragma once
// The per-line records of the line documents. Each record packs the offset of
// the line's length byte in the document's text block with its marks (and,
// for plain documents, its line type) into 32-bit words. The words are built
// with shifts and written most significant byte first, so a saved document
// reads the same on any machine.

#include "platform/BigEndian.h"

#include <cstddef>
#include <cstdint>

// One line of a plain document: offset << 5 | last mark << 4 | first mark << 3 | type.
struct SInfoLine {
    static constexpr size_t kFileSize = 4;
    // Offsets have 27 bits: the text block never grows to this size.
    static constexpr uint32_t kMaxText = uint32_t(1) << 27;
    static constexpr bool kHasType = true;

    uint32_t mWord = 0;

    uint32_t Offset() const { return mWord >> 5; }
    void SetOffset(uint32_t offset) { mWord = (mWord & 0x1Fu) | (offset << 5); }
    unsigned short Type() const { return static_cast<unsigned short>(mWord & 0x7u); }
    void SetType(unsigned short type) { mWord = (mWord & ~0x7u) | (type & 0x7u); }
    bool FirstHilit() const { return (mWord & 0x08u) != 0; }
    bool LastHilit() const { return (mWord & 0x10u) != 0; }
    void SetFirstHilit() { mWord |= 0x08u; }
    void SetLastHilit() { mWord |= 0x10u; }
    void ClearMarks() { mWord &= ~0x18u; }

    void Write(uint8_t* p) const { fw::be::Put32(p, mWord); }
    void Read(uint8_t const* p) { mWord = fw::be::Get32(p); }
};

// One line of an annotation: offset << 2 | last mark << 1 | first mark, then a
// word of annotation data that belongs to the annotation document.
struct SAnnotationLine {
    static constexpr size_t kFileSize = 8;
    static constexpr uint32_t kMaxText = uint32_t(1) << 30;
    static constexpr bool kHasType = false;

    uint32_t mWord = 0;
    uint32_t mData = 0;

    uint32_t Offset() const { return mWord >> 2; }
    void SetOffset(uint32_t offset) { mWord = (mWord & 0x3u) | (offset << 2); }
    unsigned short Type() const { return 0; }
    void SetType(unsigned short) {}
    bool FirstHilit() const { return (mWord & 0x1u) != 0; }
    bool LastHilit() const { return (mWord & 0x2u) != 0; }
    void SetFirstHilit() { mWord |= 0x1u; }
    void SetLastHilit() { mWord |= 0x2u; }
    void ClearMarks() { mWord &= ~0x3u; }

    void Write(uint8_t* p) const
    {
        fw::be::Put32(p, mWord);
        fw::be::Put32(p + 4, mData);
    }
    void Read(uint8_t const* p)
    {
        mWord = fw::be::Get32(p);
        mData = fw::be::Get32(p + 4);
    }
};
