/*
 * Stores an annotated file as lines whose records index per-revision items. Each revision and user
 * string is kept once, as a length-prefixed string in the shared text block. AddLine parses one
 * server line, finds or appends its revision and user through a byte-sorted pool, creates the
 * revision's item the first time the revision appears, and appends the line's text. Finish copies
 * each revision's log lines from the file's log document and sets the title from the greatest
 * revision. SaveExtra and LoadExtra write and check the item table; loading rebuilds the pool from
 * the items and highlights every item.
 */
#include "documents/AnnotationBozo.h"

#include "documents/LogBozo.h"
#include "foundation/Log.h"
#include "foundation/TextUtils.h"
#include "platform/BigEndian.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace {

constexpr std::string_view kBlanks = " \t";

// Drops the leading characters of s that are in set; a string made only of such characters becomes
// empty.
std::string_view SkipOver(std::string_view s, std::string_view set)
{
    s.remove_prefix(std::min(s.find_first_not_of(set), s.size()));
    return s;
}

// The leading run of s up to the first blank or TAB, or the whole of s when it has none.
std::string_view Word(std::string_view s)
{
    return s.substr(0, std::min(s.find_first_of(kBlanks), s.size()));
}

CString Comparable(std::string_view revision)
{
    CString out;
    MakeComparableRevisionId(CString(revision.data(), int(revision.size())), out, false);
    return out;
}

// A null string compares as empty, so two null strings compare equal.
int Compare(CString const& a, CString const& b)
{
    return std::strcmp(a.IsNull() ? "" : a.c_str(), b.IsNull() ? "" : b.c_str());
}

} // namespace

CAnnotationBozo::CAnnotationBozo(unsigned short tabWidth, FSSpec const* saveSpec, FSSpec const* logSpec)
    : CBozo<SAnnotationLine>(tabWidth, saveSpec)
{
    // The log document is used only when a spec is given and the length byte of its name is not
    // zero.
    if (logSpec && logSpec->name[0] != 0) {
        mLogSpec = *logSpec;
        mHaveLog = true;
    }
}

// Each string is stored as a length byte followed by its bytes. An offset that BozoStringInside
// rejects gives an empty view instead of reading outside the block.
std::string_view CAnnotationBozo::StringAt(uint32_t offset) const
{
    if (!BozoStringInside(mText.data(), mUsedText, offset))
        return {};
    return std::string_view(reinterpret_cast<char const*>(mText.data()) + offset + 1, mText[offset]);
}

size_t CAnnotationBozo::PoolFind(std::string_view text, bool& found) const
{
    // Binary search by the bytes of each pooled string, so the pool must stay sorted. The result
    // is the first position whose string is not less than text.
    auto at = std::lower_bound(mPool.begin(), mPool.end(), text, [&](SStringPoolItem const& item, std::string_view t) {
        return StringAt(item.mOffset) < t;
    });
    found = at != mPool.end() && StringAt(at->mOffset) == text;
    return size_t(at - mPool.begin());
}

uint32_t CAnnotationBozo::AppendString(std::string_view text)
{
    ExtendTextHandle();
    const uint32_t offset = mUsedText;
    // A string longer than kMaxLineLength is cut so that its length fits the one length byte.
    const size_t n = std::min<size_t>(text.size(), kMaxLineLength);
    mText[offset] = uint8_t(n);
    std::memcpy(mText.data() + offset + 1, text.data(), n);
    mUsedText += uint32_t(n) + 1;
    return offset;
}

uint32_t CAnnotationBozo::AddStringVerbatimShared(std::string_view text)
{
    // The text is cut before the search, so a long string matches the truncated copy that was
    // stored for it earlier.
    text = text.substr(0, std::min<size_t>(text.size(), kMaxLineLength));
    bool found = false;
    const size_t at = PoolFind(text, found);
    if (found)
        return mPool[at].mOffset;
    const uint32_t offset = AppendString(text);
    // Inserting at the search position keeps the pool sorted. mItem stays -1 until AddLine creates
    // an item for this string.
    mPool.insert(mPool.begin() + long(at), SStringPoolItem{offset, -1});
    return offset;
}

