// Stepping through documents: hand-made marks for the exact targets, and the
// documents of a real cvs diff and a real merge conflict stepped end to end.
#include "documents/ConflictBozo.h"
#include "documents/DiffBozo.h"
#include "documents/Navigation.h"

#include "CvsResults.h"
#include "CvsRig.h"
#include "DocScratch.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::string LineString(CSimpleLineBozo const& doc, long i)
{
    unsigned char const* p = doc.LineText(static_cast<unsigned long>(i));
    return p ? std::string(reinterpret_cast<char const*>(p + 1), p[0]) : std::string("<none>");
}

// 40 lines; 10-12 and 30-31 are changes; lines 5 and 20 start blocks (the
// others are indented).
void FillMarkedDocument(CSimpleLineBozo& doc)
{
    for (int i = 0; i < 40; ++i) {
        const bool changed = (i >= 10 && i <= 12) || i == 30 || i == 31;
        const std::string text = (i == 5 || i == 20 ? "block " : "  line ") + std::to_string(i);
        doc.AddLine(changed ? CSimpleLineBozo::kLineAdded : CSimpleLineBozo::kLinePlain, text.c_str());
    }
}

TEST(NavigationTest, TargetsLeaveOneLineOfContextAndStopAtTheEnds)
{
    CSimpleLineBozo doc(0, nullptr);
    FillMarkedDocument(doc);
    struct {
        long top;
        ENavigation how;
        long target;
    } const cases[] = {
        {0, ENavigation::kNextHilit, 9},       {9, ENavigation::kNextHilit, 29},
        {29, ENavigation::kPreviousHilit, 9},  {11, ENavigation::kNextHilit, 29}, // from inside a run
        {29, ENavigation::kNextHilit, 39},     {39, ENavigation::kNextHilit, 39}, // nothing follows: the last line
        {9, ENavigation::kPreviousHilit, 0},   {0, ENavigation::kPreviousHilit, 0},
        {11, ENavigation::kPreviousHilit, 9},  {100, ENavigation::kPreviousHilit, 29},
        {0, ENavigation::kNextBlock, 4},       {4, ENavigation::kNextBlock, 19},
        {19, ENavigation::kNextBlock, 39},     {19, ENavigation::kPreviousBlock, 4},
        {25, ENavigation::kPreviousBlock, 19},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.target, NavigationTarget(doc, c.top, c.how)) << "top " << c.top << " how " << int(c.how);
    EXPECT_FALSE(doc.IsLocked()); // the lock is given back

    CSimpleLineBozo empty(0, nullptr);
    EXPECT_EQ(0, NavigationTarget(empty, 0, ENavigation::kNextHilit));
    EXPECT_EQ(0, NavigationTarget(empty, 5, ENavigation::kPreviousBlock));
}

TEST(NavigationTest, ScrollPositionStaysInsideTheImage)
{
    EXPECT_EQ(90, NavigationScrollPosition(9, 10, 400, 100));
    EXPECT_EQ(300, NavigationScrollPosition(39, 10, 400, 100)); // not past the end
    EXPECT_EQ(0, NavigationScrollPosition(3, 10, 50, 100));     // the image fits the frame
}

// Steps forwards from the top until the target stops moving, and back again;
// returns the line below each target (the first marked line shown).
std::vector<std::string> StepThrough(CSimpleLineBozo& doc, ENavigation next, ENavigation previous,
                                     std::vector<std::string>* back)
{
    std::vector<std::string> seen;
    long top = 0;
    for (int guard = 0; guard < 100; ++guard) {
        const long target = NavigationTarget(doc, top, next);
        if (target == top)
            break;
        top = target;
        seen.push_back(LineString(doc, top + 1));
    }
    EXPECT_EQ(long(doc.NumLines()) - 1, top); // stops at the end
    for (int guard = 0; back && guard < 100; ++guard) {
        const long target = NavigationTarget(doc, top, previous);
        if (target == top)
            break;
        top = target;
        back->push_back(top == 0 ? "<top>" : LineString(doc, top + 1));
    }
    return seen;
}

class RealResults : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sResults = new fwtest::CvsResults(fwtest::MakeCvsResults(fwtest::CvsRig::Shared()));
    }
    static void TearDownTestSuite()
    {
        delete sResults;
        sResults = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(sResults->ok) << sResults->error; }
    static fwtest::CvsResults* sResults;
};
fwtest::CvsResults* RealResults::sResults = nullptr;

TEST_F(RealResults, DiffStepsThroughEveryChangeInOrder)
{
    CDiffBozo doc(8, nullptr);
    std::istringstream in(sResults->diff);
    for (std::string line; std::getline(in, line);)
        doc.AddDiffLine(line);
    doc.Finish();
    std::vector<std::string> back;
    const auto seen = StepThrough(doc, ENavigation::kNextHilit, ENavigation::kPreviousHilit, &back);
    // A change is two runs: the old lines, then (after "---") the new ones.
    // The last step goes to the last line: nothing is below it.
    EXPECT_EQ((std::vector<std::string>{"line 10", "changed 10", "line 100", "added A", "<none>"}), seen);
    EXPECT_EQ((std::vector<std::string>{"added A", "line 100", "changed 10", "line 10", "<top>"}), back);
}

TEST_F(RealResults, ConflictStepsThroughEveryMarkerInOrder)
{
    FSSpec spec;
    ASSERT_EQ(noErr, FSMakeFSSpecFromPath(sResults->conflictPath, &spec));
    CConflictBozo doc(8, nullptr, spec);
    ASSERT_TRUE(doc.CheckForConflicts());
    doc.Finish();
    EXPECT_EQ(208u, doc.NumLines()); // 200 lines, two of them doubled, six markers
    const auto seen = StepThrough(doc, ENavigation::kNextHilit, ENavigation::kPreviousHilit, nullptr);
    ASSERT_EQ(7u, seen.size()) << "six markers, then the end";
    EXPECT_EQ("<<<<<<< a.txt", seen[0]);
    EXPECT_EQ("=======", seen[1]);
    EXPECT_EQ(">>>>>>> 1.2", seen[2]);
    EXPECT_EQ("<<<<<<< a.txt", seen[3]);
    EXPECT_EQ(">>>>>>> 1.2", seen[5]);
    EXPECT_TRUE(doc.LineInfo(4)->FirstHilit());
}

TEST(ConflictBozoTest, MarkersOnlyWhereTheyStandAlone)
{
    doctest::CScratch scratch;
    fwtest::WriteFile(scratch.Path("clean"), "a\r\n======= no\r<<<<<<<x\n=======\n");
    CConflictBozo clean(8, nullptr, scratch.Spec("clean"));
    EXPECT_TRUE(clean.CheckForConflicts()); // "=======" alone is a marker
    ASSERT_EQ(4u, clean.NumLines());
    EXPECT_EQ(CSimpleLineBozo::kLinePlain, clean.LineType(1));
    EXPECT_EQ(CSimpleLineBozo::kLinePlain, clean.LineType(2));
    EXPECT_EQ(CSimpleLineBozo::kLineConflictMarker, clean.LineType(3));

    fwtest::WriteFile(scratch.Path("none"), "a\nb\n");
    CConflictBozo none(8, nullptr, scratch.Spec("none"));
    EXPECT_FALSE(none.CheckForConflicts());

    FSSpec missing = scratch.Spec("none");
    FSpSetName(missing, "missing");
    CConflictBozo unreadable(8, nullptr, missing);
    EXPECT_TRUE(unreadable.CheckForConflicts()); // never taken for a file without conflicts
}

} // namespace
