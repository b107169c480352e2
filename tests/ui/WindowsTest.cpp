/*
 * Drives the program's windows through the real Qt event loop: alerts answered by key, menu
 * enabling, the log window's rows, painting, bursts and scroll place, login profile editing and
 * testing, preferences, typer lists, the comment window, single-instance hand-over, the check
 * dialog, module listing and window places. Each test builds its own AppScene, so settings carry
 * over only across that scene's Restart. A modal dialog is answered by a timer queued before the
 * call that shows it, because that call blocks in its own loop until the timer acts. Work on
 * client threads is awaited with WaitUntil until both the app and CThread report no threads left.
 */
#include "UiScene.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QImage>
#include <QStyledItemDelegate>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTreeWidget>
#include <QTabWidget>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <cstring>

#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../engine/ThreadScene.h"
#include "CvsRig.h"
#include "app/Commands.h"
#include "settings/Keychain.h"
#include "platform/Threads.h"
#include "ui/AlertBox.h"
#include "ui/CommentWindow.h"
#include "ui/ConsoleWindow.h"
#include "ui/Dialogs.h"
#include "ui/Instance.h"
#include "ui/LoginProfilePanel.h"
#include "ui/PreferencesDialog.h"
#include "ui/QtText.h"
#include "ui/TyperCheckDialog.h"
#include "ui/TyperList.h"

using namespace uitest;

namespace {

// Returns the first action, in any menu of the window, whose fwCommand property equals the
// command, or null if there is none.
QAction* FindAction(QWidget* window, long command)
{
    for (QMenu* m : window->findChildren<QMenu*>())
        for (QAction* a : m->actions())
            if (a->property("fwCommand").toLongLong() == command)
                return a;
    return nullptr;
}

// Emitting aboutToShow on each menu runs whatever is connected to menu opening, which refreshes
// enabling and texts, without the menus ever showing.
void OpenMenus(QWidget* window)
{
    for (QMenu* m : window->findChildren<QMenu*>())
        emit m->aboutToShow();
}

} // namespace

// Every alert type, answered by key: Return and Enter press button 1, Escape
// button 2; the message is never read as markup.
TEST(Alerts, AnsweredByKey)
{
    AppScene scene;
    // Real message boxes replace the scene's scripted sink, for this scope only.
    CQtAlertSink boxes;
    StAlertSink scope(&boxes);
    struct {
        short type;
        Qt::Key key;
        short answer;
    } const cases[] = {
        {kAlertStop, Qt::Key_Return, 1},         {kAlertNote, Qt::Key_Enter, 1},
        {kAlertOKCancel, Qt::Key_Return, 1},     {kAlertOKCancel, Qt::Key_Escape, 2},
        {kAlertQuietQuestion, Qt::Key_Enter, 1}, {kAlertQuietQuestion, Qt::Key_Escape, 2},
        {kAlertThreeWay, Qt::Key_Return, 1},     {kAlertThreeWay, Qt::Key_Escape, 2},
    };
    for (auto const& c : cases) {
        SeenBox seen;
        // Queued before GAlert, which blocks until the box is answered.
        PressInNextModal(c.key, &seen);
        // The message mixes markup-like tags, an ampersand and escaped bytes. The box must show it
        // as plain text, with the bytes turned into the characters the expectation below lists.
        short const answer = GAlert(c.type, "Folder \xD2<b>x</b>\xD3 & more");
        EXPECT_EQ(answer, c.answer) << c.type << " " << c.key;
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.format, Qt::PlainText);
        EXPECT_EQ(seen.text, QStringLiteral("Folder \u201C<b>x</b>\u201D & more"));
    }
}

// A level-4 entry from a client thread shows its alert on the GUI thread while
// the thread waits without the baton.
TEST(Alerts, FromAClientThread)
{
    AppScene scene;
    CQtAlertSink boxes;
    StAlertSink scope(&boxes);
    struct Teller : CThread {
        // A level-4 entry logged from a non-GUI thread is what raises the alert here.
        void Run() override { GLogPrintf(4, "Serious trouble in a thread."); }
    };
    SeenBox seen;
    // Queued before the thread starts, so the box is answered whenever it appears.
    PressInNextModal(Qt::Key_Return, &seen);
    // Allocated with new and started with Resume; the test then waits for CThread::Count to reach
    // zero rather than holding on to this object.
    auto* t = new Teller;
    t->Resume();
    EXPECT_TRUE(WaitUntil([] { return CThread::Count() == 0; }, 10000));
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.text, QStringLiteral("Serious trouble in a thread."));
    EXPECT_TRUE(scene.Logged("Serious trouble in a thread."));
}