bool CAnnotationBozo::AddLine(char const* text)
{
    if (!text)
        return false;
    // "1.2          (alice    13-Dec-26): text"
    std::string_view line(text);
    // Trace for "1.2    (alice  13-Dec-26): text": revision is "1.2", user is "alice", dateWord is
    // "13-Dec-26):", date is "13-Dec-26", and after dropping one separator byte the content is
    // "text".
    std::string_view revision = Word(line);
    line.remove_prefix(revision.size());
    revision = revision.substr(0, std::min<size_t>(revision.size(), kMaxLineLength));
    const size_t open = line.find_first_not_of(kBlanks);
    // Any line without a revision word followed, after blanks, by "(" is rejected before anything
    // is added.
    if (revision.empty() || open == std::string_view::npos || line[open] != '(')
        return false;
    line = SkipOver(line, " \t(");
    const std::string_view user = Word(line);
    line = SkipOver(line.substr(user.size()), kBlanks);
    const std::string_view dateWord = Word(line);
    if (user.empty() || dateWord.size() < 3 || !dateWord.ends_with("):"))
        return false;
    const std::string_view date = dateWord.substr(0, dateWord.size() - 2);
    line.remove_prefix(dateWord.size());
    // Only the single byte after "):" is dropped; any further leading spaces stay part of the
    // content.
    if (!line.empty())
        line.remove_prefix(1);

    // The revision is added or found first, and PoolFind then gives its pool position to look up
    // or attach its item.
    AddStringVerbatimShared(revision);
    bool found = false;
    size_t at = PoolFind(revision, found);
    if (!FW_CHECK_MSG(found, "!(stringIndex >= 0)"))
        return false;
    if (mPool[at].mItem < 0) {
        SAnnotationItem item;
        item.mRevision = mPool[at].mOffset;
        item.mUser = AddStringVerbatimShared(user);
        item.mDate = uint32_t(SecondsFromDD_MMM_YYYY(CString(date.data(), int(date.size()))));
        mAnnotations.push_back(item);
        // Adding the user name may insert a pool entry ahead of the revision and shift it by one
        // place, so the revision's position is looked up again before it is written.
        at = PoolFind(revision, found); // the user may have moved it
        mPool[at].mItem = int32_t(mAnnotations.size() - 1);
    }
    const std::string content(line);
    AddLineContent(uint32_t(mPool[at].mItem), content.c_str());
    return true;
}

// Starts the line as an empty length-prefixed string at mUsedText, records that offset and the
// item index, and passes the offset to AppendText for the content.
void CAnnotationBozo::AddLineContent(uint32_t item, char const* text)
{
    ExtendLineHeaders();
    ExtendTextHandle();
    SAnnotationLine& record = mLines[mUsedLines];
    record = SAnnotationLine();
    record.SetOffset(mUsedText);
    record.mData = item;
    mText[mUsedText++] = 0;
    ++mUsedLines;
    AppendText(record.Offset(), text);
}

void CAnnotationBozo::AddLineVerbatim(uint32_t item, char const* text)
{
    // TAB expansion is switched off by setting mTabWidth to 0 for this one call. The qualified
    // call skips any override of AddLineContent, and the old width is restored afterwards.
    const unsigned short tabWidth = mTabWidth;
    mTabWidth = 0;
    CAnnotationBozo::AddLineContent(item, text);
    mTabWidth = tabWidth;
}

long CAnnotationBozo::LineItem(unsigned long i) const
{
    SAnnotationLine const* record = LineInfo(i);
    // Returns -1 when line i has no record or its record holds an item index out of range.
    return record && record->mData < mAnnotations.size() ? long(record->mData) : -1;
}

std::string CAnnotationBozo::LineUser(unsigned long i) const
{
    const long item = LineItem(i);
    return item < 0 ? std::string() : std::string(StringAt(mAnnotations[size_t(item)].mUser));
}

std::string CAnnotationBozo::LineRevision(unsigned long i) const
{
    const long item = LineItem(i);
    return item < 0 ? std::string() : std::string(StringAt(mAnnotations[size_t(item)].mRevision));
}

unsigned long CAnnotationBozo::LineDate(unsigned long i) const
{
    const long item = LineItem(i);
    return item < 0 ? 0 : mAnnotations[size_t(item)].mDate;
}

bool CAnnotationBozo::SelectAnnoLine(unsigned long i)
{
    const long item = LineItem(i);
    // Selection works per item, so picking another line of the same revision returns false.
    if (item == mSelected)
        return false;
    mSelected = item;
    return true;
}

bool CAnnotationBozo::LineAnnoSelected(unsigned long i) const
{
    return mSelected >= 0 && LineItem(i) == mSelected;
}

