// CVS > Update from the sandbox window's menu, through the real Qt event
// loop, again and again: the quick form and the one with the options dialog,
// a pretended run that changes nothing, and a conflict the window counts.

#include "UiScene.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <string>

#include "../engine/ThreadScene.h"
#include "../operations/CheckoutFixture.h"
#include "CvsRig.h"
#include "ScratchFolder.h"
#include "foundation/CommandNumbers.h"
#include "operations/CheckoutOptions.h"
#include "platform/Threads.h"
#include "platform/framework/Window.h"
#include "session/CVSSession.h"
#include "ui/CVSSessionWindow.h"
#include "ui/CheckoutDialog.h"
#include "ui/UpdateDialog.h"

using namespace uitest;

namespace {

// Returns the first action, in any menu of the window, whose fwCommand property equals the
// command, or null if there is none.
QAction* MenuAction(QWidget* window, long command)
{
    for (QMenu* m : window->findChildren<QMenu*>())
        for (QAction* a : m->actions())
            if (a->property("fwCommand").toLongLong() == command)
                return a;
    return nullptr;
}

// Sets "pretend" in the next update dialog and presses OK.
void AnswerUpdateDialog(bool pretend, bool* seen, int attempt = 0)
{
    // Retries every 10 ms, up to 300 times (about three seconds), until an update dialog is the
    // active modal. Captures are by value because the lambda runs after this call returns, so the
    // bool that seen points to must outlive the wait.
    QTimer::singleShot(10, [=] {
        auto* dlg = qobject_cast<CUpdateDialog*>(QApplication::activeModalWidget());
        if (!dlg) {
            if (attempt < 300)
                AnswerUpdateDialog(pretend, seen, attempt + 1);
            return;
        }
        *seen = true;
        dlg->Pretend()->setChecked(pretend);
        auto* box = dlg->findChild<QDialogButtonBox*>();
        QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
}

std::string Text(int round)
{
    return "line 1\nround " + std::to_string(round) + "\nline 3\n";
}

} // namespace

TEST(QtLoopUpdate, UpdateFromTheSandboxWindowMenuAgainAndAgain)
{
    fwtest::CvsRig& rig = fwtest::CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    // a.c starts as Text(-1), so round 0's commit really changes it.
    ASSERT_TRUE(rig.AddModule("uiupd", {{"a.c", Text(-1)}, {"b.c", "b\n"}}));
    AppScene scene;
    CLoginProfile const profile = fwtest::LocalProfile(rig.Repo());
    scene.App().Profiles().clear();
    scene.App().Profiles().insert(new CLoginProfile(profile));

    fwtest::CScratchFolder dest("fw-uiupd");
    SCheckoutChoice c;
    c.module = "uiupd";
    c.destination = dest.Path();
    ASSERT_NE(scene.App().StartCheckout(c, profile), 0u);
    // The checkout runs on client threads, and both the app's own record and the global thread
    // count must reach zero.
    ASSERT_TRUE(WaitUntil([&] { return scene.App().HasNoThreads() && CThread::Count() == 0; }, 30000));
    std::string const ours = dest.Path() + "/uiupd";

    fwtest::CScratchFolder cli("fw-uiupd-cli");
    std::string out;
    // A second, plain CVS checkout plays the other user, whose commits this window then updates.
    ASSERT_EQ(rig.Cvs({"checkout", "uiupd"}, cli.Path(), &out), 0) << out;
    std::string const theirs = cli.Path() + "/uiupd";

    CCVSSession* s = scene.App().OpenDocument(ours);
    ASSERT_NE(s, nullptr);
    auto* w = dynamic_cast<CCVSSessionWindow*>(s->Face());
    ASSERT_NE(w, nullptr);
    QAction* update = MenuAction(w, kCmdUpdate);
    // The options form of a command uses the command number plus 100.
    QAction* updateWithOptions = MenuAction(w, kCmdUpdate + 100);
    ASSERT_TRUE(update && updateWithOptions);

    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        fwtest::WriteFile(theirs + "/a.c", Text(round));
        ASSERT_EQ(rig.Cvs({"commit", "-m", "r" + std::to_string(round)}, theirs, &out), 0) << out;
        // Rounds alternate between the quick form and the dialog form. Pretend is set only on
        // rounds 3, 7 and 11, and all of those use the dialog.
        bool const withDialog = round % 2 == 1;
        bool const pretend = round % 4 == 3;
        // Read before the update so that a pretended run can be compared with it.
        std::string const before = fwtest::ReadFile(ours + "/a.c");

        // Back from the dialog, the window is the target again (the offscreen
        // platform does not always hand activation back by itself).
        w->activateWindow();
        // Commands go to the commander's target, so the window is set as target and its top item
        // selected before the menus are recomputed.
        CCommander::SetTarget(w);
        w->ExposeAndSelect(s->Top());
        CMenuWindow::UpdateAllMenus();
        ASSERT_TRUE((withDialog ? updateWithOptions : update)->isEnabled());
        // The answerer is queued before trigger, because the dialog runs modally inside trigger
        // and only that queued timer can answer it.
        bool seen = false;
        if (withDialog)
            AnswerUpdateDialog(pretend, &seen);
        (withDialog ? updateWithOptions : update)->trigger();
        // trigger returns only after the modal dialog has closed, so seen is final here.
        EXPECT_EQ(seen, withDialog);
        ASSERT_TRUE(WaitUntil([&] { return s->HasNoThreads() && CThread::Count() == 0; }, 30000));
        // No round may leave the main thread's liveness message in the log.
        EXPECT_FALSE(scene.Logged("Fennelwright's main thread seems dead."));
        if (pretend) {
            EXPECT_EQ(fwtest::ReadFile(ours + "/a.c"), before);
            // The next round brings both commits.
        } else {
            // After a pretended round this still matches, because the file holds only the newest
            // commit, e.g. round 4 brings rounds 3 and 4 and ends as Text(4).
            EXPECT_EQ(fwtest::ReadFile(ours + "/a.c"), Text(round));
        }
        EXPECT_TRUE(w->isVisible());
    }

    // A local change that collides: the window counts the conflict.
    fwtest::WriteFile(theirs + "/b.c", "b theirs\n");
    ASSERT_EQ(rig.Cvs({"commit", "-m", "b"}, theirs, &out), 0) << out;
    // Both sides change the same line, so the merge conflicts and leaves markers in our copy.
    fwtest::WriteFile(ours + "/b.c", "b ours\n");
    CCommander::SetTarget(w);
    w->ExposeAndSelect(s->Top());
    CMenuWindow::UpdateAllMenus();
    update->trigger();
    ASSERT_TRUE(WaitUntil([&] { return s->HasNoThreads() && CThread::Count() == 0; }, 30000));
    EXPECT_NE(fwtest::ReadFile(ours + "/b.c").find("<<<<<<<"), std::string::npos);
    // Field 2 of the window's counts shows the one conflicting file.
    EXPECT_EQ(w->CountField(2), QStringLiteral("1"));
    // The conflict is reported through the window, not through an alert.
    EXPECT_TRUE(scene.Alerts().Shown().empty());

    // The window list is copied first, so that deleting windows cannot disturb the walk over it.
    for (CWindow* win : std::vector<CWindow*>(CWindow::WindowList()))
        if (auto* sw = dynamic_cast<CCVSSessionWindow*>(win))
            delete sw;
}

TEST(UpdateDialog, ReadsItsOptionsAndRefusesAnIncompletePanel)
{
    AppScene scene;
    SUpdateChoice start;
    start.prune = true;
    start.createFolders = true;
    // false builds the update form, which has the create-folders and discard boxes; true, below,
    // builds the checkout form without them.
    CUpdateDialog dlg(false, start, nullptr);
    EXPECT_TRUE(dlg.Prune()->isChecked());
    EXPECT_TRUE(dlg.CreateFolders()->isChecked());
    // Index 1 is merge. A merge with only one revision is incomplete, so accept shows an alert and
    // leaves the dialog unaccepted.
    dlg.Panel()->Mode()->setCurrentIndex(1); // merge
    dlg.Panel()->Revision1()->setText(QStringLiteral("1.2"));
    dlg.Discard()->setChecked(true);
    dlg.accept();
    ASSERT_FALSE(scene.Alerts().Shown().empty());
    EXPECT_EQ(scene.Alerts().Shown().back().second, "Tag(s) or date(s) are not specified correctly.");
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    dlg.Panel()->Revision2()->setText(QStringLiteral("1.4"));
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    SUpdateChoice const c = dlg.Choice();
    EXPECT_TRUE(c.discard);
    EXPECT_EQ(c.tagDate.mode, ETagDateMode::kMerge);
    EXPECT_EQ(c.tagDate.revision2, "1.4");

    // The checkout form has no create-folders or discard box, and its choice reports
    // create-folders as false even though the start choice set it.
    CUpdateDialog checkout(true, start, nullptr);
    EXPECT_EQ(checkout.CreateFolders(), nullptr);
    EXPECT_EQ(checkout.Discard(), nullptr);
    EXPECT_FALSE(checkout.Choice().createFolders);
}
