// What a thread bound to a sandbox tells the server about a selection: the
// request text, line for line, as a scripted server records it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "SandboxProbe.h"
#include "ScratchFolder.h"
#include "ScriptedProfiles.h"
#include "ScriptedServer.h"
#include "ThreadScene.h"

using namespace fwtest;
using namespace std::chrono_literals;

namespace {

// The lines the client sent after the root, as the server recorded them.
std::vector<std::string> AfterRoot(ScriptedCvsServer const& server)
{
    // Picks the first recorded "Root /cvs" line and returns everything after it; when the server
    // never saw that line the result is empty, so the comparison below fails visibly instead of
    // matching by accident.
    std::vector<std::string> all = server.Requests();
    auto root = std::find(all.begin(), all.end(), "Root /cvs");
    return root == all.end() ? std::vector<std::string>{} : std::vector<std::string>(root + 1, all.end());
}

// The sandbox folder on disk.
std::string SandboxPath(CCVSVInfTree* top)
{
    std::string path;
    // EXPECT rather than ASSERT because gtest's ASSERT macros need a function returning void; on
    // failure the path stays empty and the later file writes fail on their own.
    EXPECT_EQ(GetDirPath(static_cast<int32_t>(top->DirID()), path), noErr);
    return path;
}

// Each line ends in "\n", so a mismatch in EXPECT_EQ prints as two readable blocks of lines; an
// empty vector gives "".
std::string Lines(std::vector<std::string> const& lines)
{
    std::string out;
    for (auto const& l : lines)
        out += l + "\n";
    return out;
}

// top: a.c unchanged, b.c modified, gone.c lost, new.txt unknown; sub (static,
// sticky Trel): c.c unchanged; sub2: d.c modified and binary; plain, a
// folder outside CVS, with p.c.
std::unique_ptr<CCVSVInfTree> StandardSandbox(std::string const& dir)
{
    using F = SSandboxFile;
    // The folder "" must come first: MakeSandbox creates the folders in this order, so subfolders
    // need top to exist. "plain" has no repository, so it gets no CVS records; gone.c is kLost, so
    // it has an entry but no file on disk.
    return MakeSandbox(dir, "/cvs",
                       {{"", "mod"}, {"sub", "mod/sub", true, "Trel"}, {"sub2", "mod/sub2"}, {"plain", ""}},
                       {{"a.c", "a\n"},
                        {"b.c", "bee\r", F::kModified, "1.2"},
                        {"gone.c", "", F::kLost},
                        {"new.txt", "new", F::kNotInCVS},
                        {"sub/c.c", "c\n"},
                        {"sub2/d.c", "dee\n", F::kModified, "1.3", "-kb"},
                        {"plain/p.c", "p", F::kNotInCVS}});
}

} // namespace

