// Result windows opened from the sandbox window of a real session: the log and
// the annotation that the real operations left, a diff and a merge conflict
// the real cvs made. Each show command opens its window once and brings it
// back to the front when asked again; the windows step through their changes
// and conflicts; a result window hands the sandbox commands on with its own
// file; the stepping commands stay while an operation runs; the inspector
// follows the selection.

#include "UiScene.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTreeView>
#include <fstream>
#include <sstream>

#include "../engine/ThreadScene.h"
#include "CvsResults.h"
#include "CvsRig.h"
#include "SandboxBuilder.h"
#include "ScratchFolder.h"
#include "documents/DiffBozo.h"
#include "filesystem/FileSystemUtils.h"
#include "foundation/CommandNumbers.h"
#include "platform/MacFiles.h"
#include "platform/Threads.h"
#include "sandbox/CVSVInfTree.h"
#include "session/CVSSession.h"
#include "ui/CVSSessionView.h"
#include "ui/CVSSessionWindow.h"
#include "ui/Inspector.h"
#include "ui/results/InfoWindow.h"
#include "ui/results/LogWindow.h"

using namespace uitest;

namespace {

fwtest::CvsResults const& Results()
{
    static fwtest::CvsResults const results = fwtest::MakeCvsResults(fwtest::CvsRig::Shared());
    return results;
}

std::string Lines200()
{
    std::string out;
    for (int i = 1; i <= 200; ++i)
        out += "line " + std::to_string(i) + "\n";
    return out;
}

class ShowResultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mScratch.Ok());
        ASSERT_TRUE(Results().ok) << Results().error;
        fwtest::CvsRig& rig = fwtest::CvsRig::Shared();
        ASSERT_TRUE(rig.Ok()) << rig.Error();
        static int sModules = 0;
        std::string const module = "uishow" + std::to_string(++sModules);
        std::string const conflicted = fwtest::ReadFile(Results().conflictPath);
        ASSERT_TRUE(rig.AddModule(
            module,
            {{"a.txt", Lines200()}, {"b.txt", conflicted}, {"c.txt", "c\n"}, {"d.txt", "d\n"}, {"sub/e.txt", "e\n"}}));
        fwtest::CSandboxBuilder b(mScratch / "sb",
                                  {.root = rig.Repo(), .user = "", .host = "", .port = 0, .module = module});
        b.File("a.txt", Lines200());
        // What "cvs update" left of a merge with two conflicts.
        b.File("b.txt", conflicted, fwtest::EFileState::kUpToDate, {.conflict = "Result of merge"});
        b.File("c.txt", "c\n");
        b.File("d.txt", "d\n");
        b.File("sub/e.txt", "e\n");
        b.Write();
        mScene.App().Profiles().clear();
        mScene.App().Profiles().insert(new CLoginProfile(fwtest::LocalProfile(rig.Repo())));
        CCVSSession* s = mScene.App().OpenDocument(mScratch / "sb");
        ASSERT_NE(s, nullptr);
        mWindow = dynamic_cast<CCVSSessionWindow*>(s->Face());
        ASSERT_NE(mWindow, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mWindow));
    }
    void TearDown() override
    {
        for (CWindow* w : std::vector<CWindow*>(CWindow::AllWindows()))
            if (dynamic_cast<CInfoWindow*>(w) || dynamic_cast<CCVSSessionWindow*>(w))
                delete w;
    }

    CCVSSession* Session() const { return mWindow->Session(); }
    CCVSVInfTree* Node(char const* name) const { return Session()->Top()->FindFile(CString(name)); }
    CLongFSSpec Spec(char const* name) const
    {
        CLongFSSpec spec;
        EXPECT_EQ(noErr, Node(name)->LongFileFSSpec(spec)) << name;
        return spec;
    }
    void Select(std::vector<char const*> const& names)
    {
        mWindow->SelectWindow();
        mWindow->ExposeAndSelect(Node(names.front()));
        for (char const* n : names)
            mWindow->Tree()->selectionModel()->select(mWindow->Model()->IndexOf(Node(n)),
                                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
        CCommander::SetTarget(mWindow);
    }
    // Runs a command from the sandbox window on the selection and waits for
    // the operation it starts.
    void Run(long command, std::vector<char const*> const& names)
    {
        Select(names);
        ASSERT_TRUE(CCommander::ProcessCommandStatus(command).enabled) << command;
        CCommander::ProcessCommand(command);
        ASSERT_TRUE(WaitUntil([&] { return Session()->HasNoThreads() && CThread::Count() == 0; }, 60000));
    }
    // A diff of a.txt as the real cvs printed it, kept as the file's diff.
    void KeepDiff(char const* name)
    {
        FSSpec spec{};
        CreateNewFSSpec(spec, kNewSpecInTempFolder);
        CDiffBozo doc(8, &spec);
        std::istringstream in(Results().diff);
        for (std::string line; std::getline(in, line);)
            doc.AddDiffLine(line);
        doc.Finish();
        doc.Save();
        Node(name)->SetSpec(kSpecDiff, new FSSpec(spec));
    }
    // The open result windows of a kind.
    static std::vector<CInfoWindow*> Windows(short kind)
    {
        std::vector<CInfoWindow*> out;
        for (CWindow* w : CWindow::WindowList())
            if (auto* i = dynamic_cast<CInfoWindow*>(w); i && i->Kind() == kind)
                out.push_back(i);
        return out;
    }
    // The command from the menu of the window in front, as the user chooses it.
    static void Choose(QWidget* window, long command)
    {
        for (QMenu* m : window->findChildren<QMenu*>())
            for (QAction* a : m->actions())
                if (a->property("fwCommand").toLongLong() == command) {
                    if (auto* commander = dynamic_cast<CCommander*>(window))
                        CCommander::SetTarget(commander);
                    emit m->aboutToShow();
                    ASSERT_TRUE(a->isEnabled()) << command;
                    a->trigger();
                    Flush();
                    return;
                }
        FAIL() << "no menu item " << command;
    }
    // Closed windows are deleted when the event loop comes round.
    static void Flush()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static bool Enabled(CInfoWindow* w, long command)
    {
        CCommander::SetTarget(w);
        return CCommander::ProcessCommandStatus(command).enabled;
    }
    // The line below the top after each Next until it stops, then after each
    // Previous until it stops.
    static std::pair<std::vector<std::string>, std::vector<std::string>> Steps(CInfoWindow* w)
    {
        // Three lines on screen: the document is taller than the view.
        w->View()->setFixedHeight(w->View()->LineHeight() * 3 + 2 * w->View()->frameWidth());
        QCoreApplication::processEvents();
        w->View()->ScrollToTopLine(0);
        std::pair<std::vector<std::string>, std::vector<std::string>> out;
        for (long cmd : {kCmdNextHilit, kCmdPreviousHilit}) {
            auto& seen = cmd == kCmdNextHilit ? out.first : out.second;
            for (int i = 0; i < 12; ++i) {
                long const before = w->View()->TopLine();
                CCommander::SetTarget(w);
                CCommander::ProcessCommand(cmd);
                QCoreApplication::processEvents();
                if (w->View()->TopLine() == before)
                    break;
                seen.push_back(std::string(w->View()->Lines().Text(w->View()->TopLine() + 1)));
            }
        }
        return out;
    }

    fwtest::CScratchFolder mScratch{"fw-showres"};
    AppScene mScene;
    CCVSSessionWindow* mWindow = nullptr;
};

