/*
 * Shared helpers for the AppleSingle reader and writer: a header test on the first 26 bytes,
 * conversion between FInfo/FXInfo and the 32-byte Finder information entry, and printable entry
 * names for log messages.
 */
#include "macformats/AppleSingle.h"

#include "platform/AppleDouble.h"

#include "foundation/Log.h"
#include "platform/BigEndian.h"

using namespace fw::be;

namespace applesingle {

bool LooksLikeAppleSingle(uint8_t const* bytes, size_t length)
{
    if (length < kHeaderSize || Get32(bytes) != kMagic || Get32(bytes + 4) != kVersion2)
        return false;
    // Bytes 8 to 23 are the filler; the entry count at 24 is left to the callers.
    for (size_t i = 8; i < 24; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

void PackFinderInfo(FInfo const& info, FXInfo const& xinfo, uint8_t out[kFinderInfoSize])
{
    EncodeFInfo(info, out);
    EncodeFXInfo(xinfo, out + 16);
}

void UnpackFinderInfo(uint8_t const in[kFinderInfoSize], FInfo& info, FXInfo& xinfo)
{
    DecodeFInfo(in, info);
    DecodeFXInfo(in + 16, xinfo);
}

} // namespace applesingle

CString AppleSingleName(uint32_t id)
{
    // Literals are split where a name begins with a hex digit letter (C, D, B, F, A), so the
    // preceding hex escape cannot swallow it.
    static char const* const kNames[] = {
        "\xD2"
        "Data Fork\xD3",
        "\xD2Resource Fork\xD3",
        "\xD2Real Name\xD3",
        "\xD2"
        "Comment\xD3",
        "\xD2"
        "B/W Icon\xD3",
        "\xD2"
        "Colour Icon\xD3",
        "\xD2Unused\xD3",
        "\xD2"
        "Date\xD3",
        "\xD2"
        "Finder Info\xD3",
        "\xD2Mac Info\xD3",
        "\xD2Prodos Info\xD3",
        "\xD2MSDOS Info\xD3",
        "\xD2"
        "AFP Name\xD3",
        "\xD2"
        "AFP Info\xD3",
        "\xD2"
        "AFP Directory ID\xD3",
    };
    // Ids 1 to 15 index the table at id - 1, so 9 gives its ninth name; 0 and ids above 15 are
    // printed as decimal numbers.
    if (id >= 1 && id <= sizeof kNames / sizeof kNames[0])
        return CString(kNames[id - 1]);
    return FormatCString("%lu", static_cast<unsigned long>(id));
}
