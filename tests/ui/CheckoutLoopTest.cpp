// File > Check Out and Export driven through the menus, the dialog and the
// real Qt event loop, as the user does it: again and again, to catch what
// only shows when the event loop and the client thread meet at the wrong
// moment. The message log shows the progress and its Stop button ends the
// operation at once.

#include "UiScene.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

#include <map>
#include <string>

#include "../engine/ThreadScene.h"
#include "../operations/CheckoutFixture.h"
#include "CvsRig.h"
#include "ScratchFolder.h"
#include "app/Commands.h"
#include "platform/Threads.h"
#include "ui/CheckoutDialog.h"
#include "ui/ConsoleWindow.h"

using namespace uitest;

namespace {

// Walks every QMenu under the window and returns the first action whose "fwCommand" property
// equals the command number, or nullptr when none does, which is why callers assert on the result.
// Only actions held in a menu are found; an action without the property reads as 0 and so matches
// only command 0.
QAction* MenuAction(QWidget* window, long command)
{
    for (QMenu* m : window->findChildren<QMenu*>())
        for (QAction* a : m->actions())
            if (a->property("fwCommand").toLongLong() == command)
                return a;
    return nullptr;
}

// Fills the next checkout dialog that shows up and presses OK (or Cancel).
void AnswerCheckoutDialog(std::string const& module, std::string const& destination, bool ok, bool* seen,
                          int attempt = 0)
{
    // The answer is scheduled before the menu item is triggered, and the test expects *seen to be
    // set once trigger returns, so this timer has to fire inside the dialog's modal loop. While no
    // CCheckoutDialog is the active modal widget, it reschedules itself, up to 300 more times 10
    // ms apart (about 3 s), and then gives up with *seen left false.
    QTimer::singleShot(10, [=] {
        auto* dlg = qobject_cast<CCheckoutDialog*>(QApplication::activeModalWidget());
        if (!dlg) {
            if (attempt < 300)
                AnswerCheckoutDialog(module, destination, ok, seen, attempt + 1);
            return;
        }
        *seen = true;
        dlg->Module()->setText(QString::fromStdString(module));
        dlg->Destination()->setText(QString::fromStdString(destination));
        // The tag-or-date field is filled, with HEAD, only when TagOrDate() is true; otherwise it
        // stays as the dialog shows it.
        if (dlg->Panel()->TagOrDate())
            dlg->Panel()->DateOrTag()->setText(QStringLiteral("HEAD"));
        auto* box = dlg->findChild<QDialogButtonBox*>();
        // Clicking the real box button, Ok or Cancel as `ok` says, goes through the dialog's own
        // accept or reject path, as a user's click would.
        QTest::mouseClick(box->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel), Qt::LeftButton);
    });
}

// Both conditions must hold: the application reports no threads, and the global CThread count is
// zero. A thread that is still counted after the application has let go of it therefore keeps a
// wait going.
bool AllEnded(AppScene& scene)
{
    return scene.App().HasNoThreads() && CThread::Count() == 0;
}

// Leaves exactly one login profile, a heap copy of the given one, so the next operation can only
// pick that profile. clear() comes first so profiles from earlier rounds do not remain.
void UseProfile(AppScene& scene, CLoginProfile const& profile)
{
    scene.App().Profiles().clear();
    scene.App().Profiles().insert(new CLoginProfile(profile));
}

} // namespace

