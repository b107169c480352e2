// The sandbox window on the offscreen platform: opened by the application,
// its rows and columns, sorting, rescans that keep the view as it was, the
// window menu, closing while an operation runs, drops onto the list and the
// rescan when the program comes back to the foreground.

#include "UiScene.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "SandboxBuilder.h"
#include "ScratchFolder.h"
#include "foundation/CommandNumbers.h"
#include "platform/MacFiles.h"
#include "platform/framework/Window.h"
#include "sandbox/CVSVInfTree.h"
#include "session/CVSSession.h"
#include "session/SessionTexts.h"
#include "ui/QtText.h"
#include "ui/CVSSessionView.h"
#include "ui/CVSSessionWindow.h"
#include "ui/RerootDialog.h"
#include "CvsRig.h"
#include "engine/CVSJob.h"
#include "session/CVSClientSessThread.h"
#include <QComboBox>
#include <QLabel>

using namespace uitest;
using fwtest::CSandboxBuilder;
using fwtest::EFileState;

namespace {

// Each test gets its own scratch folder and AppScene. TearDown runs before the members are
// destroyed, so windows still open are deleted while the scene exists.
class SessionWindowTest : public ::testing::Test {
protected:
    // Stops the test early when the scratch folder could not be made.
    void SetUp() override { ASSERT_TRUE(mScratch.Ok()); }
    void TearDown() override
    {
        // Windows go before the scene's application.
        for (CWindow* w : std::vector<CWindow*>(CWindow::WindowList()))
            if (auto* sw = dynamic_cast<CCVSSessionWindow*>(w))
                delete sw;
    }
    // Makes a path inside the scratch folder from one relative to it.
    std::string P(std::string const& rel) const { return mScratch / rel; }

    // Builds a sandbox with a fixed mix of states: two plain files, one modified, one lost, one
    // unknown and a subfolder of two. Before them come `many` files under many/, named from f1000
    // upward; with many = 200 they run from f1000 to f1199.
    void Mixed(std::string const& top, int many = 0)
    {
        CSandboxBuilder b(top);
        for (int i = 0; i < many; ++i)
            b.File("many/f" + std::to_string(1000 + i), "x\n");
        b.File("a.c", "a\n");
        b.File("b.c", "bbbb\n");
        b.File("m.c", "m\n", EFileState::kModified);
        b.File("lost.c", "", EFileState::kLost);
        b.File("unknown.txt", "?\n", EFileState::kUnknown);
        b.File("sub/s.c", "s\n");
        b.File("sub/t.c", "t\n");
        b.Write();
    }
    // Returns null when the application opens no session or when its face is no CCVSSessionWindow.
    // EXPECT rather than ASSERT lets this helper still return the window when exposure times out.
    CCVSSessionWindow* OpenWindow(std::string const& path)
    {
        CCVSSession* s = mScene.App().OpenDocument(path);
        if (!s)
            return nullptr;
        auto* w = dynamic_cast<CCVSSessionWindow*>(s->Face());
        if (w) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        }
        return w;
    }
    // The texts of a column of the rows below `parent`.
    QStringList Column(CCVSSessionWindow* w, QModelIndex const& parent, int column)
    {
        // The column argument is 1-based like the kCol constants, so the model column is one less.
        QStringList out;
        CCVSSessionView* m = w->Model();
        for (int r = 0; r < m->rowCount(parent); ++r)
            out << m->index(r, column - 1, parent).data().toString();
        return out;
    }
    // Finds the node by its path from the sandbox top and asks the model for its index.
    QModelIndex Row(CCVSSessionWindow* w, char const* path)
    {
        return w->Model()->IndexOf(w->Session()->Top()->FindFile(CString(path)));
    }

    fwtest::CScratchFolder mScratch{"fw-sessui"};
    AppScene mScene;
};

