/*
 * Tests CString, a byte string that keeps a null state apart from an empty one. The tests cover
 * construction, concatenation, prefixes, shortening, Pascal-string output, checked writes,
 * assignment, growth and byte helpers. Show prints <null> or the quoted text, so every expectation
 * says which of the two states it wants. A call that breaks a precondition must log a check
 * failure and leave the string as it was, and CheckCounter counts those failures from the moment
 * it is created. The last test runs the main operations at lengths on both sides of the text size
 * kept inside the object.
 */
#include "foundation/String.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/Log.h"

namespace {

// Null and empty are different states: describe a string with both visible.
std::string Show(CString const& s)
{
    return s.IsNull() ? std::string("<null>") : "'" + std::string(s.c_str()) + "'";
}

CString Null()
{
    // A default-constructed string is null, which the table rows below rely on.
    return CString();
}

struct CheckCounter {
    // The failure count is captured when the counter is made, so it must be declared before the
    // calls it measures.
    unsigned long start = CheckFailureCount();
    unsigned long Failed() const { return CheckFailureCount() - start; }
};

} // namespace

TEST(CString, StatesAndLength)
{
    CString null;
    CString empty("");
    CString fromNullPtr(static_cast<char const*>(nullptr));
    // A null string reports length -1 and an empty one reports 0. Empty is true for both, so only
    // IsNull or == tells them apart.
    EXPECT_EQ(null.Length(), -1);
    EXPECT_EQ(fromNullPtr.Length(), -1);
    EXPECT_EQ(empty.Length(), 0);
    EXPECT_TRUE(null.Empty());
    EXPECT_TRUE(empty.Empty());
    EXPECT_FALSE(empty.IsNull());
    EXPECT_FALSE(null == empty);
    CString copy(empty);
    EXPECT_FALSE(copy.IsNull());
    EXPECT_NE(copy.c_str(), empty.c_str()); // deep copy
}

TEST(CString, ConcatenationWithNullOperands)
{
    // Each row gives left, right, the expected left + right and the expected left += right, with
    // nullptr meaning a null result. + yields null when either side is null, but += with a null
    // right leaves the left unchanged. So "abc" + null is null, while "abc" += null stays 'abc'.
    struct {
        CString left;
        CString right;
        char const* plus;
        char const* plusEq;
    } cases[] = {
        {"abc", Null(), nullptr, "abc"}, {Null(), "abc", nullptr, nullptr}, {"", "abc", "abc", "abc"},
        {"abc", "", "abc", "abc"},       {"ab", "cd", "abcd", "abcd"},      {Null(), Null(), nullptr, nullptr},
    };
    for (auto& c : cases) {
        CString sum = c.left + c.right;
        EXPECT_EQ(Show(sum), Show(CString(c.plus))) << Show(c.left) << " + " << Show(c.right);
        CString acc = c.left;
        acc += c.right;
        EXPECT_EQ(Show(acc), Show(CString(c.plusEq))) << Show(c.left) << " += " << Show(c.right);
        CString acc2 = c.left;
        acc2 += c.right.c_str(); // the char* forms behave alike
        EXPECT_EQ(Show(acc2), Show(CString(c.plusEq)));
    }
    CString null;
    // Appending a character to a null string leaves it null.
    null += 'x';
    EXPECT_TRUE(null.IsNull());
    CString self("ab");
    self += self; // appending itself reads before the old block goes
    EXPECT_EQ(Show(self), "'abab'");
}

TEST(CString, AppendBuildsLists)
{
    CString list;
    // append puts the separator only between non-empty pieces and skips empty and null ones, so
    // the first real piece on a null list needs no separator.
    list.append("a", ", ");
    list.append("", ", ");
    list.append(Null(), ", ");
    list.append("b", ", ");
    list.append("c", ", ");
    EXPECT_EQ(Show(list), "'a, b, c'");
}

TEST(CString, HasPrefix)
{
    // proper asks for a strictly shorter prefix, so 'abc' counts as its own prefix only when
    // proper is false. A null string has both the empty prefix and the null prefix.
    struct {
        CString self;
        char const* prefix;
        bool proper;
        bool expected;
    } cases[] = {
        {Null(), "", true, true},    {Null(), nullptr, false, true}, {Null(), "a", false, false},
        {"", "a", false, false},     {"abc", "ab", true, true},      {"abc", "abc", true, false},
        {"abc", "abc", false, true}, {"abc", "abd", false, false},   {"ab", "abc", false, false},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.self.HasPrefix(c.prefix, c.proper), c.expected)
            << Show(c.self) << " prefix " << (c.prefix ? c.prefix : "<null>") << " proper " << c.proper;
}

