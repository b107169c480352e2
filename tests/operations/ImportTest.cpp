// Import of a folder of text, binary and Mac files against the real server:
// what the repository holds afterwards (seen by the cvs command-line client),
// what a checkout by the program brings back (every fork byte for byte), the
// check list, and the choices refused before anything is sent.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>

#include "../engine/ThreadScene.h"
#include "CheckoutFixture.h"
#include "ScratchFolder.h"
#include "engine/CVSJob.h"
#include "operations/CVSCheckout.h"
#include "operations/CVSImport.h"
#include "operations/CheckoutOptions.h"
#include "platform/MacFiles.h"
#include "typers/FileTyper.h"

using namespace fwtest;
using namespace std::chrono_literals;

namespace {

// Mac files are stored by type, binaries by name; "*.o" is left out.
constexpr char kTypers[] = "2,Import,,-kb,ASG,****APPL*\n"
                           "2,Import,,-ko,RBL,****rsrc*\n"
                           "2,Import,,-kb,DF,*********.dat\n"
                           "2,Filter,I,*********.o\n";

// Parses kTypers into a fresh set that each job gets by value. The test fails if AddFromText
// returns anything but zero.
CFileTyperSet TestTypers()
{
    CFileTyperSet t;
    EXPECT_EQ(t.AddFromText(CString(kTypers)), 0);
    return t;
}

// Builds an encoded resource file with the given number of DATA resources, IDs 128 upward and
// sizes 60 + 41 * i. For 3 resources the sizes are 60, 101 and 142 bytes. Only the first resource
// is named. Each byte is k * 13 + i cut to 8 bits, so the resources differ from one another. The
// encoded bytes are returned so that the checked-out fork can be compared with them.
std::vector<uint8_t> ResourceFork(int resources)
{
    CResourceFile rf;
    for (int i = 0; i < resources; ++i) {
        std::vector<uint8_t> bytes(static_cast<std::size_t>(60 + 41 * i));
        for (std::size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = static_cast<uint8_t>(k * 13 + static_cast<std::size_t>(i));
        EXPECT_EQ(rf.Add(FourCC("DATA"), static_cast<int16_t>(128 + i), i ? nullptr : "first", bytes), noErr);
    }
    std::vector<uint8_t> out;
    EXPECT_EQ(rf.Encode(out), noErr);
    return out;
}

// Writes the data fork, then the resource fork, then type and creator. An ASSERT failing here
// returns only from this helper, though gtest still marks the test as failed.
void MakeMac(std::string const& path, std::string const& data, std::vector<uint8_t> const& fork, OSType type,
             OSType creator)
{
    ASSERT_TRUE(WriteFile(path, data));
    FSSpec spec{};
    ASSERT_EQ(FSMakeFSSpecFromPath(path, &spec), noErr);
    ASSERT_EQ(FSpWriteResourceFork(spec, fork), noErr);
    FInfo info{};
    info.fdType = type;
    info.fdCreator = creator;
    ASSERT_EQ(FSpSetFInfo(spec, &info), noErr);
}

// Makes 5000 bytes mixing CR, LF, NUL and other values, so any line-end translation or cut at a
// NUL changes the content. The checks run in order, so i = 0 gives CR, i = 7 gives LF, i = 11
// gives NUL, i = 35 gives CR (not LF), and i = 1 gives 37.
std::string Binary()
{
    std::string b;
    for (int i = 0; i < 5000; ++i)
        b += static_cast<char>(i % 5 == 0 ? '\r' : i % 7 == 0 ? '\n' : i % 11 == 0 ? '\0' : (i * 37) & 0xFF);
    return b;
}

// The folder to import: every kind of file, and what must stay behind.
struct ImportFolder {
    CScratchFolder scratch{"fw-imp"};
    std::string root;
    // Three resources for the application and five for the resource file. The forks are kept in
    // the struct so that tests can compare them after checkout.
    std::vector<uint8_t> appFork = ResourceFork(3);
    std::vector<uint8_t> rsrcFork = ResourceFork(5);

    // Builds one folder holding every case the import must treat. There are text, binary and Mac
    // files, a subfolder two levels deep, files and folders matching the ".o" filter, a name with
    // a line feed, and the reserved CVS and CVS.sandboxinfo folders with contents.
    explicit ImportFolder(std::string const& name)
    {
        root = scratch / name;
        mkdir(root.c_str(), 0755);
        WriteFile(root + "/a.txt", "line one\nline two $Revision$\n");
        WriteFile(root + "/b.dat", Binary());
        MakeMac(root + "/App", "data fork\rof an application\r", appFork, FourCC("APPL"), FourCC("Fnwr"));
        MakeMac(root + "/Res", "", rsrcFork, FourCC("rsrc"), FourCC("RSED"));
        WriteFile(root + "/junk.o", "object");
        // A line feed in a name would end a request line early, so the walk has to leave this file
        // out.
        WriteFile(root + "/bad\nname", "a name that would break a request");
        mkdir((root + "/CVS").c_str(), 0755);
        // The reserved folder is given contents so that the tests can show those contents are
        // skipped too, not just the folder entry.
        WriteFile(root + "/CVS/Entries", "/a.txt/1.1///\n");
        mkdir((root + "/CVS.sandboxinfo").c_str(), 0755);
        WriteFile(root + "/CVS.sandboxinfo/CVS", "info");
        mkdir((root + "/sub").c_str(), 0755);
        WriteFile(root + "/sub/c.txt", "in a subfolder\n");
        mkdir((root + "/sub/deeper").c_str(), 0755);
        WriteFile(root + "/sub/deeper/d.dat", "\r\n\r\n");
        mkdir((root + "/build.o").c_str(), 0755);
        WriteFile(root + "/build.o/e.txt", "in an ignored folder\n");
    }
};

// The message has two lines, so every request trace shows how a multi-line message is sent.
SImportChoice Choice(std::string const& folder, std::string const& module)
{
    SImportChoice c;
    c.folder = folder;
    c.module = module;
    c.vendorTag = "vendor";
    c.releaseTag = "start";
    c.message = "first import\nof a folder";
    return c;
}

// Returns false when MakeImportJob refuses the choice. Otherwise the test typers replace the job's
// own before the unique_ptr gives the job up to CCVSImport. The thread is started, and the scene
// is run for up to 60 s.
bool RunImport(ThreadScene& scene, SImportChoice const& choice, CLoginProfile const& profile)
{
    std::unique_ptr<CCVSJob> job = MakeImportJob(choice, -1);
    if (!job)
        return false;
    job->Typers() = TestTypers();
    auto* t = new CCVSImport(job.release(), profile, choice.folder, &scene.mBreaker, choice.storage, choice.keyword);
    t->Resume();
    return scene.RunToEnd(60s);
}

// Reads the rlog header and returns the text after "keyword substitution: " up to the line end.
// For example, "keyword substitution: kv\n" gives "kv". If the key is missing, "?" is returned,
// which matches no expected mode.
std::string KeywordMode(CvsRig& rig, std::string const& path)
{
    std::string out;
    EXPECT_EQ(rig.Cvs({"-Q", "rlog", "-h", path}, {}, &out), 0) << out;
    std::string const key = "keyword substitution: ";
    std::size_t const at = out.find(key);
    if (at == std::string::npos)
        return "?";
    std::size_t const end = out.find('\n', at);
    return out.substr(at + key.size(), end - at - key.size());
}

// Only checks that the path exists under the repository directory. Callers add ",v" for files and
// leave it off for folders.
bool InRepository(CvsRig& rig, std::string const& path)
{
    struct stat st {};
    return stat((rig.Repo() + "/" + path).c_str(), &st) == 0;
}

} // namespace

TEST(Import, StoresEachFileAsItsTyperSaysAndACheckoutRestoresEveryFork)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    ImportFolder f("Mac Folder");
    std::string const module = "imported";
    ThreadScene scene;
    ASSERT_TRUE(RunImport(scene, Choice(f.root, module), LocalProfile(rig.Repo()))) << scene.Dump();
    // The import's summary line must appear in the output the scene collected.
    EXPECT_TRUE(scene.Contains("No conflicts created by this import")) << scene.Dump();

