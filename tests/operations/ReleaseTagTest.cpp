// Release and tag of a selection through the session, against the real
// server: what is deleted (and what never is), the confirmations, a release
// whose connection is cut, and tags and branches seen by the command-line
// client.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <filesystem>

#include "../engine/ThreadScene.h"
#include "CheckoutFixture.h"
#include "InfoScene.h"
#include "foundation/CommandNumbers.h"
#include "operations/TagReleaseCommands.h"
#include "operations/UpdateOptions.h"

using namespace fwtest;

namespace {

// lstat rather than stat: a symbolic link counts as present even when its target is gone, and a
// link is never followed to what it points at.
bool Exists(std::string const& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Answers the tag dialog from a queue. Each call takes the oldest choice, so a test pushes one
// choice per tag command it runs. Once the queue is empty the dialog answers false.
class CScriptedTagDialogs : public CTagDialogs {
public:
    bool TagDialog(CCVSSession&, STagChoice& choice) override
    {
        if (choices.empty())
            return false;
        choice = choices.front();
        choices.pop_front();
        return true;
    }
    std::deque<STagChoice> choices;
};

// A local server that passes everything on to cvs until the release
// request comes; then it either goes away at once (`cut`) or keeps the
// connection open without ever answering. It leaves the file "release-seen"
// beside itself then.
std::string ReleaseBreakingServer(std::string const& dir, bool cut)
{
    // Each server variable becomes an export line at the head of the script, so the cvs started by
    // the script gets the same environment as the rig's own server.
    std::string env;
    for (auto const& e : CvsRig::ServerEnvironment())
        env += "export " + e + "\n";
    // The script keeps every byte it has read in `seen`, so a release request split across two
    // reads is still found. The chunk holding the request is checked before it is forwarded, so
    // cvs never receives it. cvs is then killed and the marker file is written. With `cut` the
    // script exits and the client sees the connection close. Otherwise the script reads and drops
    // input until the client closes, and never answers.
    return WriteScript(dir, "release-server",
                       env +
                           "exec python3 -c '\n"
                           "import os, subprocess\n"
                           "p = subprocess.Popen([\"cvs\", \"-f\", \"server\"], stdin=subprocess.PIPE)\n"
                           "seen = b\"\"\n"
                           "while True:\n"
                           "    b = os.read(0, 65536)\n"
                           "    if not b:\n"
                           "        break\n"
                           "    seen += b\n"
                           "    if b\"\\nrelease\\n\" in seen:\n"
                           "        open(\"" +
                           dir +
                           "/release-seen\", \"w\").close()\n"
                           "        p.kill()\n"
                           "        p.wait()\n"
                           "        if " +
                           (cut ? "True" : "False") +
                           ":\n"
                           "            os._exit(0)\n"
                           "        while os.read(0, 65536):\n"
                           "            pass\n"
                           "        os._exit(0)\n"
                           "    p.stdin.write(b)\n"
                           "    p.stdin.flush()\n"
                           "p.stdin.close()\n"
                           "p.wait()\n"
                           "'\n");
}

class ReleaseTagTest : public InfoScene {
protected:
    // The scripted dialogs are installed only after the base scene is set up. Each test fills
    // `mTagDialogs.choices` before running a tag command.
    void SetUp() override
    {
        InfoScene::SetUp();
        SetTagDialogs(&mTagDialogs);
    }
    // The dialogs and the update hook are cleared before the base teardown. Otherwise a later test
    // would meet this test's queue and lambda.
    void TearDown() override
    {
        SetTagDialogs(nullptr);
        UpdateHooks().updateDialog = {};
        InfoScene::TearDown();
    }

    // A sandbox of a fresh module with a file at the top and two folders.
    std::string Sandbox(std::string const& folder)
    {
        // The counter is shared by every test in the process, so each sandbox gets its own module,
        // e.g. reltag1, then reltag2. Tags, branches and commits from one test never show up in
        // another.
        static int serial = 0;
        std::string const module = "reltag" + std::to_string(++serial);
        EXPECT_TRUE(mRig.AddModule(module, {{"top.txt", "top\n"},
                                            {"sub/a.txt", "a\n"},
                                            {"sub/b.txt", "b\n"},
                                            {"sub/deep/c.txt", "c\n"},
                                            {"other/x.txt", "x\n"}}));
        mModule = module;
        std::string const top = CheckOut(module, folder);
        // Only the program's own sandbox information stays, as after a
        // checkout by the program.
        for (std::string const& admin : FindNamed(top, "CVS"))
            if (admin.find("CVS.sandboxinfo") == std::string::npos)
                RemoveTree(admin);
        return top;
    }

    // Changes a file so that the sandbox sees it as modified.
    void Modify(CCVSSession* s, std::string const& path)
    {
        WriteFile(path, "changed\n");
        // The modification time is pushed 30 seconds past what was just written. The new date then
        // differs from the recorded one even when the write falls in the same second as the
        // checkout.
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(30));
        EXPECT_FALSE(s->RebuildView());
    }

    std::string Tags(std::string const& file)
    {
        std::string out;
        EXPECT_EQ(mRig.Cvs({"-Q", "rlog", "-h", mModule + "/" + file}, {}, &out), 0) << out;
        std::size_t const from = out.find("symbolic names:");
        std::size_t const to = out.find("keyword substitution:");
        return from == std::string::npos || to == std::string::npos ? out : out.substr(from, to - from);
    }

    CScriptedTagDialogs mTagDialogs;
    // The module of the last Sandbox call, which Tags uses to build the repository path.
    std::string mModule;
};

TEST_F(ReleaseTagTest, ReleaseDeletesWhatCvsKnowsAndKeepsWhatItDoesNot)
{
    ASSERT_TRUE(mRig.Ok()) << mRig.Error();
    std::string const top = Sandbox("sb");
    ASSERT_FALSE(top.empty());
    // An unversioned file two levels down is what must keep sub and sub/deep on disk.
    WriteFile(top + "/sub/deep/unknown.txt", "not in CVS\n");
    CCVSSession* s = OpenSandbox(top);
    ASSERT_NE(s, nullptr) << LastAlert();

    // Only alerts from this run are counted, so exactly one means just the general confirmation:
    // nothing is modified here.
    mAlerts.Forget();
    ASSERT_TRUE(Run(s, kCmdRelease, {"sub", "other"}));
    ASSERT_EQ(mAlerts.Shown().size(), 1u);
    EXPECT_EQ(mAlerts.Shown()[0].second, "Are you sure you want to release the selected items?");
    ExpectNoMessageAbove(kLogNotable);

    EXPECT_FALSE(Exists(top + "/other")) << "a clean folder goes entirely";
    for (char const* gone :
         {"sub/a.txt", "sub/b.txt", "sub/deep/c.txt", "sub/CVS.sandboxinfo", "sub/deep/CVS.sandboxinfo"})
        EXPECT_FALSE(Exists(top + "/" + gone)) << gone;
    // The folders that hold an unknown file stay, without sandbox information.
    EXPECT_EQ(ReadFile(top + "/sub/deep/unknown.txt"), "not in CVS\n");
    EXPECT_TRUE(Exists(top + "/top.txt"));
    EXPECT_TRUE(Exists(top + "/CVS.sandboxinfo"));
    // The window shows the sandbox as it is now.
    ASSERT_EQ(CCVSSession::Sessions().size(), 1u);
    CCVSVInfTree* sub = s->Top()->FindFile("sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_FALSE(sub->IsCVSDir());
    EXPECT_EQ(s->Top()->FindFile("other"), nullptr);
}

TEST_F(ReleaseTagTest, ReleaseKeepsFilesTheRepositoryCannotGiveBack)
{
    ASSERT_TRUE(mRig.Ok()) << mRig.Error();
    std::string const top = Sandbox("keep");
    ASSERT_FALSE(top.empty());
    CCVSSession* s = OpenSandbox(top);
    ASSERT_NE(s, nullptr) << LastAlert();
    // The disk has moved on since the window last looked at a.txt, and
    // b.txt was added but never committed.
    CCVSVInfTree* a = s->Top()->FindFile("sub/a.txt");
    CCVSVInfTree* b = s->Top()->FindFile("sub/b.txt");
    ASSERT_TRUE(a && b);
    // The recorded date is moved 100 seconds off the disk's date, so the file no longer matches
    // what the window last saw.
    a->mModDate -= 100;
    // Revision "0" marks b.txt as added but never committed.
    b->mRevision = CString("0");
    ASSERT_TRUE(Run(s, kCmdRelease, {"sub"}));
    EXPECT_EQ(ReadFile(top + "/sub/a.txt"), "a\n");
    EXPECT_EQ(ReadFile(top + "/sub/b.txt"), "b\n");
    // The folder with only unchanged, committed files still goes, while its parent keeps the two
    // files.
    EXPECT_FALSE(Exists(top + "/sub/deep"));
    EXPECT_FALSE(Exists(top + "/sub/CVS.sandboxinfo"));
}

TEST_F(ReleaseTagTest, ReleaseWithModifiedFilesAsksAndCancelDeletesNothing)
{
    ASSERT_TRUE(mRig.Ok()) << mRig.Error();
    std::string const top = Sandbox("sb");
    ASSERT_FALSE(top.empty());
    CCVSSession* s = OpenSandbox(top);
    ASSERT_NE(s, nullptr) << LastAlert();
    Modify(s, top + "/sub/a.txt");
    Modify(s, top + "/sub/deep/c.txt");

    struct Case {
        std::vector<std::string> selection;
        char const* question;
    };
    // sub/deep holds one modified file (c.txt), and sub holds both a.txt and c.txt, which gives
    // the singular and plural questions.
    for (Case const& c :
         {Case{{"sub/deep"}, "There is 1 modified file that would be deleted, if you continue. Release anyway?"},
          Case{{"sub"}, "There are 2 modified files that would be deleted, if you continue. Release anyway?"}}) {
        mAlerts.Forget();
        // The second button is picked, and the checks below require that nothing is deleted after
        // it.
        mAlerts.Answer(2);
        ASSERT_TRUE(Run(s, kCmdRelease, c.selection));
        ASSERT_EQ(mAlerts.Shown().size(), 1u);
        EXPECT_EQ(mAlerts.Shown()[0].second, c.question);
        EXPECT_EQ(ReadFile(top + "/sub/a.txt"), "changed\n");
        EXPECT_TRUE(Exists(top + "/sub/deep/CVS.sandboxinfo"));
    }
    // Confirmed, the modified files go with the rest.
    mAlerts.Forget();
    // No answer is set this time, and the test expects the question once and all of sub gone.
    ASSERT_TRUE(Run(s, kCmdRelease, {"sub"}));
    EXPECT_EQ(mAlerts.Shown().size(), 1u);
    EXPECT_FALSE(Exists(top + "/sub"));
}

TEST_F(ReleaseTagTest, ReleasingTheSandboxItselfClosesItsSession)
{
    ASSERT_TRUE(mRig.Ok()) << mRig.Error();
    std::string const top = Sandbox("whole");
    ASSERT_FALSE(top.empty());
    CCVSSession* s = OpenSandbox(top);
    ASSERT_NE(s, nullptr) << LastAlert();
    // The empty path selects the sandbox top itself.
    FaceOf(s).selected = {""};
    // The face pointer is taken before the command because the session is destroyed once the
    // release ends.
    CFakeFace* face = &FaceOf(s);
    ASSERT_TRUE(s->ObeyCommand(kCmdRelease, nullptr));
    // Waits up to 60 seconds for the session list to empty.
    ASSERT_TRUE(mLoop.RunUntil([] { return CCVSSession::Sessions().empty(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(face->gone);
    EXPECT_FALSE(Exists(top));
    ExpectNoMessageAbove(kLogNotable);
}

TEST_F(ReleaseTagTest, ReleaseWhoseConnectionIsCutDeletesNothing)
{
    ASSERT_TRUE(mRig.Ok()) << mRig.Error();
    std::string const top = Sandbox("cut");
    ASSERT_FALSE(top.empty());
    // A server that goes away when the release comes.
    CScratchFolder scripts("fw-cut");
    std::string const command = ReleaseBreakingServer(scripts.Path(), true);
    // The profile is added to the host before the sandbox is opened, so the session connects
    // through the breaking server.
    auto* p = new CLoginProfile(LocalProfile(mRig.Repo(), command));
    mHost.profiles.append(p);
    CCVSSession* s = OpenSandbox(top);
    ASSERT_NE(s, nullptr) << LastAlert();

    ASSERT_TRUE(Run(s, kCmdRelease, {"sub"}));
    for (char const* kept : {"sub/a.txt", "sub/deep/c.txt", "sub/CVS.sandboxinfo", "sub/deep/CVS.sandboxinfo"})
        EXPECT_TRUE(Exists(top + "/" + kept)) << kept;
    CCVSVInfTree* sub = s->Top()->FindFile("sub");
    ASSERT_NE(sub, nullptr);
    // The folder stays a CVS folder in the window as well as on disk.
    EXPECT_TRUE(sub->IsCVSDir());
    bool failureTold = false;
    // Any console entry at error level or above counts as the failure being reported.
    for (unsigned long i = 0; i < mConsole.Count(); ++i) {
        short level = 0;
        mConsole.AskEntry(i, &level);
        failureTold |= level >= kLogError;
    }
    EXPECT_TRUE(failureTold);
}

TEST_F(ReleaseTagTest, ReleaseStoppedWhileTheServerIsSilentDeletesNothing)
{
    ASSERT_TRUE(mRig.Ok()) << mRig.Error();
    std::string const top = Sandbox("stopped");
    ASSERT_FALSE(top.empty());
    CScratchFolder scripts("fw-hold");
    mHost.profiles.append(new CLoginProfile(LocalProfile(mRig.Repo(), ReleaseBreakingServer(scripts.Path(), false))));
    CCVSSession* s = OpenSandbox(top);
    ASSERT_NE(s, nullptr) << LastAlert();

    FaceOf(s).selected = {"sub"};
    ASSERT_TRUE(s->ObeyCommand(kCmdRelease, nullptr));
    // Waiting for the marker ensures the stop arrives while the release request is outstanding,
    // not before it is sent.
    ASSERT_TRUE(mLoop.RunUntil([&] { return Exists(scripts / "release-seen"); }, std::chrono::seconds(60)));
    // The release thread must still be running, which shows the server has not answered.
    ASSERT_FALSE(s->HasNoThreads());
    ASSERT_TRUE(s->ObeyCommand(kCmdStop, nullptr));
    // Files are checked only after every thread has ended, so a late deletion would still be
    // caught.
    ASSERT_TRUE(mLoop.RunUntil([&] { return s->HasNoThreads(); }, std::chrono::seconds(60)));
    for (char const* kept : {"sub/a.txt", "sub/b.txt", "sub/deep/c.txt", "sub/CVS.sandboxinfo"})
        EXPECT_TRUE(Exists(top + "/" + kept)) << kept;
    CCVSVInfTree* sub = s->Top()->FindFile("sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->IsCVSDir());
}

TEST_F(ReleaseTagTest, TagBranchAndDeleteReachTheRepositoryAndAnUpdateFollowsTheBranch)
{
    ASSERT_TRUE(mRig.Ok()) << mRig.Error();
    std::string const top = Sandbox("tags");
    ASSERT_FALSE(top.empty());
    CCVSSession* s = OpenSandbox(top);
    ASSERT_NE(s, nullptr) << LastAlert();

    // A tag on the whole sandbox, a non-recursive one on a folder.
    mTagDialogs.choices.push_back({.name = "rel1"});
    ASSERT_TRUE(Run(s, kCmdTag, {""}));
    mTagDialogs.choices.push_back({.recursive = false, .name = "shallow"});
    ASSERT_TRUE(Run(s, kCmdTag + 100, {"sub"}));
    ExpectNoMessageAbove(kLogNotable);
    EXPECT_NE(Tags("top.txt").find("rel1: 1.1.1.1"), std::string::npos) << Tags("top.txt");
    EXPECT_NE(Tags("sub/deep/c.txt").find("rel1: 1.1.1.1"), std::string::npos);
    EXPECT_NE(Tags("sub/a.txt").find("shallow: 1.1.1.1"), std::string::npos);
    // The non-recursive tag reaches sub/a.txt but not sub/deep/c.txt.
    EXPECT_EQ(Tags("sub/deep/c.txt").find("shallow"), std::string::npos) << "-l keeps the tag in the folder";

    // A branch, and an update of the sandbox to it.
    mTagDialogs.choices.push_back({.kind = STagChoice::kBranch, .name = "br1"});
    ASSERT_TRUE(Run(s, kCmdTag, {""}));
    // The branch number has 0.2 appended to the revision it branches from, as cvs numbers
    // branches.
    EXPECT_NE(Tags("sub/a.txt").find("br1: 1.1.1.1.0.2"), std::string::npos) << Tags("sub/a.txt");
    // The update dialog is answered with a sticky tag of br1.
    UpdateHooks().updateDialog = [](CCVSSession&, SUpdateChoice& c) {
        c.tagDate.mode = ETagDateMode::kTag;
        c.tagDate.tagOrDate = "br1";
        return true;
    };
    ASSERT_TRUE(Run(s, kCmdUpdate + 100, {""}));
    ExpectNoMessageAbove(kLogNotable);
    CCVSVInfTree* a = s->Top()->FindFile("sub/a.txt");
    ASSERT_NE(a, nullptr);
    // The sandbox records the sticky tag with the "T" prefix that CVS uses for a tag in its
    // entries.
    EXPECT_STREQ(a->mTag.c_str(), "Tbr1");

    // Deleting, with "move" still checked: the server takes -F -d.
    mTagDialogs.choices.push_back({.kind = STagChoice::kDelete, .force = true, .name = "rel1"});
    ASSERT_TRUE(Run(s, kCmdTag, {"top.txt"}));
    EXPECT_EQ(Tags("top.txt").find("rel1"), std::string::npos) << Tags("top.txt");
    EXPECT_NE(Tags("sub/a.txt").find("rel1"), std::string::npos);
}

TEST_F(ReleaseTagTest, AnExistingTagMovesOnlyWhenForced)
{
    ASSERT_TRUE(mRig.Ok()) << mRig.Error();
    std::string const top = Sandbox("move");
    ASSERT_FALSE(top.empty());
    // Someone else commits revision 1.2 meanwhile.
    std::string const other = CheckOut(mModule, "elsewhere");
    ASSERT_FALSE(other.empty());
    WriteFile(other + "/top.txt", "newer\n");
    // The commit from the second checkout makes 1.2 the head while the first sandbox still has
    // 1.1.1.1.
    Cvs({"-Q", "commit", "-m", "newer", "top.txt"}, other);
    CCVSSession* s = OpenSandbox(top);
    ASSERT_NE(s, nullptr) << LastAlert();

    struct Step {
        STagChoice choice;
        char const* expected;
    };
    for (Step const& step : {
             Step{{.name = "rel"}, "rel: 1.1.1.1"}, // the sandbox's revision
             Step{{.name = "rel", .fromRevision = "1.2"}, "rel: 1.1.1.1"},
             Step{{.force = true, .name = "rel", .fromRevision = "1.2"}, "rel: 1.2"},
             Step{{.name = "old", .fromRevision = "1.1.1.1"}, "old: 1.1.1.1"},
         }) {
        // Failures in a step are labelled with that step's expected line.
        SCOPED_TRACE(step.expected);
        mTagDialogs.choices.push_back(step.choice);
        ASSERT_TRUE(Run(s, kCmdTag, {"top.txt"}));
        EXPECT_NE(Tags("top.txt").find(step.expected), std::string::npos) << Tags("top.txt");
    }
}

TEST_F(ReleaseTagTest, ImproperTagNamesStartNothing)
{
    ASSERT_TRUE(mRig.Ok()) << mRig.Error();
    std::string const top = Sandbox("badtags");
    ASSERT_FALSE(top.empty());
    CCVSSession* s = OpenSandbox(top);
    ASSERT_NE(s, nullptr) << LastAlert();
    // The names are empty, start with a digit, carry a newline with a further request, or contain
    // a space. The last two have a valid name with a bad revision or date.
    for (STagChoice const& c :
         {STagChoice{.name = ""}, STagChoice{.name = "1st"}, STagChoice{.name = "ok\nArgument -d"},
          STagChoice{.name = "a b"}, STagChoice{.name = "ok", .fromRevision = "1.1\nrelease"},
          STagChoice{.name = "ok", .fromDate = "-d"}}) {
        SCOPED_TRACE(c.name);
        mAlerts.Forget();
        mTagDialogs.choices.push_back(c);
        ASSERT_TRUE(Run(s, kCmdTag, {"top.txt"}));
        // Each refusal shows one alert and starts no thread.
        EXPECT_EQ(mAlerts.Shown().size(), 1u) << "the user is told";
        EXPECT_EQ(s->RunningThreads(), 0);
    }
    std::string out;
    // The repository itself must hold no "ok" tag, so none of the requests with a valid name
    // reached the server.
    ASSERT_EQ(mRig.Cvs({"-Q", "rlog", "-h", mModule + "/top.txt"}, {}, &out), 0);
    EXPECT_EQ(out.find("ok:"), std::string::npos) << out;
    EXPECT_EQ(out.find("ok\n"), std::string::npos) << out;
}

} // namespace
