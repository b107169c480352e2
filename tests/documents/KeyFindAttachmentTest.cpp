// Find-as-you-type over a list of rows: what each key sequence finds, under
// each case rule and direction, and what the view is told to show.
#include "documents/KeyFindAttachment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Serves rows numbered from 1 out of a vector and records what the attachment asks of the view
// (scroll target and highlight), so the tests can check both.
class Rows : public CKeyFindTarget {
public:
    explicit Rows(std::vector<std::string> rows) : mRows(std::move(rows)) {}
    bool GetText(long row, std::string_view& text) override
    {
        // Row 0 and rows past the end report no text, e.g. row 5 of four rows.
        if (row < 1 || row > long(mRows.size()))
            return false;
        text = mRows[size_t(row - 1)];
        return true;
    }
    // A forward search starts at row 1 and a backward one at the last row.
    long BorderRow(bool forwards) override { return forwards ? 1 : long(mRows.size()); }
    long ScreenBorderRow(bool forwards) override { return forwards ? screenFirst : screenLast; }
    // An empty selection means none; otherwise it starts at column 1 of selectionRow.
    bool SelectionStart(long& row, long& column, std::string& text) override
    {
        if (selection.empty())
            return false;
        row = selectionRow, column = 1, text = selection;
        return true;
    }
    void ScrollToRow(long row) override { scrolledTo = row; }
    // Stored as {row, column, length}; the first test reads a row of 0 as the highlight being
    // removed.
    void HiliteFound(long row, long column, long length) override { hilite = {row, column, length}; }

    std::vector<std::string> mRows;
    long screenFirst = 1, screenLast = 1;
    std::string selection;
    long selectionRow = 0;
    long scrolledTo = 0;
    std::vector<long> hilite;
};

// The lambdas installed as sources read these globals, so a case sets them before building its
// attachment.
bool sForwards = true;
bool sPrefCase = false;

// Installs the direction source and, on leaving, resets both flags so the next test starts
// forwards with the case preference off.
struct Directions {
    Directions()
    {
        CKeyFindAttachment::SetSearchForwardsSource([] { return sForwards; });
    }
    ~Directions()
    {
        sForwards = true;
        sPrefCase = false;
    }
};

using Rule = CKeyFindAttachment::ECaseRule;

// Keys: '<' Backspace, '!' Escape; any other character is typed.
void Type(CKeyFindAttachment& find, std::string const& keys)
{
    // Each key is one step, so "rea<" types three characters and takes one back.
    for (char c : keys) {
        if (c == '<')
            find.StepBack();
        else if (c == '!')
            find.EndSearch();
        else
            find.TypeChar(c);
    }
}

TEST(KeyFindAttachmentTest, KeysFindTheRowsTheyShould)
{
    Directions directions;
    CKeyFindAttachment::SetPreferenceCaseSource([] { return sPrefCase; });
    const std::vector<std::string> files{"Makefile", "README", "read.c", "\x83T\x83"}; // "ÉTÉ"
    struct {
        char const* name;
        Rule rule;
        bool prefCase;
        bool forwards;
        std::string keys;
        std::string text; // empty: no search left
        long row, column;
    } const cases[] = {
        {"prefix", Rule::kInsensitive, false, true, "rea", "rea", 2, 1},
        {"backspace returns", Rule::kInsensitive, false, true, "rea<", "re", 2, 1},
        {"inside a name", Rule::kInsensitive, false, true, "ake", "ake", 1, 2},
        {"sensitive lower", Rule::kSensitive, false, true, "rea", "rea", 3, 1},
        {"sensitive upper", Rule::kSensitive, false, true, "REA", "REA", 2, 1},
        {"preference sensitive", Rule::kAsPreference, true, true, "rea", "rea", 3, 1},
        {"preference insensitive", Rule::kAsPreference, false, true, "REA", "rea", 2, 1},
        {"no match keeps the rest", Rule::kInsensitive, false, true, "rex", "re", 2, 1},
        {"and goes on after it", Rule::kInsensitive, false, true, "rexa", "rea", 2, 1},
        {"nothing at all", Rule::kInsensitive, false, true, "q", "", 0, 0},
        {"backwards from the end", Rule::kInsensitive, false, false, "re", "re", 3, 1},
        {"backwards, last in the row", Rule::kInsensitive, false, false, "e", "e", 3, 2},
        {"escape ends", Rule::kInsensitive, false, true, "re!", "", 0, 0},
        {"backspace to nothing", Rule::kInsensitive, false, true, "r<", "", 0, 0},
        {"escape, then anew", Rule::kInsensitive, false, true, "ma!re", "re", 2, 1},
        {"Mac Roman letters fold", Rule::kInsensitive, false, true, "\x8Et", "\x8Et", 4, 1},
    };
    // Each case gets new rows and a new attachment, so scroll and highlight records start empty.
    for (auto const& c : cases) {
        sPrefCase = c.prefCase;
        sForwards = c.forwards;
        Rows rows(files);
        CKeyFindAttachment find(rows, c.rule);
        Type(find, c.keys);
        EXPECT_EQ(c.text, find.SearchText()) << c.name;
        if (c.text.empty()) {
            EXPECT_FALSE(find.Searching()) << c.name;
            // A failed search may never have highlighted anything, so the row is checked only when
            // a highlight was recorded.
            if (!rows.hilite.empty()) {
                EXPECT_EQ(0, rows.hilite[0]) << c.name << ": highlight removed";
            }
            continue;
        }
        ASSERT_TRUE(find.Searching()) << c.name;
        EXPECT_EQ(c.row, find.Top()->Row()) << c.name;
        EXPECT_EQ(c.column, find.Top()->Column()) << c.name;
        EXPECT_EQ(c.row, rows.scrolledTo) << c.name;
        // The highlight's length is that of the search text, e.g. 3 for "rea".
        EXPECT_EQ((std::vector<long>{c.row, c.column, long(c.text.size())}), rows.hilite) << c.name;
    }
}

