/*
 * Exercises the resource-fork format codec and its file wrappers: Writer lays out big-endian bytes
 * by hand, Fixture builds a three-resource file from them, and the tests decode it, check each
 * field, edit it and re-encode it. A byte-for-byte match with the fixture shows that Encode writes
 * the same layout that Decode accepts. Damaged variants of the fixture must fail with mapReadErr,
 * leave an explanation and leave no resources behind. Values that the format's field widths cannot
 * hold must also fail to encode.
 */
#include "platform/MacFiles.h"
#include "ScratchFolder.h"
#include "platform/ResourceFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Accumulates bytes most significant first, as the format requires; for example, u24(0x0A0B0C)
// appends 0A 0B 0C by writing the high byte and then a u16 of the low half.
struct Writer {
    std::vector<uint8_t> b;
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v)
    {
        u8(uint8_t(v >> 8));
        u8(uint8_t(v));
    }
    void u24(uint32_t v)
    {
        u8(uint8_t(v >> 16));
        u16(uint16_t(v));
    }
    void u32(uint32_t v)
    {
        u16(uint16_t(v >> 16));
        u16(uint16_t(v));
    }
    void str(std::string const& s) { b.insert(b.end(), s.begin(), s.end()); }
};

// A resource file laid out by hand from the published format: 'STR ' 128
// named "hello", 'STR ' 129 unnamed, 'TEXT' -1 empty and purgeable.
std::vector<uint8_t> Fixture()
{
    Writer w;
    // The data area holds three length-prefixed blobs: 4+6 bytes at offset 0, 4+3 bytes at 10 and
    // 4+0 bytes at 17, which makes 21 bytes. The map starts right after it, at 256 + 21 = 277.
    uint32_t dataOff = 256, dataLen = 21, mapOff = 277, mapLen = 88;
    w.u32(dataOff);
    w.u32(mapOff);
    w.u32(dataLen);
    w.u32(mapLen);
    w.b.resize(256, 0);
    // Each resource's data begins with its own 4-byte length, and the reference's 24-bit offset
    // points at that length.
    w.u32(6);
    w.str("\x05Hello"); // data offset 0
    w.u32(3);
    w.str("abc"); // 10
    w.u32(0);     // 17
    // map
    w.u32(dataOff);
    w.u32(mapOff);
    w.u32(dataLen);
    w.u32(mapLen);
    w.u32(0);
    w.u16(0);
    w.u16(0); // next map, file ref, attributes
    // These offsets are relative to the map. The type list at 28 takes 2 + 2×8 = 18 bytes, the
    // three 12-byte references take 36 more, and so the names start at 28 + 54 = 82.
    w.u16(28);
    w.u16(82); // type list, name list
    // Counts in the type list are stored as the number minus one, so 1 means two types here and 0
    // means one resource of 'TEXT'.
    w.u16(1);  // two types
    w.str("STR ");
    w.u16(1);
    w.u16(18);
    w.str("TEXT");
    w.u16(0);
    w.u16(42);
    // Each reference holds an ID, a name offset into the name list, an attribute byte, a 24-bit
    // data offset and a zeroed 4-byte handle.
    w.u16(128);
    w.u16(0);
    w.u8(0);
    w.u24(0);
    w.u32(0);
    w.u16(129);
    // A name offset of 0xFFFF marks a resource with no name.
    w.u16(0xFFFF);
    w.u8(0);
    w.u24(10);
    w.u32(0);
    // ID 0xFFFF is read as the signed ID -1.
    w.u16(0xFFFF);
    w.u16(0xFFFF);
    w.u8(resPurgeable);
    w.u24(17);
    w.u32(0);
    // Names are Pascal strings, a length byte followed by the characters, so this entry adds 6
    // bytes and brings the map to 88.
    w.u8(5);
    w.str("hello");
    return w.b;
}

std::vector<uint8_t> V(std::string const& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(ResourceFile, FixtureDecodesAndEncodesByteForByte)
{
    std::vector<uint8_t> in = Fixture();
    ASSERT_EQ(in.size(), 277u + 88u);
    CResourceFile rf;
    std::string why;
    ASSERT_EQ(rf.Decode(in.data(), in.size(), &why), noErr) << why;
    ASSERT_EQ(rf.CountTypes(), 2u);
    EXPECT_EQ(rf.IndType(0), FourCC("STR "));
    EXPECT_EQ(rf.IndType(1), FourCC("TEXT"));
    EXPECT_EQ(rf.CountResources(FourCC("STR ")), 2u);
    auto const* hello = rf.Get(FourCC("STR "), 128);
    ASSERT_NE(hello, nullptr);
    EXPECT_TRUE(hello->hasName);
    EXPECT_EQ(hello->name, "hello");
    EXPECT_EQ(hello->data, V("\x05Hello"));
    auto const* unnamed = rf.IndResource(FourCC("STR "), 1);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->id, 129);
    EXPECT_FALSE(unnamed->hasName);
    auto const* text = rf.Get(FourCC("TEXT"), -1);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->data.empty());
    EXPECT_EQ(text->attributes, resPurgeable);

    std::vector<uint8_t> out;
    ASSERT_EQ(rf.Encode(out, &why), noErr) << why;
    EXPECT_EQ(out, in);
}