TEST(Menus, EnablingFollowsTheCommandStatus)
{
    AppScene scene;
    CConsoleWindow* console = scene.Face().Console();
    console->SelectWindow();
    // The short wait lets the selection take effect before the menus are read.
    QTest::qWait(20);
    OpenMenus(console);
    struct {
        long command;
        bool enabled;
    } const initial[] = {
        {kCmdOpen, true},    {kCmdPageSetup, false}, {kCmdStop, false},         {kCmdCopy, false},
        {kCmdSaveLog, true}, {kCmdUpdate, false},    {kCmdUpdate + 100, false}, {kCmdListModules, true},
    };
    for (auto const& c : initial) {
        QAction* a = FindAction(console, c.command);
        ASSERT_NE(a, nullptr) << c.command;
        EXPECT_EQ(a->isEnabled(), c.enabled) << c.command;
    }
    // Option variants are items of their own with a Shift shortcut.
    EXPECT_EQ(FindAction(console, kCmdUpdate + 100)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+U")));

    // Stop follows the running operations without the menu being opened.
    scene.App().WaitForThread();
    // WaitForThread counts as a running operation, so Stop turns on through the event loop alone;
    // ThreadFinished below turns it off again.
    EXPECT_TRUE(WaitUntil([&] { return FindAction(console, kCmdStop)->isEnabled(); }, 2000));
    scene.App().ThreadFinished();
    EXPECT_TRUE(WaitUntil([&] { return !FindAction(console, kCmdStop)->isEnabled(); }, 2000));

    // Copy needs selected lines.
    console->View()->selectAll();
    OpenMenus(console);
    // Opening the menus again recomputes enabling after the selection.
    EXPECT_TRUE(FindAction(console, kCmdCopy)->isEnabled());

    // The search direction item changes its text after each use.
    QAction* search = FindAction(console, kCmdSearchDirection);
    // The item's text flips between the two directions after each trigger, once the menus are
    // reopened.
    EXPECT_EQ(search->text(), QStringLiteral("Search Backwards"));
    search->trigger();
    OpenMenus(console);
    EXPECT_EQ(search->text(), QStringLiteral("Search Forwards"));
}

// Quit closes every window from the menu and from its key, also when no
// window is active, as after a dialog has closed.
TEST(Menus, QuitWorksWithAndWithoutAnActiveWindow)
{
    // Four runs: menu or Ctrl+Q, each with and without an active window. Every run builds a fresh
    // scene.
    for (bool const byKey : {false, true}) {
        for (bool const noneActive : {false, true}) {
            SCOPED_TRACE(std::string(byKey ? "Ctrl+Q" : "menu") + (noneActive ? ", no window active" : ""));
            AppScene scene;
            CConsoleWindow* console = scene.Face().Console();
            QWidget* comment = scene.Face().CommentWindow();
            console->SelectWindow();
            QTest::qWait(20);
            ASSERT_TRUE(console->isVisible() && comment->isVisible());
            if (noneActive) {
                // Deactivating every window leaves none active, as after a dialog has closed.
                for (CWindow* w : CWindow::AllWindows())
                    w->Deactivated();
                ASSERT_EQ(CWindow::Active(), nullptr);
            }
            if (byKey)
                QTest::keyClick(console, Qt::Key_Q, Qt::ControlModifier);
            else
                FindAction(console, kCmdQuit)->trigger();
            // Quit has worked once both the log window and the comment window end hidden.
            EXPECT_TRUE(WaitUntil([&] { return !console->isVisible() && !comment->isVisible(); }, 2000));
        }
    }
}

TEST(ConsoleWindow, LinesStylesCopySaveAndStatus)
{
    AppScene scene;
    CConsoleWindow* console = scene.Face().Console();
    console->ShowWindow();
    // Level 0 shows in normal weight and level 3 in bold with its own color, as the checks below
    // read through Qt::FontRole and Qt::ForegroundRole.
    GLogPrintf(0, "plain \xD2quoted\xD3");
    GLogPrintf(3, "an error");
    // Statuses that come in a burst end on the latest.
    GLogStatusPrintf("Looking up \xD2host\xD3\xC9");
    // The two statuses come 1 ms apart, so they form one burst; the label must end on the second
    // and not fall back to the first.
    QTest::qWait(1);
    GLogStatusPrintf("Connecting to \xD2host\xD3\xC9");
    QTest::qWait(50);
    QAbstractItemModel* model = console->View()->model();
    int const rows = model->rowCount();
    // The view's model has one row per console entry, so the last two rows are these two lines.
    ASSERT_EQ(rows, static_cast<int>(gConsoleP->Count()));
    EXPECT_EQ(model->index(rows - 2, 0).data().toString(), QStringLiteral("plain \u201Cquoted\u201D"));
    EXPECT_FALSE(model->index(rows - 2, 0).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_TRUE(model->index(rows - 1, 0).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_TRUE(model->index(rows - 1, 0).data(Qt::ForegroundRole).isValid());
    QString const latest = QStringLiteral("Connecting to \u201Chost\u201D\u2026");
    EXPECT_TRUE(QTest::qWaitFor([&] { return console->StatusLabel()->text() == latest; }, 2000));
    QTest::qWait(150); // and stays there when the pause ends
    EXPECT_EQ(console->StatusLabel()->text(), latest);
    EXPECT_EQ(console->StatusLabel()->textFormat(), Qt::PlainText);

    // Copying both selected rows joins them with a newline after each line.
    console->View()->selectionModel()->select(model->index(rows - 2, 0), QItemSelectionModel::Select);
    console->View()->selectionModel()->select(model->index(rows - 1, 0), QItemSelectionModel::Select);
    EXPECT_TRUE(CCommander::ProcessCommand(kCmdCopy));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("plain \u201Cquoted\u201D\nan error\n"));

    // The file Save Log wrote must contain the lines in the same form as the copy.
    EXPECT_TRUE(CCommander::ProcessCommand(kCmdSaveLog));
    std::string const saved = gConsoleP->LastSavedPath();
    ASSERT_FALSE(saved.empty());
    std::ifstream in(saved);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(all.find("plain \u201Cquoted\u201D\nan error\n"), std::string::npos);
}

// The log's lines, laid out once and kept, look exactly as the standard
// item painting draws them: the three styles, a selected line, a line cut
// short at the window's edge, rows that show other lines once the ring is
// full and moves on.
TEST(ConsoleWindow, LinesPaintAsTheStandardDelegateWould)
{
    AppScene scene;
    CConsoleWindow* console = scene.Face().Console();
    console->ShowWindow();
    QListView* view = console->View();
    // Paints the viewport with the given delegate swapped in, then puts back the view's own; null
    // paints with the view's own delegate.
    auto grab = [&](QAbstractItemDelegate* delegate) {
        QAbstractItemDelegate* mine = view->itemDelegate();
        if (delegate)
            view->setItemDelegate(delegate);
        QImage const image = view->viewport()->grab().toImage();
        if (delegate)
            view->setItemDelegate(mine);
        return image;
    };
    QStyledItemDelegate standard;
    // Round 0 paints on fresh rows. From round 1 on, Capacity() filler lines push the ring past
    // full, so rows painted earlier now show other lines.
    for (int round = 0; round < 3; ++round) {
        // The ring fills, then moves on: rows painted before show other lines.
        if (round == 1)
            for (unsigned long i = 0; i < gConsoleP->Capacity(); ++i)
                GLogPrintf(0, "filler %lu", i);
        GLogPrintf(0, "plain line %d \xD2quoted\xD3", round);
        GLogPrintf(1, "notable line %d", round);
        GLogPrintf(2, "a warning %d", round);
        GLogPrintf(3, "an error %d", round);
        // A 240-character line of one letter, which changes with the round, runs past the
        // viewport's edge and is cut short.
        GLogPrintf(0, "%s", std::string(240, static_cast<char>('a' + round)).c_str());
        QTest::qWait(50);
        // The second-last row, the error line, is selected, so the selected look is compared too.
        view->selectionModel()->select(view->model()->index(view->model()->rowCount() - 2, 0),
                                       QItemSelectionModel::ClearAndSelect);
        QImage const ours = grab(nullptr);
        // The view's own painting must match the standard delegate's pixel for pixel.
        EXPECT_EQ(ours, grab(&standard)) << round;
        // A second grab with the view's own delegate, drawn from what it kept, must match the
        // first.
        EXPECT_EQ(ours, grab(nullptr)) << round; // painted again from what was kept
    }
}

// Lines logged by another thread in bursts (with the baton, as a client
// thread logs) reach the window through the event loop: every line, the
// window at the bottom, and one catch-up per burst rather than one per line,
// also once the ring is full and moves on.
TEST(ConsoleWindow, BurstsFromAnotherThreadAreTakenInWhole)
{
    AppScene scene;
    CConsoleWindow* console = scene.Face().Console();
    console->ShowWindow();
    QAbstractItemModel* model = console->View()->model();
    int announcements = 0;
    // Counts every insert or change notice the model sends, to show that lines arrive in few
    // batches.
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { ++announcements; });
    QObject::connect(model, &QAbstractItemModel::dataChanged, [&] { ++announcements; });
    int const bursts = 6;
    // Each burst is half the ring, so six bursts wrap it several times; e.g. a capacity of 1000
    // gives 500 lines per burst and 3000 in all.
    int const perBurst = static_cast<int>(gConsoleP->Capacity() / 2);
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        for (int b = 0; b < bursts; ++b) {
            // Logs while holding the baton, as a client thread does, and sleeps 20 ms between
            // bursts so that they arrive apart.
            AcquireBaton();
            for (int i = 0; i < perBurst; ++i)
                GLogPrintf(0, "burst %d line %d", b, i);
            ReleaseBaton();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        finished = true;
    });
    QString const last = QStringLiteral("burst %1 line %2").arg(bursts - 1).arg(perBurst - 1);
    auto caughtUp = [&] {
        int const rows = model->rowCount();
        // The view has caught up only once the worker has ended, the rows match the console's
        // count and the last row is the worker's final line.
        return finished.load() && rows == static_cast<int>(gConsoleP->Count()) &&
               model->index(rows - 1, 0).data().toString() == last;
    };
    bool const done = WaitUntil(caughtUp, 20000);
    // Joined before the assert, so a failed wait cannot leave the thread running past the test's
    // locals.
    worker.join();
    ASSERT_TRUE(done);
    QTest::qWait(20);
    QScrollBar* bar = console->View()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    // Fewer than four notices per burst, e.g. under 24 for six bursts, however many lines each
    // burst holds.
    EXPECT_LT(announcements, 4 * bursts) << "of " << bursts * perBurst << " lines";
}

