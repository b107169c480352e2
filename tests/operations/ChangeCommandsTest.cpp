// Commit, add and remove from an open sandbox, against the real cvs server
// (local method): the session's commands with scripted dialogs, checked with
// the cvs command-line client on the repository.

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <sstream>

#include "../session/SessionScene.h"
#include "CvsRig.h"
#include "engine/CVSJob.h"
#include "foundation/CommandNumbers.h"
#include "macformats/AppleSingleEncoder.h"
#include "operations/ChangeCommands.h"
#include "operations/LogMessage.h"
#include "operations/SessionCommands.h"
#include "platform/MacFiles.h"
#include "platform/MainLoop.h"
#include "platform/ResourceFile.h"
#include "session/SessionCommandTable.h"

using namespace fwtest;

namespace {

class CScriptedDialogs : public CChangeDialogs {
public:
    bool CommitDialog(CCVSSession&, SCommitChoice& choice) override
    {
        // Counted before the queue is checked, so showings that end in a cancel count too.
        ++commitShown;
        if (commits.empty())
            return false;
        choice = commits.front();
        commits.pop_front();
        return true;
    }
    bool AddDialog(CCVSSession&, SAddChoice& choice) override
    {
        if (adds.empty())
            return false;
        choice = adds.front();
        adds.pop_front();
        return true;
    }
    int AddCheckList(TPtrArray<CFileTyperTestEntry> const& entries) override
    {
        // Keeps a copy of every list shown, one vector per showing, so the entries stay readable
        // after the command ends.
        checked.emplace_back();
        for (CFileTyperTestEntry const* e : entries)
            checked.back().push_back(*e);
        // Answers 1 when nothing is queued; otherwise the front answer is used once and dropped.
        int const answer = checkAnswers.empty() ? 1 : checkAnswers.front();
        if (!checkAnswers.empty())
            checkAnswers.pop_front();
        return answer;
    }
    CFileTyperSet Typers() const override { return typers; }
    bool RemoveDialog(CCVSSession&, bool& recursive) override
    {
        // Always asks for a recursive removal; removeOK alone decides whether the dialog is
        // confirmed.
        recursive = true;
        return removeOK;
    }
    // Records every message passed to MessageSent. The tests expect one per commit that went
    // through and none when a commit is refused.
    void MessageSent(std::string const& message) override { sent.push_back(message); }

    std::deque<SCommitChoice> commits;
    std::deque<SAddChoice> adds;
    bool removeOK = true;
    std::deque<int> checkAnswers;
    std::vector<std::vector<CFileTyperTestEntry>> checked;
    CFileTyperSet typers;
    int commitShown = 0;
    std::vector<std::string> sent;
};

std::string ReadAll(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(std::string const& path, std::string const& data)
{
    std::ofstream(path, std::ios::binary) << data;
}

// A change the sandbox sees as one, though made in the second it was
// checked out in.
void Change(CCVSSession* s, std::string const& path, std::string const& data)
{
    // Each call moves the file's time further ahead than the last: the first call by 5 s, the
    // second by 10 s. Two changes in one test therefore never share a modification time with each
    // other or with the checkout.
    static int later = 0;
    later += 5;
    WriteAll(path, data);
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(later));
    // The view is rebuilt so the session sees the new time before the next command runs; a true
    // result fails the test.
    EXPECT_FALSE(s->RebuildView());
}

class ChangeCommandsTest : public SessionScene {
protected:
    void SetUp() override
    {
        SessionScene::SetUp();
        // The dialogs are installed before the session commands are entered. TearDown removes them
        // before mDialogs is destroyed with the fixture.
        SetChangeDialogs(&mDialogs);
        EnterSessionCommands(SessionCommands());
    }
    void TearDown() override
    {
        SetChangeDialogs(nullptr);
        SessionScene::TearDown();
    }