std::vector<std::string> CAnnotationBozo::ItemLog(size_t i) const
{
    std::vector<std::string> out;
    if (i >= mAnnotations.size())
        return out;
    uint32_t offset = mAnnotations[i].mLogText;
    // Walks LogCount strings stored back to back from mLogText. It stops early at the first string
    // outside the used text, so a damaged count gives a shorter list.
    for (uint32_t n = 0; n < mAnnotations[i].LogCount() && BozoStringInside(mText.data(), mUsedText, offset); ++n) {
        out.emplace_back(StringAt(offset));
        offset += 1 + mText[offset];
    }
    return out;
}

void CAnnotationBozo::AddLogInfos()
{
    if (!mHaveLog || mLogInfosAdded)
        return;
    // The flag is set before loading, so a log that fails to load is not tried again for this
    // document.
    mLogInfosAdded = true;
    CLogBozo log(0, nullptr);
    try {
        log.Load(mLogSpec);
    } catch (CBozoError const& e) {
        GLogPrintf(kLogWarning, "Could not read the log of the annotated file. [error = %ld]", long(e.Code()));
        return;
    }
    auto text = [&](unsigned long i) {
        unsigned char const* s = log.LineText(i);
        return std::string_view(reinterpret_cast<char const*>(s + 1), s[0]);
    };
    for (unsigned long i = 0; i < log.NumLines(); ++i) {
        if (log.LineType(i) != CLogBozo::kLineRevision)
            continue;
        const std::string_view line = text(i);
        // Only revision lines that begin with a digit name a revision; any other revision line is
        // skipped.
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])))
            continue;
        // "1.2; 2026-12-13 ...", "1.3\tlocked by: joe;; ..."
        const std::string_view revision = line.substr(0, std::min(line.find_first_of("; \t("), line.size()));
        bool found = false;
        const size_t at = PoolFind(revision, found);
        if (!found || mPool[at].mItem < 0)
            continue;
        SAnnotationItem& item = mAnnotations[size_t(mPool[at].mItem)];
        // An item that already has log lines keeps them; a revision listed again in the log adds
        // nothing more.
        if (item.LogCount() != 0)
            continue;
        uint32_t count = 0;
        // Copies every line up to the next revision line and records the first copy's offset.
        // Strings copied here are not pooled.
        for (unsigned long j = i + 1; j < log.NumLines() && log.LineType(j) != CLogBozo::kLineRevision; ++j) {
            const uint32_t offset = AppendString(text(j));
            if (count++ == 0)
                item.mLogText = offset;
        }
        // The highlight bit is kept: with a count of 3 and the mark set, the word becomes 3 << 1 |
        // 1 = 7.
        item.mLogCountAndMark = (count << 1) | (item.mLogCountAndMark & 1);
    }
}

void CAnnotationBozo::CalcLatestRevision()
{
    CString best, bestComparable;
    for (SAnnotationItem const& item : mAnnotations) {
        const std::string_view revision = StringAt(item.mRevision);
        const CString comparable = Comparable(revision);
        // Compares the forms made by MakeComparableRevisionId rather than the raw text, and the
        // earlier item wins a tie. With no items, mLatestRevision becomes null and the title is
        // left as it was.
        if (best.IsNull() || Compare(comparable, bestComparable) > 0) {
            best = CString(revision.data(), int(revision.size()));
            bestComparable = comparable;
        }
    }
    mLatestRevision = best;
    if (!best.IsNull())
        SetTitle(CString("Annotation for ") + best + " of");
}

void CAnnotationBozo::HighlightAnnotations(short kind, char const* value)
{
    // A null value is treated as empty. The revision and date forms of value are computed once,
    // whatever the kind.
    const std::string_view text(value ? value : "");
    const CString valueRevision = Comparable(text);
    const unsigned long valueDate = SecondsFromYYYY_MM_DD(value ? value : "");
    for (SAnnotationItem& item : mAnnotations) {
        // Every item's revision is compared with the value, even when the kind only looks at users
        // or dates.
        const int rev = Compare(Comparable(StringAt(item.mRevision)), valueRevision);
        const unsigned long date = item.mDate;
        bool mark;
        switch (kind) {
        case kHiliteAll:
            mark = true;
            break;
        case kHiliteNone:
            mark = false;
            break;
        case kHiliteUser:
            mark = StringAt(item.mUser) == text;
            break;
        case kHiliteNotUser:
            mark = StringAt(item.mUser) != text;
            break;
        case kHiliteRevBefore:
            mark = rev < 0;
            break;
        case kHiliteRevAtMost:
            mark = rev <= 0;
            break;
        case kHiliteRevEqual:
            mark = rev == 0;
            break;
        case kHiliteRevAtLeast:
            mark = rev >= 0;
            break;
        case kHiliteRevAfter:
            mark = rev > 0;
            break;
        case kHiliteDateBefore:
            mark = date < valueDate;
            break;
        case kHiliteDateAtMost:
            mark = date <= valueDate;
            break;
        case kHiliteDateOn:
            mark = date == valueDate;
            break;
        case kHiliteDateAtLeast:
            mark = date >= valueDate;
            break;
        case kHiliteDateAfter:
            mark = date > valueDate;
            break;
        default:
            // For an unknown kind, the first item returns before any mark is set, so all marks
            // stay as they were and MarkFirstLast is not called.
            return;
        }
        item.SetMark(mark);
    }
    MarkFirstLast();
}

