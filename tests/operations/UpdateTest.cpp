// Update, checkout into the sandbox and retrieve, run from a session's
// commands against the real server. One sandbox is made by the program's own
// checkout; the other working copy is the command-line client's, which
// commits what the program then brings in.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/time.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "../engine/ThreadScene.h"
#include "../session/SessionScene.h"
#include "CheckoutFixture.h"
#include "engine/CVSJob.h"
#include "foundation/CommandNumbers.h"
#include "operations/CVSCheckout.h"
#include "operations/ChangeCommands.h"
#include "operations/CheckoutOptions.h"
#include "operations/SessionCommands.h"
#include "operations/UpdateOptions.h"
#include "platform/MainLoop.h"
#include "session/SessionCommandTable.h"
#include "SandboxBuilder.h"
#include "ScriptedProfiles.h"
#include "SshRig.h"
#include "transport/ExecHosePipe.h"

using namespace fwtest;
using namespace std::chrono_literals;

namespace {

// Every file below `root` with its bytes, the sandbox information and the
// sidecars included: what "nothing changed on disk" compares.
void Snapshot(std::string const& root, std::string const& rel, std::map<std::string, std::string>& out)
{
    // If the folder cannot be opened (for example the root does not exist) nothing is recorded, so
    // a vanished tree snapshots as an empty map and compares unequal to any earlier snapshot that
    // had entries.
    DIR* d = opendir((root + "/" + rel).c_str());
    if (!d)
        return;
    // Entries come in whatever order readdir gives, but the std::map keeps them sorted by path, so
    // two snapshots compare equal regardless of directory order.
    while (dirent* e = readdir(d)) {
        std::string const n = e->d_name;
        // Skipping the self and parent entries keeps the recursion inside `root`.
        if (n == "." || n == "..")
            continue;
        // `rel` is either empty or ends in a slash, so `path` is relative to `root`, for example
        // "sub/" + "a.c" gives "sub/a.c".
        std::string const path = rel + n;
        struct stat st {};
        // lstat, not stat, so a symbolic link is recorded as a link and never followed into a
        // folder elsewhere.
        lstat((root + "/" + path).c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            // A folder gets an empty entry keyed with a trailing slash, so an emptied folder still
            // shows up and a pruned one shows as a missing key.
            out[path + "/"];
            Snapshot(root, path + "/", out);
        } else {
            // The modification time is joined to the bytes, so rewriting a file with identical
            // contents still changes the snapshot; "nothing changed" therefore means neither bytes
            // nor times moved.
            out[path] = ReadFile(root + "/" + path) + "@" + std::to_string(st.st_mtime);
        }
    }
    closedir(d);
}

// Convenience form that starts the recursion at the root with an empty relative prefix.
std::map<std::string, std::string> Snapshot(std::string const& root)
{
    std::map<std::string, std::string> out;
    Snapshot(root, "", out);
    return out;
}

std::string Lines(int from, int to, std::string const& tag = "")
{
    std::string s;
    for (int i = from; i <= to; ++i)
        s += "line " + std::to_string(i) + tag + "\n";
    return s;
}

// Fixture for the update, retrieve and checkout-into-sandbox commands: each test gets a fresh
// command table and cleared update hooks, runs commands through a session, and reads results from
// disk, the session's tree and the console log.
class UpdateTest : public SessionScene {
protected:
    void SetUp() override
    {
        SessionScene::SetUp();
        // A new command table per test, filled with the session commands, so no state from an
        // earlier test's table carries over.
        mTable = std::make_unique<CSessionCommandTable>();
        EnterSessionCommands(*mTable);
        // Clearing the hooks here and in TearDown keeps a dialog stub set by one test from
        // answering in the next.
        UpdateHooks() = {};
    }
    void TearDown() override
    {
        UpdateHooks() = {};
        SessionScene::TearDown();
    }

    // The program's checkout of `module` into the scratch folder `folder`,
    // opened as a session that knows the profile.
    CCVSSession* CheckoutAndOpen(std::string const& module, std::string const& folder, CLoginProfile const& profile)
    {
        std::string const dest = P(folder);
        // The destination must not exist yet: mkdir fails on an existing folder and the
        // expectation reports it.
        EXPECT_EQ(mkdir(dest.c_str(), 0755), 0);
        SCheckoutChoice c;
        c.module = module;
        c.destination = dest;
        // The breaker is handed to the checkout and polled below; the loop runs until it reports
        // no threads or 60 seconds pass.
        CCVSThreadBreaker breaker;
        auto* t = new CCVSCheckout(MakeCheckoutJob(c).release(), profile, dest, &breaker);
        t->Resume();
        EXPECT_TRUE(mLoop.RunUntil([&] { return breaker.HasNoThreads(); }, 60s));
        // The profile is added only when the host has none, so every later session in a test uses
        // the first entry; tests that assign to that entry swap the server the open session talks
        // to.
        if (mHost.profiles.Count() == 0)
            mHost.profiles.append(new CLoginProfile(profile));
        // The checkout puts the module in its own folder inside `dest`, and that folder is what
        // the session opens.
        CCVSSession* s = Open(dest + "/" + module);
        // Without a table the session could not map command numbers to operations, so it is
        // attached before any command is obeyed.
        if (s)
            s->SetCommandTable(mTable.get());
        return s;
    }

    // Chooses `command` with the rows at `paths` selected ("" is the sandbox
    // folder) and waits for the operation's end.
    bool Run(CCVSSession* s, long command, std::vector<std::string> const& paths)
    {
        // The selection is set before the command, since the command reads which rows it acts on.
        FaceOf(s).selected = paths;
        s->ObeyCommand(command, nullptr);
        // Returns false if the operation's threads are still running after 60 seconds, which the
        // callers turn into a failure with the log dumped.
        return mLoop.RunUntil([s] { return s->HasNoThreads(); }, 60s);
    }

    // True if any log entry contains `text` as a substring, anywhere in the log.
    bool Logged(std::string const& text) const
    {
        for (unsigned long i = 0; i < mConsole.Count(); ++i)
            if (mConsole.EntryText(i).find(text) != std::string::npos)
                return true;
        return false;
    }
    // Each entry prefixed with its numeric level, used in failure messages so a failing
    // expectation shows the whole log.
    std::string Dump() const
    {
        std::string out;
        for (unsigned long i = 0; i < mConsole.Count(); ++i) {
            short level = 0;
            mConsole.AskEntry(i, &level);
            out += std::to_string(level) + " " + mConsole.EntryText(i) + "\n";
        }
        return out;
    }
    // Only entries at error level or above, starting at index `from`, so a test can take the count
    // before a command and look only at what that command logged.
    std::vector<std::string> Errors(unsigned long from = 0) const
    {
        std::vector<std::string> out;
        for (unsigned long i = from; i < mConsole.Count(); ++i) {
            short level = 0;
            mConsole.AskEntry(i, &level);
            if (level >= kLogError)
                out.push_back(mConsole.EntryText(i));
        }
        return out;
    }

