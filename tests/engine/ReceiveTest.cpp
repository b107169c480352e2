// The receipt of files and the handlers of the tree responses against the real
// server: what a checkout writes must be what "cvs checkout" writes (data
// forks), what was committed (forks and Finder information of Mac files), and
// a sandbox the scanner reads back with every file unchanged.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ReceiveThread.h"
#include "ScratchFolder.h"
#include "ThreadScene.h"
#include "macformats/AppleSingleEncoder.h"
#include "macformats/RBLWriter.h"
#include "platform/MacFiles.h"
#include "platform/ResourceFile.h"
#include "sandbox/Scan.h"

using namespace fwtest;
using namespace std::chrono_literals;

namespace {

constexpr OSType kPictType = 0x50494354;    // 'PICT'
constexpr OSType kTtxtCreator = 0x74747874; // 'ttxt'
constexpr OSType kRsrcType = 0x72737263;    // 'rsrc'
constexpr OSType kRsedCreator = 0x52534544; // 'RSED'

// Copies a string's bytes, NULs included, into the vector form that resource data takes.
std::vector<uint8_t> Bytes(std::string const& s)
{
    return {s.begin(), s.end()};
}

// Two resources whose contents depend on variant, so the forks for 1 and 2 differ. The second has
// a negative ID, no name, 300 bytes and a nonzero attribute value, covering more of the fork
// format than the first.
CResourceFile SampleFork(int variant)
{
    CResourceFile rf;
    EXPECT_EQ(noErr, rf.Add(0x53545220, 128, "greeting", Bytes("\x05hello" + std::to_string(variant))));
    EXPECT_EQ(noErr, rf.Add(0x49434F4E, -4000, nullptr, std::vector<uint8_t>(300, uint8_t(variant)), 0x20));
    return rf;
}

// A Mac file with both forks and Finder information.
FSSpec MakeMacFile(std::string const& folder, std::string const& name, std::string const& data,
                   CResourceFile const& fork, OSType type, OSType creator)
{
    FSSpec spec;
    EXPECT_TRUE(WriteFile(folder + "/" + name, data));
    EXPECT_EQ(noErr, FSMakeFSSpecFromPath(folder + "/" + name, &spec));
    // Writes the data fork first, then the resource fork and the Finder information into the same
    // file; the returned spec names that file for the encoders.
    EXPECT_EQ(noErr, FSpWriteResourceFile(spec, fork));
    FInfo info{};
    info.fdType = type;
    info.fdCreator = creator;
    info.fdFlags = 0x0100;
    EXPECT_EQ(noErr, FSpSetFInfo(spec, &info));
    return spec;
}

// Flattens a fork into sorted (type, id, name, data, attributes) tuples, so two forks compare
// equal regardless of the order their types and resources are listed in.
std::vector<std::tuple<OSType, int16_t, std::string, std::vector<uint8_t>, uint8_t>> Resources(CResourceFile const& rf)
{
    std::vector<std::tuple<OSType, int16_t, std::string, std::vector<uint8_t>, uint8_t>> out;
    for (size_t t = 0; t < rf.CountTypes(); ++t) {
        OSType const type = rf.IndType(t);
        for (size_t i = 0; i < rf.CountResources(type); ++i) {
            CResourceFile::SResource const* r = rf.IndResource(type, i);
            out.emplace_back(type, r->id, r->name, r->data, r->attributes);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The module of these tests, made once in the shared rig: text with keywords,
// a binary with CR bytes, an empty file, deep folders, names with spaces, a
// Mac file as AppleSingle (-kb) and a resource file as RBL (-ko).
struct SModule {
    std::string name = "recvmod";
    std::map<std::string, std::string> plain; // data-fork files: path -> bytes committed
    std::string macData = std::string("DATA\r\nwith\0nul\xff", 15);
    bool ok = false;
};

SModule const& Module()
{
    // Built once for the whole test program. made is set before any work, so a failed setup is not
    // retried and leaves ok false for every test that asks.
    static SModule m;
    static bool made = false;
    if (made)
        return m;
    made = true;
    CvsRig& rig = CvsRig::Shared();
    if (!rig.Ok())
        return m;
    // The bytes committed for each data-fork file: bin.dat holds CR, LF and NUL bytes, empty.txt
    // holds nothing, and kw.txt holds keywords the server expands.
    m.plain = {
        {"a.txt", "line one\nline two\n"},
        {"kw.txt", "$Id$\nrevision $Revision$\n"},
        {"bin.dat", std::string("\x00\r\n\r\x01\xff\r", 7)},
        {"empty.txt", ""},
        {"a/b/c/d/deep.txt", "deep\n"},
        {"dir with space/file name.txt", "spaced\n"},
        {"note.mac", "mac\nline ends\n"},
        {"keep.mac", "binary\nline ends\n"},
    };
    std::vector<std::pair<std::string, std::string>> files(m.plain.begin(), m.plain.end());

    // The Mac files are made in a scratch folder of their own and committed only as their encoded
    // text: Picture as AppleSingle, and Res.rsrc, with an empty data fork, as RBL.
    CScratchFolder mac("fwmac");
    FSSpec asg = MakeMacFile(mac.Path(), "Picture", m.macData, SampleFork(1), kPictType, kTtxtCreator);
    std::vector<uint8_t> encoded;
    if (!CAppleSingleEncoder::Encode(asg, CString("Picture"), encoded))
        return m;
    files.emplace_back("Picture", std::string(encoded.begin(), encoded.end()));
    FSSpec rsrc = MakeMacFile(mac.Path(), "Res.rsrc", "", SampleFork(2), kRsrcType, kRsedCreator);
    CRBLWriter writer(CString("Res.rsrc"));
    if (!writer.EncodeFile(rsrc))
        return m;
    files.emplace_back("Res.rsrc", writer.Text());
    // AddModule receives the plain files plus both encoded files; if any step up to the admin
    // commands fails, m.ok stays false.
    if (!rig.AddModule(m.name, files))
        return m;

    std::string work = rig.NewFolder("admin");
    std::string out;
    // The keyword modes are set from the command line once the module exists. Setting -kb on
    // keep.mac is why it keeps its line feeds although the typer gives *.mac files Mac line ends,
    // and -ko keeps the RBL text of Res.rsrc from keyword expansion.
    if (rig.Cvs({"checkout", m.name}, work, &out) != 0 ||
        rig.Cvs({"admin", "-kb", "bin.dat", "Picture", "keep.mac"}, work + "/" + m.name, &out) != 0 ||
        rig.Cvs({"admin", "-ko", "Res.rsrc"}, work + "/" + m.name, &out) != 0) {
        ADD_FAILURE() << out;
        return m;
    }
    m.ok = true;
    return m;
}

CCVSJob* JobWithTypers()
{
    auto* job = new CCVSJob;
    // Mac line ends for "*.mac" files, then the shipped typers.
    job->Typers().AddFromText(CString("2,Im + Ex,Mac OS,,DF,*********.mac\n"));
    job->Typers().AddFromText(DefaultTyperText());
    return job;
}

// Checks out the module with our client into a fresh folder of `sandbox`.
bool OurCheckout(ThreadScene& scene, CLoginProfile const& profile, std::string const& folder)
{
    // Checks out the shared module into folder with the typers above and returns what RunToEnd
    // reports about the run ending.
    auto* t =
        new CReceiveThread(JobWithTypers(), profile, &scene.mBreaker, folder, CheckoutLines(Module().name), "co\n");
    t->Resume();
    return scene.RunToEnd();
}

void ExpectCheckoutAsTheCommandLine(ThreadScene const& scene, std::string const& ours, std::string const& label)
{
    SCOPED_TRACE(label);
    SModule const& m = Module();
    EXPECT_TRUE(scene.Logged("OK.")) << scene.Dump();
    // Level 3 or above is where refusals go, so a matching checkout logs none.
    EXPECT_EQ(scene.Entries(3).size(), 0u) << scene.Dump();

    CvsRig& rig = CvsRig::Shared();
    // A command-line checkout into a folder of its own serves as the reference for every data-fork
    // file.
    std::string cli = rig.NewFolder("cli");
    std::string out;
    ASSERT_EQ(rig.Cvs({"checkout", m.name}, cli, &out), 0) << out;
    for (auto const& [path, bytes] : m.plain) {
        std::string const got = ReadFile(ours + "/" + m.name + "/" + path);
        // note.mac differs from the command line by design, because the *.mac typer applies.
        if (path == "note.mac") {
            // Text with the Mac line style: every line feed a carriage return.
            EXPECT_EQ(got, "mac\rline ends\r");
        } else {
            EXPECT_EQ(got, ReadFile(cli + "/" + m.name + "/" + path)) << path;
        }
        // kw.txt is compared with the command line only, because its keywords expand, and note.mac
        // has changed line ends. Every other file must equal its committed bytes.
        if (path != "kw.txt" && path != "note.mac") {
            EXPECT_EQ(got, bytes) << path;
        }
    }
    // Keyword expansion happened and named the file with a revision starting at 1.
    EXPECT_NE(ReadFile(ours + "/" + m.name + "/kw.txt").find("$Id: kw.txt,v 1."), std::string::npos);

    // The AppleSingle file comes out whole: both forks and the Finder
    // information; the RBL file as its resource fork, type and creator.
    FSSpec spec;
    ASSERT_EQ(noErr, FSMakeFSSpecFromPath(ours + "/" + m.name + "/Picture", &spec));
    // macData holds CR, LF, NUL and 0xff bytes, so the data fork must come through AppleSingle
    // with no text conversion.
    EXPECT_EQ(ReadFile(ours + "/" + m.name + "/Picture"), m.macData);
    CResourceFile fork;
    ASSERT_EQ(noErr, FSpReadResourceFile(spec, fork));
    EXPECT_EQ(Resources(fork), Resources(SampleFork(1)));
    FInfo info{};
    ASSERT_EQ(noErr, FSpGetFInfo(spec, &info));
    EXPECT_EQ(info.fdType, kPictType);
    EXPECT_EQ(info.fdCreator, kTtxtCreator);
    EXPECT_EQ(info.fdFlags, 0x0100);

    ASSERT_EQ(noErr, FSMakeFSSpecFromPath(ours + "/" + m.name + "/Res.rsrc", &spec));
    CResourceFile rfork;
    ASSERT_EQ(noErr, FSpReadResourceFile(spec, rfork));
    EXPECT_EQ(Resources(rfork), Resources(SampleFork(2)));
    ASSERT_EQ(noErr, FSpGetFInfo(spec, &info));
    EXPECT_EQ(info.fdType, kRsrcType);
    EXPECT_EQ(info.fdCreator, kRsedCreator);

    // No temporary file is left anywhere.
    std::string listing;
    RunProgram({"find", ours, "-name", "Fennel.*"}, {}, &listing);
    EXPECT_EQ(listing, "");

    // The scanner reads the sandbox back: every file in CVS and unchanged.
    bool readOK = false;
    CCVSVInfTree* root = NewSandboxTree(ours + "/" + m.name, readOK);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(readOK);
    CCVSVInfTree* top = SandboxTop(root);
    ASSERT_NE(top, nullptr);
    // Picture and Res.rsrc are stored as AppleSingle and RBL; every plain file, keep.mac included,
    // is stored as a data fork.
    std::map<std::string, char> storage = {{"Picture", kStorageAppleSingle}, {"Res.rsrc", kStorageRBL}};
    for (auto const& [path, bytes] : m.plain)
        storage[path] = kStorageDataFork;
    for (auto const& [path, kind] : storage) {
        CCVSVInfTree* node = top->FindFile(CString(path.c_str()));
        ASSERT_NE(node, nullptr) << path;
        EXPECT_EQ(std::string(node->mRevision.c_str()), "1.1.1.1") << path;
        EXPECT_FALSE(node->IsModified()) << path;
        EXPECT_EQ(node->mLost, 0) << path;
        EXPECT_EQ(node->mStorage, kind) << path;
    }
    // The -kb set through admin reaches the entry for bin.dat.
    EXPECT_EQ(std::string(top->FindFile(CString("bin.dat"))->mOptions.c_str()), "-kb");
    EXPECT_EQ(std::string(top->CVSRepository().c_str()), m.name);
    // A slash-separated path finds the deep folder, whose repository name must carry the whole
    // path below the module.
    CCVSVInfTree* deep = top->FindFile(CString("a/b/c/d"));
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(std::string(deep->CVSRepository().c_str()), m.name + "/a/b/c/d");
    delete root;
}

} // namespace

TEST(Receive, CheckoutWritesWhatTheCommandLineWritesAndTheScannerReadsItBack)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    // Module() builds the shared module on its first call; a failure there stops this test.
    ASSERT_TRUE(Module().ok);
    struct {
        char const* label;
        CLoginProfile profile;
    } const ways[] = {
        {"local", LocalProfile(rig.Repo())},
        {"pserver", PserverProfile(rig, "alice", rig.Account("alice").password)},
        {"pserver, compressed", PserverProfile(rig, "alice", rig.Account("alice").password)},
    };
    for (auto const& way : ways) {
        CLoginProfile profile = way.profile;
        // The compressed way starts from the same pserver profile and only sets compression level
        // 6, so its result must pass the same byte-for-byte checks.
        if (std::strstr(way.label, "compressed"))
            profile.SetCompressionLevel(6);
        ThreadScene scene;
        // Each way gets a fresh scene and sandbox, so one way's files cannot satisfy another way's
        // checks.
        CScratchFolder sandbox("fwrecv");
        ASSERT_TRUE(OurCheckout(scene, profile, sandbox.Path())) << scene.Dump();
        ExpectCheckoutAsTheCommandLine(scene, sandbox.Path(), way.label);
    }
}

TEST(Receive, AnUpdateMergesBacksUpRemovesAndForgets)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    std::string const module = "mergemod";
    // A module of its own, so the commits and removals here do not disturb the shared one.
    ASSERT_TRUE(rig.AddModule(
        module, {{"a.txt", "one\ntwo\nthree\n"}, {"b.txt", "bee\n"}, {"ghost.txt", "boo\n"}, {"gone.txt", "bye\n"}}));
    CScratchFolder sandbox("fwmerge");
    {
        ThreadScene scene;
        auto* t = new CReceiveThread(JobWithTypers(), LocalProfile(rig.Repo()), &scene.mBreaker, sandbox.Path(),
                                     CheckoutLines(module), "co\n");
        t->Resume();
        ASSERT_TRUE(scene.RunToEnd()) << scene.Dump();
        ASSERT_TRUE(scene.Logged("OK.")) << scene.Dump();
    }
    // Here: line one changed; there: line three changed, two files removed.
    std::string const work = sandbox / module;
    // A local edit to line one; the command-line copy below edits line three, so the two changes
    // merge without conflict.
    ASSERT_TRUE(WriteFile(work + "/a.txt", "ONE\ntwo\nthree\n"));
    std::string cli = rig.NewFolder("merge");
    std::string out;
    ASSERT_EQ(rig.Cvs({"checkout", module}, cli, &out), 0) << out;
    ASSERT_TRUE(WriteFile(cli + "/" + module + "/a.txt", "one\ntwo\nTHREE\n"));
    ASSERT_EQ(rig.Cvs({"remove", "-f", "ghost.txt", "gone.txt"}, cli + "/" + module, &out), 0) << out;
    ASSERT_EQ(rig.Cvs({"commit", "-m", "there"}, cli + "/" + module, &out), 0) << out;
    // gone.txt was lost here and made again since: not ours to delete.
    ASSERT_TRUE(WriteFile(work + "/gone.txt", "new and mine\n"));

    bool readOK = false;
    CCVSVInfTree* root = NewSandboxTree(work, readOK);
    ASSERT_NE(root, nullptr);
    {
        ThreadScene scene;
        // The request lines play a client update: a.txt is sent in full with its 14-byte body,
        // b.txt and ghost.txt are sent as unchanged, and gone.txt is sent with an entry only.
        auto* t = new CReceiveThread(JobWithTypers(), LocalProfile(rig.Repo()), &scene.mBreaker, work,
                                     {"UseUnchanged\n", "Directory .\n", "@ROOT/" + module + "\n",
                                      "Entry /a.txt/1.1.1.1///\n", "Modified a.txt\n", "u=rw,g=r,o=r\n", "14\n",
                                      "ONE\ntwo\nthree\n", "Entry /b.txt/1.1.1.1///\n", "Unchanged b.txt\n",
                                      "Entry /ghost.txt/1.1.1.1///\n", "Unchanged ghost.txt\n",
                                      "Entry /gone.txt/1.1.1.1///\n", "Directory .\n", "@ROOT/" + module + "\n"},
                                     "update\n");
        // The tree read above is handed over with WorkIn before Resume.
        t->WorkIn(root);
        t->Resume();
        ASSERT_TRUE(scene.RunToEnd()) << scene.Dump();
        EXPECT_TRUE(scene.Logged("OK.")) << scene.Dump();
        EXPECT_EQ(scene.Entries(3).size(), 0u) << scene.Dump();
    }
    delete root;

    EXPECT_EQ(ReadFile(work + "/a.txt"), "ONE\ntwo\nTHREE\n");
    // The old working copy is kept under a backup name built from the name, the old revision and
    // "work", placed before the extension.
    EXPECT_EQ(ReadFile(work + "/a-1.1.1.1work.txt"), "ONE\ntwo\nthree\n");
    // ghost.txt was unchanged here, so its removal on the other side deletes it.
    EXPECT_NE(access((work + "/ghost.txt").c_str(), F_OK), 0);
    EXPECT_EQ(ReadFile(work + "/gone.txt"), "new and mine\n");

    // Read back: the merged file shows as modified against its new revision,
    // the removed ones have left CVS.
    root = NewSandboxTree(work, readOK);
    ASSERT_NE(root, nullptr);
    CCVSVInfTree* top = SandboxTop(root);
    CCVSVInfTree* a = top->FindFile(CString("a.txt"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(a->mRevision.c_str()), "1.2");
    EXPECT_TRUE(a->IsModified());
    // The merged file's modification date is exactly one more than the date recorded for it.
    EXPECT_EQ(a->mCVSDate + 1, a->mModDate);
    CCVSVInfTree* b = top->FindFile(CString("b.txt"));
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->IsModified());
    CCVSVInfTree* gone = top->FindFile(CString("gone.txt"));
    ASSERT_NE(gone, nullptr);
    // gone.txt stays on disk but is no longer in CVS.
    EXPECT_FALSE(gone->InCVS());
    CCVSVInfTree* ghost = top->FindFile(CString("ghost.txt"));
    EXPECT_TRUE(ghost == nullptr || !ghost->InCVS());
    delete root;
}

TEST(Receive, ACheckoutOverAnUnknownFileLeavesItAndTakesTheRest)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    ASSERT_TRUE(Module().ok);
    CScratchFolder sandbox("fwway");
    // A file that CVS does not know about, sitting where the checkout wants to put a.txt.
    ASSERT_TRUE(WriteFile(sandbox / (Module().name + "/a.txt"), "mine\n"));
    ThreadScene scene;
    ASSERT_TRUE(OurCheckout(scene, LocalProfile(rig.Repo()), sandbox.Path())) << scene.Dump();
    EXPECT_TRUE(
        scene.Logged("File " + Quoted(Module().name + "/a.txt") + " not updated. [there is a file in the way]", 3))
        << scene.Dump();
    EXPECT_EQ(ReadFile(sandbox / (Module().name + "/a.txt")), "mine\n");
    // Exactly its bytes were passed over: every file after it is whole.
    for (auto const& [path, bytes] : Module().plain)
        if (path != "a.txt" && path != "note.mac" && path != "kw.txt") {
            // note.mac and kw.txt are left out because their bytes differ from the commit by
            // design, not because of the skipped file.
            EXPECT_EQ(ReadFile(sandbox / (Module().name + "/" + path)), bytes) << path;
        }
}

