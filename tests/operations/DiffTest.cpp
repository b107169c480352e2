// Diff from an open sandbox against the real server: the working file against
// the repository, two revisions through the base pass, the cases that must
// leave no document, and the merge of a Mac file's resources changed in two
// sandboxes, settled resource by resource after the update.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>

#include "CheckoutFixture.h"
#include "InfoScene.h"
#include "documents/SimpleLineBozo.h"
#include "engine/CVSJob.h"
#include "foundation/CommandNumbers.h"
#include "macformats/RBLWriter.h"
#include "operations/CVSCheckout.h"
#include "operations/ChangeCommands.h"
#include "operations/CheckoutOptions.h"
#include "operations/DiffOptions.h"
#include "platform/MacFiles.h"
#include "platform/ResourceFile.h"
#include "sandbox/CVSVInfTree.h"
#include "typers/FileTyper.h"

using namespace fwtest;
using namespace std::chrono_literals;

namespace {

std::string Numbered(int from, int to, std::string const& tag = "")
{
    std::string s;
    for (int i = from; i <= to; ++i)
        s += "line " + std::to_string(i) + tag + "\n";
    return s;
}

// Each document line as "<type> <text>".
std::vector<std::string> Document(FSSpec const& spec)
{
    CSimpleLineBozo doc(8, nullptr);
    doc.Load(spec);
    std::vector<std::string> out;
    for (unsigned long i = 0; i < doc.NumLines(); ++i)
        out.push_back(std::to_string(doc.LineType(i)) + " " + LineString(doc, i));
    return out;
}

class CCommitOnly : public CChangeDialogs {
public:
    bool CommitDialog(CCVSSession&, SCommitChoice& choice) override
    {
        choice.message = "from the program";
        return true;
    }
    bool AddDialog(CCVSSession&, SAddChoice&) override { return false; }
    bool RemoveDialog(CCVSSession&, bool&) override { return false; }
};

class DiffTest : public InfoScene {
protected:
    void SetUp() override
    {
        InfoScene::SetUp();
        DiffHooks() = {};
        SetChangeDialogs(&mDialogs);
    }
    void TearDown() override
    {
        SetChangeDialogs(nullptr);
        DiffHooks() = {};
        InfoScene::TearDown();
    }

    // A module of its own per test, checked out by the command-line client
    // and opened as a sandbox.
    CCVSSession* Sandbox(std::vector<std::pair<std::string, std::string>> const& files, std::string& top)
    {
        static int serial = 0;
        mModule = "diff" + std::to_string(++serial);
        EXPECT_TRUE(mRig.AddModule(mModule, files));
        top = CheckOut(mModule, mModule);
        return top.empty() ? nullptr : OpenSandbox(top);
    }

    // Changes a working file so that the sandbox sees the change.
    void Edit(CCVSSession* s, std::string const& path, std::string const& data)
    {
        static int later = 0;
        later += 5;
        WriteFile(path, data);
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(later));
        EXPECT_FALSE(s->RebuildView());
    }

    CCVSVInfTree* Node(CCVSSession* s, std::string const& path) { return s->Top()->FindFile(CString(path.c_str())); }

