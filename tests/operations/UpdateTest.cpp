// Update, checkout into the sandbox and retrieve, run from a session's
// commands against the real server. One sandbox is made by the program's own
// checkout; the other working copy is the command-line client's, which
// commits what the program then brings in.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/time.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "../engine/ThreadScene.h"
#include "../session/SessionScene.h"
#include "CheckoutFixture.h"
#include "engine/CVSJob.h"
#include "foundation/CommandNumbers.h"
#include "operations/CVSCheckout.h"
#include "operations/CheckoutOptions.h"
#include "operations/SessionCommands.h"
#include "operations/UpdateOptions.h"
#include "platform/MainLoop.h"
#include "session/SessionCommandTable.h"

using namespace fwtest;
using namespace std::chrono_literals;

namespace {

// Every file below `root` with its bytes, the sandbox information and the
// sidecars included: what "nothing changed on disk" compares.
void Snapshot(std::string const& root, std::string const& rel, std::map<std::string, std::string>& out)
{
    DIR* d = opendir((root + "/" + rel).c_str());
    if (!d)
        return;
    while (dirent* e = readdir(d)) {
        std::string const n = e->d_name;
        if (n == "." || n == "..")
            continue;
        std::string const path = rel + n;
        struct stat st {};
        lstat((root + "/" + path).c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            out[path + "/"];
            Snapshot(root, path + "/", out);
        } else {
            out[path] = ReadFile(root + "/" + path) + "@" + std::to_string(st.st_mtime);
        }
    }
    closedir(d);
}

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

class UpdateTest : public SessionScene {
protected:
    void SetUp() override
    {
        SessionScene::SetUp();
        mTable = std::make_unique<CSessionCommandTable>();
        EnterSessionCommands(*mTable);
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
        EXPECT_EQ(mkdir(dest.c_str(), 0755), 0);
        SCheckoutChoice c;
        c.module = module;
        c.destination = dest;
        CCVSThreadBreaker breaker;
        auto* t = new CCVSCheckout(MakeCheckoutJob(c).release(), profile, dest, &breaker);
        t->Resume();
        EXPECT_TRUE(mLoop.RunUntil([&] { return breaker.HasNoThreads(); }, 60s));
        if (mHost.profiles.Count() == 0)
            mHost.profiles.append(new CLoginProfile(profile));
        CCVSSession* s = Open(dest + "/" + module);
        if (s)
            s->SetCommandTable(mTable.get());
        return s;
    }

    // Chooses `command` with the rows at `paths` selected ("" is the sandbox
    // folder) and waits for the operation's end.
    bool Run(CCVSSession* s, long command, std::vector<std::string> const& paths)
    {
        FaceOf(s).selected = paths;
        s->ObeyCommand(command, nullptr);
        return mLoop.RunUntil([s] { return s->HasNoThreads(); }, 60s);
    }

