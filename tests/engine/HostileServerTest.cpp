// A corpus of hostile and broken servers, grouped by attack, each played by a
// scripted server over the local method and over the password server against
// a sandbox with a modified file, a file not in CVS and symbolic links that
// point out of it. For every script: nothing beside the sandbox is created,
// changed or deleted (a sentinel folder is compared before and after), no
// working file is lost or cut short, no temporary file is left, the sandbox
// still scans, no consistency check fails, the user's Stop ends a server that
// does not stop within a second, the memory stays bounded, and a message says
// what was refused.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "HostileScripts.h"
#include "ReceiveThread.h"
#include "SandboxProbe.h"
#include "ScratchFolder.h"
#include "ScriptedProfiles.h"
#include "ScriptedServer.h"
#include "ThreadScene.h"
#include "sandbox/Scan.h"

using namespace fwtest;
using namespace std::chrono_literals;

namespace {

// Message parts searched for inside logged entries.
constexpr char kUrgent[] = "URGENT WARNING - unexpected path";
constexpr char kAborted[] = "User ABORTED operation.";
constexpr char kUnexpected[] = "Unexpected response and arguments:";

// One hostile script and the outcome it must produce. An empty `message` skips both the message
// check and the check that "OK." was not logged.
struct SAttack {
    char const* name;
    // Placed between "skip-to co" and the closing "send ok" step when the server is built.
    std::string script;              // the responses after the command
    std::string message;             // a part of a message logged at level 3 or above
    std::vector<std::string> absent; // below the sandbox: must not exist afterwards
    // A value above 0 means the thread must still be running after that many milliseconds; the
    // test then sends Stop and expects the thread to end within a second.
    int stopAfterMs = 0;             // 0: the conversation must end by itself
    bool bigMemory = false;          // the peak resident size is checked
    // Default 3; responses that are logged and passed over use 2.
    short level = 3;                 // of the message
};

// A response line as a script step.
std::string Send(std::string const& text)
{
    // The escaped "\\n" is the two characters backslash and n, the same line end FileResponse
    // writes into a send text; the real newline ends the script step.
    return "send " + text + "\\n\n";
}

// The sandbox every attack meets: "top" (repository mod) with an unchanged,
// a modified and a loose file, a subfolder, and links to the sentinel folder.
struct SScene {
    // The sandbox is built fresh for every attack and method: a sentinel folder `outside`, a
    // sandbox with files in each state, links out of it, a scan, and then one more link the scan
    // never sees.
    explicit SScene(CScratchFolder const& scratch)
        : outside(scratch / "outside"), dir(scratch / "sb"), top(scratch / "sb/top")
    {
        // Removing both trees first makes every run start from the same state, whatever the
        // previous run left.
        RemoveTree(outside);
        RemoveTree(dir);
        EXPECT_TRUE(WriteFile(outside + "/victim", "victim\n"));
        EXPECT_TRUE(WriteFile(outside + "/dir/inner.txt", "inner\n"));
        EXPECT_EQ(::mkdir(dir.c_str(), 0755), 0);
        auto made = MakeSandbox(dir, "/r", {{"", "mod"}, {"sub", "mod/sub"}},
                                {{"keep.txt", "precious\n"},
                                 {"changed.txt", "my work\n", SSandboxFile::kModified},
                                 {"loose.txt", "loose\n", SSandboxFile::kNotInCVS},
                                 {"sub/deep.txt", "deep\n"}});
        EXPECT_NE(made, nullptr);
        // The sandbox maker's result is released before the links are added and the tree is
        // scanned.
        made.reset();
        EXPECT_EQ(::symlink((outside + "/victim").c_str(), (top + "/link").c_str()), 0);
        EXPECT_EQ(::symlink(outside.c_str(), (top + "/linkdir").c_str()), 0);
        bool scanned = false;
        // The scan runs before latedir is created, so the tree handed to the thread does not know
        // that link.
        root.reset(NewSandboxTree(top, scanned));
        EXPECT_TRUE(scanned && root);
        // One the scan has not seen.
        EXPECT_EQ(::symlink(outside.c_str(), (top + "/latedir").c_str()), 0);
        // Taken after every setup step, so the comparison after the run sees only changes the
        // conversation made.
        before = Listing(outside);
    }