TEST(QtLoopCheckout, CheckOutAndExportFromTheMenuAgainAndAgain)
{
    fwtest::CvsRig& rig = fwtest::CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    // The binary file is built with an explicit length of 4, because a plain literal would end at
    // its NUL byte.
    ASSERT_TRUE(rig.AddModule(
        "uimod", {{"a.txt", "alpha\n"}, {"sub/b.bin", std::string("\r\n\0\r", 4)}, {"sub/deeper/c.txt", "gamma\r\n"}}));
    // Folders appear with a trailing slash and empty content, the form ReadTree returns, so the
    // comparison covers the folder layout as well as the bytes.
    fwtest::Tree const expected = {{"uimod/", ""},
                                   {"uimod/a.txt", "alpha\n"},
                                   {"uimod/sub/", ""},
                                   {"uimod/sub/b.bin", std::string("\r\n\0\r", 4)},
                                   {"uimod/sub/deeper/", ""},
                                   {"uimod/sub/deeper/c.txt", "gamma\r\n"}};
    AppScene scene;
    CConsoleWindow* console = scene.Face().Console();
    ASSERT_TRUE(console);
    QAction* checkout = MenuAction(console, kCmdCheckout);
    QAction* exportItem = MenuAction(console, kCmdExport);
    ASSERT_TRUE(checkout && exportItem);
    EXPECT_EQ(checkout->text(), QStringLiteral("Check Out…"));

    // Rounds 2, 5, 8 … 23 (8 of the 24) export, and the rest check out. Odd rounds use the pserver
    // profile and even rounds the local repository. Both commands therefore meet both access
    // methods again and again: round 5 exports over pserver, round 2 exports locally, and round 1
    // checks out over pserver.
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        bool const exporting = i % 3 == 2;
        UseProfile(scene, i % 2 ? fwtest::PserverProfile(rig, "alice", rig.Account("alice").password)
                                : fwtest::LocalProfile(rig.Repo()));
        fwtest::CScratchFolder dest("fw-uico");
        // The log length is recorded before the run so that only this round's lines are searched;
        // the std::min below keeps the slice valid even if the log comes back shorter.
        std::size_t const from = scene.Log().size();
        bool seen = false;
        AnswerCheckoutDialog("uimod", dest.Path(), true, &seen);
        // isEnabled is read only after UpdateAllMenus, so it reflects the current state rather
        // than whatever the last update left.
        CMenuWindow::UpdateAllMenus();
        ASSERT_TRUE((exporting ? exportItem : checkout)->isEnabled());
        (exporting ? exportItem : checkout)->trigger();
        // trigger returns only after the modal dialog has closed, so the dialog must already have
        // been answered. The operation itself runs on a client thread and is awaited for up to 30
        // s.
        ASSERT_TRUE(seen);
        ASSERT_TRUE(WaitUntil([&] { return AllEnded(scene); }, 30000));
        auto const log = scene.Log();
        std::vector<std::string> const run(log.begin() + static_cast<long>(std::min(from, log.size())), log.end());
        EXPECT_NE(std::find(run.begin(), run.end(), "OK."), run.end()) << ::testing::PrintToString(run);
        EXPECT_EQ(std::find(run.begin(), run.end(), "Fennelwright's main thread seems dead."), run.end());
        // The files are compared byte for byte, including the LF, CR LF and NUL bytes, so line
        // endings must come through unchanged, both for a checkout and for an export.
        EXPECT_EQ(fwtest::TreeDifference(fwtest::ReadTree(dest.Path(), false), expected), "");
        // A checkout leaves one CVS.sandboxinfo in each of its three folders (uimod, sub,
        // sub/deeper); an export leaves none.
        EXPECT_EQ(fwtest::FindNamed(dest.Path(), "CVS.sandboxinfo").size(), exporting ? 0u : 3u);
        // The count is expected to be 3 in every round, so the progress must restart with each run
        // instead of adding up across rounds.
        EXPECT_EQ(scene.App().Progress().files, 3u);
        // The dialog comes back with what it was given.
        EXPECT_EQ(scene.App().CheckoutMemory().module, "uimod");
        EXPECT_EQ(scene.App().CheckoutMemory().destination, dest.Path());
    }
    // Checked once, after all 24 rounds: no round may have raised an alert.
    EXPECT_TRUE(scene.Alerts().Shown().empty());

    // Cancel starts nothing.
    bool seen = false;
    fwtest::CScratchFolder dest("fw-uicancel");
    // The dialog is answered with Cancel. Because trigger returns only after the dialog has
    // closed, the missing thread and the empty folder can be checked at once, with no wait.
    AnswerCheckoutDialog("uimod", dest.Path(), false, &seen);
    checkout->trigger();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(scene.App().HasNoThreads());
    EXPECT_EQ(fwtest::ReadTree(dest.Path(), false), fwtest::Tree{});
}