TEST(ResourceFile, EditsRoundTrip)
{
    CResourceFile rf;
    ASSERT_EQ(rf.Decode(Fixture().data(), Fixture().size()), noErr);
    // Add refuses an ID that already exists for the type, while Put replaces its data and keeps
    // the existing name "hello".
    EXPECT_EQ(rf.Add(FourCC("STR "), 128, nullptr, V("dup")), addResFailed);
    ASSERT_EQ(rf.Put(FourCC("STR "), 128, nullptr, V("new data")), noErr);
    ASSERT_EQ(rf.Add(FourCC("FExp"), 128, "expanded", V("\x01")), noErr);
    ASSERT_EQ(rf.Remove(FourCC("TEXT"), -1), noErr);
    EXPECT_EQ(rf.Remove(FourCC("TEXT"), -1), resNotFound);
    ASSERT_EQ(rf.SetInfo(FourCC("STR "), 129, 130, "renamed"), noErr);
    // Renumbering 130 onto 128, which is already taken, is refused.
    EXPECT_EQ(rf.SetInfo(FourCC("STR "), 130, 128, nullptr), addResFailed);

    std::vector<uint8_t> bytes;
    ASSERT_EQ(rf.Encode(bytes), noErr);
    CResourceFile back;
    ASSERT_EQ(back.Decode(bytes.data(), bytes.size()), noErr);
    ASSERT_EQ(back.CountTypes(), 2u); // the emptied type is gone
    EXPECT_EQ(back.Get(FourCC("STR "), 128)->data, V("new data"));
    EXPECT_EQ(back.Get(FourCC("STR "), 128)->name, "hello");
    EXPECT_EQ(back.Get(FourCC("STR "), 130)->name, "renamed");
    EXPECT_EQ(back.Get(FourCC("FExp"), 128)->name, "expanded");
    EXPECT_EQ(back.Get(FourCC("TEXT"), -1), nullptr);
}

TEST(ResourceFile, EmptyForksAsMacOSWritesThem)
{
    // 256-byte header area with the usual text, then a 30-byte map with no types.
    Writer w;
    w.u32(256);
    w.u32(256);
    w.u32(0);
    w.u32(30);
    // The header area between the header and 256 is copied through unchanged, and Encode must
    // reproduce this text for the output to equal the input.
    w.b.resize(16 + 112, 0);
    w.str("This resource fork intentionally left blank   ");
    w.b.resize(256, 0);
    w.u32(256);
    w.u32(256);
    w.u32(0);
    w.u32(30);
    w.u32(0);
    w.u16(0);
    w.u16(0);
    w.u16(28);
    w.u16(30);
    // A type count of 0xFFFF, read as minus one, means zero types, so the map ends at 30, where
    // the empty name list begins.
    w.u16(0xFFFF);
    CResourceFile rf;
    ASSERT_EQ(rf.Decode(w.b.data(), w.b.size()), noErr);
    EXPECT_EQ(rf.Count(), 0u);
    std::vector<uint8_t> out;
    ASSERT_EQ(rf.Encode(out), noErr);
    EXPECT_EQ(out, w.b);

    EXPECT_EQ(rf.Decode(nullptr, 0), eofErr); // no resource fork at all
}

TEST(ResourceFile, DamagedFilesAreRefused)
{
    std::vector<uint8_t> good = Fixture();
    // The type list sits at map + 28 and the references follow its 18 bytes. The cases below patch
    // single fields: refs + 5 is the data offset of the first reference, refs + 2 is its name
    // offset, refs + 12 is the second reference's ID, and types + 2 + 8 is the second type code.
    uint32_t map = 277, types = map + 28, refs = types + 18;
    auto with = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
        return b;
    };
    struct {
        char const* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + 300)},
        {"map length too small", with(12, {0, 0, 0, 10})},
        {"type list outside the map", with(map + 24, {0x7F, 0xFF})},
        {"name list outside the map", with(map + 26, {0x7F, 0xFF})},
        {"too many types", with(types, {0xFF, 0xFE})},
        {"too many references", with(types + 2 + 4, {0xFF, 0xFF})},
        {"reference list outside the map", with(types + 2 + 6, {0x7F, 0x00})},
        {"data offset outside the data", with(refs + 5, {0xFF, 0xFF, 0xFF})},
        {"data length past the data", with(256, {0x00, 0x00, 0x10, 0x00})},
        {"resources overlap", with(refs + 12 + 5, {0, 0, 0})},
        {"name outside the map", with(refs + 2, {0x01, 0x00})},
        {"same ID twice", with(refs + 12, {0x00, 0x80})},
        {"same type twice", with(types + 2 + 8, {'S', 'T', 'R', ' '})},
    };
    for (auto const& c : cases) {
        CResourceFile rf;
        std::string why;
        EXPECT_EQ(rf.Decode(c.bytes.data(), c.bytes.size(), &why), mapReadErr) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        EXPECT_EQ(rf.Count(), 0u) << c.what;
    }
}