    // Keyword modes as the command-line client sees them.
    EXPECT_EQ(KeywordMode(rig, module + "/a.txt"), "kv");
    // Binary by name, the application by its type, and a .dat file two folders down all end up
    // stored as binary.
    EXPECT_EQ(KeywordMode(rig, module + "/b.dat"), "b");
    EXPECT_EQ(KeywordMode(rig, module + "/App"), "b");
    EXPECT_EQ(KeywordMode(rig, module + "/Res"), "o");
    EXPECT_EQ(KeywordMode(rig, module + "/sub/deeper/d.dat"), "b");
    // A checkout by the command-line client gets them in its entries.
    CScratchFolder cli("fw-imp-cli");
    std::string said;
    ASSERT_EQ(rig.Cvs({"-Q", "checkout", module}, cli.Path(), &said), 0) << said;
    std::string const entries = ReadFile(cli / (module + "/CVS/Entries"));
    for (char const* line : {"/b.dat/1.1.1.1/", "/App/1.1.1.1/"}) {
        std::size_t const at = entries.find(line);
        ASSERT_NE(at, std::string::npos) << entries;
        std::string const entry = entries.substr(at, entries.find('\n', at) - at);
        EXPECT_NE(entry.find("/-kb/"), std::string::npos) << entry;
    }
    EXPECT_EQ(ReadFile(cli / (module + "/b.dat")), Binary());
    EXPECT_EQ(rig.HeadContents(module + "/sub/c.txt"), "in a subfolder\n");
    EXPECT_EQ(rig.HeadContents(module + "/b.dat"), Binary());
    // What stays behind.
    for (char const* absent : {"CVS", "CVS.sandboxinfo", "junk.o,v", "build.o", "bad\nname,v"})
        EXPECT_FALSE(InRepository(rig, module + "/" + absent)) << absent;
    // The nested .dat file is present, so leaving the filtered and reserved entries out does not
    // stop the walk from descending.
    EXPECT_TRUE(InRepository(rig, module + "/sub/deeper/d.dat,v"));