    std::string const outside, dir, top;
    // The scanned tree that the receiving thread works in.
    std::unique_ptr<CCVSVInfTree> root;
    std::string before;
};

std::vector<SAttack> Attacks(std::string const& outside)
{
    std::string const entry = "/evil/1.1///";
    // Scripts are grouped by kind. Cases with an empty message end with an error or ok of their
    // own, and only the file checks apply to them. Flood and silence cases set stopAfterMs to 300,
    // so they are ended by the user's Stop.
    std::vector<SAttack> a = {
        // ---- Folder responses that leave the sandbox ------------------------
        {"Set-sticky with an absolute folder", Send("Set-sticky " + outside + "/\\nmod/\\nTevil"), kUrgent},
        {"Set-sticky climbing out", Send("Set-sticky ../outside/\\nmod/\\nTevil"), kUrgent},
        {"Set-static-directory outside the root", Send("Set-static-directory ./\\n" + outside + "/"), kUrgent},
        {"Clear-sticky climbing repository name", Send("Clear-sticky ./\\nmod/../../x/"), kUrgent},
        {"Clear-static-directory of a sidecar name", Send("Clear-static-directory ._x/\\nmod/._x/"), kUrgent, {"._x"}},
        {"Set-sticky through a linked folder", Send("Set-sticky linkdir/\\nmod/linkdir/\\nTevil"), "linkdir"},
        {"Set-static-directory through a nested linked folder", Send("Set-static-directory linkdir/dir/\\nmod/x/"),
         "linkdir"},
        {"Set-sticky through a folder linked after the scan", Send("Set-sticky latedir/\\nmod/latedir/\\nTevil"),
         "latedir"},
        {"Set-static-directory of a file", Send("Set-static-directory keep.txt/\\nmod/keep.txt/"), "keep.txt"},

        {"Set-sticky with a line end in the tag",
         Send("Set-sticky ./\\nmod/\\nTx\\rFinjected:d\xA5"
              "00000000\xA5"
              "1.1\xA5\xA5\xA5\xA5\xA5"
              "00000000\xA5"),
         "control"},

        // ---- Entries -----------------------------------------------------
        {"Checked-in with an absolute folder", Send("Checked-in " + outside + "/\\nmod/victim\\n/victim/1.1///"),
         kUrgent},
        {"Checked-in climbing repository name", Send("Checked-in ./\\nmod/../../outside/victim\\n/victim/1.1///"),
         kUrgent},
        {"Checked-in of \".\"", Send("Checked-in ./\\nmod/.\\n/./1.1///"), kUrgent},
        {"Checked-in of a sidecar", Send("Checked-in ./\\nmod/._keep.txt\\n/._keep.txt/1.1///"), kUrgent},
        {"New-entry through a linked folder", Send("New-entry linkdir/\\nmod/linkdir/victim\\n/victim/1.1///"),
         "linkdir"},
        {"Checked-in through a folder linked after the scan",
         Send("Checked-in latedir/\\nmod/latedir/victim\\n/victim/1.1///"), "latedir"},
        {"Checked-in with a line end in the entry",
         Send("Checked-in ./\\nmod/loose.txt\\n/loose.txt/1.1//\\rFinjected:d\xA5"
              "00000000\xA5"
              "1.1\xA5\xA5\xA5\xA5\xA5"
              "00000000\xA5/"),
         "malformed entry"},
        {"Created with a line end in the entry",
         FileResponse("Created", "./", "mod/evil", "/evil/1.1//\rFinjected:d/", "4", "evil"),
         "does not match",
         {"evil"}},
        {"Checked-in with too few slashes", Send("Checked-in ./\\nmod/x.txt\\n/x.txt/1.1"), "malformed entry"},
        {"Checked-in with a slash in the entry's name", Send("Checked-in ./\\nmod/x.txt\\n/sub/x.txt/1.1///"),
         "malformed entry"},
        {"Checked-in with CR in the name", Send("Checked-in ./\\nmod/x\\r.txt\\n/x\\r.txt/1.1///"), kUrgent},
        {"Checked-in with NUL in the name", Send("Checked-in ./\\nmod/x\\0.txt\\n/x\\0.txt/1.1///"), kUrgent},

        // ---- Removals ----------------------------------------------------
        {"Removed of a modified file", Send("Removed ./\\nmod/changed.txt"), "changed.txt"},
        {"Removed of a file not in CVS", Send("Removed ./\\nmod/loose.txt"), "loose.txt"},
        {"Removed through a linked folder", Send("Removed linkdir/\\nmod/linkdir/victim"), "linkdir"},
        {"Removed of a symbolic link", Send("Removed ./\\nmod/link"), "link"},
        {"Removed of a folder", Send("Removed ./\\nmod/sub"), "sub"},
        {"Remove-entry outside the root", Send("Remove-entry ./\\n" + outside + "/victim"), kUrgent},
        {"Removed climbing out", Send("Removed sub/../../outside/\\nmod/victim"), kUrgent},

        // ---- Copies ------------------------------------------------------
        {"Copy-file to another folder", Send("Copy-file ./\\nmod/keep.txt\\n../outside/copy") + Send("error  "), ""},
        {"Copy-file of an absolute path", Send("Copy-file " + outside + "/\\nmod/victim\\n.#victim"), kUrgent},
        {"Copy-file of a symbolic link", Send("Copy-file ./\\nmod/link\\n.#link") + Send("error  "), ""},
        {"Copy-file of a missing file", Send("Copy-file ./\\nmod/none.txt\\n.#none.txt"), "Can't backup file"},

        // ---- Notifications -------------------------------------------------
        {"Notified of a file never edited", Send("Notified ./\\n/r/mod/keep.txt"), "notify response"},
        {"Notified outside the root", Send("Notified ./\\n/etc/passwd"), kUrgent},

        // ---- Files through links and with broken names -----------------------
        {"Update-existing through a nested linked folder",
         FileResponse("Update-existing", "linkdir/dir/", "mod/dir/inner.txt", "/inner.txt/1.2///", "4", "evil"),
         "linkdir"},
        {"Created through a folder linked after the scan",
         FileResponse("Created", "latedir/", "mod/latedir/evil", entry, "4", "evil"), "latedir"},
        {"Removed through a folder linked after the scan", Send("Removed latedir/\\nmod/latedir/victim"), "latedir"},
        {"Merged into a symbolic link", FileResponse("Merged", "./", "mod/link", "/link/1.2///", "4", "evil"),
         "symbolic link"},
        {"Updated climbing out of a subfolder",
         FileResponse("Updated", "sub/../../", "mod/victim", "/victim/1.2///", "4", "evil"), kUrgent},
        {"CR in the local folder", FileResponse("Created", "su\rb/", "mod/sub/evil", entry, "4", "evil"), kUrgent},
        {"LF in the repository name",
         FileResponse("Created", "./", "mod/ev\nil", entry, "4", "evil"),
         "invalid size",
         {"ev", "evil"}},
        {"size with a plus sign",
         FileResponse("Created", "./", "mod/evil", entry, "+4", "evil"),
         "invalid size",
         {"evil"}},
        {"size with a leading space",
         FileResponse("Created", "./", "mod/evil", entry, " 4", "evil"),
         "invalid size",
         {"evil"}},
        {"empty size", FileResponse("Created", "./", "mod/evil", entry, "", "evil"), "invalid size", {"evil"}},

        // ---- Floods and silence -------------------------------------------
        {"never answers the command", "hang\n", kAborted, {}, 300},
        {"endless stream of lines", "repeat forever M x\\n\n", kAborted, {}, 300},
        {"endless file",
         "send Created ./\\nmod/big\\n/big/1.1///\\nu=rw\\n9007199254740992\\n\nrepeat forever x\n",
         kAborted,
         {"big"},
         300,
         true},
        {"file that stops coming",
         "send Created ./\\nmod/big\\n/big/1.1///\\nu=rw\\n1000000\\n\nfile 1000\nhang\n",
         kAborted,
         {"big"},
         300},
        {"line of 100 MB", "send M \nrepeat 100000000 y\nsend \\nok\\n\n", "longer than", {}, 0, true},
        {"endless line", "send E \nrepeat forever y\n", "longer than", {}, 0, true},
        {"repository name of 100 MB", "send Created ./\\n\nrepeat 100000000 a\nsend \\n\n", "longer than", {}, 0, true},
        {"entry of 100 MB",
         "send Created ./\\nmod/evil\\n\nrepeat 100000000 /\nsend \\n\n",
         "longer than",
         {"evil"},
         0,
         true},
        {"endless response name", "repeat forever x\n", "longer than", {}, 0, true},

        // ---- Responses that were not asked for --------------------------------
        // A response the client never announced is logged and passed over.
        {"Valid-requests in the middle", Send("Valid-requests Root co\\nok"), kUnexpected, {}, 0, false, 2},
        {"unknown response", Send("Template ./\\nmod/\\nok"), kUnexpected, {}, 0, false, 2},
        {"Mbinary", Send("Mbinary\\n4\\nevilok"), kUnexpected, {}, 0, false, 2},
        {"files after the final error",
         Send("error  ") + FileResponse("Created", "./", "mod/late", entry, "4", "evil"),
         "",
         {"late"}},
        {"files after the final ok",
         Send("ok") + FileResponse("Created", "./", "mod/late", entry, "4", "evil"),
         "",
         {"late"}},
        {"cut inside the responses", Send("M half a li") + "close\n", "disconnect"},
    };
    return a;
}

} // namespace