    // Logged since the entry `from`.
    bool Logged(std::string const& text, unsigned long from = 0) const
    {
        for (unsigned long i = from; i < mConsole.Count(); ++i)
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

    std::string mModule;
    CCommitOnly mDialogs;
};

std::vector<std::string> JobLines(CCVSJob const* job)
{
    std::vector<std::string> out;
    for (int i = 0; job && !job->AskLine(i).IsNull(); ++i)
        out.push_back(job->AskLine(i).c_str());
    return out;
}

TEST(DiffOptions, JobLinesInTheirOrder)
{
    using V = std::vector<std::string>;
    struct {
        char const* what;
        SDiffChoice choice;
        V diff;
        V base; // empty: no base pass
    } const cases[] = {
        {"working file against its base", {}, {}, {}},
        {"only the second revision: it becomes the first",
         {.rev2 = "1.2", .rev2IsDate = true},
         {"Argument -D\n", "Argument 1.2\n"},
         {}},
        {"everything",
         {.rev1 = "rel1",
          .rev2 = "2026-01-02",
          .rev2IsDate = true,
          .recursive = false,
          .keyword = kKWOldValue,
          .ignoreBlankLines = true,
          .ignoreSpaceChange = true,
          .ignoreAllSpace = true},
         {"Argument --ignore-blank-lines\n", "Argument --ignore-space-change\n", "Argument --ignore-all-space\n",
          "Argument -ko\n", "Argument -l\n", "Argument -r\n", "Argument rel1\n", "Argument -D\n",
          "Argument 2026-01-02\n"},
         {"Argument -ko\n", "Argument -l\n", "Argument -D\n", "Argument 2026-01-02\n"}},
    };
    for (auto const& c : cases) {
        SDiffJobs jobs;
        ASSERT_TRUE(MakeDiffJobs(c.choice, jobs)) << c.what;
        EXPECT_EQ(JobLines(jobs.diff.get()), c.diff) << c.what;
        EXPECT_EQ(jobs.retrieveBase, !c.base.empty()) << c.what;
        EXPECT_EQ(JobLines(jobs.base.get()), c.base) << c.what;
    }
    CScriptedAlertSink alerts;
    StAlertSink sink(&alerts);
    for (char const* bad : {"-kb", "1.2\nArgument -x", "rel\t1"}) {
        SDiffJobs jobs;
        EXPECT_FALSE(MakeDiffJobs({.rev1 = bad}, jobs)) << bad;
        EXPECT_EQ(jobs.diff, nullptr);
    }
}

TEST_F(DiffTest, AModifiedFileGetsTheWholeWorkingFileWithItsChangesMarked)
{
    std::string top;
    CCVSSession* s = Sandbox({{"a.txt", Numbered(1, 12)}, {"same.txt", "same\n"}}, top);
    ASSERT_NE(s, nullptr);
    // Line 3 changed, line 7 gone, two lines added after line 10.
    std::string changed =
        Numbered(1, 2) + "line 3 new\n" + Numbered(4, 6) + Numbered(8, 10) + "added 1\nadded 2\n" + Numbered(11, 12);
    Edit(s, top + "/a.txt", changed);

    ASSERT_TRUE(Run(s, kCmdDiff, {"a.txt", "same.txt"})) << Dump();
    EXPECT_TRUE(Logged("OK [difference found].")) << Dump();
    EXPECT_EQ(Node(s, "same.txt")->Spec(kSpecDiff), nullptr);
    FSSpec const* spec = Node(s, "a.txt")->Spec(kSpecDiff);
    ASSERT_NE(spec, nullptr) << Dump();
    std::vector<std::string> const expected = {
        "0 line 1", "0 line 2", "5 line 3",  "4 line 3 new", "0 line 4",  "0 line 5",  "0 line 6",  "5 line 7",
        "0 line 8", "0 line 9", "0 line 10", "4 added 1",    "4 added 2", "0 line 11", "0 line 12",
    };
    EXPECT_EQ(Document(*spec), expected);

    // Without full context each hunk has its separator; a second diff
    // replaces the first document.
    DiffHooks().diffDialog = [](CCVSSession&, SDiffChoice& c) {
        c.fullContext = false;
        return true;
    };
    ASSERT_TRUE(Run(s, kCmdDiff + 100, {"a.txt"})) << Dump();
    spec = Node(s, "a.txt")->Spec(kSpecDiff);
    ASSERT_NE(spec, nullptr);
    std::vector<std::string> const hunks = {
        "0 *****", "0 3c3",    "5 line 3", "0 ---",      "4 line 3 new", "0 *****",
        "0 7d6",   "5 line 7", "0 *****",  "0 10a10,11", "4 added 1",    "4 added 2",
    };
    EXPECT_EQ(Document(*spec), hunks);

    // An unchanged file: "ok", and no document left behind.
    unsigned long const mark = mConsole.Count();
    Edit(s, top + "/a.txt", Numbered(1, 12));
    ASSERT_TRUE(Run(s, kCmdDiff, {"a.txt"})) << Dump();
    EXPECT_TRUE(Logged("OK.", mark)) << Dump();
    EXPECT_FALSE(Logged("difference found", mark)) << Dump();
    EXPECT_EQ(Node(s, "a.txt")->Spec(kSpecDiff), nullptr);
}

TEST_F(DiffTest, TwoRevisionsFromTheLogWindowCompareInTheRepository)
{
    std::string top;
    CCVSSession* s = Sandbox({{"a.txt", Numbered(1, 6)}}, top);
    ASSERT_NE(s, nullptr);
    std::string const there = mRig.NewFolder("diff-there");
    Cvs({"checkout", mModule}, there);
    WriteFile(there + "/" + mModule + "/a.txt", Numbered(1, 3) + "line 4 second\n" + Numbered(5, 6));
    Cvs({"commit", "-m", "second"}, there + "/" + mModule);
    // The working file is neither revision: it must not show.
    Edit(s, top + "/a.txt", "working copy only\n");

    // What the log window hands over: the file and its two revisions.
    CLongFSSpec file;
    ASSERT_TRUE(LongSpecFromPath(top + "/a.txt", file));
    ASSERT_TRUE(s->ObeyFileCommand(kCmdDiff, file, "1.1.1.1", "1.2"));
    ASSERT_TRUE(mLoop.RunUntil([s] { return s->HasNoThreads(); }, 60s));
    EXPECT_TRUE(Logged("Retrieving diff base revisions first and then diffing.")) << Dump();
    EXPECT_TRUE(Logged("OK [difference found].")) << Dump();
    CCVSVInfTree* node = Node(s, "a.txt");
    ASSERT_NE(node->Spec(kSpecDiff), nullptr) << Dump();
    std::vector<std::string> const expected = {"0 line 1",        "0 line 2", "0 line 3", "5 line 4",
                                               "4 line 4 second", "0 line 5", "0 line 6"};
    EXPECT_EQ(Document(*node->Spec(kSpecDiff)), expected);
    // The fetched revision is gone, the working file and its entry untouched.
    EXPECT_EQ(node->Spec(kSpecFetched), nullptr);
    EXPECT_EQ(ReadFile(top + "/a.txt"), "working copy only\n");
    EXPECT_EQ(std::string(node->mRevision.c_str()), "1.1.1.1");
    EXPECT_TRUE(node->mTag.Empty());
}

TEST_F(DiffTest, FailuresAndBinaryFilesLeaveNoDocument)
{
    std::string top;
    std::string binary(600, '\0');
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i % 3 ? 0x0D : i * 7);
    CCVSSession* s = Sandbox({{"a.txt", Numbered(1, 4)}, {"bin.dat", binary}}, top);
    ASSERT_NE(s, nullptr);
    Cvs({"admin", "-kb", "bin.dat"}, top);
    Edit(s, top + "/a.txt", Numbered(1, 5));
    Edit(s, top + "/bin.dat", binary + "more");

