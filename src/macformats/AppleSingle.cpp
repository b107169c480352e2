#include "macformats/AppleSingle.h"

#include "foundation/Log.h"
#include "platform/BigEndian.h"

using namespace fw::be;

namespace applesingle {

bool LooksLikeAppleSingle(uint8_t const* bytes, size_t length)
{
    if (length < kHeaderSize || Get32(bytes) != kMagic || Get32(bytes + 4) != kVersion2)
        return false;
    for (size_t i = 8; i < 24; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

void PackFinderInfo(FInfo const& info, FXInfo const& xinfo, uint8_t out[kFinderInfoSize])
{
    Put32(out, info.fdType);
    Put32(out + 4, info.fdCreator);
    Put16(out + 8, info.fdFlags);
    Put16(out + 10, uint16_t(info.fdLocation.v));
    Put16(out + 12, uint16_t(info.fdLocation.h));
    Put16(out + 14, uint16_t(info.fdFldr));
    Put16(out + 16, uint16_t(xinfo.fdIconID));
    for (int i = 0; i < 3; ++i)
        Put16(out + 18 + 2 * i, uint16_t(xinfo.fdReserved[i]));
    out[24] = uint8_t(xinfo.fdScript);
    out[25] = uint8_t(xinfo.fdXFlags);
    Put16(out + 26, uint16_t(xinfo.fdComment));
    Put32(out + 28, uint32_t(xinfo.fdPutAway));
}

void UnpackFinderInfo(uint8_t const in[kFinderInfoSize], FInfo& info, FXInfo& xinfo)
{
    info.fdType = Get32(in);
    info.fdCreator = Get32(in + 4);
    info.fdFlags = Get16(in + 8);
    info.fdLocation.v = int16_t(Get16(in + 10));
    info.fdLocation.h = int16_t(Get16(in + 12));
    info.fdFldr = int16_t(Get16(in + 14));
    xinfo.fdIconID = int16_t(Get16(in + 16));
    for (int i = 0; i < 3; ++i)
        xinfo.fdReserved[i] = int16_t(Get16(in + 18 + 2 * i));
    xinfo.fdScript = int8_t(in[24]);
    xinfo.fdXFlags = int8_t(in[25]);
    xinfo.fdComment = int16_t(Get16(in + 26));
    xinfo.fdPutAway = int32_t(Get32(in + 28));
}

} // namespace applesingle

CString AppleSingleName(uint32_t id)
{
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
    if (id >= 1 && id <= sizeof kNames / sizeof kNames[0])
        return CString(kNames[id - 1]);
    return FormatCString("%lu", static_cast<unsigned long>(id));
}