// A reopened log window goes back to where it was, unless new lines came
// while it was closed.
TEST(ConsoleWindow, ReopenedAtTheRememberedPlaceUnlessNewLinesCame)
{
    AppScene scene;
    CConsoleWindow* console = scene.Face().Console();
    console->ShowWindow();
    // 300 lines make the view long enough that a third of the scroll range is a distinct place.
    for (int i = 0; i < 300; ++i)
        GLogPrintf(0, "line %d", i);
    QTest::qWait(50);
    QScrollBar* bar = console->View()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 40);
    bar->setValue(bar->maximum() / 3);
    int const place = bar->value();

    console->close();
    console->ShowWindow();
    QTest::qWait(20);
    EXPECT_EQ(bar->value(), place);

    console->close();
    // A line logged while the window is closed sends the reopened window to the bottom instead.
    GLogPrintf(0, "one more");
    QTest::qWait(20);
    console->ShowWindow();
    QTest::qWait(20);
    EXPECT_EQ(bar->value(), bar->maximum());
}

// A login test started from the profile editor runs on its own thread against
// the rig's password server while the windows stay live.
TEST(LoginProfiles, LoginTestFromTheEditor)
{
    fwtest::CvsRig& rig = fwtest::CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    AppScene scene;
    // A scripted sink records the alerts for this scope, so none waits on a real box.
    CScriptedAlertSink alerts(1);
    StAlertSink scope(&alerts);

    CPreferencesDialog dlg(scene.App());
    dlg.show();
    CLoginProfilePanel* p = dlg.Profiles();
    // A pserver profile with its password kept in preferences and a custom port, aimed at the
    // rig's server.
    p->mLoginMethod->setCurrentIndex(kLoginPserver);
    p->mName->setText(QStringLiteral("Rig <alice>"));
    p->mServer->setText(QString::fromStdString(rig.Host()));
    p->mRoot->setText(QString::fromStdString(rig.Repo()));
    p->mUser->setText(QStringLiteral("alice"));
    p->mPasswordMode->setCurrentIndex(kPasswordPrefs);
    p->mPassword->setText(QString::fromStdString(rig.Account("alice").password));
    p->mPortCustom->setChecked(true);
    p->mPort->setText(QString::number(rig.Port()));
    QTest::mouseClick(p->mTest, Qt::LeftButton);

    // The interface answers while the thread works.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(5);
    ASSERT_TRUE(WaitUntil([&] { return scene.App().HasNoThreads() && CThread::Count() == 0; }, 30000));
    // ticks above zero shows that the 5 ms timer fired while the login thread ran, so the loop was
    // never blocked.
    EXPECT_GT(ticks, 0);
    // The profile is named in the log and in the alert as user@host:port:root.
    std::string const info = "alice@" + rig.Host() + ":" + std::to_string(rig.Port()) + ":" + rig.Repo();
    EXPECT_TRUE(scene.Logged("Testing login for \xD2" + info + "\xD3 \xC9")) << ::testing::PrintToString(scene.Log());
    bool succeeded = false;
    // Success is sought among all recorded alerts as a note with the exact success text.
    for (auto const& [type, text] : alerts.Shown())
        succeeded |= type == kAlertNote && text == "Login for \xD2" + info + "\xD3 succeeded.";
    EXPECT_TRUE(succeeded) << ::testing::PrintToString(scene.Log());
    // The profile just tested is now the one selected in the list.
    EXPECT_EQ(p->mLoginListPopup->currentText(), QStringLiteral("Rig <alice>"));

    // A wrong password fails, and says so.
    alerts.Forget();
    // The first run's alerts were forgotten, so only the failing run's are checked, and none of
    // them may speak of success.
    p->mPassword->setText(QStringLiteral("wrong"));
    QTest::mouseClick(p->mTest, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return scene.App().HasNoThreads() && CThread::Count() == 0; }, 30000));
    for (auto const& [type, text] : alerts.Shown())
        EXPECT_EQ(text.find("succeeded"), std::string::npos);
}