TEST(Receive, MergedRBLFilesAreResolvedPerResourceAndKeepTheirDataFork)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    CResourceFile base;
    // Six resources with IDs 1 to 6, each with its own name and text, form the common base of both
    // files.
    for (int16_t id = 1; id <= 6; ++id) {
        std::string const text = "resource " + std::to_string(id);
        ASSERT_EQ(noErr, base.Add(0x53545220, id, ("name " + std::to_string(id)).c_str(), Bytes(text)));
    }
    CRBLWriter writer(CString("base"));
    ASSERT_TRUE(writer.Encode(kRsrcType, kRsedCreator, base));
    std::string const module = "rblmerge";
    // Both files start from the same RBL text; they differ only in the changes made on each side
    // below.
    ASSERT_TRUE(rig.AddModule(module, {{"clean.rsrc", writer.Text()}, {"clash.rsrc", writer.Text()}}));
    CScratchFolder sandbox("fwrblmerge");
    {
        ThreadScene scene;
        auto* t = new CReceiveThread(JobWithTypers(), LocalProfile(rig.Repo()), &scene.mBreaker, sandbox.Path(),
                                     CheckoutLines(module), "co\n");
        t->Resume();
        ASSERT_TRUE(scene.RunToEnd()) << scene.Dump();
        ASSERT_TRUE(scene.Logged("OK.")) << scene.Dump();
    }
    // There: resource 3 changed in both files.
    std::string cli = rig.NewFolder("rblmerge");
    std::string out;
    ASSERT_EQ(rig.Cvs({"checkout", module}, cli, &out), 0) << out;
    CResourceFile there = base;
    // Put replaces resource 3 on the command-line side, and both files are committed with this
    // change.
    ASSERT_EQ(noErr, there.Put(0x53545220, 3, nullptr, Bytes("theirs")));
    CRBLWriter theirs(CString("there"));
    ASSERT_TRUE(theirs.Encode(kRsrcType, kRsedCreator, there));
    for (char const* f : {"clean.rsrc", "clash.rsrc"})
        ASSERT_TRUE(WriteFile(cli + "/" + module + "/" + f, theirs.Text()));
    ASSERT_EQ(rig.Cvs({"commit", "-m", "there"}, cli + "/" + module, &out), 0) << out;

    // Here: a data fork in both, resource 4 changed in one, resource 3 in the
    // other.
    std::string const work = sandbox / module;
    // The request declares both files Modified and sends each as its RBL encoding with its exact
    // size.
    std::vector<std::string> lines = {"UseUnchanged\n", "Directory .\n", "@ROOT/" + module + "\n"};
    // clean.rsrc changes resource 4 here, beside the 3 changed there; clash.rsrc changes 3, the
    // same resource the other side changed.
    for (auto const& [name, id] : {std::pair<std::string, int16_t>{"clean.rsrc", 4}, {"clash.rsrc", 3}}) {
        // A data fork is written here too; the merge must keep it.
        ASSERT_TRUE(WriteFile(work + "/" + name, "data fork\n"));
        FSSpec spec;
        ASSERT_EQ(noErr, FSMakeFSSpecFromPath(work + "/" + name, &spec));
        CResourceFile here = base;
        ASSERT_EQ(noErr, here.Put(0x53545220, id, nullptr, Bytes("ours")));
        ASSERT_EQ(noErr, FSpWriteResourceFile(spec, here));
        CRBLWriter ours(CString(name.c_str()));
        ASSERT_TRUE(ours.EncodeFile(spec));
        lines.insert(lines.end(), {"Entry /" + name + "/1.1.1.1///\n", "Modified " + name + "\n", "u=rw,g=r,o=r\n",
                                   std::to_string(ours.Text().size()) + "\n", ours.Text()});
    }
    lines.insert(lines.end(), {"Directory .\n", "@ROOT/" + module + "\n"});

    bool readOK = false;
    CCVSVInfTree* root = NewSandboxTree(work, readOK);
    ASSERT_NE(root, nullptr);
    {
        ThreadScene scene;
        auto* t =
            new CReceiveThread(JobWithTypers(), LocalProfile(rig.Repo()), &scene.mBreaker, work, lines, "update\n");
        t->WorkIn(root);
        t->Resume();
        ASSERT_TRUE(scene.RunToEnd()) << scene.Dump();
        // A conflict may end the run with "Failure.", so either ending is accepted and the file
        // checks below decide.
        EXPECT_TRUE(scene.Logged("OK.") || scene.Logged("Failure.")) << scene.Dump();
    }
    auto forkOf = [&](std::string const& name) {
        FSSpec spec;
        EXPECT_EQ(noErr, FSMakeFSSpecFromPath(work + "/" + name, &spec));
        CResourceFile rf;
        EXPECT_EQ(noErr, FSpReadResourceFile(spec, rf));
        return rf;
    };
    // Returns the data of resource id as text, or "(none)" when the fork lacks it.
    auto dataOf = [](CResourceFile const& rf, int16_t id) {
        CResourceFile::SResource const* r = rf.Get(0x53545220, id);
        return r ? std::string(r->data.begin(), r->data.end()) : std::string("(none)");
    };
    // Neighbouring changes: both in, nothing left to resolve, the data fork
    // as it was.
    CResourceFile clean = forkOf("clean.rsrc");
    EXPECT_EQ(dataOf(clean, 3), "theirs");
    EXPECT_EQ(dataOf(clean, 4), "ours");
    EXPECT_EQ(ReadFile(work + "/clean.rsrc"), "data fork\n");
    CCVSVInfTree* top = SandboxTop(root);
    CCVSVInfTree* cleanNode = top->FindFile(CString("clean.rsrc"));
    ASSERT_NE(cleanNode, nullptr);
    EXPECT_EQ(std::string(cleanNode->mRevision.c_str()), "1.2");
    // Neither a conflict recorded nor a resolver left: the merge finished.
    EXPECT_TRUE(cleanNode->mConflict.Empty());
    EXPECT_EQ(cleanNode->Resolver(), nullptr);

    // The same resource changed on both sides: ours stays in the file, theirs
    // goes to the repo file, the old working copy to the backup; the resolver
    // stays with the node for the second phase.
    CResourceFile clash = forkOf("clash.rsrc");
    EXPECT_EQ(dataOf(clash, 3), "ours");
    // The extra files take the name with -repo or the old revision plus "work" inserted before the
    // extension, as with a.txt's backup in the merge test.
    EXPECT_EQ(dataOf(forkOf("clash-repo.rsrc"), 3), "theirs");
    EXPECT_EQ(dataOf(forkOf("clash-1.1.1.1work.rsrc"), 3), "ours");
    EXPECT_EQ(ReadFile(work + "/clash.rsrc"), "data fork\n");
    CCVSVInfTree* clashNode = top->FindFile(CString("clash.rsrc"));
    ASSERT_NE(clashNode, nullptr);
    EXPECT_FALSE(clashNode->mConflict.Empty());
    // The clash node holds its resolver after the run.
    EXPECT_NE(clashNode->Resolver(), nullptr);
    delete root;
}