    struct {
        char const* what;
        std::string file;
        std::string rev1;
        char const* outcome;
    } const cases[] = {
        // A binary file differs but has no lines to show: with full context
        // its whole working copy would otherwise become the document.
        {"binary", "bin.dat", "", "OK [difference found]."},
        {"no such tag", "a.txt", "nosuchtag", "Failure."},
        {"revision not in the file", "a.txt", "1.9", "Failure."},
    };
    for (auto const& c : cases) {
        unsigned long const mark = mConsole.Count();
        DiffHooks().diffDialog = [&c](CCVSSession&, SDiffChoice& choice) {
            choice.rev1 = c.rev1;
            return true;
        };
        ASSERT_TRUE(Run(s, kCmdDiff + 100, {c.file})) << c.what << "\n" << Dump();
        EXPECT_TRUE(Logged(c.outcome, mark)) << c.what << "\n" << Dump();
        if (std::string(c.outcome) == "Failure.") {
            EXPECT_FALSE(Logged("difference found", mark)) << c.what << "\n" << Dump();
        }
        EXPECT_EQ(Node(s, c.file)->Spec(kSpecDiff), nullptr) << c.what;
    }
    EXPECT_TRUE(Logged("Binary files ")) << Dump();
    // A revision that would read as an option is refused before anything starts.
    DiffHooks().diffDialog = [](CCVSSession&, SDiffChoice& choice) {
        choice.rev1 = "-kb";
        return true;
    };
    FaceOf(s).selected = {"a.txt"};
    s->ObeyCommand(kCmdDiff + 100, nullptr);
    EXPECT_TRUE(s->HasNoThreads());
    EXPECT_EQ(LastAlert(), "Tag(s) or date(s) are not specified correctly.");
}

