// File > Import and CVS > Tag driven through the menus, their dialogs (and
// the import's check list) and the real Qt event loop, against the real
// server, again and again.

#include "UiScene.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QTreeWidget>
#include <QPointer>

#include <filesystem>
#include <string>

#include "../engine/ThreadScene.h"
#include "CvsRig.h"
#include "SandboxBuilder.h"
#include "ScratchFolder.h"
#include "app/Commands.h"
#include "platform/Threads.h"
#include "session/CVSSession.h"
#include "ui/CVSSessionWindow.h"
#include "ui/ConsoleWindow.h"
#include "ui/ImportDialog.h"
#include "ui/TagDialog.h"
#include "ui/TyperCheckDialog.h"

using namespace uitest;

namespace {

// Searches every QAction child of the window, in a menu or not, for a matching "fwCommand"
// property, and returns nullptr when none matches.
QAction* MenuAction(QWidget* window, long command)
{
    for (QAction* a : window->findChildren<QAction*>())
        if (a->property("fwCommand").toLongLong() == command)
            return a;
    return nullptr;
}

// Runs `answer` on the next modal dialog of type D once it shows.
template <class D>
void Answer(std::function<void(D*)> answer, bool* seen, int attempt = 0)
{
    // Polls up to 500 times, 10 ms apart, for a modal dialog of type D. *seen is set before
    // `answer` runs, so an answer that opens or schedules further dialogs still leaves the first
    // dialog marked as seen.
    QTimer::singleShot(10, [=] {
        auto* dlg = qobject_cast<D*>(QApplication::activeModalWidget());
        if (!dlg) {
            if (attempt < 500)
                Answer<D>(answer, seen, attempt + 1);
            return;
        }
        *seen = true;
        answer(dlg);
    });
}

// Clicks the first button with the given role in any button box of the dialog. If none is found it
// records a failure but lets the test go on.
void Press(QDialog* dlg, QDialogButtonBox::ButtonRole role)
{
    for (QDialogButtonBox* box : dlg->findChildren<QDialogButtonBox*>())
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == role) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
    ADD_FAILURE() << "no such button";
}

// Used with the application and with a session, both passed as a CCVSThreadBreaker. The global
// CThread count must also be zero.
bool AllEnded(CCVSThreadBreaker& breaker)
{
    return breaker.HasNoThreads() && CThread::Count() == 0;
}

} // namespace