TEST(CString, Shortening)
{
    CString s("abcd");
    // Shortening by more than the length makes the string null, while shortening by exactly the
    // length leaves it empty.
    s.ShortenBy(10);
    EXPECT_TRUE(s.IsNull());
    s = "abcd";
    s.ShortenBy(4);
    EXPECT_EQ(Show(s), "''");
    s = "abcdef";
    s.ShortenTo(3);
    EXPECT_EQ(Show(s), "'abc'");
    // ShortenTo beyond the current length changes nothing.
    s.ShortenTo(10);
    EXPECT_EQ(Show(s), "'abc'");

    s = "abcdef";
    // With the flag, the kept tail gives up one byte to the 0xC9 byte placed in front, so a limit
    // of 3 keeps 'ef' plus that byte. Without the flag, the last three bytes stay.
    s.ShortenAtFrontTo(3, true);
    EXPECT_EQ(Show(s), "'\xC9"
                       "ef'");
    s = "abcdef";
    s.ShortenAtFrontTo(3, false);
    EXPECT_EQ(Show(s), "'def'");
    s = "abcdef";
    s.ShortenAtFrontTo(0, true); // no room for the ellipsis: it must not replace the NUL
    EXPECT_EQ(Show(s), "''");
}

TEST(CString, ToPStringCutsAtTheFrontWithinItsBuffer)
{
    std::string text(300, 'x');
    for (int i = 0; i < 300; ++i)
        text[i] = static_cast<char>('a' + i % 26);
    CString s(text.c_str());

    // The buffer has room past the 256 bytes a Pascal string can use, so the 0xEE fill reveals any
    // write beyond the limit.
    unsigned char buf[260];
    std::memset(buf, 0xEE, sizeof buf);
    // 300 bytes do not fit in 255. The length byte becomes 255, the first text byte is 0xC9 and
    // the last 254 bytes of the text follow, so the cut falls at the front.
    s.ToPString(buf, 255);
    EXPECT_EQ(buf[0], 255);
    EXPECT_EQ(buf[1], 0xC9);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 2), 254), text.substr(300 - 254));
    EXPECT_EQ(buf[256], 0xEE);

    struct {
        int max;
        int expectedLength;
    } limits[] = {{0, 0}, {1, 1}, {1000, 255}, {-5, 0}};
    for (auto const& l : limits) {
        std::memset(buf, 0xEE, sizeof buf);
        s.ToPString(buf, l.max);
        EXPECT_EQ(buf[0], l.expectedLength) << l.max;
        EXPECT_EQ(buf[l.expectedLength + 1], 0xEE) << "wrote past max for " << l.max;
    }

    CString("hi").ToPString(buf, 255);
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(std::memcmp(buf + 1, "hi", 2), 0);
    Null().ToPString(buf, 255);
    EXPECT_EQ(buf[0], 0);
}

TEST(CString, SetChecksItsPosition)
{
    CheckCounter checks;
    CString s("abc");
    // Only indexes 0 to Length-1 may be written. The terminator index, a negative index, a
    // too-large index and a null string each fail a check and change nothing, four failures in
    // all.
    s.Set(1, 'X');
    EXPECT_EQ(Show(s), "'aXc'");
    s.Set(3, 'Y'); // the terminator
    s.Set(-1, 'Y');
    s.Set(100, 'Y');
    EXPECT_EQ(Show(s), "'aXc'");
    CString null;
    null.Set(0, 'Y');
    EXPECT_TRUE(null.IsNull());
    EXPECT_EQ(checks.Failed(), 4u);
}

TEST(CString, AssignmentForms)
{
    // The length byte says 3, so three bytes are copied and the trailing z is not.
    unsigned char ps[] = {3, 'a', 0xD2, 'c', 'z'};
    CString s;
    s = ps;
    EXPECT_EQ(Show(s), "'a\xD2"
                       "c'");
    s = static_cast<char const*>(nullptr);
    EXPECT_TRUE(s.IsNull());
    s = "x";
    // Assigning from itself, from a reference to itself or from its own c_str must all keep the
    // text 'x'.
    s = *&s; // self-assignment keeps the text
    CString& alias = s;
    s = alias;
    EXPECT_EQ(Show(s), "'x'");
    s = s.c_str();
    EXPECT_EQ(Show(s), "'x'");

    CheckCounter checks;
    CString p;
    // Init(4) gives room for four bytes. The first byte is set to 2, so the buffer reads as a
    // Pascal string naming q and r.
    p.Init(4);
    p.Buffer()[0] = 2;
    p.Buffer()[1] = 'q';
    p.Buffer()[2] = 'r';
    p = reinterpret_cast<unsigned char const*>(p.c_str()); // its own block: refused
    EXPECT_EQ(checks.Failed(), 1u);

    // The length argument limits the copy to the first three bytes.
    CString part("abcdef", 3);
    EXPECT_EQ(Show(part), "'abc'");
    CString bytes;
    // A null source with a length leaves the string null and fails a second check.
    bytes.Init(static_cast<char const*>(nullptr), 3);
    EXPECT_TRUE(bytes.IsNull());
    EXPECT_EQ(checks.Failed(), 2u);
}