// ---- A Mac file's resources changed in two sandboxes ----------------------------------

constexpr OSType kStr = 0x53545220; // 'STR '

std::vector<uint8_t> Bytes(std::string const& s)
{
    return {s.begin(), s.end()};
}

std::string ResourceText(CResourceFile const& rf, int16_t id)
{
    CResourceFile::SResource const* r = rf.Get(kStr, id);
    return r ? std::string(r->data.begin(), r->data.end()) : std::string("(none)");
}

CResourceFile ForkOf(std::string const& path)
{
    FSSpec spec{};
    EXPECT_EQ(noErr, FSMakeFSSpecFromPath(path, &spec));
    CResourceFile rf;
    EXPECT_EQ(noErr, FSpReadResourceFile(spec, rf));
    return rf;
}

class ResourceMergeTest : public DiffTest {
protected:
    // The program's own checkout of the module into `folder`, opened.
    CCVSSession* ProgramCheckout(std::string const& module, std::string const& folder)
    {
        std::string const dest = P(folder);
        EXPECT_EQ(mkdir(dest.c_str(), 0755), 0);
        SCheckoutChoice c;
        c.module = module;
        c.destination = dest;
        CCVSThreadBreaker breaker;
        auto* t = new CCVSCheckout(MakeCheckoutJob(c).release(), Profile(), dest, &breaker);
        t->Resume();
        EXPECT_TRUE(mLoop.RunUntil([&] { return breaker.HasNoThreads(); }, 60s));
        return OpenSandbox(dest + "/" + module);
    }
    CLoginProfile Profile() const
    {
        CLoginProfile p;
        p.SetDescription("local");
        p.SetLoginMethod(kLoginLocal);
        p.SetRoot(mRig.Repo().c_str());
        p.SetPasswordMode(kPasswordNone);
        return p;
    }
    // Writes the resource fork (and moves the date on, so that the sandbox
    // sees the change).
    void EditFork(CCVSSession* s, std::string const& path, CResourceFile const& rf)
    {
        FSSpec spec{};
        ASSERT_EQ(noErr, FSMakeFSSpecFromPath(path, &spec));
        ASSERT_EQ(noErr, FSpWriteResourceFile(spec, rf));
        Edit(s, path, ReadFile(path));
    }
    // Runs the command and then whatever it hands over to.
    bool RunAll(CCVSSession* s, long command, std::vector<std::string> const& selection)
    {
        if (!Run(s, command, selection))
            return false;
        mLoop.RunFor(200ms);
        return mLoop.RunUntil([s] { return s->HasNoThreads(); }, 60s);
    }

