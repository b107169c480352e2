/*
 * Builds a log document from the server's log output, one line at a time, while assigning each
 * line to a CLogRevisionBlock. AddLogLine follows a small state machine (header, symbolic names,
 * after keywords, description, revisions), raising mBlockCounter at each new section so that keys
 * sort in arrival order. It records the owning block of every line in mLineBlock. Finish then
 * sorts the blocks by key and counts each block's nested blocks with a stack. It rewrites the
 * headings, reorders the line records to match, and drops mLineBlock. SaveExtra and LoadExtra
 * store only each block's line range and nesting, so a loaded document has blocks without keys.
 */
#include "documents/LogBozo.h"

#include "foundation/TextUtils.h"
#include "platform/BigEndian.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kRevisionPrefix = "revision ";
constexpr std::string_view kDatePrefix = "date: ";

// The revision of a "revision " line: the number, alone or followed by a
// blank and what cvs adds to it (a locked revision reads "1.3\tlocked by: joe;").
bool RevisionOfLine(std::string_view line, std::string& revision)
{
    // Example: "revision 1.3\tlocked by: joe;" leaves "1.3\tlocked by: joe;"; the blank at index 3
    // is followed by "locked by:", so the revision is "1.3". Any other text after a blank rejects
    // the line.
    if (!line.starts_with(kRevisionPrefix))
        return false;
    std::string_view rest = line.substr(kRevisionPrefix.size());
    const size_t blank = rest.find_first_of(" \t");
    if (blank != std::string_view::npos) {
        std::string_view after = rest.substr(blank);
        // When only blanks follow, find_first_not_of gives npos; the min turns that into removing
        // everything, and the empty rest then fails the check below.
        after.remove_prefix(std::min(after.find_first_not_of(" \t"), after.size()));
        if (!after.starts_with("locked by:"))
            return false;
        rest = rest.substr(0, blank);
    }
    revision.assign(rest);
    return CLogBozo::IsRevisionNumber(revision.c_str());
}

char const* Plural(long n)
{
    // Example: 1 gives "1 Tag", 2 gives "2 Tags".
    return n == 1 ? "" : "s";
}

} // namespace

CLogRevisionBlock::CLogRevisionBlock(unsigned long counter, char const* revision, short kind, uint32_t firstLine)
    : mKey(""), mKind(kind), mFirstLine(firstLine)
{
    // The counter is masked to 32 bits and padded to eight hex digits, so 26 becomes "0000001a".
    // Every non-root key therefore starts with exactly eight characters that sort numerically.
    if (counter != 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08lx", counter & 0xFFFFFFFFul);
        mKey = hex;
    }
    // The comparable revision is appended only when it can be made; otherwise the block keeps the
    // counter-only key of its section.
    if (revision) {
        CString comparable;
        if (MakeComparableRevisionId(revision, comparable, true))
            mKey += comparable;
    }
}

// A loaded block gets an empty key and the default kind; only its line range and nesting come from
// the file.
CLogRevisionBlock::CLogRevisionBlock(SLogRevisionBlock const& saved)
    : mKey(""), mFirstLine(saved.mFirstLine), mLineCount(saved.mLineCount), mSubBlocks(saved.mSubBlocks)
{
}

int parr_compare(CLogRevisionBlock& a, CLogRevisionBlock& b)
{
    return std::strcmp(a.mKey.c_str(), b.mKey.c_str());
}

bool CLogBozo::IsRevisionNumber(char const* text)
{
    // Leading, trailing and doubled dots are rejected before the comparable form is tried: ".1",
    // "1." and "1..2" all fail.
    if (!text || !*text || text[0] == '.' || text[std::strlen(text) - 1] == '.' || std::strstr(text, ".."))
        return false;
    CString comparable;
    return MakeComparableRevisionId(text, comparable, false);
}

size_t CLogBozo::NewBlock(char const* revision, short kind)
{
    // The block's first line is the line about to be added, so NewBlock must come just before the
    // AddOwned or AddConverted that fills it.
    mBlocks.push_back(std::make_unique<CLogRevisionBlock>(mBlockCounter, revision, kind, uint32_t(NumLines())));
    return mBlocks.size() - 1;
}

void CLogBozo::AddOwned(size_t block, unsigned short type, char const* text)
{
    AddLine(type, text);
    mLineBlock.push_back(uint32_t(block));
    // A block's count starts at 1, so the line that opens the block is not counted again.
    if (uint32_t(NumLines() - 1) != mBlocks[block]->mFirstLine)
        ++mBlocks[block]->mLineCount;
}

void CLogBozo::AddConverted(size_t block, unsigned short type, char const* text)
{
    if (!mConverter) {
        AddOwned(block, type, text);
        return;
    }
    const std::string converted = mConverter(text);
    AddOwned(block, type, converted.c_str());
}

