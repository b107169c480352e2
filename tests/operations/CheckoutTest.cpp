// Checkout and export against the real server, compared byte by byte with
// what the cvs command-line client makes of the same module.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "../engine/ThreadScene.h"
#include "CheckoutFixture.h"
#include "ScratchFolder.h"
#include "engine/CVSJob.h"
#include "operations/CVSCheckout.h"
#include "operations/CVSExport.h"
#include "operations/CheckoutOptions.h"
#include "platform/MacFiles.h"
#include "typers/FileTyper.h"
#include "sandbox/Scan.h"

using namespace fwtest;
using namespace std::chrono_literals;

namespace {

// A named way to reach the repository; the profile is built from the rig when a test runs, so it
// takes that rig's root and account password.
struct Connection {
    char const* name;
    std::function<CLoginProfile(CvsRig&)> profile;
};

// Every test body runs three times: over the local method, and over the password server
// uncompressed and with compression level 6.
std::vector<Connection> Connections()
{
    // Returns a factory that captures the compression level, so each entry builds a fresh profile
    // for alice at its own level.
    auto pserver = [](short level) {
        return [level](CvsRig& rig) {
            CLoginProfile p = PserverProfile(rig, "alice", rig.Account("alice").password);
            p.SetCompressionLevel(level);
            return p;
        };
    };
    return {
        {"local", [](CvsRig& rig) { return LocalProfile(rig.Repo()); }},
        {"pserver -z0", pserver(0)},
        {"pserver -z6", pserver(6)},
    };
}

// An export gets the tag HEAD because the checks refuse an export with no tag; a checkout keeps
// the empty panel.
SCheckoutChoice Choice(std::string const& module, std::string const& destination, bool exportOnly = false)
{
    SCheckoutChoice c;
    c.module = module;
    c.destination = destination;
    c.exportOnly = exportOnly;
    if (exportOnly) {
        c.tagDate.mode = ETagDateMode::kTag;
        c.tagDate.tagOrDate = "HEAD";
    }
    return c;
}

// Runs a checkout or export of the choice to its end.
void RunCheckout(ThreadScene& scene, SCheckoutChoice const& choice, CLoginProfile const& profile,
                 std::chrono::milliseconds limit = 60s)
{
    // The job is released into the thread, which is created with new and not deleted here; the
    // test then waits on the scene until the run ends, failing with the scene's dump after the
    // limit.
    std::unique_ptr<CCVSJob> job = MakeCheckoutJob(choice);
    ASSERT_TRUE(job);
    // CCVSExport is used through a CCVSCheckout pointer, so both take the same construction
    // arguments and are started with the same Resume.
    CCVSCheckout* t = choice.exportOnly ? new CCVSExport(job.release(), profile, choice.destination, &scene.mBreaker)
                                        : new CCVSCheckout(job.release(), profile, choice.destination, &scene.mBreaker);
    t->Resume();
    ASSERT_TRUE(scene.RunToEnd(limit)) << scene.Dump();
}

// What the command-line client checks out (or exports) of the module.
Tree ClientTree(CvsRig& rig, std::string const& module, bool exportOnly)
{
    // A scratch folder of its own keeps the client's files apart from the destination under test.
    CScratchFolder where("fw-cli");
    std::string out;
    std::vector<std::string> args = {exportOnly ? "export" : "checkout"};
    // An export is given "-r HEAD", matching the tag Choice gives an export, so both sides fetch
    // the same revisions.
    if (exportOnly)
        args.insert(args.end(), {"-r", "HEAD"});
    args.push_back(module);
    EXPECT_EQ(rig.Cvs(args, where.Path(), &out), 0) << out;
    return ReadTree(where.Path(), true);
}

// The file nodes of a sandbox tree, by path below its top.
void FileNodes(CCVSVInfTree* folder, std::string const& rel, std::map<std::string, CCVSVInfTree*>& out)
{
    // Walks a folder's children recursively, adding "/" after each folder name; every folder met
    // must be a CVS folder, and each file is stored by its path below the starting folder.
    CDirData* c = folder->Contents();
    for (int i = 0; i < c->mChildren.Count(); ++i) {
        CCVSVInfTree* n = c->mChildren[i];
        std::string const path = rel + n->mName.c_str();
        if (n->IsDir()) {
            EXPECT_TRUE(n->IsCVSDir()) << path;
            FileNodes(n, path + "/", out);
        } else {
            out[path] = n;
        }
    }
}

} // namespace

