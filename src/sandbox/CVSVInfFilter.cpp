/*
 * Decides which sandbox nodes a folder's list shows, and converts the filter to and from its
 * stored text and a short status text. FilterNode finds the selected criterion bits a node
 * satisfies and compares them with the selected set, needing either all of them or any one.
 * ToString writes version, mode, criteria and combination as fixed-width hexadecimal fields
 * followed by the pattern. FromString reads that form back and changes the filter only when every
 * field checks out.
 */
#include "sandbox/CVSVInfFilter.h"

#include "foundation/Log.h"
#include "foundation/TextUtils.h"
#include "sandbox/CVSVInfTree.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Maps a null string to an empty one, so strcmp and fnmatch always get a valid text.
char const* Text(CString const& s)
{
    return s.IsNull() ? "" : s.c_str();
}

// The criteria a file node has, among the selected ones.
unsigned long FileCriteria(CCVSVInfTree const* n, unsigned long selected, CString const& pattern)
{
    // Null options count as empty, which selects the default keyword criterion.
    char const* options = Text(n->mOptions);
    struct {
        unsigned long bit;
        bool has;
    } const table[] = {
        {CCVSVInfFilter::kModified, n->IsModified()},
        {CCVSVInfFilter::kConflict, !n->mConflict.Empty()},
        {CCVSVInfFilter::kNotInCVS, !n->InCVS()},
        {CCVSVInfFilter::kLost, n->mLost != 0 && n->InCVS()},
        {CCVSVInfFilter::kHasLog, n->Spec(kSpecLog) != nullptr},
        {CCVSVInfFilter::kHasDiff, n->Spec(kSpecDiff) != nullptr},
        {CCVSVInfFilter::kDataFork, n->mStorage == kStorageDataFork},
        {CCVSVInfFilter::kAppleSingle, n->mStorage == kStorageAppleSingle},
        {CCVSVInfFilter::kRBL, n->mStorage == kStorageRBL},
        {CCVSVInfFilter::kKeywordDefault, options[0] == 0},
        {CCVSVInfFilter::kKeywordV, std::strcmp(options, "-kv") == 0},
        {CCVSVInfFilter::kKeywordK, std::strcmp(options, "-kk") == 0},
        {CCVSVInfFilter::kKeywordO, std::strcmp(options, "-ko") == 0},
        {CCVSVInfFilter::kKeywordKV, std::strcmp(options, "-kkv") == 0},
        {CCVSVInfFilter::kKeywordKVL, std::strcmp(options, "-kkvl") == 0},
        {CCVSVInfFilter::kKeywordB, std::strcmp(options, "-kb") == 0},
        {CCVSVInfFilter::kAdded, n->mRevision == "0"},
        {CCVSVInfFilter::kRemoved, n->mRevision[0] == '-'},
        {CCVSVInfFilter::kHasAnnotation, n->Spec(kSpecAnnotate) != nullptr},
        {CCVSVInfFilter::kEditing, !n->mBaseRevision.Empty()},
        {CCVSVInfFilter::kEditedByOthers, n->EditedByOthers()},
        {CCVSVInfFilter::kWatchedByMe, n->Watched(true)},
        {CCVSVInfFilter::kWatchedByOthers, n->Watched(false)},
        {CCVSVInfFilter::kNeedsUpdate, n->mNeedsUpdate != 0},
    };
    // Every row of the table is evaluated, but only selected bits are kept, so the result is
    // always a subset of selected.
    unsigned long b = 0;
    for (auto const& row : table)
        if ((selected & row.bit) && row.has)
            b |= row.bit;
    // The pattern is matched against the node's name alone with fnmatch flags 0, and counts only
    // when kPattern is selected.
    if ((selected & CCVSVInfFilter::kPattern) && fw::fnmatch(Text(pattern), Text(n->mName), 0) == 0)
        b |= CCVSVInfFilter::kPattern;
    return b;
}

} // namespace

bool CCVSVInfFilter::FilterNode(CCVSVInfTree const* node) const
{
    // With filtering off, or with no node, everything passes.
    if (mMode == kModeOff || !node)
        return true;
    unsigned long b;
    // A folder can satisfy only kFolders and kNotInCVS; the file criteria are never evaluated for
    // it.
    if (node->IsDir()) {
        b = mCriteria & kFolders;
        if ((mCriteria & kNotInCVS) && !node->InCVS())
            b |= kNotInCVS;
    } else {
        b = FileCriteria(node, mCriteria, mPattern);
    }
    // AND needs every selected criterion and OR needs at least one. Example: criteria
    // kModified|kFolders give a folder b = kFolders. Under AND that differs from the criteria, so
    // there is no match; under OR it matches.
    const bool match = mCombination == kCombineAnd ? b == mCriteria : b != 0;
    if (mMode == kModeShow)
        return match;
    if (mMode == kModeHide)
        return !match;
    // A mode value other than show or hide passes every node.
    return true;
}

