// The diff document: instructions announce how many data lines follow, and
// what it counts tells whether the whole diff arrived.
#include "documents/DiffBozo.h"

#include <gtest/gtest.h>

namespace {

TEST(DiffBozoTest, InstructionsAnnounceTheirDataLines)
{
    struct {
        char const* line;
        bool instruction;
        unsigned long expected;
    } const cases[] = {
        {"1,3c1,2", true, 6}, {"5a6,8", true, 3}, {"7,9d6", true, 3},   {"4c4", true, 3},           {"3,1c1", false, 0},
        {"5x6", false, 0},    {"5a", false, 0},   {"5a6,8 ", false, 0}, {"9999999999a1", false, 0},
    };
    for (auto const& c : cases) {
        CDiffBozo doc(8, nullptr);
        EXPECT_EQ(c.instruction, doc.DecodeDiffInstruction(c.line)) << c.line;
        EXPECT_EQ(c.expected, doc.ExpectedDiffLines()) << c.line;
    }
}

TEST(DiffBozoTest, CountsWhatArrives)
{
    CDiffBozo doc(8, nullptr);
    for (char const* line : {"RCS file: /r/a.c,v", "retrieving revision 1.1", "retrieving revision 1.2",
                             "diff -r1.1 -r1.2", "2c2", "< old", "\\ No newline at end of file", "---", "> new"})
        doc.AddDiffLine(line);
    EXPECT_EQ(0u, doc.ExpectedDiffLines());
    EXPECT_EQ(2u, doc.RetrievingLines());
    EXPECT_TRUE(doc.HasTitle());
    EXPECT_EQ(CString("Diff -r1.1 -r1.2"), doc.Title());
    EXPECT_FALSE(doc.FinalSeen());
    doc.NoteFinalResponse(true);
    EXPECT_TRUE(doc.FinalOK());
    doc.Finish();
    ASSERT_EQ(5u, doc.NumLines()); // "*****", the instruction, old, "---", new
    EXPECT_EQ(CSimpleLineBozo::kLineRemoved, doc.LineType(2));
    EXPECT_EQ(CSimpleLineBozo::kLineAdded, doc.LineType(4));

    CDiffBozo cut(8, nullptr);
    for (char const* line : {"1,2d0", "< a"})
        cut.AddDiffLine(line);
    EXPECT_EQ(1u, cut.ExpectedDiffLines());
}

} // namespace
