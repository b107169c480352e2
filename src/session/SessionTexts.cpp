/*
 * Turns a sandbox tree node into the strings the sandbox window draws: the marks and cells of its
 * row, a folder's count summary, the row's style, and the connection and filter fields read from
 * the top node. Each function only reads the node and returns a fresh string, so they keep no
 * state and can be called in any order. CellText picks the text per column and falls back on
 * NodeMarks and FolderSummary, and FolderSummary adds one Piece per kind of count.
 */
#include "session/SessionTexts.h"

#include <cstdio>

#include "platform/MacClock.h"
#include "sandbox/CVSVInfTree.h"
#include "typers/FileTyper.h"

namespace {

// A null CString reads as the empty string, so callers can concatenate any field without checking
// it.
std::string Str(CString const& s)
{
    return s.IsNull() ? std::string() : std::string(s.c_str());
}

std::string Num(unsigned long n)
{
    return std::to_string(n);
}

bool IsFolderOutsideCVS(CCVSVInfTree const* node)
{
    return node->IsDir() && !node->IsCVSDir();
}

// One piece of a summary: ", 2 C" or, with subfolders, ", 1/2 C".
void Piece(std::string& out, bool split, unsigned long own, unsigned long total, char const* mark)
{
    // Split means the folder's own counts differ from its subtree's; then a piece appears whenever
    // the subtree has any, so own may be 0: own 0 of total 3 gives ", 0/3 C". Without split only a
    // nonzero own count appears.
    if (split) {
        if (total != 0)
            out += ", " + Num(own) + "/" + Num(total) + " " + mark;
    } else if (own != 0) {
        out += ", " + Num(own) + " " + mark;
    }
}

} // namespace

char const kAllFilteredText[] =
    "All items are filtered. To see them again, disable filtering in the \xD2Special\xD3 menu.";

std::string NodeMarks(CCVSVInfTree const* node)
{
    std::string m;
    // A node outside CVS gets one mark and nothing else: "!" for a folder whose contents record a
    // foreign count, "?" for anything else.
    if (!node->InCVS()) {
        bool const foreign = node->IsDir() && node->Contents()->mForeign != 0;
        return foreign ? "!" : "?";
    }
    // A folder's marks come from the counts over its whole subtree (the true argument), one mark
    // per kind present, always in this order.
    if (node->IsDir()) {
        if (node->NumModified(true))
            m += "\xA5";
        if (node->NumNeedUpdate(true))
            m += "*";
        if (node->NumConflicts(true))
            m += "C";
        if (node->NumLost(true))
            m += "L";
        if (node->NumBeingEdited(true))
            m += "E";
        if (node->NumNonCVS(true))
            m += "?";
        return m;
    }
    bool const lost = node->mLost != 0;
    if (node->Spec(kSpecDiff))
        m += "\xC6";
    if (node->Spec(kSpecLog))
        m += "\xA8";
    if (node->Spec(kSpecAnnotate))
        m += "@";
    // A lost file shows L below instead of the modified mark, even when IsModified holds.
    if (!lost && node->IsModified())
        m += "\xA5";
    if (node->mNeedsUpdate)
        m += "*";
    if (!node->mConflict.Empty())
        m += "C";
    if (lost)
        m += "L";
    if (!node->mBaseRevision.Empty())
        m += "E";
    if (node->EditedByOthers())
        m += "e";
    if (node->Watched(true))
        m += "W";
    if (node->Watched(false))
        m += "w";
    return m;
}

std::string FolderSummary(CCVSVInfTree const* node)
{
    if (!node->IsDir())
        return {};
    if (!node->IsCVSDir())
        return node->Contents()->mForeign ? "Other CVS Folder" : "Unknown Folder";
    unsigned long const n = node->NumFiles(false);
    unsigned long const t = node->NumFiles(true);
    // Split when the subtree holds files beyond the folder's own: 3 own of 5 gives "3/5 files".
    // The plural follows the subtree count, so 1 of 2 reads "1/2 files".
    bool const split = n != t;
    std::string s;
    if (split)
        s = Num(n) + "/" + Num(t) + " file" + (t == 1 ? "" : "s");
    else
        s = Num(n) + " file" + (n == 1 ? "" : "s");
    Piece(s, split, node->NumModified(false), node->NumModified(true), "\xA5");
    Piece(s, split, node->NumNeedUpdate(false), node->NumNeedUpdate(true), "*");
    Piece(s, split, node->NumConflicts(false), node->NumConflicts(true), "C");
    Piece(s, split, node->NumLost(false), node->NumLost(true), "L");
    Piece(s, split, node->NumBeingEdited(false), node->NumBeingEdited(true), "E");
    Piece(s, split, node->NumNonCVS(false), node->NumNonCVS(true), "?");
    // "Partial " is put in front when not every item passed the filter.
    return std::string(node->AllFilterPassed() ? "" : "Partial ") + "Folder (" + s + ")";
}