    // The program's checkout gives back the same files: forks, type and
    // creator included.
    CScratchFolder dest("fw-imp-co");
    SCheckoutChoice co;
    co.module = module;
    co.destination = dest.Path();
    std::unique_ptr<CCVSJob> job = MakeCheckoutJob(co);
    ASSERT_TRUE(job);
    job->Typers() = TestTypers();
    ThreadScene coScene;
    (new CCVSCheckout(job.release(), LocalProfile(rig.Repo()), dest.Path(), &coScene.mBreaker))->Resume();
    ASSERT_TRUE(coScene.RunToEnd(60s)) << coScene.Dump();
    std::string const out = dest / module;
    // A text file arrives with Mac line ends, as no typer says otherwise.
    EXPECT_EQ(ReadFile(out + "/a.txt"), "line one\rline two $Revision: 1.1.1.1 $\r");
    EXPECT_EQ(ReadFile(out + "/b.dat"), Binary());
    // The .dat file is stored as binary, so its CR LF pairs come back unchanged instead of being
    // turned into Mac line ends.
    EXPECT_EQ(ReadFile(out + "/sub/deeper/d.dat"), "\r\n\r\n");
    struct Mac {
        char const* name;
        std::string data;
        std::vector<uint8_t> const* fork;
        OSType type;
        OSType creator;
    };
    // The data fork, the resource fork and the Finder type and creator of each Mac file must match
    // what the folder was built with.
    for (Mac const& m : {Mac{"App", "data fork\rof an application\r", &f.appFork, FourCC("APPL"), FourCC("Fnwr")},
                         Mac{"Res", "", &f.rsrcFork, FourCC("rsrc"), FourCC("RSED")}}) {
        SCOPED_TRACE(m.name);
        FSSpec spec{};
        ASSERT_EQ(FSMakeFSSpecFromPath(out + "/" + m.name, &spec), noErr);
        EXPECT_EQ(ReadFile(out + "/" + m.name), m.data);
        std::vector<uint8_t> fork;
        // The fork read here is compared with the encoded resource fork kept in the folder.
        ASSERT_EQ(FSpReadFork(spec, true, fork), noErr);
        EXPECT_EQ(fork, *m.fork);
        FInfo info{};
        ASSERT_EQ(FSpGetFInfo(spec, &info), noErr);
        EXPECT_EQ(info.fdType, m.type);
        EXPECT_EQ(info.fdCreator, m.creator);
    }
}