TEST(LoginProfiles, LoginDialogRefusesBadFieldsAndKeepsLineBreaksOut)
{
    AppScene scene;
    CScriptedAlertSink alerts(1);
    StAlertSink scope(&alerts);
    CLoginDialog dlg(scene.App().Profiles(), 0, false);
    dlg.show();
    CLoginProfilePanel* p = dlg.Panel();
    // The login dialog opens with the password field focused.
    EXPECT_EQ(dlg.focusWidget(), p->mPassword);

    p->mLoginMethod->setCurrentIndex(kLoginPserver);
    p->mServer->setText(QStringLiteral("cvs.example.org"));
    p->mRoot->setText(QStringLiteral("/cvsroot"));
    p->mUser->setText(QStringLiteral("anon"));
    // With an empty description, accept refuses: the dialog stays open and exactly one alert
    // explains why.
    p->mName->setText(QString());
    dlg.accept();
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(alerts.Shown().size(), 1u);
    EXPECT_NE(alerts.Shown()[0].second.find("description must not be empty"), std::string::npos)
        << alerts.Shown()[0].second;

    // A pasted line break never reaches the profile.
    p->mName->setText(QStringLiteral("Two\nlines"));
    // Line breaks, \n or \r, are removed rather than replaced: "Two\nlines" is stored as
    // "Twolines" and "us\rer" as "user".
    p->mUser->setText(QStringLiteral("us\rer"));
    dlg.accept();
    EXPECT_FALSE(dlg.isVisible()) << ::testing::PrintToString(alerts.Shown());
    // The editor's table is copied out so the stored profile can be found by its cleaned
    // description.
    CLoginProfileList copy(kPArrOwning | kPArrSorted);
    p->Editor().CopyFromTable(copy);
    unsigned short const i = FindProfileByDescription(copy, "Twolines");
    ASSERT_NE(i, kNoProfile);
    EXPECT_STREQ(copy[i]->User().c_str(), "user");

    // The password form shows only the password.
    CLoginDialog prompt(scene.App().Profiles(), 0, true);
    // Passing true builds the password-only form, in which the list, New and the server field are
    // disabled.
    EXPECT_FALSE(prompt.Panel()->mLoginListPopup->isEnabled());
    EXPECT_FALSE(prompt.Panel()->mNew->isEnabled());
    EXPECT_FALSE(prompt.Panel()->mServer->isEnabled());
}