bool CAnnotationBozo::IsHilit(unsigned long line) const
{
    const long item = LineItem(line);
    return item >= 0 && mAnnotations[size_t(item)].Marked();
}

void CAnnotationBozo::Finish()
{
    // An empty document gets neither log lines nor a title.
    if (NumLines() == 0)
        return;
    AddLogInfos();
    CalcLatestRevision();
}

void CAnnotationBozo::Clear()
{
    // mHaveLog and mLogSpec survive the clear, and mLogInfosAdded is reset, so a refilled document
    // can receive log lines again.
    CBozo<SAnnotationLine>::Clear();
    mAnnotations.clear();
    mPool.clear();
    mLatestRevision = CString();
    mSelected = -1;
    mLogInfosAdded = false;
}

void CAnnotationBozo::SaveExtra(std::vector<uint8_t>& out)
{
    uint8_t word[4];
    fw::be::Put32(word, uint32_t(mAnnotations.size()));
    out.insert(out.end(), word, word + 4);
    for (SAnnotationItem const& item : mAnnotations)
        for (uint32_t v : {item.mUser, item.mRevision, item.mDate, item.mLogText, item.mLogCountAndMark}) {
            fw::be::Put32(word, v);
            out.insert(out.end(), word, word + 4);
        }
}

void CAnnotationBozo::LoadExtra(uint8_t const* data, size_t size)
{
    mAnnotations.clear();
    mPool.clear();
    // A loaded document already holds whatever log lines were saved, so AddLogInfos must not
    // append them again.
    mLogInfosAdded = true;
    if (size < 4)
        throw CBozoError(kBozoDamagedErr);
    const uint32_t count = fw::be::Get32(data);
    // The size must match exactly; with 3 items it is 4 + 3 * 20 = 64 bytes. The 64-bit product
    // cannot overflow for a large count.
    if (count > NumLines() || size != 4 + uint64_t(count) * SAnnotationItem::kFileSize)
        throw CBozoError(kBozoDamagedErr);
    auto inside = [&](uint32_t offset) { return BozoStringInside(mText.data(), mUsedText, offset); };
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t const* p = data + 4 + size_t(i) * SAnnotationItem::kFileSize;
        SAnnotationItem item{fw::be::Get32(p), fw::be::Get32(p + 4), fw::be::Get32(p + 8), fw::be::Get32(p + 12),
                             fw::be::Get32(p + 16)};
        if (!inside(item.mUser) || !inside(item.mRevision))
            throw CBozoError(kBozoDamagedErr);
        uint32_t offset = item.mLogText;
        for (uint32_t n = 0; n < item.LogCount(); ++n) {
            if (!inside(offset))
                throw CBozoError(kBozoDamagedErr);
            offset += 1 + mText[offset];
        }
        mAnnotations.push_back(item);
    }
    // Every line must refer to a loaded item, so LineItem never returns a stale index.
    for (unsigned long i = 0; i < NumLines(); ++i)
        if (mLines[i].mData >= count)
            throw CBozoError(kBozoDamagedErr);
    // After loading, the pool holds only revisions. If two items share a revision, the pool keeps
    // the first item's index.
    for (size_t i = 0; i < mAnnotations.size(); ++i) {
        bool found = false;
        const size_t at = PoolFind(StringAt(mAnnotations[i].mRevision), found);
        if (!found)
            mPool.insert(mPool.begin() + long(at), SStringPoolItem{mAnnotations[i].mRevision, int32_t(i)});
    }
    CalcLatestRevision();
    // Every item starts highlighted, which also sets all highlight marks stored in the file.
    HighlightAnnotations(kHiliteAll, "");
}

uint64_t CAnnotationBozo::MaxExtraSize() const
{
    // The upper bound assumes at most kMaxText items, each of kFileSize bytes, after the 4-byte
    // count.
    return 4 + uint64_t(SAnnotationLine::kMaxText) * SAnnotationItem::kFileSize;
}