TEST(QtLoopImport, ImportFromTheMenuThroughDialogAndCheckListRepeatedly)
{
    fwtest::CvsRig& rig = fwtest::CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    AppScene scene;
    scene.App().Profiles().clear();
    scene.App().Profiles().insert(new CLoginProfile(fwtest::LocalProfile(rig.Repo())));
    CConsoleWindow* console = scene.Face().Console();
    ASSERT_TRUE(console);
    QAction* import = MenuAction(console, kCmdImport);
    ASSERT_NE(import, nullptr);

    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        fwtest::CScratchFolder scratch("fw-uiimp");
        std::string const folder = scratch / "source";
        std::filesystem::create_directories(folder + "/sub");
        fwtest::WriteFile(folder + "/a.txt", "round " + std::to_string(round) + "\n");
        fwtest::WriteFile(folder + "/sub/b.bin", std::string("\0\r\n\1", 4));
        // Every round imports under a new module name, uiimp0 to uiimp5, so each import creates a
        // fresh module.
        std::string const module = "uiimp" + std::to_string(round);

        bool dialogSeen = false, checkSeen = false;
        // folder and module are captured by value, since the callback runs later from the timer,
        // after this statement.
        Answer<CImportDialog>(
            [&, folder, module](CImportDialog* dlg) {
                dlg->SetFolder(QString::fromStdString(folder));
                dlg->Module()->setText(QString::fromStdString(module));
                dlg->VendorTag()->setText(QStringLiteral("vendor"));
                dlg->ReleaseTag()->setText(QStringLiteral("start"));
                dlg->MessageView()->setPlainText(QStringLiteral("imported\nfrom the dialog"));
                dlg->Keyword()->setCurrentIndex(4); // -kb for everything
                dlg->Storage()->setCurrentIndex(0); // data fork only
                // The check list follows the dialog.
                Answer<CTyperCheckDialog>(
                    [](CTyperCheckDialog* check) {
                        EXPECT_GE(check->List()->topLevelItemCount(), 1);
                        Press(check, QDialogButtonBox::AcceptRole);
                    },
                    &checkSeen);
                // The check list's answer is already scheduled at this point, so its timer is
                // pending when pressing OK opens that list.
                Press(dlg, QDialogButtonBox::AcceptRole);
            },
            &dialogSeen);
        CMenuWindow::UpdateAllMenus();
        ASSERT_TRUE(import->isEnabled());
        std::size_t const alerts = scene.Alerts().Shown().size();
        import->trigger();
        // Both dialogs must have been answered by the time trigger returns.
        ASSERT_TRUE(dialogSeen && checkSeen);
        ASSERT_TRUE(WaitUntil([&] { return AllEnded(scene.App()); }, 30000));
        // Only the confirmation was asked.
        ASSERT_EQ(scene.Alerts().Shown().size(), alerts + 1);
        // rfind with position 0 can match only at the start, so the last alert must begin with the
        // confirmation text.
        EXPECT_EQ(scene.Alerts().Shown().back().second.rfind(
                      "Are you sure you want to import \xD2source\xD3 as module " + module + " to ", 0),
                  0u);
        EXPECT_EQ(rig.HeadContents(module + "/a.txt"), "round " + std::to_string(round) + "\n");
        EXPECT_EQ(rig.HeadContents(module + "/sub/b.bin"), std::string("\0\r\n\1", 4));
        std::string log;
        EXPECT_EQ(rig.Cvs({"-Q", "rlog", module + "/a.txt"}, {}, &log), 0);
        // The rlog must show "keyword substitution: b", which confirms that the keyword choice
        // made in the dialog reached the server.
        EXPECT_NE(log.find("keyword substitution: b"), std::string::npos) << log;
        EXPECT_NE(log.find("imported\nfrom the dialog"), std::string::npos) << log;
        // The dialog shows the same texts next time.
        EXPECT_EQ(scene.App().ImportMemory().module, module);
    }
}

TEST(QtLoopTag, TagAndBranchFromTheSandboxMenuRepeatedly)
{
    fwtest::CvsRig& rig = fwtest::CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    ASSERT_TRUE(rig.AddModule("uitag", {{"a.c", "a\n"}}));
    fwtest::CScratchFolder scratch("fw-uitag");
    std::string const top = scratch / "uitag";
    fwtest::CSandboxBuilder b(top, {.root = rig.Repo(), .user = "", .host = "", .port = 0, .module = "uitag"});
    b.File("a.c", "a\n", fwtest::EFileState::kUpToDate, {.revision = "1.1.1.1"});
    b.Write();

    AppScene scene;
    scene.App().Profiles().insert(new CLoginProfile(fwtest::LocalProfile(rig.Repo())));
    CCVSSession* s = scene.App().OpenDocument(top);
    ASSERT_NE(s, nullptr);
    auto* w = dynamic_cast<CCVSSessionWindow*>(s->Face());
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));

    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        // Odd rounds make a branch and even rounds a tag, each with its own name (uitag0,
        // uibranch1 …), so no round reuses an existing name.
        bool const branch = round % 2 == 1;
        std::string const name = (branch ? "uibranch" : "uitag") + std::to_string(round);
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        w->ExposeAndSelect(s->Top()->FindFile(CString("a.c")));
        QAction* tag = MenuAction(w, kCmdTag);
        ASSERT_NE(tag, nullptr);
        // Emitting aboutToShow on each menu that holds the action updates the item as opening that
        // menu would, since the offscreen platform does not do it.
        for (QMenu* m : w->findChildren<QMenu*>())
            if (m->actions().contains(tag))
                emit m->aboutToShow();
        ASSERT_TRUE(tag->isEnabled());
        bool seen = false;
        Answer<CTagDialog>(
            [&, branch, name](CTagDialog* dlg) {
                // The name field must have the focus as soon as the dialog opens.
                EXPECT_EQ(dlg->focusWidget(), dlg->Name());
                // "Move" is not offered for a delete, and keeps its value.
                dlg->Force()->setChecked(true);
                QTest::mouseClick(dlg->Delete(), Qt::LeftButton);
                EXPECT_FALSE(dlg->Force()->isEnabled());
                EXPECT_TRUE(dlg->Force()->isChecked());
                QTest::mouseClick(branch ? dlg->Branch() : dlg->Normal(), Qt::LeftButton);
                // Choosing a normal tag or a branch enables Move again; it is then cleared so the
                // real request does not move an existing tag.
                EXPECT_TRUE(dlg->Force()->isEnabled());
                dlg->Force()->setChecked(false);
                // keyClicks types the name key by key, as a user would.
                QTest::keyClicks(dlg->Name(), QString::fromStdString(name));
                Press(dlg, QDialogButtonBox::AcceptRole);
            },
            &seen);
        tag->trigger();
        ASSERT_TRUE(seen);
        ASSERT_TRUE(WaitUntil([&] { return AllEnded(*s); }, 30000));
        std::string log;
        EXPECT_EQ(rig.Cvs({"-Q", "rlog", "-h", "uitag/a.c"}, {}, &log), 0);
        EXPECT_NE(log.find(name + (branch ? ": 1.1.1.1.0." : ": 1.1.1.1")), std::string::npos) << log;
    }
    EXPECT_TRUE(scene.Alerts().Shown().empty()) << scene.Alerts().Shown().front().second;
    delete w;
}

