// The diff document: instructions announce how many data lines follow, and
// what it counts tells whether the whole diff arrived.
#include "documents/DiffBozo.h"

#include <gtest/gtest.h>

#include "DocScratch.h"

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

std::vector<std::string> Shown(CDiffBozo const& doc)
{
    std::vector<std::string> out;
    for (unsigned long i = 0; i < doc.NumLines(); ++i) {
        unsigned char const* t = doc.LineText(i);
        out.push_back(std::to_string(doc.LineType(i)) + " " + std::string(reinterpret_cast<char const*>(t + 1), t[0]));
    }
    return out;
}

// The whole new file around the changes: additions at the very start, a
// deletion after a change, additions at the end of a file without a final
// line end; the context file with Mac or Unix line ends.
TEST(DiffBozoTest, FullContextShowsTheWholeNewFileWithTheChanges)
{
    // cvs diff -r1.1 -r1.3 of "one two three four five" and
    // "zero one TWO three five six seven" (the last without a line end).
    std::vector<char const*> const output = {"Index: a.txt",
                                             "retrieving revision 1.1",
                                             "retrieving revision 1.3",
                                             "diff -r1.1 -r1.3",
                                             "0a1",
                                             "> zero",
                                             "2c3",
                                             "< two",
                                             "---",
                                             "> TWO",
                                             "4d4",
                                             "< four",
                                             "5a6,7",
                                             "> six",
                                             "> seven",
                                             "\\ No newline at end of file"};
    std::vector<std::string> const expected = {"4 zero", "0 one",  "5 two", "4 TWO",  "0 three",
                                               "5 four", "0 five", "4 six", "4 seven"};
    doctest::CScratch scratch;
    for (char const* ends : {"\n", "\r"}) {
        std::string context;
        for (char const* l : {"zero", "one", "TWO", "three", "five", "six"})
            context += std::string(l) + ends;
        context += "seven";
        doctest::WriteBytes(scratch.Path("ctx"), std::vector<uint8_t>(context.begin(), context.end()));
        CDiffBozo doc(true, 8, nullptr, scratch.Path("ctx"));
        for (char const* line : output)
            doc.AddDiffLine(line);
        doc.Finish();
        EXPECT_EQ(Shown(doc), expected) << (ends[0] == '\r' ? "CR" : "LF");
        EXPECT_EQ(CString("Diff -r1.1 -r1.3"), doc.Title());
    }

    // A change in the last lines copies nothing after them; a binary file has
    // no hunk and so no document, however long its context file is.
    doctest::WriteBytes(scratch.Path("ctx"), {'a', '\n', 'B', '\n'});
    CDiffBozo last(true, 8, nullptr, scratch.Path("ctx"));
    for (char const* line : {"2c2", "< b", "---", "> B"})
        last.AddDiffLine(line);
    last.Finish();
    EXPECT_EQ(Shown(last), (std::vector<std::string>{"0 a", "5 b", "4 B"}));
    CDiffBozo binary(true, 8, nullptr, scratch.Path("ctx"));
    binary.AddDiffLine("Binary files /var/tmp/cvsGYAFMq and bin.dat differ");
    binary.Finish();
    EXPECT_EQ(binary.NumLines(), 0u);
}

} // namespace