    // The command-line client's working copy of the module, in a folder of its own.
    std::string ClientCopy(CvsRig& rig, std::string const& module, std::string const& folder)
    {
        // The client's copy lives beside the sandbox under the scratch area, and the mkdir must
        // succeed for the same reason as in CheckoutAndOpen.
        std::string const where = P(folder);
        EXPECT_EQ(mkdir(where.c_str(), 0755), 0);
        std::string out;
        // The client is run inside `where`, and a nonzero exit fails the test with the client's
        // output attached.
        EXPECT_EQ(rig.Cvs({"checkout", module}, where, &out), 0) << out;
        return where + "/" + module;
    }
    void ClientCommit(CvsRig& rig, std::string const& copy, std::string const& message)
    {
        std::string out;
        // Commits everything changed in the client's copy with the given message.
        EXPECT_EQ(rig.Cvs({"commit", "-m", message}, copy, &out), 0) << out;
    }

    CHeadlessMainLoop mLoop;
    std::unique_ptr<CSessionCommandTable> mTable;
};

TEST_F(UpdateTest, UpdateMergesCleanlyMarksConflictsAndBringsCommitsByteForByte)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    std::string binary;
    // 2,000 bytes where every fifth is 0x0D and the rest are (i * 13) & 0xFF: i = 0 and i = 5 give
    // 0x0D, i = 1 gives 13, i = 2 gives 26.
    for (int i = 0; i < 2000; ++i)
        binary += static_cast<char>(i % 5 == 0 ? 0x0D : (i * 13) & 0xFF);
    // Each file starts at the module's first revision; the backup names below show it as 1.1.1.1.
    ASSERT_TRUE(rig.AddModule("updmerge", {{"a.c", Lines(1, 10)}, {"b.c", Lines(1, 10)}, {"c.txt", "c\n"}}));
    CCVSSession* s = CheckoutAndOpen("updmerge", "ours", LocalProfile(rig.Repo()));
    ASSERT_NE(s, nullptr) << Dump();
    std::string const ours = P("ours/updmerge");
    std::string const theirs = ClientCopy(rig, "updmerge", "theirs");

    // Theirs: a.c's first line, b.c's first line, c.txt whole, a new binary
    // file and a new folder.
    WriteFile(theirs + "/a.c", Lines(1, 1, " theirs") + Lines(2, 10));
    WriteFile(theirs + "/b.c", Lines(1, 1, " theirs") + Lines(2, 10));
    WriteFile(theirs + "/c.txt", "c\r\nwith a CR LF and \xA5 Mac Roman\r\n");
    WriteFile(theirs + "/new.dat", binary);
    std::string out;
    // The new file is added with -kb so the server keeps its bytes unchanged and the update has to
    // bring them back byte for byte.
    ASSERT_EQ(rig.Cvs({"add", "-kb", "new.dat"}, theirs, &out), 0) << out;
    ClientCommit(rig, theirs, "theirs");
    // Ours: a.c's last line (merges cleanly), b.c's first line (conflicts).
    // The session has not looked at the disk since: the edits still count.
    WriteFile(ours + "/a.c", Lines(1, 9) + Lines(10, 10, " ours"));
    WriteFile(ours + "/b.c", Lines(1, 1, " ours") + Lines(2, 10));
    for (char const* f : {"/a.c", "/b.c"}) {
        // The times are set five seconds ahead, so the files differ in time from the checkout even
        // when they were written in the same second.
        struct timeval later[2] = {{time(nullptr) + 5, 0}, {time(nullptr) + 5, 0}};
        ASSERT_EQ(utimes((ours + f).c_str(), later), 0);
    }

    // One update over the whole sandbox, selected as "".
    ASSERT_TRUE(Run(s, kCmdUpdate, {""})) << Dump();
    // A clean merge keeps both sides: theirs' first line and ours' last line.
    EXPECT_EQ(ReadFile(ours + "/a.c"), Lines(1, 1, " theirs") + Lines(2, 9) + Lines(10, 10, " ours")) << Dump();
    // The CR LF text and the high byte arrive unchanged.
    EXPECT_EQ(ReadFile(ours + "/c.txt"), ReadFile(theirs + "/c.txt"));
    EXPECT_EQ(ReadFile(ours + "/new.dat"), binary);
    std::string const b = ReadFile(ours + "/b.c");
    EXPECT_NE(b.find("<<<<<<< b.c"), std::string::npos) << b;
    EXPECT_NE(b.find("line 1 ours"), std::string::npos);
    EXPECT_NE(b.find("line 1 theirs"), std::string::npos);
    // The local text before the merge is kept beside it.
    EXPECT_EQ(ReadFile(ours + "/b-1.1.1.1work.c"), Lines(1, 1, " ours") + Lines(2, 10));
    // A file that merged cleanly gets the same kind of backup as the conflicting one.
    EXPECT_EQ(ReadFile(ours + "/a-1.1.1.1work.c"), Lines(1, 9) + Lines(10, 10, " ours"));

    // The window shows the conflict: the file's mark and the count.
    CCVSVInfTree* bNode = s->Top()->FindFile(CString("b.c"));
    ASSERT_NE(bNode, nullptr);
    EXPECT_FALSE(bNode->mConflict.Empty());
    CCVSVInfTree* aNode = s->Top()->FindFile(CString("a.c"));
    ASSERT_NE(aNode, nullptr);
    EXPECT_TRUE(aNode->mConflict.Empty());
    // Exactly one conflict is counted: b.c is marked and a.c is not.
    EXPECT_EQ(s->Top()->NumConflicts(true), 1u);
    // a.c's entry moves to the revision theirs committed, even though its working text also holds
    // the local change.
    EXPECT_EQ(aNode->mRevision, CString("1.2"));
    // The list shows what arrived and the backups beside the merged files.
    for (char const* name : {"new.dat", "a-1.1.1.1work.c", "b-1.1.1.1work.c"})
        EXPECT_NE(s->Top()->FindFile(CString(name)), nullptr) << name;

    // A second update of the same state changes nothing and reports no error.
    unsigned long const mark = mConsole.Count();
    ASSERT_TRUE(Run(s, kCmdUpdate, {""})) << Dump();
    EXPECT_TRUE(Errors(mark).empty()) << Dump();
    EXPECT_EQ(ReadFile(ours + "/a.c"), Lines(1, 1, " theirs") + Lines(2, 9) + Lines(10, 10, " ours"));
}

