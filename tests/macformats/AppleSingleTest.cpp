/*
 * Tests the AppleSingle encoder and decoder against real files in a scratch folder. Sample files
 * with both forks and Finder information are written, encoded, and fed back through the decoder in
 * chunks of various sizes, then compared fork by fork. Headers built by Hostile drive the
 * decoder's refusals, and each refusal is checked for a logged message, an unchanged folder
 * listing and an untouched target. Receive installs a decoded file in a fixed order: Finish, then
 * rename the temporary file onto the target, then Release.
 */
#include "macformats/AppleSingleDecoder.h"
#include "macformats/AppleSingleEncoder.h"

#include "platform/BigEndian.h"

#include "RBLTestSupport.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <set>

namespace {

using rbltest::ReadText;
using rbltest::WriteText;
using Bytes = std::vector<uint8_t>;

// Everything the encoder carries for one file: both forks and the two Finder information records.
struct SMacFile {
    Bytes data;
    Bytes rsrc;
    FInfo info;
    FXInfo xinfo;
};

// A classic resource fork holding one resource of `size` bytes.
Bytes ResourceFork(size_t size, OSType type = FourCC("STR "), uint8_t fill = 0x5A)
{
    // The fork is a full encoded resource file, so its length is `size` plus header and map
    // overhead; tests that need the encoded length use rsrc.size(), not the requested size.
    CResourceFile fork;
    EXPECT_EQ(noErr, fork.Add(type, 128, "Greeting", Bytes(size, fill), 0x20));
    Bytes out;
    EXPECT_EQ(noErr, fork.Encode(out));
    return out;
}

SMacFile Sample(size_t dataSize, size_t rsrcSize)
{
    SMacFile f;
    f.data.resize(dataSize);
    // The i >> 9 term shifts the pattern every 512 bytes: 31 * 512 is a multiple of 256, so
    // without it byte 512 would equal byte 0 (0). With it, byte 512 is 1, and a block placed 512
    // bytes off shows up.
    for (size_t i = 0; i < dataSize; ++i)
        f.data[i] = uint8_t(i * 31 + (i >> 9));
    // A size of zero leaves the resource fork empty rather than holding an encoded empty resource
    // file.
    if (rsrcSize)
        f.rsrc = ResourceFork(rsrcSize);
    // Every field gets a non-default value, including negative ones (the location, and fdScript as
    // int8_t), so a field dropped or swapped on the way makes SameFinderInfo fail.
    f.info.fdType = FourCC("TEXT");
    f.info.fdCreator = FourCC("ttxt");
    f.info.fdFlags = kHasBeenInited | kIsStationery;
    f.info.fdLocation = {12, -34};
    f.xinfo.fdScript = int8_t(0x81);
    f.xinfo.fdPutAway = 0x01020304;
    return f;
}

bool SameFinderInfo(FInfo const& a, FXInfo const& ax, FInfo const& b, FXInfo const& bx)
{
    // Comparing the packed 32-byte forms makes equality depend only on what PackFinderInfo writes.
    uint8_t pa[32], pb[32];
    applesingle::PackFinderInfo(a, ax, pa);
    applesingle::PackFinderInfo(b, bx, pb);
    return std::equal(pa, pa + 32, pb);
}

class AppleSingleTest : public rbltest::LogFixture {
protected:
    FSSpec Spec(std::string const& name)
    {
        FSSpec spec;
        OSErr const err = FSMakeFSSpecFromPath(mDir / name, &spec);
        // fnfErr is accepted because decoder targets are resolved before the file exists.
        EXPECT_TRUE(err == noErr || err == fnfErr) << err;
        return spec;
    }
    FSSpec Write(std::string const& name, SMacFile const& f)
    {
        WriteText(mDir / name, std::string(f.data.begin(), f.data.end()));
        // The spec is made after the data fork is written, so it names an existing file for the
        // resource fork and Finder calls.
        FSSpec spec = Spec(name);
        EXPECT_EQ(noErr, FSpWriteResourceFork(spec, f.rsrc));
        EXPECT_EQ(noErr, FSpSetFinderInfo(spec, &f.info, &f.xinfo));
        return spec;
    }
    SMacFile Read(FSSpec const& spec)
    {
        SMacFile f;
        EXPECT_EQ(noErr, FSpReadFork(spec, false, f.data));
        EXPECT_EQ(noErr, FSpReadFork(spec, true, f.rsrc));
        EXPECT_EQ(noErr, FSpGetFinderInfo(spec, &f.info, &f.xinfo));
        return f;
    }
    void ExpectSame(SMacFile const& want, SMacFile const& got)
    {
        EXPECT_TRUE(want.data == got.data) << want.data.size() << " vs " << got.data.size();
        EXPECT_TRUE(want.rsrc == got.rsrc) << want.rsrc.size() << " vs " << got.rsrc.size();
        EXPECT_TRUE(SameFinderInfo(want.info, want.xinfo, got.info, got.xinfo));
    }
    // The names in the scratch folder.
    std::set<std::string> Listing()
    {
        std::set<std::string> names;
        // Used to prove that a refused decode leaves no temporary file behind.
        if (DIR* d = opendir(mDir.Path().c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.insert(e->d_name);
            closedir(d);
        }
        return names;
    }
    // Feeds `bytes` in pieces of `chunk` and, when that works, puts the
    // temporary file in place of the new file `name` as the engine does.
    bool Receive(Bytes const& bytes, std::string const& name, size_t chunk, uint64_t announced = UINT64_MAX,
                 OSType newType = 0, OSType newCreator = 0)
    {
        FSSpec const target = Spec(name);
        // UINT64_MAX stands for the real byte count; tests pass a smaller announced length to
        // model streams that end early or run long.
        CAppleSingleDecoder dec(target, name.c_str(), announced == UINT64_MAX ? bytes.size() : announced);
        if (newType)
            dec.SetNewFileTypeCreator(newType, newCreator);
        // The last piece may be short. For example, 94 bytes in chunks of 62 are fed as 62 and
        // then 32.
        for (size_t i = 0; i < bytes.size(); i += chunk)
            dec.Feed(bytes.data() + i, std::min(chunk, bytes.size() - i));
        // Read before Finish, so the count is kept even when the decode is refused.
        mReceived = dec.Received();
        if (!dec.Finish())
            return false;
        // Updated only on success, so after a refused Receive it still holds the previous value.
        mHadFinderInfo = dec.HasFinderInfo();
        EXPECT_EQ(noErr, FSpRename(dec.Temp(), name));
        dec.Release();
        return true;
    }
    rbltest::ScratchDir mDir;
    uint64_t mReceived = 0;
    bool mHadFinderInfo = false;
};

// Encoding a file, sending it through the decoder (from buffers of several
// sizes, and straight from the encoder as a stream) gives back both forks
// and the Finder information.
TEST_F(AppleSingleTest, RoundTripsFilesWithTwoForks)
{
    // Chunk sizes include 1, 62 (the 26-byte header plus three 12-byte descriptors) and 1000003,
    // which fits no power-of-two buffer.
    struct SCase {
        char const* what;
        size_t data, rsrc;
        std::vector<size_t> chunks;
    } const cases[] = {
        {"both forks", 1000, 300, {1, 7, 62, 4096}},
        {"no forks", 0, 0, {1, 94}},
        {"resource fork only", 0, 5000, {13}},
        {"data fork only", 777, 0, {5}},
        {"large forks", 3u << 20, 2u << 20, {65536, 1000003}},
    };
    // Numbers each copy so no receive overwrites an earlier one.
    int n = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        SMacFile const want = Sample(c.data, c.rsrc);
        FSSpec const source = Write("source", want);
        Bytes encoded;
        ASSERT_TRUE(CAppleSingleEncoder::Encode(source, "source", encoded));
        // 94 is the 62-byte header and table plus 32 bytes of Finder information; the two forks
        // add their own lengths.
        EXPECT_EQ(94 + c.data + want.rsrc.size(), encoded.size());
        for (size_t chunk : c.chunks) {
            std::string const name = "copy" + std::to_string(++n);
            ASSERT_TRUE(Receive(encoded, name, chunk)) << chunk << "\n" << Logged();
            EXPECT_TRUE(mHadFinderInfo);
            ExpectSame(want, Read(Spec(name)));
        }
        // Straight from the encoder into the decoder, as a stream.
        CAppleSingleEncoder enc("source");
        ASSERT_TRUE(enc.Open(source));
        std::string const name = "copy" + std::to_string(++n);
        // The decoder is told enc.Length(), which is known once Open succeeds; ReadFrom then pulls
        // 1024 bytes at a time through enc.Read.
        CAppleSingleDecoder dec(Spec(name), name.c_str(), enc.Length());
        ASSERT_TRUE(dec.ReadFrom([&](uint8_t* into, size_t max) { return enc.Read(into, max); }, 1024));
        ASSERT_EQ(noErr, FSpRename(dec.Temp(), name));
        dec.Release();
        ExpectSame(want, Read(Spec(name)));
        // Removing the source lets the next case's Write start from nothing.
        EXPECT_EQ(noErr, FSpDelete(source));
    }
    // Across all cases and chunk sizes, nothing may be logged.
    EXPECT_EQ("", Logged());
}

// The exact layout: header, three descriptors in the order data, resource,
// Finder information, then the bytes.
TEST_F(AppleSingleTest, WritesTheKnownLayout)
{
    SMacFile f = Sample(0, 0);
    // These 300 bytes are not a valid resource file; the test shows the fork is copied byte for
    // byte.
    f.rsrc = Bytes(300, 0xAB); // the sidecar keeps a fork as it is
    ASSERT_EQ(300u, f.rsrc.size());
    Bytes encoded;
    ASSERT_TRUE(CAppleSingleEncoder::Encode(Write("f", f), "f", encoded));
    // 62 bytes of header and table, 300 of resource fork and 32 of Finder information; the data
    // fork is empty.
    ASSERT_EQ(394u, encoded.size());
    Bytes head(62, 0);
    // The magic number and version, big-endian, as Hostile writes them from kMagic and kVersion2;
    // bytes 8 to 23 stay zero.
    uint8_t const start[] = {0, 5, 0x16, 0, 0, 2, 0, 0};
    std::copy(start, start + 8, head.begin());
    // The descriptors from offset 26 are (id, offset, length): data fork 1 at 62 with length 0,
    // resource fork 2 at 62 for 300, and Finder information 9 at 362 for 32.
    uint32_t const table[] = {3 << 16, 1, 62, 0, 2, 62, 300, 9, 362, 32};
    head[25] = 3;
    for (int i = 1; i < 10; ++i)
        fw::be::Put32(head.data() + 26 + 4 * (i - 1), table[i]);
    EXPECT_TRUE(Bytes(encoded.begin(), encoded.begin() + 62) == head);
    EXPECT_TRUE(Bytes(encoded.begin() + 62, encoded.begin() + 362) == f.rsrc);
    // The packed Finder information begins with type and creator, followed by the flag bytes
    // Sample set.
    EXPECT_EQ(0, memcmp(encoded.data() + 362, "TEXTttxt\x09\x00", 10));
}

// The demo's own generator of AppleSingle files (in tools/demo.sh): we read
// what it writes, and write the same bytes for a file with both forks.
TEST_F(AppleSingleTest, MatchesTheDemoGenerator)
{
    std::string const demo = ReadText(std::string(FW_TOOLS_DIR) + "/demo.sh");
    size_t const begin = demo.find("<<'PY'\n", demo.find("python3 - \"$work/macfiles\""));
    size_t const end = demo.find("\nPY\n", begin);
    ASSERT_NE(std::string::npos, begin);
    ASSERT_NE(std::string::npos, end);
    // begin + 7 skips the seven-character marker, and the length runs to end + 1, so the extracted
    // script keeps its final newline.
    WriteText(mDir / "gen.py", demo.substr(begin + 7, end - begin - 6));
    mkdir((mDir / "made").c_str(), 0700);
    int status = -1;
    std::string const out = rbltest::Shell("python3 '" + mDir / "gen.py" + "' '" + mDir / "made" + "'", &status);
    // A missing python3 skips the test instead of failing it.
    if (status != 0)
        GTEST_SKIP() << "python3 cannot run the generator: " << out;
    unlink((mDir / "gen.py").c_str());

    struct SCase {
        char const* name;
        char const* tc;
        size_t dataSize;
    } const cases[] = {{"Read Me", "TEXTttxt", 52}, {"Demo Application", "APPLDemo", 0}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const made = ReadText(mDir / "made" + "/" + c.name);
        Bytes const bytes(made.begin(), made.end());
        ASSERT_TRUE(Receive(bytes, c.name, 100)) << Logged();
        SMacFile const got = Read(Spec(c.name));
        EXPECT_EQ(c.dataSize, got.data.size());
        CResourceFile fork;
        ASSERT_EQ(noErr, fork.Decode(got.rsrc.data(), got.rsrc.size()));
        EXPECT_GT(fork.Count(), 0u);
        uint8_t fi[32];
        applesingle::PackFinderInfo(got.info, got.xinfo, fi);
        // The first eight packed bytes are the type and creator.
        EXPECT_EQ(0, memcmp(fi, c.tc, 8));

        Bytes encoded;
        ASSERT_TRUE(CAppleSingleEncoder::Encode(Spec(c.name), c.name, encoded));
        if (c.dataSize > 0) {
            EXPECT_TRUE(encoded == bytes);
        } else {
            // The generator leaves out empty entries; we always write all
            // three. The forks inside are the same.
            EXPECT_EQ(bytes.size() + 12, encoded.size());
            EXPECT_TRUE(Bytes(encoded.begin() + 62, encoded.end()) == Bytes(bytes.begin() + 50, bytes.end()));
        }
    }
}

// Builds an AppleSingle file from descriptors (id, offset, length) and fills
// the rest with a pattern up to `size` bytes.
Bytes Hostile(std::vector<std::array<uint32_t, 3>> const& entries, size_t size, uint16_t count = 0xFFFF)
{
    // The buffer is at least as large as the header and table, so the descriptors can be written
    // before the resize cuts it. For example, Hostile({}, 20) builds 26 bytes and keeps 20.
    Bytes b(std::max<size_t>(size, 26 + 12 * entries.size()), 0);
    fw::be::Put32(b.data(), applesingle::kMagic);
    fw::be::Put32(b.data() + 4, applesingle::kVersion2);
    // An explicit count lets the table claim more entries than are written, as in the case that
    // claims 1000 entries in 100 bytes.
    fw::be::Put16(b.data() + 24, count == 0xFFFF ? uint16_t(entries.size()) : count);
    for (size_t i = 0; i < entries.size(); ++i)
        for (int j = 0; j < 3; ++j)
            fw::be::Put32(b.data() + 26 + 12 * i + 4 * j, entries[i][j]);
    // Filling the payload with i mod 256 keeps fork contents distinct from the zero header bytes.
    for (size_t i = 26 + 12 * entries.size(); i < b.size(); ++i)
        b[i] = uint8_t(i);
    b.resize(size);
    return b;
}

// Damaged and hostile files fail with a clear message, leave no temporary
// file, leave the target as it was, and still take the announced bytes.
TEST_F(AppleSingleTest, RefusesHostileFiles)
{
    struct SCase {
        char const* what;
        Bytes bytes;
        char const* message;
        uint64_t announced = UINT64_MAX;
    } const cases[] = {
        {"overlapping forks", Hostile({{{1, 50, 40}}, {{2, 80, 20}}}, 200), "(2) overlaps another entry"},
        {"ignored entry over a fork", Hostile({{{1, 50, 40}}, {{3, 60, 5}}}, 200), "(3) overlaps another entry"},
        {"entry over the table", Hostile({{{1, 30, 10}}}, 100), "overlaps the entry table"},
        {"offset past the end", Hostile({{{1, 100, 1}}}, 100),
         "\xD2"
         "Data Fork\xD3 (1) starts beyond end of file"},
        {"end past the end", Hostile({{{2, 50, 51}}}, 100), "\xD2Resource Fork\xD3 (2) ends beyond end of file"},
        {"length past 2^32", Hostile({{{1, 50, 0xFFFFFFF0}}}, 100), "ends beyond end of file"},
        {"offset and length wrap", Hostile({{{1, 0xFFFFFF00, 0x200}}, {{2, 50, 10}}}, 100), "starts beyond end"},
        {"two data forks", Hostile({{{1, 50, 10}}, {{1, 60, 10}}}, 100), "(1) appears more than once"},
        {"two Finder infos", Hostile({{{9, 50, 32}}, {{9, 0, 0}}}, 100), "(9) appears more than once"},
        {"short Finder info", Hostile({{{9, 50, 16}}}, 100), "finder info of file \xD2t\xD3 has got wrong length"},
        {"table past the end", Hostile({}, 100, 1000), "entry table of \xD2t\xD3 ends beyond end of file"},
        {"not AppleSingle", Bytes(100, 'x'), "\xD2t\xD3 is not an AppleSingle file"},
        {"truncated stream", Hostile({{{1, 38, 50}}}, 60), "ended early. [60 of 88 bytes]", 88},
        {"truncated header", Hostile({}, 20), "ended early", 88},
        {"more than announced", Hostile({{{1, 38, 50}}}, 100), "longer than announced", 88},
    };
    // A real target already exists, and every refusal must leave its forks and Finder information
    // exactly as they were.
    SMacFile const old = Sample(100, 400);
    Write("t", old);
    std::set<std::string> const before = Listing();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Marks where this case's messages start, so an earlier case's message cannot satisfy the
        // check.
        unsigned long const from = mConsole.Count();
        for (size_t chunk : {size_t(1), size_t(7), size_t(4096)}) {
            EXPECT_FALSE(Receive(c.bytes, "t", chunk, c.announced));
            // The decoder counts at most what was announced: the overlong case sends 100 bytes and
            // reports 88.
            EXPECT_EQ(std::min<uint64_t>(c.bytes.size(), c.announced), mReceived);
        }
        std::string const logged = Logged(3, from);
        EXPECT_NE(std::string::npos, logged.find(c.message)) << logged;
        EXPECT_EQ(before, Listing());
        ExpectSame(old, Read(Spec("t")));
    }
}