    // A sandbox of `module` as the program would have checked it out, and
    // the profile that serves it.
    CCVSSession* OpenSandbox(std::string const& hint, std::vector<std::pair<std::string, std::string>> const& files)
    {
        // A module of its own each time, so that the tests repeat on one rig.
        static int serial = 0;
        // For example, hint "cimod" gives "cimod1" on the first call and "cimod2" on the next,
        // since serial is shared by every call.
        std::string const module = hint + std::to_string(++serial);
        mModule = module;
        CvsRig& rig = CvsRig::Shared();
        EXPECT_TRUE(rig.Ok()) << rig.Error();
        EXPECT_TRUE(rig.AddModule(module, files));
        CSandboxBuilder b(P(module), {.root = rig.Repo(), .user = "", .host = "", .port = 0, .module = module});
        for (auto const& [name, data] : files)
            b.File(name, data, EFileState::kUpToDate, {.revision = "1.1.1.1"});
        b.Write();
        // A local profile whose root is the rig's repository is appended to the host's profiles,
        // so the session finds a login for the sandbox.
        auto* p = new CLoginProfile;
        p->SetDescription(module.c_str());
        p->SetLoginMethod(kLoginLocal);
        p->SetRoot(rig.Repo().c_str());
        p->SetPasswordMode(kPasswordNone);
        mHost.profiles.append(p);
        return Open(P(module));
    }

    // Runs the command on the selection and waits for its end.
    void Obey(CCVSSession* s, long command, std::vector<std::string> selection)
    {
        FaceOf(s).selected = std::move(selection);
        s->ObeyCommand(command, nullptr);
        // Runs the main loop until the session has no threads, for at most 60 s. An ASSERT failure
        // here returns only from Obey, not from the test.
        ASSERT_TRUE(mLoop.RunUntil([s] { return s->HasNoThreads(); }, std::chrono::seconds(60)));
    }

    std::string CvsOutput(std::vector<std::string> const& args)
    {
        std::string out;
        // Runs the cvs command-line client on the repository; a non-zero exit is reported together
        // with its output.
        EXPECT_EQ(CvsRig::Shared().Cvs(args, {}, &out), 0) << out;
        return out;
    }

    void ExpectNoErrors(unsigned long from = 0)
    {
        // Every entry from index from onward must be below kLogError. Tests pass the count taken
        // after an expected error so that error is left out.
        for (unsigned long i = from; i < mConsole.Count(); ++i) {
            short level = 0;
            mConsole.AskEntry(i, &level);
            EXPECT_LT(level, kLogError) << mConsole.EntryText(i);
        }
    }

    // The sandbox's path of `rel`, and its name in the repository.
    std::string M(std::string const& rel) const { return P(mModule + "/" + rel); }
    // M gives a file's path in the sandbox on disk; R gives its path in the repository below the
    // module, e.g. R("a.c") is "cimod1/a.c".
    std::string R(std::string const& rel) const { return mModule + "/" + rel; }