TEST_F(UpdateTest, PretendChangesNothingOnDiskAndTheRealUpdateThenPrunes)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    // x.txt is the only file in gone, so removing it leaves that folder empty in the repository,
    // which is what prune acts on.
    ASSERT_TRUE(rig.AddModule("updpretend", {{"a.c", Lines(1, 5)}, {"gone/x.txt", "x\n"}}));
    CCVSSession* s = CheckoutAndOpen("updpretend", "ours", LocalProfile(rig.Repo()));
    ASSERT_NE(s, nullptr) << Dump();
    std::string const ours = P("ours/updpretend");
    std::string const theirs = ClientCopy(rig, "updpretend", "theirs");
    WriteFile(theirs + "/a.c", Lines(1, 6));
    unlink((theirs + "/gone/x.txt").c_str());
    std::string out;
    ASSERT_EQ(rig.Cvs({"remove", "gone/x.txt"}, theirs, &out), 0) << out;
    ClientCommit(rig, theirs, "theirs");
    WriteFile(ours + "/a.c", Lines(1, 5, " ours"));
    // The session is told to look at the disk again so it sees the local edit to a.c.
    s->RebuildView();

    int dialogs = 0;
    // Any option number other than 0 answers false.
    UpdateHooks().cvsOption = [](unsigned short n) { return n == 0; }; // prune on, create folders off
    UpdateHooks().updateDialog = [&](CCVSSession&, SUpdateChoice& c) {
        ++dialogs;
        // The dialog opens with the choices the option hook gave.
        EXPECT_TRUE(c.prune);
        EXPECT_FALSE(c.createFolders);
        c.pretend = true;
        return true;
    };
    // The snapshot covers the whole scratch folder, sandbox information included, with file times.
    auto const before = Snapshot(P("ours"));
    // Adding 100 to the command number is the form that opens the update dialog.
    ASSERT_TRUE(Run(s, kCmdUpdate + 100, {""})) << Dump();
    // The dialog is asked once for the whole run.
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(Snapshot(P("ours")), before) << Dump();
    // Ours changed every line theirs kept and theirs added a line, so the dry run reports a
    // conflict for a.c.
    EXPECT_TRUE(Logged("C a.c")) << Dump(); // what the update would do

    // Cancel in the dialog starts nothing.
    UpdateHooks().updateDialog = [](CCVSSession&, SUpdateChoice&) { return false; };
    FaceOf(s).selected = {""};
    s->ObeyCommand(kCmdUpdate + 100, nullptr);
    // Checked at once without running the loop: a cancelled dialog starts no thread at all.
    EXPECT_TRUE(s->HasNoThreads());

    // The quick form uses the defaults: the merge happens and the emptied
    // folder goes.
    ASSERT_TRUE(Run(s, kCmdUpdate, {""})) << Dump();
    // The line only theirs has is now in the working file.
    EXPECT_NE(ReadFile(ours + "/a.c").find("line 6"), std::string::npos) << Dump();
    struct stat st {};
    // stat failing means the emptied folder was removed from disk.
    EXPECT_NE(stat((ours + "/gone").c_str(), &st), 0) << Dump();
    // The tree no longer lists the pruned folder either.
    EXPECT_EQ(s->Top()->FindFile(CString("gone")), nullptr);
}

TEST_F(UpdateTest, RetrieveWritesEachRevisionBesideTheWorkingFileAndLeavesItsEntry)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    ASSERT_TRUE(rig.AddModule("updretr", {{"a.c", "first\n"}, {"b.c", "b\n"}}));
    std::string const theirs = ClientCopy(rig, "updretr", "theirs");
    // Theirs commits before ours checks out, so the program's sandbox starts at revision 1.2.
    WriteFile(theirs + "/a.c", "second\n");
    ClientCommit(rig, theirs, "second");
    CCVSSession* s = CheckoutAndOpen("updretr", "ours", LocalProfile(rig.Repo()));
    ASSERT_NE(s, nullptr) << Dump();
    std::string const ours = P("ours/updretr");
    // The local edit makes sure a retrieve never overwrites the working file.
    WriteFile(ours + "/a.c", "local edit\n");
    s->RebuildView();

    // The quick form: the file's own revision.
    ASSERT_TRUE(Run(s, kCmdRetrieve, {"a.c"})) << Dump();
    // A retrieve writes the revision beside the working file, named stem, hyphen, revision, then
    // extension.
    EXPECT_EQ(ReadFile(ours + "/a-1.2.c"), "second\n") << Dump();
    EXPECT_EQ(ReadFile(ours + "/a.c"), "local edit\n");
    CCVSVInfTree* a = s->Top()->FindFile(CString("a.c"));
    ASSERT_NE(a, nullptr);
    // The file's entry keeps its revision; retrieve does not touch the sandbox information.
    EXPECT_EQ(a->mRevision, CString("1.2"));

    // With the dialog: the revision typed.
    std::string offered;
    // The stub records the revision the dialog was opened with, then replaces it with the first
    // revision.
    UpdateHooks().retrieveDialog = [&](CCVSSession&, std::string& rev, unsigned char&) {
        offered = rev;
        rev = "1.1.1.1";
        return true;
    };
    ASSERT_TRUE(Run(s, kCmdRetrieve + 100, {"a.c"})) << Dump();
    // The dialog is offered the file's current revision.
    EXPECT_EQ(offered, "1.2");
    EXPECT_EQ(ReadFile(ours + "/a-1.1.1.1.c"), "first\n") << Dump();
    EXPECT_EQ(ReadFile(ours + "/a.c"), "local edit\n");

    // A revision the file lacks is told and changes nothing.
    auto const before = Snapshot(ours);
    unsigned long const mark = mConsole.Count();
    UpdateHooks().retrieveDialog = [](CCVSSession&, std::string& rev, unsigned char&) {
        rev = "1.9";
        return true;
    };
    ASSERT_TRUE(Run(s, kCmdRetrieve + 100, {"a.c"})) << Dump();
    EXPECT_EQ(Snapshot(ours), before) << Dump();
    // The failure is reported as an error entry in the log.
    EXPECT_FALSE(Errors(mark).empty()) << Dump();

    // The dialog takes exactly one file; the quick form files of one revision.
    int asked = 0;
    // The comma expression counts the call and returns false, so any call would both show and
    // cancel.
    UpdateHooks().retrieveDialog = [&](CCVSSession&, std::string&, unsigned char&) { return ++asked, false; };
    ASSERT_TRUE(Run(s, kCmdRetrieve + 100, {"a.c", "b.c"}));
    // With two files selected the dialog form never opens the dialog.
    EXPECT_EQ(asked, 0);
    // Earlier alerts are forgotten so LastAlert can only show one from the next command.
    mAlerts.Forget();
    ASSERT_TRUE(Run(s, kCmdRetrieve, {"a.c", "b.c"}));
    EXPECT_NE(LastAlert().find("different revisions"), std::string::npos) << LastAlert();
    // Neither refusal wrote anything to disk.
    EXPECT_EQ(Snapshot(ours), before);
}

