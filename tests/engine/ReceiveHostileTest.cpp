// File and tree responses from a server that means harm or is broken, played
// by a scripted server: nothing may be written outside the sandbox, no
// working file may be lost or cut short, every refusal is told, and the
// stream stays in step wherever the sizes allow it, so that the good file
// after a bad one still arrives.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <memory>
#include <cstdio>
#include <string>
#include <vector>

#include "HostileScripts.h"
#include "ReceiveThread.h"
#include "ScratchFolder.h"
#include "ScriptedProfiles.h"
#include "ScriptedServer.h"
#include "ThreadScene.h"
#include "macformats/RBLWriter.h"
#include "platform/MacFiles.h"
#include "platform/ResourceFile.h"
#include "sandbox/Scan.h"

using namespace fwtest;
using namespace std::chrono_literals;

namespace {

// Spells a 32-bit value as four bytes, most significant first; each char keeps the low eight bits
// of its shift, so 0x00020000 becomes 00 02 00 00.
std::string BE32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// An AppleSingle file with the given entries (id, offset, length) and
// `total` bytes in all.
std::string AppleSingle(std::vector<std::array<uint32_t, 3>> const& entries, size_t total)
{
    // The 26-byte header is two 4-byte words, 16 zero bytes and a 2-byte entry count. Each entry
    // then adds 12 bytes, so with one entry the first free byte is at 38, which the update test
    // below relies on.
    std::string s = BE32(0x00051600) + BE32(0x00020000) + std::string(16, '\0');
    s += char(entries.size() >> 8);
    s += char(entries.size());
    for (auto const& e : entries)
        s += BE32(e[0]) + BE32(e[1]) + BE32(e[2]);
    // Pads with 'z' up to total, or cuts the table short when it is longer. For example, 100
    // entries need 26 + 1200 bytes, so a total of 30 keeps the count and less than one entry.
    s.resize(total, 'z');
    return s;
}

// A valid Created response whose 5-byte body is "good\n". Every script appends it after its case,
// so its arrival shows whether the stream stayed in step.
constexpr char kGood[] = "send Created mod/\\nmod/good.txt\\n/good.txt/1.1///\\nu=rw,g=r,o=r\\n5\\ngood\\n\n";

} // namespace