// What the editor refuses by itself, and what it does not offer.
TEST(LoginProfiles, EditorRefusesAnEmptyHostAndADashedCommand)
{
    AppScene scene;
    CScriptedAlertSink alerts(1);
    StAlertSink scope(&alerts);
    CPreferencesDialog dlg(scene.App());
    dlg.show();
    CLoginProfilePanel* p = dlg.Profiles();
    p->mName->setText(QStringLiteral("Work"));
    // An SSH2 profile with no password and a time-out of 0; only the host and the command change
    // from case to case.
    p->mLoginMethod->setCurrentIndex(kLoginSSH2);
    p->mServer->setText(QString());
    p->mRoot->setText(QStringLiteral("/cvsroot"));
    p->mUser->setText(QStringLiteral("anna"));
    p->mPasswordMode->setCurrentIndex(kPasswordNone);
    p->mTimeout->setText(QStringLiteral("0"));

    struct {
        QString host, command;
        char const* alert; // empty: stored
    } const cases[] = {
        {QString(), QString(), "Please enter the name of the host the CVS server runs on."},
        {QStringLiteral("cvs.example.org"), QStringLiteral("-oProxyCommand=touch marker"),
         "The CVS command is invalid because it begins with \xD2-\xD3."},
        {QStringLiteral("cvs.example.org"), QStringLiteral("/opt/bin/cvs"), ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.alert);
        alerts.Forget();
        p->mServer->setText(c.host);
        p->mCVSBinaryCustom->setChecked(true);
        // A custom command that begins with a dash is refused with its own alert, while an
        // absolute path is stored.
        p->mCVSBinary->setText(c.command);
        // A refused case returns false with exactly one alert; the last case returns true with
        // none.
        bool const stored = p->StoreCurrentProfile();
        EXPECT_EQ(stored, *c.alert == 0);
        if (*c.alert) {
            ASSERT_EQ(alerts.Shown().size(), 1u);
            EXPECT_EQ(alerts.Shown()[0].second, c.alert);
        } else {
            EXPECT_TRUE(alerts.Shown().empty()) << alerts.Shown()[0].second;
            EXPECT_EQ(p->Editor().ShownProfile()->TimeOut(), 0); // no limit
        }
    }
    // The form says what a time-out of 0 means.
    auto* form = qobject_cast<QFormLayout*>(p->layout());
    ASSERT_NE(form, nullptr);
    auto* label = qobject_cast<QLabel*>(form->labelForField(p->mTimeout));
    ASSERT_NE(label, nullptr);
    EXPECT_NE(label->text().indexOf(QStringLiteral("0 for none")), -1) << label->text().toStdString();

    // "Save in keychain" is offered only when a keychain service runs.
    auto* model = qobject_cast<QStandardItemModel*>(p->mPasswordMode->model());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->item(kPasswordKeychain)->isEnabled(), HaveKeychain());
}

TEST(Preferences, OkKeepsEverySettingAcrossARestartCancelNothing)
{
    AppScene scene;
    {
        // The first dialog is cancelled after every change, so the tab width must still read 4.
        CPreferencesDialog dlg(scene.App());
        dlg.mTabWidth->setValue(7);
        dlg.mSearchBackwards->setChecked(true);
        dlg.mEncoding->setCurrentIndex(1);
        dlg.mPruneFolders->setChecked(true);
        dlg.mIconSize->setCurrentIndex(1);
        dlg.mCommentCopyMode->setCurrentIndex(2);
        dlg.Translators()->PasteText(QStringLiteral("# Fennelwright Translators\n"), ETyperSource::kClipboard);
        dlg.reject();
    }
    EXPECT_EQ(scene.App().Prefs().mValues.tabWidth, 4);
    {
        CPreferencesDialog dlg(scene.App());
        dlg.show();
        dlg.mTabWidth->setValue(7);
        dlg.mSearchBackwards->setChecked(true);
        dlg.mEncoding->setCurrentIndex(1);
        dlg.mPruneFolders->setChecked(true);
        dlg.mIconSize->setCurrentIndex(1);
        dlg.mCommentCopyMode->setCurrentIndex(2);
        dlg.mSplash->setValue(0);
        // OK waits for a profile the editor can store.
        dlg.accept();
        EXPECT_TRUE(dlg.isVisible());
        // The one alert comes from the empty profile; filling in name, server, root and user lets
        // the second accept close the dialog.
        EXPECT_EQ(scene.Alerts().Shown().size(), 1u);
        CLoginProfilePanel* p = dlg.Profiles();
        p->mName->setText(QStringLiteral("Example"));
        p->mServer->setText(QStringLiteral("cvs.example.org"));
        p->mRoot->setText(QStringLiteral("/cvsroot"));
        p->mUser->setText(QStringLiteral("anon"));
        dlg.IgnoreFilters()->DeleteSelected();
        dlg.accept();
    }
    // Restart reads the same preferences file again, so every value checked below came back from
    // it.
    scene.Restart();
    SPreferenceValues const& v = scene.App().Prefs().mValues;
    EXPECT_EQ(v.tabWidth, 7);
    // With search backwards checked, SearchDirection() reads false.
    EXPECT_FALSE(scene.App().SearchDirection());
    EXPECT_EQ(v.commentTextEncoding, 0x0201);
    // Pruning folders is kept as CVS option 0, while option 1 stays off.
    EXPECT_TRUE(scene.App().Prefs().CVSOption(0));
    EXPECT_FALSE(scene.App().Prefs().CVSOption(1));
    // Icon size index 1 is stored as 12.
    EXPECT_EQ(v.iconSize, 12);
    EXPECT_EQ(v.commentCopyMode, 2);
    EXPECT_EQ(v.splashTime, 0);
    EXPECT_NE(FindProfileByDescription(scene.App().Profiles(), "Example"), kNoProfile);
}

