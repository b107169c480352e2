// Sandboxes on disk: reading them into the tree, the states and counts of
// their files, rescans, saves that fail, and the edit base copies.
#include "SandboxDisk.h"

#include "foundation/SaveResource.h"
#include "platform/ResourceFile.h"
#include "sandbox/InfoFileResources.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

using namespace sbtest;

namespace {

struct RootDeleter {
    void operator()(CCVSVInfTree* t) const { delete t; }
};
using Tree = std::unique_ptr<CCVSVInfTree, RootDeleter>;

void SetMTime(std::string const& path, long delta)
{
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    struct timespec ts[2] = {st.st_atim, st.st_mtim};
    ts[1].tv_sec += delta;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
}

std::vector<std::string> Names(std::string const& dir)
{
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

constexpr OSType kRsrc = 0x72737263; // 'rsrc'
constexpr OSType kText = 0x54455854; // 'TEXT'
constexpr OSType kTool = 0x546F6F6C; // 'Tool'

struct Counts {
    long conflicts, modified, lost, needUpdate, beingEdited, nonCVS, files;
};

Counts Totals(CCVSVInfTree* folder)
{
    return {static_cast<long>(folder->NumConflicts(true)),   static_cast<long>(folder->NumModified(true)),
            static_cast<long>(folder->NumLost(true)),        static_cast<long>(folder->NumNeedUpdate(true)),
            static_cast<long>(folder->NumBeingEdited(true)), static_cast<long>(folder->NumNonCVS(true)),
            static_cast<long>(folder->NumFiles(true))};
}

void ExpectCounts(CCVSVInfTree* folder, Counts const& e)
{
    SCOPED_TRACE(folder->mName.c_str());
    const Counts c = Totals(folder);
    EXPECT_EQ(c.conflicts, e.conflicts);
    EXPECT_EQ(c.modified, e.modified);
    EXPECT_EQ(c.lost, e.lost);
    EXPECT_EQ(c.needUpdate, e.needUpdate);
    EXPECT_EQ(c.beingEdited, e.beingEdited);
    EXPECT_EQ(c.nonCVS, e.nonCVS);
    EXPECT_EQ(c.files, e.files);
}

class Sandbox : public CSandboxTest {};

} // namespace

// A sandbox written by hand in every stored version is read, and the first
// full save turns every folder into version 9 in the current layout with the
// same contents and view settings.
TEST_F(Sandbox, EveryStoredVersionReadsAndMigrates)
{
    struct Case {
        short version;
        bool oldLayout;
        std::string text; // root /cvs, repository m, one file f at 1.4 with -kb where stored
    };
    auto fRec = [](short v) -> std::string {
        const std::string sep = v >= 6 ? ":" : "\xA5";
        if (v == 1)
            return "Ff" + sep +
                   "d\xA5"
                   "0000002a\xA5"
                   "1.4\xA5\xA5Tb\xA5\n";
        if (v <= 8)
            return "Ff" + sep +
                   "d\xA5"
                   "0000002a\xA5"
                   "1.4\xA5\xA5-kb\xA5Tb\xA5\n";
        return "Ff:d\xA5"
               "0000002a\xA5"
               "1.4\xA5\xA5-kb\xA5Tb\xA5\xA5"
               "00000000\xA5\n";
    };
    std::vector<Case> cases;
    for (short v = 1; v <= 9; ++v) {
        std::string text = "V" + std::to_string(v) +
                           "\xA5\nCu\xA5h\xA5"
                           "2401\xA5\n";
        if (v <= 5)
            text += "R/cvs\xA5m\xA5\n";
        else if (v == 6)
            text += "R/cvs:m:\n";
        else
            text += "R/cvs\nrm\n";
        if (v <= 4)
            text += "vcollapsed\xA5\n";
        text += "Dsub" + std::string(v >= 6 ? ":" : "\xA5") + "\n" + fRec(v);
        cases.push_back({v, v <= 5, text});
    }
    for (Case const& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string top = "v" + std::to_string(c.version);
        Put(P(top + "/f"), "data");
        Put(P(top + "/sub/g"), "g");
        Info(top + "/sub", Header9("m/sub", F9("g", ModDate(top + "/sub/g"), "1.1")));
        if (c.oldLayout) {
            Put(P(top + "/CVS"), c.text);
        } else {
            Info(top, c.text);
        }
        // The resource fork of the file in either layout keeps a window setting.
        FSSpec info;
        ASSERT_EQ(FSMakeFSSpecFromPath(P(top + (c.oldLayout ? "/CVS" : "/CVS.sandboxinfo/CVS")), &info), noErr);
        ASSERT_TRUE(SaveResource(info, false, 0x466E7772, kText, 0, 0x56436153, 128, nullptr, 4, "keep"));

        for (int pass = 0; pass < 2; ++pass) {
            Tree root(Open(top));
            ASSERT_TRUE(root);
            CCVSVInfTree* t = SandboxTop(root.get());
            ASSERT_TRUE(t->IsCVSDir());
            EXPECT_EQ(S(t->CVSRoot()), "/cvs");
            EXPECT_EQ(S(t->CVSRepository()), "m");
            EXPECT_EQ(t->Contents()->mExpanded, c.version <= 4 ? 0 : 1);
            CCVSVInfTree* f = t->FindFile("f");
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(S(f->mRevision), "1.4");
            EXPECT_EQ(S(f->mOptions), c.version == 1 ? "" : "-kb");
            EXPECT_EQ(S(f->mTag), "Tb");
            EXPECT_EQ(f->mCVSDate, 42u);
            EXPECT_EQ(f->mLost, 0);
            ASSERT_NE(t->FindFile("sub/g"), nullptr);
            EXPECT_TRUE(t->FindFile("sub")->IsCVSDir());
            if (pass == 0)
                t->SaveDir(true, false);
        }
        EXPECT_FALSE(Exists(P(top + "/CVS")));
        EXPECT_FALSE(Exists(P(top + "/._CVS")));
        EXPECT_EQ(Get(P(top + "/CVS.sandboxinfo/CVS")).find("V9\xA5\n"), Comments().size());
        CResourceFile rf;
        ASSERT_EQ(FSMakeFSSpecFromPath(P(top + "/CVS.sandboxinfo/CVS"), &info), noErr);
        ASSERT_EQ(FSpReadResourceFile(info, rf), noErr);
        EXPECT_NE(rf.Get(0x56436153, 128), nullptr);
    }
    EXPECT_TRUE(mSink.Shown().empty());
}

// Every state a file can have, and the counts of three levels of folders.
TEST_F(Sandbox, FileStatesAndCounts)
{
    // top: unchanged, modified by content, modified by date, lost, unknown,
    // ignored by .cvsignore, tracked despite .cvsignore, ignored by a typer.
    for (char const* f :
         {"top/a.c", "top/content.c", "top/date.c", "top/new.txt", "top/junk.o", "top/kept.o", "top/typed.r",
          "top/sub/e.c", "top/sub/c.c", "top/sub/u.c", "top/sub/plain/p", "top/sub/deep/d.c", "top/sub/deep/x.txt"})
        Put(P(f), "1");
    Put(P("top/.cvsignore"), "*.o\n");
    TypeCreator("top/typed.r", kRsrc, kTool);
    TypeCreator("top/sub/deep/d.c", kText, kTool);
    Info("top", Header9("m", "Dsub:\n" + F9("a.c", ModDate("top/a.c"), "1.1") +
                                 F9("content.c", ModDate("top/content.c"), "1.1") +
                                 F9("date.c", ModDate("top/date.c"), "1.1") +
                                 F9("kept.o", ModDate("top/kept.o"), "1.1") + F9("lost.c", 5, "1.1")));
    Info("top/sub", Header9("m/sub", "Ddeep:\n" + F9("c.c", ModDate("top/sub/c.c"), "1.2", "Result of merge") +
                                         F9("e.c", ModDate("top/sub/e.c"), "1.3", "", "", "1.3") +
                                         F9("u.c", ModDate("top/sub/u.c"), "1.3", "", "", "", true)));
    Info("top/sub/deep", Header9("m/sub/deep", F9("d.c", ModDate("top/sub/deep/d.c"), "1.1")));
    Put(P("top/content.c"), "changed");
    SetMTime(P("top/content.c"), 100);
    SetMTime(P("top/date.c"), 100);
    SetScanIgnoreFilter([](CString const&, unsigned long type, unsigned long) { return type == kRsrc; });
    Tree root(Open("top"));
    SetScanIgnoreFilter({});
    ASSERT_TRUE(root);
    CCVSVInfTree* t = SandboxTop(root.get());

    struct Expect {
        char const* path;
        bool present, inCVS, modified, lost;
    } const files[] = {
        {"a.c", true, true, false, false},          {"content.c", true, true, true, false},
        {"date.c", true, true, true, false},        {"lost.c", true, true, false, true},
        {"new.txt", true, false, false, false},     {"junk.o", false, false, false, false},
        {"kept.o", true, true, false, false},       {"typed.r", false, false, false, false},
        {"sub/c.c", true, true, false, false},      {"sub/e.c", true, true, false, false},
        {"sub/plain", true, false, false, false},   {"sub/plain/p", false, false, false, false},
        {"sub/deep/d.c", true, true, false, false}, {"sub/deep/x.txt", true, false, false, false},
    };
    for (Expect const& e : files) {
        SCOPED_TRACE(e.path);
        CCVSVInfTree* n = t->FindFile(e.path);
        ASSERT_EQ(n != nullptr, e.present);
        if (!n)
            continue;
        EXPECT_EQ(n->InCVS(), e.inCVS);
        EXPECT_EQ(n->IsModified(), e.modified);
        EXPECT_EQ(n->mLost != 0 && n->InCVS(), e.lost);
    }
    EXPECT_FALSE(t->FindFile("sub/plain")->IsCVSDir());
    EXPECT_EQ(t->FindFile("sub/deep/d.c")->mType, kText);
    EXPECT_EQ(t->FindFile("sub/c.c")->mConflict == "Result of merge", true);
    EXPECT_EQ(t->FindFile("sub/u.c")->mNeedsUpdate, 1);
    EXPECT_EQ(S(t->FindFile("sub/e.c")->mBaseRevision), "1.3");

    //                        confl modif lost upd edit non files
    ExpectCounts(t->FindFile("sub/deep"), {0, 0, 0, 0, 0, 1, 2});
    ExpectCounts(t->FindFile("sub"), {1, 0, 0, 1, 1, 2, 6});
    // .cvsignore is an item like any other.
    ExpectCounts(t, {1, 2, 1, 1, 1, 4, 13});
    EXPECT_EQ(t->NumFiles(false), 7u);
    EXPECT_TRUE(t->IsModified());
    // Items CVS does not know change nothing to store: no rewrite is due.
    EXPECT_TRUE(t->Contents()->mSaved);
    EXPECT_TRUE(t->FindFile("sub/deep")->Contents()->mSaved);
}

// Folder records are matched with what the folder's listing holds.
TEST_F(Sandbox, FolderRecordsFollowTheDisk)
{
    for (char const* f : {"top/build.o/x", "top/plain/y", "top/wasfile", "top/both/z", "top/.cvsignore"})
        Put(P(f), "*.o\n");
    Info("top", Header9("m", "Dbuild.o:\nDgone:\nDwasfile:\nDboth:\n" + F9("both", 5, "1.1")));
    Tree root(Open("top"));
    ASSERT_TRUE(root);
    CCVSVInfTree* t = SandboxTop(root.get());
    struct {
        char const* name;
        bool present, folder;
    } const cases[] = {
        {"build.o", true, true},  // a record is never ignored
        {"plain", true, true},    // no record: found on disk
        {"gone", false, false},   // missing on disk: left out
        {"wasfile", true, false}, // a file now: an item not in CVS
        {"both", true, true},     // both kinds of record: the folder on disk wins
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        CCVSVInfTree* n = t->FindFile(c.name);
        ASSERT_EQ(n != nullptr, c.present);
        if (!n)
            continue;
        EXPECT_EQ(n->IsDir(), c.folder);
        EXPECT_FALSE(n->InCVS());
        if (c.folder) {
            EXPECT_EQ(n->Contents()->mChildren.Count(), 0); // not CVS folders: not listed
        }
    }
    EXPECT_EQ(t->Contents()->mChildren.Count(), 5); // with .cvsignore
}

// A rescan sees what changed on disk and keeps what only the session knew.
TEST_F(Sandbox, RescanKeepsSelectionExpansionAndTouch)
{
    for (char const* f : {"top/a", "top/b", "top/c", "top/sub/d"})
        Put(P(f), "1");
    Info("top", Header9("m", "Dsub:\n" + F9("a", ModDate("top/a"), "1.1") + F9("b", ModDate("top/b"), "1.1") +
                                 F9("c", ModDate("top/c"), "1.1")));
    Info("top/sub", Header9("m/sub", F9("d", ModDate("top/sub/d"), "1.1")));
    Tree root(Open("top"));
    CCVSVInfTree* t = SandboxTop(root.get());
    ASSERT_TRUE(t);
    t->FindFile("a")->mSelected = 1;
    t->TouchTree(false); // touches the selected file a
    t->FindFile("sub")->TellExpanded(false);
    t->FindFile("sub")->mSelected = 1;
    FSSpec diff, log;
    Put(P("diff-of-c"), "diff");
    Put(P("log-of-b"), "log");
    ASSERT_EQ(FSMakeFSSpecFromPath(P("diff-of-c"), &diff), noErr);
    ASSERT_EQ(FSMakeFSSpecFromPath(P("log-of-b"), &log), noErr);
    t->FindFile("c")->SetSpec(kSpecDiff, new FSSpec(diff));
    t->FindFile("b")->SetSpec(kSpecLog, new FSSpec(log));
    ASSERT_TRUE(t->FindFile("a")->IsModified());

    // On disk: b deleted, c changed, a new file e.
    ASSERT_EQ(unlink(P("top/b").c_str()), 0);
    Put(P("top/c"), "changed");
    SetMTime(P("top/c"), 50);
    Put(P("top/e"), "new");

    bool ok = false;
    CCVSVInfTree* fresh = RescanSandboxTree(root.release(), ok);
    ASSERT_TRUE(ok);
    root.reset(fresh);
    t = SandboxTop(root.get());
    EXPECT_EQ(t->FindFile("a")->mSelected, 1);
    EXPECT_EQ(t->FindFile("a")->mTouched, 1);
    EXPECT_TRUE(t->FindFile("a")->IsModified());
    EXPECT_EQ(t->FindFile("sub")->Contents()->mExpanded, 0);
    EXPECT_EQ(t->FindFile("sub")->mSelected, 1);
    EXPECT_EQ(t->FindFile("b")->mLost, 1);
    EXPECT_NE(t->FindFile("b")->Spec(kSpecLog), nullptr);  // carried over
    EXPECT_EQ(t->FindFile("c")->Spec(kSpecDiff), nullptr); // c changed: its diff is stale
    EXPECT_FALSE(Exists(P("diff-of-c")));
    EXPECT_TRUE(Exists(P("log-of-b")));
    EXPECT_TRUE(t->FindFile("c")->IsModified());
    ASSERT_NE(t->FindFile("e"), nullptr);
    EXPECT_FALSE(t->FindFile("e")->InCVS());
    ExpectCounts(t, {0, 2, 1, 0, 0, 1, 5});
}

// What the replaced tree still holds when nothing takes it over (a file gone,
// a folder gone, a file that is now a folder) is disposed of by the rescan
// itself: its result files are gone when the rescan returns, while the rest
// of the old tree is freed behind it.
TEST_F(Sandbox, RescanDisposesOfWhatNothingTakesOver)
{
    for (char const* f : {"top/a", "top/gone", "top/k", "top/sub/d"})
        Put(P(f), "1");
    Info("top", Header9("m", "Dsub:\n" + F9("a", ModDate("top/a"), "1.1")));
    Info("top/sub", Header9("m/sub", F9("d", ModDate("top/sub/d"), "1.1")));
    Tree root(Open("top"));
    CCVSVInfTree* t = SandboxTop(root.get());
    ASSERT_TRUE(t);
    struct SHeld {
        char const* node;
        char const* file;
        short slot;
    };
    const SHeld held[] = {{"gone", "diff-of-gone", kSpecDiff}, {"k", "log-of-k", kSpecLog},
                          {"sub/d", "log-of-d", kSpecLog}, {"a", "annotation-of-a", kSpecAnnotate}};
    for (SHeld const& h : held) {
        Put(P(h.file), "result");
        FSSpec spec;
        ASSERT_EQ(FSMakeFSSpecFromPath(P(h.file), &spec), noErr);
        ASSERT_NE(t->FindFile(h.node), nullptr) << h.node;
        t->FindFile(h.node)->SetSpec(h.slot, new FSSpec(spec));
    }
    ASSERT_EQ(unlink(P("top/gone").c_str()), 0);
    ASSERT_EQ(unlink(P("top/k").c_str()), 0);
    ASSERT_EQ(mkdir(P("top/k").c_str(), 0755), 0);
    ASSERT_EQ(system(("rm -rf '" + P("top/sub") + "'").c_str()), 0);

    bool ok = false;
    CCVSVInfTree* fresh = RescanSandboxTree(root.release(), ok);
    ASSERT_TRUE(ok);
    root.reset(fresh);
    t = SandboxTop(root.get());
    EXPECT_FALSE(Exists(P("diff-of-gone")));
    EXPECT_FALSE(Exists(P("log-of-k")));
    EXPECT_FALSE(Exists(P("log-of-d")));
    EXPECT_TRUE(Exists(P("annotation-of-a"))); // taken over by the new node of a
    EXPECT_NE(t->FindFile("a")->Spec(kSpecAnnotate), nullptr);
    EXPECT_EQ(t->FindFile("gone"), nullptr);
    EXPECT_EQ(t->FindFile("sub"), nullptr);
    ASSERT_NE(t->FindFile("k"), nullptr);
    EXPECT_TRUE(t->FindFile("k")->IsDir());

    // Rescans in a row, each freeing the tree before it behind the next.
    for (int i = 0; i < 20; ++i) {
        fresh = RescanSandboxTree(root.release(), ok);
        ASSERT_TRUE(ok);
        root.reset(fresh);
    }
    WaitForReplacedTrees();
    EXPECT_TRUE(Exists(P("annotation-of-a")));
    EXPECT_NE(SandboxTop(root.get())->FindFile("a")->Spec(kSpecAnnotate), nullptr);
}

// Damaged information files on disk: logged, no alert, no sound record lost.
TEST_F(Sandbox, DamagedInformationFilesKeepTheRest)
{
    Put(P("top/a"), "1");
    Put(P("top/b"), "1");
    const std::string a = F9("a", ModDate("top/a"), "1.1"), b = F9("b", ModDate("top/b"), "1.1");
    std::string text =
        Header9("m", a + "Qjunk\n" + F9("..", 1, "1.1") + "D..:\n" + "F" + std::string(1 << 20, 'y') + ":d\xA5\n" + b) +
        "Fcut:d";
    for (size_t i = 0; (i = text.find('\n', i)) != std::string::npos; i += 2)
        text.insert(i, "\r");
    Info("top", text);
    const unsigned long checks = CheckFailureCount();
    Tree root(Open("top"));
    CCVSVInfTree* t = SandboxTop(root.get());
    ASSERT_TRUE(t && t->IsCVSDir());
    EXPECT_TRUE(t->FindFile("a")->InCVS());
    EXPECT_TRUE(t->FindFile("b")->InCVS());
    EXPECT_EQ(t->Contents()->mChildren.Count(), 2);
    EXPECT_EQ(root->FindFile(".."), nullptr);
    const std::string log = Log();
    EXPECT_NE(log.find("no known kind"), std::string::npos) << log;
    EXPECT_NE(log.find("corrupted CVS sandbox info entry for file \xD2..\xD3"), std::string::npos) << log;
    EXPECT_NE(log.find("middle of a line"), std::string::npos) << log;
    EXPECT_TRUE(mSink.Shown().empty());
    EXPECT_EQ(CheckFailureCount(), checks);

    // A file of a newer version makes the scan fail with the alert.
    Info("top", "V10\xA5\n");
    Tree again(Open("top", false));
    EXPECT_EQ(mSink.Shown().size(), 1u);
}

// A save that cannot write everything (the file size limit of a child
// process stands for a full disk) leaves the old file whole, no temporary
// file behind, and the folder unsaved.
TEST_F(Sandbox, DiskFullSaveKeepsTheOldFile)
{
    Put(P("top/a"), "1");
    Info("top", Header9("m", F9("a", ModDate("top/a"), "1.1")));
    const std::string before = Get(P("top/CVS.sandboxinfo/CVS"));
    Tree root(Open("top"));
    CCVSVInfTree* t = SandboxTop(root.get());
    for (int i = 0; i < 200; ++i) {
        const std::string name = "file" + std::to_string(i);
        t->AddCVSInfoFile(name.c_str(), "d", "1.1", "", "", "", "", 1, false, 0, false, nullptr);
    }
    ASSERT_FALSE(t->Contents()->mSaved);
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {1024, 1024};
        setrlimit(RLIMIT_FSIZE, &lim);
        t->SaveDir(false, false);
        _exit(t->Contents()->mSaved == 0 && Log().find("Failed to write") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Get(P("top/CVS.sandboxinfo/CVS")), before);
    EXPECT_EQ(Names(P("top/CVS.sandboxinfo")), std::vector<std::string>{"CVS"});
    // Without the limit the same save goes through.
    t->SaveDir(false, false);
    EXPECT_TRUE(t->Contents()->mSaved);
    EXPECT_NE(Get(P("top/CVS.sandboxinfo/CVS")).find("Ffile199:"), std::string::npos);

    // Shorter contents written over the longer ones of the spare file leave
    // nothing of them behind (the second save writes over the 200 records).
    for (int i = 10; i < 200; ++i)
        t->Unlink(("file" + std::to_string(i)).c_str());
    for (int round = 0; round < 2; ++round) {
        t->MarkUnsaved();
        t->SaveDir(false, false);
        EXPECT_EQ(Get(P("top/CVS.sandboxinfo/CVS")), InfoFileText(*t)) << round;
    }
}

// A fresh CVS folder gets its file; when it cannot be made, nothing is left
// and the folder stays unsaved.
TEST_F(Sandbox, FreshFolderSavesOrLeavesNothing)
{
    Put(P("top/a"), "1");
    Info("top", Header9("m"));
    std::filesystem::create_directories(P("top/ok"));
    std::filesystem::create_directories(P("top/blocked"));
    Put(P("top/blocked/CVS.sandboxinfo"), "in the way");
    Tree root(Open("top"));
    CCVSVInfTree* t = SandboxTop(root.get());
    ASSERT_EQ(t->Mkdir("ok", "m/ok", "/cvs", "u", "h", 2401), 0);
    ASSERT_EQ(t->Mkdir("blocked", "m/blocked", "/cvs", "u", "h", 2401), 0);
    t->SaveDir(true, true);
    EXPECT_NE(Get(P("top/ok/CVS.sandboxinfo/CVS")).find("rm/ok\n"), std::string::npos);
    EXPECT_TRUE(t->FindFile("ok")->Contents()->mSaved);
    EXPECT_FALSE(t->FindFile("blocked")->Contents()->mSaved);
    EXPECT_EQ(Names(P("top/blocked")), std::vector<std::string>{"CVS.sandboxinfo"});
    EXPECT_EQ(Get(P("top/blocked/CVS.sandboxinfo")), "in the way");
    EXPECT_NE(Log().find("Could not create temp file"), std::string::npos);

    // A view setting of a folder without its file yet writes the data first:
    // never an empty information file.
    std::filesystem::create_directories(P("top/view"));
    ASSERT_EQ(t->Mkdir("view", "m/view", "/cvs", "u", "h", 2401), 0);
    t->FindFile("view")->TellExpanded(false);
    EXPECT_NE(Get(P("top/view/CVS.sandboxinfo/CVS")).find("rm/view\n"), std::string::npos);
    SInfoResources res;
    ReadInfoResources(P("top/view/CVS.sandboxinfo/CVS"), res);
    EXPECT_TRUE(res.hasExpanded);
    EXPECT_EQ(res.expanded, 0);
}

// The view settings live in the sidecar and survive rewrites of the data.
TEST_F(Sandbox, ViewSettingsSurviveRewrites)
{
    Put(P("top/a"), "1");
    Info("top", Header9("m", F9("a", ModDate("top/a"), "1.1")));
    {
        Tree root(Open("top"));
        CCVSVInfTree* t = SandboxTop(root.get());
        t->TellFilter(CCVSVInfFilter(CCVSVInfFilter::kModeShow, 1, 0x41, "*,v"));
        t->TellExpanded(false);
        t->MarkUnsaved();
        t->SaveDir(true, false);
    }
    Tree root(Open("top"));
    CCVSVInfTree* t = SandboxTop(root.get());
    EXPECT_EQ(t->Contents()->mExpanded, 0);
    EXPECT_TRUE(t->Filter() == CCVSVInfFilter(CCVSVInfFilter::kModeShow, 1, 0x41, "*,v"));
}

// The two layouts, and what is not ours.
TEST_F(Sandbox, LayoutsAndForeignFolders)
{
    // Both layouts present: the old file never replaces the current one.
    Info("both", Header9("current"));
    Put(P("both/CVS"), Header9("old"));
    EXPECT_EQ(PrepareInfoFolder(P("both")), noErr);
    EXPECT_NE(Get(P("both/CVS.sandboxinfo/CVS")).find("rcurrent\n"), std::string::npos);
    EXPECT_TRUE(Exists(P("both/CVS")));

    // A folder "CVS" of command-line cvs is no information file and is never moved.
    Put(P("cmdline/CVS/Entries"), "/x/1.1///\n");
    Put(P("cmdline/x"), "x");
    EXPECT_EQ(LookUpInfoFile(P("cmdline")), kInfoForeignDir);
    EXPECT_EQ(PrepareInfoFolder(P("cmdline")), noErr);
    EXPECT_TRUE(Exists(P("cmdline/CVS/Entries")));
    {
        Tree root(Open("cmdline"));
        CCVSVInfTree* t = SandboxTop(root.get());
        EXPECT_FALSE(t->IsCVSDir());
        EXPECT_EQ(t->Contents()->mChildren.Count(), 0);
    }

    // Nested sandboxes of another repository are folders not under CVS.
    struct Case {
        char const* connection;
        bool foreign;
    } const cases[] = {
        {"Cu\xA5h\xA5"
         "2401\xA5\n",
         false},
        {"Cu\xA5other\xA5"
         "2401\xA5\n",
         true},
        {"Cu\xA5h\xA5"
         "2402\xA5\n",
         true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.connection);
        std::error_code ec;
        std::filesystem::remove_all(P("nest"), ec);
        Put(P("nest/in/f"), "f");
        Info("nest", Header9("m", "Din:\n"));
        Info("nest/in", "V9\xA5\n" + std::string(c.connection) + "R/cvs\nrm/in\n" + F9("f", 1, "1.1"));
        Tree root(Open("nest"));
        CCVSVInfTree* t = SandboxTop(root.get());
        CCVSVInfTree* in = t->FindFile("in");
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(in->IsCVSDir(), !c.foreign);
        EXPECT_EQ(in->Contents()->mChildren.Count(), c.foreign ? 0 : 1);
        if (c.foreign)
            ExpectCounts(t, {0, 0, 0, 0, 0, 1, 1});
    }
    // Both ports 0: only the roots count.
    Info("nest", "V9\xA5\nCu\xA5h\xA5"
                 "0\xA5\nR/cvs\nrm\nDin:\n");
    Info("nest/in", "V9\xA5\nCx\xA5y\xA5"
                    "0\xA5\nR/cvs\nrm/in\n");
    Tree root(Open("nest"));
    EXPECT_TRUE(SandboxTop(root.get())->FindFile("in")->IsCVSDir());
}

TEST(CVSIgnore, LinesArePatternsAsWritten)
{
    struct Case {
        char const* what;
        std::string text;
        std::vector<std::string> patterns;
        bool tooLong;
    } const cases[] = {
        {"blank inside", "a b\n", {"a b"}, false},
        {"CR, LF, CR LF, no end", "x\ry\n\nz\r\nlast", {"x", "y", "z", "last"}, false},
        {"long line stops", "keep\n" + std::string(300, 'q') + "\nlost\n", {"keep"}, true},
        {"255 is fine", std::string(255, 'p') + "\n", {std::string(255, 'p')}, false},
        {"no comments or resets", "# c\n!\n", {"# c", "!"}, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        CConsole console;
        CConsole* old = gConsoleP;
        gConsoleP = &console;
        CDirData d;
        d.ReadCVSIgnoreText(c.text.data(), c.text.size());
        gConsoleP = old;
        ASSERT_EQ(d.mCVSIgnore.Count(), static_cast<int>(c.patterns.size()));
        for (size_t i = 0; i < c.patterns.size(); ++i)
            EXPECT_EQ(std::string(d.mCVSIgnore[static_cast<int>(i)]->c_str()), c.patterns[i]);
        EXPECT_EQ(console.Count() == 1 && console.EntryText(0).find("Line too long") != std::string::npos, c.tooLong);
    }
    CDirData d;
    const std::string text = "a b\n";
    d.ReadCVSIgnoreText(text.data(), text.size());
    EXPECT_TRUE(d.IgnoreFile("a b"));
    EXPECT_FALSE(d.IgnoreFile("a"));
    EXPECT_FALSE(d.IgnoreFile("b"));
}

// Edit keeps a base copy with its forks and date; unedit brings it back.
TEST_F(Sandbox, EditAndUneditWithBaseCopies)
{
    Put(P("top/e.c"), "original");
    TypeCreator("top/e.c", kText, kTool);
    chmod(P("top/e.c").c_str(), 0444);
    Info("top", Header9("m", F9("e.c", ModDate("top/e.c"), "1.5")));
    Tree root(Open("top"));
    CCVSVInfTree* t = SandboxTop(root.get());
    CCVSVInfTree* e = t->FindFile("e.c");
    ASSERT_TRUE(e->mLocked);
    const unsigned long date = e->mCVSDate;

    ASSERT_EQ(e->DoEdit(), noErr);
    EXPECT_EQ(e->DoEdit(), -1);
    EXPECT_EQ(S(e->mBaseRevision), "1.5");
    EXPECT_EQ(e->mBaseDate, date);
    EXPECT_EQ(Get(P("top/CVS.sandboxinfo/Base/e.c")), "original");
    EXPECT_TRUE(Exists(P("top/CVS.sandboxinfo/Base/._e.c"))); // the Finder information went along
    EXPECT_EQ(ModDate("top/CVS.sandboxinfo/Base/e.c"), date);
    EXPECT_FALSE(e->mLocked); // writable now
    EXPECT_FALSE(e->ModifiedRelativeToBase());

    Put(P("top/e.c"), "edited");
    SetMTime(P("top/e.c"), 30);
    t->RereadFileInfo("e.c");
    EXPECT_TRUE(e->ModifiedRelativeToBase());
    ASSERT_EQ(e->DoUnedit("anne"), noErr);
    EXPECT_EQ(Get(P("top/e.c")), "original");
    EXPECT_TRUE(e->mBaseRevision.Empty());
    EXPECT_EQ(S(e->mRevision), "1.5");
    EXPECT_FALSE(e->IsModified());
    EXPECT_FALSE(Exists(P("top/CVS.sandboxinfo/Base/e.c")));
    EXPECT_EQ(e->DoUnedit("anne"), -1);

    // The base copy gone meanwhile: unedit warns, ends the edit and keeps
    // the user's file, which shows as modified.
    ASSERT_EQ(e->DoEdit(), noErr);
    Put(P("top/e.c"), "work of a day");
    SetMTime(P("top/e.c"), 60);
    ASSERT_EQ(unlink(P("top/CVS.sandboxinfo/Base/e.c").c_str()), 0);
    ASSERT_EQ(e->DoUnedit("anne"), noErr);
    EXPECT_NE(Log().find("Warning: base revision missing for file \xD2"
                         "e.c\xD3"),
              std::string::npos);
    EXPECT_EQ(Get(P("top/e.c")), "work of a day");
    EXPECT_TRUE(e->mBaseRevision.Empty());
    EXPECT_EQ(e->mLost, 0);
    EXPECT_TRUE(e->IsModified());

    // After a commit the base copy goes and the working file stays.
    Put(P("top/e.c"), "again");
    t->RereadFileInfo("e.c");
    ASSERT_EQ(e->DoEdit(), noErr);
    EXPECT_EQ(e->DiscardBaseInfo("anne"), noErr);
    EXPECT_TRUE(e->mBaseRevision.Empty());
    EXPECT_FALSE(Exists(P("top/CVS.sandboxinfo/Base/e.c")));
    EXPECT_EQ(Get(P("top/e.c")), "again");
}

// A tree that a rescan replaces is never saved, whatever it was marked.
TEST_F(Sandbox, ReplacedTreesAreNeverSaved)
{
    Put(P("top/a"), "1");
    Info("top", Header9("m", F9("a", ModDate("top/a"), "1.1")));
    const std::string before = Get(P("top/CVS.sandboxinfo/CVS"));
    Tree root(Open("top"));
    CCVSVInfTree* t = SandboxTop(root.get());
    root->MarkDiscarded();
    t->Unlink("a");
    t->SaveDir(true, false);
    EXPECT_EQ(Get(P("top/CVS.sandboxinfo/CVS")), before);
    EXPECT_FALSE(t->Contents()->mSaved);
}