TEST(Checkout, BringsTheModuleAsTheCommandLineClientDoesAndLeavesASandbox)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    MacFile mac;
    std::string const module = KindsModule(rig, &mac);
    Tree expected = ClientTree(rig, module, false);
    // The client's tree must already hold the Mac file, otherwise the assignment below would add a
    // path the client never wrote.
    ASSERT_EQ(expected.count("kinds/icon.as"), 1u);
    // The Mac file arrives as its data fork with a sidecar, not as AppleSingle.
    expected["kinds/icon.as"] = mac.data;

    for (auto const& c : Connections()) {
        SCOPED_TRACE(c.name);
        CScratchFolder dest("fw-co");
        ThreadScene scene;
        RunCheckout(scene, Choice(module, dest.Path()), c.profile(rig));
        EXPECT_TRUE(scene.Logged("OK.")) << scene.Dump();
        EXPECT_TRUE(scene.Entries(3).empty()) << scene.Dump();
        EXPECT_EQ(TreeDifference(ReadTree(dest.Path(), false), expected), "");
        // The breaker counts 14 files, the same number of file nodes the sandbox scan must find
        // below.
        EXPECT_EQ(scene.mBreaker.Progress().files, 14u);

        // The resource fork and the type and creator codes are not part of the tree compared
        // above, so they are read from the checked-out file through the file calls.
        FSSpec spec{};
        ASSERT_EQ(FSMakeFSSpecFromPath(dest / "kinds/icon.as", &spec), noErr);
        std::vector<uint8_t> fork;
        ASSERT_EQ(FSpReadFork(spec, true, fork), noErr);
        EXPECT_EQ(fork, mac.resourceFork);
        FInfo info{};
        ASSERT_EQ(FSpGetFInfo(spec, &info), noErr);
        EXPECT_EQ(info.fdType, FourCC("TEXT"));
        EXPECT_EQ(info.fdCreator, FourCC("ttxt"));

        // The folder opens as a sandbox in which every file is in CVS and
        // unchanged.
        bool ok = false;
        std::unique_ptr<CCVSVInfTree> root(NewSandboxTree(dest / "kinds", ok));
        ASSERT_TRUE(root);
        EXPECT_TRUE(ok);
        CCVSVInfTree* top = SandboxTop(root.get());
        ASSERT_TRUE(top && top->IsCVSDir());
        // The top folder records the module's repository path, which for this module is just its
        // name.
        EXPECT_EQ(std::string(top->Contents()->mCVSRepository.c_str()), "kinds");
        std::map<std::string, CCVSVInfTree*> files;
        FileNodes(top, "", files);
        EXPECT_EQ(files.size(), 14u);
        for (auto const& [path, node] : files) {
            EXPECT_TRUE(node->InCVS()) << path;
            EXPECT_FALSE(node->IsModified()) << path;
            EXPECT_EQ(node->mLost, 0) << path;
            EXPECT_EQ(std::string(node->mRevision.c_str()), "1.1.1.1") << path;
        }
        // The binary file is recorded with the "-kb" keyword option.
        EXPECT_EQ(std::string(files["binary.dat"]->mOptions.c_str()), "-kb");
        // Modified, lost and conflicting files are counted through all folders; their sum is 0 for
        // a fresh checkout.
        EXPECT_EQ(top->NumModified(true) + top->NumLost(true) + top->NumConflicts(true), 0u);
    }
}

TEST(Export, BringsTheFilesWithoutSandboxInformation)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    MacFile mac;
    std::string const module = KindsModule(rig, &mac);
    Tree expected = ClientTree(rig, module, true);
    expected["kinds/icon.as"] = mac.data;

    for (auto const& c : Connections()) {
        SCOPED_TRACE(c.name);
        CScratchFolder dest("fw-ex");
        ThreadScene scene;
        RunCheckout(scene, Choice(module, dest.Path(), true), c.profile(rig));
        EXPECT_TRUE(scene.Logged("OK.")) << scene.Dump();
        EXPECT_TRUE(scene.Entries(3).empty()) << scene.Dump();
        EXPECT_EQ(TreeDifference(ReadTree(dest.Path(), false), expected), "");
        // Neither the sandbox information folder nor any CVS folder may appear anywhere below the
        // destination.
        EXPECT_EQ(FindNamed(dest.Path(), "CVS.sandboxinfo"), std::vector<std::string>{});
        EXPECT_EQ(FindNamed(dest.Path(), "CVS"), std::vector<std::string>{});
        // Not a sandbox: opening it finds no CVS folder.
        bool ok = false;
        std::unique_ptr<CCVSVInfTree> root(NewSandboxTree(dest / "kinds", ok));
        ASSERT_TRUE(root);
        CCVSVInfTree* top = SandboxTop(root.get());
        ASSERT_TRUE(top);
        EXPECT_FALSE(top->IsCVSDir());
    }
}

