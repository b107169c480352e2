// The result windows on documents made by the real cvs: stepping through a
// diff's changes and a merge's conflicts from the menu, the commands a window
// hands on to its session with its own file, find-as-you-type on the real
// keys, and the inspector following what it is told.
#include "UiScene.h"

#include <QAction>
#include <QPixmap>
#include <QScreen>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QStringListModel>
#include <QTabBar>
#include <QTreeWidget>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "CvsResults.h"
#include "CvsRig.h"
#include "ScratchFolder.h"
#include "documents/AnnotationBozo.h"
#include "documents/ConflictBozo.h"
#include "documents/DiffBozo.h"
#include "documents/LogOutput.h"
#include "foundation/CommandNumbers.h"
#include "platform/MacFiles.h"
#include "sandbox/CVSVInfTree.h"
#include "ui/Inspector.h"
#include "ui/results/AnnotateWindow.h"
#include "ui/results/InfoWindow.h"
#include "ui/results/InfoWindowCommands.h"
#include "ui/results/LogWindow.h"

using namespace uitest;

namespace {

// Returns the first action in any of the window's menus whose "fwCommand" property equals the
// command, or nullptr.
QAction* FindAction(QWidget* window, long command)
{
    for (QMenu* m : window->findChildren<QMenu*>())
        for (QAction* a : m->actions())
            if (a->property("fwCommand").toLongLong() == command)
                return a;
    return nullptr;
}

fwtest::CvsResults const& Results()
{
    // A function-local static: the cvs results are made once, on first use, from the shared rig
    // and then shared by every test.
    static fwtest::CvsResults const results = fwtest::MakeCvsResults(fwtest::CvsRig::Shared());
    return results;
}

CLongFSSpec FileSpec(std::string const& path)
{
    FSSpec spec;
    // A failed conversion is reported as a test failure, but the spec is still returned.
    EXPECT_EQ(noErr, FSMakeFSSpecFromPath(path, &spec)) << path;
    return CLongFSSpec(spec);
}

std::unique_ptr<CDiffBozo> DiffDocument()
{
    // Feeds the recorded diff output to a new diff document one line at a time; Finish ends the
    // document.
    auto doc = std::make_unique<CDiffBozo>(8, nullptr);
    std::istringstream in(Results().diff);
    for (std::string line; std::getline(in, line);)
        doc->AddDiffLine(line);
    doc->Finish();
    return doc;
}

// A session with one file node; it records what it is handed.
class FakeSession : public CInfoWindowSession {
public:
    explicit FakeSession(CCVSVInfTree* node) : mNode(node) {}
    // Tests set `running` to make the window behave as if an operation were in progress.
    bool HasNoThreads() const override { return !running; }
    // Every file spec maps to the one node given, which may be null.
    CCVSVInfTree* FindNode(CLongFSSpec const&) override { return mNode; }
    bool ObeyFileCommand(long command, CLongFSSpec const& file, std::string const& rev1,
                         std::string const& rev2) override
    {
        // Each handed command is appended; the file and both revisions keep only the last call.
        handed.push_back(command);
        handedFile = file;
        revisions = {rev1, rev2};
        return true;
    }
    std::vector<std::string> revisions;
    bool running = false;
    std::vector<long> handed;
    CLongFSSpec handedFile;

private:
    CCVSVInfTree* mNode;
};

// Shows the window (small, so that the document is taller than the view) and
// makes it the target of the menu commands.
void Present(CInfoWindow* w)
{
    // 520 by 200 keeps the view shorter than the documents, so stepping has to scroll; the wait
    // for exposure makes the layout real before the first step.
    w->resize(520, 200);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    w->SelectWindow();
    CCommander::SetTarget(w);
    // Lets pending layout and show events run before the first step.
    QCoreApplication::processEvents();
}

// Triggers the menu item and returns the top line afterwards.
long Step(CInfoWindow* w, long command)
{
    QAction* a = FindAction(w, command);
    EXPECT_NE(nullptr, a) << command;
    CCommander::SetTarget(w);
    // trigger runs the command at once; the events processed after it let the scroll settle before
    // TopLine is read.
    CMenuWindow::UpdateAllMenus(); // as opening the menu does
    a->trigger();
    QCoreApplication::processEvents();
    return w->View()->TopLine();
}

std::string LineBelowTop(CInfoWindow* w)
{
    // A step leaves one line of context above its target, so the line just below the top is the
    // one it landed on.
    return std::string(w->View()->Lines().Text(w->View()->TopLine() + 1));
}

TEST(ResultWindows, DiffWindowStepsThroughEveryChangeAndStopsAtTheEnds)
{
    ASSERT_TRUE(Results().ok) << Results().error;
    AppScene scene;
    // Each round opens a fresh window and steps through it, so that layout
    // that is still pending shows up as a wrong step.
    for (int round = 0; round < 5; ++round) {
        FakeSession session(nullptr);
        CInfoWindow* w = CInfoWindow::Create<SInfoLine>(kWindowDiff, FileSpec(Results().conflictPath), &session,
                                                        DiffDocument(), "Diff a.txt", &scene.App());
        Present(w);
        CInfoShowBase* view = w->View();
        // The largest top line the scroll bar allows, in whole lines.
        const long maxTop = view->verticalScrollBar()->maximum() / view->LineHeight();
        ASSERT_GT(maxTop, 0) << "the document must not fit the view";
        // Under 13, so the last run cannot be placed at the top and its step ends at maxTop.
        ASSERT_LT(maxTop, 13);
        // The runs start at 2 (old lines), 6 (new lines), 11 and 14: one line
        // of context above each, as far as the image allows.
        std::vector<long> forwards;
        // Steps forward until the top stops moving, at most ten times, recording only the steps
        // that moved.
        for (long before = -1, top = 0; top != before && forwards.size() < 10;) {
            before = top;
            top = Step(w, kCmdNextHilit);
            if (top != before)
                forwards.push_back(top);
        }
        std::vector<long> expected;
        // Each run's start minus one, clamped to maxTop, with repeats after clamping merged: with
        // maxTop 9 the tops are 1, 5 and 9.
        for (long t : {1L, 5L, 10L, 13L})
            if (expected.empty() || std::min(t, maxTop) != expected.back())
                expected.push_back(std::min(t, maxTop));
        EXPECT_EQ(expected, forwards) << "round " << round;
        EXPECT_EQ(maxTop, Step(w, kCmdNextHilit)) << "no further than the end";
        EXPECT_EQ(1, [&] {
            long top = view->TopLine();
            for (int i = 0; i < 10 && top > 1; ++i)
                top = Step(w, kCmdPreviousHilit);
            return top;
        }());
        EXPECT_EQ(0, Step(w, kCmdPreviousHilit));
        EXPECT_EQ(0, Step(w, kCmdPreviousHilit)) << "no further than the top";
        view->GoToFirstDifference();
        EXPECT_EQ(1, view->TopLine());
        delete w;
    }
}

TEST(ResultWindows, ConflictWindowLandsOnEachMarkerInOrder)
{
    ASSERT_TRUE(Results().ok) << Results().error;
    AppScene scene;
    FSSpec spec;
    ASSERT_EQ(noErr, FSMakeFSSpecFromPath(Results().conflictPath, &spec));
    auto doc = std::make_unique<CConflictBozo>(8, nullptr, spec);
    // The file must hold conflict markers, or there is nothing to step through.
    ASSERT_TRUE(doc->CheckForConflicts());
    doc->Finish();
    FakeSession session(nullptr);
    CInfoWindow* w = CInfoWindow::Create<SInfoLine>(kWindowConflicts, CLongFSSpec(spec), &session, std::move(doc),
                                                    "Conflicts in a.txt", &scene.App());
    Present(w);
    CMenuWindow::UpdateAllMenus();
    // In a conflict window the next and previous items are titled for conflicts.
    EXPECT_EQ(QStringLiteral("Next Conflict"), FindAction(w, kCmdNextHilit)->text());
    EXPECT_EQ(QStringLiteral("Previous Conflict"), FindAction(w, kCmdPreviousHilit)->text());
    EXPECT_TRUE(w->PathLabel()->text().endsWith(QStringLiteral(":a.txt")));
    std::vector<std::string> seen;
    // Six steps visit the three markers of each of the two conflicts in order.
    for (int i = 0; i < 6; ++i) {
        Step(w, kCmdNextHilit);
        seen.push_back(LineBelowTop(w));
    }
    EXPECT_EQ((std::vector<std::string>{"<<<<<<< a.txt", "=======", ">>>>>>> 1.2", "<<<<<<< a.txt",
                                        "=======", ">>>>>>> 1.2"}),
              seen);
    // Back from the last marker lands on the separator before it.
    Step(w, kCmdPreviousHilit);
    EXPECT_EQ("=======", LineBelowTop(w));
    delete w;
}

TEST(ResultWindows, CommandsActOnTheWindowsFileAndWaitForOperations)
{
    AppScene scene;
    // A node with a revision is under CVS; the one with an empty revision stands for a file
    // outside CVS.
    CCVSVInfTree file(CString("a.txt"), CString("1.1"), nullptr);
    file.mLost = 0;
    CCVSVInfTree outside(CString("b.txt"), CString(""), nullptr);
    outside.mLost = 0;
    // Each case gives the node, the window kind, whether an operation runs, the command and
    // whether it must come out enabled.
    struct {
        CCVSVInfTree* node;
        short kind;
        bool running;
        long command;
        bool enabled;
    } const cases[] = {
        {&file, kWindowDiff, false, kCmdUpdate, true},
        {&file, kWindowDiff, false, kCmdUpdate + 100, true},
        {&file, kWindowDiff, false, kCmdShowLog, false}, // no stored log
        {&file, kWindowDiff, false, kCmdMarkResolved, false},
        {&file, kWindowDiff, false, kCmdRetrieve + 100, true}, // exactly one file
        {&file, kWindowDiff, false, kCmdRevealInDesktop, true},
        {&file, kWindowDiff, false, kCmdAdd, false},
        {&file, kWindowDiff, false, kCmdRelease, false},
        {&file, kWindowDiff, false, kCmdPrint, false},
        {&file, kWindowDiff, false, kCmdAnnotate, true},
        {&file, kWindowDiff, false, kCmdShowAnnotation, false}, // no stored annotation
        {&file, kWindowDiff, false, kCmdMoveToTrash, false},    // would act on the sandbox's selection
        {&outside, kWindowDiff, false, kCmdUpdate, false},
        {&outside, kWindowDiff, false, kCmdOpenInDesktop, true}, // counts files outside CVS
        {nullptr, kWindowDiff, false, kCmdUpdate, false},
        {&file, kWindowDiff, true, kCmdUpdate, false},
        {&file, kWindowDiff, true, kCmdNextHilit, true},
        {&file, kWindowDiff, true, kCmdPreviousHilit, true},
        {&file, kWindowDiff, true, kCmdNextBlock, true},
        {&file, kWindowConflicts, true, kCmdPreviousBlock, true},
        {&file, kWindowLog, false, kCmdNextBlock, false},
        {&file, kWindowLog, false, kCmdNextHilit, true},
    };
    for (auto const& c : cases) {
        SCommandStatus status;
        // True means InfoCommandStatus decided this command and wrote `enabled` into the status.
        ASSERT_TRUE(InfoCommandStatus(c.command, c.kind, c.node, c.running, status)) << c.command;
        EXPECT_EQ(c.enabled, status.enabled)
            << "command " << c.command << " kind " << c.kind << " running " << c.running;
    }
    SCommandStatus untouched;
    // Close is not decided here, so the call returns false.
    EXPECT_FALSE(InfoCommandStatus(kCmdClose, kWindowDiff, &file, false, untouched));
    // With a conflict recorded on the node, Mark Resolved becomes enabled in a conflict window.
    file.mConflict = "x";
    SCommandStatus resolved;
    InfoCommandStatus(kCmdMarkResolved, kWindowConflicts, &file, false, resolved);
    EXPECT_TRUE(resolved.enabled);
    EXPECT_STREQ("Highlit Annotation", ResultKindWord(kWindowAnnotation));
    EXPECT_STREQ("???", ResultKindWord(kWindowSandbox));

    // Through the window: the session gets the command with the window's
    // file, and nothing while an operation runs.
    ASSERT_TRUE(Results().ok) << Results().error;
    FakeSession session(&file);
    const CLongFSSpec spec = FileSpec(Results().conflictPath);
    CInfoWindow* w =
        CInfoWindow::Create<SInfoLine>(kWindowDiff, spec, &session, DiffDocument(), "Diff a.txt", &scene.App());
    Present(w);
    // While idle, the command plus 100 is handed on to the session.
    Step(w, kCmdUpdate + 100);
    // Once an operation runs, Update is disabled while stepping stays enabled, and triggering
    // Update hands nothing on.
    session.running = true;
    CMenuWindow::UpdateAllMenus();
    EXPECT_FALSE(FindAction(w, kCmdUpdate)->isEnabled());
    EXPECT_TRUE(FindAction(w, kCmdNextHilit)->isEnabled());
    Step(w, kCmdUpdate);
    EXPECT_EQ(std::vector<long>{kCmdUpdate + 100}, session.handed);
    EXPECT_TRUE(session.handedFile == spec);
    // FindInfoWindow matches on both the kind and the file.
    EXPECT_EQ(w, CInfoWindow::FindInfoWindow(kWindowDiff, spec));
    EXPECT_EQ(nullptr, CInfoWindow::FindInfoWindow(kWindowConflicts, spec));
    delete w;
}

TEST(ResultWindows, LogWindowDiffsTwoChosenRevisions)
{
    struct {
        char const* text;
        bool revisionLine;
        char const* revision;
    } const lines[] = {
        {"1.2; 2026/12/13 08:00:00; author: a; state: Exp;", true, "1.2"},
        {"1.1; 2026/12/13 07:00:00 (1 branch revision)", true, "1.1"},
        {"rel: 1.2", true, "rel"},
        {"fw: 1.1.1 BRANCH (1 sub tag)", true, "fw"},
        {"Initial revision", false, ""},
    };
    // A revision line yields its revision, a tag line its tag name, and a line not marked as a
    // revision line yields an empty string.
    for (auto const& l : lines)
        EXPECT_EQ(l.revision, CLogWindow::LineRevision(l.text, l.revisionLine)) << l.text;

    ASSERT_TRUE(Results().ok) << Results().error;
    AppScene scene;
    std::unique_ptr<CLogBozo> doc;
    CLogOutputReader::SHooks hooks;
    // open makes a fresh log document, done keeps the finished one, and show drops the text meant
    // for display.
    hooks.open = [](CString const&) { return std::make_unique<CLogBozo>(0, nullptr); };
    hooks.done = [&](std::unique_ptr<CLogBozo> d, CString const&) { doc = std::move(d); };
    hooks.show = [](char const*) {};
    CLogOutputReader reader(std::move(hooks), false, false);
    std::istringstream in(Results().log);
    for (std::string line; std::getline(in, line);)
        reader.Line(line.c_str());
    reader.Finish();
    ASSERT_TRUE(doc);

    // The node stands at 1.3, the file's current revision.
    CCVSVInfTree file(CString("a.txt"), CString("1.3"), nullptr);
    file.mLost = 0;
    FakeSession session(&file);
    const CLongFSSpec spec = FileSpec(Results().conflictPath);
    CLogWindow* w = CLogWindow::Create(spec, &session, std::move(doc), "Log of a.txt", &scene.App());
    Present(w);
    CInfoShowBase* view = w->View();
    // The first line of the view that starts with the prefix, or -1 when there is none.
    auto lineOf = [&](std::string const& start) {
        for (long i = 0; i < view->Lines().Count(); ++i)
            if (view->Lines().Text(i).starts_with(start))
                return i;
        return -1L;
    };
    // Makes the line current and refreshes enabling, as a click followed by opening the menu
    // would.
    auto select = [&](long line) {
        view->selectionModel()->setCurrentIndex(view->model()->index(int(line), 0),
                                                QItemSelectionModel::ClearAndSelect);
        CMenuWindow::UpdateAllMenus();
    };
    const long l12 = lineOf("1.2;"), l13 = lineOf("1.3;"), rel = lineOf("rel: ");
    ASSERT_GE(l12, 0);
    ASSERT_GE(l13, 0);
    ASSERT_GE(rel, 0);

    // A line that names no revision cannot be diffed from.
    select(lineOf("Initial revision"));
    EXPECT_FALSE(FindAction(w, kCmdDiffFromSelected)->isEnabled()) << "not a revision";
    // From fills field 0 and To fills field 1, and each marks the chosen log line.
    select(l12);
    Step(w, kCmdDiffFromSelected);
    select(l13);
    Step(w, kCmdDiffToSelected);
    EXPECT_EQ(QStringLiteral("1.2"), w->Field(0)->text());
    EXPECT_EQ(QStringLiteral("1.3"), w->Field(1)->text());
    EXPECT_EQ(l12, view->DiffLine(0));
    EXPECT_EQ(l13, view->DiffLine(1));
    // Diff hands the two field texts to the session as the two revisions.
    Step(w, kCmdDiff);
    EXPECT_EQ(std::vector<long>{kCmdDiff}, session.handed);
    EXPECT_EQ((std::vector<std::string>{"1.2", "1.3"}), session.revisions);

    // Swap exchanges both the field texts and the marked lines.
    Step(w, kCmdSwapDiffRevisions);
    EXPECT_EQ(QStringLiteral("1.3"), w->Field(0)->text());
    EXPECT_EQ(l12, view->DiffLine(1));

    // While an operation runs only the swap stays.
    session.running = true;
    CMenuWindow::UpdateAllMenus();
    EXPECT_FALSE(FindAction(w, kCmdDiffFromSelected)->isEnabled());
    EXPECT_FALSE(FindAction(w, kCmdDiff)->isEnabled());
    EXPECT_TRUE(FindAction(w, kCmdSwapDiffRevisions)->isEnabled());
    EXPECT_TRUE(FindAction(w, kCmdNextHilit)->isEnabled());
    session.running = false;

    // Typing into a field drops its mark; a field that names a tag marks it.
    QTest::keyClicks(w->Field(0), QStringLiteral("x"));
    EXPECT_EQ(-1, view->DiffLine(0));
    // A tag typed by hand marks the tag's own line after UpdateDiffRevisions; "-" marks nothing
    // and is handed on as an empty revision.
    w->Field(0)->setText(QStringLiteral("rel"));
    w->Field(1)->setText(QStringLiteral("-"));
    w->UpdateDiffRevisions();
    EXPECT_EQ(rel, view->DiffLine(0));
    EXPECT_EQ(-1, view->DiffLine(1));
    Step(w, kCmdDiff + 100);
    EXPECT_EQ((std::vector<std::string>{"rel", ""}), session.revisions) << "\"-\" counts as empty";
    delete w;
}

TEST(ResultWindows, AnnotationWindowHighlightsByTheChosenRule)
{
    ASSERT_TRUE(Results().ok) << Results().error;
    AppScene scene;
    // The document is filled line by line; the annotate output must give 200 lines.
    auto doc = std::make_unique<CAnnotationBozo>(8, nullptr, nullptr);
    std::istringstream in(Results().annotate);
    for (std::string line; std::getline(in, line);)
        doc->AddLine(line.c_str());
    doc->Finish();
    ASSERT_EQ(200u, doc->NumLines());
    FakeSession session(nullptr);
    CAnnotateWindow* w = CAnnotateWindow::Create(FileSpec(Results().conflictPath), &session, std::move(doc),
                                                 "Annotation a.txt", &scene.App());
    Present(w);
    // The indexes of all highlighted lines in the document.
    auto hilit = [&] {
        std::vector<long> lines;
        for (unsigned long i = 0; i < w->Document().NumLines(); ++i)
            if (w->Document().IsHilit(i))
                lines.push_back(long(i));
        return lines;
    };
    char today[16];
    const time_t now = time(nullptr);
    // Today's date in local time, as year-month-day, serves as the filter for the date rules.
    strftime(today, sizeof today, "%Y-%m-%d", localtime(&now));
    struct {
        int kind;
        char const* filter;
        bool filterEnabled, explained;
        size_t count;
    } const rules[] = {
        {1, "", false, false, 200},   {2, "", false, false, 0},     {9, "1.3", true, false, 2},
        {7, "1.3", true, false, 198}, {15, today, true, true, 200}, {13, today, true, true, 0},
    };
    for (auto const& r : rules) {
        w->HighlightFilter()->setText(QString::fromLatin1(r.filter));
        w->HighlightMode()->setCurrentIndex(r.kind - 1);
        EXPECT_EQ(r.filterEnabled, w->HighlightFilter()->isEnabled()) << r.kind;
        EXPECT_EQ(r.explained, !w->Explanation()->isHidden()) << r.kind;
        EXPECT_EQ(r.count, hilit().size()) << r.kind;
    }
    // Revision 1.3: the two lines the last commit changed; Next steps to them.
    w->HighlightMode()->setCurrentIndex(8);
    w->HighlightFilter()->setText(QStringLiteral("1.3"));
    EXPECT_EQ((std::vector<long>{4, 149}), hilit());
    EXPECT_EQ(QStringLiteral("Next Highlit Annotation"), [&] {
        CMenuWindow::UpdateAllMenus();
        return FindAction(w, kCmdNextHilit)->text();
    }());
    EXPECT_EQ(3, Step(w, kCmdNextHilit));
    EXPECT_EQ(148, Step(w, kCmdNextHilit));
    w->View()->selectionModel()->setCurrentIndex(w->View()->model()->index(4, 0), QItemSelectionModel::ClearAndSelect);
    ASSERT_GE(w->RevisionView()->count(), 1);
    EXPECT_TRUE(w->RevisionView()->item(0)->text().startsWith(QStringLiteral("1.3")));
    delete w;
}

TEST(ResultWindows, FindAsYouTypeOnTheRealKeys)
{
    ASSERT_TRUE(Results().ok) << Results().error;
    AppScene scene;
    for (int round = 0; round < 3; ++round) {
        FakeSession session(nullptr);
        CInfoWindow* w = CInfoWindow::Create<SInfoLine>(kWindowDiff, FileSpec(Results().conflictPath), &session,
                                                        DiffDocument(), "Diff a.txt", &scene.App());
        Present(w);
        CInfoShowBase* view = w->View();
        view->setFocus();
        // Typing searches as it goes and ignores case; the match starts at column 1 of row 8 and
        // is 10 characters long.
        QTest::keyClicks(view, QStringLiteral("ChAnGeD 11"));
        EXPECT_EQ(8, view->FoundRow()); // "changed 11", case folded
        EXPECT_EQ(1, view->FoundColumn());
        EXPECT_EQ(10, view->FoundLength());
        // Backspace goes back to where the shorter text had matched.
        QTest::keyClick(view, Qt::Key_Backspace);
        EXPECT_EQ(7, view->FoundRow()) << "back to where \"changed 1\" was found";
        // Ctrl+Down looks for the same text further down.
        QTest::keyClick(view, Qt::Key_Down, Qt::ControlModifier);
        EXPECT_EQ(8, view->FoundRow()) << "the same text again below";
        QTest::keyClick(view, Qt::Key_X);
        EXPECT_EQ(8, view->FoundRow()) << "a key that matches nothing changes nothing";
        // Escape ends the search and the found row goes back to 0.
        QTest::keyClick(view, Qt::Key_Escape);
        EXPECT_EQ(0, view->FoundRow());
        QTest::keyClicks(view, QStringLiteral("added"));
        EXPECT_EQ(15, view->FoundRow());
        // The view scrolled, so the found row lies within the screen's bottom border.
        EXPECT_GE(view->ScreenBorderRow(false), 15) << "scrolled to the row found";
        delete w;
    }

    // Any list view: its rows through the model.
    QListView list;
    QStringListModel model({QStringLiteral("Makefile"), QStringLiteral("README"), QStringLiteral("read.c")});
    list.setModel(&model);
    CItemViewFindTarget rows(&list);
    // The filter gives an ordinary list view the same search over its model's rows, ignoring case.
    new CKeyFindFilter(&list, rows, CKeyFindAttachment::ECaseRule::kInsensitive);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QTest::keyClicks(&list, QStringLiteral("rea"));
    EXPECT_EQ(1, list.currentIndex().row()); // README, not Qt's own type-ahead
    QTest::keyClick(&list, Qt::Key_Backspace);
    EXPECT_EQ(1, list.currentIndex().row());
    // After the model changes, a new search reads the rows again, so "read." finds row 1 of the
    // new list.
    model.setStringList({QStringLiteral("zz"), QStringLiteral("read.c")});
    QTest::keyClick(&list, Qt::Key_Escape);
    QTest::keyClicks(&list, QStringLiteral("read."));
    EXPECT_EQ(1, list.currentIndex().row()) << "the rows are read again after a change";
}

TEST(Inspector, FollowsTheItemItIsTold)
{
    AppScene scene;
    fwtest::CScratchFolder folder("fw-inspector");
    ASSERT_TRUE(fwtest::WriteFile(folder / "a.txt", "text"));
    // 0640 gives owner rw, group r and others nothing, as the fields below expect.
    ASSERT_EQ(0, chmod((folder / "a.txt").c_str(), 0640));
    int16_t vRefNum = 0;
    int32_t dirID = 0;
    // The folder's volume and directory ID anchor the sandbox node, from which the file's path is
    // made.
    ASSERT_EQ(noErr, GetDirIDFromPath(folder.Path(), &vRefNum, &dirID));
    auto* sandbox = new CCVSVInfTree(CString("sb"), nullptr);
    sandbox->SetMacFolder(vRefNum, dirID);
    auto* file = new CCVSVInfTree(CString("a.txt"), CString("1.1"), sandbox);
    file->mType = 0x54455854;    // TEXT
    file->mCreator = 0x466E7772; // Fnwr
    file->mLocked = 1;
    TPtrArray<SEditor> editors(kPArrOwning);
    editors.append(new SEditor{CString("alice"), CString("Sun Dec 13 07:00:00 2026 GMT"), CString("h"), CString("/w")});
    // The node is told of one editor, which the inspector's editor list must show.
    ASSERT_TRUE(file->TellEditors(new CEditorsList(editors)));

    long storedTab = 2;
    // The inspector reads and stores its remembered tab through these two lambdas.
    CInspector inspector(
        &scene.App(), [&] { return storedTab; }, [&](long tab) { storedTab = tab; });
    inspector.TellFocusNode(file, nullptr);
    inspector.ShowWindow(false);
    ASSERT_TRUE(inspector.WindowIsVisible());
    CInspectorWindow* w = inspector.Window();
    EXPECT_EQ(2, w->SelectedTab()) << "the remembered tab";
    auto text = [&](char const* field) { return w->Field(field)->text().toStdString(); };
    EXPECT_EQ(folder.Path() + "/a.txt", text("path"));
    EXPECT_EQ("a.txt", text("shortName"));
    EXPECT_EQ("Locked", text("lock"));
    EXPECT_EQ("TEXT", text("type"));
    EXPECT_EQ("Fnwr", text("creator"));
    EXPECT_EQ("rw", text("owner"));
    EXPECT_EQ("r", text("group"));
    EXPECT_EQ("-", text("others"));
    ASSERT_EQ(1, w->Editors()->topLevelItemCount());
    EXPECT_EQ(QStringLiteral("alice"), w->Editors()->topLevelItem(0)->text(0));

    // The folder, then nothing; a node that goes away leaves the texts.
    auto* sub = new CCVSVInfTree(CString("sub"), sandbox);
    // The folder node is created before its folder exists on disk; the folder is made before the
    // inspector is pointed at it.
    ASSERT_EQ(0, mkdir((folder / "sub").c_str(), 0755));
    inspector.TellFocusNode(sub, nullptr);
    EXPECT_EQ("Folder", text("type"));
    EXPECT_EQ("-", text("creator"));
    EXPECT_EQ("Not Locked", text("lock"));
    EXPECT_EQ("rwx", text("owner"));
    delete sub;
    inspector.TellFocusNode(file, nullptr);
    // The focused node is deleted; after events run, the texts it showed stay.
    delete file;
    QCoreApplication::processEvents();
    EXPECT_EQ("TEXT", text("type"));
    // With nothing in focus every field reads "-" and the editor list is empty.
    inspector.TellFocusNode(nullptr, nullptr);
    for (char const* f : {"path", "shortName", "lock", "type", "creator", "owner", "group", "others"})
        EXPECT_EQ("-", text(f)) << f;
    EXPECT_EQ(0, w->Editors()->topLevelItemCount());

    // Clicking the first tab stores 1, so stored tab numbers count from 1, as SelectedTab does.
    w->findChild<QTabWidget*>()->tabBar()->tabBarClicked(0);
    EXPECT_EQ(1, storedTab);
    inspector.HideWindow();
    EXPECT_FALSE(inspector.WindowIsVisible());
    delete sandbox;
}

} // namespace