TEST_F(UpdateTest, CheckoutIntoTheSandboxBringsBackTheSelectedFolderOrFile)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    ASSERT_TRUE(rig.AddModule("updco", {{"t.txt", "t\n"},
                                        {"sub/s.txt", "s\n"},
                                        {"sub/u.txt", "u\n"},
                                        {"sub2/v.txt", "v\n"},
                                        {"sub2/deep/w.txt", "w\n"}}));
    CCVSSession* s = CheckoutAndOpen("updco", "ours", LocalProfile(rig.Repo()));
    ASSERT_NE(s, nullptr) << Dump();
    std::string const ours = P("ours/updco");
    for (char const* f : {"/t.txt", "/sub/s.txt", "/sub/u.txt"})
        ASSERT_EQ(unlink((ours + f).c_str()), 0);
    s->RebuildView();

    // Selecting the folder sub brings back both its files.
    ASSERT_TRUE(Run(s, kCmdCheckoutSelection, {"sub"})) << Dump();
    EXPECT_EQ(ReadFile(ours + "/sub/s.txt"), "s\n") << Dump();
    EXPECT_EQ(ReadFile(ours + "/sub/u.txt"), "u\n");
    // That text is what cvs prints when a checkout names no module, so its absence shows a module
    // path was sent.
    EXPECT_FALSE(Logged("must specify at least one module")) << Dump();

    ASSERT_TRUE(Run(s, kCmdCheckoutSelection, {"t.txt"})) << Dump();
    EXPECT_EQ(ReadFile(ours + "/t.txt"), "t\n") << Dump();
    CCVSVInfTree* t = s->Top()->FindFile(CString("t.txt"));
    ASSERT_NE(t, nullptr);
    // After the checkout the file is no longer marked lost.
    EXPECT_FALSE(t->mLost);

    // Sibling folders and a file beside them: one command each, in one
    // conversation, every item back in its own place.
    for (char const* f : {"/t.txt", "/sub/s.txt", "/sub/u.txt", "/sub2/v.txt", "/sub2/deep/w.txt"})
        ASSERT_EQ(unlink((ours + f).c_str()), 0);
    s->RebuildView();
    unsigned long const before = mConsole.Count();
    ASSERT_TRUE(Run(s, kCmdCheckoutSelection, {"sub", "sub2", "t.txt"})) << Dump();
    // No alert at all for a mixed selection of folders and a file.
    EXPECT_EQ(LastAlert(), "");
    EXPECT_TRUE(Errors(before).empty()) << Dump();
    EXPECT_EQ(ReadFile(ours + "/t.txt"), "t\n") << Dump();
    EXPECT_EQ(ReadFile(ours + "/sub/s.txt"), "s\n");
    EXPECT_EQ(ReadFile(ours + "/sub2/v.txt"), "v\n");
    EXPECT_EQ(ReadFile(ours + "/sub2/deep/w.txt"), "w\n");
    // A checkout under the repository path would have made a nested module folder; neither it nor
    // a doubled sub may exist.
    EXPECT_EQ(access((ours + "/updco").c_str(), F_OK), -1) << "checked out below the sandbox under its repository path";
    EXPECT_EQ(access((ours + "/sub/sub").c_str(), F_OK), -1);

    // Two files of one folder and a folder deeper down.
    for (char const* f : {"/sub/s.txt", "/sub/u.txt", "/sub2/deep/w.txt"})
        ASSERT_EQ(unlink((ours + f).c_str()), 0);
    s->RebuildView();
    // Files named singly and a folder two levels down, in one command.
    ASSERT_TRUE(Run(s, kCmdCheckoutSelection, {"sub/s.txt", "sub/u.txt", "sub2/deep"})) << Dump();
    EXPECT_EQ(ReadFile(ours + "/sub/s.txt"), "s\n") << Dump();
    EXPECT_EQ(ReadFile(ours + "/sub/u.txt"), "u\n");
    EXPECT_EQ(ReadFile(ours + "/sub2/deep/w.txt"), "w\n");
    for (char const* f : {"sub/s.txt", "sub/u.txt", "sub2/deep/w.txt", "sub2/v.txt", "t.txt"}) {
        CCVSVInfTree* n = s->Top()->FindFile(CString(f));
        ASSERT_NE(n, nullptr) << f;
        EXPECT_FALSE(n->mLost) << f;
        // Every entry, brought back or left alone, stays at the first revision.
        EXPECT_EQ(std::string(n->mRevision.c_str()), "1.1.1.1") << f;
    }
}

