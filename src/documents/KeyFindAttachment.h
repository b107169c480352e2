#pragma once
// Find-as-you-type for a list or text view. Each printable character typed
// extends the search text and finds it from where the last step found the
// shorter text, in the application's search direction; Backspace steps back,
// Escape ends the search, a paste types its text until a character no longer
// matches, and the command arrows find the same text again further on.
//
// This is the search itself; a view's key handling feeds it (ui/KeyFind).
// Text is Mac Roman; without case sensitivity rows and typed characters are
// folded to lower case (ASCII and the accented letters of Mac Roman).

#include "documents/FindIncrement.h"
#include "documents/KeyFindTarget.h"

#include <memory>
#include <string>
#include <string_view>

class CKeyFindAttachment {
public:
    enum class ECaseRule { kSensitive, kInsensitive, kAsPreference };
    enum class EAgain { kLeft, kRight, kUp, kDown };

    // `screenBorder`: a search without a starting selection starts at the
    // first (or last) visible row rather than the first (or last) row.
    explicit CKeyFindAttachment(CKeyFindTarget& target, ECaseRule rule = ECaseRule::kAsPreference,
                                bool screenBorder = false);
    ~CKeyFindAttachment();
    CKeyFindAttachment(CKeyFindAttachment const&) = delete;
    CKeyFindAttachment& operator=(CKeyFindAttachment const&) = delete;

    // A printable character. True when the longer text was found (a new
    // step); false when not, and the search stays where it was. `nowMs` is
    // the time of the key, for the reset delay.
    bool TypeChar(char c, long long nowMs = 0);
    // Drops the last step; false when no search was running.
    bool StepBack();
    // Ends the search and removes the highlight; false when none was running.
    bool EndSearch();
    // Ends the search, then types `text` until a character does not match.
    void Paste(std::string_view text, long long nowMs = 0);
    // Finds the current text again: left and right from the column before
    // and after the current one (backwards, forwards), up and down from the
    // end of the row above and the start of the row below. False when no
    // search runs or nothing more was found.
    bool SearchAgain(EAgain where);

    bool Searching() const { return mTop != nullptr; }
    CFindIncrement const* Top() const { return mTop.get(); }
    std::string const& SearchText() const;

    // With a delay above 0, a character typed longer than that after the last
    // one starts a new search. 0 (the default): a search runs until it is
    // ended.
    void SetResetDelay(long ms) { mResetDelayMs = ms; }
    ECaseRule CaseRule() const { return mRule; }
    bool CaseSensitive() const;

    // The search: `text` (already folded) from row and column (column -1:
    // from the end of the row), on to the following rows (forwards) or the
    // ones before. The 1-based row and column of the match.
    bool Find(bool forwards, long row, long column, std::string_view text, long& foundRow, long& foundColumn);

    // Where the application keeps the search direction and the file-list
    // case preference (command 911 and the preferences). Forwards and
    // case-insensitive until set.
    static void SetSearchForwardsSource(bool (*source)()) { sForwards = source; }
    static void SetPreferenceCaseSource(bool (*source)()) { sPreferenceCase = source; }
    static bool SearchForwards() { return sForwards ? sForwards() : true; }

    // Mac Roman lower case.
    static unsigned char Fold(unsigned char c);

private:
    bool Push(std::string text, long fromRow, long fromColumn, bool forwards);
    void Show();

    CKeyFindTarget& mTarget;
    ECaseRule mRule;
    bool mScreenBorder;
    long mResetDelayMs = 0;
    long long mLastKeyMs = 0;
    std::unique_ptr<CFindIncrement> mTop;
    std::string mRowBuffer;
    static bool (*sForwards)();
    static bool (*sPreferenceCase)();
};