TEST(Import, FixedCodesApplyToEveryFileAndTheFirstBranchNumberIsUsed)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    CScratchFolder scratch("fw-imp");
    std::string const root = scratch / "plain";
    mkdir(root.c_str(), 0755);
    WriteFile(root + "/x.txt", "x\n");
    WriteFile(root + "/y.dat", "y\n");
    SImportChoice c = Choice(root, "fixedcodes");
    // A fixed storage and keyword override the typers, so x.txt, which the typers would leave as
    // text, is stored as binary just like y.dat.
    c.storage = kStorageDataFork;
    c.keyword = 4; // -kb
    c.firstBranch = "1.1.3";
    ThreadScene scene;
    ASSERT_TRUE(RunImport(scene, c, LocalProfile(rig.Repo()))) << scene.Dump();
    EXPECT_EQ(KeywordMode(rig, "fixedcodes/x.txt"), "b");
    EXPECT_EQ(KeywordMode(rig, "fixedcodes/y.dat"), "b");
    std::string log;
    ASSERT_EQ(rig.Cvs({"-Q", "rlog", "-h", "fixedcodes/x.txt"}, {}, &log), 0);
    // A first branch of 1.1.3 puts the vendor tag on 1.1.3 and the release tag on its first
    // revision, 1.1.3.1.
    EXPECT_NE(log.find("vendor: 1.1.3"), std::string::npos) << log;
    EXPECT_NE(log.find("start: 1.1.3.1"), std::string::npos) << log;
}

// What the client sends, recorded on the way to the real server.
TEST(Import, RequestsFollowTheFolderWalk)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    CScratchFolder scratch("fw-imp");
    std::string const root = scratch / "F";
    mkdir(root.c_str(), 0755);
    mkdir((root + "/s").c_str(), 0755);
    WriteFile(root + "/a", "a\n");
    WriteFile(root + "/s/b", "b\n");
    // The recording script exports the same server environment the rig uses, so only the tee
    // differs from a normal local server.
    std::string env;
    for (auto const& e : CvsRig::ServerEnvironment())
        env += "export " + e + "\n";
    std::string const record = scratch / "requests";
    // tee copies every byte the client writes into the record file before cvs server reads it. The
    // test then compares the actual request stream.
    std::string const command =
        WriteScript(scratch.Path(), "recording-server", env + "tee '" + record + "' | exec cvs -f server\n");

    struct Case {
        unsigned short keyword;
        char const* module;
        std::string expected; // from the first Directory request on
    };
    std::string const r = rig.Repo() + "/F";
    // The message's first line goes in "Argument" and each following line in "Argumentx".
    std::string const job = "Argument -I\nArgument !\nArgument -m\nArgument first import\nArgumentx of a folder\n";
    for (Case const& c : {
             // With a fixed -kb, the option is sent once as an argument and again as a Kopt before
             // each file. The typer case below sends neither.
             Case{4, "walkkb",
                  "Directory .\n" + r + "\nArgument -kb\n" + job +
                      "Argument walkkb\nArgument vendor\nArgument start\n"
                      "Kopt -kb\nModified a\nu=rw,g=r,o=r\n2\na\n"
                      "Directory s\n" +
                      r +
                      "/s\nKopt -kb\nModified b\nu=rw,g=r,o=r\n2\nb\n"
                      "Directory .\n" +
                      r + "\nimport\n"},
             Case{kImportKeywordByTyper, "walktypers",
                  "Directory .\n" + r + "\n" + job +
                      "Argument walktypers\nArgument vendor\nArgument start\n"
                      "Modified a\nu=rw,g=r,o=r\n2\na\n"
                      "Directory s\n" +
                      r +
                      "/s\nModified b\nu=rw,g=r,o=r\n2\nb\n"
                      "Directory .\n" +
                      r + "\nimport\n"},
         }) {
        SCOPED_TRACE(c.module);
        SImportChoice choice = Choice(root, c.module);
        choice.keyword = c.keyword;
        ThreadScene scene;
        ASSERT_TRUE(RunImport(scene, choice, LocalProfile(rig.Repo(), command))) << scene.Dump();
        EXPECT_EQ(rig.HeadContents(std::string(c.module) + "/s/b"), "b\n");
        std::string const sent = ReadFile(record);
        // The comparison starts at the first Directory request, so the opening exchange of the
        // session is left out.
        std::size_t const from = sent.find("Directory .\n");
        ASSERT_NE(from, std::string::npos) << sent;
        EXPECT_EQ(sent.substr(from), c.expected);
        // The imported folder is not made a sandbox.
        struct stat st {};
        // The source folder gets no sandbox information folder, in either case.
        EXPECT_NE(stat((root + "/CVS.sandboxinfo").c_str(), &st), 0);
    }
}

