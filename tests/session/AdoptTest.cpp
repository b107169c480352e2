// fw-adopt on a real checkout of the command-line client: the sandbox it
// makes opens as a session, with the states the demo relies on.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CvsRig.h"
#include "SessionScene.h"
#include "platform/MacFiles.h"

using namespace fwtest;

namespace {

// SessionScene supplies the scratch folder, P, Open and LastAlert used below.
class AdoptTest : public SessionScene {};

TEST_F(AdoptTest, ACommandLineCheckoutBecomesASandboxWithTheDemosStates)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    ASSERT_TRUE(rig.AddModule("adoptmod", {{"hello.c", "int x;\n"}, {"docs/notes.txt", "n\n"}, {"a.c", "a\n"}}));
    std::string out;
    // The module is checked out with the real client into the scratch folder.
    ASSERT_EQ(rig.Cvs({"checkout", "adoptmod"}, mScratch.Path(), &out), 0) << out;
    std::string const top = P("adoptmod");
    // Paths are wrapped in single quotes so a folder with spaces reaches the tool as one argument.
    ASSERT_EQ(std::system(("'" + std::string(FW_ADOPT) + "' '" + top + "'").c_str()), 0);
    // The client's CVS folders are removed after adoption, so the session opens from what fw-adopt
    // wrote alone.
    std::filesystem::remove_all(top + "/CVS");
    std::filesystem::remove_all(top + "/docs/CVS");
    // A day of work.
    std::ofstream(top + "/hello.c", std::ios::app) << "/* changed */\n";
    // Access time is set to now and modification time a minute ahead, so the change differs from
    // the recorded date.
    struct timespec const later[2] = {{0, UTIME_NOW}, {::time(nullptr) + 60, 0}};
    ::utimensat(AT_FDCWD, (top + "/hello.c").c_str(), later, 0);
    // One lost file and two files not under CVS, scratch.txt and "Read Me", give the counts
    // checked below.
    std::filesystem::remove(top + "/docs/notes.txt");
    std::ofstream(top + "/scratch.txt") << "new\n";
    std::ofstream(top + "/Read Me") << "mac\r";
    ASSERT_EQ(std::system(("'" + std::string(FW_ADOPT) + "' --finder '" + top + "/Read Me' TEXT ttxt").c_str()), 0);

    CCVSSession* s = Open(top);
    ASSERT_NE(s, nullptr) << LastAlert();
    CCVSVInfTree* t = s->Top();
    EXPECT_STREQ(s->CVSRoot().c_str(), rig.Repo().c_str());
    EXPECT_STREQ(s->CVSRepository().c_str(), "adoptmod");
    EXPECT_EQ(t->NumModified(true), 1u);
    EXPECT_EQ(t->NumLost(true), 1u);
    EXPECT_EQ(t->NumNonCVS(true), 2u);
    // Files imported by the checkout carry revision 1.1.1.1.
    EXPECT_STREQ(t->FindFile("a.c")->mRevision.c_str(), "1.1.1.1");
    EXPECT_TRUE(t->FindFile("docs")->IsCVSDir());
    EXPECT_STREQ(t->FindFile("docs")->CVSRepository().c_str(), "adoptmod/docs");
    CCVSVInfTree* mac = t->FindFile("Read Me");
    ASSERT_NE(mac, nullptr);
    EXPECT_EQ(mac->mType, 0x54455854u);
    EXPECT_EQ(mac->mCreator, 0x74747874u);
}

} // namespace
