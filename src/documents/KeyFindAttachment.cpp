/*
 * Incremental search over a CKeyFindTarget's rows, with each step kept as a CFindIncrement in a
 * stack topped by mTop. TypeChar, Paste and SearchAgain build a longer or repeated text and call
 * Push, which runs Find from the top step's position and stacks a new step only on a match.
 * StepBack and EndSearch pop steps. After each change Show scrolls to and highlights the top step,
 * or removes the highlight when the stack is empty.
 */
#include "documents/KeyFindAttachment.h"

#include <array>
#include <cstring>

// Null until the application sets them; SearchForwards and CaseSensitive then fall back to
// forwards and case-insensitive.
bool (*CKeyFindAttachment::sForwards)() = nullptr;
bool (*CKeyFindAttachment::sPreferenceCase)() = nullptr;

namespace {
// Starts as the identity, so bytes without a pair fold to themselves; ASCII capitals then map to
// small letters ('A', 65, becomes 'a', 97), and the pairs overwrite their capitals last.
std::array<unsigned char, 256> MakeFoldTable()
{
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[size_t(i)] = static_cast<unsigned char>(i);
    for (int c = 'A'; c <= 'Z'; ++c)
        t[size_t(c)] = static_cast<unsigned char>(c - 'A' + 'a');
    // Mac Roman capitals and their small letters.
    static const unsigned char pairs[][2] = {
        {0x80, 0x8A}, {0x81, 0x8C}, {0x82, 0x8D}, {0x83, 0x8E}, {0x84, 0x96}, {0x85, 0x9A}, {0x86, 0x9F}, {0xAE, 0xBE},
        {0xAF, 0xBF}, {0xCB, 0x88}, {0xCC, 0x8B}, {0xCD, 0x9B}, {0xCE, 0xCF}, {0xD9, 0xD8}, {0xE5, 0x89}, {0xE6, 0x90},
        {0xE7, 0x87}, {0xE8, 0x91}, {0xE9, 0x8F}, {0xEA, 0x92}, {0xEB, 0x94}, {0xEC, 0x95}, {0xED, 0x93}, {0xEE, 0x97},
        {0xEF, 0x99}, {0xF1, 0x98}, {0xF2, 0x9C}, {0xF3, 0x9E}, {0xF4, 0x9D},
    };
    for (auto const& p : pairs)
        t[p[0]] = p[1];
    return t;
}
const std::array<unsigned char, 256> kFold = MakeFoldTable();
} // namespace

unsigned char CKeyFindAttachment::Fold(unsigned char c)
{
    return kFold[c];
}

CKeyFindAttachment::CKeyFindAttachment(CKeyFindTarget& target, ECaseRule rule, bool screenBorder)
    : mTarget(target), mRule(rule), mScreenBorder(screenBorder)
{
}

CKeyFindAttachment::~CKeyFindAttachment()
{
    // A long stack goes step by step rather than by recursion.
    while (mTop)
        mTop = mTop->TakePrevious();
}

// kAsPreference asks the application's preference source on every call, so a changed preference
// applies to the next key.
bool CKeyFindAttachment::CaseSensitive() const
{
    switch (mRule) {
    case ECaseRule::kSensitive:
        return true;
    case ECaseRule::kInsensitive:
        return false;
    default:
        return sPreferenceCase ? sPreferenceCase() : false;
    }
}

std::string const& CKeyFindAttachment::SearchText() const
{
    // A static empty string keeps the returned reference valid when no search runs.
    static const std::string empty;
    return mTop ? mTop->Text() : empty;
}

bool CKeyFindAttachment::Find(bool forwards, long row, long column, std::string_view text, long& foundRow,
                              long& foundColumn)
{
    const bool sensitive = CaseSensitive();
    const long needle = long(text.size());
    for (;;) {
        std::string_view rowText;
        if (row < 1 || !mTarget.GetText(row, rowText))
            return false;
        // Without case sensitivity the row is folded into mRowBuffer, and rowText then views that
        // buffer; `text` must already be folded the same way, or nothing matches.
        if (!sensitive) {
            mRowBuffer.assign(rowText);
            for (char& ch : mRowBuffer)
                ch = char(kFold[static_cast<unsigned char>(ch)]);
            rowText = mRowBuffer;
        }
        const long length = long(rowText.size());
        if (forwards) {
            // Example: row "abcabc", text "bc", column 3: the search starts at index 2, finds
            // index 4, and reports column 5.
            const long from = column < 1 ? 1 : column;
            if (from - 1 <= length) {
                const size_t at = rowText.find(text, size_t(from - 1));
                if (at != std::string_view::npos) {
                    foundRow = row;
                    foundColumn = long(at) + 1;
                    return true;
                }
            }
            ++row;
            column = 1;
        } else {
            // The last column where the whole text still fits. Example: length 6, text of 2 gives
            // 5; column -1 starts there, column 3 starts at 3. A row shorter than the text gives 0
            // or less, so it is skipped.
            const long last = length - needle + 1;
            long from = column < 0 ? last : column;
            if (from > last)
                from = last;
            for (long p = from; p >= 1; --p) {
                if (std::memcmp(rowText.data() + p - 1, text.data(), size_t(needle)) == 0) {
                    foundRow = row;
                    foundColumn = p;
                    return true;
                }
            }
            // The row before is searched from its end.
            --row;
            column = -1;
        }
    }
}