TEST(CString, ExtendByKeepsTextAndGivesRoom)
{
    CString s("abc");
    // ExtendBy keeps 'abc' and adds at least 100 bytes of room after it. The memcpy writes defg
    // plus its terminator into that room.
    s.ExtendBy(100);
    EXPECT_EQ(Show(s), "'abc'");
    ASSERT_GE(s.Capacity(), 103);
    std::memcpy(s.Buffer() + 3, "defg", 5);
    EXPECT_EQ(Show(s), "'abcdefg'");
    CString null;
    // Extending a null string turns it into an empty one with room.
    null.ExtendBy(10);
    EXPECT_EQ(Show(null), "''");
    EXPECT_GE(null.Capacity(), 10);
}

TEST(CString, ByteHelpers)
{
    CString s("Hello \xC9 World");
    s.ToLower();
    EXPECT_EQ(Show(s), "'hello \xC9 world'"); // only ASCII letters change
    s.Replace('o', '0');
    EXPECT_EQ(Show(s), "'hell0 \xC9 w0rld'");
    // HasChars is true when any byte of the set occurs in the string. A null set or a null string
    // gives false.
    EXPECT_TRUE(s.HasChars("xyz\xC9"));
    EXPECT_FALSE(s.HasChars("xyz"));
    EXPECT_FALSE(s.HasChars(nullptr));
    EXPECT_FALSE(Null().HasChars("a"));
    EXPECT_EQ(s[0], 'h');
    // Indexing past the end, or into a null string, yields 0 instead of reading outside the text.
    EXPECT_EQ(s[1000], 0);
    EXPECT_EQ(Null()[0], 0);
}

TEST(CString, SortOrderComparesBytesUnsigned)
{
    CString a("a"), high("\xE9"), null;
    EXPECT_LT(parr_compare(a, high), 0); // 0xE9 sorts after ASCII
    // A null string sorts before any text and compares equal to another null.
    EXPECT_LT(parr_compare(null, a), 0);
    EXPECT_EQ(parr_compare(null, null), 0);
}

// Texts around the size kept inside the object: every operation gives the
// same result on either side of it, and the moved-from string is null.
TEST(CString, ShortAndLongTextsBehaveAlike)
{
    // Each length runs the same sequence, and no expectation depends on n, so short and long
    // storage must agree.
    for (size_t n : {0, 1, 13, 14, 15, 16, 40}) {
        const std::string text(n, 'x');
        CString s(text.c_str());
        EXPECT_EQ(s.Length(), static_cast<long>(n));
        EXPECT_EQ(s.Capacity(), static_cast<long>(n));
        EXPECT_EQ(s[static_cast<long>(n)], 0);
        CString copy(s);
        EXPECT_NE(copy.c_str(), s.c_str());
        copy += "y";
        EXPECT_EQ(Show(copy), "'" + text + "y'") << n;
        EXPECT_EQ(Show(s), "'" + text + "'");
        CString moved(std::move(copy));
        // A moved-from string is null, not empty, at every length.
        EXPECT_TRUE(copy.IsNull());
        moved.ShortenBy(1);
        EXPECT_TRUE(moved == s);
        CString assigned;
        assigned = std::move(moved);
        EXPECT_TRUE(moved.IsNull());
        assigned += assigned; // reads its own text before it is replaced
        EXPECT_EQ(Show(assigned), "'" + text + text + "'");
        assigned = s;
        assigned.ExtendBy(3);
        EXPECT_GE(assigned.Capacity(), static_cast<long>(n) + 3);
        // Four bytes are written, abc and the terminator, into the room ExtendBy gave.
        std::memcpy(assigned.Buffer() + n, "abc", 4);
        EXPECT_EQ(Show(assigned), "'" + text + "abc'");
        EXPECT_EQ(Show(s + "abc"), Show(assigned));
        CString room;
        // Init(n) gives exactly n bytes of room, all zero including the terminator, so the string
        // reads as empty.
        room.Init(static_cast<int>(n));
        EXPECT_EQ(room.Capacity(), static_cast<long>(n));
        EXPECT_EQ(Show(room), "''");
        for (long i = 0; i <= static_cast<long>(n); ++i)
            EXPECT_EQ(room[i], 0);
    }
}