TEST(SendStates, RequestTextOfSelections)
{
    // The lines a static folder with sticky tag Trel produces; the expected cases below reuse them
    // wherever sub is walked.
    std::vector<std::string> const subFolder = {"Directory sub", "/cvs/mod/sub", "Static-directory", "Sticky Trel"};
    std::vector<std::string> const sub2Folder = {"Directory sub2", "/cvs/mod/sub2"};
    // "4" is the length of "dee\n"; the scripted server records the file's contents only as their
    // byte count.
    std::vector<std::string> const modifiedD = {"Entry /d.c/1.3//-kb/", "Modified d.c", "u=rw,g=r,o=r", "4",
                                                "[4 bytes]"};
    // Concatenates the fragments in order into one expected request list.
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (auto const& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        char const* name;
        std::vector<char const*> selected; // below the sandbox folder; "" is the folder
        std::function<void(CCVSVInfTree* top)> prepare;
        // An empty list means the walk must fail before the command goes out; `logged` is checked
        // only then.
        std::vector<std::string> requests; // after the root; empty: the command is not sent
        std::string logged;                // the start of the message why not
    } const cases[] = {
        {"top folder selected: everything below, no arguments, the folder outside CVS passed over",
         {""},
         {},
         join({{"UseUnchanged", "Directory .", "/cvs/mod", "Entry /a.c/1.1///", "Unchanged a.c", "Entry /b.c/1.2///",
                "Modified b.c", "u=rw,g=r,o=r", "4", "[4 bytes]", "Entry /gone.c/1.1///", "Questionable new.txt"},
               subFolder,
               {"Entry /c.c/1.1///", "Unchanged c.c"},
               sub2Folder,
               modifiedD,
               {"Directory .", "/cvs/mod", "status"}}),
         ""},
        {"one unchanged file in a subfolder: the subfolder is the base",
         {"sub/c.c"},
         {},
         {"UseUnchanged", "Directory .", "/cvs/mod/sub", "Static-directory", "Sticky Trel", "Argument c.c",
          "Entry /c.c/1.1///", "Unchanged c.c", "Directory .", "/cvs/mod/sub", "status"},
         ""},
        {"files in two sibling folders: their parent is the base",
         {"sub/c.c", "sub2/d.c"},
         {},
         join({{"UseUnchanged", "Directory .", "/cvs/mod"},
               subFolder,
               {"Argument sub/c.c", "Entry /c.c/1.1///", "Unchanged c.c"},
               sub2Folder,
               {"Argument sub2/d.c"},
               modifiedD,
               {"Directory .", "/cvs/mod", "status"}}),
         ""},
        {"a lost file: its argument and entry only",
         {"gone.c"},
         {},
         join({{"UseUnchanged", "Directory .", "/cvs/mod", "Argument gone.c", "Entry /gone.c/1.1///"},
               subFolder,
               sub2Folder,
               {"Directory .", "/cvs/mod", "status"}}),
         ""},
        {"a file outside CVS: questionable",
         {"new.txt"},
         {},
         join({{"UseUnchanged", "Directory .", "/cvs/mod", "Questionable new.txt"},
               subFolder,
               sub2Folder,
               {"Directory .", "/cvs/mod", "status"}}),
         ""},
        {"a file whose contents cannot be read stops the walk",
         {"b.c", "sub/c.c"},
         [](CCVSVInfTree* top) { top->FindFile("b.c")->mStorage = kStorageRBL; },
         {},
         "Failed to open resource fork of " + Quoted("b.c") + "."},
        {"an AppleSingle file whose resource fork cannot be read",
         {"b.c"},
         [](CCVSVInfTree* top) {
             // A "._b.c" file with contents that are not a sidecar sits beside b.c, and the send
             // is expected to stop with the resource-fork message below.
             top->FindFile("b.c")->mStorage = kStorageAppleSingle;
             WriteFile(SandboxPath(top) + "/._b.c", "not a sidecar");
         },
         {},
         "Could not open resource fork of " + Quoted("b.c") + " to read."},
        {"a name too long for AppleSingle",
         {"b.c"},
         [](CCVSVInfTree* top) {
             // The expected message below shows a 32-character name is refused for AppleSingle.
             std::string const name(32, 'n');
             ASSERT_TRUE(WriteFile(SandboxPath(top) + "/" + name, "n"));
             // The file is added to the tree by hand rather than through MakeSandbox, so its
             // revision, storage and lost, touched and selected flags are set here to make it a
             // tracked, present, selected file.
             CCVSVInfTree* n = top->CreateFile(name.c_str());
             n->mRevision = "1.1";
             n->mStorage = kStorageAppleSingle;
             n->mLost = 0;
             n->mTouched = 1;
             n->mSelected = 1;
         },
         {},
         "Could not send file " + Quoted(std::string(32, 'n')) + " as AppleSingle [name too long]."},
        {"a name with a line feed is never sent",
         {"x\nstatus"},
         [](CCVSVInfTree* top) { top->CreateFile("x\nstatus")->mLost = 0; },
         {},
         "Name " + Quoted("x?status") + " cannot be sent to the CVS server [it holds a control character or " +
             Quoted("/") + "]."},
    };
    // Every case gets a fresh scratch folder and sandbox, since the prepare steps change both the
    // tree and the disk.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CScratchFolder dir;
        auto tree = StandardSandbox(dir.Path());
        ASSERT_TRUE(tree);
        CCVSVInfTree* top = SandboxTop(tree.get());
        if (c.prepare)
            c.prepare(top);
        // An empty path selects the sandbox folder itself.
        for (char const* path : c.selected)
            (*path ? top->FindFile(path) : top)->mSelected = 1;

        // Going by its script, the server passes over everything up to the "status" request and
        // then answers ok.
        ScriptedCvsServer server("skip-to status\nsend ok\\n\n");
        ASSERT_TRUE(server.Ok()) << server.Error();
        ThreadScene scene;
        auto* t = new CSandboxProbe(new CCVSJob, ScriptedLocalProfile(server, "/cvs"), &scene.mBreaker, tree.get(),
                                    "status\n");
        t->Resume();
        ASSERT_TRUE(scene.RunToEnd(30s)) << scene.Dump();
        if (c.requests.empty()) {
            auto sent = server.Requests();
            // No "status" line may reach the server; for the name "x\nstatus" a line feed sent raw
            // would have put one there. The log shows that line feed as "?".
            EXPECT_EQ(std::find(sent.begin(), sent.end(), "status"), sent.end()) << server.Transcript();
            EXPECT_TRUE(scene.LoggedPrefix(c.logged)) << scene.Dump();
            EXPECT_TRUE(scene.LoggedPrefix("Failed to send requests to CVS server")) << scene.Dump();
        } else {
            // Successful cases must match the request text exactly, end in "OK.", and leave the
            // server with nothing to complain about.
            EXPECT_EQ(Lines(AfterRoot(server)), Lines(c.requests));
            EXPECT_TRUE(scene.Logged("OK.")) << scene.Dump();
            EXPECT_EQ(server.Complaints(), "");
        }
    }
}

