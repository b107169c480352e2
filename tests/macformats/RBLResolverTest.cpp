// The resolver of resource conflicts: merged RBL text from the cvs command
// line client (the second user) read into a working file and a repo file,
// the conflicts the diff of the base revisions explains settled, the rest
// kept with both versions; damaged text leaving nothing behind.
#include "macformats/RBLResolver.h"

#include "macformats/RBLReader.h"
#include "macformats/RBLWriter.h"
#include "sandbox/CVSVInfTree.h"

#include "RBLTestSupport.h"

#include <dirent.h>
#include <sys/stat.h>

#include <set>

namespace {

using rbltest::Encode;
using rbltest::ReadText;
using rbltest::WriteText;

constexpr OSType kSTR = FourCC("STR ");

std::vector<uint8_t> B(std::string const& s)
{
    // The raw bytes of a string, used as resource data.
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The items of a folder; a sidecar is listed only when its item is gone.
std::set<std::string> List(std::string const& dir)
{
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(d);
    }
    // erase returns the following element, so the loop never skips or revisits one after a
    // removal.
    for (auto i = names.begin(); i != names.end();)
        i = i->starts_with("._") && names.count(i->substr(2)) ? names.erase(i) : std::next(i);
    return names;
}

FSSpec SpecOf(std::string const& path)
{
    // fnfErr is accepted as well, so specs can name files that are created later, such as
    // "incoming" or the repo file.
    FSSpec spec;
    OSErr err = FSMakeFSSpecFromPath(path, &spec);
    EXPECT_TRUE(err == noErr || err == fnfErr) << path << " " << err;
    return spec;
}

CResourceFile ForkOf(std::string const& path)
{
    CResourceFile fork;
    EXPECT_EQ(noErr, FSpReadResourceFile(SpecOf(path), fork)) << path;
    return fork;
}

std::string Data(CResourceFile const& fork, int16_t id, OSType type = kSTR)
{
    auto const* r = fork.Get(type, id);
    return r ? std::string(r->data.begin(), r->data.end()) : std::string("<none>");
}

// One resource line of RBL text ("#" line included).
std::string Line(int16_t id, std::string const& data, std::string const& name = "", uint8_t attributes = 0,
                 OSType type = kSTR)
{
    CResourceFile one;
    EXPECT_EQ(noErr, one.Add(type, id, name.empty() ? nullptr : name.c_str(), B(data), attributes));
    // Encode writes a header of exactly kRBLHeaderLength bytes, so the rest is the "#" line and
    // the resource line. Head() + Line(...) forms a complete text.
    return Encode(one).substr(kRBLHeaderLength);
}

std::string Head(OSType type = FourCC("rsrc"), OSType creator = FourCC("RSED"))
{
    // A header with no resources. Its last 22 bytes are the *TC line, which the type test below
    // cuts off.
    return Encode(CResourceFile(), type, creator);
}

class RBLResolverTest : public rbltest::CvsFixture {
protected:
    void SetUp() override
    {
        CvsFixture::SetUp();
        mWork = mDir / "work";
        ASSERT_EQ(0, mkdir(mWork.c_str(), 0755));
    }

    // Reads `text` as the engine does, into the temporary file "incoming" of the
    // work folder, and takes it in place of the working file "f.rsrc".
    ERBLReceiveResult Receive(std::string const& text, CString& conflict, std::string const& oldRev = "1.1",
                              std::string const& newRev = "1.2")
    {
        // The resolver is told the file is "sub/f.rsrc" but writes into the work folder's
        // "incoming" file.
        mResolver =
            std::make_unique<CRBLResolver>("sub/f.rsrc", SpecOf(mWork + "/incoming"), oldRev.c_str(), newRev.c_str());
        CRBLReader reader("sub/f.rsrc", *mResolver);
        bool ok = reader.Feed(reinterpret_cast<uint8_t const*>(text.data()), text.size());
        // Finish is called before ok is tested, so it runs even when Feed already failed.
        ok = reader.Finish() && ok;
        // After kDone or kFailed the tests expect mResolver to be empty. After kConflictsLeft it
        // stays alive for phase 2.
        ERBLReceiveResult result = FinishRBLReceive(reader, ok, mResolver, conflict);
        if (result != ERBLReceiveResult::kFailed) {
            // The engine's exchange: the old working copy becomes the backup.
            (void)FSpRename(SpecOf(mWork + "/f.rsrc"), "f.rsrc.backup");
            EXPECT_EQ(noErr, FSpRename(SpecOf(mWork + "/incoming"), "f.rsrc"));
            // A backup is handed to the resolver only if the rename above actually produced one.
            if (mResolver && access((mWork + "/f.rsrc.backup").c_str(), F_OK) == 0)
                mResolver->SetBackupSpec(SpecOf(mWork + "/f.rsrc.backup"));
        }
        return result;
    }

