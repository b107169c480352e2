// Two users change neighbouring resources of one file stored as RBL; the cvs
// command line client merges the second change into the first on update, and
// the merged text reads back as a fork with both changes.
#include "macformats/RBLReader.h"
#include "macformats/RBLWriter.h"

#include "RBLTestSupport.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

using rbltest::CCollector;

std::string Shell(std::string const& cmd, int* status) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    *status = pclose(p);
    return out;
}

void WriteText(std::string const& path, std::string const& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

std::string ReadText(std::string const& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string Encode(CResourceFile const& fork) {
    CRBLWriter writer("f.rsrc");
    EXPECT_TRUE(writer.Encode(FourCC("rsrc"), FourCC("RSED"), fork));
    return writer.Text();
}

class RBLMergeTest : public rbltest::LogFixture {
protected:
    // Runs cvs on the scratch repository in a folder of the scratch folder.
    std::string Cvs(std::string const& in, std::string const& args, int expect = 0) {
        int status = -1;
        std::string out = Shell("cd '" + mDir / in + "' && cvs -f -q -d '" + mDir / "repo" + "' " + args, &status);
        EXPECT_EQ(expect, status) << args << "\n" << out;
        return out;
    }
    rbltest::ScratchDir mDir;
};

TEST_F(RBLMergeTest, NeighbouringResourcesMergeCleanly) {
    int status = -1;
    Shell("cvs --version", &status);
    if (status != 0) GTEST_SKIP() << "no cvs command line client";

    CResourceFile base;
    for (int16_t id = 1; id <= 6; ++id) {
        std::string text = "resource " + std::to_string(id);
        ASSERT_EQ(noErr, base.Add(FourCC("STR "), id, ("name " + std::to_string(id)).c_str(),
                                  std::vector<uint8_t>(text.begin(), text.end()), 0));
    }
    ASSERT_EQ(0, mkdir((mDir / "import").c_str(), 0755));
    WriteText(mDir / "import/f.rsrc", Encode(base));
    Cvs("", "init");
    Cvs("import", "import -ko -m start mod vendor start");
    Cvs("", "checkout -d alice mod");
    Cvs("", "checkout -d bob mod");

    // Alice changes resource 3 and commits; Bob changes resource 4.
    CResourceFile alice = base;
    ASSERT_EQ(noErr, alice.Put(FourCC("STR "), 3, nullptr, {'A', 'l', 'i', 'c', 'e'}));
    WriteText(mDir / "alice/f.rsrc", Encode(alice));
    Cvs("alice", "commit -m alice");

    CResourceFile bob = base;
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
    EXPECT_FALSE(reader.HadRepositorySide());
    EXPECT_EQ(FourCC("rsrc"), reader.FileType());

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

}  // namespace
