/*
 * Checks the text the RBL writer produces from a resource fork: the exact bytes for a small fork
 * and for an empty one, how resource names are cleaned, the order of resource lines, and the
 * failures for oversized resources, for resources changed between building the table and encoding,
 * and for files whose fork cannot be read. Each test runs under LogFixture, so errors logged at
 * level 3 can be compared as text.
 */
#include "macformats/RBLWriter.h"

#include "macformats/RBLCodec.h"
#include "macformats/RBLResourceTable.h"

#include "RBLTestSupport.h"

#include <algorithm>

namespace {

using rbltest::Bytes;

// Adds nothing to LogFixture; it gives these tests a shared name and the redirected console.
class RBLWriterTest : public rbltest::LogFixture {};

// A file of type 'rsrc', creator 'demo' with one resource 'STR ' 128 "Hi",
// attributes 0x20, data 02 6F 6B.
std::string const kSmallFork = std::string("!RBLFnwr\n"
                                           "#\n"
                                           "*VER:0000\n"
                                           "*TC:72737263:64656d6f\n"
                                           "#\n") +
                               "\x92\x67\x88\x41\x41\x3F\x5F\x4F"
                               "Hi\t"
                               "\x41\x9D\x6C\x42\n";

TEST_F(RBLWriterTest, SmallForkGivesTheKnownText)
{
    CResourceFile fork;
    ASSERT_EQ(noErr, fork.Add(FourCC("STR "), 128, "Hi", {0x02, 0x6F, 0x6B}, 0x20));
    CRBLWriter writer("f");
    ASSERT_TRUE(writer.Encode(FourCC("rsrc"), FourCC("demo"), fork));
    // The text is the 43-byte header up to the TC line, a 2-byte "#" line and one 16-byte resource
    // line made of 8 head bytes, "Hi", TAB, 4 data bytes and LF, so 43 + 2 + 16 = 61.
    EXPECT_EQ(61u, kSmallFork.size());
    EXPECT_EQ(kSmallFork, writer.Text());

    CResourceFile none;
    ASSERT_TRUE(writer.Encode(FourCC("rsrc"), FourCC("demo"), none));
    // An empty fork yields only the first 43 bytes, with no closing "#" line and no resource
    // lines.
    EXPECT_EQ(kSmallFork.substr(0, 43), writer.Text());
}

TEST_F(RBLWriterTest, NamesKeepHighBytesAndLoseControlBytes)
{
    std::string name = "a\tb\nc\x01\x1F\x7F\x80\xFF";
    CResourceFile fork;
    ASSERT_EQ(noErr, fork.Add(FourCC("TEXT"), -1, name.c_str(), {}, 0));
    CRBLWriter writer("f");
    ASSERT_TRUE(writer.Encode(0, 0, fork));
    // Skips the 43 header bytes and the 2-byte "#" line, leaving only the one resource line.
    std::string line = writer.Text().substr(43 + 2);
    // Head, the name with spaces for the control bytes, TAB, no data, LF.
    EXPECT_EQ(8 + name.size() + 2, line.size());
    // Bytes below 0x20 (TAB, LF, 0x01, 0x1F) each become a space, while 0x7F and the high bytes
    // stay, so the ten-byte name keeps its length.
    EXPECT_EQ("a b c  \x7F\x80\xFF\t\n", line.substr(8));
}

// The line order: type by the sign of the wrapping difference, then ID as a
// signed number; the same for every order of the resources in the fork, also
// for types on which that rule is not transitive.
TEST_F(RBLWriterTest, LinesInTypeAndIDOrder)
{
    // Builds the resource table of a fork holding the given type and ID pairs, and returns the
    // pairs in table order, which is the order of the written lines.
    auto order = [](std::vector<std::pair<OSType, int16_t>> const& in) {
        CResourceFile fork;
        for (auto const& [t, i] : in)
            EXPECT_EQ(noErr, fork.Add(t, i, nullptr, {}, 0));
        std::vector<SResourceInfo> table;
        uint64_t total = 0;
        EXPECT_EQ(0, BuildResourceTable(7, fork, table, total));
        std::vector<std::pair<OSType, int16_t>> out;
        for (auto const& e : table)
            out.push_back({e.mType, e.mIndex});
        return out;
    };
    std::vector<std::pair<OSType, int16_t>> const sorted = {
        {FourCC("ALRT"), -32768}, {FourCC("ALRT"), -1}, {FourCC("ALRT"), 0}, {FourCC("ALRT"), 32767},
        {FourCC("STR "), 128},    {FourCC("vers"), 1},  {0xA8000000u, 5},
    };
    auto shuffled = sorted;
    // The first three entries stay fixed, and the last four are already ascending as pairs, so
    // next_permutation runs through all 24 of their orders before it returns false.
    do {
        EXPECT_EQ(sorted, order(shuffled));
    } while (std::next_permutation(shuffled.begin() + 3, shuffled.end()));

    // 'ALRT' < 'vers' < 0xF0000000 < 'ALRT' by the rule.
    std::vector<std::pair<OSType, int16_t>> cyclic = {
        {FourCC("ALRT"), 1}, {FourCC("vers"), 1}, {0xF0000000u, 1}, {FourCC("ALRT"), 2}, {FourCC("vers"), 2}};
    auto first = order(cyclic);
    // Sorting first makes the loop visit all 120 orders of the five entries, and each must give
    // the same table as the unsorted input did.
    std::sort(cyclic.begin(), cyclic.end());
    do {
        EXPECT_EQ(first, order(cyclic));
    } while (std::next_permutation(cyclic.begin(), cyclic.end()));
}

TEST_F(RBLWriterTest, RefusesResourcesOver16MiB)
{
    CResourceFile fork;
    ASSERT_EQ(noErr, fork.Add(FourCC("BIG "), 1, nullptr, std::vector<uint8_t>(kRBLMaxResourceSize + 1), 0));
    CRBLWriter writer("big file");
    // A resource one byte over kRBLMaxResourceSize makes the whole encode fail with no partial
    // text and exactly one level-3 entry naming the file.
    EXPECT_FALSE(writer.Encode(0, 0, fork));
    EXPECT_EQ("", writer.Text());
    EXPECT_EQ("Failed to scan resource fork of \xD2"
              "big file\xD3 [error = 100301].\n",
              Logged(3));
}

TEST_F(RBLWriterTest, ReportsTheResourceThatChanged)
{
    CResourceFile fork;
    ASSERT_EQ(noErr, fork.Add(FourCC("STR "), 128, "Hi", {1, 2, 3}, 0));
    std::vector<SResourceInfo> table;
    uint64_t total = 0;
    ASSERT_EQ(0, BuildResourceTable(7, fork, table, total));
    // With a single resource, the table's total equals that entry's encoded size.
    EXPECT_EQ(table[0].mEncSize, total);
    std::string out = "x";
    // Growing the data after the table was built leaves the recorded size stale, which
    // EncodeResource reports as kSizeChanged; a removed resource gives kFailed instead, and
    // neither call appends to the output.
    fork.GetMutable(FourCC("STR "), 128)->data.push_back(4);
    EXPECT_EQ(ERBLEncodeResult::kSizeChanged, EncodeResource(7, fork, table[0], out));
    ASSERT_EQ(noErr, fork.Remove(FourCC("STR "), 128));
    EXPECT_EQ(ERBLEncodeResult::kFailed, EncodeResource(7, fork, table[0], out));
    EXPECT_EQ("x", out);
}

TEST_F(RBLWriterTest, FilesItCannotReadSendNothing)
{
    rbltest::ScratchDir dir;
    FSSpec missing, plain, damaged;
    (void)FSMakeFSSpecFromPath(dir / "missing", &missing);
    CRBLWriter writer("m");
    // A file that was never created makes EncodeFile fail at the finder info step, which logs the
    // code -43.
    EXPECT_FALSE(writer.EncodeFile(missing));
    EXPECT_EQ("Failed to get finder info of \xD2m\xD3. [error = -43]\n", Logged(3));

    // A file without a resource fork, and one whose fork is damaged.
    ASSERT_EQ(fnfErr, FSMakeFSSpecFromPath(dir / "plain", &plain));
    ASSERT_EQ(noErr, FSpCreate(plain, FourCC("demo"), FourCC("rsrc"), 0));
    CRBLWriter noFork("p");
    EXPECT_FALSE(noFork.EncodeFile(plain));

    ASSERT_EQ(fnfErr, FSMakeFSSpecFromPath(dir / "damaged", &damaged));
    ASSERT_EQ(noErr, FSpCreate(damaged, FourCC("demo"), FourCC("rsrc"), 0));
    // The fork gets 100 'x' bytes, which EncodeFile then fails to open as a resource fork.
    ASSERT_EQ(noErr, FSpWriteResourceFork(damaged, Bytes(std::string(100, 'x'))));
    CRBLWriter bad("d");
    EXPECT_FALSE(bad.EncodeFile(damaged));
    // Logged(3) gathers every level-3 entry since SetUp, so the two open failures are sought as
    // adjacent lines after the earlier finder info entry.
    EXPECT_NE(std::string::npos, Logged(3).find("Failed to open resource fork of \xD2p\xD3.\n"
                                                "Failed to open resource fork of \xD2"
                                                "d\xD3.\n"));
}

} // namespace