TEST(ReceiveHostile, RefusedAndBrokenFilesLeaveTheSandboxAndItsSurroundingsWhole)
{
    struct SCase {
        char const* name;
        std::string script;  // the responses after the command
        std::string message; // logged at level 3 or above (a part of it)
        bool inStep;         // the good file after it arrives
    };
    // Outside and sandbox sit side by side in the scratch folder, so climbing two levels from mod/
    // inside the sandbox lands in outside.
    CScratchFolder scratch("fwhostile");
    std::string const outside = scratch / "outside";
    std::string const sandbox = scratch / "sandbox";
    // The entry line shared by the path cases. Its name matches the last part of "mod/evil", so
    // those cases are refused for their paths and not for the entry.
    std::string const entry = "/evil/1.1///";
    // A valid decimal size lets the client pass over exactly the body, so the good file after the
    // case still arrives; after a bad size it cannot, and inStep is false. Read as octal, "010" is
    // 8, and "0x10" read as hex is 16, each its body's length. 9007199254740993 is 2^53 + 1. In
    // the AppleSingle cases, 60 + 0xFFFFFFF0 wraps to 44 in 32 bits, the ranges 50 to 70 and 60 to
    // 80 overlap, and 100 table entries cannot fit in 30 bytes.
    std::vector<SCase> const cases = {
        {"absolute local folder", FileResponse("Created", outside + "/", "mod/evil", entry, "4", "evil"),
         "URGENT WARNING - unexpected path", true},
        {"climbing local folder", FileResponse("Created", "mod/../../outside/", "mod/evil", entry, "4", "evil"),
         "URGENT WARNING - unexpected path", true},
        {"climbing repository name", FileResponse("Created", "mod/", "mod/../../outside/evil", entry, "4", "evil"),
         "URGENT WARNING - unexpected path", true},
        {"repository name outside the root", FileResponse("Created", "mod/", outside + "/evil", entry, "4", "evil"),
         "URGENT WARNING - unexpected path", true},
        {"sidecar name", FileResponse("Created", "mod/", "mod/._keep.txt", "/._keep.txt/1.1///", "4", "evil"),
         "URGENT WARNING - unexpected path", true},
        {"dot name", FileResponse("Created", "mod/", "mod/.", "/./1.1///", "4", "evil"),
         "URGENT WARNING - unexpected path", true},
        {"NUL in the name", FileResponse("Created", "mod/", std::string("mod/ev\0il", 9), "/evil/1.1///", "4", "evil"),
         "URGENT WARNING - unexpected path", true},
        {"entry of another name", FileResponse("Created", "mod/", "mod/x.txt", "/y.txt/1.1///", "4", "evil"),
         "does not match", true},
        {"malformed entry", FileResponse("Created", "mod/", "mod/x", "/x/1.1", "4", "evil"), "does not match", true},
        {"file response naming a folder", FileResponse("Created", "mod/", "mod/sub/", "/sub/1.1///", "4", "evil"),
         "URGENT WARNING - unexpected path", true},
        {"folder response naming a file", "send Clear-sticky mod/\\nmod/x\\n\n", "URGENT WARNING - unexpected path",
         false},
        {"octal size", FileResponse("Created", "mod/", "mod/n.txt", "/n.txt/1.1///", "010", "01234567"), "invalid size",
         false},
        {"negative size", FileResponse("Created", "mod/", "mod/n.txt", "/n.txt/1.1///", "-5", "evil"), "invalid size",
         false},
        {"hex size", FileResponse("Created", "mod/", "mod/n.txt", "/n.txt/1.1///", "0x10", "0123456789abcdef"),
         "invalid size", false},
        {"size beyond 2^53", FileResponse("Created", "mod/", "mod/n.txt", "/n.txt/1.1///", "9007199254740993", "x"),
         "invalid size", false},
        {"size with junk", FileResponse("Created", "mod/", "mod/n.txt", "/n.txt/1.1///", "4x", "evil"), "invalid size",
         false},
        {"size beyond the stream", FileResponse("Created", "mod/", "mod/n.txt", "/n.txt/1.1///", "100", "short"),
         "Ran out of data when receiving file \xD2mod/n.txt\xD3. [error = -31069]", false},
        {"stream cut inside an existing file",
         FileResponse("Update-existing", "mod/", "mod/keep.txt", "/keep.txt/1.2///", "100", "partial"), "not updated",
         false},
        {"file in the way of Created",
         FileResponse("Created", "mod/", "mod/keep.txt", "/keep.txt/1.1///", "7", "replace"),
         "[there is a file in the way]", true},
        {"symbolic link to outside", FileResponse("Update-existing", "mod/", "mod/link", "/link/1.1///", "4", "evil"),
         "[there is a symbolic link in the way]", true},
        {"through a linked folder", FileResponse("Created", "mod/linkdir/", "mod/linkdir/evil", entry, "4", "evil"),
         "is in the way", true},
        {"AppleSingle with overlapping entries",
         FileResponse("Created", "mod/", "mod/as", "/as/1.1//-kb/", "100",
                      AppleSingle({{1, 50, 20}, {2, 60, 20}}, 100)),
         "not updated", true},
        {"AppleSingle entry beyond the end",
         FileResponse("Created", "mod/", "mod/as", "/as/1.1//-kb/", "100", AppleSingle({{1, 60, 0xFFFFFFF0}}, 100)),
         "not updated", true},
        {"AppleSingle with two data forks",
         FileResponse("Created", "mod/", "mod/as", "/as/1.1//-kb/", "100",
                      AppleSingle({{1, 62, 10}, {1, 72, 10}}, 100)),
         "not updated", true},
        {"AppleSingle table beyond the file",
         FileResponse("Created", "mod/", "mod/as", "/as/1.1//-kb/", "30",
                      AppleSingle(std::vector<std::array<uint32_t, 3>>(100, {1, 0, 0}), 30)),
         "not updated", true},
        {"RBL that does not decode",
         FileResponse("Created", "mod/", "mod/r.rsrc", "/r.rsrc/1.1///", "21", "!RBLFnwr\n#\n*VER:0001\n"),
         "not updated", true},
    };
    // Each over the local method and over the password server.
    for (int via = 0; via < 2 * static_cast<int>(cases.size()); ++via) {
        // Each case runs twice, even indices over the local method and odd ones over the password
        // server; for example, via 5 is case 2 over pserver.
        SCase const& c = cases[static_cast<size_t>(via / 2)];
        bool const pserver = via % 2 != 0;
        SCOPED_TRACE(std::string(c.name) + (pserver ? " (pserver)" : " (local)"));
        // Both folders are rebuilt for every run, so what one case leaves behind cannot hide or
        // cause a failure in the next.
        RemoveTree(outside);
        RemoveTree(sandbox);
        ASSERT_TRUE(WriteFile(outside + "/victim", "victim\n"));
        // keep.txt is the working file the stream-cut and file-in-the-way cases aim at; it must
        // still read "precious\n" after every case.
        ASSERT_TRUE(WriteFile(sandbox + "/mod/keep.txt", "precious\n"));
        // link points at the victim outside and linkdir at the outside folder itself; these are
        // the targets of the symbolic-link cases. The lstat below checks that link is still a link
        // and was not replaced by a file.
        ASSERT_EQ(symlink((outside + "/victim").c_str(), (sandbox + "/mod/link").c_str()), 0);
        ASSERT_EQ(symlink(outside.c_str(), (sandbox + "/mod/linkdir").c_str()), 0);
        // A snapshot of outside, compared after the run to show that no case wrote, removed or
        // changed anything there.
        std::string const before = Listing(outside);

        // After the client's co command the scripted server sends the case's responses, then the
        // good file and ok, and then closes.
        ScriptedCvsServer server("skip-to co\n" + c.script + kGood + "send ok\\n\nclose\n");
        ASSERT_TRUE(server.Ok()) << server.Error();
        ThreadScene scene;
        // Each run gets a fresh job; the thread checks out mod into the sandbox with the profile
        // for this run and reports through the scene's breaker.
        auto* t =
            new CReceiveThread(new CCVSJob, pserver ? ScriptedPserverProfile(server) : ScriptedLocalProfile(server),
                               &scene.mBreaker, sandbox, CheckoutLines("mod"), "co\n");
        t->Resume();
        // The 30-second limit turns a hung thread into a failure that shows the scene's log,
        // instead of a stuck test.
        ASSERT_TRUE(scene.RunToEnd(30s)) << scene.Dump();

        EXPECT_EQ(Listing(outside), before);
        EXPECT_EQ(ReadFile(sandbox + "/mod/keep.txt"), "precious\n");
        struct stat st;
        EXPECT_EQ(lstat((sandbox + "/mod/link").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        // Every name any case tries to create in mod. None may exist, whether the case aimed at it
        // directly or through a refused path.
        for (char const* never : {"evil", "n.txt", "as", "r.rsrc", "x.txt", "y.txt", "x", "sub"})
            EXPECT_NE(access((sandbox + "/mod/" + never).c_str(), F_OK), 0) << never;
        std::string litter;
        // Temporary files are named Fennel.* and merge copies carry -repo in their names, as the
        // merge test shows. A refused response must leave neither anywhere in the scratch folder,
        // inside the sandbox or outside it.
        RunProgram({"find", scratch.Path(), "-name", "Fennel.*", "-o", "-name", "*-repo*"}, {}, &litter);
        EXPECT_EQ(litter, "");
        bool told = false;
        // Entries(3) yields entries of level 3 or above; any one containing the expected text
        // counts as the refusal being told.
        for (auto const& e : scene.Entries(3))
            told = told || e.find(c.message) != std::string::npos;
        EXPECT_TRUE(told) << c.message << "\n" << scene.Dump();
        // Compared against inStep both ways: the good file must arrive after a recoverable case
        // and must not arrive after one that loses its place in the stream.
        EXPECT_EQ(ReadFile(sandbox + "/mod/good.txt") == "good\n", c.inStep) << scene.Dump();
        // Every case must keep the run from ending with "OK.", so a refusal that went unreported
        // would fail here as well.
        EXPECT_FALSE(scene.Logged("OK.")) << scene.Dump();
    }
}

// What a stream does not carry stays with the existing file: a data-fork file
// keeps its resource fork and Finder information, an AppleSingle file without
// Finder information keeps the old one, an RBL file keeps its data fork; a
// locked file is still brought up to date.
TEST(ReceiveHostile, AnUpdateKeepsWhatItsStreamDoesNotCarry)
{
    // The three files start alike: old data, a resource fork holding resource 128, and the Finder
    // information below. Each then receives a different kind of stream.
    CScratchFolder sandbox("fwkeep");
    CResourceFile fork;
    ASSERT_EQ(noErr, fork.Add(0x53545220, 128, "old", {1, 2, 3}));
    FInfo info{};
    info.fdType = 0x50494354;    // 'PICT'
    info.fdCreator = 0x74747874; // 'ttxt'
    info.fdFlags = 0x0100;
    for (char const* name : {"df", "as", "rbl"}) {
        std::string const path = sandbox / (std::string("mod/") + name);
        ASSERT_TRUE(WriteFile(path, "old data\n"));
        FSSpec spec;
        ASSERT_EQ(noErr, FSMakeFSSpecFromPath(path, &spec));
        ASSERT_EQ(noErr, FSpWriteResourceFile(spec, fork));
        ASSERT_EQ(noErr, FSpSetFInfo(spec, &info));
    }
    FSSpec df;
    ASSERT_EQ(noErr, FSMakeFSSpecFromPath(sandbox / "mod/df", &df));
    // Only df is locked, and it is also the file that receives a zero-length body.
    ASSERT_EQ(noErr, FSpSetFLock(df));

    // A header with one data-fork entry at offset 38 of length 8 makes 46 bytes. The first 38 are
    // kept, and "new data", exactly 8 bytes, fills the entry. The stream has no Finder information
    // entry, so the old type and creator must survive.
    std::string const as = AppleSingle({{1, 38, 8}}, 46).substr(0, 38) + "new data";
    CResourceFile newFork;
    // A different fork holding only resource 129, so the checks can tell the new fork from the old
    // one with 128.
    ASSERT_EQ(noErr, newFork.Add(0x53545220, 129, "new", {9}));
    CRBLWriter writer(CString("rbl"));
    // The RBL text carries the type and creator values checked on rbl afterwards, together with
    // the new fork.
    ASSERT_TRUE(writer.Encode(0x72737263, 0x52534544, newFork));
    // Sizes come from the encoded texts, so each body is passed over exactly. The entry options
    // match those the checkout test gives its AppleSingle and RBL files.
    ScriptedCvsServer server(
        "skip-to co\n" + FileResponse("Update-existing", "mod/", "mod/df", "/df/1.2///", "0", "") +
        FileResponse("Update-existing", "mod/", "mod/as", "/as/1.2//-kb/", std::to_string(as.size()), as) +
        FileResponse("Update-existing", "mod/", "mod/rbl", "/rbl/1.2//-ko/", std::to_string(writer.Text().size()),
                     writer.Text()) +
        "send ok\\n\n");
    ASSERT_TRUE(server.Ok()) << server.Error();
    ThreadScene scene;
    auto* t = new CReceiveThread(new CCVSJob, ScriptedLocalProfile(server), &scene.mBreaker, sandbox.Path(),
                                 CheckoutLines("mod"), "co\n");
    t->Resume();
    ASSERT_TRUE(scene.RunToEnd(30s)) << scene.Dump();
    EXPECT_TRUE(scene.Logged("OK.")) << scene.Dump();

    // Reads a file's resource fork and Finder information together, since each group of checks
    // below needs both.
    auto forkOf = [](std::string const& path) {
        FSSpec spec;
        EXPECT_EQ(noErr, FSMakeFSSpecFromPath(path, &spec));
        CResourceFile rf;
        OSErr const err = FSpReadResourceFile(spec, rf);
        EXPECT_TRUE(err == noErr || err == eofErr) << err; // eofErr: no resource fork
        FInfo fi{};
        EXPECT_EQ(noErr, FSpGetFInfo(spec, &fi));
        return std::make_pair(rf, fi);
    };
    // A 0-byte data fork replaces the data and keeps the rest.
    EXPECT_EQ(ReadFile(sandbox / "mod/df"), "");
    auto [dfFork, dfInfo] = forkOf(sandbox / "mod/df");
    // The old resource 128 and the Finder fields survive a body of zero bytes.
    EXPECT_NE(dfFork.Get(0x53545220, 128), nullptr);
    EXPECT_EQ(dfInfo.fdType, info.fdType);
    EXPECT_EQ(dfInfo.fdFlags, info.fdFlags);

    EXPECT_EQ(ReadFile(sandbox / "mod/as"), "new data");
    auto [asFork, asInfo] = forkOf(sandbox / "mod/as");
    // With no resource-fork entry in the AppleSingle stream, the file ends with an empty fork,
    // while its type and creator stay the old ones.
    EXPECT_EQ(asFork.Count(), 0u);
    EXPECT_EQ(asInfo.fdType, info.fdType);
    EXPECT_EQ(asInfo.fdCreator, info.fdCreator);

    EXPECT_EQ(ReadFile(sandbox / "mod/rbl"), "old data\n");
    auto [rblFork, rblInfo] = forkOf(sandbox / "mod/rbl");
    // The RBL stream replaces the whole fork: 128 is gone, 129 is present, and type and creator
    // come from the encoding, while the data fork stays.
    EXPECT_EQ(rblFork.Get(0x53545220, 128), nullptr);
    ASSERT_NE(rblFork.Get(0x53545220, 129), nullptr);
    EXPECT_EQ(rblInfo.fdType, 0x72737263u);
    EXPECT_EQ(rblInfo.fdCreator, 0x52534544u);
}

// Stop in the middle of a file: the conversation ends at once, the working
// file stays as it was and no temporary file is left.
TEST(ReceiveHostile, StopInsideAFileLeavesTheWorkingFile)
{
    CScratchFolder sandbox("fwstop");
    ASSERT_TRUE(WriteFile(sandbox / "mod/keep.txt", "precious\n"));
    // The declared size is 50000000 bytes, but only two blocks of 100000 follow with a pause
    // between them, so the file is still being received when the abort comes.
    ScriptedCvsServer server("skip-to co\n"
                             "send Update-existing mod/\\nmod/keep.txt\\n/keep.txt/1.2///\\nu=rw\\n50000000\\n\n"
                             "file 100000 x\n"
                             "pause 8000\n"
                             "file 100000 x\n");
    ASSERT_TRUE(server.Ok()) << server.Error();
    ThreadScene scene;
    auto* t = new CReceiveThread(new CCVSJob, ScriptedLocalProfile(server), &scene.mBreaker, sandbox.Path(),
                                 CheckoutLines("mod"), "co\n");
    t->Resume();
    auto tempThere = [&] {
        std::string found;
        RunProgram({"find", sandbox.Path(), "-name", "Fennel.*"}, {}, &found);
        return !found.empty();
    };
    // The appearance of a Fennel.* file shows the body is being written to a temporary file; the
    // extra 200 ms lets some data land in it before the abort.
    ASSERT_TRUE(scene.mLoop.RunUntil(tempThere, 20s)) << scene.Dump();
    scene.mLoop.RunFor(200ms);
    scene.mBreaker.TellCVSOperationStatus(CCVSThreadBreaker::kAbort);
    auto const stop = std::chrono::steady_clock::now();
    ASSERT_TRUE(scene.RunToEnd(20s)) << scene.Dump();
    // The end must follow within 3 seconds of the abort, so the thread may not wait out the
    // scripted pause or the remaining bytes.
    EXPECT_LT(std::chrono::steady_clock::now() - stop, 3s);
    EXPECT_EQ(ReadFile(sandbox / "mod/keep.txt"), "precious\n");
    // The temporary file is removed on abort as well as on success.
    EXPECT_FALSE(tempThere());
    EXPECT_TRUE(scene.Logged("User ABORTED operation.", 3)) << scene.Dump();
    // The abort is logged at level 3, and nothing may be logged at level 4 or above.
    EXPECT_TRUE(scene.Entries(4).empty()) << scene.Dump();
}

TEST(ReceiveHostile, ARetrievedRevisionGetsANameOfItsOwn)
{
    CScratchFolder sandbox("fwretrieve");
    ASSERT_TRUE(WriteFile(sandbox / "mod/keep.txt", "precious\n"));
    ASSERT_TRUE(WriteFile(sandbox / "mod/keep-1.3.txt", "there\n"));
    ScriptedCvsServer server(
        "skip-to co\n" + FileResponse("Updated", "mod/", "mod/keep.txt", "/keep.txt/1.4///", "4", "rev4") +
        FileResponse("Updated", "mod/", "mod/keep.txt", "/keep.txt/1.3///", "4", "rev3") + "send ok\\n\n");
    ASSERT_TRUE(server.Ok()) << server.Error();
    ThreadScene scene;
    auto* t = new CReceiveThread(new CCVSJob, ScriptedLocalProfile(server), &scene.mBreaker, sandbox.Path(),
                                 CheckoutLines("mod"), "co\n");
    // With these kinds, revision 1.4 lands in keep-1.4.txt. Revision 1.3 would land in
    // keep-1.3.txt, which already exists, so it is refused.
    t->mUpdatedKinds = CCVSClientThread::kReceiveRetrieve | CCVSClientThread::kReceiveMustBeNew;
    t->Resume();
    ASSERT_TRUE(scene.RunToEnd(30s)) << scene.Dump();
    // A retrieval leaves the working file untouched.
    EXPECT_EQ(ReadFile(sandbox / "mod/keep.txt"), "precious\n");
    EXPECT_EQ(ReadFile(sandbox / "mod/keep-1.4.txt"), "rev4");
    // A name in the way is never replaced.
    EXPECT_EQ(ReadFile(sandbox / "mod/keep-1.3.txt"), "there\n");
    EXPECT_TRUE(scene.Logged("File " + Quoted("mod/keep-1.3.txt") + " not retrieved. [there is a file in the way]", 3))
        << scene.Dump();
}

// A revision fetched for comparison goes into a temporary file kept with the
// file's node; the working file stays as it is.
TEST(ReceiveHostile, AFetchedRevisionIsKeptWithItsNode)
{
    CScratchFolder sandbox("fwfetch");
    {
        // A first checkout creates keep.txt at 1.4 with the 9-byte body "precious\n", giving the
        // sandbox the entries the tree is later read from.
        ScriptedCvsServer server(
            "skip-to co\n" + FileResponse("Created", "mod/", "mod/keep.txt", "/keep.txt/1.4///", "9", "precious\n") +
            "send ok\\n\n");
        ASSERT_TRUE(server.Ok()) << server.Error();
        ThreadScene scene;
        (new CReceiveThread(new CCVSJob, ScriptedLocalProfile(server), &scene.mBreaker, sandbox.Path(),
                            CheckoutLines("mod"), "co\n"))
            ->Resume();
        ASSERT_TRUE(scene.RunToEnd(30s)) << scene.Dump();
    }
    bool ok = false;
    // The tree is read before the second run and handed to the thread with WorkIn, so the fetched
    // file can be attached to its node.
    CCVSVInfTree* root = NewSandboxTree(sandbox / "mod", ok);
    ASSERT_NE(root, nullptr);
    // The local folder "./" is relative to sandbox/mod, where this run works, so mod/keep.txt
    // names the same file as before.
    ScriptedCvsServer server("skip-to co\n" +
                             FileResponse("Updated", "./", "mod/keep.txt", "/keep.txt/1.2///", "4", "rev2") +
                             "send ok\\n\n");
    ASSERT_TRUE(server.Ok()) << server.Error();
    ThreadScene scene;
    auto* t = new CReceiveThread(new CCVSJob, ScriptedLocalProfile(server), &scene.mBreaker, sandbox / "mod",
                                 CheckoutLines("mod"), "co\n");
    t->WorkIn(root);
    // The node's recorded revision must stay 1.4 although revision 1.2 arrives.
    t->mUpdatedKinds = CCVSClientThread::kReceiveFetch | CCVSClientThread::kReceiveMustBeNew;
    t->Resume();
    ASSERT_TRUE(scene.RunToEnd(30s)) << scene.Dump();
    EXPECT_TRUE(scene.Logged("OK.")) << scene.Dump();
    EXPECT_EQ(ReadFile(sandbox / "mod/keep.txt"), "precious\n");
    CCVSVInfTree* node = SandboxTop(root)->FindFile(CString("keep.txt"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(std::string(node->mRevision.c_str()), "1.4");
    // kSpecFetched is where the node holds the temporary file's location; that file must contain
    // the fetched body.
    ASSERT_NE(node->Spec(kSpecFetched), nullptr);
    std::string fetched;
    ASSERT_EQ(FSpGetPath(*node->Spec(kSpecFetched), fetched), noErr);
    EXPECT_EQ(ReadFile(fetched), "rev2");
    // The node deletes its temporary file when it goes.
    delete root;
    EXPECT_NE(access(fetched.c_str(), F_OK), 0);
}

// A working file that cannot take new contents (its sidecar is damaged, and
// nothing may rewrite it) stays as it was: nothing recorded, no temporary file.
TEST(ReceiveHostile, AFailedExchangeRecordsNothing)
{
    CScratchFolder sandbox("fwexchange");
    ASSERT_TRUE(WriteFile(sandbox / "mod/keep.txt", "precious\n"));
    // Eleven bytes: four leading bytes followed by "garbage".
    ASSERT_TRUE(WriteFile(sandbox / "mod/._keep.txt", std::string("\x00\x05\x16\x07garbage", 11)));
    ScriptedCvsServer server("skip-to co\n" +
                             FileResponse("Update-existing", "mod/", "mod/keep.txt", "/keep.txt/1.2///", "4", "new!") +
                             kGood + "send ok\\n\n");
    ASSERT_TRUE(server.Ok()) << server.Error();
    ThreadScene scene;
    (new CReceiveThread(new CCVSJob, ScriptedLocalProfile(server), &scene.mBreaker, sandbox.Path(),
                        CheckoutLines("mod"), "co\n"))
        ->Resume();
    ASSERT_TRUE(scene.RunToEnd(30s)) << scene.Dump();
    EXPECT_EQ(ReadFile(sandbox / "mod/keep.txt"), "precious\n");
    EXPECT_EQ(ReadFile(sandbox / "mod/good.txt"), "good\n");
    std::string litter;
    RunProgram({"find", sandbox.Path(), "-name", "Fennel.*"}, {}, &litter);
    EXPECT_EQ(litter, "");
    EXPECT_TRUE(scene.LoggedPrefix("Failed to exchange ")) << scene.Dump();
    bool ok = false;
    // Reading the sandbox back checks that nothing was recorded: keep.txt had no entry before this
    // run and must still have none in CVS.
    CCVSVInfTree* root = NewSandboxTree(sandbox / "mod", ok);
    ASSERT_NE(root, nullptr);
    CCVSVInfTree* keep = SandboxTop(root)->FindFile(CString("keep.txt"));
    EXPECT_TRUE(keep == nullptr || !keep->InCVS());
    delete root;
}

// A new file that is already there with exactly the bytes that arrive (a run
// that broke after putting it in place, before recording it) is recorded as
// it is; one with other bytes stays in the way.
TEST(ReceiveHostile, ANewFileAlreadyInPlaceIsTakenOnlyWithTheSameBytes)
{
    CScratchFolder sandbox("fwsame");
    ASSERT_TRUE(WriteFile(sandbox / "mod/same.txt", "same\n"));
    ASSERT_TRUE(WriteFile(sandbox / "mod/other.txt", "mine\n"));
    // Both responses declare 5 bytes; the body for same.txt matches the file already there byte
    // for byte, while the body for other.txt differs.
    ScriptedCvsServer server(
        "skip-to co\n" + FileResponse("Created", "mod/", "mod/same.txt", "/same.txt/1.1///", "5", "same\n") +
        FileResponse("Created", "mod/", "mod/other.txt", "/other.txt/1.1///", "5", "them\n") + "send ok\\n\n");
    ASSERT_TRUE(server.Ok()) << server.Error();
    ThreadScene scene;
    (new CReceiveThread(new CCVSJob, ScriptedLocalProfile(server), &scene.mBreaker, sandbox.Path(),
                        CheckoutLines("mod"), "co\n"))
        ->Resume();
    ASSERT_TRUE(scene.RunToEnd(30s)) << scene.Dump();
    EXPECT_EQ(ReadFile(sandbox / "mod/same.txt"), "same\n");
    EXPECT_EQ(ReadFile(sandbox / "mod/other.txt"), "mine\n");
    EXPECT_TRUE(scene.Logged("File " + Quoted("mod/other.txt") + " not updated. [there is a file in the way]", 3))
        << scene.Dump();
    // No refusal message may follow the quoted name same.txt.
    EXPECT_FALSE(scene.Contains("same.txt\xD3 not")) << scene.Dump();
    bool ok = false;
    std::unique_ptr<CCVSVInfTree> root(NewSandboxTree(sandbox / "mod", ok));
    ASSERT_TRUE(ok && root);
    // same.txt is taken into CVS at 1.1 and reads as unmodified, while other.txt stays out of CVS.
    CCVSVInfTree* same = SandboxTop(root.get())->FindFile(CString("same.txt"));
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(std::string(same->mRevision.c_str()), "1.1");
    EXPECT_FALSE(same->IsModified());
    CCVSVInfTree* other = SandboxTop(root.get())->FindFile(CString("other.txt"));
    EXPECT_TRUE(other == nullptr || !other->InCVS());
    std::string litter;
    // Neither the taken nor the refused file may leave a temporary file behind.
    RunProgram({"find", sandbox.Path(), "-name", "Fennel.*"}, {}, &litter);
    EXPECT_EQ(litter, "");
}