TEST(Checkout, ASecondCheckoutSeesWhatWasCommittedMeanwhile)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    // A module of its own on every run (the test may be repeated on one rig).
    static int runs = 0;
    // The static counter makes the names "commits1", "commits2" and so on, one for each run.
    std::string const module = "commits" + std::to_string(++runs);
    ASSERT_TRUE(rig.AddModule(module, {{"a.txt", "one\n"}, {"sub/b.txt", "two\n"}}));
    CLoginProfile const profile = PserverProfile(rig, "alice", rig.Account("alice").password);

    CScratchFolder first("fw-co1");
    {
        ThreadScene scene;
        RunCheckout(scene, Choice(module, first.Path()), profile);
        // The first scene ends with this block; the first checkout's folder stays and is read
        // again at the end.
        EXPECT_EQ(ReadFile(first / module + "/sub/b.txt"), "two\n");
    }
    // Someone else commits a change and a new file with the command line.
    std::string const work = rig.NewFolder("commits-cli");
    std::string out;
    ASSERT_EQ(rig.Cvs({"checkout", module}, work, &out), 0) << out;
    WriteFile(work + "/" + module + "/sub/b.txt", "two, changed\n");
    WriteFile(work + "/" + module + "/new.txt", "new\n");
    ASSERT_EQ(rig.Cvs({"add", "new.txt"}, work + "/" + module, &out), 0) << out;
    ASSERT_EQ(rig.Cvs({"commit", "-m", "change"}, work + "/" + module, &out), 0) << out;

    CScratchFolder second("fw-co2");
    ThreadScene scene;
    RunCheckout(scene, Choice(module, second.Path()), profile);
    EXPECT_TRUE(scene.Entries(3).empty()) << scene.Dump();
    EXPECT_EQ(ReadFile(second / module + "/sub/b.txt"), "two, changed\n");
    EXPECT_EQ(ReadFile(second / module + "/new.txt"), "new\n");
    bool ok = false;
    std::unique_ptr<CCVSVInfTree> root(NewSandboxTree(second / module, ok));
    ASSERT_TRUE(root);
    std::map<std::string, CCVSVInfTree*> files;
    FileNodes(SandboxTop(root.get()), "", files);
    // Three files: a.txt, sub/b.txt and the newly added new.txt.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(std::string(files["sub/b.txt"]->mRevision.c_str()), "1.2");
    EXPECT_EQ(std::string(files["new.txt"]->mRevision.c_str()), "1.1");
    EXPECT_FALSE(files["sub/b.txt"]->IsModified());
    // The first checkout is untouched.
    EXPECT_EQ(ReadFile(first / module + "/sub/b.txt"), "two\n");
}

TEST(Checkout, OptionsReachTheServer)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    // kw.c holds a bare $Revision$ keyword, so whether and how it is expanded shows which keyword
    // mode and which revision reached the server.
    ASSERT_TRUE(rig.AddModule("opts", {{"top.txt", "top\n"}, {"sub/below.txt", "below\n"}, {"kw.c", "$Revision$\n"}}));
    std::string out;
    // Tags the module's current revisions as rel1 so the tag case can check out by it.
    ASSERT_EQ(rig.Cvs({"rtag", "rel1", "opts"}, {}, &out), 0) << out;
    CLoginProfile const profile = LocalProfile(rig.Repo());

    struct {
        char const* name;
        std::function<void(SCheckoutChoice&)> set;
        char const* folder;
        // Each case changes one option, names the folder the files must land in, and checks
        // something only that option causes.
        std::function<void(std::string const&)> check;
    } const cases[] = {
        {"folder name", [](SCheckoutChoice& c) { c.folderName = "elsewhere"; }, "elsewhere",
         [](std::string const& f) { EXPECT_EQ(ReadFile(f + "/top.txt"), "top\n"); }},
        {"not recursive", [](SCheckoutChoice& c) { c.recursive = false; }, "opts",
         [](std::string const& f) {
             EXPECT_EQ(ReadFile(f + "/top.txt"), "top\n");
             EXPECT_EQ(FindNamed(f, "below.txt"), std::vector<std::string>{});
         }},
        {"keywords as names", [](SCheckoutChoice& c) { c.keyword = kKWStringsOnly_KK; }, "opts",
         [](std::string const& f) { EXPECT_EQ(ReadFile(f + "/kw.c"), "$Revision$\n"); }},
        {"tag",
         [](SCheckoutChoice& c) {
             c.tagDate.mode = ETagDateMode::kTag;
             c.tagDate.tagOrDate = "rel1";
         },
         "opts", [](std::string const& f) { EXPECT_EQ(ReadFile(f + "/kw.c"), "$Revision: 1.1.1.1 $\n"); }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        CScratchFolder dest("fw-opt");
        SCheckoutChoice choice = Choice("opts", dest.Path());
        c.set(choice);
        ThreadScene scene;
        RunCheckout(scene, choice, profile);
        EXPECT_TRUE(scene.Entries(3).empty()) << scene.Dump();
        // The folder is where the files were put: the folder name when one is set, otherwise the
        // module's name.
        c.check(dest / c.folder);
    }
}

