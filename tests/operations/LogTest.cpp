// The log of a selection through the session, against the real server: each
// file's history lands in its log document.

#include <gtest/gtest.h>

#include <fstream>

#include "InfoScene.h"
#include "documents/LogBozo.h"
#include "foundation/CommandNumbers.h"

using namespace fwtest;

namespace {

class LogTest : public InfoScene {};

std::vector<std::string> Lines(CLogBozo const& doc)
{
    std::vector<std::string> out;
    for (unsigned long i = 0; i < doc.NumLines(); ++i)
        out.push_back(LineString(doc, i));
    return out;
}

// The index of the first line that begins with `start` (and ends with `end`); -1 if none.
long Find(std::vector<std::string> const& lines, std::string const& start, std::string const& end = {})
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(start, 0) == 0 && lines[i].size() >= end.size() &&
            lines[i].compare(lines[i].size() - end.size(), end.size(), end) == 0)
            return static_cast<long>(i);
    return -1;
}

bool Has(std::vector<std::string> const& lines, std::string const& start)
{
    return Find(lines, start) >= 0;
}

TEST_F(LogTest, TheLogOfAFileWithABranchAndTagsLandsInItsDocument)
{
    ASSERT_TRUE(mRig.Ok()) << mRig.Error();
    ASSERT_TRUE(mRig.AddModule("logmod", {{"a.c", "one\n"}, {"b.c", "b\n"}}));
    std::string const work = CheckOut("logmod", "work");
    ASSERT_FALSE(work.empty());
    std::ofstream(work + "/a.c") << "two\n";
    Cvs({"commit", "-m", "second", "a.c"}, work);
    Cvs({"tag", "rel1", "a.c"}, work);
    Cvs({"tag", "-b", "br", "a.c"}, work);
    Cvs({"update", "-r", "br", "a.c"}, work);
    std::ofstream(work + "/a.c") << "branch\n";
    Cvs({"commit", "-m", "on the branch", "a.c"}, work);

    std::string const top = CheckOut("logmod", "sb");
    ASSERT_FALSE(top.empty());
    CCVSSession* s = OpenSandbox(top);
    ASSERT_NE(s, nullptr) << LastAlert();
    CCVSVInfTree* a = s->Top()->FindFile("a.c");
    CCVSVInfTree* b = s->Top()->FindFile("b.c");
    ASSERT_TRUE(a && b);

    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(Run(s, kCmdLog, {"a.c"}));
        ExpectNoMessageAbove(kLogNotable);
        a = s->Top()->FindFile("a.c");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(a->Spec(2), nullptr) << round;
        EXPECT_EQ(s->Top()->FindFile("b.c")->Spec(2), nullptr); // not selected
        CLogBozo doc(4, nullptr);
        doc.Load(*a->Spec(2));
        std::vector<std::string> const lines = Lines(doc);
        // 1.2, 1.2.2.1 (nested under 1.2) and 1.1, plus the vendor revision 1.1.1.1.
        EXPECT_TRUE(Has(lines, "4 Revisions")) << ::testing::PrintToString(lines);
        // Newest first, the branch revision nested under the revision it branches from.
        long const r12 = Find(lines, "1.2;", "(1 branch revision)");
        long const r1221 = Find(lines, "1.2.2.1;");
        long const r11 = Find(lines, "1.1;");
        EXPECT_TRUE(r12 >= 0 && r12 < r1221 && r1221 < r11) << ::testing::PrintToString(lines);
        EXPECT_TRUE(Has(lines, "br: 1.2.0.2 BRANCH")) << ::testing::PrintToString(lines);
        EXPECT_TRUE(Has(lines, "rel1: 1.2")) << ::testing::PrintToString(lines);
        EXPECT_TRUE(Has(lines, "on the branch")) << ::testing::PrintToString(lines);
    }

    // The whole sandbox: both files get theirs.
    ASSERT_TRUE(Run(s, kCmdLog, {""}));
    EXPECT_NE(s->Top()->FindFile("a.c")->Spec(2), nullptr);
    EXPECT_NE(s->Top()->FindFile("b.c")->Spec(2), nullptr);
}

} // namespace