TEST(Import, CheckListShowsWhatIsLeftOutAndWhy)
{
    ImportFolder f("Checked");
    TPtrArray<CFileTyperTestEntry> entries(kPArrOwning);
    // Fills the owning array with one entry per file or folder met by the walk, including skipped
    // ones, each with its skip reason and chosen codes.
    ASSERT_TRUE(ImportCheckList(f.root, TestTypers(), kImportStorageByTyper, kImportKeywordByTyper, entries));
    std::map<std::string, CFileTyperTestEntry const*> byPath;
    for (CFileTyperTestEntry const* e : entries)
        byPath[e->mName.c_str()] = e;
    struct Expected {
        char const* path;
        unsigned char skip;
        bool folder;
        unsigned char storage;
        unsigned char keyword;
    };
    for (Expected const& e : {
             Expected{"Checked", kFTSkipNone, true, 0, 0},
             Expected{"Checked/a.txt", kFTSkipNone, false, kStorageDataFork, 0},
             Expected{"Checked/b.dat", kFTSkipNone, false, kStorageDataFork, 4},
             Expected{"Checked/App", kFTSkipNone, false, kStorageAppleSingle, 4},
             Expected{"Checked/Res", kFTSkipNone, false, kStorageRBL, 3},
             Expected{"Checked/junk.o", kFTSkipFiltered, false, kStorageDataFork, 0},
             Expected{"Checked/bad\nname", kFTSkipBadName, false, 0, 0},
             Expected{"Checked/CVS", kFTSkipReservedName, true, 0, 0},
             Expected{"Checked/CVS.sandboxinfo", kFTSkipReservedName, true, 0, 0},
             Expected{"Checked/build.o", kFTSkipFiltered, true, 0, 0},
             Expected{"Checked/sub", kFTSkipNone, true, 0, 0},
             Expected{"Checked/sub/deeper/d.dat", kFTSkipNone, false, kStorageDataFork, 4},
         }) {
        SCOPED_TRACE(e.path);
        auto it = byPath.find(e.path);
        ASSERT_NE(it, byPath.end());
        EXPECT_EQ(it->second->mSkip, e.skip);
        EXPECT_EQ(it->second->mIsFolder, e.folder);
        // Storage and keyword are compared only for entries that are kept or filtered out.
        if (e.skip == kFTSkipNone || e.skip == kFTSkipFiltered) {
            EXPECT_EQ(it->second->mStorage, e.storage);
            EXPECT_EQ(it->second->mKeyword, e.keyword);
        }
    }
    // Neither the contents of an ignored folder nor those of a reserved one.
    EXPECT_EQ(byPath.count("Checked/build.o/e.txt"), 0u);
    EXPECT_EQ(byPath.count("Checked/CVS/Entries"), 0u);
    // The listed resource size is the byte length of the encoded fork written to App.
    EXPECT_EQ(byPath["Checked/App"]->mRsrcSize, f.appFork.size());
}

