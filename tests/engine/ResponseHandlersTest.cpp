// The handlers of the entry and folder responses, played by a scripted server,
// read back from the information files they leave.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "ReceiveThread.h"
#include "ScratchFolder.h"
#include "ScriptedProfiles.h"
#include "ScriptedServer.h"
#include "ThreadScene.h"
#include "sandbox/Scan.h"

using namespace fwtest;
using namespace std::chrono_literals;

namespace {

// Runs one checkout of "mod" into folder against the scripted server; an ASSERT failure here
// returns only from this helper, so callers read the scene and the disk afterwards to judge the
// outcome.
void RunCheckout(ThreadScene& scene, ScriptedCvsServer const& server, std::string const& folder)
{
    auto* t = new CReceiveThread(new CCVSJob, ScriptedLocalProfile(server), &scene.mBreaker, folder,
                                 CheckoutLines("mod"), "co\n");
    t->Resume();
    ASSERT_TRUE(scene.RunToEnd(30s)) << scene.Dump();
}

} // namespace

TEST(ResponseHandlers, EntriesAndFolderStatesReachTheInformationFile)
{
    CScratchFolder sandbox("fwhandlers");
    // keep.txt exists with mode 0600 before the conversation, so Checked-in, Mode and Copy-file
    // all act on an existing working file whose mode change can be seen afterwards.
    ASSERT_TRUE(WriteFile(sandbox / "mod/keep.txt", "precious\n"));
    ASSERT_EQ(chmod((sandbox / "mod/keep.txt").c_str(), 0600), 0);
    // After the "co" request each "send" line plays one response together with its following
    // lines, joined by the escaped newlines; Notified names the file by an absolute path, and
    // Copy-file asks for a backup of keep.txt.
    ScriptedCvsServer server("skip-to co\n"
                             "send Clear-sticky mod/\\nmod/\\n\n"
                             "send Mode u=rw,g=rw,o=rw\\nChecked-in mod/\\nmod/keep.txt\\n/keep.txt/1.5///\\n\n"
                             "send New-entry mod/\\nmod/new.txt\\n/new.txt/0//-kb/\\n\n"
                             "send Set-sticky mod/\\nmod/\\nTrel1\\n\n"
                             "send Set-static-directory mod/\\nmod/\\n\n"
                             "send Notified mod/\\n/r/mod/keep.txt\\n\n"
                             "send Copy-file mod/\\nmod/keep.txt\\n.#keep.txt.1.5\\n\n"
                             "send ok\\n\n");
    ASSERT_TRUE(server.Ok()) << server.Error();
    ThreadScene scene;
    RunCheckout(scene, server, sandbox.Path());
    // The notify response is only logged, at level 3; nothing on disk changes for it.
    EXPECT_TRUE(scene.Logged("Received and ignored notify response for file " + Quoted("mod/keep.txt") + ".", 3))
        << scene.Dump();
    // Checked-in only updates the entry, so the working file keeps its content.
    EXPECT_EQ(ReadFile(sandbox / "mod/keep.txt"), "precious\n");
    // The backup is named after the revision the sandbox has, not the server.
    EXPECT_EQ(ReadFile(sandbox / "mod/keep-1.5work.txt"), "precious\n");
    // The mode's group and other write bits are dropped.
    struct stat st;
    ASSERT_EQ(stat((sandbox / "mod/keep.txt").c_str(), &st), 0);
    // The response asks for 0666; with group and other write cleared, 0666 becomes 0644.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    bool ok = false;
    // The sandbox is read back from disk; root owns the whole tree, so top, keep and added point
    // into it and are used only before the final delete.
    CCVSVInfTree* root = NewSandboxTree(sandbox / "mod", ok);
    ASSERT_NE(root, nullptr);
    CCVSVInfTree* top = SandboxTop(root);
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->IsCVSDir());
    EXPECT_EQ(std::string(top->CVSRepository().c_str()), "mod");
    EXPECT_EQ(std::string(top->mTag.c_str()), "Trel1");
    // Set-static-directory is recorded as mStatic 1 on the top folder, and Set-sticky as its tag.
    EXPECT_EQ(top->Contents()->mStatic, 1);
    CCVSVInfTree* keep = top->FindFile(CString("keep.txt"));
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(std::string(keep->mRevision.c_str()), "1.5");
    CCVSVInfTree* added = top->FindFile(CString("new.txt"));
    ASSERT_NE(added, nullptr);
    // New-entry leaves an entry with revision "0" and the "-kb" option, the form of an added file
    // not yet committed.
    EXPECT_EQ(std::string(added->mRevision.c_str()), "0");
    EXPECT_EQ(std::string(added->mOptions.c_str()), "-kb");
    delete root;
}

TEST(ResponseHandlers, AForeignInformationFileInTheWayEndsTheConversation)
{
    CScratchFolder sandbox("fwforeign");
    // A foreign information file with unknown content sits where the client keeps mod's
    // information.
    ASSERT_TRUE(WriteFile(sandbox / "mod/CVS.sandboxinfo/CVS", "9\n"));
    ScriptedCvsServer server("skip-to co\n"
                             "send Set-sticky mod/\\nmod/\\nTrel1\\n\n"
                             "send Created mod/\\nmod/good.txt\\n/good.txt/1.1///\\nu=rw,g=r,o=r\\n5\\ngood\\n\n"
                             "send ok\\n\n");
    ASSERT_TRUE(server.Ok()) << server.Error();
    ThreadScene scene;
    RunCheckout(scene, server, sandbox.Path());
    // The clash is logged at level 4 and ends the conversation before the Created response is
    // carried out.
    EXPECT_TRUE(scene.Logged("There is a CVS file in the way in folder " + Quoted("mod") + ".", 4)) << scene.Dump();
    EXPECT_TRUE(scene.Logged("Failure.")) << scene.Dump();
    EXPECT_EQ(ReadFile(sandbox / "mod/good.txt"), "");
    // The foreign file is left exactly as it was.
    EXPECT_EQ(ReadFile(sandbox / "mod/CVS.sandboxinfo/CVS"), "9\n");
}