    CHeadlessMainLoop mLoop;
    CScriptedDialogs mDialogs;
    std::string mModule;
};

TEST_F(ChangeCommandsTest, CommitStoresTheMessageLineByLine)
{
    CCVSSession* s = OpenSandbox("cimod", {{"a.c", "a\n"}, {"b.c", "b\n"}});
    ASSERT_NE(s, nullptr);
    Change(s, M("a.c"), "a\nchanged\n");
    // CR LF, CR and LF all end lines; an empty line inside stays, trailing
    // blanks and the empty lines at the end go.
    mDialogs.commits.push_back({.message = "First line  \r\n\r\n  indented\rlast\n\n"});
    Obey(s, kCmdCommit, {"a.c"});
    ExpectNoErrors();
    EXPECT_EQ(CvsRig::Shared().HeadContents(R("a.c")), "a\nchanged\n");
    std::string const log = CvsOutput({"rlog", "-r1.2", R("a.c")});
    // The stored message is "First line\n\n  indented\nlast", followed directly by rlog's
    // separator line, which shows the trailing blanks and empty lines were dropped.
    EXPECT_NE(log.find("First line\n\n  indented\nlast\n====="), std::string::npos) << log;
    // Exactly one message reached MessageSent for this commit.
    ASSERT_EQ(mDialogs.sent.size(), 1u);

    // The entry now holds the new revision: a second change commits on it.
    Change(s, M("a.c"), "a\nagain\n");
    mDialogs.commits.push_back({.message = "second"});
    Obey(s, kCmdCommit, {"a.c"});
    ExpectNoErrors();
    EXPECT_EQ(CvsRig::Shared().HeadContents(R("a.c")), "a\nagain\n");
}

TEST_F(ChangeCommandsTest, ForcedAndRenumberedCommitsSendUnchangedFiles)
{
    CCVSSession* s = OpenSandbox("cifmod", {{"c.txt", "c\n"}});
    ASSERT_NE(s, nullptr);
    // c.txt is unchanged, so only the force makes the commit create 1.2.
    mDialogs.commits.push_back({.message = "forced", .force = true});
    Obey(s, kCmdCommit, {"c.txt"});
    ExpectNoErrors();
    EXPECT_NE(CvsOutput({"rlog", "-h", R("c.txt")}).find("head: 1.2"), std::string::npos);

    // newRevision with revision "2.0" makes the head jump from 1.2 to 2.0 although the file is
    // still unchanged.
    mDialogs.commits.push_back({.message = "renumbered", .newRevision = true, .revision = "2.0"});
    Obey(s, kCmdCommit, {"c.txt"});
    ExpectNoErrors();
    EXPECT_NE(CvsOutput({"rlog", "-h", R("c.txt")}).find("head: 2.0"), std::string::npos);
}

TEST_F(ChangeCommandsTest, RefusedMessagesKeepTheDialogOpenAndSendNothing)
{
    CCVSSession* s = OpenSandbox("cinomod", {{"a.c", "a\n"}});
    ASSERT_NE(s, nullptr);
    Change(s, M("a.c"), "changed\n");
    // Blank, a line beginning with "-", then Cancel.
    mDialogs.commits.push_back({.message = " \t\r\n  \n"});
    mDialogs.commits.push_back({.message = "ok\n-x"});
    Obey(s, kCmdCommit, {"a.c"});
    // The blank message is refused with the first alert and the dialog reopens. "ok\n-x" is
    // refused for its second line and the dialog reopens. The queue is then empty, so the third
    // showing cancels.
    EXPECT_EQ(mDialogs.commitShown, 3);
    ASSERT_EQ(mAlerts.Shown().size(), 2u);
    EXPECT_EQ(mAlerts.Shown()[0].second, "Please enter commit comment first.");
    EXPECT_EQ(mAlerts.Shown()[1].second, "Comment lines must not begin with \xD4-\xD5 characters.");
    // Neither the refused messages nor the cancel sent anything, and the head still holds the
    // imported text.
    EXPECT_TRUE(mDialogs.sent.empty());
    EXPECT_EQ(CvsRig::Shared().HeadContents(R("a.c")), "a\n");

    // A revision that would carry a request of its own is refused.
    mDialogs.commits.push_back({.message = "m", .newRevision = true, .revision = "2.0\nArgument x"});
    Obey(s, kCmdCommit, {"a.c"});
    // The head stays as imported and no message was sent, so the commit was dropped before
    // reaching the server.
    EXPECT_EQ(CvsRig::Shared().HeadContents(R("a.c")), "a\n");
    EXPECT_TRUE(mDialogs.sent.empty());
}

TEST_F(ChangeCommandsTest, AddedFilesCheckOutByteIdenticalWithTheCommandLineClient)
{
    CCVSSession* s = OpenSandbox("addmod", {{"a.c", "a\n"}});
    ASSERT_NE(s, nullptr);
    // Eight bytes mixing NUL, CR and LF, so that any line-end translation on the way would change
    // them.
    std::string binary("\x00\x0D\x0A\x0D\xFF\r\r\n", 8);
    WriteAll(M("new.txt"), "one\ntwo $Id$\n");
    WriteAll(M("data.bin"), binary);
    WriteAll(M("mac"), "mac data\n");
    FSSpec mac{};
    ASSERT_EQ(FSMakeFSSpecFromPath(M("mac"), &mac), noErr);
    CResourceFile rf;
    // A resource fork holding one resource of 300 CR bytes, plus a type and creator, give this
    // file Mac data beyond its data fork.
    ASSERT_EQ(rf.Add(FourCC("DATA"), 128, "r", std::vector<uint8_t>(300, 0x0D)), noErr);
    std::vector<uint8_t> fork;
    ASSERT_EQ(rf.Encode(fork), noErr);
    ASSERT_EQ(FSpWriteResourceFork(mac, fork), noErr);
    FInfo info{};
    info.fdType = FourCC("TEXT");
    info.fdCreator = FourCC("ttxt");
    ASSERT_EQ(FSpSetFInfo(mac, &info), noErr);
    EXPECT_FALSE(s->RebuildView());

    // With storage 0 and keyword 0, new.txt is stored as text with keyword expansion ("kv" below).
    // Keyword 4 gives binary ("b"). The Mac file is added with storage 1.
    mDialogs.adds.push_back({.message = "new text", .storage = 0, .keyword = 0});
    Obey(s, kCmdAdd, {"new.txt"});
    mDialogs.adds.push_back({.message = "new binary", .storage = 0, .keyword = 4});
    Obey(s, kCmdAdd, {"data.bin"});
    mDialogs.adds.push_back({.message = "new mac", .storage = 1, .keyword = 4});
    Obey(s, kCmdAdd, {"mac"});
    ExpectNoErrors();
    mDialogs.commits.push_back({.message = "added"});
    Obey(s, kCmdCommit, {"new.txt", "data.bin", "mac"});
    ExpectNoErrors();

    EXPECT_NE(CvsOutput({"rlog", "-h", R("data.bin")}).find("keyword substitution: b"), std::string::npos);
    EXPECT_NE(CvsOutput({"rlog", "-h", R("new.txt")}).find("keyword substitution: kv"), std::string::npos);
    std::string const co = CvsRig::Shared().NewFolder("addco");
    ASSERT_EQ(CvsRig::Shared().Cvs({"checkout", mModule}, co), 0);
    EXPECT_EQ(ReadAll(co + "/" + mModule + "/data.bin"), binary);
    std::string const text = ReadAll(co + "/" + mModule + "/new.txt");
    // The first 15 bytes show $Id$ expanded with the file name on checkout.
    EXPECT_EQ(text.substr(0, 15), "one\ntwo $Id: ne") << text;
    std::vector<uint8_t> single;
    // The command-line checkout of "mac" must equal the AppleSingle encoding of the sandbox file,
    // data and resource forks together.
    ASSERT_TRUE(CAppleSingleEncoder::Encode(mac, CString("mac"), single));
    EXPECT_EQ(ReadAll(co + "/" + mModule + "/mac"), std::string(single.begin(), single.end()));
}

TEST_F(ChangeCommandsTest, TheTypersDecidePerFileAndTheCheckListShowsWhatWillHappen)
{
    CCVSSession* s = OpenSandbox("typmod", {{"a.c", "a\n"}});
    ASSERT_NE(s, nullptr);
    // Two typers: *.bin as data fork and binary, *.png as AppleSingle and binary. The third file
    // matches neither.
    mDialogs.typers.mTranslators.append(
        new CFileTyper(CString("*.bin"), 0, 0, kSFDataFork, kKWBinary, kLSUnix, kFTImExportTranslator));
    mDialogs.typers.mTranslators.append(
        new CFileTyper(CString("*.png"), 0, 0, kSFAppleSingle, kKWBinary, kLSUnix, kFTImExportTranslator));
    WriteAll(M("x.bin"), std::string("\r\n\r", 3));
    WriteAll(M("y.png"), "png\r");
    // The name written to disk and the name later given in the selection differ in bytes; the
    // check list is expected to mark that file kFTSkipBadName.
    WriteAll(M("na\xC3\xAFve.txt"), "n\n");
    EXPECT_FALSE(s->RebuildView());

    // Check again, back to the add dialog, then go on.
    mDialogs.checkAnswers = {3, 2, 1};
    // Two add choices are queued because the second check-list answer returns to the add dialog,
    // which then takes the second choice.
    mDialogs.adds.push_back({.message = "first try"});
    mDialogs.adds.push_back({.message = "typed"});
    Obey(s, kCmdAdd, {"x.bin", "y.png", "na\x95ve.txt"});
    // The list was shown three times, once per queued answer; only the last list is inspected.
    ASSERT_EQ(mDialogs.checked.size(), 3u);
    std::vector<CFileTyperTestEntry> const& list = mDialogs.checked.back();
    ASSERT_EQ(list.size(), 3u);
    for (CFileTyperTestEntry const& e : list) {
        std::string const name = e.mName.c_str();
        SCOPED_TRACE(name);
        EXPECT_EQ(e.mSkip, name == "na\x95ve.txt" ? kFTSkipBadName : kFTSkipNone);
        if (name == "x.bin") {
            EXPECT_EQ(e.mStorage, kSFDataFork);
            EXPECT_EQ(e.mKeyword, kKWBinary);
            // mDataSize is 3, the length of "\r\n\r" as written.
            EXPECT_EQ(e.mDataSize, 3u);
        } else if (name == "y.png") {
            EXPECT_EQ(e.mStorage, kSFAppleSingle);
        }
    }
    mDialogs.commits.push_back({.message = "typed"});
    Obey(s, kCmdCommit, {"x.bin", "y.png"});
    // The binary typer stored the CR and LF bytes exactly as written.
    EXPECT_EQ(CvsRig::Shared().HeadContents(R("x.bin")), std::string("\r\n\r", 3));
    EXPECT_NE(CvsOutput({"rlog", "-h", R("x.bin")}).find("keyword substitution: b"), std::string::npos);
    EXPECT_EQ(CvsRig::Shared().HeadContents(R("y.png")).substr(0, 4), std::string("\0\x05\x16\0", 4));
    // The file marked as skipped never reached the repository.
    EXPECT_FALSE(std::filesystem::exists(CvsRig::Shared().Repo() + "/" + R("na\x95ve.txt,v")));
}

TEST_F(ChangeCommandsTest, AFolderIsRecordedOnlyOnceTheServerTookIt)
{
    CCVSSession* s = OpenSandbox("dirmod", {{"a.c", "a\n"}});
    ASSERT_NE(s, nullptr);
    std::filesystem::create_directories(M("sub"));
    EXPECT_FALSE(s->RebuildView());
    mDialogs.adds.push_back({.message = "folder"});
    Obey(s, kCmdAdd, {"sub"});
    ExpectNoErrors();
    // Adding a folder creates it in the repository at once, before any commit.
    EXPECT_TRUE(std::filesystem::is_directory(CvsRig::Shared().Repo() + "/" + R("sub")));
    CCVSVInfTree* sub = s->Top()->FindFile(CString("sub"));
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->IsCVSDir());
    EXPECT_EQ(std::string(sub->CVSRepository().c_str()), R("sub"));

