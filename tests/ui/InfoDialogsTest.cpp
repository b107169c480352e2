// The option dialogs of log, status and annotate and the watch and
// edit/unedit dialogs: chosen from the sandbox window's menu and answered
// through the real Qt event loop, the values set in the dialog become the
// job's request lines and the operation runs against the real server; and
// each dialog starts from the choice it is given.

#include "UiScene.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "../engine/ThreadScene.h"
#include "CvsRig.h"
#include "ScratchFolder.h"
#include "engine/CVSJob.h"
#include "foundation/CommandNumbers.h"
#include "operations/CheckoutOptions.h"
#include "platform/Threads.h"
#include "sandbox/CVSVInfTree.h"
#include "session/CVSSession.h"
#include "ui/CVSSessionWindow.h"
#include "ui/InfoDialogs.h"

using namespace uitest;

namespace {

using Lines = std::vector<std::string>;

// Walks every QMenu under the window and returns the first action whose "fwCommand" property
// equals the command number; nullptr means no menu carries it, which the caller turns into a
// failed assertion.
QAction* MenuAction(QWidget* window, long command)
{
    for (QMenu* m : window->findChildren<QMenu*>())
        for (QAction* a : m->actions())
            if (a->property("fwCommand").toLongLong() == command)
                return a;
    return nullptr;
}

// Fills the next modal dialog once it shows and presses OK.
void Answer(std::function<void(QDialog*)> fill, bool* seen, int attempt = 0)
{
    // The dialog is modal, so action->trigger() only returns after it closes; only a queued timer
    // can act inside its loop. This polls every 10 ms for the active modal widget and gives up
    // silently after 500 empty tries, leaving `seen` false so the test reports that no dialog
    // came.
    QTimer::singleShot(10, [=] {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dlg) {
            if (attempt < 500)
                Answer(fill, seen, attempt + 1);
            return;
        }
        *seen = true;
        fill(dlg);
        // Pressing OK on the dialog's button box accepts it and ends its modal loop, so the hook
        // sees a confirmed dialog and the operation goes on.
        QTest::mouseClick(dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
}

// A filler for dialogs of type D (another dialog fails the test).
template <class D>
std::function<void(QDialog*)> As(std::function<void(D*)> fill)
{
    // ASSERT_NE only returns from this lambda: a dialog of another class fails the test and skips
    // the filler, but Answer still presses its OK.
    return [fill](QDialog* q) {
        auto* d = qobject_cast<D*>(q);
        ASSERT_NE(d, nullptr) << q->objectName().toStdString();
        fill(d);
    };
}

// Reads AskLine for each index below UsedLines; a null job yields an empty list.
Lines LinesOf(std::unique_ptr<CCVSJob> const& job)
{
    Lines out;
    for (int i = 0; job && i < job->UsedLines(); ++i)
        out.emplace_back(job->AskLine(i).c_str());
    return out;
}

} // namespace

TEST(QtLoopInfoDialogs, EachDialogFromTheMenuGivesItsRequestLines)
{
    fwtest::CvsRig& rig = fwtest::CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    // One file at the top level and one in a subfolder, so the non-recursive choices below can be
    // seen to leave sub/b.c alone.
    ASSERT_TRUE(rig.AddModule("uiinfo", {{"a.c", "one\n"}, {"sub/b.c", "b\n"}}));
    fwtest::CScratchFolder cli("fw-uiinfo-cli");
    std::string out;
    ASSERT_EQ(rig.Cvs({"checkout", "uiinfo"}, cli.Path(), &out), 0) << out;
    std::string const theirs = cli.Path() + "/uiinfo";
    // Two commits from a second checkout, with rel1 tagged between them, give a.c revisions 1.1 to
    // 1.3 with rel1 on 1.2, so the log range rel1 and the annotate revision 1.2 name real
    // revisions.
    fwtest::WriteFile(theirs + "/a.c", "one\ntwo\n");
    ASSERT_EQ(rig.Cvs({"commit", "-m", "two", "a.c"}, theirs, &out), 0) << out;
    ASSERT_EQ(rig.Cvs({"tag", "rel1", "a.c"}, theirs, &out), 0) << out;
    fwtest::WriteFile(theirs + "/a.c", "one\ntwo\nthree\n");
    ASSERT_EQ(rig.Cvs({"commit", "-m", "three", "a.c"}, theirs, &out), 0) << out;

    AppScene scene;
    CLoginProfile const profile = fwtest::LocalProfile(rig.Repo());
    // The application knows only the one local profile for this repository.
    scene.App().Profiles().clear();
    scene.App().Profiles().insert(new CLoginProfile(profile));
    fwtest::CScratchFolder dest("fw-uiinfo");
    SCheckoutChoice c;
    c.module = "uiinfo";
    c.destination = dest.Path();
    ASSERT_NE(scene.App().StartCheckout(c, profile), 0u);
    // The checkout runs on threads; the document is opened only once the application has no
    // threads and no CThread is left, waiting at most 30 seconds.
    ASSERT_TRUE(WaitUntil([&] { return scene.App().HasNoThreads() && CThread::Count() == 0; }, 30000));
    CCVSSession* s = scene.App().OpenDocument(dest.Path() + "/uiinfo");
    ASSERT_NE(s, nullptr);
    auto* w = dynamic_cast<CCVSSessionWindow*>(s->Face());
    ASSERT_NE(w, nullptr);

    // The choices the installed dialogs give, as the commands see them.
    SInfoHooks const installed = InfoHooks();
    // The wrappers below call through to these, so each one must be set.
    ASSERT_TRUE(installed.logDialog && installed.statusDialog && installed.annotateDialog && installed.watchDialog);
    Lines lines;
    // Each wrapper runs the real dialog, builds the job from the choice it left and records that
    // job's lines, then returns the dialog's own answer so the command goes on as it would;
    // `lines` is captured by reference and cleared by run before each command.
    InfoHooks().logDialog = [&](CCVSSession& ss, SLogChoice& ch) {
        bool const ok = installed.logDialog(ss, ch);
        lines = LinesOf(MakeLogJob(ch));
        return ok;
    };
    InfoHooks().statusDialog = [&](CCVSSession& ss, SStatusChoice& ch) {
        bool const ok = installed.statusDialog(ss, ch);
        lines = LinesOf(MakeStatusJob(ch));
        return ok;
    };
    InfoHooks().annotateDialog = [&](CCVSSession& ss, SAnnotateChoice& ch) {
        bool const ok = installed.annotateDialog(ss, ch);
        lines = LinesOf(MakeAnnotateJob(ch));
        // Whether annotate also makes a log job is recorded as one extra line after the request
        // lines.
        lines.push_back(MakeAnnotateLogJob(ch) ? "with log" : "without log");
        return ok;
    };
    InfoHooks().watchDialog = [&](CCVSSession& ss, SWatchChoice& ch, bool edit) {
        bool const ok = installed.watchDialog(ss, ch, edit);
        lines = LinesOf(edit ? MakeEditJob(ch) : MakeWatchJob(ch));
        // The edit/unedit dialog adds its EditWatches string, the watch dialog the subcommand for
        // the chosen action, so the expected lines also check what the watch choice became.
        lines.push_back(edit ? "edit " + EditWatches(ch) : std::string("watch ") + WatchSubcommand(ch.action));
        return ok;
    };

    // Makes the session window the command target with the top folder selected, refreshes menu
    // enabling, queues the dialog answer and triggers the action; after the dialog closes it waits
    // for the operation's threads to end before comparing the recorded lines.
    auto run = [&](long command, std::function<void(QDialog*)> const& fill, Lines const& expected) {
        SCOPED_TRACE(command);
        w->activateWindow();
        CCommander::SetTarget(w);
        w->ExposeAndSelect(s->Top());
        // Enabling is worked out on update, so isEnabled below reflects the selection just made.
        CMenuWindow::UpdateAllMenus();
        QAction* action = MenuAction(w, command);
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->isEnabled());
        bool seen = false;
        lines.clear();
        // Queued before trigger, because trigger blocks in the dialog's own loop.
        Answer(fill, &seen);
        action->trigger();
        EXPECT_TRUE(seen);
        ASSERT_TRUE(WaitUntil([&] { return s->HasNoThreads() && CThread::Count() == 0; }, 30000));
        EXPECT_EQ(lines, expected);
        // The dead-main-thread message must never appear while the main thread sits in a modal
        // dialog.
        EXPECT_FALSE(scene.Logged("Fennelwright's main thread seems dead."));
    };

    // Three rounds repeat every dialog against the same session, so state carried from one dialog
    // or operation into the next shows up as a wrong line.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Here the command number plus 100 opens the option dialog before the operation.
        run(kCmdLog + 100, As<CLogOptionsDialog>([](CLogOptionsDialog* d) {
                d->Recursive()->setChecked(false);
                d->Revisions()->setText(QStringLiteral("rel1"));
            }),
            {"Argument -l\n", "Argument -rrel1\n"});
        // After the non-recursive log only the top-level a.c has a Spec(2); the file in sub has
        // none.
        EXPECT_NE(s->Top()->FindFile("a.c")->Spec(2), nullptr);
        EXPECT_EQ(s->Top()->FindFile("sub/b.c")->Spec(2), nullptr);

        // With tags unchecked the status job carries no request lines at all.
        run(kCmdStatus + 100, As<CStatusOptionsDialog>([](CStatusOptionsDialog* d) { d->Tags()->setChecked(false); }),
            {});

        run(kCmdAnnotate + 100, As<CAnnotateOptionsDialog>([](CAnnotateOptionsDialog* d) {
                d->Revision()->setText(QStringLiteral("1.2"));
                d->WithLog()->setChecked(false);
            }),
            {"Argument -r\n", "Argument 1.2\n", "without log"});
        EXPECT_NE(s->Top()->FindFile("a.c")->Spec(3), nullptr);

        // Add enables the notification choices; with edit and unedit cleared only commit remains,
        // and not recursive gives -l.
        run(kCmdWatchDialog, As<CWatchDialog>([](CWatchDialog* d) {
                d->Action(EWatchAction::kAdd)->setChecked(true);
                EXPECT_TRUE(d->Notifications()->isEnabled());
                d->Edit()->setChecked(false);
                d->Unedit()->setChecked(false);
                d->Recursive()->setChecked(false);
            }),
            {"Argument -l\n", "Argument -a\n", "Argument commit\n", "watch add"});
        // The real server's watchers output must list a.c with a commit watch and must not mention
        // sub/b.c.
        ASSERT_EQ(rig.Cvs({"watchers", "a.c", "sub/b.c"}, theirs, &out), 0) << out;
        EXPECT_NE(out.find("a.c\t"), std::string::npos) << out;
        EXPECT_NE(out.find("\tcommit"), std::string::npos) << out;
        EXPECT_EQ(out.find("b.c"), std::string::npos) << out;

        // In edit mode on is disabled; remove disables the notifications and add enables them
        // again. With unedit and commit cleared the watches come out as "E", and the edit job
        // itself adds no request lines.
        run(kCmdEditUneditDialog, As<CWatchDialog>([](CWatchDialog* d) {
                EXPECT_FALSE(d->Action(EWatchAction::kOn)->isEnabled());
                d->Action(EWatchAction::kRemove)->setChecked(true);
                EXPECT_FALSE(d->Notifications()->isEnabled());
                d->Action(EWatchAction::kAdd)->setChecked(true);
                EXPECT_TRUE(d->Notifications()->isEnabled());
                d->Unedit()->setChecked(false);
                d->Commit()->setChecked(false);
            }),
            {"edit E"});
        // After the edit a.c has a base revision and the server lists an editor for it.
        EXPECT_FALSE(s->Top()->FindFile("a.c")->mBaseRevision.Empty());
        ASSERT_EQ(rig.Cvs({"editors", "a.c"}, theirs, &out), 0) << out;
        EXPECT_NE(out.find("a.c\t"), std::string::npos) << out;

        // Unedit through the same dialog (nothing was changed: no question).
        run(kCmdEditUneditDialog,
            As<CWatchDialog>([](CWatchDialog* d) { d->Action(EWatchAction::kRemove)->setChecked(true); }), {"edit "});
        // Remove makes it an unedit: the watch string is empty and the base revision is cleared
        // again.
        EXPECT_TRUE(s->Top()->FindFile("a.c")->mBaseRevision.Empty());
    }
    // No alert was shown in any round, not even an unedit question.
    EXPECT_TRUE(scene.Alerts().Shown().empty());
    // Restores the installed hooks, so the wrappers, which capture this test's locals, do not
    // outlive it.
    InfoHooks() = installed;