TEST_F(UpdateTest, EachCommandOfAConversationIsAnsweredBeforeTheNextGoesOut)
{
    // The server holds back its answer to the first command for a while:
    // nothing of the second may arrive meanwhile.
    ScriptedCvsServer server("skip-to co\nlisten 1000\nsend ok\\n\nskip-to co\nsend ok\\n\n");
    ASSERT_TRUE(server.Ok()) << server.Error();
    // A sandbox built directly with a fixed root and module, so the checkout arguments it produces
    // are known.
    CSandboxBuilder b(P("sb"), {.root = "/r", .user = "", .host = "", .port = 0, .module = "mod"});
    // Both files are marked lost, so checking out s1 and s2 has to go to the server for each.
    b.File("s1/a.c", "a\n", EFileState::kLost);
    b.File("s2/b.c", "b\n", EFileState::kLost);
    b.Write();
    // The profile points at the scripted server and is added before Open so the session finds it.
    mHost.profiles.append(new CLoginProfile(ScriptedLocalProfile(server)));
    CCVSSession* s = Open(P("sb"));
    ASSERT_NE(s, nullptr);
    s->SetCommandTable(mTable.get());

    FaceOf(s).selected = {"s1", "s2"};
    s->ObeyCommand(kCmdCheckoutSelection, nullptr);
    ASSERT_TRUE(mLoop.RunUntil([s] { return s->HasNoThreads(); }, 20s)) << Dump();
    EXPECT_TRUE(server.Complaints().empty()) << server.Complaints();
    EXPECT_EQ(server.Transcript().find("arrived unanswered"), std::string::npos) << server.Transcript();

    // Each command names its folder and its module; the states of the other
    // folder stay out of it.
    std::string const t = server.Transcript();
    // The offset just after the first line reading co: the first part ends with the first command,
    // the rest holds the second.
    std::size_t const second = t.find("\nco\n") + 4;
    // A second co has to exist, or the selection went out as one command.
    ASSERT_NE(t.find("\nco\n", second), std::string::npos) << t;
    std::string const first = t.substr(0, second), next = t.substr(second);
    // Each part is checked against its own folder and the other one: the first with s1 and s2, the
    // second with s2 and s1.
    for (auto const& [part, mine, other] : {std::tuple{first, "s1", "s2"}, std::tuple{next, "s2", "s1"}}) {
        // The folder is given to -d so the files land in that folder of the sandbox.
        EXPECT_NE(part.find(std::string("Argument -d\nArgument ") + mine + "\n"), std::string::npos) << part;
        // The module path names the folder inside the module.
        EXPECT_NE(part.find(std::string("Argument mod/") + mine + "\n"), std::string::npos) << part;
        // The other folder's Directory lines belong to the other command only.
        EXPECT_EQ(part.find(std::string("Directory ") + other + "\n"), std::string::npos) << part;
        // Neither command falls back to the current folder as its argument.
        EXPECT_EQ(part.find("Argument .\n"), std::string::npos) << part;
    }
    EXPECT_TRUE(Logged("OK.")) << Dump();

    // The server status: editors, then watchers, then status.
    ScriptedCvsServer status("skip-to editors\nlisten 700\nsend ok\\n\nskip-to watchers\nlisten 700\nsend "
                             "ok\\n\nskip-to status\nsend ok\\n\n");
    ASSERT_TRUE(status.Ok()) << status.Error();
    *mHost.profiles[0] = ScriptedLocalProfile(status);
    FaceOf(s).selected = {""};
    s->ObeyCommand(kCmdServerStatus, nullptr);
    ASSERT_TRUE(mLoop.RunUntil([s] { return s->HasNoThreads(); }, 20s)) << Dump();
    std::string const st = status.Transcript();
    EXPECT_EQ(st.find("arrived unanswered"), std::string::npos) << st;
    // The last of the three commands was sent.
    EXPECT_NE(st.find("\nstatus\n"), std::string::npos) << st;
}

TEST_F(UpdateTest, DiscardReplacesOnlyFilesTheServerSendsAndAsksFirst)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    ASSERT_TRUE(rig.AddModule("upddisc", {{"a.c", "a\n"}, {"b.c", "b\n"}}));
    CCVSSession* s = CheckoutAndOpen("upddisc", "ours", LocalProfile(rig.Repo()));
    ASSERT_NE(s, nullptr) << Dump();
    std::string const ours = P("ours/upddisc");
    std::string const theirs = ClientCopy(rig, "upddisc", "theirs");
    WriteFile(theirs + "/b.c", "b theirs\n");
    ClientCommit(rig, theirs, "theirs");
    WriteFile(ours + "/a.c", "a ours\n");
    WriteFile(ours + "/b.c", "b ours\n");
    s->RebuildView();

    // The assignment's value, true, is what the stub returns, so the dialog both asks to discard
    // and confirms.
    UpdateHooks().updateDialog = [](CCVSSession&, SUpdateChoice& c) { return c.discard = true; };
    // The confirmation alert is answered with button 2.
    mAlerts.Answer(2); // Cancel
    ASSERT_TRUE(Run(s, kCmdUpdate + 100, {""}));
    EXPECT_NE(LastAlert().find("discard local file modifications"), std::string::npos);
    // The cancelled confirmation leaves b.c as the local edit.
    EXPECT_EQ(ReadFile(ours + "/b.c"), "b ours\n");

    // This time the discard goes through.
    ASSERT_TRUE(Run(s, kCmdUpdate + 100, {""})) << Dump();
    // b.c had a newer revision on the server and is replaced.
    EXPECT_EQ(ReadFile(ours + "/b.c"), "b theirs\n") << Dump();
    // a.c has no newer revision, so the server sends nothing for it and the local edit stays.
    EXPECT_EQ(ReadFile(ours + "/a.c"), "a ours\n");
    EXPECT_TRUE(Errors().empty()) << Dump();
}

TEST_F(UpdateTest, StopDuringAnUpdateLeavesEveryWorkingFileWhole)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    std::vector<std::pair<std::string, std::string>> files;
    std::map<std::string, std::pair<std::string, std::string>> versions; // old, new
    for (int i = 0; i < 6; ++i) {
        std::string const name = "f" + std::to_string(i) + ".txt";
        // Old and new texts differ in size and letter, for example f0 goes from 40,000 'a' bytes
        // to 46,000 'A' bytes and f5 from 55,000 'f' to 51,000 'F', so a mix of the two or a cut
        // file compares equal to neither.
        std::string const old(40000 + 3000 * i, static_cast<char>('a' + i));
        files.emplace_back(name, old);
        versions[name] = {old, std::string(46000 + 1000 * i, static_cast<char>('A' + i))};
    }
    ASSERT_TRUE(rig.AddModule("updstop", files));
    CCVSSession* s = CheckoutAndOpen("updstop", "ours", LocalProfile(rig.Repo()));
    ASSERT_NE(s, nullptr) << Dump();
    std::string const theirs = ClientCopy(rig, "updstop", "theirs");
    for (auto const& [name, v] : versions)
        WriteFile(theirs + "/" + name, v.second);
    ClientCommit(rig, theirs, "new");

    CScratchFolder scripts("fw-slow");
    // A profile that runs the server through the slow command, so the stop can land in the middle
    // of the transfer.
    CLoginProfile const slow = LocalProfile(rig.Repo(), SlowServerCommand(scripts.Path()));
    *mHost.profiles[0] = slow; // the session's profile now talks to the slow server
    std::string const ours = P("ours/updstop");

    // Two stop times, so the stop falls at different points of the same update; after the first
    // stop some files may already be new.
    for (int stopAfterMs : {400, 1000}) {
        SCOPED_TRACE(stopAfterMs);
        FaceOf(s).selected = {""};
        s->ObeyCommand(kCmdUpdate, nullptr);
        // The command must still be running after it is obeyed, or there would be nothing to stop.
        ASSERT_FALSE(s->HasNoThreads()) << Dump();
        auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(stopAfterMs);
        // The condition is elapsed time only; the loop keeps serving the operation until then.
        mLoop.RunUntil([&] { return std::chrono::steady_clock::now() >= until; }, 10s);
        // If the update finished before the stop, this round shows nothing about stopping, so it
        // fails with the log and last alert.
        ASSERT_FALSE(s->HasNoThreads()) << "ended before the stop:\n" << Dump() << "alert: " << LastAlert();
        s->ObeyCommand(kCmdStop, nullptr);
        ASSERT_TRUE(mLoop.RunUntil([s] { return s->HasNoThreads(); }, 10s)) << Dump();
        for (auto const& [name, v] : versions) {
            std::string const got = ReadFile(ours + "/" + name);
            // Each file is either all old or all new, compared by full content.
            EXPECT_TRUE(got == v.first || got == v.second) << name << ": " << got.size() << " bytes";
        }
    }
    // Finished without a stop, every file is the new one.
    ASSERT_TRUE(Run(s, kCmdUpdate, {""})) << Dump();
    for (auto const& [name, v] : versions)
        EXPECT_EQ(ReadFile(ours + "/" + name), v.second) << name;
}