    // A folder the repository cannot take (a plain file is in its way there)
    // is refused by the server and stays out of CVS.
    std::filesystem::create_directories(M("blocked"));
    // A plain file sits in the repository where the folder would have to go.
    WriteAll(CvsRig::Shared().Repo() + "/" + R("blocked"), "in the way");
    EXPECT_FALSE(s->RebuildView());
    mDialogs.adds.push_back({.message = "refused"});
    Obey(s, kCmdAdd, {"blocked"});
    CCVSVInfTree* blocked = s->Top()->FindFile(CString("blocked"));
    ASSERT_NE(blocked, nullptr);
    EXPECT_FALSE(blocked->IsCVSDir());
    EXPECT_FALSE(VInfTreeHooks().HasOwnInfoFile(blocked));
    // The entries logged up to here include the expected refusal, so later error checks start
    // after them.
    unsigned long const logged = mConsole.Count();

    // A file in the new folder can be added from it at once.
    WriteAll(M("sub/in.txt"), "in\n");
    EXPECT_FALSE(s->RebuildView());
    mDialogs.adds.push_back({.message = "inner", .storage = 0, .keyword = 0});
    // The file in the newly added folder is added and committed without reopening the sandbox.
    Obey(s, kCmdAdd, {"sub/in.txt"});
    mDialogs.commits.push_back({.message = "inner"});
    Obey(s, kCmdCommit, {"sub/in.txt"});
    ExpectNoErrors(logged);
    EXPECT_EQ(CvsRig::Shared().HeadContents(R("sub/in.txt")), "in\n");
}

