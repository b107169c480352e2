// The byte-to-character codec of RBL, the text form in which a resource fork
// is stored in the repository (one line per resource, see RBLWriter.h for
// the whole layout).
//
// Bytes form a bit stream in which bit 0 of byte 0 comes first, then bits 1
// to 7 of byte 0, then bit 0 of byte 1, and so on. Each character carries the
// next `inCodeBase` bits (3 to 7), the earliest bit as its least significant
// bit; the last character is padded with zero bits. The character for value
// v is "0"+v at code base 3, a lowercase hexadecimal digit at code base 4 and
// 0x3F+v at code bases 5 to 7. RBL always uses code base 7, so seven bytes
// take eight characters from 0x3F ("?") to 0xBE: encoded fields never hold
// TAB, LF, CR or "$", which is what keeps a resource on one line and safe
// from keyword expansion.
//
// Lengths are unsigned 32-bit; they are computed in 64 bits so that nothing
// wraps for the lengths a resource can have.
#pragma once

#include <cstddef>
#include <cstdint>

// The code base RBL writes and reads.
constexpr uint16_t kRBLCodeBase = 7;

// Characters needed for n bytes: the ceiling of 8n / inCodeBase (0 for 0).
uint32_t EncodedLength(uint16_t inCodeBase, uint32_t n);
// Bytes that L characters stand for: (L * inCodeBase) >> 3. Only lengths for
// which EncodedLength(OriginalLength(L)) == L can be decoded (at code base 7
// every length but those with L mod 8 == 1).
uint32_t OriginalLength(uint16_t inCodeBase, uint32_t L);

// The character for value v, or 0 after a failed check ("Bad codebase.",
// "Data byte invalid.").
uint8_t EncodeByte(uint16_t inCodeBase, uint8_t v);
// The value of character c, or 255 when c is no character of the code base
// (also for a code base outside 3..7, after a failed check).
uint8_t DecodeByte(uint16_t inCodeBase, uint8_t c);

// Writes EncodedLength(inCodeBase, n) characters for the n bytes at `data`
// at `out` and advances `out` past them.
void EncodeBlock(uint16_t inCodeBase, uint8_t const* data, uint32_t n, uint8_t*& out);

// Decodes L characters into bytes at `out` and returns the number of bytes
// produced, which is OriginalLength(inCodeBase, L). 0 (and nothing written)
// when L is 0 (a failed check) or a length no byte count encodes to; 0 when
// a character is invalid (`out` may then hold part of the bytes). Never
// writes more than OriginalLength(inCodeBase, L) bytes.
uint32_t DecodeBlock(uint16_t inCodeBase, uint8_t const* text, uint32_t L, uint8_t* out);

// Decodes the head of a resource line (type, ID, attribute byte: seven bytes,
// eight characters at code base 7) and the name that follows it up to the
// TAB. Looks at no more than `length` bytes of `text`. Returns the position
// just after the TAB, or null when the head does not decode, or the line ends
// (LF) or the text runs out before a TAB. `name` receives the name as a
// length-prefixed string (bytes past the 255th are dropped).
uint8_t const* DecodeResourceHead(uint16_t inCodeBase, uint8_t const* text, size_t length, unsigned char* name,
                                  uint32_t& type, int16_t& id, uint8_t& attributes);

// The four characters of a resource type as a C string for messages (NUL and
// control bytes shown as "?").
struct SFourChars {
    char text[5];
};
SFourChars TypeChars(uint32_t type);