    // Resources 1 to 4 in the repository; sandbox A changes 1 and 3 and
    // commits, sandbox B changes 2 and 3. B's session and file.
    void TwoSidedChange(std::string const& module, CCVSSession*& b, std::string& fileB)
    {
        CResourceFile base;
        for (int16_t id = 1; id <= 4; ++id)
            ASSERT_EQ(noErr, base.Add(kStr, id, ("name " + std::to_string(id)).c_str(),
                                      Bytes("resource " + std::to_string(id))));
        CRBLWriter writer(CString("res.rsrc"));
        ASSERT_TRUE(writer.Encode(FourCC("rsrc"), FourCC("RSED"), base));
        ASSERT_TRUE(mRig.AddModule(module, {{"res.rsrc", writer.Text()}, {"plain.txt", "plain\n"}}));
        std::string const admin = mRig.NewFolder(module + "-admin");
        Cvs({"checkout", module}, admin);
        Cvs({"admin", "-ko", "res.rsrc"}, admin + "/" + module);

        CCVSSession* a = ProgramCheckout(module, "a-" + module);
        b = ProgramCheckout(module, "b-" + module);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        std::string const fileA = P("a-" + module + "/" + module + "/res.rsrc");
        fileB = P("b-" + module + "/" + module + "/res.rsrc");
        ASSERT_EQ(Node(b, "res.rsrc")->mStorage, kStorageRBL);

        CResourceFile forkA = base;
        ASSERT_EQ(noErr, forkA.Put(kStr, 1, nullptr, Bytes("one from A")));
        ASSERT_EQ(noErr, forkA.Put(kStr, 3, nullptr, Bytes("three from A")));
        EditFork(a, fileA, forkA);
        ASSERT_TRUE(Run(a, kCmdCommit, {"res.rsrc"})) << Dump();
        ASSERT_EQ(std::string(Node(a, "res.rsrc")->mRevision.c_str()), "1.2") << Dump();

        CResourceFile forkB = base;
        ASSERT_EQ(noErr, forkB.Put(kStr, 2, nullptr, Bytes("two from B")));
        ASSERT_EQ(noErr, forkB.Put(kStr, 3, nullptr, Bytes("three from B")));
        EditFork(b, fileB, forkB);
    }
};

TEST_F(ResourceMergeTest, ResourcesChangedOnBothSidesAreMergedAndTheUsersChoiceIsCommitted)
{
    std::string const module = "diffrbl";
    CCVSSession* b = nullptr;
    std::string fileB;
    TwoSidedChange(module, b, fileB);
    ASSERT_NE(b, nullptr);

    // B's update merges; the resource changed on both sides is offered, and
    // the user takes the repository's version of it.
    mAlerts.Forget();
    mAlerts.Answer(1);
    ASSERT_TRUE(RunAll(b, kCmdUpdate, {""})) << Dump();
    EXPECT_TRUE(Logged("Retrieving diff information for conflict resolution.")) << Dump();
    ASSERT_EQ(mAlerts.Shown().size(), 1u) << Dump();
    EXPECT_NE(mAlerts.Shown()[0].second.find("Resource (STR ,3)"), std::string::npos) << mAlerts.Shown()[0].second;
    CResourceFile merged = ForkOf(fileB);
    EXPECT_EQ(ResourceText(merged, 1), "one from A");
    EXPECT_EQ(ResourceText(merged, 2), "two from B");
    EXPECT_EQ(ResourceText(merged, 3), "three from A");
    EXPECT_EQ(ResourceText(merged, 4), "resource 4");
    CCVSVInfTree* node = Node(b, "res.rsrc");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->mConflict.Empty()) << Dump();
    EXPECT_EQ(node->Resolver(), nullptr);
    EXPECT_EQ(std::string(node->mRevision.c_str()), "1.2");
    // The repo file and the backup are gone once nothing is left open; the
    // description of what happened stays.
    std::vector<std::string> names;
    for (auto const& e : std::filesystem::directory_iterator(P("b-" + module + "/" + module)))
        names.push_back(e.path().filename());
    for (std::string const& n : names)
        EXPECT_TRUE(n.find("-repo") == std::string::npos && n.find("work.") == std::string::npos) << n;
    std::string const desc = ReadFile(P("b-" + module + "/" + module + "/res-desc.rsrc"));
    EXPECT_NE(desc.find("Conflict (STR ,3) resolved: the repository's version chosen."), std::string::npos) << desc;

    // B commits the merge; a fresh checkout elsewhere has B's fork byte for byte.
    ASSERT_TRUE(Run(b, kCmdCommit, {"res.rsrc"})) << Dump();
    EXPECT_EQ(std::string(Node(b, "res.rsrc")->mRevision.c_str()), "1.3") << Dump();
    CCVSSession* c = ProgramCheckout(module, "c");
    ASSERT_NE(c, nullptr);
    // Compared as the repository stores it: type, creator and every resource
    // with its name, attributes and bytes.
    auto encoded = [](std::string const& path) {
        FSSpec spec{};
        EXPECT_EQ(noErr, FSMakeFSSpecFromPath(path, &spec));
        CRBLWriter w(CString("res.rsrc"));
        EXPECT_TRUE(w.EncodeFile(spec));
        return w.Text();
    };
    std::string const head = mRig.HeadContents(module + "/res.rsrc");
    EXPECT_EQ(encoded(fileB), head);
    EXPECT_EQ(encoded(P("c/" + module + "/res.rsrc")), head);
    EXPECT_EQ(ReadFile(P("c/" + module + "/res.rsrc")), ReadFile(fileB));
    EXPECT_EQ(ResourceText(ForkOf(P("c/" + module + "/res.rsrc")), 3), "three from A");

    // The diff of two revisions of the file compares resource by resource.
    CLongFSSpec file;
    ASSERT_TRUE(LongSpecFromPath(fileB, file));
    ASSERT_TRUE(b->ObeyFileCommand(kCmdDiff, file, "1.2", "1.3"));
    ASSERT_TRUE(mLoop.RunUntil([b] { return b->HasNoThreads(); }, 60s));
    node = Node(b, "res.rsrc");
    ASSERT_NE(node->Spec(kSpecDiff), nullptr) << Dump();
    EXPECT_EQ(node->Spec(kSpecFetched), nullptr);
    std::vector<std::string> const shown = Document(*node->Spec(kSpecDiff));
    ASSERT_GE(shown.size(), 6u);
    // Resource 2 changed from the base's to B's: name and length stayed, the
    // row of bytes is shown old and new.
    EXPECT_EQ(shown[0], "2 STR ,     2") << shown.size();
    EXPECT_EQ(shown[1], "0 Name:       \xD2name 2\xD3");
    EXPECT_EQ(shown[2], "0 Length:     10 bytes.");
    EXPECT_EQ(shown[3].substr(0, 10), "2 ........");
    EXPECT_EQ(shown[4].substr(0, 11), "5 00000000 ");
    EXPECT_NE(shown[4].find("resource 2"), std::string::npos) << shown[4];
    EXPECT_NE(shown[5].find("two from B"), std::string::npos) << shown[5];
}

