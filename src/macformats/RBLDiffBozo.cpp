/*
 * Turns the server's diff of an RBL file into document lines. Each "<" or ">" data line is
 * checked: a type/creator line is shown at once, and a resource line is decoded and kept in mStore
 * with its age (0 for "<", 1 for ">"), so nothing of a resource is shown while lines arrive. At
 * Finish, a document with a save file name has AddDiffBlock walk the store, show each resource
 * alone or as an older/newer pair, and empty the store. Every line that cannot be shown or kept
 * adds one to mBadLines.
 */
#include "macformats/RBLDiffBozo.h"

#include "foundation/Log.h"
#include "foundation/TextUtils.h"
#include "macformats/RBLCodec.h"
#include "macformats/RBLLineView.h"
#include "macformats/RBLResourceTable.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Bytes per hex row; the row buffers below are sized 13 + 4*16 + 8 = 85 characters for
// DataToHexBlock.
constexpr short kRowWidth = 16;
constexpr char const* kHexHeader = kRBLHexHeader;

} // namespace

// AddLine takes a C string, so NUL bytes of the line become spaces, else the shown line would stop
// at the first one; at most 255 characters of the line follow the prefix.
void CRBLDiffBozo::AddText(unsigned short type, char const* prefix, std::string_view line)
{
    std::string text(prefix);
    text.append(line.substr(0, 255));
    for (char& c : text)
        if (c == 0)
            c = ' ';
    AddLine(type, text.c_str());
}

void CRBLDiffBozo::AddDiffDataLine(std::string_view line)
{
    // "---" parts the two sides of a change and carries no RBL content.
    if (line == "---")
        return;
    if (line.size() < 2 || (line[0] != '<' && line[0] != '>') || line[1] != ' ') {
        AddText(kLinePlain, "Unexpected:", line);
        ++mBadLines;
        return;
    }
    // Age 1 marks the newer side; AddDiffBlock and AddSingleDiff rely on this to tell removed from
    // added.
    uint8_t const age = line[0] == '>' ? 1 : 0;
    unsigned short const type = age ? kLineAdded : kLineRemoved;
    std::string_view const text = line.substr(2);
    uint8_t const first = text.empty() ? 0 : uint8_t(text[0]);
    // Comment lines of the RBL text are dropped without being counted as bad.
    if (first == '#')
        return;
    uint32_t fileType = 0, creator = 0;
    if (ReadRBLTypeCreatorLine(text, fileType, creator)) {
        std::string shown = std::string("Type/Creator: ") + TypeChars(fileType).text + "/" + TypeChars(creator).text;
        AddLine(type, shown.c_str());
        return;
    }
    // Code base 7 characters start at 0x3F ("?"), the first value above ">", so only a resource
    // line can begin here; an empty text (first is 0) falls through to "Unexpected:".
    if (first > '>') {
        SRBLShownResource resource;
        if (char const* problem = DecodeRBLResourceLine(text, resource)) {
            // The problem text is the prefix, and the whole diff line, "< " or "> " included,
            // follows it.
            AddText(kLinePlain, problem, line);
            ++mBadLines;
            return;
        }
        auto unit = std::make_unique<CRBLDiffUnit>();
        unit->mData = std::move(resource.mData);
        unit->mType = resource.mType;
        unit->mIndex = resource.mID;
        unit->mAttributes = resource.mAttributes;
        unit->mAge = age;
        unit->mName = resource.mName;
        // A store failure loses only this resource: it is logged and counted and the diff goes on.
        try {
            mStore.AddResource(std::move(unit));
        } catch (CRBLStoreError const& e) {
            GLogPrintf(kLogError, "Failed to keep resource (%s,%hd) of the diff: %s. [error = %hd]",
                       TypeChars(resource.mType).text, resource.mID, e.what(), e.Code());
            ++mBadLines;
        }
        return;
    }
    AddText(kLinePlain, "Unexpected:", line);
    ++mBadLines;
}

void CRBLDiffBozo::AddSeparator(std::string_view)
{
    // No blank lines go before the first block.
    if (NumLines() == 0)
        return;
    for (int i = 0; i < 3; ++i)
        AddLine(kLineHeading, "");
}

void CRBLDiffBozo::Finish()
{
    // Without a save file name the filled store is left for whoever reads it; otherwise it becomes
    // lines here, before the base class finishes.
    if (!FSpName(SaveFileSpec()).empty())
        AddDiffBlock();
    CDiffBozo::Finish();
}

void CRBLDiffBozo::AddDiffBlock()
{
    try {
        for (size_t i = 0; i < mStore.Count();) {
            if (i > 0)
                AddSeparator("");
            CRBLDiffUnit const& u = mStore.Unit(i);
            // Two adjacent units with equal type and ID are the two versions of one resource, the
            // one at i shown as older. Example: (TEXT,128,age 0), (TEXT,128,age 1), (ICON,5,age 1)
            // give one pair, a separator, then one single block.
            if (i + 1 < mStore.Count() && mStore.Unit(i + 1).mType == u.mType &&
                mStore.Unit(i + 1).mIndex == u.mIndex) {
                auto older = mStore.CopyUnit(i);
                auto newer = mStore.CopyUnit(i + 1);
                AddDiffPair(*older, *newer);
                i += 2;
            } else {
                AddSingleDiff(*mStore.CopyUnit(i));
                ++i;
            }
        }
    } catch (CRBLStoreError const& e) {
        // An error ends the whole listing; lines added before it stay in the document.
        GLogPrintf(kLogError, "Failed to show the resource diff: %s. [error = %hd]", e.what(), e.Code());
        ++mBadLines;
    }
    // Runs after success and after an error alike, so the store is empty once its diff has been
    // shown.
    mStore.ClearStore();
}

