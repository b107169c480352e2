// The resource diff: RBL lines of a diff decoded into resources, shown as
// one version or as an older and a newer version side by side.
#include "macformats/RBLDiffBozo.h"

#include "macformats/RBLWriter.h"

#include "RBLTestSupport.h"

#include <sstream>

namespace {

// Builds a one-resource fork and encodes it. Dropping the header plus two bytes skips the "#" line
// in front of the resource line, and pop_back drops the final newline. What remains is the bare
// resource line that a diff shows after "< " or "> ".
std::string ResourceLine(int16_t id, std::vector<uint8_t> const& data, char const* name, uint8_t attributes)
{
    CResourceFile one;
    EXPECT_EQ(noErr, one.Add(FourCC("STR "), id, name, data, attributes));
    std::string line = rbltest::Encode(one).substr(kRBLHeaderLength + 2);
    line.pop_back();
    return line;
}

// Renders each displayed line as "type|text". LineText returns a length-prefixed string: t[0] is
// the count and the text follows it.
std::string Shown(CRBLDiffBozo const& doc)
{
    std::string out;
    for (unsigned long i = 0; i < doc.NumLines(); ++i) {
        unsigned char const* t = doc.LineText(i);
        out += std::to_string(doc.LineType(i)) + "|" + std::string((char const*)t + 1, t[0]) + "\n";
    }
    return out;
}

class RBLDiffBozoTest : public rbltest::LogFixture {};

// In the expected display, lines typed 5 and 4 carry the older and newer value of a field where
// the two versions differ, and 0 marks a field both share. The length line is 0 because both are
// 20 bytes. Only the second hex row appears twice, because the single change is byte 17, offset
// 0x11.
TEST_F(RBLDiffBozoTest, ShowsPairsAndSingleResources)
{
    FSSpec file;
    FSpSetName(file, "diff");
    CRBLDiffBozo doc(8, &file);
    std::vector<uint8_t> older(20, 'a'), newer(20, 'a');
    newer[17] = 'b';
    // The hunk replaces three old lines with four new ones. Resource 2 therefore exists only on
    // the newer side and is shown once, with type 4 throughout.
    std::string const lines[] = {"diff -r1.1 -r1.2",
                                 "1,3c1,4",
                                 "< *TC:72737263:52534544",
                                 "< #",
                                 "< " + ResourceLine(1, older, "Old", 0),
                                 "---",
                                 "> *TC:72737263:52534544",
                                 "> #",
                                 "> " + ResourceLine(1, newer, "New", resPurgeable),
                                 "> " + ResourceLine(2, {'x'}, nullptr, 0)};
    for (auto const& l : lines)
        doc.AddDiffLine(l);
    // Finish shows the collected resources and then empties the store, which the count check below
    // relies on.
    doc.Finish();
    EXPECT_EQ(0u, doc.BadLines());
    EXPECT_EQ(0u, doc.Store().Count()); // shown, then cleared
    std::string const hex = "2|........   0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f  0123456789abcdef\n";
    EXPECT_EQ("5|Type/Creator: rsrc/RSED\n4|Type/Creator: rsrc/RSED\n"
              "2|STR ,     1\n5|Name:       \xD2Old\xD3\n4|Name:       \xD2New\xD3\n0|Length:     20 bytes.\n"
              "4|Attributes: purgeable.\n" +
                  hex +
                  "0|00000000  61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61  aaaaaaaaaaaaaaaa\n"
                  "5|00000010  61 61 61 61                                      aaaa            \n"
                  "4|00000010  61 62 61 61                                      abaa            \n"
                  "2|\n2|\n2|\n"
                  "4|STR ,     2\n4|Name:       \xD2\xD3\n4|Length:     1 bytes.\n" +
                  hex + "4|00000000  78                                               x               \n",
              Shown(doc));
}

TEST_F(RBLDiffBozoTest, LinesThatDoNotDecodeAreShownAndCounted)
{
    // The four bad lines are a head with no TAB, a good line with one extra data character, a line
    // of "=", and an empty line. The hunk header and "---" are not counted as bad.
    CRBLDiffBozo doc(8, nullptr);
    std::string const good = ResourceLine(1, {1, 2, 3, 4, 5, 6, 7}, nullptr, 0);
    std::string const lines[] = {"1,4c1", "< \x92gAA?_O", "< " + good + "?", "< =====", "< ", "---", "> " + good};
    for (auto const& l : lines)
        doc.AddDiffLine(l);
    EXPECT_EQ(4u, doc.BadLines());
    EXPECT_NE(std::string::npos, Shown(doc).find("0|Bad resource head:< \x92gAA?_O\n"));
    EXPECT_NE(std::string::npos, Shown(doc).find("0|Bad resource data:"));
    // Finish is never called, so the one line that decoded is still held in the store.
    EXPECT_EQ(1u, doc.Store().Count());
}

} // namespace