TEST(TyperLists, CopyPasteMoveAndRefusedPaste)
{
    AppScene scene;
    CScriptedAlertSink alerts(1);
    StAlertSink scope(&alerts);
    CTyperList list(scene.App().Typers().mTranslators, false);
    int const n = list.Count();
    ASSERT_GE(n, 2);
    // Rows are compared by their exported text, the same form that copy and paste use.
    std::string const first = list.At(0).ExportToString().c_str();
    std::string const second = list.At(1).ExportToString().c_str();

    // Copy the first, paste it after the last.
    list.setCurrentRow(0);
    // The copied text begins with the list's header line, which paste expects to find again.
    QString const text = list.CopyText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("# Fennelwright Translators\n")));
    list.setCurrentRow(n - 1);
    // Paste inserts after the current row, here the last one, so the copy lands at index n.
    ASSERT_TRUE(list.PasteText(text, ETyperSource::kClipboard));
    ASSERT_EQ(list.Count(), n + 1);
    EXPECT_EQ(std::string(list.At(n).ExportToString().c_str()), first);

    // Drag the first row below the second.
    list.MoveTyper(0, 2);
    EXPECT_EQ(std::string(list.At(0).ExportToString().c_str()), second);
    EXPECT_EQ(std::string(list.At(1).ExportToString().c_str()), first);

    // Malformed text is refused whole and said so.
    alerts.Forget();
    // Text with the header and one malformed line is refused whole: the count stays at n + 1 and
    // an alert is recorded.
    EXPECT_FALSE(
        list.PasteText(QStringLiteral("# Fennelwright Translators\nnot a typer line\n"), ETyperSource::kClipboard));
    EXPECT_EQ(list.Count(), n + 1);
    EXPECT_FALSE(alerts.Shown().empty());

    // What the list shows goes back out in order.
    TPtrArray<CFileTyper> out(kPArrOwning);
    // CopyOut hands the rows out in the order shown, so the moved second row comes first.
    list.CopyOut(out);
    ASSERT_EQ(out.Count(), n + 1);
    EXPECT_EQ(std::string(out[0]->ExportToString().c_str()), second);
}

TEST(CommentWindow, TypedTextSurvivesARestart)
{
    AppScene scene;
    CCommentWindowQt* w = scene.Face().CommentWindow();
    w->SelectWindow();
    // The text holds a non-ASCII letter and a line break, to check that both survive the restart.
    w->Editor()->setPlainText(QStringLiteral("Fixed the caf\u00E9 bug\nsecond line"));
    w->close();
    scene.Restart();
    EXPECT_EQ(scene.Face().CommentWindow()->Editor()->toPlainText(),
              QStringLiteral("Fixed the caf\u00E9 bug\nsecond line"));
    ASSERT_TRUE(gCommentatorP->Comment().has_value());
    // The commentator keeps the comment as bytes in its own encoding, with the line break stored
    // as \r.
    EXPECT_EQ(*gCommentatorP->Comment(), "Fixed the caf\x8E bug\rsecond line");
}

TEST(AboutBox, NameVersionAndPlainLabels)
{
    AppScene scene;
    // The version string goes through FromMac for display and must read back unchanged.
    CAboutBox box(FromMac(scene.App().Version(false)), 1);
    box.show();
    EXPECT_EQ(box.VersionLabel()->text().toStdString(), scene.App().Version(false));
    // Every label with text must be plain text, so nothing in it is read as markup.
    for (QLabel* l : box.findChildren<QLabel*>()) {
        if (!l->text().isEmpty()) {
            EXPECT_EQ(l->textFormat(), Qt::PlainText);
        }
    }
    // A timed box closes by itself.
    EXPECT_TRUE(WaitUntil([&] { return !box.isVisible(); }, 2000));
}

