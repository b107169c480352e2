// The session headless: opening and taking in sandboxes, which commands the
// selection allows, the questions before data is lost, the Trash, re-rooting
// and rescans after changes made outside the program.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "SessionScene.h"
#include "documents/SimpleLineBozo.h"
#include "foundation/CommandNumbers.h"
#include "platform/MacFiles.h"
#include "sandbox/InfoFile.h"
#include "session/SessionCommandTable.h"

using namespace fwtest;

namespace {

// symlink_status counts a dangling link as present, and the error_code overload yields false for a
// missing path instead of throwing.
bool Exists(std::string const& p)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

// Reads the whole file as bytes; a missing file gives an empty string.
std::string Read(std::string const& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A sandbox with one of each kind of file, and a CVS subfolder.
CSandboxBuilder Mixed(std::string const& top)
{
    CSandboxBuilder b(top);
    b.File("a.c", "a\n");
    b.File("b.c", "b\n");
    b.File("m.c", "m\n", EFileState::kModified);
    b.File("lost.c", "", EFileState::kLost);
    b.File("unknown.txt", "?\n", EFileState::kUnknown);
    SFileExtras conflict;
    conflict.conflict = "!";
    b.File("c.c", "c\n", EFileState::kUpToDate, conflict);
    b.File("sub/s.c", "s\n");
    b.Write();
    return b;
}

class SessionTest : public SessionScene {};

TEST_F(SessionTest, AFolderTheProgramDidNotCheckOutIsRefused)
{
    std::filesystem::create_directories(P("plain"));
    // A checkout of the command-line client: its CVS folder is not ours.
    std::filesystem::create_directories(P("cli/CVS"));
    // plain has no CVS folder at all and cli has one the builder did not write; both get the same
    // refusal and no session.
    for (std::string const name : {"plain", "cli"}) {
        EXPECT_EQ(Open(P(name)), nullptr);
        EXPECT_EQ(LastAlert(), "Folder \xD2" + P(name) +
                                   "\xD3 has not been checked out with Fennelwright. Therefore Fennelwright can not "
                                   "open it.");
    }
    // A path that does not exist fails earlier, and the alert carries the file system error code.
    EXPECT_EQ(Open(P("missing")), nullptr);
    EXPECT_EQ(LastAlert(), "Folder \xD2" + P("missing") + "\xD3 could not be opened. [error = -43]");
    // A refused open leaves no session and no face, because the face factory runs only on success.
    EXPECT_TRUE(CCVSSession::Sessions().empty());
    EXPECT_TRUE(mFaces.empty());
}

TEST_F(SessionTest, OpeningAnItemOfAnOpenSandboxSelectsItInThatSession)
{
    Mixed(P("sb"));
    CCVSSession* s = Open(P("sb"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(FaceOf(s).exposed, s->Top());
    // The file, the information folder and a subfolder: the same session.
    EXPECT_EQ(Open(P("sb/sub/s.c")), s);
    // A path inside the sandbox returns the existing session and exposes the matching node; the
    // CVS.sandboxinfo information folder maps to Top.
    ASSERT_NE(FaceOf(s).exposed, nullptr);
    EXPECT_EQ(std::string(FaceOf(s).exposed->mName.c_str()), "s.c");
    EXPECT_EQ(Open(P("sb/CVS.sandboxinfo")), s);
    EXPECT_EQ(FaceOf(s).exposed, s->Top());
    // Only the two reopens bring the window to the front; the first open does not.
    EXPECT_EQ(FaceOf(s).fronted, 2);
    EXPECT_EQ(CCVSSession::Sessions().size(), 1u);
    EXPECT_EQ(mFaces.size(), 1u);
    // The descriptor is the builder's default root followed by its module.
    EXPECT_EQ(s->GetDescriptor(), "/cvs/mod");
}

TEST_F(SessionTest, TheParentTakesInTheSessionOfItsSubfolderUnlessAnOperationRuns)
{
    Mixed(P("sb"));
    // The nested sandbox shares the parent's repository, with module mod/sub, so opening the
    // parent wants to take its session in.
    CSandboxBuilder(P("sb/sub"), {.module = "mod/sub"}).Write(); // the same, as its own sandbox
    CCVSSession* sub = Open(P("sb/sub"));
    ASSERT_NE(sub, nullptr);
    CFakeFace& subFace = FaceOf(sub);

    // Busy: refused, and the subfolder's session stays as it is.
    sub->WaitForThread();
    EXPECT_EQ(Open(P("sb")), nullptr);
    EXPECT_EQ(LastAlert(), "You can't open sandbox \xD2" + P("sb") + "\xD3 because its subfolder \xD2" + P("sb/sub") +
                               "\xD3 is already open and there is a CVS operation running for it.");
    EXPECT_EQ(CCVSSession::Sessions(), std::vector<CCVSSession*>{sub});
    EXPECT_FALSE(subFace.gone);
    sub->ThreadFinished();

    // Once the subfolder is idle, opening the parent closes the subfolder's session (its face gets
    // SessionGone) and leaves the parent as the only session.
    CCVSSession* parent = Open(P("sb"));
    ASSERT_NE(parent, nullptr);
    EXPECT_TRUE(subFace.gone);
    EXPECT_EQ(CCVSSession::Sessions(), std::vector<CCVSSession*>{parent});
}

TEST_F(SessionTest, ASandboxOfAnotherRepositoryInsideIsLeftAlone)
{
    Mixed(P("sb"));
    // A different root makes this sandbox foreign to the parent, so it is neither taken in nor a
    // reason to refuse.
    CSandboxBuilder(P("sb/other"), {.root = "/elsewhere", .module = "x"}).Write();
    CCVSSession* other = Open(P("sb/other"));
    ASSERT_NE(other, nullptr);
    other->WaitForThread(); // even busy: not the parent's business
    CCVSSession* parent = Open(P("sb"));
    ASSERT_NE(parent, nullptr);
    EXPECT_FALSE(FaceOf(other).gone);
    EXPECT_EQ(CCVSSession::Sessions().size(), 2u);
    other->ThreadFinished();
}

TEST_F(SessionTest, ASubfolderTheOpenSessionDoesNotKnowIsRefused)
{
    Mixed(P("sb"));
    CCVSSession* s = Open(P("sb"));
    ASSERT_NE(s, nullptr);
    // Appears after the scan, with the same repository.
    CSandboxBuilder late(P("sb/late"), {.module = "mod/late"});
    late.Write();
    EXPECT_EQ(Open(P("sb/late")), nullptr);
    EXPECT_EQ(LastAlert(),
              "You can't open subfolder \xD2" + P("sb/late") + "\xD3 of opened sandbox \xD2" + P("sb") + "\xD3.");
}

// Which commands a selection allows.
TEST_F(SessionTest, CommandsFollowTheSelection)
{
    Mixed(P("sb"));
    CCVSSession* s = Open(P("sb"));
    ASSERT_NE(s, nullptr);
    CFakeFace& face = FaceOf(s);
    // Each case sets the selection, asks for the status of one command and checks only enabled.
    // Adding 100 to a command gives its variant, which can differ from the plain command:
    // kCmdRetrieve is on for two files, kCmdRetrieve + 100 is off.
    struct SCase {
        std::vector<std::string> sel;
        long command;
        bool enabled;
    } const cases[] = {
        {{}, kCmdUpdate, false},
        {{}, kCmdRescan, true},
        {{}, kCmdLogin, true},
        {{}, kCmdStop, false},
        {{"a.c"}, kCmdUpdate, true},
        {{"a.c"}, kCmdUpdate + 100, true},
        {{"a.c"}, kCmdAdd, false},
        {{"a.c"}, kCmdMoveToTrash, true},
        {{"a.c"}, kCmdMarkResolved, false},
        {{"a.c"}, kCmdOpenInDesktop, true},
        {{"a.c"}, kCmdRevealInDesktop, true},
        {{"a.c"}, kCmdShowDiff, false},
        {{"a.c"}, kCmdRelease, false},
        {{"a.c"}, kCmdEdit, true},
        {{"a.c"}, kCmdUnedit, false},
        {{"a.c", "b.c"}, kCmdRetrieve, true},
        {{"a.c", "b.c"}, kCmdRetrieve + 100, false}, // the variant takes one
        {{"a.c", "b.c"}, kCmdRevealInDesktop, false},
        {{"a.c", "unknown.txt"}, kCmdUpdate, false}, // something outside CVS
        {{"a.c", "unknown.txt"}, kCmdMoveToTrash, true},
        {{"a.c", "unknown.txt"}, kCmdAdd, false},
        {{"unknown.txt"}, kCmdAdd, true},
        {{"unknown.txt"}, kCmdOpenInDesktop, true},
        {{"unknown.txt"}, kCmdUpdate, false},
        {{"lost.c"}, kCmdMoveToTrash, false},
        {{"lost.c"}, kCmdOpenInDesktop, false},
        {{"lost.c"}, kCmdUpdate, true},
        {{"c.c"}, kCmdMarkResolved, true},
        {{"c.c"}, kCmdShowConflicts, true},
        {{"c.c", "a.c"}, kCmdMarkResolved, false},
        {{""}, kCmdMoveToTrash, false}, // the sandbox's own row
        {{""}, kCmdUpdate, true},
        {{"sub"}, kCmdRelease, true},
        {{"sub"}, kCmdRetrieve, false},
        {{"sub", "a.c"}, kCmdRelease, false},
        {{"sub", "unknown.txt"}, kCmdAdd, false}, // a folder and a file
        {{"sub/s.c", "a.c"}, kCmdCheckoutSelection, true}, // one command per item
        {{"sub/s.c"}, kCmdCheckoutSelection, true},
        {{"unknown.txt"}, kCmdCheckoutSelection, false},
    };
    // The selection is replaced whole in every case, so no case inherits state from the one
    // before; the message lists the selected paths so a failing case can be identified.
    for (SCase const& c : cases) {
        face.selected = c.sel;
        SCommandStatus st;
        s->FindCommandStatus(c.command, st);
        std::string shown;
        for (auto const& p : c.sel)
            shown += "'" + p + "' ";
        EXPECT_EQ(st.enabled, c.enabled) << "command " << c.command << " on " << shown;
    }

    // While an operation runs only Stop is left.
    face.selected = {"a.c"};
    // While busy, every listed command turns off, including Rescan and Login, which need no
    // selection.
    s->WaitForThread();
    for (long const command : {kCmdUpdate, kCmdRescan, kCmdMoveToTrash, kCmdLogin}) {
        SCommandStatus st;
        s->FindCommandStatus(command, st);
        EXPECT_FALSE(st.enabled) << command;
    }
    SCommandStatus stop;
    s->FindCommandStatus(kCmdStop, stop);
    EXPECT_TRUE(stop.enabled);
    // Stop only sets the operation status to kAbort and does not end the thread, so ThreadFinished
    // is still needed afterwards.
    s->ObeyCommand(kCmdStop, nullptr);
    EXPECT_EQ(s->CVSOperationStatus(), CCVSThreadBreaker::kAbort);
    s->ThreadFinished();

    // The filter commands carry their check marks.
    s->ObeyCommand(kCmdHideMatching, nullptr);
    SCommandStatus hide, show;
    s->FindCommandStatus(kCmdHideMatching, hide);
    s->FindCommandStatus(kCmdShowMatching, show);
    EXPECT_EQ(hide.mark, kMarkCheck);
    EXPECT_EQ(show.mark, kMarkNone);
    EXPECT_TRUE(show.enabled);
}

TEST_F(SessionTest, AnOperationNotBuiltYetSaysSoAndAnEnteredOneGetsTheProfile)
{
    Mixed(P("sb"));
    AddMatchingProfile();
    CCVSSession* s = Open(P("sb"));
    ASSERT_NE(s, nullptr);
    FaceOf(s).selected = {"a.c"};
    // With an empty table, a command that has no entry shows the "not available yet" alert and
    // asks for no login.
    CSessionCommandTable table;
    s->SetCommandTable(&table);
    EXPECT_TRUE(s->ObeyCommand(kCmdCommit, nullptr));
    EXPECT_EQ(LastAlert(), "Commit is not available yet in this version of Fennelwright.");
    EXPECT_EQ(mHost.prompts, 0);

    std::vector<std::string> seen;
    // The entry is called with the profile found for the operation and with the command number
    // exactly as given, variant included.
    table.Enter(kCmdUpdate, [&](CCVSSession& session, long command) {
        seen.push_back(std::string(session.OperationProfile().Description().c_str()) + " " + std::to_string(command));
        // What the operation copies into its thread is the tree's selection.
        EXPECT_TRUE(session.Top()->FindFile("a.c")->mSelected);
    });
    EXPECT_TRUE(s->ObeyCommand(kCmdUpdate + 100, nullptr));
    EXPECT_EQ(seen, std::vector<std::string>{"main 1103"});

    // No profile for the sandbox: the user is told, nothing starts.
    mHost.profiles.clear();
    mAlerts.Forget();
    EXPECT_TRUE(s->ObeyCommand(kCmdUpdate, nullptr));
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(LastAlert(),
              "Can't find suitable login profile for \xD2/cvs/mod\xD3. Please check the logins category of "
              "the preferences.");
}

TEST_F(SessionTest, TheProfileIsFoundAgainAfterTheLoginDialog)
{
    Mixed(P("sb"));
    AddMatchingProfile("main");
    CCVSSession* s = Open(P("sb"));
    ASSERT_NE(s, nullptr);
    FaceOf(s).selected = {"a.c"};
    CSessionCommandTable table;
    std::string taken;
    table.Enter(kCmdUpdate,
                [&](CCVSSession& session, long) { taken = session.OperationProfile().Description().c_str(); });
    s->SetCommandTable(&table);
    // The dialog puts another profile in front of the sandbox's: the index
    // it was opened with now names that one.
    mHost.duringPrompt = [this] {
        auto* other = new CLoginProfile;
        other->SetDescription("aaa other server");
        other->SetHost("elsewhere");
        other->SetRoot("/cvs");
        other->SetPassword("secret");
        // The copy is taken before clear, so the sandbox's profile survives whatever clear does
        // with the old entries.
        CLoginProfile* main = new CLoginProfile(*mHost.profiles[0]);
        mHost.profiles.clear();
        mHost.profiles.append(other);
        mHost.profiles.append(main);
    };
    s->ObeyCommand(kCmdUpdate, nullptr);
    EXPECT_EQ(taken, "main");
}

TEST_F(SessionTest, ShowingResultsOfMoreThanThreeFilesAsksFirst)
{
    CSandboxBuilder b(P("sb"));
    for (char c = '1'; c <= '4'; ++c)
        b.File(std::string("f") + c, "x\n");
    b.Write();
    CCVSSession* s = Open(P("sb"));
    ASSERT_NE(s, nullptr);
    for (char c = '1'; c <= '4'; ++c) {
        std::string const result = P(std::string("diff") + c);
        auto* spec = new FSSpec;
        // fnfErr is expected because the result file does not exist yet; Save creates it at spec,
        // which is allocated on the heap and attached to the node with SetSpec.
        ASSERT_EQ(FSMakeFSSpecFromPath(result, spec), fnfErr);
        CSimpleLineBozo doc(0, spec);
        doc.SetTitle(CString("Diff"));
        doc.AddLine(CSimpleLineBozo::kLineAdded, "x");
        doc.Save();
        s->Top()->FindFile(CString((std::string("f") + c).c_str()))->SetSpec(kSpecDiff, spec);
    }
    // Three selected files open without a question. Four exceed the limit of three and bring up
    // one OK/Cancel alert that names the count.
    std::string const ask = "You have selected 4 files. Do you really want to open windows for all of them?";
    FaceOf(s).selected = {"f1", "f2", "f3"};
    mAlerts.Forget();
    s->ObeyCommand(kCmdShowDiff, nullptr);
    EXPECT_TRUE(mAlerts.Shown().empty());
    // Each window is titled with the document title followed by the file name.
    EXPECT_EQ(FaceOf(s).opened, (std::vector<std::string>{"Diff f1", "Diff f2", "Diff f3"}));

    FaceOf(s).selected = {"f1", "f2", "f3", "f4"};
    FaceOf(s).opened.clear();
    mAlerts.Forget();
    // Answer 2 cancels, so there is exactly one alert and no windows. The next call sets no answer
    // and opens all four.
    mAlerts.Answer(2);
    s->ObeyCommand(kCmdShowDiff, nullptr);
    ASSERT_EQ(mAlerts.Shown().size(), 1u); // cancelled: nothing more
    EXPECT_EQ(mAlerts.Shown()[0], std::make_pair(short(kAlertOKCancel), ask));
    EXPECT_TRUE(FaceOf(s).opened.empty());
    s->ObeyCommand(kCmdShowDiff, nullptr); // OK this time
    EXPECT_EQ(4u, FaceOf(s).opened.size());

    // Forgetting the results removes their files.
    s->ObeyCommand(kCmdForgetDiffs, nullptr);
    EXPECT_FALSE(Exists(P("diff1")));
    EXPECT_FALSE(Exists(P("diff4")));
    // Besides deleting the files, forgetting clears each node's diff spec.
    EXPECT_EQ(s->Top()->FindFile("f1")->Spec(kSpecDiff), nullptr);
}

TEST_F(SessionTest, MarkingAConflictResolvedAsksAndIsSaved)
{
    Mixed(P("sb"));
    CCVSSession* s = Open(P("sb"));
    ASSERT_NE(s, nullptr);
    FaceOf(s).selected = {"c.c"};
    // Answer 2 declines and the conflict mark stays; answer 1 below accepts and clears it.
    mAlerts.Answer(2);
    s->ObeyCommand(kCmdMarkResolved, nullptr);
    EXPECT_EQ(LastAlert(), "Are you sure there is no conflict in file \xD2"
                           "c.c\xD3 anymore?");
    EXPECT_FALSE(s->Top()->FindFile("c.c")->mConflict.Empty());

    mAlerts.Answer(1);
    s->ObeyCommand(kCmdMarkResolved, nullptr);
    EXPECT_TRUE(s->Top()->FindFile("c.c")->mConflict.Empty());
    // On disk too: a fresh scan agrees.
    bool ok = false;
    // A tree built freshly from disk, apart from the session's own tree, shows that the change was
    // written to disk.
    std::unique_ptr<CCVSVInfTree> fresh(NewSandboxTree(P("sb"), ok));
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(SandboxTop(fresh.get())->FindFile("c.c")->mConflict.Empty());
    EXPECT_EQ(SandboxTop(fresh.get())->NumConflicts(true), 0u);
}

TEST_F(SessionTest, TrashTakesTheFileWithItsSidecarAndAsksPerItem)
{
    Mixed(P("sb"));
    // A Mac file: type and creator in its sidecar.
    std::ofstream(P("sb/unknown.txt")) << "mac";
    FSSpec spec;
    ASSERT_EQ(FSMakeFSSpecFromPath(P("sb/unknown.txt"), &spec), noErr);
    FInfo info{};
    info.fdType = 0x54455854;    // 'TEXT'
    info.fdCreator = 0x74747874; // 'ttxt'
    // Setting the Finder info creates the AppleDouble ._ file next to the data file, and the trash
    // must move that file along with it.
    ASSERT_EQ(FSpSetFInfo(spec, &info), noErr);
    ASSERT_TRUE(Exists(P("sb/._unknown.txt")));

    CCVSSession* s = Open(P("sb"));
    ASSERT_NE(s, nullptr);
    CFakeFace& face = FaceOf(s);

    // One item: OK or Cancel. Cancel keeps it.
    face.selected = {"unknown.txt"};
    // A single item gets an OK/Cancel question that names it; Cancel leaves the file where it is.
    mAlerts.Answer(2);
    s->ObeyCommand(kCmdMoveToTrash, nullptr);
    EXPECT_EQ(mAlerts.Shown().back(),
              std::make_pair(short(kAlertOKCancel),
                             std::string("Are you sure you want to move \xD2unknown.txt\xD3 to the trash?")));
    EXPECT_TRUE(Exists(P("sb/unknown.txt")));

    mAlerts.Answer(1);
    // A successful trash rescans the tree once, so the node is gone from Top afterwards.
    int const rescans = face.rescans;
    s->ObeyCommand(kCmdMoveToTrash, nullptr);
    EXPECT_FALSE(Exists(P("sb/unknown.txt")));
    EXPECT_FALSE(Exists(P("sb/._unknown.txt")));
    // The Trash sits under the XDG_DATA_HOME set in SetUp: files/ holds the data and its sidecar,
    // and info/<name>.trashinfo records the original path on a Path= line.
    std::string const trash = P("data/Trash");
    EXPECT_EQ(Read(trash + "/files/unknown.txt"), "mac");
    EXPECT_TRUE(Exists(trash + "/files/._unknown.txt"));
    std::string const restore = Read(trash + "/info/unknown.txt.trashinfo");
    EXPECT_NE(restore.find("Path=" + P("sb/unknown.txt")), std::string::npos) << restore;
    EXPECT_EQ(face.rescans, rescans + 1);
    EXPECT_EQ(s->Top()->FindFile("unknown.txt"), nullptr);

    // Several: three-way, and stop ends the walk.
    face.selected = {"a.c", "b.c"};
    // Two items get a three-way alert; answer 3 stops the walk before anything is moved.
    mAlerts.Answer(3);
    s->ObeyCommand(kCmdMoveToTrash, nullptr);
    EXPECT_EQ(mAlerts.Shown().back().first, kAlertThreeWay);
    EXPECT_TRUE(Exists(P("sb/a.c")));
    EXPECT_TRUE(Exists(P("sb/b.c")));

    // Without the confirmation both go.
    mHost.confirmTrash = false;
    mAlerts.Forget();
    s->ObeyCommand(kCmdMoveToTrash, nullptr);
    EXPECT_TRUE(mAlerts.Shown().empty());
    EXPECT_FALSE(Exists(P("sb/a.c")));
    EXPECT_FALSE(Exists(P("sb/b.c")));
    // Files under CVS gone from disk are lost now.
    EXPECT_TRUE(s->Top()->FindFile("a.c")->mLost);
}

TEST_F(SessionTest, RerootUsesTheProfilesEffectivePortSoItStillMatchesAfterwards)
{
    Mixed(P("sb"));
    AddMatchingProfile("current");
    auto* other = new CLoginProfile;
    other->SetDescription("other");
    other->SetHost("newhost");
    other->SetUser("me");
    other->SetRoot("/repo");
    other->SetPort(7777);           // stored, but not used:
    other->SetUseDefaultPort(true); // the method's default 2401 is
    mHost.profiles.append(other);

    CCVSSession* s = Open(P("sb"));
    ASSERT_NE(s, nullptr);
    // The sandbox's connection matches the first profile only.
    EXPECT_TRUE(s->ProfileIsCurrent(*mHost.profiles[0]));
    EXPECT_FALSE(s->ProfileIsCurrent(*other));
    EXPECT_STREQ(CCVSSession::RerootCaption(true), "The above Login Profile is currently used and has these settings:");

    // Cancel in the dialog: nothing.
    mHost.rerootChoice = -1;
    s->ObeyCommand(kCmdReroot, nullptr);
    // The dialog opens with index 0, the profile currently in use, preselected.
    EXPECT_EQ(mHost.preselected, 0);
    EXPECT_STREQ(s->CVSHost().c_str(), "h");

    // The risk question, then the new settings everywhere, on disk too.
    mHost.rerootChoice = 1;
    mAlerts.Answer(1);
    s->ObeyCommand(kCmdReroot, nullptr);
    EXPECT_EQ(LastAlert(), "Changing the CVS settings for the selected sandbox folder is risky. If you are not "
                           "completely sure what you are doing, you should cancel this operation.");
    EXPECT_STREQ(s->CVSHost().c_str(), "newhost");
    EXPECT_EQ(s->CVSPort(), 2401);
    EXPECT_STREQ(s->Top()->FindFile("sub")->CVSRoot().c_str(), "/repo");
    EXPECT_EQ(GetConnection(mHost.profiles, s->CVSUser(), s->CVSHost(), s->CVSRoot(), s->CVSPort()), 1);
    EXPECT_TRUE(s->ProfileIsCurrent(*other));

    // A stale index from the dialog is not used.
    mHost.rerootChoice = 9;
    s->ObeyCommand(kCmdReroot, nullptr);
    EXPECT_STREQ(s->CVSHost().c_str(), "newhost");
}

TEST_F(SessionTest, RescanShowsOutsideChangesAndKeepsSelectionExpansionAndTouch)
{
    Mixed(P("sb"));
    CCVSSession* s = Open(P("sb"));
    ASSERT_NE(s, nullptr);
    CFakeFace& face = FaceOf(s);
    EXPECT_EQ(s->Top()->NumModified(true), 1u);
    // The collapsed sub, the selected a.c and the touch on a.c must all survive the rescans below.
    s->Top()->FindFile("sub")->TellExpanded(false);
    face.selected = {"a.c"};
    s->ObeyCommand(kCmdTouch, nullptr);
    ASSERT_TRUE(s->Top()->FindFile("a.c")->mTouched);

    // Outside the program: a file changed, one deleted, one new.
    std::ofstream(P("sb/b.c")) << "changed\n";
    struct stat st {};
    ::stat(P("sb/b.c").c_str(), &st);
    // Both timestamps are moved 50 seconds past the current modification time, so b.c's time
    // surely differs from the one recorded at checkout.
    struct timespec const times[2] = {{st.st_mtime + 50, 0}, {st.st_mtime + 50, 0}};
    ::utimensat(AT_FDCWD, P("sb/b.c").c_str(), times, 0);
    std::filesystem::remove(P("sb/sub/s.c"));
    std::ofstream(P("sb/new.txt")) << "new\n";

    // Three rounds show that repeated rescans agree. Each returns false, replaces the tree once
    // and carries over selection, touch and the collapsed folder.
    for (int round = 0; round < 3; ++round) {
        int const before = face.rescans;
        EXPECT_FALSE(s->RebuildView());
        EXPECT_EQ(face.rescans, before + 1);
        CCVSVInfTree* top = s->Top();
        EXPECT_EQ(top->NumModified(true), 3u); // m.c, b.c and the touched a.c
        // The two lost files are lost.c and the deleted sub/s.c.
        EXPECT_EQ(top->NumLost(true), 2u);
        ASSERT_NE(top->FindFile("new.txt"), nullptr);
        EXPECT_FALSE(top->FindFile("new.txt")->InCVS());
        EXPECT_TRUE(top->FindFile("a.c")->mSelected);
        EXPECT_TRUE(top->FindFile("a.c")->mTouched);
        EXPECT_FALSE(top->FindFile("b.c")->mSelected);
        EXPECT_EQ(top->FindFile("sub")->Contents()->mExpanded, 0);
    }

    // While an operation runs the rescan waits.
    s->WaitForThread();
    int const before = face.rescans;
    // While busy, RebuildView returns true and only records a pending rebuild; no rescan reaches
    // the face.
    EXPECT_TRUE(s->RebuildView());
    EXPECT_TRUE(s->RebuildPending());
    EXPECT_EQ(face.rescans, before);
    s->ThreadFinished();
}

TEST_F(SessionTest, ASandboxThatVanishedClosesOnRescan)
{
    Mixed(P("sb"));
    CCVSSession* s = Open(P("sb"));
    ASSERT_NE(s, nullptr);
    CFakeFace& face = FaceOf(s);
    std::filesystem::remove_all(P("sb"));
    // With the folder gone the refresh fails. An alert names the sandbox, then the session closes
    // and its face gets SessionGone.
    s->ObeyCommand(kCmdRescan, nullptr);
    EXPECT_EQ(LastAlert(), "For some reason sandbox \xD2" + P("sb") + "\xD3 could not be refreshed.");
    EXPECT_TRUE(face.gone);
    EXPECT_TRUE(CCVSSession::Sessions().empty());
}

TEST_F(SessionTest, TheWindowStaysWhileAnOperationRuns)
{
    Mixed(P("sb"));
    CCVSSession* s = Open(P("sb"));
    ASSERT_NE(s, nullptr);
    // An idle session lets its window close. A busy one refuses with an alert that names the
    // window, and it refuses to quit as well.
    EXPECT_TRUE(s->AllowSubRemoval("Sandbox x"));
    s->WaitForThread();
    EXPECT_FALSE(s->AllowSubRemoval("Sandbox x"));
    EXPECT_EQ(LastAlert(), "You can't close window \xD2Sandbox x\xD3 now. A CVS operation is still under way.");
    EXPECT_FALSE(s->AttemptQuitSelf());
    s->ThreadFinished();
}

TEST_F(SessionTest, TheEffectiveUserFallsBackToTheLocalOne)
{
    // An empty user in the sandbox makes the session fall back to the local user name.
    CSandboxBuilder(P("sb"), {.user = ""}).Write();
    CCVSSession* s = Open(P("sb"));
    ASSERT_NE(s, nullptr);
    // Without a terminal and without the variables, the password database
    // still knows the user.
    char const* logname = std::getenv("LOGNAME");
    char const* user = std::getenv("USER");
    std::string const savedL = logname ? logname : "", savedU = user ? user : "";
    // LOGNAME and USER are unset only around the LocalUserName call and restored right after it,
    // so the lookup has to fall back past them.
    unsetenv("LOGNAME");
    unsetenv("USER");
    std::string const name = LocalUserName();
    if (logname)
        setenv("LOGNAME", savedL.c_str(), 1);
    if (user)
        setenv("USER", savedU.c_str(), 1);
    EXPECT_FALSE(name.empty());
    EXPECT_FALSE(s->AskEffectiveUser().Empty());
}

} // namespace