    bool Logged(std::string const& text) const
    {
        for (unsigned long i = 0; i < mConsole.Count(); ++i)
            if (mConsole.EntryText(i).find(text) != std::string::npos)
                return true;
        return false;
    }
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
        std::string const where = P(folder);
        EXPECT_EQ(mkdir(where.c_str(), 0755), 0);
        std::string out;
        EXPECT_EQ(rig.Cvs({"checkout", module}, where, &out), 0) << out;
        return where + "/" + module;
    }
    void ClientCommit(CvsRig& rig, std::string const& copy, std::string const& message)
    {
        std::string out;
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
    for (int i = 0; i < 2000; ++i)
        binary += static_cast<char>(i % 5 == 0 ? 0x0D : (i * 13) & 0xFF);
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
    ASSERT_EQ(rig.Cvs({"add", "-kb", "new.dat"}, theirs, &out), 0) << out;
    ClientCommit(rig, theirs, "theirs");
    // Ours: a.c's last line (merges cleanly), b.c's first line (conflicts).
    // The session has not looked at the disk since: the edits still count.
    WriteFile(ours + "/a.c", Lines(1, 9) + Lines(10, 10, " ours"));
    WriteFile(ours + "/b.c", Lines(1, 1, " ours") + Lines(2, 10));
    for (char const* f : {"/a.c", "/b.c"}) {
        struct timeval later[2] = {{time(nullptr) + 5, 0}, {time(nullptr) + 5, 0}};
        ASSERT_EQ(utimes((ours + f).c_str(), later), 0);
    }

    ASSERT_TRUE(Run(s, kCmdUpdate, {""})) << Dump();
    EXPECT_EQ(ReadFile(ours + "/a.c"), Lines(1, 1, " theirs") + Lines(2, 9) + Lines(10, 10, " ours")) << Dump();
    EXPECT_EQ(ReadFile(ours + "/c.txt"), ReadFile(theirs + "/c.txt"));
    EXPECT_EQ(ReadFile(ours + "/new.dat"), binary);
    std::string const b = ReadFile(ours + "/b.c");
    EXPECT_NE(b.find("<<<<<<< b.c"), std::string::npos) << b;
    EXPECT_NE(b.find("line 1 ours"), std::string::npos);
    EXPECT_NE(b.find("line 1 theirs"), std::string::npos);
    // The local text before the merge is kept beside it.
    EXPECT_EQ(ReadFile(ours + "/b-1.1.1.1work.c"), Lines(1, 1, " ours") + Lines(2, 10));
    EXPECT_EQ(ReadFile(ours + "/a-1.1.1.1work.c"), Lines(1, 9) + Lines(10, 10, " ours"));

    // The window shows the conflict: the file's mark and the count.
    CCVSVInfTree* bNode = s->Top()->FindFile(CString("b.c"));
    ASSERT_NE(bNode, nullptr);
    EXPECT_FALSE(bNode->mConflict.Empty());
    CCVSVInfTree* aNode = s->Top()->FindFile(CString("a.c"));
    ASSERT_NE(aNode, nullptr);
    EXPECT_TRUE(aNode->mConflict.Empty());
    EXPECT_EQ(s->Top()->NumConflicts(true), 1u);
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
    s->RebuildView();

    int dialogs = 0;
    UpdateHooks().cvsOption = [](unsigned short n) { return n == 0; }; // prune on, create folders off
    UpdateHooks().updateDialog = [&](CCVSSession&, SUpdateChoice& c) {
        ++dialogs;
        EXPECT_TRUE(c.prune);
        EXPECT_FALSE(c.createFolders);
        c.pretend = true;
        return true;
    };
    auto const before = Snapshot(P("ours"));
    ASSERT_TRUE(Run(s, kCmdUpdate + 100, {""})) << Dump();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(Snapshot(P("ours")), before) << Dump();
    EXPECT_TRUE(Logged("C a.c")) << Dump(); // what the update would do

    // Cancel in the dialog starts nothing.
    UpdateHooks().updateDialog = [](CCVSSession&, SUpdateChoice&) { return false; };
    FaceOf(s).selected = {""};
    s->ObeyCommand(kCmdUpdate + 100, nullptr);
    EXPECT_TRUE(s->HasNoThreads());

    // The quick form uses the defaults: the merge happens and the emptied
    // folder goes.
    ASSERT_TRUE(Run(s, kCmdUpdate, {""})) << Dump();
    EXPECT_NE(ReadFile(ours + "/a.c").find("line 6"), std::string::npos) << Dump();
    struct stat st {};
    EXPECT_NE(stat((ours + "/gone").c_str(), &st), 0) << Dump();
    EXPECT_EQ(s->Top()->FindFile(CString("gone")), nullptr);
}

TEST_F(UpdateTest, RetrieveWritesEachRevisionBesideTheWorkingFileAndLeavesItsEntry)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    ASSERT_TRUE(rig.AddModule("updretr", {{"a.c", "first\n"}, {"b.c", "b\n"}}));
    std::string const theirs = ClientCopy(rig, "updretr", "theirs");
    WriteFile(theirs + "/a.c", "second\n");
    ClientCommit(rig, theirs, "second");
    CCVSSession* s = CheckoutAndOpen("updretr", "ours", LocalProfile(rig.Repo()));
    ASSERT_NE(s, nullptr) << Dump();
    std::string const ours = P("ours/updretr");
    WriteFile(ours + "/a.c", "local edit\n");
    s->RebuildView();

    // The quick form: the file's own revision.
    ASSERT_TRUE(Run(s, kCmdRetrieve, {"a.c"})) << Dump();
    EXPECT_EQ(ReadFile(ours + "/a-1.2.c"), "second\n") << Dump();
    EXPECT_EQ(ReadFile(ours + "/a.c"), "local edit\n");
    CCVSVInfTree* a = s->Top()->FindFile(CString("a.c"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->mRevision, CString("1.2"));

    // With the dialog: the revision typed.
    std::string offered;
    UpdateHooks().retrieveDialog = [&](CCVSSession&, std::string& rev, unsigned char&) {
        offered = rev;
        rev = "1.1.1.1";
        return true;
    };
    ASSERT_TRUE(Run(s, kCmdRetrieve + 100, {"a.c"})) << Dump();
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
    EXPECT_FALSE(Errors(mark).empty()) << Dump();

    // The dialog takes exactly one file; the quick form files of one revision.
    int asked = 0;
    UpdateHooks().retrieveDialog = [&](CCVSSession&, std::string&, unsigned char&) { return ++asked, false; };
    ASSERT_TRUE(Run(s, kCmdRetrieve + 100, {"a.c", "b.c"}));
    EXPECT_EQ(asked, 0);
    mAlerts.Forget();
    ASSERT_TRUE(Run(s, kCmdRetrieve, {"a.c", "b.c"}));
    EXPECT_NE(LastAlert().find("different revisions"), std::string::npos) << LastAlert();
    EXPECT_EQ(Snapshot(ours), before);
}

TEST_F(UpdateTest, CheckoutIntoTheSandboxBringsBackTheSelectedFolderOrFile)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    ASSERT_TRUE(rig.AddModule("updco", {{"t.txt", "t\n"}, {"sub/s.txt", "s\n"}, {"sub/u.txt", "u\n"}}));
    CCVSSession* s = CheckoutAndOpen("updco", "ours", LocalProfile(rig.Repo()));
    ASSERT_NE(s, nullptr) << Dump();
    std::string const ours = P("ours/updco");
    for (char const* f : {"/t.txt", "/sub/s.txt", "/sub/u.txt"})
        ASSERT_EQ(unlink((ours + f).c_str()), 0);
    s->RebuildView();

