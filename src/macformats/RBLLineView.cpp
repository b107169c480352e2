/*
 * Parses the two kinds of RBL lines a readable view shows and formats data as hex rows.
 * ReadRBLTypeCreatorLine and DecodeRBLResourceLine each take one line without its LF, and
 * RBLHexRows hands DataToHexBlock 16 bytes at a time.
 */
#include "macformats/RBLLineView.h"

#include "foundation/TextUtils.h"
#include "macformats/RBLCodec.h"
#include "macformats/RBLResourceTable.h"

#include <algorithm>

namespace {

constexpr short kRowWidth = 16;

// A hexadecimal number of up to eight digits.
bool ReadHex(std::string_view text, size_t& at, uint32_t& value)
{
    size_t const start = at;
    value = 0;
    // At most eight digits, so the value fits 32 bits; a ninth digit is left unread, and
    // ReadRBLTypeCreatorLine then finds no ":" or no line end there and fails.
    while (at < text.size() && at - start < 8) {
        char const c = text[at];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0)
            break;
        value = value << 4 | uint32_t(digit);
        ++at;
    }
    return at > start;
}

} // namespace

bool ReadRBLTypeCreatorLine(std::string_view text, uint32_t& type, uint32_t& creator)
{
    if (!text.starts_with("*TC:"))
        return false;
    size_t at = 4;
    // The ++at skips the ":" before the creator. Example: "*TC:1a2b:ff" gives type 0x1a2b and
    // creator 0xff; any byte after "ff" fails.
    return ReadHex(text, at, type) && at < text.size() && text[at] == ':' && ReadHex(text, ++at, creator) &&
           at == text.size();
}

char const* DecodeRBLResourceLine(std::string_view text, SRBLShownResource& out)
{
    unsigned char name[256];
    auto const* bytes = reinterpret_cast<uint8_t const*>(text.data());
    uint8_t const* data =
        DecodeResourceHead(kRBLCodeBase, bytes, text.size(), name, out.mType, out.mID, out.mAttributes);
    if (!data)
        return "Bad resource head:";
    size_t const length = text.size() - size_t(data - bytes);
    // A data length over 0xFFFFFFF0 would not fit 32 bits and is refused. The round trip refuses
    // lengths no byte count has: 9 characters give 63 >> 3 = 7 bytes, which encode to 8, not 9.
    uint32_t const size = length > 0xFFFFFFF0u ? 0 : OriginalLength(kRBLCodeBase, uint32_t(length));
    if (length > 0xFFFFFFF0u || size > kRBLMaxResourceSize || EncodedLength(kRBLCodeBase, size) != length)
        return "Bad resource data:";
    out.mData.resize(size);
    // Empty data is not decoded, since DecodeBlock reports 0 for 0 characters.
    if (size > 0 && DecodeBlock(kRBLCodeBase, data, uint32_t(length), out.mData.data()) != size)
        return "Bad resource data:";
    // The decoded name is length-prefixed: name[0] holds its length.
    out.mName = CString(reinterpret_cast<char const*>(name + 1), name[0]);
    return nullptr;
}

std::vector<std::string> RBLHexRows(std::vector<uint8_t> const& data)
{
    std::vector<std::string> rows;
    char row[13 + 4 * kRowWidth + 8];
    for (size_t at = 0; at < data.size(); at += kRowWidth) {
        // The last row may be shorter: 20 bytes give rows of 16 and 4.
        short const end = short(std::min<size_t>(kRowWidth, data.size() - at));
        DataToHexBlock(data.data(), long(at), kRowWidth, end, row, sizeof row);
        rows.emplace_back(row);
    }
    return rows;
}
