// Files committed by a thread bound to a sandbox arrive in the repository of
// a real cvs server in their storage formats: text with its line ends
// converted, binary files byte for byte, AppleSingle and RBL as the encoders
// write them.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "CvsRig.h"
#include "SandboxProbe.h"
#include "ScratchFolder.h"
#include "ThreadScene.h"
#include "macformats/AppleSingleEncoder.h"
#include "macformats/RBLWriter.h"
#include "platform/ResourceFile.h"

using namespace fwtest;
using namespace std::chrono_literals;

namespace {

constexpr OSType kType = 0x54455354;    // 'TEST'
constexpr OSType kCreator = 0x46577274; // 'FWrt'

// Gives the file a resource fork of two resources and a type and creator.
void AddForks(std::string const& path)
{
    FSSpec spec;
    ASSERT_EQ(FSMakeFSSpecFromPath(path, &spec), noErr);
    CResourceFile fork;
    ASSERT_EQ(fork.Add(0x53545220, 128, "Hi", {0x02, 0x6F, 0x6B}, 0x20), noErr); // 'STR '
    ASSERT_EQ(fork.Add(0x49434E23, -4000, nullptr, std::vector<uint8_t>(300, 0x0D)), noErr);
    ASSERT_EQ(FSpWriteResourceFile(spec, fork), noErr);
    FInfo info{};
    ASSERT_EQ(FSpGetFInfo(spec, &info), noErr);
    info.fdType = kType;
    info.fdCreator = kCreator;
    ASSERT_EQ(FSpSetFInfo(spec, &info), noErr);
}

std::string Bytes(std::vector<uint8_t> const& v)
{
    return std::string(v.begin(), v.end());
}

} // namespace

TEST(SendModified, CommitStoresEveryFormatFaithfully)
{
    CvsRig rig;
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    ASSERT_TRUE(rig.AddModule(
        "sm",
        {{"text.txt", "old\n"}, {"dos.txt", "old\n"}, {"bin.dat", "old"}, {"mac.as", "old"}, {"res.rbl", "old"}}));
    std::string out;
    std::string const work = rig.NewFolder("kb");
    ASSERT_EQ(rig.Cvs({"checkout", "sm"}, work, &out), 0) << out;
    ASSERT_EQ(rig.Cvs({"admin", "-kb", "sm/bin.dat", "sm/mac.as"}, work, &out), 0) << out;

    std::string const binary("b\r\n\0\rz\r", 7);
    // Written elsewhere: CR LF line ends, one pair across the boundary of two
    // pieces of the transfer buffer (4000 bytes), and a last line without LF.
    std::string const dos = "one\r\n\r\n" + std::string(3990, 'x') + "\r\ntwo\r";
    std::string const dosStored = "one\n\n" + std::string(3990, 'x') + "\ntwo\n";
    CScratchFolder dir;
    using F = SSandboxFile;
    auto tree = MakeSandbox(dir.Path(), rig.Repo(), {{"", "sm"}},
                            {{"bin.dat", binary, F::kModified, "1.1.1.1", "-kb"},
                             {"dos.txt", dos, F::kModified, "1.1.1.1"},
                             {"mac.as", "data\rfork\r", F::kModified, "1.1.1.1", "-kb", 'a'},
                             {"res.rbl", "not stored", F::kModified, "1.1.1.1", "", 'r'},
                             {"text.txt", "one\rtwo\r", F::kModified, "1.1.1.1"}});
    ASSERT_TRUE(tree);
    AddForks(dir / "top/mac.as");
    AddForks(dir / "top/res.rbl");
    CCVSVInfTree* top = SandboxTop(tree.get());
    top->mSelected = 1;

    // What the program's encoders make of the two Mac files.
    FSSpec spec;
    std::vector<uint8_t> appleSingle;
    ASSERT_EQ(FSMakeFSSpecFromPath(dir / "top/mac.as", &spec), noErr);
    ASSERT_TRUE(CAppleSingleEncoder::Encode(spec, "mac.as", appleSingle));
    CRBLWriter rbl("res.rbl");
    ASSERT_EQ(FSMakeFSSpecFromPath(dir / "top/res.rbl", &spec), noErr);
    ASSERT_TRUE(rbl.EncodeFile(spec));

    ThreadScene scene;
    auto* job = new CCVSJob;
    job->AddLine("Argument -m\n");
    job->AddLine("Argument sent by the engine\n");
    std::vector<std::string> checkedIn;
    auto* t = new CSandboxProbe(job, LocalProfile(rig.Repo()), &scene.mBreaker, tree.get(), "ci\n");
    t->mCheckedIn = &checkedIn;
    t->Resume();
    ASSERT_TRUE(scene.RunToEnd(60s)) << scene.Dump();
    EXPECT_TRUE(scene.Logged("OK.")) << scene.Dump();
    EXPECT_EQ(checkedIn, (std::vector<std::string>{"/bin.dat/1.2//-kb/", "/dos.txt/1.2///", "/mac.as/1.2//-kb/",
                                                   "/res.rbl/1.2///", "/text.txt/1.2///"}));

    EXPECT_EQ(rig.HeadContents("sm/text.txt"), "one\ntwo\n");
    EXPECT_EQ(rig.HeadContents("sm/bin.dat"), binary);
    EXPECT_EQ(rig.HeadContents("sm/dos.txt"), dosStored);
    EXPECT_EQ(rig.HeadContents("sm/mac.as"), Bytes(appleSingle));
    EXPECT_EQ(rig.HeadContents("sm/res.rbl"), rbl.Text());
}

