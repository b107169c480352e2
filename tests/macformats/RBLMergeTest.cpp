// Two users change neighbouring resources of one file stored as RBL; the cvs
// command line client merges the second change into the first on update, and
// the merged text reads back as a fork with both changes.
#include "macformats/RBLReader.h"
#include "macformats/RBLWriter.h"

#include "RBLTestSupport.h"

#include <sys/stat.h>

namespace {

using rbltest::CCollector;

using rbltest::Encode;
using rbltest::ReadText;
using rbltest::Shell;
using rbltest::WriteText;

class RBLMergeTest : public rbltest::CvsFixture {};

TEST_F(RBLMergeTest, NeighbouringResourcesMergeCleanly)
{
    // Shell stores the command's exit status; a non-zero status skips the test on machines without
    // cvs.
    int status = -1;
    Shell("cvs --version", &status);
    if (status != 0)
        GTEST_SKIP() << "no cvs command line client";

    // Each resource line is written with its own "#" line in front. Changes to resources 3 and 4
    // therefore touch separate lines of the text and can merge without overlapping.
    CResourceFile base;
    for (int16_t id = 1; id <= 6; ++id) {
        std::string text = "resource " + std::to_string(id);
        ASSERT_EQ(noErr, base.Add(FourCC("STR "), id, ("name " + std::to_string(id)).c_str(),
                                  std::vector<uint8_t>(text.begin(), text.end()), 0));
    }
    ASSERT_EQ(0, mkdir((mDir / "import").c_str(), 0755));
    WriteText(mDir / "import/f.rsrc", Encode(base));
    Cvs("", "init");
    // -ko imports the text without keyword expansion, so cvs never rewrites bytes inside the
    // encoded lines; the log check at the end confirms the mode.
    Cvs("import", "import -ko -m start mod vendor start");
    Cvs("", "checkout -d alice mod");
    Cvs("", "checkout -d bob mod");

    // Alice changes resource 3 and commits; Bob changes resource 4.
    CResourceFile alice = base;
    ASSERT_EQ(noErr, alice.Put(FourCC("STR "), 3, nullptr, {'A', 'l', 'i', 'c', 'e'}));
    WriteText(mDir / "alice/f.rsrc", Encode(alice));
    Cvs("alice", "commit -m alice");

    CResourceFile bob = base;
    // 3000 bytes give Bob's resource 4 a long data line, so the merge also carries a line far
    // longer than its neighbours.
    ASSERT_EQ(noErr, bob.Put(FourCC("STR "), 4, nullptr, std::vector<uint8_t>(3000, 'B')));
    ASSERT_EQ(noErr, bob.SetAttributes(FourCC("STR "), 4, resPurgeable));
    WriteText(mDir / "bob/f.rsrc", Encode(bob));
    std::string out = Cvs("bob", "update");
    EXPECT_EQ(std::string::npos, out.find("conflict")) << out;

    CCollector got;
    CRBLReader reader("f.rsrc", got);
    std::string merged = ReadText(mDir / "bob/f.rsrc");
    ASSERT_TRUE(reader.Feed((uint8_t const*)merged.data(), merged.size()));
    ASSERT_TRUE(reader.Finish());
    // A clean merge has no conflict markers, so no resource may come from a repository side.
    EXPECT_FALSE(reader.HadRepositorySide());
    EXPECT_EQ(FourCC("rsrc"), reader.FileType());

    // "both" is the expected merge result. It is compared with the merged text and also with the
    // fork the reader decoded from that text.
    CResourceFile both = base;
    ASSERT_EQ(noErr, both.Put(FourCC("STR "), 3, nullptr, {'A', 'l', 'i', 'c', 'e'}));
    ASSERT_EQ(noErr, both.Put(FourCC("STR "), 4, nullptr, std::vector<uint8_t>(3000, 'B')));
    ASSERT_EQ(noErr, both.SetAttributes(FourCC("STR "), 4, resPurgeable));
    EXPECT_EQ(Encode(both), merged);
    std::vector<uint8_t> a, b;
    ASSERT_EQ(noErr, got.Fork().Encode(a));
    ASSERT_EQ(noErr, both.Encode(b));
    EXPECT_TRUE(a == b);

    // Stored without keyword expansion.
    EXPECT_NE(std::string::npos, Cvs("bob", "log -h f.rsrc").find("keyword substitution: o"));
}

} // namespace