TEST(SingleInstance, ASecondStartHandsItsFoldersOver)
{
    std::string const dir = Home() + "/instance";
    std::filesystem::create_directories(dir);
    QString const path = QString::fromStdString(dir + "/socket");
    EXPECT_FALSE(CInstanceChannel::HandOver(path, {QStringLiteral("/a")})); // nobody listens yet
    CInstanceChannel channel;
    QStringList got;
    int calls = 0;
    // Listen calls back with the folder list that each hand-over brings.
    ASSERT_TRUE(channel.Listen(path, [&](QStringList const& f) {
        got = f;
        ++calls;
    }));
    EXPECT_TRUE(CInstanceChannel::HandOver(path, {QStringLiteral("/tmp/one"), QStringLiteral("/tmp/tw\u00F6")}));
    // The callback runs through the event loop, so the test must wait for it.
    ASSERT_TRUE(WaitUntil([&] { return calls == 1; }, 3000));
    EXPECT_EQ(got, (QStringList{QStringLiteral("/tmp/one"), QStringLiteral("/tmp/tw\u00F6")}));

    // The socket's folder is private to the user.
    QString const own = CInstanceChannel::SocketPath();
    ASSERT_FALSE(own.isEmpty());
    struct stat st {};
    ASSERT_EQ(stat(QFileInfo(own).path().toUtf8().constData(), &st), 0);
    // No group or other permission bit may be set on the socket's folder.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

// A local client that connects and says nothing must not hold up the
// windows, nor a later start that does hand its folders over.
TEST(SingleInstance, ASilentCallerDoesNotFreezeTheWindows)
{
    std::string const dir = Home() + "/instance-silent";
    std::filesystem::create_directories(dir);
    QString const path = QString::fromStdString(dir + "/socket");
    CInstanceChannel channel;
    QList<QStringList> got;
    ASSERT_TRUE(channel.Listen(path, [&](QStringList const& f) { got << f; }));

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr was zero-filled, so the copied path ends with a zero byte.
    std::memcpy(addr.sun_path, QFile::encodeName(path).constData(),
                static_cast<size_t>(QFile::encodeName(path).size()));
    int const silent = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    // This raw client connects like a second start would, but sends only part of a message.
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Half a message, then nothing.
    ASSERT_EQ(send(silent, "fennelwright-open\n/half", 23, MSG_NOSIGNAL), 23);

    // The event loop keeps turning: the longest pause between ticks of a
    // short timer stays far below the time a silent caller is given.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    // Records the longest gap between ticks of a 10 ms timer, where a blocked loop would show as
    // one long gap.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        qint64 const now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start(10);
    // A proper hand-over made after the silent caller must still be heard within 1.5 seconds.
    EXPECT_TRUE(CInstanceChannel::HandOver(path, {QStringLiteral("/tmp/later")}));
    ASSERT_TRUE(WaitUntil([&] { return got.size() == 1; }, 1500));
    EXPECT_EQ(got.front(), QStringList{QStringLiteral("/tmp/later")});
    // Waiting 600 ms on a condition that never holds keeps the loop turning, so any stall would
    // show in longest.
    WaitUntil([&] { return false; }, 600);
    EXPECT_LT(longest, 1000);
    // The half message has not been delivered as a list of its own.
    EXPECT_EQ(got.size(), 1);

    // The silent caller finishes its message and goes: it is heard.
    ASSERT_EQ(send(silent, "/one\n", 5, MSG_NOSIGNAL), 5);
    close(silent);
    ASSERT_TRUE(WaitUntil([&] { return got.size() == 2; }, 3000));
    // The two sends join into one path: "/half" followed by "/one".
    EXPECT_EQ(got.back(), QStringList{QStringLiteral("/half/one")});
}

// The windows right after start-up. Under a display server (xvfb-run) the
// whole screen is taken; FW_SCREENSHOT names a PNG file to keep the picture.
TEST(Screenshot, WindowsAfterStartup)
{
    AppScene scene;
    CConsoleWindow* console = scene.Face().Console();
    console->move(10, 10);
    console->ShowWindow();
    scene.Face().CommentWindow()->move(740, 10);
    scene.Face().CommentWindow()->show();
    CLoginDialog login(scene.App().Profiles(), 0, false);
    login.move(200, 200);
    login.show();
    // Waits for a start-up log line, then 300 ms more, so that the windows are drawn before the
    // picture is taken.
    ASSERT_TRUE(WaitUntil([&] { return scene.Logged("System supports long file names."); }, 3000));
    WaitUntil([] { return false; }, 300);
    QPixmap shot;
    // Only under xcb is there a real screen to grab; anywhere else, the log window alone is
    // grabbed.
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        shot = QGuiApplication::primaryScreen()->grabWindow(0);
    } else {
        shot = console->grab();
    }
    ASSERT_FALSE(shot.isNull());
    // The picture is saved only when FW_SCREENSHOT is set.
    if (char const* path = getenv("FW_SCREENSHOT")) {
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(path)));
    }
}