// Entries come in any order; unknown ones are passed over with a note, and
// without Finder information the caller is told to keep the old one.
TEST_F(AppleSingleTest, ReadsEntriesInAnyOrder)
{
    // The table of four entries ends at 26 + 48 = 74. Data takes 74..82, resource 82..102, comment
    // 102..112 and Finder information 112..144, all listed in reverse order and fed in pieces of 9
    // that cut across entries.
    Bytes b = Hostile({{{9, 112, 32}}, {{4, 102, 10}}, {{2, 82, 20}}, {{1, 74, 8}}}, 144);
    std::copy_n("DATAFORK", 8, b.begin() + 74);
    std::copy_n("TEXTttxt", 8, b.begin() + 112);
    ASSERT_TRUE(Receive(b, "a", 9)) << Logged();
    EXPECT_TRUE(mHadFinderInfo);
    SMacFile const got = Read(Spec("a"));
    EXPECT_EQ("DATAFORK", std::string(got.data.begin(), got.data.end()));
    EXPECT_TRUE(Bytes(b.begin() + 82, b.begin() + 102) == got.rsrc);
    EXPECT_EQ(FourCC("TEXT"), got.info.fdType);
    EXPECT_NE(std::string::npos, Logged(1).find("AppleSingle entry \xD2"
                                                "Comment\xD3 (4) ignored in \xD2"
                                                "a\xD3."));

    // Without a Finder information entry, the type and creator given to SetNewFileTypeCreator go
    // to the new file.
    ASSERT_TRUE(Receive(Hostile({{{1, 38, 4}}}, 42), "b", 42, UINT64_MAX, FourCC("PICT"), FourCC("8BIM"))) << Logged();
    EXPECT_FALSE(mHadFinderInfo);
    SMacFile const newFile = Read(Spec("b"));
    EXPECT_EQ(FourCC("PICT"), newFile.info.fdType);
    EXPECT_EQ(FourCC("8BIM"), newFile.info.fdCreator);
}

// A data fork that shrinks after its length was announced cannot be sent.
TEST_F(AppleSingleTest, EncoderFailsWhenTheFileShrinks)
{
    FSSpec const spec = Write("f", Sample(5000, 0));
    CAppleSingleEncoder enc("f");
    ASSERT_TRUE(enc.Open(spec));
    // Open has already fixed the announced length at 5000, so shrinking the file afterwards makes
    // Read fail.
    ASSERT_EQ(0, truncate((mDir / "f").c_str(), 100));
    uint8_t buf[8192];
    EXPECT_EQ(-1, enc.Read(buf, sizeof buf));
    EXPECT_NE(std::string::npos, Logged(3).find("as AppleSingle [it changed while being sent]"));
}

} // namespace