TEST_F(UpdateTest, AMacFileCommittedElsewhereArrivesWholeOverPserver)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    CScratchFolder scratch("fw-updmac");
    // A Mac file made in its own scratch folder; the module holds its AppleSingle form.
    MacFile const first = MakeMacFile(scratch.Path(), "first data\r", 2);
    ASSERT_TRUE(rig.AddModule("updmac", {{"icon.as", first.appleSingle}, {"t.txt", "t\n"}}));
    std::string const theirs = ClientCopy(rig, "updmac", "theirs");
    std::string out;
    // The file is switched to binary mode in the repository, and the client's copy is then
    // refreshed with -A so it uses that mode.
    ASSERT_EQ(rig.Cvs({"admin", "-kb", "icon.as"}, theirs, &out), 0) << out;
    ASSERT_EQ(rig.Cvs({"update", "-A"}, theirs, &out), 0) << out;
    // The program's sandbox uses a password server login instead of the local method.
    CLoginProfile const profile = PserverProfile(rig, "alice", rig.Account("alice").password);
    CCVSSession* s = CheckoutAndOpen("updmac", "ours", profile);
    ASSERT_NE(s, nullptr) << Dump();
    std::string const ours = P("ours/updmac");

    CScratchFolder scratch2("fw-updmac2");
    // A second Mac file with different data, written into the client's copy in AppleSingle form
    // and committed.
    MacFile const second = MakeMacFile(scratch2.Path(), "second data, longer\r", 4);
    WriteFile(theirs + "/icon.as", second.appleSingle);
    WriteFile(theirs + "/t.txt", "t 2\n");
    ClientCommit(rig, theirs, "second");

    ASSERT_TRUE(Run(s, kCmdUpdate, {""})) << Dump();
    EXPECT_TRUE(Errors().empty()) << Dump();
    EXPECT_EQ(ReadFile(ours + "/t.txt"), "t 2\n");
    // The working file's data holds only the data part, not the AppleSingle wrapper.
    EXPECT_EQ(ReadFile(ours + "/icon.as"), second.data);
    FSSpec spec{};
    ASSERT_EQ(FSMakeFSSpecFromPath(ours + "/icon.as", &spec), noErr);
    std::vector<uint8_t> fork;
    ASSERT_EQ(FSpReadFork(spec, true, fork), noErr);
    // The resource fork is read back and must equal the second file's fork.
    EXPECT_EQ(fork, second.resourceFork);
    FInfo info{};
    ASSERT_EQ(FSpGetFInfo(spec, &info), noErr);
    // The file type is restored as TEXT.
    EXPECT_EQ(info.fdType, FourCC("TEXT"));
}

// A commit dialog that answers with the same message every time.
class CAlwaysCommit : public CChangeDialogs {
public:
    // Fills in a fixed message and confirms, so a commit never waits on a dialog.
    bool CommitDialog(CCVSSession&, SCommitChoice& choice) override
    {
        choice.message = "daily loop";
        return true;
    }
    // Add and remove dialogs are cancelled.
    bool AddDialog(CCVSSession&, SAddChoice&) override { return false; }
    bool RemoveDialog(CCVSSession&, bool&) override { return false; }
};

// 5,000 files in four folders of 1,250.
std::vector<std::pair<std::string, std::string>> const& LargeModuleFiles()
{
    // Built once per process and shared by both large tests, so both import and compare the same
    // bytes.
    static std::vector<std::pair<std::string, std::string>> files;
    if (files.empty())
        for (int d = 0; d < 4; ++d)
            for (int f = 0; f < 1250; ++f) {
                std::string const name = "d" + std::to_string(d) + "/file" + std::to_string(f) + ".txt";
                // Each file names itself and then carries f % 97 x characters, for example
                // d0/file3.txt holds "contents of d0/file3.txt\n", three x characters and a
                // newline; sizes vary from file to file.
                files.emplace_back(name, "contents of " + name + "\n" + std::string(static_cast<std::size_t>(f % 97), 'x') + "\n");
            }
    return files;
}

class LargeSandboxTest : public UpdateTest {
protected:
    // Checks `module` out with `profile`, loses every file, and checks the four
    // folders out again into the sandbox: four commands in one conversation,
    // each with a quarter of the sandbox's entries going out and its files
    // coming back, more than a pipe holds either way. (That each command is
    // answered before the next goes out is shown with the scripted server
    // above: cvs itself keeps what it cannot write yet.) The log keeps its
    // last 2,000 entries: all of them are looked at for errors.
    void FolderByFolder(std::string const& folder, CLoginProfile const& profile)
    {
        CvsRig& rig = CvsRig::Shared();
        ASSERT_TRUE(rig.Ok()) << rig.Error();
        // The module is imported once per process; the second large test finds it already there.
        static bool imported = false;
        if (!imported) {
            ASSERT_TRUE(rig.AddModule("large", LargeModuleFiles()));
            imported = true;
        }
        // Added before CheckoutAndOpen, so that call finds the host not empty and adds no second
        // profile.
        mHost.profiles.append(new CLoginProfile(profile));
        CCVSSession* s = CheckoutAndOpen("large", folder, profile);
        ASSERT_NE(s, nullptr) << Dump();
        std::string const ours = P(folder + "/large");
        // Every file is removed so all 5,000 have to come back from the four checkouts.
        for (auto const& [name, bytes] : LargeModuleFiles())
            ASSERT_EQ(unlink((ours + "/" + name).c_str()), 0) << name;
        s->RebuildView();
        // One command is sent for each of the four folders.
        FaceOf(s).selected = {"d0", "d1", "d2", "d3"};
        s->ObeyCommand(kCmdCheckoutSelection, nullptr);
        ASSERT_TRUE(mLoop.RunUntil([s] { return s->HasNoThreads(); }, 300s)) << "stuck:\n" << Dump();
        EXPECT_TRUE(Errors().empty()) << Dump();
        int wrong = 0;
        for (auto const& [name, bytes] : LargeModuleFiles())
            wrong += ReadFile(ours + "/" + name) != bytes;
        EXPECT_EQ(wrong, 0) << Dump();
        // The sandbox lists no file as lost once everything is back.
        EXPECT_EQ(s->Top()->NumLost(true), 0ul);

        // The server status: editors, watchers and status of all 5,000 files,
        // three commands in one conversation.
        s->Top()->FindFile(CString("d3/file7.txt"))->TellNeedsUpdate(true);
        FaceOf(s).selected = {""};
        s->ObeyCommand(kCmdServerStatus, nullptr);
        ASSERT_TRUE(mLoop.RunUntil([s] { return s->HasNoThreads(); }, 300s)) << "stuck:\n" << Dump();
        EXPECT_TRUE(Errors().empty()) << Dump();
        // The status results reached the tree: the mark set above is cleared.
        EXPECT_EQ(s->Top()->FindFile(CString("d3/file7.txt"))->mNeedsUpdate, 0);
    }
};