TEST_F(SessionWindowTest, RowsColumnsAndFields)
{
    Mixed(P("sb"));
    CCVSSessionWindow* w = OpenWindow(P("sb"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QString::fromStdString("Sandbox " + P("sb")));
    CCVSSessionView* m = w->Model();
    // The only top-level row is the sandbox folder itself, and its files are that row's children.
    ASSERT_EQ(m->rowCount(), 1);
    QModelIndex const top = m->index(0, 0);
    EXPECT_EQ(m->index(0, kColName - 1).data().toString(), QStringLiteral("sb"));
    // The default order is by name, with the folder sub among the files.
    EXPECT_EQ(Column(w, top, kColName), (QStringList{"a.c", "b.c", "lost.c", "m.c", "sub", "unknown.txt"}));
    // Plain files and the folder show no mark, the lost file "L", the modified one a bullet and
    // the unknown one "?".
    EXPECT_EQ(Column(w, top, kColMarks), (QStringList{"", "", "L", QString::fromUtf8("\u2022"), "", "?"}));
    QModelIndex const lost = Row(w, "lost.c");
    // The lost file has no size and no date on disk, and both cells show "-".
    EXPECT_EQ(m->index(lost.row(), kColSize - 1, top).data().toString(), QStringLiteral("-"));
    EXPECT_EQ(m->index(lost.row(), kColDate - 1, top).data().toString(), QStringLiteral("-"));
    // Every cell is the session's text, shown.
    for (int r = 0; r < m->rowCount(top); ++r)
        for (int c = 1; c <= kNumSessionColumns; ++c)
            EXPECT_EQ(m->index(r, c - 1, top).data().toString(), FromMac(CellText(m->Node(m->index(r, 0, top)), c)));
    // The folder row is bold in the second column.
    EXPECT_TRUE(m->index(Row(w, "sub").row(), 1, top).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_TRUE(w->Tree()->isExpanded(top));
    EXPECT_TRUE(w->Tree()->isExpanded(Row(w, "sub")));

    // Count fields are read by index (0 modified, 2 conflicts, 3 lost), and a state with no files,
    // conflicts here, shows "-" rather than 0.
    EXPECT_EQ(w->ConnectionField(), QStringLiteral("u@h:2401, /cvs"));
    EXPECT_EQ(w->CountField(0), QStringLiteral("1")); // modified
    EXPECT_EQ(w->CountField(2), QStringLiteral("-")); // conflicts
    EXPECT_EQ(w->CountField(3), QStringLiteral("1")); // lost
    EXPECT_EQ(w->FilterField(), QStringLiteral("off"));
    // The folder of the selection: the item's own folder.
    EXPECT_EQ(w->FolderField(), QString::fromStdString(P("sb")));
    // Selecting a file in sub moves the folder field to sub.
    w->ExposeAndSelect(w->Session()->Top()->FindFile("sub/s.c"));
    EXPECT_EQ(w->FolderField(), QString::fromStdString(P("sb/sub")));

    // Sorting by size: files first, lost ones before the others, smallest
    // first; folders last. Descending reverses the comparison; equal sizes
    // keep the name order.
    w->Tree()->sortByColumn(kColSize - 1, Qt::AscendingOrder);
    // Sizes here: lost.c none, a.c, m.c and unknown.txt 2 bytes each, b.c 5 bytes. So lost.c comes
    // first, the three 2-byte files follow in name order, then b.c, and sub comes last.
    EXPECT_EQ(Column(w, top, kColName), (QStringList{"lost.c", "a.c", "m.c", "unknown.txt", "b.c", "sub"}));
    w->Tree()->sortByColumn(kColSize - 1, Qt::DescendingOrder);
    // Reversed, sub leads and lost.c trails, but the three 2-byte files stay in name order a.c,
    // m.c, unknown.txt.
    EXPECT_EQ(Column(w, top, kColName), (QStringList{"sub", "b.c", "a.c", "m.c", "unknown.txt", "lost.c"}));
    w->Tree()->sortByColumn(kColName - 1, Qt::AscendingOrder);
    EXPECT_EQ(Column(w, top, kColName).first(), QStringLiteral("a.c"));
    // The selection stays on its file through the sorts.
    ASSERT_EQ(w->SelectedNodes().size(), 1u);
    EXPECT_STREQ(w->SelectedNodes()[0]->mName.c_str(), "s.c");
}

TEST_F(SessionWindowTest, RescansUpdateRowsInPlaceAndKeepTheView)
{
    // 200 extra files make many/ much longer than the view, so rows can sit out of sight and the
    // view can scroll.
    Mixed(P("sb"), 200);
    CCVSSessionWindow* w = OpenWindow(P("sb"));
    ASSERT_NE(w, nullptr);
    CCVSSession* s = w->Session();
    QTreeView* tree = w->Tree();
    CCVSSessionView* m = w->Model();
    // A rescan must not reset the model, because a reset invalidates persistent indexes, so the
    // selection and expansion would not survive it.
    int resets = 0;
    QObject::connect(m, &QAbstractItemModel::modelReset, [&] { ++resets; });
    // The rows announced as changed: folder, first and last row.
    std::vector<std::tuple<CCVSVInfTree*, int, int>> announced;
    // Records, for each dataChanged, the parent node and the first and last row.
    QObject::connect(m, &QAbstractItemModel::dataChanged, [&](QModelIndex const& from, QModelIndex const& to) {
        announced.emplace_back(m->Node(from.parent()), from.row(), to.row());
    });
    // True when the path's row falls inside a recorded range under the same parent node.
    auto wasAnnounced = [&](char const* path) {
        QModelIndex const i = Row(w, path);
        for (auto const& [folder, first, last] : announced)
            if (folder == m->Node(i.parent()) && i.row() >= first && i.row() <= last)
                return true;
        return false;
    };
    // Adds up the rows of every recorded range whose parent is the folder at path.
    auto announcedIn = [&](char const* path) {
        int rows = 0;
        for (auto const& [folder, first, last] : announced)
            rows += folder == s->Top()->FindFile(path) ? last - first + 1 : 0;
        return rows;
    };

    tree->collapse(Row(w, "sub"));
    // Collapsing in the tree is mirrored in the node's mExpanded.
    EXPECT_EQ(s->Top()->FindFile("sub")->Contents()->mExpanded, 0);
    w->ExposeAndSelect(s->Top()->FindFile("many/f1100"));
    // The persistent index must stay valid and on the same node through every rescan.
    QPersistentModelIndex const kept = Row(w, "many/f1100");
    tree->verticalScrollBar()->setValue(tree->verticalScrollBar()->maximum() / 2);
    int const scroll = tree->verticalScrollBar()->value();

    // Round r rewrites f(1000+r) and the row in the middle of the view, adds new r.txt at the top
    // and deletes f(1199-r). For example, round 0 changes f1000, adds new0.txt and removes f1199.
    for (int round = 0; round < 20; ++round) {
        // Outside the program: one file changed, one came, one went.
        std::string const changed = P("sb/many/f" + std::to_string(1000 + round));
        // And one file in sight, in the middle of the view.
        QModelIndex const middle = tree->indexAt(tree->viewport()->rect().center());
        // The middle of the view has to fall inside many/, or the in-sight file would not be one
        // of its rows.
        ASSERT_EQ(m->Node(middle.parent()), s->Top()->FindFile("many"));
        std::string const inSight = "many/" + std::string(m->Node(middle)->mName.c_str());
        for (std::string const& path : {changed, P("sb/" + inSight)}) {
            // The content grows by one character each round, so the size differs from the round
            // before.
            std::ofstream(path) << "changed " << std::string(static_cast<size_t>(round), '.') << "\n"; // a new size
            struct stat st {};
            ::stat(path.c_str(), &st);
            // Pushing the modification time 100 s past the current one makes the change visible
            // even when the rewrite falls in the same second as the last scan.
            struct timespec const times[2] = {{st.st_mtime + 100, 0}, {st.st_mtime + 100, 0}};
            ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        }
        std::ofstream(P("sb/new" + std::to_string(round) + ".txt")) << "n\n";
        // f(1199-r) is at the far end of many/, out of sight, like f(1000+r) above the middle.
        std::filesystem::remove(P("sb/many/f" + std::to_string(1199 - round)));

        announced.clear();
        // The rescan goes through command dispatch with the window as target, as a menu choice or
        // key would.
        CCommander::SetTarget(w);
        ASSERT_TRUE(CCommander::ProcessCommand(kCmdRescan));
        EXPECT_EQ(resets, 0);
        // Repainted: the changed row in sight, not the changed row scrolled
        // away, not the rows in sight that show the same, nothing of the
        // closed folder.
        EXPECT_TRUE(wasAnnounced(inSight.c_str())) << round;
        EXPECT_FALSE(wasAnnounced(("many/f" + std::to_string(1000 + round)).c_str())) << round;
        // Exactly one row of many/ is repainted, the one in sight; the changed file and the newly
        // lost file are both scrolled away.
        EXPECT_EQ(announcedIn("many"), 1) << round;
        EXPECT_EQ(announcedIn("sub"), 0) << round;
        EXPECT_TRUE(kept.isValid());
        EXPECT_EQ(m->Node(kept), s->Top()->FindFile("many/f1100"));
        ASSERT_EQ(w->SelectedNodes().size(), 1u);
        EXPECT_EQ(w->SelectedNodes()[0], s->Top()->FindFile("many/f1100"));
        EXPECT_FALSE(tree->isExpanded(Row(w, "sub")));
        EXPECT_TRUE(tree->isExpanded(Row(w, "many")));
        EXPECT_EQ(tree->verticalScrollBar()->value(), scroll);
        QModelIndex const top = m->index(0, 0);
        EXPECT_TRUE(Column(w, top, kColName).contains(QString::fromStdString("new" + std::to_string(round) + ".txt")));
        QModelIndex const many = Row(w, "many");
        // A file under CVS that went stays, as lost.
        EXPECT_EQ(m->rowCount(many), 200);
        QModelIndex const c = Row(w, ("many/f" + std::to_string(1000 + round)).c_str());
        EXPECT_EQ(m->index(c.row(), 0, many).data().toString(), QString::fromUtf8("\u2022")) << round;
        QModelIndex const l = Row(w, ("many/f" + std::to_string(1199 - round)).c_str());
        EXPECT_EQ(m->index(l.row(), 0, many).data().toString(), QStringLiteral("L")) << round;
        // Worked: after round 0, lost.c and f1199 give 2; after round 19, lost.c and f1180 to
        // f1199 give 21.
        EXPECT_EQ(w->CountField(3), QString::number(round + 2)); // lost.c and the removed ones
        // Every row still maps to a node after the rows changed in place.
        for (int r = 0; r < m->rowCount(many); ++r)
            ASSERT_NE(m->Node(m->index(r, 0, many)), nullptr);
    }

    // A file of the closed folder changed meanwhile: opened, it shows so.
    std::ofstream(P("sb/sub/s.c")) << "changed in the closed folder\n";
    // Based on the current time rather than the file's own time, so it lies ahead of the earlier
    // writes as well.
    struct timespec const later[2] = {{time(nullptr) + 100, 0}, {time(nullptr) + 100, 0}};
    ::utimensat(AT_FDCWD, P("sb/sub/s.c").c_str(), later, 0);
    CCommander::SetTarget(w);
    ASSERT_TRUE(CCommander::ProcessCommand(kCmdRescan));
    tree->expand(Row(w, "sub"));
    QModelIndex const sc = Row(w, "sub/s.c");
    EXPECT_EQ(m->index(sc.row(), 0, sc.parent()).data().toString(), QString::fromUtf8("\u2022"));
}

TEST_F(SessionWindowTest, WindowMenuListsTheSandboxesAndABusyWindowStays)
{
    Mixed(P("one"));
    Mixed(P("two"));
    CCVSSessionWindow* one = OpenWindow(P("one"));
    CCVSSessionWindow* two = OpenWindow(P("two"));
    ASSERT_TRUE(one && two);
    // The two sandbox windows are listed in the order they were opened.
    std::vector<SWindowMenuItem> items = CWindow::WindowMenuItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "Sandbox " + P("one"));
    EXPECT_EQ(items[1].text, "Sandbox " + P("two"));
    // The menu of the window itself shows them.
    QMenu* windowMenu = nullptr;
    // The Window menu is found by its title among the menu bar's actions.
    for (QAction* a : one->menuBar()->actions())
        if (a->text() == QStringLiteral("Window"))
            windowMenu = a->menu();
    ASSERT_NE(windowMenu, nullptr);
    // Emitted so that whatever fills the menu before it opens has run before its actions are read.
    emit windowMenu->aboutToShow();
    QStringList texts;
    for (QAction* a : windowMenu->actions())
        texts << a->text();
    EXPECT_TRUE(texts.contains(QString::fromStdString("Sandbox " + P("two")))) << texts.join("|").toStdString();
    // Choosing it brings the window forward.
    CCommander::SetTarget(one);
    // kCmdFirstWindow + 1 is the second entry, window two; ProcessCommand returning true means the
    // command was handled.
    EXPECT_TRUE(CCommander::ProcessCommand(kCmdFirstWindow + 1));

    // Busy: the window does not close.
    CCVSSession* s = one->Session();
    // Between WaitForThread and ThreadFinished the session counts as busy, so close is refused and
    // an alert explains why.
    s->WaitForThread();
    // Clears earlier alerts so the last one shown is the one from the refused close.
    mScene.Alerts().Forget();
    EXPECT_FALSE(one->close());
    EXPECT_TRUE(one->isVisible());
    ASSERT_FALSE(mScene.Alerts().Shown().empty());
    EXPECT_EQ(mScene.Alerts().Shown().back().second,
              "You can't close window \xD2Sandbox " + P("one") + "\xD3 now. A CVS operation is still under way.");
    s->ThreadFinished();
    // The QPointer turns null once the window is deleted; deletion only happens when the
    // deferred-delete events are sent.
    QPointer<CCVSSessionWindow> gone(one);
    EXPECT_TRUE(one->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    // Only the second sandbox's session and window entry are left.
    EXPECT_EQ(CCVSSession::Sessions().size(), 1u);
    EXPECT_EQ(CWindow::WindowMenuItems().size(), 1u);
}

TEST_F(SessionWindowTest, TheWindowComesBackWhereItWas)
{
    Mixed(P("sb"));
    CCVSSessionWindow* w = OpenWindow(P("sb"));
    ASSERT_NE(w, nullptr);
    w->resize(640, 410);
    // The size read back, not the numbers asked for, is what the reopened window must match.
    QSize const size = w->size();
    // The columns too: the sort, a width, the order.
    w->Tree()->sortByColumn(kColSize - 1, Qt::DescendingOrder);
    w->Tree()->header()->resizeSection(kColName - 1, 333);
    // Moves the revision column to visual position 2.
    w->Tree()->header()->moveSection(w->Tree()->header()->visualIndex(kColRevision - 1), 2);
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The session has to be gone, or the reopen would find the old window instead of building a
    // new one.
    ASSERT_TRUE(CCVSSession::Sessions().empty());
    w = OpenWindow(P("sb"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->size(), size);
    QHeaderView* h = w->Tree()->header();
    EXPECT_EQ(h->sortIndicatorSection(), kColSize - 1);
    EXPECT_EQ(h->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(w->Model()->Criterion(), -5);
    EXPECT_EQ(h->sectionSize(kColName - 1), 333);
    EXPECT_EQ(h->visualIndex(kColRevision - 1), 2);
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A new sandbox starts with the layout last used.
    Mixed(P("other"));
    w = OpenWindow(P("other"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Tree()->header()->sectionSize(kColName - 1), 333);
}

TEST_F(SessionWindowTest, DropsMoveIntoTheFolderAndNeverCopyAFolderIntoItself)
{
    Mixed(P("sb"));
    std::ofstream(P("outside.txt")) << "o\n";
    CCVSSessionWindow* w = OpenWindow(P("sb"));
    ASSERT_NE(w, nullptr);
    // Drops sub onto itself and onto a file inside itself; the check after them shows that neither
    // created sb/sub/sub.
    w->DropItems({QString::fromStdString(P("sb/sub"))}, Row(w, "sub"), true);
    w->DropItems({QString::fromStdString(P("sb/sub"))}, Row(w, "sub/s.c"), true);
    EXPECT_FALSE(std::filesystem::exists(P("sb/sub/sub")));
    // A drop onto a file lands in that file's folder; the outside file moves rather than being
    // copied, and the session tree and model both show it.
    w->DropItems({QString::fromStdString(P("outside.txt"))}, Row(w, "sub/s.c"), false);
    EXPECT_TRUE(std::filesystem::exists(P("sb/sub/outside.txt")));
    EXPECT_FALSE(std::filesystem::exists(P("outside.txt")));
    ASSERT_NE(w->Session()->Top()->FindFile("sub/outside.txt"), nullptr);
    EXPECT_TRUE(Row(w, "sub/outside.txt").isValid());
}

TEST_F(SessionWindowTest, BackInTheForegroundEverySandboxIsRescanned)
{
    Mixed(P("sb"));
    CCVSSessionWindow* w = OpenWindow(P("sb"));
    ASSERT_NE(w, nullptr);
    // unknown.txt is the only file not in CVS.
    EXPECT_EQ(w->CountField(4), QStringLiteral("1")); // not in CVS
    std::ofstream(P("sb/later.txt")) << "l\n";
    // Going inactive and then active stands for the program returning to the foreground, which
    // rescans and picks up later.txt.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(w->CountField(4), QStringLiteral("2"));
    // A sandbox that went away meanwhile closes.
    std::filesystem::remove_all(P("sb"));
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(CCVSSession::Sessions().empty());
}

// A conversation that only says "noop", and asks for a rescan at its end.
class CNoopThread : public CCVSClientSessThread {
public:
    // kViewRescan is what asks for the rescan once the conversation ends.
    CNoopThread(CCVSSession* s, CLoginProfile const& p) : CCVSClientSessThread(s, new CCVSJob, p)
    {
        mViewUpdateKind = kViewRescan;
    }
    // The only request sent is "noop".
    void SendCommand() override { Send("noop\n"); }
};

TEST_F(SessionWindowTest, OperationsOfASessionRunThroughTheEventLoopAndRefreshTheWindow)
{
    fwtest::CvsRig& rig = fwtest::CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    CSandboxBuilder b(P("sb"), {.root = rig.Repo(), .user = "", .host = "", .port = 0, .module = "qtloop"});
    b.File("a.c", "a\n");
    b.File("sub/s.c", "s\n");
    b.Write();
    CCVSSessionWindow* w = OpenWindow(P("sb"));
    ASSERT_NE(w, nullptr);
    CCVSSession* s = w->Session();
    // A local login to the rig's repository with no password, used by each thread below.
    CLoginProfile profile;
    profile.SetLoginMethod(kLoginLocal);
    profile.SetRoot(rig.Repo().c_str());
    profile.SetPasswordMode(kPasswordNone);
    // Each round adds one new file and runs one thread. No unknown files exist at the start, so
    // after round r the not-in-CVS count is r+1.
    for (int round = 0; round < 10; ++round) {
        std::ofstream(P("sb/new" + std::to_string(round))) << "n\n";
        w->ExposeAndSelect(s->Top());
        s->MarkScreenSelectionOrFSSpecInInfoTree(nullptr);
        auto* t = new CNoopThread(s, profile);
        // Resume starts the thread; the checks below run while it is still going.
        t->Resume();
        // While it runs: no rescan, no closing, Stop only.
        CCommander::SetTarget(w);
        EXPECT_FALSE(CCommander::ProcessCommandStatus(kCmdRescan).enabled);
        EXPECT_TRUE(CCommander::ProcessCommandStatus(kCmdStop).enabled);
        EXPECT_FALSE(w->close());
        // Waits up to 60 s for the session to have no threads left.
        ASSERT_TRUE(WaitUntil([s] { return s->HasNoThreads(); }, 60000)) << round;
        // Its end rescanned: the new file is a row, the window still stands.
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(Row(w, ("new" + std::to_string(round)).c_str()).isValid()) << round;
        EXPECT_EQ(w->CountField(4), QString::number(round + 1));
        EXPECT_TRUE(CCommander::ProcessCommandStatus(kCmdRescan).enabled);
    }
}

TEST_F(SessionWindowTest, ReturnOnADamagedDiffSaysSoAndOpensNothing)
{
    Mixed(P("sb"));
    CCVSSessionWindow* w = OpenWindow(P("sb"));
    ASSERT_NE(w, nullptr);
    // A one-byte file stands in the diff slot of a.c, so showing it fails.
    std::ofstream(P("diff-a")) << "d";
    auto* spec = new FSSpec;
    ASSERT_EQ(FSMakeFSSpecFromPath(P("diff-a"), spec), noErr);
    w->Session()->Top()->FindFile("a.c")->SetSpec(kSpecDiff, spec);
    for (int round = 0; round < 3; ++round) {
        w->ExposeAndSelect(w->Session()->Top()->FindFile("b.c"));
        mScene.Alerts().Forget();
        // b.c has no diff, so Return on it must raise no alert.
        QTest::keyClick(w->Tree(), Qt::Key_Return);
        EXPECT_TRUE(mScene.Alerts().Shown().empty()); // no diff: nothing
        w->ExposeAndSelect(w->Session()->Top()->FindFile("a.c"));
        QTest::keyClick(w->Tree(), Qt::Key_Return);
        // Return on a.c shows exactly one alert, naming the file and an error code.
        ASSERT_EQ(mScene.Alerts().Shown().size(), 1u);
        EXPECT_EQ(mScene.Alerts().Shown()[0].second, "The diff of \xD2"
                                                     "a.c\xD3 could not be shown. [error = -20110]");
        // No result window opens and the diff stays attached, so three rounds in a row behave the
        // same.
        EXPECT_EQ(CWindow::WindowList().size(), 1u) << "no result window";
        EXPECT_NE(w->Session()->Top()->FindFile("a.c")->Spec(kSpecDiff), nullptr) << "the result is kept";
    }
}

TEST_F(SessionWindowTest, TheRerootDialogKeepsOKOffForTheProfileInUse)
{
    Mixed(P("sb"));
    CLoginProfileList& list = mScene.App().Profiles();
    // The current profile matches the sandbox's connection (u, h, /cvs); the other one differs in
    // host and uses custom port 2402.
    auto* current = new CLoginProfile;
    current->SetDescription("aaa current");
    current->SetHost("h");
    current->SetUser("u");
    current->SetRoot("/cvs");
    list.insert(current);
    auto* other = new CLoginProfile;
    other->SetDescription("aab other");
    other->SetHost("elsewhere");
    other->SetUser("u");
    other->SetRoot("/cvs");
    other->SetUseDefaultPort(false);
    other->SetPort(2402);
    list.insert(other);
    CCVSSessionWindow* w = OpenWindow(P("sb"));
    ASSERT_NE(w, nullptr);
    // GetConnection gives the index of the profile matching the connection; an index below Count
    // means one was found.
    unsigned short const at = GetConnection(list, "u", "h", "/cvs", 2401);
    ASSERT_LT(at, list.Count());
    CRerootDialog dlg(*w->Session(), at);
    // Opened on the profile in use, the dialog keeps OK off and its caption says the profile is in
    // use.
    EXPECT_FALSE(dlg.OKEnabled());
    EXPECT_EQ(dlg.Caption()->text(),
              QStringLiteral("The above Login Profile is currently used and has these settings:"));
    // Choosing the other profile turns OK on, switches the caption and lists its port as custom.
    dlg.Popup()->setCurrentIndex(FindProfileByDescription(list, "aab other"));
    EXPECT_TRUE(dlg.OKEnabled());
    EXPECT_EQ(dlg.Caption()->text(),
              QStringLiteral("Changing to the above Login Profile will result in these new settings:"));
    bool portShown = false;
    // Set when any label in the dialog shows the custom port.
    for (QLabel* l : dlg.findChildren<QLabel*>())
        portShown = portShown || l->text() == QStringLiteral("2402 (custom)");
    EXPECT_TRUE(portShown);
}

} // namespace