namespace {

// The log of a file with a branch off the trunk (br, from 1.2), a branch off
// that branch (sub), a branch without revisions (empty), two tags on 1.2 and
// a last revision that removed the file, as the real cvs tells it.
// `file` gets the file's path in a working copy (of the branch br).
std::string BranchyLog(std::string& error, std::string& file)
{
    // Each call uses a new module name, graph1, graph2 and so on, so calls never meet in the
    // shared repository.
    static int sModules = 0;
    fwtest::CvsRig& rig = fwtest::CvsRig::Shared();
    const std::string module = "graph" + std::to_string(++sModules);
    if (!rig.Ok() || !rig.AddModule(module, {{"g.txt", "one\n"}})) {
        error = "no module";
        return {};
    }
    const std::string dir = rig.NewFolder("graph");
    const std::string work = dir + "/" + module;
    std::string out;
    // Runs cvs in the working copy; after the first failure later commands are skipped, and the
    // error names the command that failed, args[1] after -Q.
    auto cvs = [&](std::vector<std::string> const& args) {
        if (error.empty() && rig.Cvs(args, work, &out) != 0)
            error = args[1] + ": " + out;
    };
    // cvs takes a file whose time is the one it noted for unchanged.
    auto write = [&](std::string const& text) {
        fwtest::WriteFile(work + "/g.txt", text);
        std::error_code ec;
        // An hour back makes the file's time differ from the one cvs noted, so the rewrite counts
        // as a change.
        std::filesystem::last_write_time(work + "/g.txt",
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(1), ec);
    };
    if (rig.Cvs({"-Q", "checkout", module}, dir, &out) != 0) {
        error = "checkout: " + out;
        return {};
    }
    write("two\n");
    cvs({"-Q", "commit", "-m", "two", "g.txt"});
    cvs({"-Q", "tag", "rel1", "g.txt"});
    cvs({"-Q", "tag", "rel2", "g.txt"});
    cvs({"-Q", "tag", "-b", "br", "g.txt"});
    cvs({"-Q", "tag", "-b", "empty", "g.txt"});
    cvs({"-Q", "update", "-r", "br", "g.txt"});
    write("on br\n");
    cvs({"-Q", "commit", "-m", "on br", "g.txt"});
    cvs({"-Q", "tag", "-b", "sub", "g.txt"});
    cvs({"-Q", "update", "-r", "sub", "g.txt"});
    write("on sub\n");
    cvs({"-Q", "commit", "-m", "on sub", "g.txt"});
    cvs({"-Q", "update", "-A", "g.txt"});
    cvs({"-Q", "remove", "-f", "g.txt"});
    cvs({"-Q", "commit", "-m", "gone", "g.txt"});
    cvs({"-Q", "log", "g.txt"});
    const std::string log = out;
    // The log is taken first; the update back to br then leaves a working file for the window's
    // spec.
    cvs({"-Q", "update", "-r", "br", "g.txt"});
    file = work + "/g.txt";
    // Any error gives an empty log.
    return error.empty() ? log : std::string();
}

} // namespace