    // Feeds diff output (without its "Index:" line) and the final answer, then
    // lets the node resolve. Returns whether the conflict field was cleared.
    static void Feed(CDiffBozo& doc, std::string const& diffOutput, bool finalOK)
    {
        // Lines starting with "Index:" are skipped. The final response must be noted before
        // Finish, since the cases below show that a failed response leaves every conflict open.
        std::istringstream lines(diffOutput);
        for (std::string line; std::getline(lines, line);)
            if (!line.starts_with("Index:"))
                doc.AddDiffLine(line);
        doc.NoteFinalResponse(finalOK);
        doc.Finish();
    }

    bool Phase2(std::string const& diffOutput, bool finalOK, CString& conflict)
    {
        Feed(mResolver->DiffDocument(), diffOutput, finalOK);
        // A fresh node carries the current conflict text. ResolveConflicts reports whether it was
        // cleared, and its result is copied back to the caller.
        CCVSVInfTree node("f.rsrc", "1.2", nullptr);
        node.mConflict = conflict;
        bool cleared = mResolver->ResolveConflicts(&node);
        conflict = node.mConflict;
        // The resolver is released here, so each phase 2 runs only once per phase 1.
        mResolver.reset();
        return cleared;
    }

    // "._*" is removed as well as "*", because the shell glob "*" skips names starting with a dot;
    // List of the folder is then empty.
    void Clear() { ASSERT_EQ(0, system(("rm -rf '" + mWork + "'/* '" + mWork + "'/._*").c_str())); }