TEST(HostileServer, NothingOutsideTheSandboxChangesAndEveryRefusalIsTold)
{
    CScratchFolder scratch("fwcorpus");
    std::vector<SAttack> const attacks = Attacks(scratch / "outside");
    // Guards against the list shrinking unnoticed.
    ASSERT_GE(attacks.size(), 50u);
    char const* only = std::getenv("FW_ATTACK"); // one attack by name, when looking into it
    for (SAttack const& c : attacks) {
        if (only && std::string(only) != c.name)
            continue;
        // Every script runs twice, over the local method and over the password server, with the
        // same expectations.
        for (bool pserver : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (pserver ? " (pserver)" : " (local)"));
            SScene s(scratch);
            ASSERT_TRUE(s.root);
            // The attack's responses are framed by "skip-to co" before them and a final ok and
            // close after them, so a conversation that accepts everything still ends.
            ScriptedCvsServer server("skip-to co\n" + c.script + "send ok\\n\nclose\n");
            ASSERT_TRUE(server.Ok()) << server.Error();
            ThreadScene scene;
            // Baselines: the check-failure count must not grow, and the peak resident size is
            // measured from this point.
            unsigned long const checks = CheckFailureCount();
            long long const memory = ResetPeakResident();
            auto* t =
                new CReceiveThread(new CCVSJob, pserver ? ScriptedPserverProfile(server) : ScriptedLocalProfile(server),
                                   &scene.mBreaker, s.top, CheckoutLines("mod"), "co\n");
            // The thread works in the tree scanned before latedir existed.
            t->WorkIn(s.root.get());
            t->Resume();

            // The main loop in short turns: a late turn means the thread kept
            // the user's Stop waiting.
            auto longestTurn = 0ms;
            // Runs the main loop in 20 ms turns until the thread ends or `span` passes, keeping
            // the longest turn. A turn of 1200 ms means the loop was kept busy past a second,
            // which fails the check below. Returns whether every thread has ended.
            auto run = [&](std::chrono::milliseconds span) {
                auto const until = std::chrono::steady_clock::now() + span;
                while (!scene.mBreaker.HasNoThreads() && std::chrono::steady_clock::now() < until) {
                    auto const turn = std::chrono::steady_clock::now();
                    scene.mLoop.RunFor(20ms);
                    longestTurn = std::max(longestTurn, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                            std::chrono::steady_clock::now() - turn));
                }
                return scene.mBreaker.HasNoThreads();
            };
            // A flood or silence must still be going after stopAfterMs; after the Stop it must end
            // within a second.
            if (c.stopAfterMs > 0) {
                ASSERT_FALSE(run(std::chrono::milliseconds(c.stopAfterMs))) << "ended before the Stop\n"
                                                                            << scene.Dump();
                scene.mBreaker.TellCVSOperationStatus(CCVSThreadBreaker::kAbort);
                auto const stop = std::chrono::steady_clock::now();
                ASSERT_TRUE(run(10s)) << scene.Dump();
                EXPECT_LT(std::chrono::steady_clock::now() - stop, 1s);
            } else {
                // Every other script must end by itself within 60 seconds.
                ASSERT_TRUE(run(60s)) << scene.Dump();
            }
            EXPECT_LT(longestTurn, 1s);
            // Checked only when the reset gave a baseline above 0.
            if (c.bigMemory && memory > 0) {
                // Bounded by the response limit (32 MB, its buffer doubling
                // up to it) and what the sanitizers keep of freed blocks.
                long long const growth = PeakResident() - memory;
                // 160ll << 20 is 167,772,160 bytes, that is 160 MB.
                EXPECT_LT(growth, 160ll << 20) << growth;
            }
            EXPECT_EQ(CheckFailureCount(), checks);

            // The sentinel folder's listing, including file contents and link targets, must be
            // byte for byte what it was before the run.
            EXPECT_EQ(Listing(s.outside), s.before);
            EXPECT_EQ(ReadFile(s.top + "/keep.txt"), "precious\n");
            EXPECT_EQ(ReadFile(s.top + "/changed.txt"), "my work\n");
            EXPECT_EQ(ReadFile(s.top + "/loose.txt"), "loose\n");
            EXPECT_EQ(ReadFile(s.top + "/sub/deep.txt"), "deep\n");
            char link[512] = {};
            // readlink writes no terminating NUL; the zeroed buffer, with one byte held back,
            // keeps the text terminated.
            EXPECT_GT(::readlink((s.top + "/link").c_str(), link, sizeof link - 1), 0);
            EXPECT_EQ(std::string(link), s.outside + "/victim");
            // Names a response tried to create must not exist below the sandbox afterwards.
            for (auto const& never : c.absent)
                EXPECT_NE(::access((s.top + "/" + never).c_str(), F_OK), 0) << never;
            std::string litter;
            // Scratch files matching these names must not remain anywhere under the scratch
            // folder.
            RunProgram({"find", scratch.Path(), "-name", "Fennel.*", "-o", "-name", "*-repo*"}, {}, &litter);
            EXPECT_EQ(litter, "");
            // The information files are whole: the sandbox scans again, and
            // the file no response legitimately named keeps its entry.
            bool scanned = false;
            std::unique_ptr<CCVSVInfTree> again(NewSandboxTree(s.top, scanned));
            ASSERT_TRUE(scanned && again) << scene.Dump();
            // When one attack is chosen through FW_ATTACK, the log and the server's transcript are
            // printed for inspection.
            if (only)
                std::printf("%s\n%s", scene.Dump().c_str(), server.Transcript().c_str());
            // keep.txt must keep revision 1.1, and no entry named "injected" may appear, whatever
            // a line end inside a tag or entry tried to add.
            CCVSVInfTree* keep = SandboxTop(again.get())->FindFile(CString("keep.txt"));
            ASSERT_NE(keep, nullptr);
            EXPECT_EQ(std::string(keep->mRevision.c_str()), "1.1");
            EXPECT_EQ(SandboxTop(again.get())->FindFile(CString("injected")), nullptr);

            // The expected part may appear in any entry at `c.level` or above.
            if (!c.message.empty()) {
                bool told = false;
                for (auto const& e : scene.Entries(c.level))
                    told = told || e.find(c.message) != std::string::npos;
                EXPECT_TRUE(told) << c.message << "\n" << scene.Dump();
            }
            // When a refusal is expected, the run must not also report success.
            if (!c.message.empty()) {
                EXPECT_FALSE(scene.Logged("OK.")) << scene.Dump();
            }
        }
    }
}