void CLogBozo::AddLogLine(char const* text)
{
    if (!text || mFinished)
        return;
    const std::string_view line(text);
    if (mBlocks.empty()) {
        // The first line ever adds the root block with counter 0 (the empty key) and a "Log"
        // heading.
        mRecentBlock = NewBlock(nullptr, CLogRevisionBlock::kHeader);
        AddOwned(mRecentBlock, kLineHeader, "Log");
    }
    if (mState <= CLogRevisionBlock::kDescription) {
        if (mState == CLogRevisionBlock::kSymbolicNames && line.starts_with("keyword substit")) {
            ++mBlockCounter;
            mState = CLogRevisionBlock::kAfterKeywords;
        } else if (mState == CLogRevisionBlock::kHeader || mState == CLogRevisionBlock::kAfterKeywords) {
            ++mBlockCounter;
        }
    }
    std::string revision;
    const bool revisionLine = RevisionOfLine(line, revision);
    // The first revision line opens a "Revisions" heading block whose key is the new counter
    // alone; every revision block after it shares that counter and so extends its key.
    if (mState < kLBSRevisions && revisionLine) {
        ++mBlockCounter;
        mState = kLBSRevisions;
        mSawRevision = true;
        AddOwned(NewBlock(nullptr, kLBSRevisions), kLineHeader, "Revisions");
    }
    if (mState == kLBSRevisions) {
        if (revisionLine) {
            mRecentBlock = NewBlock(revision.c_str(), kLBSRevisions);
            // The stored revision line drops the "revision " prefix.
            AddOwned(mRecentBlock, kLineRevision, text + kRevisionPrefix.size());
        } else if (line.starts_with(kDatePrefix) && NumLines() > 0 && LineType(NumLines() - 1) == kLineRevision) {
            AppendToLastLine("; ");
            AppendToLastLine(text + kDatePrefix.size());
        } else {
            AddConverted(mRecentBlock, kLineComment, text);
        }
        return;
    }
    const short before = mState;
    bool section = before == CLogRevisionBlock::kHeader || before == CLogRevisionBlock::kAfterKeywords;
    if (before == CLogRevisionBlock::kHeader && line == "symbolic names:") {
        mState = CLogRevisionBlock::kSymbolicNames;
        section = true;
    } else if (before <= CLogRevisionBlock::kAfterKeywords && line == "description:") {
        mState = CLogRevisionBlock::kDescription;
        section = true;
    }
    if (section) {
        mRecentBlock = NewBlock(nullptr, mState);
        AddConverted(mRecentBlock, kLineHeader, text);
        return;
    }
    if (mState == CLogRevisionBlock::kSymbolicNames) {
        // "\tname: revision"
        const size_t start = std::min(line.find_first_not_of(" \t"), line.size());
        const size_t colon = line.find(": ", start);
        // The revision follows ": "; a line without it yields an empty string, which
        // IsRevisionNumber rejects.
        const std::string tagRevision(colon == std::string_view::npos ? std::string_view() : line.substr(colon + 2));
        if (colon != std::string_view::npos && IsRevisionNumber(tagRevision.c_str())) {
            // Each tag becomes its own block, with the section's counter plus the tag's revision,
            // so it nests under "symbolic names:". Its line keeps the text from its first
            // non-blank character.
            AddOwned(NewBlock(tagRevision.c_str(), CLogRevisionBlock::kSymbolicNames), kLineRevision, text + start);
            return;
        }
        // Not a tag: kept with the section's heading.
    }
    AddConverted(mRecentBlock, kLineHeader, text);
}

void CLogBozo::Rewrite(CLogRevisionBlock& block)
{
    // n counts the blocks nested in this one, and c the eight-character key groups after the
    // counter. Example: key length 24 gives c = 2 and key length 32 gives c = 3; an odd c adds
    // "BRANCH".
    const long n = long(block.mSubBlocks) - 1;
    const long keyLength = block.mKey.Length();
    if (keyLength < 8)
        return;
    const long c = (keyLength - 8) / 8;
    const uint32_t line = block.mFirstLine;
    unsigned char const* old = LineText(line);
    if (!old)
        return;
    const std::string oldText(reinterpret_cast<char const*>(old + 1), old[0]);
    if (block.mKind == CLogRevisionBlock::kSymbolicNames) {
        // c 0 is the section's own heading, which is replaced by the tag count, e.g. "3 Tags
        // (Symbolic Names)".
        if (c == 0)
            SetLine(line, kLineHeader, FormatCString("%ld Tag%s (Symbolic Name%s)", n, Plural(n), Plural(n)).c_str());
        else if (n >= 1)
            SetLine(
                line, kLineRevision,
                FormatCString("%s %s(%ld sub tag%s)", oldText.c_str(), c % 2 ? "BRANCH " : "", n, Plural(n)).c_str());
        else if (c % 2)
            SetLine(line, kLineRevision, (oldText + " BRANCH").c_str());
    } else if (block.mKind == CLogRevisionBlock::kRevisions && n >= 1) {
        // For the revisions heading the count replaces the text, e.g. "2 Revisions"; for a
        // revision, the number of its branch revisions is added to its line.
        if (c == 0)
            SetLine(line, kLineComment, FormatCString("%ld Revision%s", n, Plural(n)).c_str());
        else
            SetLine(line, kLineRevision,
                    FormatCString("%s (%ld branch revision%s)", oldText.c_str(), n, Plural(n)).c_str());
    }
}