TEST_F(LargeSandboxTest, FourFoldersInOneConversationOverTheLocalMethod)
{
    FolderByFolder("local", LocalProfile(CvsRig::Shared().Repo()));
}

TEST_F(LargeSandboxTest, FourFoldersInOneConversationOverSsh)
{
    SshRig ssh;
    // Skipped before the ssh program path is changed, so nothing needs restoring.
    if (!ssh.Ready())
        GTEST_SKIP() << "no sshd rig: " << ssh.Why();
    // The old path is saved and put back after the run; a failed ASSERT inside FolderByFolder only
    // leaves that helper, so the restore still runs.
    CString const oldSsh = SSHProgramPath();
    SetSSHProgramPath(ssh.SshProgram().c_str());
    CLoginProfile p;
    p.SetDescription("ssh");
    p.SetLoginMethod(kLoginSSH2);
    p.SetHost(ssh.Host().c_str());
    p.SetUseDefaultPort(false);
    p.SetPort(ssh.Port());
    p.SetUser(ssh.KeyUser().c_str());
    p.SetPasswordMode(kPasswordNone);
    p.SetRoot(CvsRig::Shared().Repo().c_str());
    // Login by key with no password, to the same repository the local test uses.
    p.SetTimeOut(60);
    FolderByFolder("ssh", p);
    SetSSHProgramPath(oldSsh);
}

// The daily loop with commits: the commit dialog says yes at once.
class LoopTest : public UpdateTest {
protected:
    // Installs the always-commit dialogs so commits go ahead without asking.
    void SetUp() override
    {
        UpdateTest::SetUp();
        // mDialogs is a member, so it stays alive for the whole test and is unhooked in TearDown
        // before the fixture goes away.
        SetChangeDialogs(&mDialogs);
    }
    void TearDown() override
    {
        SetChangeDialogs(nullptr);
        UpdateTest::TearDown();
    }
    // A change the sandbox sees as one, though made in the second it was
    // checked out in.
    void Edit(std::string const& path, std::string const& bytes)
    {
        WriteFile(path, bytes);
        // Ten seconds ahead, so the file's time differs from the one recorded at checkout.
        struct timeval later[2] = {{time(nullptr) + 10, 0}, {time(nullptr) + 10, 0}};
        ASSERT_EQ(utimes(path.c_str(), later), 0);
    }
    // Starts `command` on `selection`, stops it after `ms`, waits for the end.
    void StopAfter(CCVSSession* s, long command, std::vector<std::string> const& selection, int ms)
    {
        FaceOf(s).selected = selection;
        s->ObeyCommand(command, nullptr);
        // The command must still be running when the wait starts.
        ASSERT_FALSE(s->HasNoThreads()) << Dump();
        auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        mLoop.RunUntil([&] { return std::chrono::steady_clock::now() >= until; }, 10s);
        // A command that ended before the stop would prove nothing about stopping, so the test
        // fails here.
        ASSERT_FALSE(s->HasNoThreads()) << "ended before the stop:\n" << Dump();
        s->ObeyCommand(kCmdStop, nullptr);
        ASSERT_TRUE(mLoop.RunUntil([s] { return s->HasNoThreads(); }, 20s)) << Dump();
        // The stop is reported in the log.
        EXPECT_TRUE(Logged("User ABORTED operation.")) << Dump();
    }
    CAlwaysCommit mDialogs;
};

TEST_F(LoopTest, WhatEitherClientCommitsTheOtherBringsByteForByte)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    auto binary = [](int seed) {
        std::string b;
        for (int i = 0; i < 3000; ++i)
            b += static_cast<char>(i % 4 == 0 ? 0x0D : i % 7 == 0 ? 0x0A : i % 11 == 0 ? 0 : (i * seed) & 0xFF);
        return b;
    };
    // k.c carries keywords the server expands, bin.dat raw bytes, and t.txt plain text.
    ASSERT_TRUE(rig.AddModule("bytes", {{"k.c", "/* $Id$ */\n$Revision$\nbody\n"},
                                        {"bin.dat", binary(3)},
                                        {"t.txt", "one\ntwo\n"}}));
    std::string const theirs = ClientCopy(rig, "bytes", "theirs");
    std::string out;
    ASSERT_EQ(rig.Cvs({"admin", "-kb", "bin.dat"}, theirs, &out), 0) << out;
    ASSERT_EQ(rig.Cvs({"update", "-A"}, theirs, &out), 0) << out;
    CCVSSession* s = CheckoutAndOpen("bytes", "ours", LocalProfile(rig.Repo()));
    ASSERT_NE(s, nullptr) << Dump();
    std::string const ours = P("ours/bytes");
    auto same = [&] {
        for (char const* f : {"k.c", "bin.dat", "t.txt"})
            EXPECT_EQ(ReadFile(ours + "/" + f), ReadFile(theirs + "/" + f)) << f;
    };
    // Right after the checkout both copies match.
    same();

    // The command-line client commits (a CR LF text, CR and NUL bytes, a
    // keyword line), the program updates.
    WriteFile(theirs + "/k.c", ReadFile(theirs + "/k.c") + "theirs\n");
    WriteFile(theirs + "/bin.dat", binary(5));
    WriteFile(theirs + "/t.txt", "one\r\ntwo\r\nthree\r");
    ClientCommit(rig, theirs, "theirs");
    ASSERT_TRUE(Run(s, kCmdUpdate, {""})) << Dump();
    EXPECT_TRUE(Errors().empty()) << Dump();
    // All three files are the same in both copies, byte for byte.
    same();
    // The keyword is expanded to the revision theirs committed.
    EXPECT_NE(ReadFile(ours + "/k.c").find("$Revision: 1.2 $"), std::string::npos);

    // The program commits, the command-line client updates.
    Edit(ours + "/k.c", ReadFile(ours + "/k.c") + "ours\n");
    Edit(ours + "/bin.dat", binary(7));
    Edit(ours + "/t.txt", "one\ntwo\nfour\n");
    // The session looks at the disk again so it sees the three edits as modified.
    s->RebuildView();
    ASSERT_TRUE(Run(s, kCmdCommit, {""})) << Dump();
    EXPECT_TRUE(Errors().empty()) << Dump();
    // The command-line client updates its copy; it must exit with 0.
    ASSERT_EQ(rig.Cvs({"update"}, theirs, &out), 0) << out;
    same();
    // The program's commit made revision 1.3.
    EXPECT_NE(ReadFile(theirs + "/k.c").find("$Revision: 1.3 $"), std::string::npos);
    EXPECT_EQ(ReadFile(theirs + "/bin.dat"), binary(7));
}