TEST(ResourceFile, RefusesToWriteWhatTheFormatCannotHold)
{
    std::string why;
    std::vector<uint8_t> out = {1, 2, 3};
    {
        CResourceFile rf;
        ASSERT_EQ(rf.Add(FourCC("STR "), 1, "n", V("x")), noErr);
        // A Pascal name can hold at most 255 characters. GetMutable sets a longer name past Add's
        // check, and a failing Encode must leave the caller's buffer untouched.
        EXPECT_EQ(rf.Add(FourCC("STR "), 2, std::string(256, 'n').c_str(), V("x")), addResFailed);
        rf.GetMutable(FourCC("STR "), 1)->name.assign(256, 'n');
        EXPECT_EQ(rf.Encode(out, &why), mapReadErr);
        EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
    }
    {
        // The last resource would start beyond a 24-bit data offset.
        CResourceFile rf;
        // Each resource takes 4 + 1 MiB of data. Resource 16 would start at 16 × 1048580 =
        // 16777280, which is more than the 24-bit limit of 16777215, while resource 15 starts at
        // 15728700 and fits.
        for (int16_t i = 0; i < 17; ++i)
            ASSERT_EQ(rf.Add(FourCC("DATA"), i, nullptr, std::vector<uint8_t>(1 << 20)), noErr);
        EXPECT_EQ(rf.Encode(out, &why), mapReadErr);
        rf.Remove(FourCC("DATA"), 16);
        EXPECT_EQ(rf.Encode(out, &why), noErr) << why;
        CResourceFile back;
        EXPECT_EQ(back.Decode(out.data(), out.size()), noErr);
        EXPECT_EQ(back.Count(), 16u);
    }
    {
        // References beyond the map's 16-bit offsets.
        CResourceFile rf;
        // The type list alone is 2 + 6000 × 8 = 48002 bytes, so later reference-list offsets, such
        // as 48002 + 5999 × 12 = 119990 for the last type, cannot fit in 16 bits.
        for (uint32_t t = 0; t < 6000; ++t)
            ASSERT_EQ(rf.Add(0x41000000 + t, 0, nullptr, {}), noErr);
        EXPECT_EQ(rf.Encode(out, &why), mapReadErr);
    }
}

TEST(ResourceFile, ReadAndWriteThroughTheResourceFork)
{
    fwtest::CScratchFolder scratch("fw-resfile");
    ASSERT_TRUE(scratch.Ok());
    std::string root = scratch.Path();
    int32_t dir = 0;
    ASSERT_EQ(GetDirIDFromPath(root, nullptr, &dir), noErr);
    FSSpec f;
    // The spec is filled even when the file is missing, so it can be used below to create the
    // file.
    EXPECT_EQ(FSMakeFSSpec(0, dir, "CVS", &f), fnfErr);
    CResourceFile rf;
    EXPECT_EQ(FSpReadResourceFile(f, rf), fnfErr);
    // A freshly created fork decodes as empty, and the creator code passed here is read back after
    // the write.
    ASSERT_EQ(FSpCreateResFile(f, FourCC("Fnwr"), FourCC("TEXT"), 0), noErr);
    ASSERT_EQ(FSpReadResourceFile(f, rf), noErr);
    EXPECT_EQ(rf.Count(), 0u);
    ASSERT_EQ(rf.Add(FourCC("FFil"), 128, nullptr, V("00000000,")), noErr);
    ASSERT_EQ(FSpWriteResourceFile(f, rf), noErr);
    CResourceFile back;
    ASSERT_EQ(FSpReadResourceFile(f, back), noErr);
    EXPECT_EQ(back.Get(FourCC("FFil"), 128)->data, V("00000000,"));
    FInfo fi;
    ASSERT_EQ(FSpGetFInfo(f, &fi), noErr);
    EXPECT_EQ(fi.fdCreator, FourCC("Fnwr"));
}

} // namespace
