/*
 * Checks the RBL reader against text made by the writer's own encoding path. The fixture's Read
 * feeds a whole text to a CRBLReader bound to a CCollector, calls Finish, and keeps the type,
 * creator and repository-side flag the reader reports. Other tests feed the same text in pieces of
 * many sizes or through a CRBLSource, and require exactly the resources of the one-piece read.
 * Text inside conflict markers must land on the local or repository side, and damaged or overlong
 * input must fail with the logged message. A file round trip writes a fork to disk, encodes it
 * with CRBLWriter, reads it back and compares the two resource forks byte for byte.
 */
#include "macformats/RBLReader.h"

#include "macformats/RBLCodec.h"
#include "macformats/RBLResourceTable.h"
#include "macformats/RBLWriter.h"

#include "RBLTestSupport.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace {

using rbltest::Bytes;
using rbltest::CCollector;
using rbltest::Str;

// The header is 43 bytes: the 9-byte magic line, the 2-byte "#" line, the 10-byte version line and
// the 22-byte type/creator line. That length explains the positions 43 and 45 in the damaged-text
// rows.
std::string const kHeader = "!RBLFnwr\n#\n*VER:0000\n*TC:72737263:64656d6f\n";

// The resource line of a resource, as the writer makes it.
std::string Line(OSType type, int16_t id, std::string const& name, std::vector<uint8_t> const& data,
                 uint8_t attributes = 0)
{
    // Goes through BuildResourceTable and EncodeResource at code base 7, the path the writer uses.
    // The result has no "#" line in front, so callers add "#\n" themselves, and it ends with a
    // newline, which lets lines be concatenated.
    CResourceFile fork;
    EXPECT_EQ(noErr, fork.Add(type, id, name.empty() ? nullptr : name.c_str(), data, attributes));
    std::vector<SResourceInfo> table;
    uint64_t total = 0;
    EXPECT_EQ(0, BuildResourceTable(7, fork, table, total));
    std::string out;
    EXPECT_EQ(ERBLEncodeResult::kEncoded, EncodeResource(7, fork, table.at(0), out));
    return out;
}