// Only a match stacks a step; on failure the stack and highlight stay as they were.
bool CKeyFindAttachment::Push(std::string text, long fromRow, long fromColumn, bool forwards)
{
    long row = 0, column = 0;
    if (!Find(forwards, fromRow, fromColumn, text, row, column))
        return false;
    mTop = std::make_unique<CFindIncrement>(std::move(text), row, column, std::move(mTop));
    return true;
}

void CKeyFindAttachment::Show()
{
    if (!mTop) {
        mTarget.HiliteFound(0, 0, 0);
        return;
    }
    mTarget.ScrollToRow(mTop->Row());
    mTarget.HiliteFound(mTop->Row(), mTop->Column(), long(mTop->Text().size()));
}

bool CKeyFindAttachment::TypeChar(char c, long long nowMs)
{
    // Example: delay 1000 ms, last key at 5000, this key at 6500: 1500 > 1000, so the old search
    // ends first. mLastKeyMs is updated even when the character then fails to match.
    if (mTop && mResetDelayMs > 0 && nowMs - mLastKeyMs > mResetDelayMs)
        EndSearch();
    mLastKeyMs = nowMs;
    const bool sensitive = CaseSensitive();
    auto fold = [&](char ch) { return sensitive ? ch : char(kFold[static_cast<unsigned char>(ch)]); };
    const bool forwards = SearchForwards();
    if (!mTop) {
        long row = 0, column = 0;
        std::string selected;
        if (mTarget.SelectionStart(row, column, selected) && !selected.empty()) {
            // The selection's text becomes the first steps, one per character.
            std::string text;
            for (char ch : selected) {
                text += fold(ch);
                mTop = std::make_unique<CFindIncrement>(text, row, column, std::move(mTop));
            }
        } else {
            // Column 1 starts at the beginning of the border row, -1 at its end for a backward
            // search.
            row = mScreenBorder ? mTarget.ScreenBorderRow(forwards) : mTarget.BorderRow(forwards);
            column = forwards ? 1 : -1;
            if (!Push(std::string(1, fold(c)), row, column, forwards))
                return false;
            Show();
            return true;
        }
    }
    // Searching from the top step's own position finds the longer text in the same place when it
    // still matches there.
    if (!Push(mTop->Text() + fold(c), mTop->Row(), mTop->Column(), forwards)) {
        Show(); // a search taken from the selection shows where it starts
        return false;
    }
    Show();
    return true;
}

bool CKeyFindAttachment::StepBack()
{
    if (!mTop)
        return false;
    // Popping the last step leaves the stack empty, and Show then removes the highlight.
    mTop = mTop->TakePrevious();
    Show();
    return true;
}

bool CKeyFindAttachment::EndSearch()
{
    if (!mTop)
        return false;
    // Unlinks step by step, as the destructor does.
    while (mTop)
        mTop = mTop->TakePrevious();
    Show();
    return true;
}

void CKeyFindAttachment::Paste(std::string_view text, long long nowMs)
{
    EndSearch();
    // Characters before the first failing one stay stacked as steps.
    for (char c : text)
        if (!TypeChar(c, nowMs))
            break;
}

bool CKeyFindAttachment::SearchAgain(EAgain where)
{
    if (!mTop)
        return false;
    const long row = mTop->Row(), column = mTop->Column();
    bool found = false;
    switch (where) {
    case EAgain::kLeft:
        // Each case pushes the same text as a new step, so StepBack returns to the previous match;
        // when nothing is found, the stack is left unchanged.
        found = Push(mTop->Text(), row, column - 1, false);
        break;
    case EAgain::kRight:
        found = Push(mTop->Text(), row, column + 1, true);
        break;
    case EAgain::kUp:
        found = Push(mTop->Text(), row - 1, -1, false);
        break;
    case EAgain::kDown:
        found = Push(mTop->Text(), row + 1, 1, true);
        break;
    }
    if (found)
        Show();
    return found;
}
