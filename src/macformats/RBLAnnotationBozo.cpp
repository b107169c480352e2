/*
 * Turns one RBL line into annotation items. The first character picks the case: skip, type and
 * creator, verbatim, unexpected, or a decoded resource with its description and hex rows. A line
 * that fails to decode is shown after the problem text.
 */
#include "macformats/RBLAnnotationBozo.h"

#include "foundation/Log.h"
#include "foundation/TextUtils.h"
#include "macformats/RBLCodec.h"
#include "macformats/RBLLineView.h"

#include <string>
#include <string_view>

void CRBLAnnotationBozo::AddLineContent(uint32_t item, char const* text)
{
    // A null line is treated as empty, which falls through to the "Unexpected:" case since first
    // is then 0.
    const std::string_view line(text ? text : "");
    const uint8_t first = line.empty() ? 0 : uint8_t(line[0]);
    if (first == '#')
        return;
    uint32_t type = 0, creator = 0;
    if (ReadRBLTypeCreatorLine(line, type, creator)) {
        AddRBLItem(item,
                   std::string(line) + " (Type/Creator: " + TypeChars(type).text + "/" + TypeChars(creator).text + ")");
        return;
    }
    // '#', '*' and '!' all sort at or below '>', so these tests must come before the "Unexpected:"
    // test.
    if (first == '*' || first == '!') {
        AddRBLItem(item, std::string(line));
        return;
    }
    if (first <= '>') {
        AddRBLItem(item, "Unexpected:" + std::string(line));
        return;
    }
    SRBLShownResource resource;
    if (char const* problem = DecodeRBLResourceLine(line, resource)) {
        AddRBLItem(item, problem + std::string(line));
        return;
    }
    // The fixed-width labels keep the name, length and attribute values aligned under one another.
    AddRBLItem(item, FormatCString("%s, %5hd", TypeChars(resource.mType).text, resource.mID).c_str());
    AddRBLItem(item, FormatCString("Name:       \xD2%s\xD3", resource.mName.c_str()).c_str());
    AddRBLItem(item, FormatCString("Length:     %lu bytes.", (unsigned long)resource.mData.size()).c_str());
    char const* attributes = ResourcesAttributesString(short(resource.mAttributes));
    if (*attributes)
        AddRBLItem(item, FormatCString("Attributes: %s.", attributes).c_str());
    if (!resource.mData.empty()) {
        AddRBLItem(item, kRBLHexHeader);
        for (std::string const& row : RBLHexRows(resource.mData))
            AddRBLItem(item, row);
    }
}
