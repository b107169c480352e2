#pragma once
// The saved form of a line document, a file of its own (all numbers
// big-endian):
//
//   s32 title length n | n title bytes | u32 line count | u32 text size |
//   line count records (4 or 8 bytes each) | text size bytes of text
//
// The text holds the lines' length-prefixed strings (and strings that lines
// no longer point at). Nothing else reads these files, but they live in the
// temporary-items folder and may be cut short or damaged: a file is taken
// only when its sizes add up to its length exactly and every record points at
// a string that lies wholly inside the text.

#include "platform/MacTypes.h"

#include <cstddef>
#include <cstdint>
#include <exception>

// What document operations throw: the system's result code (memFullErr when
// storage cannot grow, a file error, or kBozoDamagedErr).
class CBozoError : public std::exception {
public:
    explicit CBozoError(OSErr code) noexcept : mCode(code) {}
    OSErr Code() const noexcept { return mCode; }
    char const* what() const noexcept override;

private:
    OSErr mCode;
};

// A saved document that cannot be taken as it is.
constexpr OSErr kBozoDamagedErr = -20110;

// The longest title a document saves (titles are single lines of output).
constexpr uint32_t kBozoMaxTitle = 65535;

// The parts of a saved document, pointing into the caller's bytes.
struct SBozoFileParts {
    uint8_t const* title = nullptr;
    uint32_t titleLength = 0;
    uint32_t lineCount = 0;
    uint32_t textSize = 0;
    uint8_t const* records = nullptr;
    uint8_t const* text = nullptr;
};

// Splits a saved document into its parts. The sizes must add up to `size`
// exactly; the title may hold no NUL and at most kBozoMaxTitle bytes; the
// text at most maxText bytes; and every line needs a string of its own, so
// there are no more lines than text bytes. Returns null or what is wrong.
char const* SplitBozoFile(uint8_t const* data, size_t size, size_t recordSize, uint32_t maxText, SBozoFileParts& out);

// The size of the common part at the start of `data` as its header gives it,
// or `size` when the header cannot tell (SplitBozoFile then says why).
size_t BozoCommonSize(uint8_t const* data, size_t size, size_t recordSize);

// The largest file SplitBozoFile could accept (to refuse larger ones unread).
uint64_t MaxBozoFileSize(size_t recordSize, uint32_t maxText);

// Whether the length-prefixed string at `offset` lies wholly inside the text.
inline bool BozoStringInside(uint8_t const* text, uint32_t textSize, uint32_t offset)
{
    return offset < textSize && uint64_t(offset) + 1 + text[offset] <= textSize;
}