CString CCVSVInfFilter::ToString() const
{
    char head[48];
    // Masking to 32 bits keeps each field exactly eight digits wide even where unsigned long is
    // wider. Four fields with their commas take 36 bytes, which fits in head.
    std::snprintf(head, sizeof head, "%08lx,%08lx,%08lx,%08lx,", sCVSVInfFilterVersion & 0xFFFFFFFFul,
                  mMode & 0xFFFFFFFFul, mCriteria & 0xFFFFFFFFul, mCombination & 0xFFFFFFFFul);
    CString s(head);
    s += Text(mPattern);
    return s;
}

namespace {

// 1 to 8 hexadecimal digits, nothing else.
bool ParseHex32(char const* p, size_t n, unsigned long& out)
{
    // More than eight digits is refused, so the value never exceeds 32 bits.
    if (n == 0 || n > 8)
        return false;
    unsigned long v = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            return false;
        // Each digit shifts the value four bits: "1f" gives 0x1F = 31.
        v = (v << 4) | digit;
    }
    out = v;
    return true;
}

} // namespace

bool CCVSVInfFilter::FromString(char const* text)
{
    // A null text is refused without logging.
    return text && FromString(text, std::strlen(text));
}

bool CCVSVInfFilter::FromString(char const* text, size_t length)
{
    if (!text)
        return false;
    // The usable length stops at the first NUL within the given bounds.
    length = strnlen(text, length);
    // The numbers go into locals and are assigned only after every check passes, so a refused form
    // leaves the filter unchanged.
    unsigned long parts[4];
    size_t pos = 0;
    for (unsigned long& part : parts) {
        // Each of the four fields must end in a comma; without one the form is incomplete and is
        // refused silently.
        char const* comma = static_cast<char const*>(std::memchr(text + pos, ',', length - pos));
        if (!comma)
            return false;
        const size_t end = size_t(comma - text);
        if (!ParseHex32(text + pos, end - pos, part)) {
            GLogPrintf(kLogWarning, "Ignoring damaged filter settings.");
            return false;
        }
        pos = end + 1;
    }
    if (parts[0] != sCVSVInfFilterVersion) {
        GLogPrintf(kLogWarning, "Ignoring filter settings of an unknown version (%lu).", parts[0]);
        return false;
    }
    // Mode and combination must be known values, and criteria may hold no bit outside
    // kAllCriteria.
    if (parts[1] > kModeHide || parts[3] > kCombineAnd || (parts[2] & ~kAllCriteria) != 0) {
        GLogPrintf(kLogWarning, "Ignoring damaged filter settings.");
        return false;
    }
    // Example: "00000000,00000001,00000041,00000000,*.c" gives mode show, criteria 0x41 (kModified
    // and kPattern), combination OR and pattern "*.c".
    mMode = parts[1];
    mCriteria = parts[2];
    mCombination = parts[3];
    // The pattern is everything after the fourth comma up to the bounded length, so it may itself
    // contain commas.
    mPattern = CString(text + pos, int(length - pos));
    return true;
}

CString CCVSVInfFilter::ToReadableString() const
{
    // A filter that passes everything, or that selects the pattern criterion with an empty
    // pattern, gets no description.
    if ((mMode != kModeShow && mMode != kModeHide) || mCriteria == 0 || ((mCriteria & kPattern) && mPattern.Empty()))
        return CString("");
    CString s(mMode == kModeShow ? "SHOW" : "HIDE");
    s += " ";
    // OR carries a trailing blank so both combination words take three characters.
    s += mCombination == kCombineAnd ? "AND" : "OR ";

    static const struct {
        unsigned long bit;
        char const* mark;
    } kMarks[] = {
        {kModified, "\xA5"}, {kNeedsUpdate, "*"},     {kConflict, "C"},   {kLost, "L"},
        {kNotInCVS, "?"},    {kHasLog, "\xA8"},       {kHasDiff, "\xC6"}, {kHasAnnotation, "@"},
        {kAdded, "+"},       {kRemoved, "-"},         {kEditing, "E"},    {kEditedByOthers, "e"},
        {kWatchedByMe, "W"}, {kWatchedByOthers, "w"},
    };
    // The single-character marks are joined without separators, in table order.
    CString marks("");
    for (auto const& m : kMarks)
        if (mCriteria & m.bit)
            marks += m.mark;
    if (!marks.Empty()) {
        s += " ";
        s += marks;
    }

    static const struct {
        unsigned long bit;
        char const* name;
    } kNames[] = {
        {kDataFork, "DF"},      {kAppleSingle, "ASG"}, {kRBL, "RBL"},      {kKeywordDefault, "-kDFLT"},
        {kKeywordV, "-kv"},     {kKeywordK, "-kk"},    {kKeywordO, "-ko"}, {kKeywordKV, "-kkv"},
        {kKeywordKVL, "-kkvl"}, {kKeywordB, "-kb"},
    };
    // Storage format and keyword criteria are listed by name after the marks.
    CString names("");
    for (auto const& n : kNames)
        if (mCriteria & n.bit)
            names.append(n.name, ",");
    if (!names.Empty()) {
        s += " ";
        s += names;
    }
    // Folders and the pattern come last when selected; the pattern is set between two delimiter
    // bytes.
    if (mCriteria & kFolders)
        s += " Folders";
    if (mCriteria & kPattern) {
        s += " Pat\xD2";
        s += mPattern;
        s += "\xD3";
    }
    return s;
}
