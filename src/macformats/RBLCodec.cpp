#include "macformats/RBLCodec.h"

#include "foundation/Log.h"

#include <bit>
#include <cstring>

namespace {

bool GoodBase(uint16_t inCodeBase)
{
    return inCodeBase >= 3 && inCodeBase <= 7;
}

// Decoding tables per code base, 255 for characters outside it.
struct SDecodeTables {
    uint8_t value[8][256];
    SDecodeTables()
    {
        std::memset(value, 255, sizeof value);
        for (unsigned base = 3; base <= 7; ++base)
            for (unsigned v = 0; v < (1u << base); ++v) {
                unsigned c = base == 3 ? 0x30 + v : base == 4 ? (v < 10 ? 0x30 + v : 0x57 + v) : 0x3F + v;
                value[base][c] = uint8_t(v);
            }
    }
};

SDecodeTables const kTables;

// Seven bytes in, eight characters out, at code base 7: the bytes are one
// 56-bit little-endian number whose 7-bit groups are the characters. Each
// group goes into a byte of its own, and one addition makes them characters
// (0x7F + 0x3F carries into nothing). `room` says that eight bytes may be
// read at `in`.
inline void Encode7(uint8_t const* in, uint8_t* out, bool room)
{
    uint64_t x = 0;
    if (room && std::endian::native == std::endian::little) {
        std::memcpy(&x, in, 8);
        x &= 0x00FFFFFFFFFFFFFFull;
    } else {
        for (int i = 6; i >= 0; --i)
            x = (x << 8) | in[i];
    }
    // 56 bits into two 28-bit halves of 32-bit lanes, those into 14-bit
    // halves of 16-bit lanes, those into 7-bit halves of bytes.
    x = (x & 0x000000000FFFFFFFull) | ((x << 4) & 0x0FFFFFFF00000000ull);
    x = (x & 0x00003FFF00003FFFull) | ((x << 2) & 0x3FFF00003FFF0000ull);
    x = (x & 0x007F007F007F007Full) | ((x << 1) & 0x7F007F007F007F00ull);
    uint64_t const spread = x + 0x3F3F3F3F3F3F3F3Full;
    if (std::endian::native == std::endian::little) {
        std::memcpy(out, &spread, 8);
    } else {
        for (int j = 0; j < 8; ++j)
            out[j] = uint8_t(spread >> (8 * j));
    }
}

// Eight characters in, seven bytes out; false when a character is invalid.
// The reverse of Encode7. A byte c is a character when c + 0x41 (mod 256)
// has its top bit set. `room` says that eight bytes may be written at `out`.
inline bool Decode7(uint8_t const* in, uint8_t* out, bool room)
{
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    uint64_t c = 0;
    if (std::endian::native == std::endian::little) {
        std::memcpy(&c, in, 8);
    } else {
        for (int j = 7; j >= 0; --j)
            c = (c << 8) | in[j];
    }
    uint64_t const shifted = ((c & ~kHigh) + 0x4141414141414141ull) ^ (c & kHigh);
    if ((shifted & kHigh) != kHigh)
        return false;
    uint64_t x = c - 0x3F3F3F3F3F3F3F3Full; // no byte borrows: all are at least 0x3F
    x = (x & 0x007F007F007F007Full) | ((x >> 1) & 0x3F803F803F803F80ull);
    x = (x & 0x00003FFF00003FFFull) | ((x >> 2) & 0x0FFFC0000FFFC000ull);
    x = (x & 0x000000000FFFFFFFull) | ((x >> 4) & 0x00FFFFFFF0000000ull);
    if (room && std::endian::native == std::endian::little) {
        std::memcpy(out, &x, 8);
    } else {
        for (int i = 0; i < 7; ++i)
            out[i] = uint8_t(x >> (8 * i));
    }
    return true;
}

} // namespace

uint32_t EncodedLength(uint16_t inCodeBase, uint32_t n)
{
    if (!GoodBase(inCodeBase) || n == 0)
        return 0;
    return uint32_t((uint64_t(n) * 8 + inCodeBase - 1) / inCodeBase);
}

uint32_t OriginalLength(uint16_t inCodeBase, uint32_t L)
{
    return uint32_t((uint64_t(L) * inCodeBase) >> 3);
}

uint8_t EncodeByte(uint16_t inCodeBase, uint8_t v)
{
    if (!GoodBase(inCodeBase)) {
        FW_FAIL("Bad codebase.");
        return 0;
    }
    if (v >= (1u << inCodeBase)) {
        FW_FAIL("Data byte invalid.");
        return 0;
    }
    if (inCodeBase == 3)
        return uint8_t(0x30 + v);
    if (inCodeBase == 4)
        return uint8_t(v < 10 ? 0x30 + v : 0x57 + v);
    return uint8_t(0x3F + v);
}

