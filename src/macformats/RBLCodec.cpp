#include "macformats/RBLCodec.h"

#include "foundation/Log.h"

#include <cstring>

namespace {

bool GoodBase(uint16_t inCodeBase) { return inCodeBase >= 3 && inCodeBase <= 7; }

// Decoding tables per code base, 255 for characters outside it.
struct SDecodeTables {
    uint8_t value[8][256];
    SDecodeTables() {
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
// 56-bit little-endian number whose 7-bit groups are the characters.
inline void Encode7(uint8_t const* in, uint8_t* out) {
    uint64_t x = 0;
    for (int i = 6; i >= 0; --i) x = (x << 8) | in[i];
    for (int j = 0; j < 8; ++j) out[j] = uint8_t(0x3F + ((x >> (7 * j)) & 0x7F));
}

// Eight characters in, seven bytes out; false when a character is invalid.
inline bool Decode7(uint8_t const* in, uint8_t* out) {
    uint8_t const* t = kTables.value[7];
    uint64_t x = 0;
    unsigned bad = 0;
    for (int j = 7; j >= 0; --j) {
        uint8_t v = t[in[j]];
        bad |= v;
        x = (x << 7) | (v & 0x7F);
    }
    if (bad & 0x80) return false;
    for (int i = 0; i < 7; ++i) out[i] = uint8_t(x >> (8 * i));
    return true;
}

}  // namespace

uint32_t EncodedLength(uint16_t inCodeBase, uint32_t n) {
    if (!GoodBase(inCodeBase) || n == 0) return 0;
    return uint32_t((uint64_t(n) * 8 + inCodeBase - 1) / inCodeBase);
}

uint32_t OriginalLength(uint16_t inCodeBase, uint32_t L) { return uint32_t((uint64_t(L) * inCodeBase) >> 3); }

uint8_t EncodeByte(uint16_t inCodeBase, uint8_t v) {
    if (!GoodBase(inCodeBase)) {
        FW_FAIL("Bad codebase.");
        return 0;
    }
    if (v >= (1u << inCodeBase)) {
        FW_FAIL("Data byte invalid.");
        return 0;
    }
    if (inCodeBase == 3) return uint8_t(0x30 + v);
    if (inCodeBase == 4) return uint8_t(v < 10 ? 0x30 + v : 0x57 + v);
    return uint8_t(0x3F + v);
}

uint8_t DecodeByte(uint16_t inCodeBase, uint8_t c) {
    if (!GoodBase(inCodeBase)) {
        FW_FAIL("Bad codebase.");
        return 255;
    }
    return kTables.value[inCodeBase][c];
}

void EncodeBlock(uint16_t inCodeBase, uint8_t const* data, uint32_t n, uint8_t*& out) {
    if (!GoodBase(inCodeBase)) {
        FW_FAIL("Bad codebase.");
        return;
    }
    uint32_t i = 0;
    if (inCodeBase == 7) {
        for (; n - i >= 7; i += 7, out += 8) Encode7(data + i, out);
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
            *out++ = EncodeByte(inCodeBase, uint8_t(acc & mask));
            acc >>= inCodeBase;
            bits -= inCodeBase;
        }
    }
    if (bits > 0) *out++ = EncodeByte(inCodeBase, uint8_t(acc & mask));
}

uint32_t DecodeBlock(uint16_t inCodeBase, uint8_t const* text, uint32_t L, uint8_t* out) {
    if (!GoodBase(inCodeBase)) {
        FW_FAIL("Bad codebase.");
        return 0;
    }
    if (!FW_CHECK(L > 0)) return 0;
    uint32_t const n = OriginalLength(inCodeBase, L);
    // A length that no byte count encodes to would leave a partial byte at the
    // end; refusing it up front keeps every write inside the n bytes.
    if (EncodedLength(inCodeBase, n) != L) return 0;
    uint32_t j = 0, k = 0;
    if (inCodeBase == 7) {
        for (; L - j >= 8; j += 8, k += 7)
            if (!Decode7(text + j, out + k)) return 0;
    }
    uint8_t const* table = kTables.value[inCodeBase];
    uint32_t acc = 0;
    unsigned bits = 0;
    for (; j < L; ++j) {
        uint8_t v = table[text[j]];
        if (v == 255) return 0;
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
                                  uint32_t& type, int16_t& id, uint8_t& attributes) {
    name[0] = 0;
    uint32_t const headLength = EncodedLength(inCodeBase, 7);
    if (headLength == 0 || length < headLength) return nullptr;
    uint8_t head[7];
    if (DecodeBlock(inCodeBase, text, headLength, head) != 7) return nullptr;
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
        if (c == '\n') break;
        if (nameLength < 255) name[++nameLength] = c;
    }
    name[0] = uint8_t(nameLength);
    if (pos < length) {
        // The line ended without a TAB: show what it held, up to what a head
        // and the longest name take.
        size_t const shown = pos + 1 < size_t(headLength) + 256 ? pos + 1 : size_t(headLength) + 256;
        for (size_t i = 0; i < shown; ++i)
            GLogPrintf(0, "%ld : %ld %c", long(i), long(text[i]), text[i] >= 0x20 ? text[i] : ' ');
    }
    return nullptr;
}

SFourChars TypeChars(uint32_t type) {
    SFourChars out;
    for (int i = 0; i < 4; ++i) {
        char c = char(type >> (24 - 8 * i));
        out.text[i] = (uint8_t(c) < 0x20 || c == 0x7F) ? '?' : c;
    }
    out.text[4] = 0;
    return out;
}