void CRBLDiffBozo::AddHexRows(unsigned short type, std::vector<uint8_t> const& data)
{
    for (std::string const& row : RBLHexRows(data))
        AddLine(type, row.c_str());
}

void CRBLDiffBozo::AddSingleDiff(CRBLDiffUnit const& unit)
{
    unsigned short const k = unit.mAge == 0 ? kLineRemoved : kLineAdded;
    AddLine(k, FormatCString("%s, %5hd", TypeChars(unit.mType).text, unit.mIndex).c_str());
    AddLine(k, FormatCString("Name:       \xD2%s\xD3", unit.mName.c_str()).c_str());
    AddLine(k, FormatCString("Length:     %lu bytes.", (unsigned long)unit.mData.size()).c_str());
    char const* attributes = ResourcesAttributesString(short(unit.mAttributes));
    // An empty attribute string means no attributes, so no line is shown.
    if (*attributes)
        AddLine(k, FormatCString("Attributes: %s.", attributes).c_str());
    if (!unit.mData.empty()) {
        AddLine(kLineHeading, kHexHeader);
        AddHexRows(k, unit.mData);
    }
}

void CRBLDiffBozo::AddDiffPair(CRBLDiffUnit const& older, CRBLDiffUnit const& newer)
{
    AddLine(kLineHeading, FormatCString("%s, %5hd", TypeChars(older.mType).text, older.mIndex).c_str());
    bool const sameName = older.mName == newer.mName;
    // An unchanged field is shown once as plain; a changed one as a removed older line followed by
    // an added newer line.
    AddLine(sameName ? kLinePlain : kLineRemoved, FormatCString("Name:       \xD2%s\xD3", older.mName.c_str()).c_str());
    if (!sameName)
        AddLine(kLineAdded, FormatCString("Name:       \xD2%s\xD3", newer.mName.c_str()).c_str());
    bool const sameSize = older.mData.size() == newer.mData.size();
    AddLine(sameSize ? kLinePlain : kLineRemoved,
            FormatCString("Length:     %lu bytes.", (unsigned long)older.mData.size()).c_str());
    if (!sameSize)
        AddLine(kLineAdded, FormatCString("Length:     %lu bytes.", (unsigned long)newer.mData.size()).c_str());
    bool const sameAttributes = older.mAttributes == newer.mAttributes;
    std::string const oldAttributes = ResourcesAttributesString(short(older.mAttributes));
    std::string const newAttributes = ResourcesAttributesString(short(newer.mAttributes));
    // The older attributes are shown when there are any; the newer ones only when they differ and
    // are not empty.
    if (!oldAttributes.empty())
        AddLine(sameAttributes ? kLinePlain : kLineRemoved,
                FormatCString("Attributes: %s.", oldAttributes.c_str()).c_str());
    if (!sameAttributes && !newAttributes.empty())
        AddLine(kLineAdded, FormatCString("Attributes: %s.", newAttributes.c_str()).c_str());
    // Identical data needs no hex dump.
    if (older.mData == newer.mData) {
        AddLine(kLinePlain, "Resource data unchanged.");
        return;
    }
    AddLine(kLineHeading, kHexHeader);
    size_t const longer = std::max(older.mData.size(), newer.mData.size());
    char row[13 + 4 * kRowWidth + 8];
    for (size_t at = 0; at < longer; at += kRowWidth) {
        // Bytes of d that fall in the row at offset `at`. Example: older 20 bytes, newer 16: the
        // row at 16 has oldEnd 4 and newEnd 0, so it shows only as a removed row of 4 bytes.
        auto rowEnd = [&](std::vector<uint8_t> const& d) {
            return at >= d.size() ? short(0) : short(std::min<size_t>(kRowWidth, d.size() - at));
        };
        short const oldEnd = rowEnd(older.mData), newEnd = rowEnd(newer.mData);
        // Rows of equal length and bytes are shown once as plain; std::min keeps the data pointers
        // within their vectors.
        bool const equal =
            oldEnd == newEnd &&
            (oldEnd == 0 || std::memcmp(older.mData.data() + std::min(at, older.mData.size()),
                                        newer.mData.data() + std::min(at, newer.mData.size()), size_t(oldEnd)) == 0);
        if (equal) {
            DataToHexBlock(older.mData.data(), long(at), kRowWidth, oldEnd, row, sizeof row);
            AddLine(kLinePlain, row);
            continue;
        }
        // A differing row shows the older bytes, then the newer; a side with no bytes in this row
        // adds no line.
        if (oldEnd > 0) {
            DataToHexBlock(older.mData.data(), long(at), kRowWidth, oldEnd, row, sizeof row);
            AddLine(kLineRemoved, row);
        }
        if (newEnd > 0) {
            DataToHexBlock(newer.mData.data(), long(at), kRowWidth, newEnd, row, sizeof row);
            AddLine(kLineAdded, row);
        }
    }
}