    ASSERT_TRUE(Run(s, kCmdCheckoutSelection, {"sub"})) << Dump();
    EXPECT_EQ(ReadFile(ours + "/sub/s.txt"), "s\n") << Dump();
    EXPECT_EQ(ReadFile(ours + "/sub/u.txt"), "u\n");
    EXPECT_FALSE(Logged("must specify at least one module")) << Dump();

    ASSERT_TRUE(Run(s, kCmdCheckoutSelection, {"t.txt"})) << Dump();
    EXPECT_EQ(ReadFile(ours + "/t.txt"), "t\n") << Dump();
    CCVSVInfTree* t = s->Top()->FindFile(CString("t.txt"));
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->mLost);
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

    UpdateHooks().updateDialog = [](CCVSSession&, SUpdateChoice& c) { return c.discard = true; };
    mAlerts.Answer(2); // Cancel
    ASSERT_TRUE(Run(s, kCmdUpdate + 100, {""}));
    EXPECT_NE(LastAlert().find("discard local file modifications"), std::string::npos);
    EXPECT_EQ(ReadFile(ours + "/b.c"), "b ours\n");

    ASSERT_TRUE(Run(s, kCmdUpdate + 100, {""})) << Dump();
    EXPECT_EQ(ReadFile(ours + "/b.c"), "b theirs\n") << Dump();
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
    CLoginProfile const slow = LocalProfile(rig.Repo(), SlowServerCommand(scripts.Path()));
    *mHost.profiles[0] = slow; // the session's profile now talks to the slow server
    std::string const ours = P("ours/updstop");

    for (int stopAfterMs : {400, 1000}) {
        SCOPED_TRACE(stopAfterMs);
        FaceOf(s).selected = {""};
        s->ObeyCommand(kCmdUpdate, nullptr);
        ASSERT_FALSE(s->HasNoThreads()) << Dump();
        auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(stopAfterMs);
        mLoop.RunUntil([&] { return std::chrono::steady_clock::now() >= until; }, 10s);
        ASSERT_FALSE(s->HasNoThreads()) << "ended before the stop:\n" << Dump() << "alert: " << LastAlert();
        s->ObeyCommand(kCmdStop, nullptr);
        ASSERT_TRUE(mLoop.RunUntil([s] { return s->HasNoThreads(); }, 10s)) << Dump();
        for (auto const& [name, v] : versions) {
            std::string const got = ReadFile(ours + "/" + name);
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
    MacFile const first = MakeMacFile(scratch.Path(), "first data\r", 2);
    ASSERT_TRUE(rig.AddModule("updmac", {{"icon.as", first.appleSingle}, {"t.txt", "t\n"}}));
    std::string const theirs = ClientCopy(rig, "updmac", "theirs");
    std::string out;
    ASSERT_EQ(rig.Cvs({"admin", "-kb", "icon.as"}, theirs, &out), 0) << out;
    ASSERT_EQ(rig.Cvs({"update", "-A"}, theirs, &out), 0) << out;
    CLoginProfile const profile = PserverProfile(rig, "alice", rig.Account("alice").password);
    CCVSSession* s = CheckoutAndOpen("updmac", "ours", profile);
    ASSERT_NE(s, nullptr) << Dump();
    std::string const ours = P("ours/updmac");

    CScratchFolder scratch2("fw-updmac2");
    MacFile const second = MakeMacFile(scratch2.Path(), "second data, longer\r", 4);
    WriteFile(theirs + "/icon.as", second.appleSingle);
    WriteFile(theirs + "/t.txt", "t 2\n");
    ClientCommit(rig, theirs, "second");

    ASSERT_TRUE(Run(s, kCmdUpdate, {""})) << Dump();
    EXPECT_TRUE(Errors().empty()) << Dump();
    EXPECT_EQ(ReadFile(ours + "/t.txt"), "t 2\n");
    EXPECT_EQ(ReadFile(ours + "/icon.as"), second.data);
    FSSpec spec{};
    ASSERT_EQ(FSMakeFSSpecFromPath(ours + "/icon.as", &spec), noErr);
    std::vector<uint8_t> fork;
    ASSERT_EQ(FSpReadFork(spec, true, fork), noErr);
    EXPECT_EQ(fork, second.resourceFork);
    FInfo info{};
    ASSERT_EQ(FSpGetFInfo(spec, &info), noErr);
    EXPECT_EQ(info.fdType, FourCC("TEXT"));
}

} // namespace