TEST(Import, ChoicesThatWouldBreakARequestAreRefusedBeforeAnythingIsSent)
{
    CScratchFolder scratch("fw-imp");
    std::string const root = scratch / "ok";
    mkdir(root.c_str(), 0755);
    std::string const badFolder = scratch / "line\nbreak";
    mkdir(badFolder.c_str(), 0755);
    struct Case {
        char const* what;
        std::function<void(SImportChoice&)> change;
        EImportRefusal refusal;
    };
    // Each case changes one field of a valid choice. The check must return the given refusal, and
    // MakeImportJob must fail with exactly that refusal's message shown.
    for (Case const& c : std::vector<Case>{
             {"no folder", [](SImportChoice& x) { x.folder.clear(); }, EImportRefusal::kNoFolder},
             {"no module", [](SImportChoice& x) { x.module.clear(); }, EImportRefusal::kNoModule},
             {"module with LF", [](SImportChoice& x) { x.module = "mod\nDirectory x"; }, EImportRefusal::kNoModule},
             {"module with CR", [](SImportChoice& x) { x.module = "mod\r"; }, EImportRefusal::kNoModule},
             {"module with NUL", [](SImportChoice& x) { x.module = std::string("mod\0x", 5); },
              EImportRefusal::kNoModule},
             {"module as option", [](SImportChoice& x) { x.module = "-d"; }, EImportRefusal::kNoModule},
             {"vendor with LF", [](SImportChoice& x) { x.vendorTag = "v\nok"; }, EImportRefusal::kBadVendorTag},
             {"vendor empty", [](SImportChoice& x) { x.vendorTag.clear(); }, EImportRefusal::kBadVendorTag},
             {"release digit", [](SImportChoice& x) { x.releaseTag = "1st"; }, EImportRefusal::kBadReleaseTag},
             {"same tags", [](SImportChoice& x) { x.releaseTag = x.vendorTag; }, EImportRefusal::kSameTags},
             {"branch with LF", [](SImportChoice& x) { x.firstBranch = "1.1.3\nArgument"; },
              EImportRefusal::kBadBranchNumber},
             {"branch as word", [](SImportChoice& x) { x.firstBranch = "one"; }, EImportRefusal::kBadBranchNumber},
         }) {
        SCOPED_TRACE(c.what);
        SImportChoice x = Choice(root, "mod");
        c.change(x);
        EXPECT_EQ(CheckImportChoice(x), c.refusal);
        // The scripted sink captures the one alert MakeImportJob shows, for this iteration only,
        // so the message can be compared.
        CScriptedAlertSink alerts(1);
        StAlertSink scope(&alerts);
        EXPECT_FALSE(MakeImportJob(x, -1));
        ASSERT_EQ(alerts.Shown().size(), 1u);
        EXPECT_EQ(alerts.Shown()[0].second, ImportRefusalMessage(c.refusal));
    }
    // A folder name holding a line feed is refused by the check itself.
    EXPECT_EQ(CheckImportChoice(Choice(badFolder, "mod")), EImportRefusal::kUnsafeFolderName);

    // The message's line breaks end its lines; none reaches the wire inside
    // an argument. A blank message is refused.
    std::unique_ptr<CCVSJob> job = MakeImportJob(Choice(root, "mod"), -1);
    ASSERT_TRUE(job);
    std::string lines;
    // Collects the job's argument lines until AskLine returns a null string.
    for (int i = 0; !job->AskLine(i).IsNull(); ++i)
        lines += job->AskLine(i).c_str();
    EXPECT_EQ(lines, "Argument -I\nArgument !\nArgument -m\nArgument first import\nArgumentx of a folder\n"
                     "Argument mod\nArgument vendor\nArgument start\n");
    SImportChoice blank = Choice(root, "mod");
    // A message of only blanks, tabs and line ends counts as blank.
    blank.message = " \n\t\r\n";
    CScriptedAlertSink alerts(1);
    StAlertSink scope(&alerts);
    EXPECT_FALSE(MakeImportJob(blank, -1));
}