TEST_F(ChangeCommandsTest, RemoveOfADeletedFileThenCommitRemovesItFromTheHead)
{
    CCVSSession* s = OpenSandbox("rmmod", {{"a.c", "a\n"}, {"b.c", "b\n"}});
    ASSERT_NE(s, nullptr);
    // A file still on disk: the server refuses (and keeps everything).
    Obey(s, kCmdRemove, {"b.c"});
    EXPECT_TRUE(std::filesystem::exists(M("b.c")));
    bool told = false;
    for (unsigned long i = 0; i < mConsole.Count(); ++i) {
        short level = 0;
        mConsole.AskEntry(i, &level);
        told = told ||
               (level >= kLogError && mConsole.EntryText(i).find("still in working directory") != std::string::npos);
    }
    EXPECT_TRUE(told);
    unsigned long const logged = mConsole.Count();

    std::filesystem::remove(M("b.c"));
    EXPECT_FALSE(s->RebuildView());
    Obey(s, kCmdRemove, {"b.c"});
    ExpectNoErrors(logged);
    CCVSVInfTree* b = s->Top()->FindFile(CString("b.c"));
    ASSERT_NE(b, nullptr);
    // A removed but uncommitted entry has a revision that starts with '-'.
    EXPECT_EQ(b->mRevision.c_str()[0], '-');
    mDialogs.commits.push_back({.message = "gone"});
    Obey(s, kCmdCommit, {"b.c"});
    ExpectNoErrors(logged);
    // rlog reports the file's path in the Attic, where cvs keeps files removed from the head.
    EXPECT_NE(CvsOutput({"rlog", "-h", R("b.c")}).find("Attic"), std::string::npos);
    // After the commit the entry leaves the session's tree, while a.c is left as it was.
    EXPECT_EQ(s->Top()->FindFile(CString("b.c")), nullptr);
    EXPECT_EQ(ReadAll(M("a.c")), "a\n");

    // A removal not yet committed is taken back by adding the file: with the
    // file gone, only its entry is sent and the server brings it back.
    std::filesystem::remove(M("a.c"));
    EXPECT_FALSE(s->RebuildView());
    Obey(s, kCmdRemove, {"a.c"});
    ASSERT_EQ(s->Top()->FindFile(CString("a.c"))->mRevision.c_str()[0], '-');
    mDialogs.adds.push_back({.message = "back", .storage = 0, .keyword = 0});
    // Adding a.c while its removal is pending sends only its entry, and the server restores the
    // file.
    Obey(s, kCmdAdd, {"a.c"});
    ExpectNoErrors(logged);
    EXPECT_EQ(ReadAll(M("a.c")), "a\n");
    CCVSVInfTree* a = s->Top()->FindFile(CString("a.c"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(a->mRevision.c_str()), "1.1.1.1");
}

} // namespace