// A slow checkout shows its progress in the message log's status bar;
// the Stop button there ends it and leaves only whole files.
TEST(QtLoopCheckout, ProgressAndStopInTheMessageLog)
{
    fwtest::CvsRig& rig = fwtest::CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    // `files` feeds the module; `contents` maps each path as ReadTree reports it to the bytes that
    // file must hold.
    std::vector<std::pair<std::string, std::string>> files;
    std::map<std::string, std::string> contents;
    for (int i = 0; i < 30; ++i) {
        std::string text;
        // Lines are appended until the text reaches 20000 bytes, so each file ends a little past
        // that size. Each line names its own offset and its file's index, so no two files are
        // alike and a cut-off file cannot match.
        while (text.size() < 20000)
            text += "line " + std::to_string(text.size()) + " of " + std::to_string(i) + "\n";
        files.emplace_back("f" + std::to_string(i) + ".txt", text);
        contents["uislow/f" + std::to_string(i) + ".txt"] = text;
    }
    ASSERT_TRUE(rig.AddModule("uislow", files));
    AppScene scene;
    CConsoleWindow* console = scene.Face().Console();
    ASSERT_TRUE(console);
    // With no operation running, the Stop button starts hidden.
    EXPECT_FALSE(console->StopButton()->isVisible());

    // Rounds 0-2 press Stop; round 3 quits the program instead, which stops
    // the operation and waits for its end.
    fwtest::CScratchFolder scripts("fw-uislow");
    // One slow-server profile serves all four rounds, so each checkout is still transferring when
    // Stop is pressed.
    CLoginProfile const profile = fwtest::LocalProfile(rig.Repo(), fwtest::SlowServerCommand(scripts.Path()));
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        bool const quit = round == 3;
        console = scene.Face().Console();
        UseProfile(scene, profile);
        fwtest::CScratchFolder dest("fw-uistop");
        bool seen = false;
        AnswerCheckoutDialog("uislow", dest.Path(), true, &seen);
        // The command goes straight through CCommander::ProcessCommand instead of a menu action;
        // the dialog is still answered by the timer.
        CCommander::ProcessCommand(kCmdCheckout);
        ASSERT_TRUE(seen);
        // As soon as the dialog is gone, the checkout must already have a thread: it runs
        // alongside the event loop instead of blocking it.
        ASSERT_FALSE(scene.App().HasNoThreads());
        // Wait until a few files have come, then press Stop.
        ASSERT_TRUE(
            WaitUntil([&] { return scene.App().Progress().files >= static_cast<unsigned long>(2 + round); }, 20000));
        // The label is polled separately from the file count, because it is only updated once the
        // event loop shows the progress.
        ASSERT_TRUE(
            WaitUntil([&] { return console->ProgressLabel()->text().contains(QStringLiteral("files")); }, 2000));
        EXPECT_TRUE(console->StopButton()->isVisible());
        EXPECT_TRUE(console->ProgressBar()->isVisible());
        EXPECT_TRUE(console->ProgressLabel()->text().endsWith(QStringLiteral("received")))
            << console->ProgressLabel()->text().toStdString();
        if (quit) {
            // After the restart no CThread may remain, which shows that quitting waited for the
            // operation to end.
            scene.Restart();
            EXPECT_EQ(CThread::Count(), 0);
        } else {
            QTest::mouseClick(console->StopButton(), Qt::LeftButton);
            // After Stop, every thread must end within 5 s, and the log must record the abort.
            ASSERT_TRUE(WaitUntil([&] { return AllEnded(scene); }, 5000));
            EXPECT_TRUE(scene.Logged("User ABORTED operation."));
            // The button hides asynchronously, so this wait's result is not asserted; the EXPECT
            // below reports it.
            WaitUntil([&] { return !console->StopButton()->isVisible(); }, 2000);
            EXPECT_FALSE(console->StopButton()->isVisible());
        }

        // Folders are skipped. Every file present must be one of the module's files with its full
        // content, so a half-written file fails. The count must reach at least the threshold
        // waited for and stay under 30, which shows the transfer was cut short.
        int whole = 0;
        for (auto const& [path, bytes] : fwtest::ReadTree(dest.Path(), false)) {
            if (path.back() == '/')
                continue;
            auto it = contents.find(path);
            ASSERT_NE(it, contents.end()) << path;
            EXPECT_TRUE(bytes == it->second) << path << ": " << bytes.size() << " bytes";
            ++whole;
        }
        EXPECT_GE(whole, 2 + round);
        EXPECT_LT(whole, 30);
    }
}
