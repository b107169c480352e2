// Annotation of a selection through the session, against the real server.

#include <gtest/gtest.h>

#include <fstream>

#include "InfoScene.h"
#include "documents/AnnotationBozo.h"
#include "foundation/CommandNumbers.h"

using namespace fwtest;

namespace {

// Takes mRig, CheckOut, Cvs, OpenSandbox and Run from InfoScene.
class AnnotateTest : public InfoScene {};

TEST_F(AnnotateTest, EachLineGetsTheRevisionThatLastChangedItWithItsLog)
{
    ASSERT_TRUE(mRig.Ok()) << mRig.Error();
    ASSERT_TRUE(mRig.AddModule("annomod", {{"a.c", "one\n"}, {"bin.dat", "\x01\x02\n"}, {"empty.c", ""}}));
    std::string const work = CheckOut("annomod", "work");
    ASSERT_FALSE(work.empty());
    // Two commits that each append a line leave a.c at 1.3, with line i last changed in revision
    // 1.(i+1).
    std::ofstream(work + "/a.c") << "one\ntwo\n";
    Cvs({"commit", "-m", "the second line", "a.c"}, work);
    std::ofstream(work + "/a.c") << "one\ntwo\nthree\n";
    Cvs({"commit", "-m", "the third line", "a.c"}, work);
    // Marks bin.dat as binary in the repository, so the server skips it when annotating.
    Cvs({"admin", "-kb", "bin.dat"}, work);

    // A second checkout made after the commits, so this sandbox starts at revision 1.3.
    std::string const top = CheckOut("annomod", "sb");
    ASSERT_FALSE(top.empty());
    CCVSSession* s = OpenSandbox(top);
    ASSERT_NE(s, nullptr) << LastAlert();

    // The second round annotates again over the documents of the first round and must give the
    // same result.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(Run(s, kCmdAnnotate, {""}));
        ExpectNoMessageAbove(kLogNotable);
        CCVSVInfTree* a = s->Top()->FindFile("a.c");
        ASSERT_NE(a->Spec(3), nullptr) << round;
        EXPECT_NE(a->Spec(2), nullptr) << "the log pass keeps the log";
        CAnnotationBozo doc(4, nullptr, nullptr);
        doc.Load(*a->Spec(3));
        ASSERT_EQ(doc.NumLines(), 3u);
        EXPECT_EQ(doc.LineRevision(0), "1.1");
        EXPECT_EQ(doc.LineRevision(1), "1.2");
        EXPECT_EQ(doc.LineRevision(2), "1.3");
        EXPECT_EQ(LineString(doc, 2), "three");
        EXPECT_EQ(doc.NumItems(), 3u);
        EXPECT_STREQ(doc.LatestRevision().c_str(), "1.3");
        // The item of the last line is revision 1.3, so its log must hold that commit's message.
        long const item = doc.LineItem(2);
        ASSERT_GE(item, 0);
        std::string log;
        for (auto const& l : doc.ItemLog(static_cast<size_t>(item)))
            log += l + "\n";
        EXPECT_NE(log.find("the third line"), std::string::npos) << log;
        // The server skips a binary file and an empty one has no lines: no
        // document, and nothing that points at one.
        EXPECT_EQ(s->Top()->FindFile("bin.dat")->Spec(3), nullptr);
        EXPECT_EQ(s->Top()->FindFile("empty.c")->Spec(3), nullptr);
    }
}

} // namespace