    // The window list is copied first because deleting a window changes it while it is walked.
    for (CWindow* win : std::vector<CWindow*>(CWindow::WindowList()))
        if (auto* sw = dynamic_cast<CCVSSessionWindow*>(win))
            delete sw;
}

// The dialogs start from the choice they are given and read back what they
// show; the edit/unedit dialog never offers on or off.
TEST(InfoDialogs, StartFromTheChoiceAndReadItBack)
{
    AppScene scene;
    SAnnotateChoice a;
    a.revision = "caf\x8E"; // Mac Roman e acute
    a.byDate = true;
    a.withLog = false;
    CAnnotateOptionsDialog annotate(a);
    // byDate selects index 1 of the kind box.
    EXPECT_EQ(annotate.Kind()->currentIndex(), 1);
    // The stored bytes are shown converted to Qt text, and Choice converts them back to exactly
    // the bytes given.
    EXPECT_EQ(annotate.Revision()->text(), QString::fromUtf8("caf\xC3\xA9"));
    SAnnotateChoice const back = annotate.Choice();
    EXPECT_EQ(back.revision, a.revision);
    EXPECT_TRUE(back.byDate);
    EXPECT_FALSE(back.withLog);
    annotate.Revision()->setText(QStringLiteral("1.2\n"));
    EXPECT_EQ(annotate.Choice().revision, "1.2") << "a pasted line break never reaches a request";

    SLogChoice l;
    l.users = "anne";
    l.skipWithoutRevisions = true;
    CLogOptionsDialog log(l);
    EXPECT_TRUE(log.SkipWithoutRevisions()->isChecked());
    EXPECT_EQ(log.Choice().users, "anne");

    // Each of the four actions is tried as the starting choice of both dialog modes.
    for (EWatchAction start : {EWatchAction::kAdd, EWatchAction::kRemove, EWatchAction::kOn, EWatchAction::kOff}) {
        SCOPED_TRACE(static_cast<int>(start));
        SWatchChoice w;
        w.action = start;
        w.unedit = false;
        // false makes the watch dialog and true the edit/unedit dialog, as the title checked below
        // shows.
        CWatchDialog watch(false, w);
        EXPECT_EQ(watch.Choice().action, start);
        EXPECT_FALSE(watch.Choice().unedit);
        // Notification enabling follows WatchNotificationsEnabled for the starting action outside
        // edit mode.
        EXPECT_EQ(watch.Notifications()->isEnabled(), WatchNotificationsEnabled(start, false));
        CWatchDialog edit(true, w);
        EXPECT_EQ(edit.windowTitle(), QStringLiteral("CVS Edit/Unedit"));
        // The edit/unedit dialog keeps remove as given; every other start, including on and off,
        // which it never offers, comes back as add.
        EXPECT_EQ(edit.Choice().action, start == EWatchAction::kRemove ? EWatchAction::kRemove : EWatchAction::kAdd);
        EXPECT_FALSE(edit.Action(EWatchAction::kOff)->isEnabled());
    }
}