// A fixed seed gives the same bytes on every run, so reads of separate texts can be compared.
std::vector<uint8_t> Pattern(size_t n, unsigned seed)
{
    std::vector<uint8_t> v(n);
    std::mt19937 rng(seed);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

class RBLReaderTest : public rbltest::LogFixture {
protected:
    // Reads a whole text in one piece; the result of the read.
    bool Read(std::string const& text, CCollector& into, size_t bufferSize = 1024)
    {
        CRBLReader reader("f", into, bufferSize);
        bool fed = reader.Feed((uint8_t const*)text.data(), text.size());
        bool done = reader.Finish();
        // When Finish succeeds, Feed must have succeeded exactly when the reader reports no
        // failure.
        EXPECT_EQ(fed && done, !reader.Failed() && done);
        mType = reader.FileType();
        mCreator = reader.FileCreator();
        mRepoSide = reader.HadRepositorySide();
        return done;
    }

    // Writes `fork` into a new file, encodes the file, reads the text back
    // into a second file and checks that the two are the same, byte for byte.
    std::string RoundTripThroughFiles(CResourceFile const& fork, OSType type, OSType creator)
    {
        FSSpec a, b;
        // fnfErr means the file does not exist yet; both files must be absent before the helper
        // creates them.
        EXPECT_EQ(fnfErr, FSMakeFSSpecFromPath(mDir / "a", &a));
        EXPECT_EQ(fnfErr, FSMakeFSSpecFromPath(mDir / "b", &b));
        EXPECT_EQ(noErr, FSpCreate(a, creator, type, 0));
        EXPECT_EQ(noErr, FSpWriteResourceFile(a, fork));
        CRBLWriter writer("a");
        EXPECT_TRUE(writer.EncodeFile(a));

        CCollector got;
        EXPECT_TRUE(Read(writer.Text(), got));
        EXPECT_EQ(type, mType);
        EXPECT_EQ(creator, mCreator);
        // File b is created with the type and creator the reader found, so the FInfo comparison
        // below checks the text's header as well as the fork.
        EXPECT_EQ(noErr, FSpCreate(b, mCreator, mType, 0));
        EXPECT_EQ(noErr, FSpWriteResourceFile(b, got.Fork()));

        std::vector<uint8_t> forkA, forkB;
        EXPECT_EQ(noErr, FSpReadFork(a, true, forkA));
        EXPECT_EQ(noErr, FSpReadFork(b, true, forkB));
        EXPECT_FALSE(forkA.empty());
        EXPECT_TRUE(forkA == forkB) << "resource forks differ";
        FInfo ia, ib;
        EXPECT_EQ(noErr, FSpGetFInfo(a, &ia));
        EXPECT_EQ(noErr, FSpGetFInfo(b, &ib));
        EXPECT_EQ(ia.fdType, ib.fdType);
        EXPECT_EQ(ia.fdCreator, ib.fdCreator);
        // Both files are deleted so that the helper can run again in the same test, where the
        // fnfErr checks above expect them gone.
        EXPECT_EQ(noErr, FSpDelete(a));
        EXPECT_EQ(noErr, FSpDelete(b));
        return writer.Text();
    }

    rbltest::ScratchDir mDir;
    OSType mType = 0, mCreator = 0;
    bool mRepoSide = false;
};

TEST_F(RBLReaderTest, RealForksRoundTripByteForByte)
{
    // Every attribute byte the fork format keeps (it drops "changed"), names
    // of every byte that survives, the longest name, no name.
    CResourceFile attrs;
    // IDs a - 128 cover -128 to 127 with one resource per attribute byte. Bytes with resChanged
    // set are skipped, because the fork format drops that bit.
    for (int a = 0; a < 256; ++a) {
        if (a & resChanged)
            continue;
        ASSERT_EQ(noErr, attrs.Add(FourCC("ATTR"), int16_t(a - 128), nullptr, {uint8_t(a)}, uint8_t(a)));
    }
    std::string every;
    // Bytes 0x20 to 0xFF only; a zero byte would end the name passed through c_str.
    for (int c = 0x20; c < 0x100; ++c)
        every += char(c);
    ASSERT_EQ(noErr, attrs.Add(FourCC("NAME"), -32768, every.c_str(), Pattern(100, 1), 0));
    // 255 bytes is the most a length-prefixed name can hold.
    ASSERT_EQ(noErr, attrs.Add(FourCC("NAME"), 0, std::string(255, '\xA5').c_str(), {}, 0));
    ASSERT_EQ(noErr, attrs.Add(FourCC("NAME"), 32767, nullptr, Pattern(7, 2), 0));
    RoundTripThroughFiles(attrs, FourCC("rsrc"), FourCC("RSED"));

    // Empty resources and one of the largest size, among ordinary ones.
    CResourceFile sizes;
    ASSERT_EQ(noErr, sizes.Add(FourCC("DATA"), 1, "empty", {}, resPurgeable));
    for (int i = 2; i < 40; ++i)
        ASSERT_EQ(noErr, sizes.Add(FourCC("DATA"), int16_t(i), nullptr, Pattern(i * 13, i), 0));
    ASSERT_EQ(noErr, sizes.Add(FourCC("zBIG"), 1, "big", Pattern(kRBLMaxResourceSize, 9), 0));
    std::string text = RoundTripThroughFiles(sizes, FourCC("APPL"), 0x80FF0001u);
    // The text must be longer than the encoded data of the largest resource alone.
    EXPECT_GT(text.size(), size_t(EncodedLength(7, kRBLMaxResourceSize)));

    // No resources: the header alone. (On disk a fork without resources is
    // no fork at all, which the writer refuses; see the writer's tests.)
    CResourceFile none;
    CRBLWriter empty("e");
    ASSERT_TRUE(empty.Encode(0, 0, none));
    // 43 bytes, the same as kHeader: a text with no resources is its header lines and nothing
    // more.
    EXPECT_EQ(43u, empty.Text().size());
    CCollector got;
    EXPECT_TRUE(Read(empty.Text(), got));
    EXPECT_EQ(0u, got.Fork().Count());
}

TEST_F(RBLReaderTest, EveryAttributeByteAndIDSurviveTheText)
{
    std::string text = kHeader;
    for (int a = 0; a < 256; ++a)
        text += "#\n" + Line(FourCC("ATTR"), int16_t(a * 257 - 32768), "", {uint8_t(a)}, uint8_t(a));
    CCollector got;
    ASSERT_TRUE(Read(text, got));
    ASSERT_EQ(256u, got.got.size());
    for (int a = 0; a < 256; ++a) {
        EXPECT_EQ(a, got.got[a].attributes);
        EXPECT_EQ(int16_t(a * 257 - 32768), got.got[a].id);
        EXPECT_EQ(std::vector<uint8_t>{uint8_t(a)}, got.got[a].data);
    }
}

// The same text cut into pieces of every awkward size, with a data line far
// longer than the buffer, reads exactly as in one piece.
TEST_F(RBLReaderTest, PiecesOfAnySizeReadAsTheWhole)
{
    // The text holds five resources: a 5000-byte icon whose line is far longer than the 1024-byte
    // buffer, an empty resource, a conflict block with one resource per side, and a 255-byte name.
    std::string text = kHeader + "#\n" + Line(FourCC("ICON"), 128, "icon", Pattern(5000, 3), 0x20) + "#\n" +
                       Line(FourCC("STR "), -1, "", {}, 0) + "<<<<<<< f.rbl\n" +
                       Line(FourCC("STR "), 1, "mine", Pattern(9, 4)) + "=======\n" +
                       Line(FourCC("STR "), 1, "theirs", Pattern(700, 5)) + ">>>>>>> 1.3\n#\n" +
                       Line(FourCC("vers"), 1, std::string(255, 'v'), Pattern(6, 6));
    CCollector whole;
    // A 1 MiB buffer reads the whole text at once and gives the reference result.
    ASSERT_TRUE(Read(text, whole, 1 << 20));
    ASSERT_EQ(5u, whole.got.size());

    std::mt19937 rng(11);
    // Pieces of 7, 8 and 9 bytes fall on either side of groups of eight encoded characters, and
    // 1023 is just under the buffer. Size 0 stands for random sizes from 1 to 3000 per feed.
    for (size_t piece : {size_t(1), size_t(7), size_t(8), size_t(9), size_t(1023), size_t(0)}) {
        CCollector got;
        CRBLReader reader("f", got, 1024);
        for (size_t at = 0; at < text.size();) {
            size_t n = piece ? piece : 1 + rng() % 3000;
            n = std::min(n, text.size() - at);
            ASSERT_TRUE(reader.Feed((uint8_t const*)text.data() + at, n)) << piece << " at " << at;
            at += n;
        }
        ASSERT_TRUE(reader.Finish()) << piece;
        EXPECT_TRUE(got.got == whole.got) << "pieces of " << piece;
    }

    // From a stream, in the sizes it happens to deliver.
    struct SChunks : CRBLSource {
        std::string const& text;
        size_t at = 0;
        std::mt19937 rng{5};
        explicit SChunks(std::string const& t) : text(t) {}
        long Read(uint8_t* into, size_t max) override
        {
            // Hands out at most 2000 bytes per call, and returns 0 once the text is used up.
            size_t n = std::min({max, text.size() - at, size_t(1 + rng() % 2000)});
            std::memcpy(into, text.data() + at, n);
            at += n;
            return long(n);
        }
    } source(text);
    CCollector streamed;
    CRBLReader reader("f", streamed, 1024);
    ASSERT_TRUE(reader.ReadAll(source));
    EXPECT_TRUE(streamed.got == whole.got);
    // Position counts every byte consumed, so after a full read it equals the text length.
    EXPECT_EQ(text.size(), reader.Position());
}

TEST_F(RBLReaderTest, ConflictMarkersSelectTheSides)
{
    // Each side of the conflict carries its own *TC line, in addition to the one in kHeader.
    std::string text = kHeader + "#\n" + Line(FourCC("ALRT"), 1, "both", {1}) + "<<<<<<< f.rbl\n" +
                       "*TC:54455854:6d696e65\n" + Line(FourCC("STR "), 1, "mine", {2}) + "=======\n" +
                       "*TC:41504c20:74686569\n" + Line(FourCC("STR "), 1, "theirs", {3}) +
                       Line(FourCC("STR "), 2, "theirs only", {4}) + ">>>>>>> 1.3\n#\n" +
                       Line(FourCC("vers"), 1, "both again", {5});
    CCollector got;
    ASSERT_TRUE(Read(text, got));
    std::vector<std::pair<short, std::string>> sides;
    for (auto const& g : got.got)
        sides.push_back({g.side, g.name});
    EXPECT_EQ((std::vector<std::pair<short, std::string>>{{rcvNoConflict, "both"},
                                                          {rcvConflictLocal, "mine"},
                                                          {rcvConflictRep, "theirs"},
                                                          {rcvConflictRep, "theirs only"},
                                                          {rcvNoConflict, "both again"}}),
              sides);
    // Three type/creator records are expected: the header's, the local side's and the repository
    // side's, in that order.
    ASSERT_EQ(3u, got.typeCreators.size());
    EXPECT_EQ(rcvConflictRep, got.typeCreators[2].side);
    // The repository's type and creator are not the file's.
    EXPECT_EQ(FourCC("TEXT"), mType);
    EXPECT_EQ(FourCC("mine"), mCreator);
    EXPECT_TRUE(mRepoSide);
    // Fork(true) holds three resources: the two outside the block plus "mine". Fork(false) holds
    // four: the same two plus both repository resources.
    EXPECT_EQ(3u, got.Fork(true).Count());
    EXPECT_EQ(4u, got.Fork(false).Count());
}

TEST_F(RBLReaderTest, DamagedTextFailsWithItsMessage)
{
    std::string const head = "\x92\x67\x88\x41\x41\x3F\x5F\x4F"; // 'STR ' 128
    std::string const ok = Line(FourCC("STR "), 128, "Hi", {2, 0x6F, 0x6B});
    // Positions in the messages follow from the text. In "stray magic", 43 header bytes, 2 for
    // "#\n" and the 16-byte ok line put the "!" (byte 21) at 61. In "odd piece", 1 and 9 data
    // characters give lengths with L mod 8 == 1, which no data has at code base 7.
    struct {
        char const* what;
        std::string text;
        std::string message; // level 3; empty: the read fails quietly
    } const rows[] = {
        {"bad magic", "!RBLFnwx\n" + kHeader.substr(9),
         "Invalid RBL magic header in file \xD2"
         "f\xD3."},
        {"short magic", "!RBL",
         "Invalid RBL magic header in file \xD2"
         "f\xD3."},
        {"stray magic", kHeader + "#\n" + ok + kHeader,
         "Bad byte 21 at pos 61 in RBL file \xD2"
         "f\xD3 (stray magic marker)."},
        {"short version", "!RBLFnwr\n#\n*VER:00\n",
         "Bad byte 2a at pos 11 in RBL file \xD2"
         "f\xD3 (RBL version field incomplete)."},
        {"version 1", "!RBLFnwr\n*VER:0001\n",
         "RBL version of file \xD2"
         "f\xD3 too new [1 > 0]."},
        {"version junk", "!RBLFnwr\n*VER:0000x\n", ""},
        {"short type", "!RBLFnwr\n*TC:1234:5678\n",
         "Bad byte 2a at pos 9 in RBL file \xD2"
         "f\xD3 (RBL type/creator field incomplete)."},
        {"type junk", "!RBLFnwr\n*TC:72737263:64656d6fz\n", ""},
        {"unknown header", "!RBLFnwr\n*XY:0000\n",
         "Bad byte 2a at pos 9 in RBL file \xD2"
         "f\xD3 (unknown RBL header)."},
        {"bad first byte", kHeader + "\xBF" + ok.substr(1),
         "Bad byte bf at pos 43 in RBL file \xD2"
         "f\xD3."},
        {"empty line", kHeader + "#\n\n",
         "Bad byte 0a at pos 45 in RBL file \xD2"
         "f\xD3."},
        {"bad head", kHeader + "?$??????Hi\tAA\n", ""},
        {"missing TAB", kHeader + head + "Hi\n#\n" + ok, ""},
        {"head past the end", kHeader + head + "Hi",
         "RBL encoded header of resource (STR ,128) doesn't fit in receive buffer."},
        {"odd piece", kHeader + head + "Hi\tA\n", ""},
        {"odd piece 9", kHeader + head + "Hi\tAAAAAAAAA\n", ""},
        {"bad data", kHeader + head + "Hi\tAA\x01\n", ""},
        {"truncated data", kHeader + ok.substr(0, ok.size() - 1),
         "RBL file \xD2"
         "f\xD3 ends inside a line (pos 54)."},
        {"truncated separator", kHeader + "#",
         "RBL file \xD2"
         "f\xD3 ends inside a line (pos 44)."},
    };
    for (auto const& r : rows) {
        // Only messages logged after this count are compared, so each row sees its own output.
        unsigned long const from = mConsole.Count();
        CCollector got;
        EXPECT_FALSE(Read(r.text, got)) << r.what;
        std::string level3 = Logged(3, from);
        EXPECT_EQ(r.message.empty() ? "" : r.message + "\n", level3) << r.what;
    }
}

TEST_F(RBLReaderTest, LongLines)
{
    size_t const tenMB = 10u << 20;
    // A head that never ends.
    CCollector a;
    EXPECT_FALSE(Read(kHeader + std::string(tenMB, 'A'), a));
    // Eight "A" are the bytes 02 81 40 20 10 08 04.
    EXPECT_EQ("RBL encoded header of resource (?\x81@ ,4104) doesn't fit in receive buffer.\n", Logged(3));
    // Separator and marker lines are skipped however long; a data line of
    // 10 MB is a resource of 8.75 MB.
    std::string data(tenMB, 'A');
    CCollector b;
    EXPECT_TRUE(Read(kHeader + "#" + std::string(tenMB, '#') + "\n<" + std::string(tenMB, '<') + "\n" +
                         "\x92\x67\x88\x41\x41\x3F\x5F\x4F"
                         "\t" +
                         data + "\n>\n",
                     b, 4096));
    ASSERT_EQ(1u, b.got.size());
    // 10 MiB of characters at code base 7 decode to 10485760 * 7 / 8 = 9175040 bytes. That length
    // is valid because 10485760 mod 8 == 0.
    EXPECT_EQ(size_t(OriginalLength(7, uint32_t(tenMB))), b.got[0].data.size());
    // The "<" line opens the local side and ">" closes it, so the resource between them is local.
    EXPECT_EQ(rcvConflictLocal, b.got[0].side);
    // Data beyond 16 MiB is refused before it is stored.
    CCollector c;
    // 20 MiB of characters decode to 17.5 MiB, above the 16 MiB limit. The read fails with the
    // logged error, and the collector receives nothing.
    EXPECT_FALSE(Read(kHeader +
                          "\x92\x67\x88\x41\x41\x3F\x5F\x4F"
                          "\t" +
                          std::string(20u << 20, 'A') + "\n",
                      c));
    EXPECT_NE(std::string::npos, Logged(3).find("Failed to enlarge handle for file f. [error = -108]\n"));
    EXPECT_TRUE(c.got.empty());
    // A header line longer than the buffer.
    CCollector d;
    // The version line is over 5000 bytes, longer than the default 1024-byte buffer. The error
    // points at position 9, where that line begins.
    EXPECT_FALSE(Read("!RBLFnwr\n*VER:" + std::string(5000, '0') + "\n", d));
    EXPECT_NE(std::string::npos, Logged(3).find("Bad byte 2a at pos 9 in RBL file \xD2"
                                                "f\xD3 (RBL header line too long).\n"));
}

TEST_F(RBLReaderTest, AReceiverThatRefusesStopsTheRead)
{
    // Refuses every resource, so the read must fail at the first one.
    struct SRefuser : CCollector {
        bool AddResource(short, uint8_t, std::vector<uint8_t>&&, OSType, int16_t, unsigned char const*) override
        {
            return false;
        }
    } refuser;
    EXPECT_FALSE(
        Read(kHeader + "#\n" + Line(FourCC("STR "), 1, "", {1}) + "#\n" + Line(FourCC("STR "), 2, "", {1}), refuser));
}

} // namespace