std::string CellText(CCVSVInfTree const* node, int column)
{
    if (!node)
        return {};
    if (column == kColMarks)
        return NodeMarks(node);
    if (column == kColName) {
        std::string name = Str(node->mName);
        if (node->HasVirtRepository())
            name += "\xA0";
        return name;
    }
    // A folder row fills the format column with its summary; keyword and sticky fall through to
    // the cases below unless the folder is outside CVS, and every other column is empty.
    if (node->IsDir()) {
        switch (column) {
        case kColFormat:
            return FolderSummary(node);
        case kColKeyword:
        case kColSticky:
            break; // below
        default:
            return {};
        }
        if (IsFolderOutsideCVS(node))
            return {};
    }
    // A lost file, still under CVS, shows "-" for size and date instead of values.
    bool const lostFile = !node->IsDir() && node->InCVS() && node->mLost;
    switch (column) {
    case kColFormat:
        return node->InCVS() ? Str(StorageFormatOption(node->mStorage, true)) : std::string();
    case kColSize:
        if (lostFile)
            return "-";
        // Both sizes are shown, separated by a comma, in the order data then resource.
        return Num(node->mDataSize) + ", " + Num(node->mRsrcSize);
    case kColDate: {
        if (lostFile)
            return "-";
        // The stored date counts Mac seconds; MacSecondsToDate splits it into fields, written as
        // year-month-day, hour:minute:second.
        fw::SMacDateTime const d = fw::MacSecondsToDate(static_cast<uint32_t>(node->mModDate));
        char buf[48];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d, %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute,
                      d.second);
        return buf;
    }
    case kColRevision:
        return Str(node->mRevision);
    case kColKeyword:
        if (!node->InCVS() || node->mOptions.Empty())
            return {};
        return "[" + Str(node->mOptions) + "]";
    case kColSticky: {
        if (!node->InCVS() || node->mTag.Empty())
            return {};
        std::string const tag = Str(node->mTag);
        // The first character of the stored tag tells a date from a tag and is dropped: "Tmain"
        // gives "Sticky Tag = main", while a leading D gives "Sticky Date = " and the rest.
        return std::string("Sticky ") + (tag[0] == 'D' ? "Date" : "Tag") + " = " + tag.substr(1);
    }
    default:
        return {};
    }
}

ERowStyle RowStyle(CCVSVInfTree const* node)
{
    // Outside CVS a deleted node gets its own style; under CVS folders are always normal and files
    // turn modified when lost or modified.
    if (!node->InCVS())
        return node->mDeleted ? kStyleDeleted : kStyleOutside;
    if (node->IsDir())
        return kStyleNormal;
    return node->mLost || node->IsModified() ? kStyleModified : kStyleNormal;
}

bool RowBold(CCVSVInfTree const* node)
{
    return node->IsCVSDir();
}

std::string CountText(unsigned long n)
{
    return n == 0 ? std::string("-") : Num(n);
}

std::string ConnectionText(CCVSVInfTree const* top)
{
    if (!top || !top->IsDir())
        return {};
    // Port 0 means a local sandbox, so only the root is shown; otherwise the result reads like
    // "user@host:2401, /root".
    if (top->CVSPort() == 0)
        return Str(top->CVSRoot());
    return Str(top->CVSUser()) + "@" + Str(top->CVSHost()) + ":" + Num(top->CVSPort()) + ", " + Str(top->CVSRoot());
}

std::string FilterText(CCVSVInfTree const* top)
{
    // Also "off" when there is no top node or the top node is not a folder.
    if (!top || !top->IsDir() || top->Filter().Mode() == CCVSVInfFilter::kModeOff)
        return "off";
    return Str(top->Filter().ToReadableString());
}

std::string ShortenFront(std::string const& text, size_t max)
{
    // max 0 leaves the text whole. Otherwise the result keeps the last max - 1 bytes behind a
    // one-byte ellipsis, exactly max bytes: "abcdefghij" with max 4 gives the ellipsis and "hij".
    if (text.size() <= max || max == 0)
        return text;
    return "\xC9" + text.substr(text.size() - (max - 1));
}

std::string SandboxWindowTitle(std::string const& path)
{
    static constexpr char kPrefix[] = "Sandbox ";
    // The prefix takes 8 bytes, so the path is cut to 247 and the title never exceeds 255 bytes.
    return kPrefix + ShortenFront(path, 255 - (sizeof kPrefix - 1));
}