namespace {

// An import of the files of `folder` as module `module`: each file goes out
// with SendModified, a binary one ("*.bin") after a "Kopt -kb" request, as
// the import and add operations send them.
class CImportProbe : public CCVSClientNonSessThread {
public:
    CImportProbe(CLoginProfile const& profile, CCVSThreadBreaker* breaker, CCVSVInfTree* folder, std::string module)
        : CCVSClientNonSessThread(new CCVSJob, profile, "", breaker), mFolder(folder), mModule(std::move(module))
    {
    }
    bool SendRequests(CCVSJob*, char*) override
    {
        CString const repository = AskRoot() + "/" + mModule.c_str();
        Send("Directory .\n");
        SendLine("", repository);
        Send("Argument -m\nArgument imported\n");
        SendLine("Argument ", mModule.c_str());
        Send("Argument fw\nArgument start\n");
        for (CCVSVInfTree* file : mFolder->Contents()->mChildren) {
            std::string const name = file->mName.c_str();
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bin") == 0)
                Send("Kopt -kb\n");
            if (!SendModified(file))
                return false;
        }
        Send("Directory .\n");
        SendLine("", repository);
        SendCommand();
        return true;
    }
    void SendCommand() override { Send("import\n"); }

private:
    CCVSVInfTree* mFolder;
    std::string mModule;
};

} // namespace

// A file with no entry yet (added or imported) takes its line ends from the
// "Kopt" request before it: a binary one keeps its carriage returns.
TEST(SendModified, KoptDecidesTheLineEndsOfANewFile)
{
    CvsRig rig;
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    std::string const binary("\r\n\x01\r", 4);
    CScratchFolder dir;
    using F = SSandboxFile;
    auto tree = MakeSandbox(
        dir.Path(), rig.Repo(), {{"", "imp"}},
        {{"a.txt", "one\rtwo\r", F::kNotInCVS}, {"n.bin", binary, F::kNotInCVS}, {"z.txt", "last\r", F::kNotInCVS}});
    ASSERT_TRUE(tree);

    ThreadScene scene;
    auto* t = new CImportProbe(LocalProfile(rig.Repo()), &scene.mBreaker, SandboxTop(tree.get()), "imp");
    t->Resume();
    ASSERT_TRUE(scene.RunToEnd(60s)) << scene.Dump();
    EXPECT_TRUE(scene.Logged("OK.")) << scene.Dump();
    EXPECT_EQ(rig.HeadContents("imp/a.txt"), "one\ntwo\n");
    EXPECT_EQ(rig.HeadContents("imp/n.bin"), binary);
    // The option held for one file only.
    EXPECT_EQ(rig.HeadContents("imp/z.txt"), "last\n");
}
