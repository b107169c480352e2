// The annotation of an RBL file: the server annotates the RBL text of a
// resource fork; the document shows the resources decoded, each line with
// the revision that last changed its resource.
#include "macformats/RBLAnnotationBozo.h"

#include "CvsRig.h"
#include "RBLTestSupport.h"
#include "ServerText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Shown(CRBLAnnotationBozo const& doc)
{
    std::string out;
    for (unsigned long i = 0; i < doc.NumLines(); ++i) {
        // LineText is length-prefixed: t[0] holds the length and the text starts at t + 1.
        unsigned char const* t = doc.LineText(i);
        out += doc.LineRevision(i) + "|" + std::string((char const*)t + 1, t[0]) + "\n";
    }
    return out;
}

std::string Fork(std::vector<uint8_t> const& second)
{
    CResourceFile fork;
    // Resource 128 is the same in every fork built here, so between two revisions only resource
    // 129 can change.
    EXPECT_EQ(noErr, fork.Add(FourCC("STR "), 128, "Hello", std::vector<uint8_t>(20, 'a'), resPurgeable));
    EXPECT_EQ(noErr, fork.Add(FourCC("STR "), 129, nullptr, second, 0));
    return rbltest::Encode(fork, FourCC("TEXT"), FourCC("ttxt"));
}

class RBLAnnotationBozoTest : public rbltest::LogFixture {};

} // namespace

TEST_F(RBLAnnotationBozoTest, ShowsTheResourcesOfARealAnnotation)
{
    fwtest::CvsRig& rig = fwtest::CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    // The first revision holds "x" in resource 129 and the commit below changes it to "yz". Lines
    // of resource 128 stay at 1.1, while every line of 129 takes 1.2.
    ASSERT_TRUE(rig.AddModule("rblanno", {{"res.rbl", Fork({'x'})}}));
    const std::string work = rig.NewFolder("rblanno");
    ASSERT_EQ(fwtest::ServerText(rig.Repo(), {"checkout", "rblanno"}, work).status, 0);
    ASSERT_TRUE(fwtest::WriteFile(work + "/rblanno/res.rbl", Fork({'y', 'z'})));
    ASSERT_EQ(fwtest::ServerText(rig.Repo(), {"commit", "-m", "second"}, work + "/rblanno").status, 0);

    const fwtest::SServerText text = fwtest::ServerText(rig.Repo(), {"annotate", "res.rbl"}, work + "/rblanno");
    ASSERT_EQ(text.status, 0) << text.output;
    CRBLAnnotationBozo doc(8, nullptr, nullptr);
    // Only the 'M' lines of the server output are annotation lines, and each must be accepted.
    for (std::string const& l : text.Of('M'))
        ASSERT_TRUE(doc.AddLine(l.c_str())) << l;
    const std::string hex = "........   0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f  0123456789abcdef\n";
    EXPECT_EQ("1.1|!RBLFnwr\n"
              "1.1|*VER:0000\n"
              "1.1|*TC:54455854:74747874 (Type/Creator: TEXT/ttxt)\n"
              "1.1|STR ,   128\n"
              "1.1|Name:       \xD2Hello\xD3\n"
              "1.1|Length:     20 bytes.\n"
              "1.1|Attributes: purgeable.\n"
              "1.1|" +
                  hex +
                  "1.1|00000000  61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61  aaaaaaaaaaaaaaaa\n"
                  "1.1|00000010  61 61 61 61                                      aaaa            \n"
                  "1.2|STR ,   129\n"
                  "1.2|Name:       \xD2\xD3\n"
                  "1.2|Length:     2 bytes.\n"
                  "1.2|" +
                  hex + "1.2|00000000  79 7a                                            yz              \n",
              Shown(doc));
}

TEST_F(RBLAnnotationBozoTest, LinesThatDoNotDecode)
{
    CRBLAnnotationBozo doc(8, nullptr, nullptr);
    // Every malformed line is still accepted. The expected output shows no line for "#", the short
    // type and creator line as it stands, and labelled lines for an undecodable head and stray
    // text.
    for (char const* l : {"1.1 (u 01-Jan-26): #", "1.1 (u 01-Jan-26): *TC:5445:", "1.1 (u 01-Jan-26): Zzzz",
                          "1.1 (u 01-Jan-26): 123", "1.1 (u 01-Jan-26): "})
        ASSERT_TRUE(doc.AddLine(l)) << l;
    EXPECT_EQ("1.1|*TC:5445:\n1.1|Bad resource head:Zzzz\n1.1|Unexpected:123\n1.1|Unexpected:\n", Shown(doc));
}
