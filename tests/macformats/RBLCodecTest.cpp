#include "macformats/RBLCodec.h"

#include "RBLTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

namespace {

std::vector<uint8_t> Encode(uint16_t base, std::vector<uint8_t> const& data)
{
    std::vector<uint8_t> out(EncodedLength(base, uint32_t(data.size())) + 1, 0xEE);
    uint8_t* p = out.data();
    EncodeBlock(base, data.data(), uint32_t(data.size()), p);
    EXPECT_EQ(size_t(p - out.data()), out.size() - 1);
    EXPECT_EQ(0xEE, out.back()) << "wrote past the encoded length";
    out.pop_back();
    return out;
}

TEST(RBLCodec, LengthsAtEveryCodeBase)
{
    struct {
        uint16_t base;
        uint32_t n, L;
    } const rows[] = {
        {7, 0, 0}, {7, 1, 2}, {7, 6, 7}, {7, 7, 8}, {7, 8, 10}, {7, 14, 16}, {7, 16777216, 19173962},
        {6, 1, 2}, {6, 3, 4}, {5, 5, 8}, {4, 1, 2}, {4, 3, 6},  {3, 3, 8},   {3, 7, 19},
    };
    for (auto const& r : rows) {
        EXPECT_EQ(r.L, EncodedLength(r.base, r.n)) << r.base << " " << r.n;
        EXPECT_EQ(r.n, OriginalLength(r.base, r.L)) << r.base << " " << r.L;
    }
}

TEST(RBLCodec, CharacterSets)
{
    EXPECT_EQ('7', EncodeByte(3, 7));
    EXPECT_EQ('9', EncodeByte(4, 9));
    EXPECT_EQ('f', EncodeByte(4, 15));
    EXPECT_EQ(0x5E, EncodeByte(5, 31));
    EXPECT_EQ(0x7E, EncodeByte(6, 63));
    EXPECT_EQ(0x3F, EncodeByte(7, 0));
    EXPECT_EQ(0xBE, EncodeByte(7, 127));
    for (unsigned c = 0; c < 256; ++c) {
        uint8_t v = DecodeByte(7, uint8_t(c));
        EXPECT_EQ(c >= 0x3F && c <= 0xBE ? c - 0x3F : 255u, v) << c;
    }
    EXPECT_EQ(255, DecodeByte(4, 'A'));
    EXPECT_EQ(10, DecodeByte(4, 'a'));

    unsigned long before = CheckFailureCount();
    EXPECT_EQ(0, EncodeByte(8, 1));
    EXPECT_EQ(0, EncodeByte(7, 128));
    EXPECT_EQ(255, DecodeByte(2, '0'));
    EXPECT_EQ(before + 3, CheckFailureCount());
}

// The head and data of the worked example: type 'STR ', ID 128, attributes
// 0x20; data 02 6F 6B.
TEST(RBLCodec, KnownBytes)
{
    EXPECT_EQ(rbltest::Bytes("\x92\x67\x88\x41\x41\x3F\x5F\x4F"),
              Encode(7, {0x53, 0x54, 0x52, 0x20, 0x00, 0x80, 0x20}));
    EXPECT_EQ(rbltest::Bytes("\x41\x9D\x6C\x42"), Encode(7, {0x02, 0x6F, 0x6B}));
    // Bit order at a small code base: 0xA5 = 10100101 gives 101, 100, 10.
    EXPECT_EQ(rbltest::Bytes("542"), Encode(3, {0xA5}));
}

TEST(RBLCodec, RoundTripsAtEveryCodeBase)
{
    std::mt19937 rng(7);
    for (uint16_t base = 3; base <= 7; ++base) {
        for (uint32_t n : {1u, 2u, 6u, 7u, 8u, 9u, 13u, 14u, 15u, 63u, 64u, 65u, 1000u}) {
            std::vector<uint8_t> data(n);
            for (auto& b : data)
                b = uint8_t(rng());
            if (n == 64)
                std::fill(data.begin(), data.end(), 0xFF);
            auto text = Encode(base, data);
            for (uint8_t c : text)
                ASSERT_NE(255, DecodeByte(base, c));
            // Decode into a block of exactly the expected size on the heap, so
            // that a write past it shows under the address sanitizer.
            auto out = std::make_unique<uint8_t[]>(n);
            ASSERT_EQ(n, DecodeBlock(base, text.data(), uint32_t(text.size()), out.get())) << base << " " << n;
            EXPECT_EQ(data, std::vector<uint8_t>(out.get(), out.get() + n)) << base << " " << n;
        }
    }
}

TEST(RBLCodec, RefusesLengthsNoDataHasWithoutWritingPastTheBlock)
{
    std::vector<uint8_t> text(64, 'A');
    for (uint16_t base = 3; base <= 7; ++base) {
        for (uint32_t L = 1; L <= 40; ++L) {
            uint32_t n = OriginalLength(base, L);
            if (EncodedLength(base, n) == L)
                continue;
            auto out = std::make_unique<uint8_t[]>(n + 1); // new[0] would be a valid but unusable block
            EXPECT_EQ(0u, DecodeBlock(base, text.data(), L, out.get())) << base << " " << L;
        }
    }
    // At code base 7 the invalid lengths are exactly L mod 8 == 1.
    for (uint32_t L = 1; L <= 40; ++L)
        EXPECT_EQ(L % 8 == 1, EncodedLength(7, OriginalLength(7, L)) != L) << L;
}

TEST(RBLCodec, RefusesInvalidCharacters)
{
    uint8_t out[16];
    for (char const* bad : {"AAAAAAA\x01",
                            "\xBF"
                            "AAAAAAA",
                            "AAAAAAAA\tA", "A$"}) {
        std::string t(bad);
        EXPECT_EQ(0u, DecodeBlock(7, (uint8_t const*)t.data(), uint32_t(t.size()), out)) << t;
    }
    // Every byte at every place of a group of eight, and of the rest after it.
    for (unsigned c = 0; c < 256; ++c) {
        bool valid = c >= 0x3F && c <= 0xBE;
        for (size_t at = 0; at < 10; ++at) {
            uint8_t text[10];
            std::memset(text, 'A', sizeof text);
            text[at] = uint8_t(c);
            EXPECT_EQ(valid ? 8u : 0u, DecodeBlock(7, text, 10, out)) << c << " at " << at;
        }
    }
}

TEST(RBLCodec, ResourceHeadAndName)
{
    unsigned char name[256];
    uint32_t type = 0;
    int16_t id = 0;
    uint8_t attrs = 0;
    std::string line = "\x92\x67\x88\x41\x41\x3F\x5F\x4FHi\tA\x9Dl";
    auto const* text = (uint8_t const*)line.data();
    EXPECT_EQ(text + 11, DecodeResourceHead(7, text, line.size(), name, type, id, attrs));
    EXPECT_EQ(FourCC("STR "), type);
    EXPECT_EQ(128, id);
    EXPECT_EQ(0x20, attrs);
    EXPECT_EQ("Hi", std::string((char*)name + 1, name[0]));

    // The decoder never looks past the length it is given: no TAB in it is a
    // failure, even when one follows.
    EXPECT_EQ(nullptr, DecodeResourceHead(7, text, 10, name, type, id, attrs));
    EXPECT_EQ(nullptr, DecodeResourceHead(7, text, 7, name, type, id, attrs));
    std::string lf = line;
    lf[9] = '\n';
    EXPECT_EQ(nullptr, DecodeResourceHead(7, (uint8_t const*)lf.data(), lf.size(), name, type, id, attrs));

    // Names longer than 255 bytes keep their first 255.
    std::string longName = line.substr(0, 8) + std::string(300, 'n') + "\t";
    auto const* l = (uint8_t const*)longName.data();
    EXPECT_EQ(l + longName.size(), DecodeResourceHead(7, l, longName.size(), name, type, id, attrs));
    EXPECT_EQ(255, name[0]);
}

} // namespace