TEST_F(LoopTest, CommitStoppedHalfwayLeavesTheFilesWholeAndCompletesWhenRunAgain)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    std::vector<std::pair<std::string, std::string>> files;
    std::map<std::string, std::string> edited;
    for (int i = 0; i < 300; ++i) {
        std::string const name = "c" + std::to_string(i) + ".txt";
        files.emplace_back(name, "first\n");
        // Each edit adds a line whose length grows with the index, for example c0 gains "second
        // \n" and c3 gains "second zzz\n".
        edited[name] = "first\nsecond " + std::string(static_cast<std::size_t>(i), 'z') + "\n";
    }
    ASSERT_TRUE(rig.AddModule("stopci", files));
    CCVSSession* s = CheckoutAndOpen("stopci", "ours", LocalProfile(rig.Repo()));
    ASSERT_NE(s, nullptr) << Dump();
    std::string const ours = P("ours/stopci");
    for (auto const& [name, bytes] : edited)
        Edit(ours + "/" + name, bytes);
    s->RebuildView();

    CScratchFolder scripts("fw-slow");
    *mHost.profiles[0] = LocalProfile(rig.Repo(), SlowServerCommand(scripts.Path()));
    // The commit is stopped after 500 ms while still running.
    StopAfter(s, kCmdCommit, {""}, 500);
    for (auto const& [name, bytes] : edited)
        EXPECT_EQ(ReadFile(ours + "/" + name), bytes) << name;

    // Again, to the end. The server left behind goes on with the commit
    // until it finds the connection gone; once it has let go of the
    // repository, the files it took in, though the program never heard so,
    // are brought in line by an update, as with the command-line client.
    auto locked = [&] { return HasEntryStartingWith(rig.Repo() + "/stopci", "#cvs."); };
    // The loop waits until no slow server is left running and the repository is unlocked, at most
    // 120 seconds.
    ASSERT_TRUE(mLoop.RunUntil([&] { return !SlowServersRunning(scripts.Path()) && !locked(); }, 120s));
    *mHost.profiles[0] = LocalProfile(rig.Repo());
    unsigned long const beforeUpdate = mConsole.Count();
    // The update brings in line the files the stopped commit stored without the program hearing of
    // it, and it must log no error.
    ASSERT_TRUE(Run(s, kCmdUpdate, {""})) << Dump();
    EXPECT_TRUE(Errors(beforeUpdate).empty()) << Dump();
    unsigned long const before = mConsole.Count();
    // The commit then sends what is still uncommitted.
    ASSERT_TRUE(Run(s, kCmdCommit, {""})) << Dump();
    EXPECT_TRUE(Errors(before).empty()) << Dump();
    std::string uncommitted;
    for (auto const& [name, bytes] : edited) {
        EXPECT_EQ(ReadFile(ours + "/" + name), bytes) << name;
        // The newest revision on the server has to hold the edited bytes for every file.
        if (rig.HeadContents("stopci/" + name) != bytes)
            uncommitted += " " + name;
    }
    // The names of files whose newest revision differs are collected, so a failure lists them.
    EXPECT_EQ(uncommitted, "") << Dump();
}

TEST_F(LoopTest, CheckoutIntoTheSandboxStoppedHalfwayLeavesNoPartOfAFile)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    std::vector<std::pair<std::string, std::string>> files;
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i < 5; ++i)
            files.emplace_back("s" + std::to_string(d) + "/f" + std::to_string(i) + ".txt",
                               std::string(30000 + 2000 * i, static_cast<char>('a' + i + d)));
    ASSERT_TRUE(rig.AddModule("stopco", files));
    CCVSSession* s = CheckoutAndOpen("stopco", "ours", LocalProfile(rig.Repo()));
    ASSERT_NE(s, nullptr) << Dump();
    std::string const ours = P("ours/stopco");
    for (auto const& [name, bytes] : files)
        ASSERT_EQ(unlink((ours + "/" + name).c_str()), 0);
    s->RebuildView();

    CScratchFolder scripts("fw-slow");
    *mHost.profiles[0] = LocalProfile(rig.Repo(), SlowServerCommand(scripts.Path()));
    // Stops at two points of the same checkout; files already back after the first stop may be
    // rewritten or left by the second.
    for (int ms : {300, 900}) {
        SCOPED_TRACE(ms);
        StopAfter(s, kCmdCheckoutSelection, {"s0", "s1"}, ms);
        for (auto const& [name, bytes] : files) {
            std::string const path = ours + "/" + name;
            // A missing file is allowed after a stop; a file that is present must be whole.
            if (access(path.c_str(), F_OK) == 0) {
                EXPECT_EQ(ReadFile(path), bytes) << name;
            }
        }
        // The session looks at the disk again so the next round sees which files are back.
        s->RebuildView();
    }
    *mHost.profiles[0] = LocalProfile(rig.Repo());
    unsigned long const before = mConsole.Count();
    // A full checkout with the normal server brings the rest back without an error.
    ASSERT_TRUE(Run(s, kCmdCheckoutSelection, {"s0", "s1"})) << Dump();
    EXPECT_TRUE(Errors(before).empty()) << Dump();
    for (auto const& [name, bytes] : files)
        EXPECT_EQ(ReadFile(ours + "/" + name), bytes) << name;
}

} // namespace