TEST(QtLoopRelease, ReleasingTheWholeSandboxClosesItsWindow)
{
    fwtest::CvsRig& rig = fwtest::CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    ASSERT_TRUE(rig.AddModule("uirel", {{"a.c", "a\n"}, {"sub/b.c", "b\n"}}));
    AppScene scene;
    scene.App().Profiles().insert(new CLoginProfile(fwtest::LocalProfile(rig.Repo())));
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        fwtest::CScratchFolder scratch("fw-uirel");
        std::string const top = scratch / "uirel";
        // Each round builds a fresh sandbox, with a.c at the top and b.c in a subfolder, both up
        // to date.
        fwtest::CSandboxBuilder b(top, {.root = rig.Repo(), .user = "", .host = "", .port = 0, .module = "uirel"});
        b.File("a.c", "a\n", fwtest::EFileState::kUpToDate, {.revision = "1.1.1.1"});
        b.File("sub/b.c", "b\n", fwtest::EFileState::kUpToDate, {.revision = "1.1.1.1"});
        b.Write();
        CCVSSession* s = scene.App().OpenDocument(top);
        ASSERT_NE(s, nullptr);
        // A QPointer turns null when the window is deleted, so the later checks can tell a deleted
        // window from one that is only hidden.
        QPointer<CCVSSessionWindow> w = dynamic_cast<CCVSSessionWindow*>(s->Face());
        ASSERT_TRUE(w);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        w->activateWindow();
        // Selecting the top node selects the whole sandbox, so the release covers every file in
        // it.
        w->ExposeAndSelect(s->Top());
        QAction* release = MenuAction(w, kCmdRelease);
        ASSERT_NE(release, nullptr);
        for (QMenu* m : w->findChildren<QMenu*>())
            if (m->actions().contains(release))
                emit m->aboutToShow();
        ASSERT_TRUE(release->isEnabled());
        std::size_t const alerts = scene.Alerts().Shown().size();
        release->trigger();
        // The release is complete once no session is left open and no thread remains.
        ASSERT_TRUE(WaitUntil([&] { return CCVSSession::Sessions().empty() && CThread::Count() == 0; }, 30000));
        // The release must ask exactly one question, and the alert script answers it.
        EXPECT_EQ(scene.Alerts().Shown().size(), alerts + 1);
        EXPECT_TRUE(WaitUntil([&] { return !w || !w->isVisible(); }, 5000));
        // Releasing the whole sandbox also removes its folder from disk.
        EXPECT_FALSE(std::filesystem::exists(top));
        // Deleting a null pointer does nothing, so this line has no effect when the window is
        // already gone.
        delete w.data();
    }
}