// The log window's revision tree over a real log: clicking two nodes fills
// the two fields (and marks their lines and nodes), and Diff hands exactly
// those to the session; repeated through the event loop.
TEST(ResultWindows, LogGraphNodesChooseTheRevisionsToDiff)
{
    std::string error, path;
    const std::string log = BranchyLog(error, path);
    ASSERT_TRUE(error.empty()) << error;
    AppScene scene;
    std::unique_ptr<CLogBozo> doc;
    CLogOutputReader::SHooks hooks;
    hooks.open = [](CString const&) { return std::make_unique<CLogBozo>(0, nullptr); };
    hooks.done = [&](std::unique_ptr<CLogBozo> d, CString const&) { doc = std::move(d); };
    hooks.show = [](char const*) {};
    CLogOutputReader reader(std::move(hooks), false, false);
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        reader.Line(line.c_str());
    reader.Finish();
    ASSERT_TRUE(doc);

    CCVSVInfTree file(CString("g.txt"), CString("1.2"), nullptr);
    file.mLost = 0;
    FakeSession session(&file);
    const CLongFSSpec spec = FileSpec(path);
    CLogWindow* w = CLogWindow::Create(spec, &session, std::move(doc), "Log of g.txt", &scene.App());
    Present(w);
    // The larger size gives the graph room beside the log text.
    w->resize(900, 420);
    QCoreApplication::processEvents();
    CLogGraphView* graph = w->Graph();
    SLogGraph const& g = graph->Graph();
    ASSERT_EQ(g.nodes.size(), 7u) << log; // six revisions and the empty branch
    ASSERT_GE(g.Find("1.3"), 0);
    EXPECT_TRUE(g.nodes[size_t(g.Find("1.3"))].dead);
    ASSERT_GE(g.Find("empty"), 0);
    EXPECT_TRUE(g.nodes[size_t(g.Find("empty"))].stub);
    // Find accepts a tag as well as a revision: rel2 resolves to the node of 1.2.
    EXPECT_EQ(g.nodes[size_t(g.Find("rel2"))].revision, "1.2");
    EXPECT_EQ(g.nodes[size_t(g.Find("sub"))].revision, "1.2.2.1.2.1");

    // Centres the node so it is inside the viewport, then clicks at its centre mapped to viewport
    // coordinates.
    auto click = [&](std::string const& name) {
        const int node = g.Find(name);
        ASSERT_GE(node, 0) << name;
        graph->centerOn(graph->NodeCenter(node));
        QCoreApplication::processEvents();
        QTest::mouseClick(graph->viewport(), Qt::LeftButton, {}, graph->mapFromScene(graph->NodeCenter(node)));
        QCoreApplication::processEvents();
    };
    CInfoShowBase* view = w->View();
    // A line of -1 gives an empty text, so a missing mark fails the starts_with checks.
    auto lineText = [&](long line) { return line < 0 ? std::string() : std::string(view->Lines().Text(line)); };
    struct {
        char const* from;
        char const* to;
        char const* fromField;
        char const* toField;
        char const* fromLine; // the start of the marked lines
        char const* toLine;
    } const pairs[] = {
        {"1.2", "1.2.2.1.2.1", "1.2", "1.2.2.1.2.1", "1.2;", "1.2.2.1.2.1;"},
        {"1.1.1.1", "1.3", "1.1.1.1", "1.3", "1.1.1.1;", "1.3;"},
        {"empty", "1.2.2.1", "empty", "1.2.2.1", "empty: 1.2.0.4", "1.2.2.1;"},
    };
    // Four rounds over the three pairs; each Diff must hand on exactly one command with the two
    // field texts.
    for (int round = 0; round < 4; ++round)
        for (auto const& p : pairs) {
            const size_t before = session.handed.size();
            click(p.from);
            click(p.to);
            EXPECT_EQ(w->Field(0)->text(), QString::fromLatin1(p.fromField)) << round;
            EXPECT_EQ(w->Field(1)->text(), QString::fromLatin1(p.toField)) << round;
            EXPECT_TRUE(lineText(view->DiffLine(0)).starts_with(p.fromLine)) << lineText(view->DiffLine(0));
            EXPECT_TRUE(lineText(view->DiffLine(1)).starts_with(p.toLine)) << lineText(view->DiffLine(1));
            EXPECT_EQ(graph->DiffNode(0), g.Find(p.from));
            EXPECT_EQ(graph->DiffNode(1), g.Find(p.to));
            Step(w, kCmdDiff);
            ASSERT_EQ(session.handed.size(), before + 1);
            EXPECT_EQ(session.handed.back(), kCmdDiff);
            EXPECT_EQ(session.revisions, (std::vector<std::string>{p.fromField, p.toField}));
        }

    // The log's current line moves the graph's outline.
    const long l11 = [&] {
        for (long i = 0; i < view->Lines().Count(); ++i)
            if (view->Lines().Text(i).starts_with("1.1;"))
                return i;
        return -1L;
    }();
    ASSERT_GE(l11, 0);
    // Making the 1.1 line current moves the graph's outline to the 1.1 node.
    view->selectionModel()->setCurrentIndex(view->model()->index(int(l11), 0), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(graph->CurrentNode(), g.Find("1.1"));

    // Swapping the fields swaps the nodes' colours; a field typed by hand
    // that names a tag colours its node.
    Step(w, kCmdSwapDiffRevisions);
    EXPECT_EQ(graph->DiffNode(0), g.Find("1.2.2.1"));
    EXPECT_EQ(graph->DiffNode(1), g.Find("empty"));
    w->Field(1)->setText(QStringLiteral("rel1"));
    EXPECT_EQ(graph->DiffNode(1), g.Find("1.2"));

    // While an operation runs, clicks choose nothing.
    session.running = true;
    // While an operation runs, clicks on nodes leave both fields as they were.
    click("1.1");
    click("1.3");
    EXPECT_EQ(w->Field(0)->text(), QStringLiteral("1.2.2.1"));
    EXPECT_EQ(w->Field(1)->text(), QStringLiteral("rel1"));
    session.running = false;

    // tools/screenshots.sh photographs the window here, on its display.
    if (char const* dir = std::getenv("FW_SCREENSHOT_DIR")) {
        click("1.2");
        click("sub");
        w->resize(1200, 440);
        if (auto* split = qobject_cast<QSplitter*>(graph->parentWidget()))
            split->setSizes({460, 740});
        graph->horizontalScrollBar()->setValue(0);
        graph->verticalScrollBar()->setValue(0);
        QTest::qWait(300);
        // The screen grab can come back empty; the widget's own grab is used then.
        QPixmap shot = w->screen()->grabWindow(w->winId());
        if (shot.isNull())
            shot = w->grab();
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/log-window.png")));
    }
    delete w;
}