TEST_F(ShowResultsTest, EachShowCommandOpensItsWindowOnceAndRaisesItAgain)
{
    Run(kCmdAnnotate, {"a.txt"}); // logs the file as well
    ASSERT_NE(nullptr, Node("a.txt")->Spec(kSpecLog));
    ASSERT_NE(nullptr, Node("a.txt")->Spec(kSpecAnnotate));
    KeepDiff("a.txt");
    struct {
        long command;
        char const* file;
        short kind;
        std::string title;
    } const shows[] = {
        {kCmdShowLog, "a.txt", kWindowLog, "Log of a.txt"},
        {kCmdShowDiff, "a.txt", kWindowDiff, "Diff "}, // the diff's own heading first
        {kCmdShowAnnotation, "a.txt", kWindowAnnotation, "Annotation for "},
        {kCmdShowConflicts, "b.txt", kWindowConflicts, "Conflicts in b.txt"},
    };
    for (int round = 0; round < 4; ++round) {
        for (auto const& show : shows) {
            Select({show.file});
            Choose(mWindow, show.command);
            std::vector<CInfoWindow*> const open = Windows(show.kind);
            ASSERT_EQ(1u, open.size()) << show.title << " round " << round;
            CInfoWindow* w = open.front();
            EXPECT_TRUE(w->File() == Spec(show.file));
            EXPECT_TRUE(w->Title().starts_with(show.title)) << w->Title();
            EXPECT_TRUE(w->Title().ends_with(std::string(" ") + show.file)) << w->Title();
            EXPECT_TRUE(w->PathLabel()->text().endsWith(QStringLiteral(":") + show.file));
            EXPECT_EQ(CWindow::Active(), w);
            // Listed right below its sandbox.
            auto const& list = CWindow::WindowList();
            auto at = std::find(list.begin(), list.end(), w);
            ASSERT_NE(at, list.begin());
            EXPECT_EQ(mWindow, *(at - 1));

            // Asked again from the sandbox, and from the window itself: the same one comes to the front.
            Select({show.file});
            Choose(mWindow, show.command);
            EXPECT_EQ(std::vector<CInfoWindow*>{w}, Windows(show.kind));
            EXPECT_EQ(CWindow::Active(), w);
            Choose(w, show.command);
            EXPECT_EQ(std::vector<CInfoWindow*>{w}, Windows(show.kind));
        }
        EXPECT_EQ(4u, Windows(kWindowLog).size() + Windows(kWindowDiff).size() + Windows(kWindowAnnotation).size() +
                          Windows(kWindowConflicts).size());
        // The annotation window from the log window: handed on with its file.
        if (round == 1) {
            for (CInfoWindow* w : Windows(kWindowAnnotation))
                w->close();
            Flush();
            Choose(Windows(kWindowLog).front(), kCmdShowAnnotation);
            ASSERT_EQ(1u, Windows(kWindowAnnotation).size());
            EXPECT_TRUE(Windows(kWindowAnnotation).front()->File() == Spec("a.txt"));
        }
        // Closed windows go; the next round opens them anew.
        for (short kind : {kWindowLog, kWindowDiff, kWindowAnnotation, kWindowConflicts})
            for (CInfoWindow* w : Windows(kind))
                w->close();
        Flush();
        EXPECT_TRUE(Windows(kWindowLog).empty());
    }
    // A file without a stored diff opens nothing, by menu or by Return.
    Select({"c.txt"});
    EXPECT_FALSE(CCommander::ProcessCommandStatus(kCmdShowDiff).enabled);
    QTest::keyClick(mWindow->Tree(), Qt::Key_Return);
    EXPECT_TRUE(Windows(kWindowDiff).empty());
    // Return on a file with one opens it; Alt+Return shows the conflicts.
    Select({"a.txt"});
    QTest::keyClick(mWindow->Tree(), Qt::Key_Return);
    EXPECT_EQ(1u, Windows(kWindowDiff).size());
    Select({"b.txt"});
    QTest::keyClick(mWindow->Tree(), Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(1u, Windows(kWindowConflicts).size());
    // A double click does what Return does.
    Windows(kWindowDiff).front()->close();
    Flush();
    Select({"a.txt"});
    QModelIndex const a = mWindow->Model()->IndexOf(Node("a.txt"));
    QPoint const at = mWindow->Tree()->visualRect(a.siblingAtColumn(1)).center();
    QTest::mouseClick(mWindow->Tree()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(mWindow->Tree()->viewport(), Qt::LeftButton, {}, at);
    Flush();
    EXPECT_EQ(1u, Windows(kWindowDiff).size());
}

TEST_F(ShowResultsTest, ManyFilesAskFirstAndOpenStepped)
{
    Run(kCmdLog, {"a.txt", "b.txt", "c.txt", "d.txt"});
    // The only log window, moved: its place is the kind's from now on.
    Select({"a.txt"});
    Choose(mWindow, kCmdShowLog);
    ASSERT_EQ(1u, Windows(kWindowLog).size());
    QPoint const stored(140, 90);
    Windows(kWindowLog).front()->move(stored);
    ASSERT_TRUE(
        WaitUntil([&] { return mScene.App().Prefs().GetResource(FourCC("WGeo"), kWindowLog).has_value(); }, 5000));
    Windows(kWindowLog).front()->close();
    Flush();
    for (int round = 0; round < 3; ++round) {
        mScene.Alerts().Forget();
        mScene.Alerts().Answer(2); // Cancel
        Select({"a.txt", "b.txt", "c.txt", "d.txt"});
        Choose(mWindow, kCmdShowLog);
        ASSERT_EQ(1u, mScene.Alerts().Shown().size());
        EXPECT_EQ("You have selected 4 files. Do you really want to open windows for all of them?",
                  mScene.Alerts().Shown()[0].second);
        EXPECT_TRUE(Windows(kWindowLog).empty());

        Select({"a.txt", "b.txt", "c.txt", "d.txt"});
        Choose(mWindow, kCmdShowLog);
        std::vector<CInfoWindow*> const open = Windows(kWindowLog);
        ASSERT_EQ(4u, open.size());
        // Newest first below the sandbox; each stepped from the first.
        std::vector<QPoint> offsets;
        for (auto it = open.rbegin(); it != open.rend(); ++it)
            offsets.push_back((*it)->pos() - stored);
        EXPECT_EQ((std::vector<QPoint>{{0, 0}, {25, 20}, {50, 40}, {-10, 20}}), offsets);
        for (CInfoWindow* w : open)
            w->close();
        Flush();

        // Three files open without asking.
        mScene.Alerts().Forget();
        Select({"a.txt", "c.txt", "d.txt"});
        Choose(mWindow, kCmdShowLog);
        EXPECT_TRUE(mScene.Alerts().Shown().empty());
        EXPECT_EQ(3u, Windows(kWindowLog).size());
        for (CInfoWindow* w : Windows(kWindowLog))
            w->close();
        Flush();
    }
}

TEST_F(ShowResultsTest, DiffAndConflictWindowsStepThroughEveryHunkAndConflictInOrder)
{
    KeepDiff("a.txt");
    for (int round = 0; round < 3; ++round) {
        Select({"a.txt"});
        Choose(mWindow, kCmdShowDiff);
        ASSERT_EQ(1u, Windows(kWindowDiff).size());
        auto const diff = Steps(Windows(kWindowDiff).front());
        // The three hunks (lines 10-12 changed, 100 removed, two added after
        // 180): the old lines and the new lines of the change, then the other
        // two; back again to the top.
        ASSERT_GE(diff.first.size(), 4u);
        EXPECT_EQ((std::vector<std::string>{"line 10", "changed 10", "line 100", "added A"}),
                  std::vector<std::string>(diff.first.begin(), diff.first.begin() + 4));
        EXPECT_LE(diff.first.size(), 5u) << "the last step reaches the end of the image and stops";
        EXPECT_EQ(diff.first.size(), diff.second.size());
        EXPECT_EQ(0, Windows(kWindowDiff).front()->View()->TopLine()) << "Previous stops at the top";

        // With "Diff Scroll Mode" a new window opens at its first difference.
        mScene.App().Prefs().mValues.diffScrollMode = round % 2;
        Select({"b.txt"});
        Choose(mWindow, kCmdShowConflicts);
        ASSERT_EQ(1u, Windows(kWindowConflicts).size());
        CInfoShowBase* view = Windows(kWindowConflicts).front()->View();
        if (round % 2) {
            EXPECT_TRUE(WaitUntil([&] { return view->TopLine() == 3; }, 2000)) << view->TopLine();
            EXPECT_EQ("<<<<<<< a.txt", std::string(view->Lines().Text(4)));
        } else {
            EXPECT_EQ(0, view->TopLine());
        }
        auto const conflicts = Steps(Windows(kWindowConflicts).front());
        // Each marker of the two conflicts, then the end of the file.
        ASSERT_EQ(7u, conflicts.first.size());
        EXPECT_EQ((std::vector<std::string>{"<<<<<<< a.txt", "=======", ">>>>>>> 1.2", "<<<<<<< a.txt",
                                            "=======", ">>>>>>> 1.2"}),
                  std::vector<std::string>(conflicts.first.begin(), conflicts.first.begin() + 6));
        EXPECT_EQ(7u, conflicts.second.size());
        EXPECT_EQ(0, Windows(kWindowConflicts).front()->View()->TopLine());
        for (short kind : {kWindowDiff, kWindowConflicts})
            Windows(kind).front()->close();
        Flush();
    }
}

TEST_F(ShowResultsTest, AFileWithoutMarkersLosesItsConflictMarkInsteadOfOpeningAWindow)
{
    std::ofstream(mScratch / "sb/b.txt", std::ios::trunc) << "resolved by hand\n";
    Select({"b.txt"});
    Choose(mWindow, kCmdShowConflicts);
    EXPECT_TRUE(Windows(kWindowConflicts).empty());
    EXPECT_TRUE(Node("b.txt")->mConflict.Empty());
    EXPECT_EQ(mWindow->CountField(2), QStringLiteral("-"));
    // Kept: a new session reads no conflict either.
    delete mWindow;
    CCVSSession* s = mScene.App().OpenDocument(mScratch / "sb");
    ASSERT_NE(s, nullptr);
    mWindow = dynamic_cast<CCVSSessionWindow*>(s->Face());
    EXPECT_TRUE(Node("b.txt")->mConflict.Empty());
}

TEST_F(ShowResultsTest, AResultWindowActsOnItsOwnFileAndStepsWhileAnOperationRuns)
{
    Run(kCmdLog, {"a.txt"});
    KeepDiff("a.txt");
    Select({"a.txt"});
    Choose(mWindow, kCmdShowLog);
    Select({"a.txt"});
    Choose(mWindow, kCmdShowDiff);
    CInfoWindow* log = Windows(kWindowLog).front();
    CInfoWindow* diff = Windows(kWindowDiff).front();
    for (int round = 0; round < 10; ++round) {
        // The sandbox shows c.txt selected; Log from the diff window logs a.txt alone.
        Node("a.txt")->ForgetSpec(kSpecLog, false);
        Select({"c.txt"});
        diff->SelectWindow();
        Choose(diff, kCmdLog);
        // Started, and not yet run: the client thread needs the event loop.
        ASSERT_FALSE(Session()->HasNoThreads()) << round;
        for (long cmd : {long(kCmdNextHilit), long(kCmdPreviousHilit), long(kCmdNextBlock), long(kCmdPreviousBlock)})
            EXPECT_TRUE(Enabled(diff, cmd)) << cmd;
        for (long cmd : {long(kCmdNextHilit), long(kCmdPreviousHilit), long(kCmdSwapDiffRevisions)})
            EXPECT_TRUE(Enabled(log, cmd)) << cmd;
        for (long cmd :
             {long(kCmdUpdate), long(kCmdShowLog), long(kCmdShowDiff), long(kCmdDiffFromSelected), long(kCmdDiff)})
            EXPECT_FALSE(Enabled(log, cmd)) << cmd;
        EXPECT_TRUE(Enabled(diff, kCmdStop)) << "the session's own Stop is reached";
        // Stepping works meanwhile.
        CCommander::SetTarget(diff);
        diff->View()->ScrollToTopLine(0);
        EXPECT_TRUE(CCommander::ProcessCommand(kCmdNextHilit));
        ASSERT_TRUE(WaitUntil([&] { return Session()->HasNoThreads() && CThread::Count() == 0; }, 60000));
        EXPECT_NE(nullptr, Node("a.txt")->Spec(kSpecLog)) << round;
        EXPECT_EQ(nullptr, Node("c.txt")->Spec(kSpecLog)) << round;
        EXPECT_TRUE(Enabled(log, kCmdUpdate));
    }
    // The sandbox window closes: its result windows stay, with only their own commands.
    mWindow->close();
    Flush();
    mWindow = nullptr;
    ASSERT_EQ(std::vector<CInfoWindow*>{log}, Windows(kWindowLog));
    EXPECT_EQ(nullptr, log->Session());
    EXPECT_TRUE(Enabled(log, kCmdNextHilit));
    EXPECT_FALSE(Enabled(log, kCmdUpdate));
    EXPECT_TRUE(Enabled(log, kCmdQuit)) << "the application is still up the chain";
}

TEST_F(ShowResultsTest, TheInspectorFollowsTheFocus)
{
    CInspector* inspector = CInspector::Shared();
    ASSERT_NE(nullptr, inspector);
    auto path = [&] { return inspector->Fields().path; };
    std::string const folder = mScratch / "sb";
    KeepDiff("a.txt");
    for (int round = 0; round < 5; ++round) {
        Select({"a.txt"});
        EXPECT_EQ(folder + "/a.txt", path());
        Select({"c.txt"});
        EXPECT_EQ(folder + "/c.txt", path());
        Select({"a.txt", "c.txt"});
        EXPECT_EQ("-", path()) << "no single item in focus";
        Select({"d.txt"});
        Session()->RebuildView(); // new nodes, the same selection
        EXPECT_EQ(folder + "/d.txt", path());
        // A result window in front: its file.
        Select({"a.txt"});
        Choose(mWindow, kCmdShowDiff);
        Select({"c.txt"});
        CInfoWindow* diff = Windows(kWindowDiff).front();
        diff->SelectWindow();
        EXPECT_TRUE(WaitUntil([&] { return path() == folder + "/a.txt"; }, 2000)) << path();
        mWindow->SelectWindow();
        EXPECT_TRUE(WaitUntil([&] { return path() == folder + "/c.txt"; }, 2000)) << path();
        diff->close();
        Flush();
    }
}

TEST_F(ShowResultsTest, ASandboxTakenInHandsItsResultWindowsOver)
{
    // The subfolder open on its own, with the diff of its file shown.
    delete mWindow;
    CCVSSession* sub = mScene.App().OpenDocument(mScratch / "sb/sub");
    ASSERT_NE(sub, nullptr);
    mWindow = dynamic_cast<CCVSSessionWindow*>(sub->Face());
    KeepDiff("e.txt");
    Select({"e.txt"});
    Choose(mWindow, kCmdShowDiff);
    ASSERT_EQ(1u, Windows(kWindowDiff).size());
    CInfoWindow* diff = Windows(kWindowDiff).front();
    // The whole sandbox opens and takes the subfolder in.
    CCVSSession* whole = mScene.App().OpenDocument(mScratch / "sb");
    ASSERT_NE(whole, nullptr);
    QCoreApplication::processEvents();
    ASSERT_EQ(1u, CCVSSession::Sessions().size());
    mWindow = dynamic_cast<CCVSSessionWindow*>(whole->Face());
    ASSERT_EQ(std::vector<CInfoWindow*>{diff}, Windows(kWindowDiff));
    EXPECT_EQ(mWindow, diff->Session()->SandboxWindow());
    auto const& list = CWindow::WindowList();
    auto at = std::find(list.begin(), list.end(), diff);
    ASSERT_NE(at, list.begin());
    EXPECT_EQ(mWindow, *(at - 1));
    // Its commands reach the new session, with its file.
    CCVSVInfTree* e = whole->Top()->FindFile(CString("sub/e.txt"));
    ASSERT_NE(nullptr, e);
    EXPECT_NE(nullptr, e->Spec(kSpecDiff)) << "what was known about the file came along";
    CCommander::SetTarget(diff);
    EXPECT_TRUE(CCommander::ProcessCommandStatus(kCmdForgetDiffs).enabled);
    CCommander::ProcessCommand(kCmdForgetDiffs);
    EXPECT_EQ(nullptr, whole->Top()->FindFile(CString("sub/e.txt"))->Spec(kSpecDiff));
}

} // namespace