// A file that shrinks while it is being sent: exactly the announced bytes
// still follow its "Modified" line (padded), the send fails with a message,
// and the server reads the next request as a request.
TEST(SendStates, FileShrinkingWhileSentKeepsTheStreamInStep)
{
    CScratchFolder dir;
    // 10240 bytes is larger than the 100 bytes left after truncation, so the file is cut while its
    // announced length is still owed.
    std::string const big(10240, 'x');
    auto tree = MakeSandbox(dir.Path(), "/cvs", {{"", "mod"}},
                            {{"big", big, SSandboxFile::kModified}, {"z.c", "z", SSandboxFile::kModified}});
    ASSERT_TRUE(tree);
    CCVSVInfTree* top = SandboxTop(tree.get());
    top->mSelected = 1;

    ScriptedCvsServer server("skip-to status\nsend ok\\n\n");
    ASSERT_TRUE(server.Ok()) << server.Error();
    ThreadScene scene;
    // Slow enough that the file is cut while its bytes are on the way.
    CLoginProfile p = ScriptedLocalProfile(server, "/cvs");
    p.SetHaveThroughputLimit(true);
    // The throughput limit slows the transfer enough for the polling predicate below to truncate
    // the file while its bytes are still being sent.
    p.SetThroughputLimit(2048);
    auto* t = new CSandboxProbe(new CCVSJob, p, &scene.mBreaker, tree.get(), "status\n");
    // After the failed send, the command is still sent, so the transcript shows whether the server
    // takes "status" as a request after the padded bytes.
    t->mCommandDespiteFailure = true;
    t->Resume();
    bool cut = false;
    ASSERT_TRUE(scene.mLoop.RunUntil(
        [&] {
            // The predicate runs on each turn of the loop; the file is truncated once, as soon as
            // the entry for big appears in the transcript.
            if (!cut && server.Transcript().find("Entry /big/") != std::string::npos) {
                cut = true;
                EXPECT_EQ(::truncate((dir / "top/big").c_str(), 100), 0);
            }
            return scene.mBreaker.HasNoThreads();
        },
        60s))
        << scene.Dump();
    ASSERT_TRUE(cut);
    EXPECT_TRUE(scene.Logged("Could not send file " + Quoted("big") + " [it changed while being sent].", kLogError))
        << scene.Dump();
    // z.c never appears because the walk stops at big; "10240" and "[10240 bytes]" show the full
    // announced count still arrived, followed directly by "status".
    std::vector<std::string> const expected = {"UseUnchanged", "Directory .",  "/cvs/mod", "Entry /big/1.1///",
                                               "Modified big", "u=rw,g=r,o=r", "10240",    "[10240 bytes]",
                                               "status"};
    EXPECT_EQ(Lines(AfterRoot(server)), Lines(expected));
    // No complaints confirms the padded bytes kept the request stream in step.
    EXPECT_EQ(server.Complaints(), "");
}