void CLogBozo::Finish()
{
    if (mFinished || NumLines() == 0)
        return;
    mFinished = true;
    // The lines of each block, in arrival order.
    std::vector<std::vector<uint32_t>> owned(mBlocks.size());
    for (uint32_t i = 0; i < mLineBlock.size(); ++i)
        owned[mLineBlock[i]].push_back(i);
    std::vector<size_t> order(mBlocks.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // The stable sort keeps arrival order among equal keys; all blocks loaded or made without a
    // revision in one section share a key.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return std::strcmp(mBlocks[a]->mKey.c_str(), mBlocks[b]->mKey.c_str()) < 0;
    });

    // Each block holds the blocks after it whose keys extend its key. The
    // open blocks always form a chain of prefixes, so a stack keeps them.
    std::vector<size_t> open; // positions in order
    // Example with keys K, K+g1, K+g1+g2 and K+g3 at positions 0 to 3. At k = 3, K+g3 extends
    // neither K+g1+g2 (given 1) nor K+g1 (given 3 - 1 = 2). The pass after the end gives K+g3 1
    // and K 4.
    for (size_t k = 0; k <= order.size(); ++k) {
        while (!open.empty() &&
               (k == order.size() || !mBlocks[order[k]]->mKey.HasPrefix(mBlocks[order[open.back()]]->mKey, true))) {
            mBlocks[order[open.back()]]->mSubBlocks = uint32_t(k - open.back());
            open.pop_back();
        }
        if (k < order.size())
            open.push_back(k);
    }
    for (auto const& block : mBlocks)
        Rewrite(*block);

    // The lines in block order.
    std::vector<SInfoLine> lines;
    lines.reserve(NumLines());
    std::vector<std::unique_ptr<CLogRevisionBlock>> sorted;
    for (size_t index : order) {
        CLogRevisionBlock& block = *mBlocks[index];
        block.mFirstLine = uint32_t(lines.size());
        block.mLineCount = uint32_t(owned[index].size());
        // Only the per-line records move; the text they point into stays where it is.
        for (uint32_t line : owned[index])
            lines.push_back(mLines[line]);
        sorted.push_back(std::move(mBlocks[index]));
    }
    if (!FW_CHECK(lines.size() == NumLines()))
        return;
    // The sorted records overwrite the old ones in place, one for one.
    std::copy(lines.begin(), lines.end(), mLines.begin());
    mBlocks = std::move(sorted);
    mLineBlock.clear();
}

void CLogBozo::Clear()
{
    CSimpleLineBozo::Clear();
    mBlocks.clear();
    mLineBlock.clear();
    mBlockCounter = 0;
    mState = CLogRevisionBlock::kHeader;
    mRecentBlock = 0;
    mSawRevision = false;
    mFinished = false;
}

void CLogBozo::SaveExtra(std::vector<uint8_t>& out)
{
    // An empty document saves no extra part, which LoadExtra requires on load.
    if (NumLines() == 0)
        return;
    uint8_t word[4];
    fw::be::Put32(word, uint32_t(mBlocks.size()));
    out.insert(out.end(), word, word + 4);
    for (auto const& block : mBlocks)
        for (uint32_t v : {block->mFirstLine, block->mLineCount, block->mSubBlocks}) {
            fw::be::Put32(word, v);
            out.insert(out.end(), word, word + 4);
        }
}

void CLogBozo::LoadExtra(uint8_t const* data, size_t size)
{
    mBlocks.clear();
    mFinished = true;
    if (NumLines() == 0) {
        if (size != 0)
            throw CBozoError(kBozoDamagedErr);
        return;
    }
    if (size < 4)
        throw CBozoError(kBozoDamagedErr);
    const uint32_t count = fw::be::Get32(data);
    // The size must match the count exactly: 3 blocks need 4 + 3 * 12 = 40 bytes.
    if (count == 0 || count > NumLines() || size != 4 + uint64_t(count) * SLogRevisionBlock::kFileSize)
        throw CBozoError(kBozoDamagedErr);
    // The blocks cover the lines in order, each nests within the ones before.
    uint32_t next = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t const* p = data + 4 + size_t(i) * SLogRevisionBlock::kFileSize;
        SLogRevisionBlock saved{fw::be::Get32(p), fw::be::Get32(p + 4), fw::be::Get32(p + 8)};
        // Each block must start where the one before ended and stay within the lines. Its
        // sub-blocks (itself included) must not reach past the last block.
        if (saved.mFirstLine != next || saved.mLineCount > NumLines() - next || saved.mSubBlocks == 0 ||
            saved.mSubBlocks > count - i)
            throw CBozoError(kBozoDamagedErr);
        next += saved.mLineCount;
        mBlocks.push_back(std::make_unique<CLogRevisionBlock>(saved));
    }
    // The blocks must cover every line, with none left over.
    if (next != NumLines())
        throw CBozoError(kBozoDamagedErr);
}

uint64_t CLogBozo::MaxExtraSize() const
{
    // An upper bound that takes one block for every offset the text block can reach.
    return 4 + uint64_t(SInfoLine::kMaxText) * SLogRevisionBlock::kFileSize;
}