TEST(TyperCheck, ViewsCountsCommentsAndResults)
{
    AppScene scene;
    TPtrArray<CFileTyperTestEntry> entries(kPArrOwning);
    FSSpec none;
    constexpr unsigned long kText = 0x54455854, kTtxt = 0x74747874; // 'TEXT', 'ttxt'
    // Of these four entries, only "Read Me" is listed as dangerous and only "CVS" as skipped, as
    // the checks below show.
    entries.append(new CFileTyperTestEntry(none, "Read Me", 300, 1200, kText, kTtxt, kSFResByLine, kKWDefault, false,
                                           kFTSkipNone));
    entries.append(new CFileTyperTestEntry(none, "docs", 0, 0, 0, 0, 0, 0, true, kFTSkipNone));
    entries.append(
        new CFileTyperTestEntry(none, "notes.txt", 0, 50, kText, kTtxt, kSFDataFork, kKWDefault, false, kFTSkipNone));
    entries.append(new CFileTyperTestEntry(none, "CVS", 0, 0, 0, 0, 0, 0, true, kFTSkipReservedName));

    CTyperCheckDialog dlg(entries, "Import", &scene.App());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Import Check Results"));
    // Tab indexes are view numbers minus one, and each tab's label carries its item count.
    EXPECT_EQ(dlg.Views()->tabText(kFTViewAll - 1), QStringLiteral("All Items (4)"));
    EXPECT_EQ(dlg.Views()->tabText(kFTViewDanger - 1), QStringLiteral("Dangerous (1)"));
    // The dangerous tab's label color differs from the all-items tab's.
    EXPECT_NE(dlg.Views()->tabTextColor(kFTViewDanger - 1), dlg.Views()->tabTextColor(kFTViewAll - 1));

    dlg.ShowView(kFTViewDanger);
    ASSERT_EQ(dlg.List()->topLevelItemCount(), 1);
    EXPECT_EQ(dlg.List()->topLevelItem(0)->text(0), QStringLiteral("Read Me"));
    EXPECT_NE(dlg.Comment2()->text().indexOf(QStringLiteral("loose its data fork")), -1);
    EXPECT_EQ(dlg.Comment2()->textFormat(), Qt::PlainText);
    dlg.ShowView(kFTViewSkipped);
    ASSERT_EQ(dlg.List()->topLevelItemCount(), 1);
    EXPECT_NE(dlg.Comment2()->text().indexOf(QStringLiteral("reserved name")), -1);

    // Escape cancels (2); the default button goes on (1).
    QTimer::singleShot(50, [&] { QTest::keyClick(&dlg, Qt::Key_Escape); });
    // Run blocks in its own loop, so the key comes from a timer queued before it.
    EXPECT_EQ(dlg.Run(), 2);
    // A fresh dialog takes the second answer.
    CTyperCheckDialog again(entries, "Import", &scene.App());
    QTimer::singleShot(50, [&] { QTest::keyClick(&again, Qt::Key_Return); });
    EXPECT_EQ(again.Run(), 1);
}

// List Modules from the menu: the dialog with the remembered profile, the
// password asked for in the login dialog's password form, and the listing on
// its own thread into the log.
TEST(ModuleListing, FromTheMenuWithAPasswordPrompt)
{
    fwtest::CvsRig& rig = fwtest::CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    // The rig's modules file gets a single entry, uimod, which the listing must print.
    ASSERT_TRUE(fwtest::SetModules(rig, "uimod -a mod\n"));
    AppScene scene;
    CLoginProfile* p = new CLoginProfile(fwtest::PserverProfile(rig, "alice", ""));
    p->SetDescription("Rig");
    // The password is asked for in the login dialog's password form rather than stored.
    p->SetPasswordMode(kPasswordAsk);
    scene.App().Profiles().insert(p);
    unsigned short const index = FindProfileByDescription(scene.App().Profiles(), "Rig");
    // Saved as the last profile used, so the list dialog preselects it.
    scene.App().Prefs().PutSetting(kSettingLastProfile, index);

    std::string const password = rig.Account("alice").password;
    bool chose = false, typed = false;
    // The timer answers in two steps: it waits for the module dialog and presses Return, then
    // queues a second timer that waits for the login prompt. Each WaitUntil runs a nested loop
    // above the command's own modal loop.
    QTimer::singleShot(30, [&] {
        WaitUntil([] { return qobject_cast<CModuleListDialog*>(QApplication::activeModalWidget()) != nullptr; }, 3000);
        auto* dlg = qobject_cast<CModuleListDialog*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        // Records whether the remembered profile was preselected.
        chose = dlg->Popup()->currentIndex() == index;
        QTest::keyClick(dlg, Qt::Key_Return);
        QTimer::singleShot(30, [&] {
            WaitUntil([] { return qobject_cast<CLoginDialog*>(QApplication::activeModalWidget()) != nullptr; }, 3000);
            auto* login = qobject_cast<CLoginDialog*>(QApplication::activeModalWidget());
            if (!login)
                return;
            login->Panel()->mPassword->setText(QString::fromStdString(password));
            typed = true;
            QTest::keyClick(login->Panel()->mPassword, Qt::Key_Return);
        });
    });
    // ProcessCommand returns only after both dialogs have been answered, so chose and typed are
    // final here.
    EXPECT_TRUE(CCommander::ProcessCommand(kCmdListModules));
    EXPECT_TRUE(chose);
    EXPECT_TRUE(typed);
    ASSERT_TRUE(WaitUntil([&] { return scene.App().HasNoThreads() && CThread::Count() == 0; }, 30000));
    auto log = scene.Log();
    // The listing pads the module name to a fixed column, as the expected text shows.
    EXPECT_NE(std::find(log.begin(), log.end(), "uimod        -a mod"), log.end()) << ::testing::PrintToString(log);
    // The password typed in is kept for the run.
    EXPECT_EQ(std::string(scene.App().Profiles()[index]->Password().c_str()), password);
}

TEST(WindowPlaces, GeometryAndVisibilityAcrossARestart)
{
    AppScene scene;
    // The position, the size and the hidden comment window must all come back after the restart.
    scene.Face().Console()->move(40, 50);
    scene.Face().Console()->resize(610, 330);
    scene.Face().CommentWindow()->hide();
    scene.Restart();
    EXPECT_EQ(scene.Face().Console()->pos(), QPoint(40, 50));
    EXPECT_EQ(scene.Face().Console()->size(), QSize(610, 330));
    EXPECT_TRUE(scene.Face().Console()->isVisible());
    EXPECT_FALSE(scene.Face().CommentWindow()->isVisible());
}