// In "abab", "xx", "ab", "ab" first matches at (1, 1); kRight then finds (1, 3) and (3, 1), and
// fails past the end. kUp from row 1 also fails. A failed step keeps the match it started from.
TEST(KeyFindAttachmentTest, SearchAgainMovesOnAndBackspaceReturns)
{
    Directions directions;
    Rows rows({"abab", "xx", "ab"});
    CKeyFindAttachment find(rows, Rule::kSensitive);
    EXPECT_FALSE(find.SearchAgain(CKeyFindAttachment::EAgain::kRight)); // no search yet
    Type(find, "ab");
    using A = CKeyFindAttachment::EAgain;
    struct {
        A again;
        bool found;
        long row, column;
    } const steps[] = {
        {A::kRight, true, 1, 3}, {A::kRight, true, 3, 1}, {A::kRight, false, 3, 1}, {A::kLeft, true, 1, 3},
        {A::kUp, false, 1, 3},   {A::kDown, true, 3, 1},  {A::kUp, true, 1, 3},
    };
    for (auto const& s : steps) {
        EXPECT_EQ(s.found, find.SearchAgain(s.again)) << int(s.again);
        EXPECT_EQ(s.row, find.Top()->Row());
        EXPECT_EQ(s.column, find.Top()->Column());
    }
    find.StepBack(); // back to (3, 1)
    EXPECT_EQ(3, find.Top()->Row());
    EXPECT_EQ("ab", find.SearchText());
}

TEST(KeyFindAttachmentTest, StartsFromTheSelectionOrTheVisibleBorder)
{
    Directions directions;
    Rows rows({"read.c", "README", "readme.txt", "ab"});
    rows.selection = "READ";
    rows.selectionRow = 2;
    // The selected "READ" becomes the start of the search text; the text is kept lower-case under
    // the insensitive rule, and the match stays on row 2.
    CKeyFindAttachment fromSelection(rows, Rule::kInsensitive);
    EXPECT_TRUE(fromSelection.TypeChar('m'));
    EXPECT_EQ("readm", fromSelection.SearchText());
    EXPECT_EQ(2, fromSelection.Top()->Row());
    Type(fromSelection, "<<"); // the selection's characters are steps too
    EXPECT_EQ("rea", fromSelection.SearchText());

    Rows screen({"read.c", "README", "readme.txt", "ab"});
    screen.screenFirst = 3, screen.screenLast = 4;
    // With true as the last argument, the search starts at the first visible row (3 here), so 'r'
    // finds "readme.txt" and not "read.c".
    CKeyFindAttachment visible(screen, Rule::kInsensitive, true);
    visible.TypeChar('r');
    EXPECT_EQ(3, visible.Top()->Row()); // the first visible row, not the first row
}

TEST(KeyFindAttachmentTest, PasteTypesUntilNothingMatchesAndADelayResets)
{
    Directions directions;
    Rows rows({"Makefile", "README", "read.c"});
    CKeyFindAttachment find(rows, Rule::kInsensitive);
    Type(find, "ma");
    // Paste ends the "ma" search and types "read"; 'X' fails, so the rest is dropped and "README"
    // on row 2 is the match.
    find.Paste("readX.c");
    EXPECT_EQ("read", find.SearchText()); // ended first, stopped at X
    EXPECT_EQ(2, find.Top()->Row());

    CKeyFindAttachment timed(rows, Rule::kInsensitive);
    // The keys carry explicit times: 'e' comes 900 after 'r', within the delay of 1000. 'm' comes
    // 1100 after 'e', so it starts anew and matches "Makefile" on row 1.
    timed.SetResetDelay(1000);
    timed.TypeChar('r', 0);
    timed.TypeChar('e', 900);
    EXPECT_EQ("re", timed.SearchText());
    timed.TypeChar('m', 2000); // a pause: "m" starts a new search
    EXPECT_EQ("m", timed.SearchText());
    EXPECT_EQ(1, timed.Top()->Row());
}

} // namespace