TEST_F(ResourceMergeTest, KeepingYoursOrDecidingLater)
{
    for (short answer : {2, 3}) {
        SCOPED_TRACE(answer);
        std::string const module = "diffrbl" + std::to_string(answer);
        CCVSSession* b = nullptr;
        std::string fileB;
        TwoSidedChange(module, b, fileB);
        ASSERT_NE(b, nullptr);
        mAlerts.Forget();
        mAlerts.Answer(answer);
        ASSERT_TRUE(RunAll(b, kCmdUpdate, {""})) << Dump();
        ASSERT_EQ(mAlerts.Shown().size(), 1u) << Dump();
        CResourceFile merged = ForkOf(fileB);
        EXPECT_EQ(ResourceText(merged, 1), "one from A");
        EXPECT_EQ(ResourceText(merged, 2), "two from B");
        EXPECT_EQ(ResourceText(merged, 3), "three from B");
        CCVSVInfTree* node = Node(b, "res.rsrc");
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->Resolver(), nullptr);
        std::string const folder = P("b-" + module + "/" + module);
        if (answer == 2) {
            EXPECT_TRUE(node->mConflict.Empty());
            EXPECT_FALSE(std::filesystem::exists(folder + "/res-repo.rsrc"));
            continue;
        }
        // Later: the conflict stays, the repository's version waits in the
        // repo file and the old working copy in the backup.
        EXPECT_FALSE(node->mConflict.Empty());
        EXPECT_EQ(ResourceText(ForkOf(folder + "/res-repo.rsrc"), 3), "three from A");
        EXPECT_EQ(ResourceText(ForkOf(folder + "/res-1.1.1.1work.rsrc"), 3), "three from B");
        std::string const desc = ReadFile(folder + "/res-desc.rsrc");
        EXPECT_NE(desc.find("Conflict (STR ,3) not resolved."), std::string::npos) << desc;
    }
}

} // namespace