    std::string mWork;
    std::unique_ptr<CRBLResolver> mResolver;
};

// ---- The merge story with the cvs command line client -----------------------------

TEST_F(RBLResolverTest, SameResourceChangedOnBothSidesKeepsBothVersions)
{
    // HaveCvs gates the test the same way the merge test gates on "cvs --version".
    if (!rbltest::HaveCvs())
        GTEST_SKIP() << "no cvs command line client";
    CResourceFile base;
    for (int16_t id = 1; id <= 6; ++id)
        ASSERT_EQ(noErr, base.Add(kSTR, id, ("name " + std::to_string(id)).c_str(), B("base " + std::to_string(id))));
    // The import folder holds the base text that cvs imports as the module's first revision.
    ASSERT_EQ(0, mkdir((mDir / "import").c_str(), 0755));
    WriteText(mDir / "import/f.rsrc", Encode(base));
    Cvs("", "init");
    Cvs("import", "import -ko -m start mod vendor start");
    Cvs("", "checkout -d alice mod");
    Cvs("", "checkout -d bob mod");

    // Alice changes 3 and 4; Bob changes 2 and 3. Every resource line has a
    // "#" line before it, so 2 and 4 merge and 3 is in conflict.
    CResourceFile alice = base;
    ASSERT_EQ(noErr, alice.Put(kSTR, 3, nullptr, B("Alice 3")));
    ASSERT_EQ(noErr, alice.Put(kSTR, 4, nullptr, B("Alice 4")));
    ASSERT_EQ(noErr, alice.SetAttributes(kSTR, 4, resPurgeable));
    WriteText(mDir / "alice/f.rsrc", Encode(alice));
    Cvs("alice", "commit -m alice");

    CResourceFile bob = base;
    ASSERT_EQ(noErr, bob.Put(kSTR, 2, nullptr, B("Bob 2")));
    ASSERT_EQ(noErr, bob.Put(kSTR, 3, nullptr, B(std::string(3000, 'B'))));
    WriteText(mDir / "bob/f.rsrc", Encode(bob));
    // The working copy the resolver replaces is Bob's text before the update; the backup is later
    // checked against it.
    WriteText(mWork + "/f.rsrc", Encode(bob)); // what the working copy was
    Cvs("bob", "update", 0);
    std::string const merged = ReadText(mDir / "bob/f.rsrc");
    // Both users changed resource 3, so the merge must contain conflict markers.
    ASSERT_NE(std::string::npos, merged.find("<<<<<<<")) << merged;

    // Phase 1: Bob's side of 3 in the working file, Alice's in the repo file.
    CString conflict = "Result of merge";
    ASSERT_EQ(ERBLReceiveResult::kConflictsLeft, Receive(merged, conflict, "1.1.1.1", "1.2"));
    EXPECT_EQ(std::set<std::string>({"f.rsrc", "f.rsrc.backup", "f-repo.rsrc", "f-desc.rsrc"}), List(mWork));
    CResourceFile repo = ForkOf(mWork + "/f-repo.rsrc");
    // The repo file holds only resources in conflict, here Alice's 3. The working file keeps all
    // six, with Bob's 3.
    EXPECT_EQ(1u, repo.Count());
    EXPECT_EQ("Alice 3", Data(repo, 3));
    CResourceFile work = ForkOf(mWork + "/f.rsrc");
    EXPECT_EQ(6u, work.Count());
    EXPECT_EQ(std::string(3000, 'B'), Data(work, 3));
    EXPECT_EQ(1u, mResolver->OpenConflicts());

    // Phase 2 with the real diff of the base revisions: both changed 3, so it
    // stays open.
    int status = -1;
    std::string const diff = rbltest::Shell(
        "cd '" + mDir / "bob" + "' && cvs -f -d '" + mDir / "repo" + "' diff -r1.1.1.1 -r1.2 f.rsrc", &status);
    // Exit code 1 appears in the high byte of the wait status that Shell returns.
    ASSERT_EQ(1 << 8, status) << diff; // differences found
    // Both sides changed 3 in the diff of the base revisions, so the conflict is not settled and
    // the conflict text stays.
    EXPECT_FALSE(Phase2(diff, true, conflict));
    EXPECT_EQ(CString("Result of merge"), conflict);

    work = ForkOf(mWork + "/f.rsrc");
    repo = ForkOf(mWork + "/f-repo.rsrc");
    EXPECT_EQ("Bob 2", Data(work, 2));
    EXPECT_EQ(std::string(3000, 'B'), Data(work, 3));
    EXPECT_EQ("Alice 4", Data(work, 4));
    // Alice's change of attributes to resource 4 merged in, while its name stayed that of the
    // base.
    EXPECT_EQ(resPurgeable, work.Get(kSTR, 4)->attributes);
    EXPECT_EQ("name 4", work.Get(kSTR, 4)->name);
    EXPECT_EQ(1u, repo.Count());
    EXPECT_EQ("Alice 3", Data(repo, 3));
    // The repo file keeps the header's type.
    EXPECT_EQ(FourCC("rsrc"), [&] {
        FInfo i{};
        (void)FSpGetFInfo(SpecOf(mWork + "/f-repo.rsrc"), &i);
        return i.fdType;
    }());

    // Nothing of either side is lost: every change of Alice's and Bob's is in
    // the working file or the repo file, and the old working copy is kept.
    for (CResourceFile const* side : {&alice, &bob})
        for (int16_t id = 1; id <= 6; ++id) {
            // Only resources a side actually changed are checked. Each change must be in the
            // working file or the repo file.
            std::string const want = Data(*side, id);
            if (want != Data(base, id)) {
                EXPECT_TRUE(Data(work, id) == want || Data(repo, id) == want) << id;
            }
        }
    // The backup is Bob's working copy from before the update, byte for byte.
    EXPECT_EQ(Encode(bob), ReadText(mWork + "/f.rsrc.backup"));

    // The description file records the file, the base revision, the outcome of each conflict and
    // the names of the repo and backup files.
    std::string const desc = ReadText(mWork + "/f-desc.rsrc");
    EXPECT_NE(std::string::npos, desc.find("Resource file:     f.rsrc\nOld base revision: 1.1.1.1\n")) << desc;
    EXPECT_NE(std::string::npos, desc.find("using diff information ...\nNo conflict resolved.\n")) << desc;
    EXPECT_NE(std::string::npos, desc.find("  Conflict (STR ,3) not resolved.\n")) << desc;
    EXPECT_NE(std::string::npos, desc.find("File \xE2\x80\x9C"
                                           "f-repo.rsrc\xE2\x80\x9D contains repository revision 1.2"))
        << desc;
    EXPECT_NE(std::string::npos, desc.find("f.rsrc.backup")) << desc;

    // The user picks Alice's version of 3; the file then commits as the merge
    // of both and Alice gets it on update.
    ASSERT_EQ(noErr, work.Put(kSTR, 3, nullptr, repo.Get(kSTR, 3)->data));
    // Once Bob has chosen Alice's 3 and commits, Alice's update must give her fork plus Bob's
    // change of 2.
    WriteText(mDir / "bob/f.rsrc", Encode(work));
    Cvs("bob", "commit -m merged");
    Cvs("alice", "update");
    CResourceFile both = alice;
    ASSERT_EQ(noErr, both.Put(kSTR, 2, nullptr, B("Bob 2")));
    EXPECT_EQ(Encode(both), ReadText(mDir / "alice/f.rsrc"));
}

TEST_F(RBLResolverTest, NeighbouringChangesMergeWithoutConflictFiles)
{
    if (!rbltest::HaveCvs())
        GTEST_SKIP() << "no cvs command line client";
    CResourceFile base;
    for (int16_t id = 1; id <= 6; ++id)
        ASSERT_EQ(noErr, base.Add(kSTR, id, nullptr, B("base " + std::to_string(id))));
    ASSERT_EQ(0, mkdir((mDir / "import").c_str(), 0755));
    WriteText(mDir / "import/f.rsrc", Encode(base));
    Cvs("", "init");
    Cvs("import", "import -ko -m start mod vendor start");
    Cvs("", "checkout -d alice mod");
    Cvs("", "checkout -d bob mod");
    CResourceFile alice = base, bob = base, both = base;
    ASSERT_EQ(noErr, alice.Put(kSTR, 2, nullptr, B("Alice")));
    ASSERT_EQ(noErr, bob.Put(kSTR, 5, nullptr, B("Bob")));
    ASSERT_EQ(noErr, both.Put(kSTR, 2, nullptr, B("Alice")));
    ASSERT_EQ(noErr, both.Put(kSTR, 5, nullptr, B("Bob")));
    WriteText(mDir / "alice/f.rsrc", Encode(alice));
    Cvs("alice", "commit -m alice");
    WriteText(mDir / "bob/f.rsrc", Encode(bob));
    Cvs("bob", "update");

    CString conflict = "";
    // The resources changed are 2 and 5, far apart, so the merge has no markers. The receive
    // finishes at once and leaves no repo or description file.
    ASSERT_EQ(ERBLReceiveResult::kDone, Receive(ReadText(mDir / "bob/f.rsrc"), conflict));
    EXPECT_FALSE(mResolver);
    EXPECT_EQ(std::set<std::string>({"f.rsrc"}), List(mWork));
    EXPECT_EQ(Encode(both), Encode(ForkOf(mWork + "/f.rsrc")));
}

// ---- Phase 1 on texts of our own ---------------------------------------------------

TEST_F(RBLResolverTest, ConflictWithoutWorkingVersionIsSettledAtOnce)
{
    // The working copy deleted resource 2 where the repository changed it;
    // resource 3 is in both sides.
    std::string const text = Head() + Line(1, "one") + "<<<<<<< f.rsrc\n" + Line(3, "local 3") + "=======\n" +
                             Line(2, "repo 2") + Line(3, "repo 3") + ">>>>>>> 1.2\n";
    // Resource 2 is only on the repository side, so it is settled at once with the repository
    // version. Resource 3 exists on both sides and stays in conflict, which leaves one resource in
    // the repo file.
    CString conflict = "Result of merge";
    ASSERT_EQ(ERBLReceiveResult::kConflictsLeft, Receive(text, conflict));
    CResourceFile work = ForkOf(mWork + "/f.rsrc");
    EXPECT_EQ("repo 2", Data(work, 2));
    EXPECT_EQ("local 3", Data(work, 3));
    EXPECT_EQ(1u, ForkOf(mWork + "/f-repo.rsrc").Count());
    EXPECT_NE(std::string::npos,
              ReadText(mWork + "/f-desc.rsrc").find("  Conflict (STR ,2) resolved.\n1 conflict resolved.\n"));
    mResolver.reset();

    // When every conflict is settled the repo file goes and the field is cleared.
    Clear();
    // Here the local side is empty, so the only conflict settles at once. The conflict field is
    // cleared and the repo file is not kept, but the description file is.
    std::string const onlyRepo = Head() + "<<<<<<< f.rsrc\n=======\n" + Line(2, "repo 2") + ">>>>>>> 1.2\n";
    ASSERT_EQ(ERBLReceiveResult::kDone, Receive(onlyRepo, conflict));
    EXPECT_EQ(CString(""), conflict);
    EXPECT_EQ(std::set<std::string>({"f.rsrc", "f-desc.rsrc"}), List(mWork));
    EXPECT_EQ("repo 2", Data(ForkOf(mWork + "/f.rsrc"), 2));
    EXPECT_NE(std::string::npos, Logged(1).find("All conflicts resolved in file"));
}

TEST_F(RBLResolverTest, TypeAndCreatorPerSideAndEmptyFork)
{
    // The header's *TC line (its last 22 bytes) is cut off, so each side's *TC line decides. The
    // local side's pair goes to the working file and the repository side's pair to the repo file.
    std::string const text = Head(FourCC("APPL"), FourCC("Alph")).substr(0, kRBLHeaderLength - 22) +
                             "<<<<<<< f.rsrc\n*TC:4150504c:416c7068\n" + Line(1, "l") + "=======\n" +
                             "*TC:72737263:52534544\n" + Line(1, "r") + ">>>>>>> 1.2\n";
    CString conflict = "x";
    ASSERT_EQ(ERBLReceiveResult::kConflictsLeft, Receive(text, conflict));
    FInfo info{};
    ASSERT_EQ(noErr, FSpGetFInfo(SpecOf(mWork + "/f.rsrc"), &info));
    EXPECT_EQ(FourCC("APPL"), info.fdType);
    ASSERT_EQ(noErr, FSpGetFInfo(SpecOf(mWork + "/f-repo.rsrc"), &info));
    EXPECT_EQ(FourCC("rsrc"), info.fdType);
    EXPECT_EQ(FourCC("RSED"), info.fdCreator);
    mResolver.reset();

    // A text without resources still makes the file, with its type and creator.
    Clear();
    conflict = "";
    // A header-only text still produces a working file, with no resources and the header's
    // creator.
    ASSERT_EQ(ERBLReceiveResult::kDone, Receive(Head(FourCC("TEXT"), FourCC("ttxt")), conflict));
    EXPECT_EQ(0u, ForkOf(mWork + "/f.rsrc").Count());
    ASSERT_EQ(noErr, FSpGetFInfo(SpecOf(mWork + "/f.rsrc"), &info));
    EXPECT_EQ(FourCC("ttxt"), info.fdCreator);
}

TEST_F(RBLResolverTest, NamesAreMadeUniqueAndNothingIsReplaced)
{
    // Existing files with the repo and description names must not be overwritten.
    WriteText(mWork + "/f-repo.rsrc", "mine");
    WriteText(mWork + "/f-desc.rsrc", "mine too");
    CString conflict = "x";
    // Single-character marker lines "<", "=" and ">" are enough to open the sides and close the
    // block.
    std::string const text = Head() + "<\n" + Line(1, "l") + "=\n" + Line(1, "r") + ">\n";
    ASSERT_EQ(ERBLReceiveResult::kConflictsLeft, Receive(text, conflict));
    EXPECT_EQ("mine", ReadText(mWork + "/f-repo.rsrc"));
    EXPECT_EQ("mine too", ReadText(mWork + "/f-desc.rsrc"));
    // The new files take the next free names, made by appending " 2".
    EXPECT_EQ("r", Data(ForkOf(mWork + "/f-repo.rsrc 2"), 1));
    EXPECT_NE(std::string::npos, ReadText(mWork + "/f-desc.rsrc 2").find("No conflict resolved."));
}

// ---- Damaged merged text -------------------------------------------------------------

TEST_F(RBLResolverTest, DamagedTextFailsAndLeavesNothingBehind)
{
    std::string const good = Line(1, "one");
    std::string const seven = Line(1, "1234567");
    // Each text must fail, drop the resolver and leave the work folder empty, including the
    // "incoming" file. The "duplicate" case repeats resource 1 on the local side, and "no type and
    // creator" has no *TC line anywhere.
    struct {
        char const* what;
        std::string text;
        char const* message; // logged at level 3 (empty: the reader fails quietly)
    } const cases[] = {
        {"bad magic", "!RBLFnwX\n#\n", "Invalid RBL magic header in file \xD2sub/f.rsrc\xD3."},
        {"stray magic", Head() + "<\n" + good + "=\n" + Line(1, "r") + "!RBLFnwr\n", "(stray magic marker)"},
        {"bad head byte",
         Head() + "<\n" + good + "=\n" + Line(1, "r") +
             "\x01"
             "abc\t\n",
         "Bad byte 01 at pos"},
        {"odd data length", Head() + "<\n" + good + "=\n" + seven.substr(0, seven.size() - 1) + "?\n>\n", ""},
        {"missing TAB", Head() + "=\n" + good + "\x92gAA?_O\n", ""},
        {"truncated", Head() + "=\n" + good + good.substr(0, 12), "ends inside a line"},
        {"duplicate", Head() + "<\n" + good + good + "=\n" + good + ">\n",
         "Duplicate resource (STR ,1) \xD2\xD3 in file \xD2incoming\xD3 [sub/f.rsrc]."},
        {"no type and creator", std::string(kRBLMagic) + "#\n*VER:0000\n" + good,
         "Creator or type info missing for resource file"},
        {"too new", std::string(kRBLMagic) + "#\n*VER:0001\n", "too new [1 > 0]"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned long const from = mConsole.Count();
        CString conflict = "Result of merge";
        EXPECT_EQ(ERBLReceiveResult::kFailed, Receive(c.text, conflict));
        EXPECT_FALSE(mResolver);
        EXPECT_EQ(std::set<std::string>(), List(mWork));
        // An empty message means the reader fails without a level-3 line, so only the outcome is
        // checked.
        if (*c.message) {
            EXPECT_NE(std::string::npos, Logged(3, from).find(c.message)) << Logged(-1, from);
        }
    }
}

// ---- Phase 2 -------------------------------------------------------------------------

// A conflict over resources 1 to 4: 1 changed only locally, 2 only in the
// repository, 3 on both sides, 4 in the repository to what it was.
class RBLResolverPhase2Test : public RBLResolverTest {
protected:
    void SetUp() override
    {
        RBLResolverTest::SetUp();
        Phase1();
    }
    void Phase1()
    {
        // Both sides hold resources 1 to 4 in one block, so all four are open conflicts after
        // phase 1. Resource 2 on the repository side also gains the purgeable attribute.
        std::string const text = Head() + "<<<<<<< f.rsrc\n" + Line(1, "local 1") + Line(2, "base 2") +
                                 Line(3, "local 3") + Line(4, "base 4") + "=======\n" + Line(1, "base 1") +
                                 Line(2, "repo 2", "", resPurgeable) + Line(3, "repo 3") + Line(4, "base 4") +
                                 ">>>>>>> 1.2\n";
        CString conflict = "Result of merge";
        ASSERT_EQ(ERBLReceiveResult::kConflictsLeft, Receive(text, conflict));
        ASSERT_EQ(4u, mResolver->OpenConflicts());
    }
    // The diff of the base revisions in normal form.
    static std::string Diff(std::string const& title = "diff -r1.1 -r1.2")
    {
        // The diff's only hunk replaces the base lines of 2, 3 and 4 with the repository's, each
        // preceded by its "#" line. The title parameter lets other cases name different revisions.
        return "===================================================================\nRCS file: /r/f.rsrc,v\n"
               "retrieving revision 1.1\nretrieving revision 1.2\n" +
               title + "\n" + "4,8c4,8\n< " + Strip(Line(2, "base 2")) + "< #\n< " + Strip(Line(3, "base 3")) +
               "< #\n< " + Strip(Line(4, "base 4")) + "---\n> " + Strip(Line(2, "repo 2", "", resPurgeable)) +
               "> #\n> " + Strip(Line(3, "repo 3")) + "> #\n> " + Strip(Line(4, "base 4"));
    }
    // Cuts the 2-byte "#\n" line off the front of what Line returns.
    static std::string Strip(std::string const& line) { return line.substr(2); } // without its "#" line
};

TEST_F(RBLResolverPhase2Test, DiffSettlesOneSidedChanges)
{
    CString conflict = "Result of merge";
    EXPECT_FALSE(Phase2(Diff(), true, conflict));
    EXPECT_EQ(CString("Result of merge"), conflict);
    CResourceFile work = ForkOf(mWork + "/f.rsrc");
    EXPECT_EQ("local 1", Data(work, 1)); // not in the diff: local change
    EXPECT_EQ("repo 2", Data(work, 2));  // local was the old base: repository change
    EXPECT_EQ(resPurgeable, work.Get(kSTR, 2)->attributes);
    EXPECT_EQ("local 3", Data(work, 3));
    // Resource 4 is the same on both sides of the diff and on both sides of the conflict; the log
    // notes the identical diff.
    EXPECT_EQ("base 4", Data(work, 4)); // identical on both sides of the diff
    CResourceFile repo = ForkOf(mWork + "/f-repo.rsrc");
    EXPECT_EQ(1u, repo.Count());
    EXPECT_EQ("repo 3", Data(repo, 3));
    EXPECT_NE(std::string::npos, Logged(1).find("*** identical diff (STR ,4)."));
    EXPECT_EQ(std::set<std::string>({"f.rsrc", "f-repo.rsrc", "f-desc.rsrc"}), List(mWork));
}

TEST_F(RBLResolverPhase2Test, AllSettledThroughTheNodeDeletesRepoFileAndBackup)
{
    WriteText(mWork + "/f.rsrc.old", "old working copy");
    mResolver->SetBackupSpec(SpecOf(mWork + "/f.rsrc.old"));
    struct CSaves : CVInfTreeHooks {
        // Counts only non-recursive saves of unsaved entries, which is the single save expected
        // when the conflict is cleared.
        void SaveDir(CCVSVInfTree*, bool recursive, bool onlyUnsaved) override { saves += !recursive && onlyUnsaved; }
        int saves = 0;
    } hooks;
    // The previous hooks are kept so that they can be put back once resolving is done.
    CVInfTreeHooks* old = SetVInfTreeHooks(&hooks);
    CCVSVInfTree folder("sandbox", nullptr);
    // release hands the resolver to the node, which now owns it. After this point the fixture's
    // mResolver is empty.
    ASSERT_EQ(0, folder.AddCVSInfoFile("f.rsrc", "r", "1.2", "Result of merge", "-ko", "", "", 0, false, 0, false,
                                       mResolver.release()));
    CCVSVInfTree* file = folder.FindFile("f.rsrc");
    ASSERT_TRUE(file && file->Resolver());
    CString older, newer;
    // The node gives back the old and new revisions the resolver was made with, as the range for
    // the diff.
    EXPECT_TRUE(file->ResolverDiffRevisions(older, newer));
    EXPECT_EQ(CString("1.1"), older);
    EXPECT_EQ(CString("1.2"), newer);

    // The same conflicts, but resource 3 never changed in the repository:
    // without a version of 3 in the diff, 3 is the local change.
    std::string const only2 = "retrieving revision 1.1\nretrieving revision 1.2\ndiff -r1.1 -r1.2\n4c4\n< " +
                              Strip(Line(2, "base 2")) + "---\n> " + Strip(Line(2, "repo 2", "", resPurgeable));
    Feed(static_cast<CRBLResolver*>(file->Resolver())->DiffDocument(), only2, true);
    EXPECT_EQ(1, file->ResolveRBLConflicts());
    SetVInfTreeHooks(old);
    // Once everything is settled, the resolver is gone, the conflict field is empty, and the
    // backup and repo file are deleted. Only the working file and the description remain.
    EXPECT_FALSE(file->Resolver());
    EXPECT_EQ(CString(""), file->mConflict);
    EXPECT_EQ(1, hooks.saves);
    EXPECT_EQ(std::set<std::string>({"f.rsrc", "f-desc.rsrc"}), List(mWork));
    CResourceFile work = ForkOf(mWork + "/f.rsrc");
    EXPECT_EQ("local 3", Data(work, 3));
    EXPECT_EQ("repo 2", Data(work, 2));
    EXPECT_NE(std::string::npos, ReadText(mWork + "/f-desc.rsrc").find("All conflicts resolved.\n"));
}

TEST_F(RBLResolverPhase2Test, RepoFileGoneLeavesConflictsOpen)
{
    // With the repo file gone nothing can be settled, so resource 2 keeps its base version in the
    // working file.
    ASSERT_EQ(noErr, FSpDelete(SpecOf(mWork + "/f-repo.rsrc")));
    CString conflict = "Result of merge";
    EXPECT_FALSE(Phase2(Diff(), true, conflict));
    EXPECT_EQ(CString("Result of merge"), conflict);
    EXPECT_EQ(std::set<std::string>({"f.rsrc", "f-desc.rsrc"}), List(mWork));
    EXPECT_EQ("base 2", Data(ForkOf(mWork + "/f.rsrc"), 2));
}

TEST_F(RBLResolverPhase2Test, DiffNotSeenWholeLeavesEveryConflictOpen)
{
    // None of these outputs shows the diff of 1.1 to 1.2 in full. A failed server response, an
    // error line, a hunk missing its last line, an undecodable line, or a title with other
    // revisions such as 1.3 or 1.22 must each leave all four conflicts open. The offset of "diff
    // -r" is taken from the 1.2 diff, and it fits the others because the text before the title is
    // the same.
    std::string const diff = Diff();
    struct {
        char const* what;
        std::string output;
        bool finalOK;
        bool errorLine;
    } const cases[] = {
        {"server error", "", false, false},
        {"error line for the file", "", true, true},
        {"hunk cut short", diff.substr(0, diff.rfind("\n> ")), true, false},
        {"line that does not decode", diff.substr(0, diff.rfind("\n> ")) + "\n> \x92gAA", true, false},
        {"other revisions", Diff("diff -r1.1 -r1.3").substr(diff.find("diff -r")), true, false},
        {"a revision that only begins alike", Diff("diff -r1.1 -r1.22").substr(diff.find("diff -r")), true, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case on a fresh phase 1.
        mResolver.reset();
        // Each case needs fresh files and a fresh phase 1, since phase 2 changes the files and
        // uses up the resolver.
        Clear();
        Phase1();
        if (c.errorLine)
            mResolver->DiffDocument().NoteErrorLine();
        CString conflict = "Result of merge";
        EXPECT_FALSE(Phase2(c.output, c.finalOK, conflict));
        EXPECT_EQ(CString("Result of merge"), conflict);
        EXPECT_EQ(4u, ForkOf(mWork + "/f-repo.rsrc").Count());
        EXPECT_EQ("base 2", Data(ForkOf(mWork + "/f.rsrc"), 2));
        EXPECT_NE(std::string::npos, ReadText(mWork + "/f-desc.rsrc").find("4 leftover conflicts:"));
    }
}

} // namespace

namespace {

TEST_F(RBLResolverTest, NewResolverReplacesOldOneWithLogLine)
{
    CCVSVInfTree folder("sandbox", nullptr);
    // Each call makes a new resolver for the same file, so the second AddCVSInfoFile meets an
    // existing one.
    auto make = [&] { return new CRBLResolver("f.rsrc", SpecOf(mWork + "/f.rsrc"), "1.1", "1.2"); };
    unsigned long const checks = CheckFailureCount();
    ASSERT_EQ(0, folder.AddCVSInfoFile("f.rsrc", "r", "1.2", "x", "-ko", "", "", 0, false, 0, false, make()));
    ASSERT_EQ(0, folder.AddCVSInfoFile("f.rsrc", "r", "1.3", "x", "-ko", "", "", 0, false, 0, false, make()));
    // Replacing the resolver must raise no check failure, only the level-2 log line, and the file
    // keeps the newer resolver.
    EXPECT_EQ(checks, CheckFailureCount());
    EXPECT_NE(std::string::npos, Logged(2).find("Earlier resource conflicts of \xD2"
                                                "f.rsrc\xD3 are replaced"));
    ASSERT_TRUE(folder.FindFile("f.rsrc"));
    EXPECT_TRUE(folder.FindFile("f.rsrc")->Resolver());
}

} // namespace