TEST(Checkout, AModuleTheServerDoesNotKnowChangesNothing)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    CScratchFolder dest("fw-none");
    ThreadScene scene;
    RunCheckout(scene, Choice("no-such-module", dest.Path()), LocalProfile(rig.Repo()));
    EXPECT_TRUE(scene.LoggedPrefix("Failure")) << scene.Dump();
    EXPECT_FALSE(scene.Logged("OK.")) << scene.Dump();
    // An empty Tree means nothing was created at all, not even the module's folder.
    EXPECT_EQ(ReadTree(dest.Path(), false), Tree{});
}

// Stopped while files arrive (from a server that answers slowly), a checkout
// leaves whole files only: every file on disk has the
// repository's contents, and nothing half-written is left beside them.
TEST(Checkout, StopInTheMiddleLeavesNoTruncatedFile)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    std::vector<std::pair<std::string, std::string>> files;
    std::map<std::string, std::string> contents;
    // Forty files of at least 24000 bytes each; odd numbers go into sub, so i = 3 gives
    // "sub/f3.txt".
    for (int i = 0; i < 40; ++i) {
        std::string text;
        while (text.size() < 24000)
            text += "line " + std::to_string(text.size()) + " of file " + std::to_string(i) + "\n";
        std::string const path = (i % 2 ? "sub/f" : "f") + std::to_string(i) + ".txt";
        files.emplace_back(path, text);
        // The expected contents are keyed with the module folder in front, as ReadTree of the
        // destination reports them.
        contents["slow/" + path] = text;
    }
    ASSERT_TRUE(rig.AddModule("slow", files));

    CScratchFolder scripts("fw-slow");
    CLoginProfile const profile = LocalProfile(rig.Repo(), SlowServerCommand(scripts.Path()));
    // Three stop times, so the stop falls at different points in the transfer.
    for (int stopAfterMs : {300, 1100, 2300}) {
        SCOPED_TRACE(stopAfterMs);
        CScratchFolder dest("fw-stop");
        ThreadScene scene;
        std::unique_ptr<CCVSJob> job = MakeCheckoutJob(Choice("slow", dest.Path()));
        auto* t = new CCVSCheckout(job.release(), profile, dest.Path(), &scene.mBreaker);
        t->Resume();
        auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(stopAfterMs);
        // Runs the main loop until the chosen time has passed, for at most 10 seconds.
        scene.mLoop.RunUntil([&] { return std::chrono::steady_clock::now() >= until; }, 10s);
        // The checkout must still be running when it is stopped, otherwise the checks below would
        // test a finished run.
        ASSERT_FALSE(scene.mBreaker.HasNoThreads()) << "ended before the stop:\n" << scene.Dump();
        scene.mBreaker.TellCVSOperationStatus(CCVSThreadBreaker::kAbort);
        ASSERT_TRUE(scene.RunToEnd(5s)) << scene.Dump();
        EXPECT_TRUE(scene.Logged("User ABORTED operation.")) << scene.Dump();

        Tree const got = ReadTree(dest.Path(), false);
        int whole = 0;
        for (auto const& [path, bytes] : got) {
            // Entries ending in "/" are folders and have no contents to compare.
            if (path.back() == '/')
                continue;
            auto it = contents.find(path);
            if (it == contents.end()) {
                ADD_FAILURE() << "unexpected file " << path;
                continue;
            }
            // Sizes are compared first so that a failure shows a length; the bytes are compared
            // after that.
            EXPECT_EQ(bytes.size(), it->second.size()) << path;
            EXPECT_TRUE(bytes == it->second) << path;
            ++whole;
        }
        // Fewer than 40 whole files shows the stop came before everything arrived.
        EXPECT_LT(whole, 40);
        // What was written is recorded, so the sandbox opens with it.
        if (whole > 0) {
            bool ok = false;
            std::unique_ptr<CCVSVInfTree> root(NewSandboxTree(dest / "slow", ok));
            ASSERT_TRUE(root);
            std::map<std::string, CCVSVInfTree*> nodes;
            FileNodes(SandboxTop(root.get()), "", nodes);
            for (auto const& [path, node] : nodes)
                EXPECT_FALSE(node->IsModified()) << path;
        }
    }
}