uint8_t DecodeByte(uint16_t inCodeBase, uint8_t c)
{
    if (!GoodBase(inCodeBase)) {
        FW_FAIL("Bad codebase.");
        return 255;
    }
    return kTables.value[inCodeBase][c];
}

void EncodeBlock(uint16_t inCodeBase, uint8_t const* data, uint32_t n, uint8_t*& out)
{
    if (!GoodBase(inCodeBase)) {
        FW_FAIL("Bad codebase.");
        return;
    }
    uint32_t i = 0;
    uint8_t* o = out; // a local, so that the stores need not reload it
    if (inCodeBase == 7) {
        for (; n - i >= 7; i += 7, o += 8)
            Encode7(data + i, o, n - i >= 8);
    }
    // The rest bit by bit; at code base 7 it starts on a character boundary,
    // since seven bytes are exactly eight characters.
    uint32_t const mask = (1u << inCodeBase) - 1;
    uint32_t acc = 0;
    unsigned bits = 0;
    for (; i < n; ++i) {
        acc |= uint32_t(data[i]) << bits;
        bits += 8;
        while (bits >= inCodeBase) {
            *o++ = EncodeByte(inCodeBase, uint8_t(acc & mask));
            acc >>= inCodeBase;
            bits -= inCodeBase;
        }
    }
    if (bits > 0)
        *o++ = EncodeByte(inCodeBase, uint8_t(acc & mask));
    out = o;
}

uint32_t DecodeBlock(uint16_t inCodeBase, uint8_t const* text, uint32_t L, uint8_t* out)
{
    if (!GoodBase(inCodeBase)) {
        FW_FAIL("Bad codebase.");
        return 0;
    }
    if (!FW_CHECK(L > 0))
        return 0;
    uint32_t const n = OriginalLength(inCodeBase, L);
    // A length that no byte count encodes to would leave a partial byte at the
    // end; refusing it up front keeps every write inside the n bytes.
    if (EncodedLength(inCodeBase, n) != L)
        return 0;
    uint32_t j = 0, k = 0;
    if (inCodeBase == 7) {
        for (; L - j >= 8; j += 8, k += 7)
            if (!Decode7(text + j, out + k, n - k >= 8))
                return 0;
    }
    uint8_t const* table = kTables.value[inCodeBase];
    uint32_t acc = 0;
    unsigned bits = 0;
    for (; j < L; ++j) {
        uint8_t v = table[text[j]];
        if (v == 255)
            return 0;
        acc |= uint32_t(v) << bits;
        bits += inCodeBase;
        if (bits >= 8 && k < n) {
            out[k++] = uint8_t(acc);
            acc >>= 8;
            bits -= 8;
        }
    }
    // Bits of the last character past the last whole byte are padding.
    return k == n ? n : 0;
}

uint8_t const* DecodeResourceHead(uint16_t inCodeBase, uint8_t const* text, size_t length, unsigned char* name,
                                  uint32_t& type, int16_t& id, uint8_t& attributes)
{
    name[0] = 0;
    uint32_t const headLength = EncodedLength(inCodeBase, 7);
    if (headLength == 0 || length < headLength)
        return nullptr;
    uint8_t head[7];
    if (DecodeBlock(inCodeBase, text, headLength, head) != 7)
        return nullptr;
    type = (uint32_t(head[0]) << 24) | (uint32_t(head[1]) << 16) | (uint32_t(head[2]) << 8) | head[3];
    id = int16_t((head[4] << 8) | head[5]);
    attributes = head[6];

    size_t pos = headLength;
    unsigned nameLength = 0;
    for (; pos < length; ++pos) {
        uint8_t c = text[pos];
        if (c == '\t') {
            name[0] = uint8_t(nameLength);
            return text + pos + 1;
        }
        if (c == '\n')
            break;
        if (nameLength < 255)
            name[++nameLength] = c;
    }
    name[0] = uint8_t(nameLength);
    if (pos < length) {
        // The line ended without a TAB: show what it held, up to what a head
        // and the longest name take.
        size_t const shown = pos + 1 < size_t(headLength) + 256 ? pos + 1 : size_t(headLength) + 256;
        for (size_t i = 0; i < shown; ++i)
            GLogPrintf(kLogInfo, "%ld : %ld %c", long(i), long(text[i]), text[i] >= 0x20 ? text[i] : ' ');
    }
    return nullptr;
}

SFourChars TypeChars(uint32_t type)
{
    SFourChars out;
    for (int i = 0; i < 4; ++i) {
        char c = char(type >> (24 - 8 * i));
        out.text[i] = (uint8_t(c) < 0x20 || c == 0x7F) ? '?' : c;
    }
    out.text[4] = 0;
    return out;
}
