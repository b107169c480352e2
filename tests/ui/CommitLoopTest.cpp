// Commit chosen from the sandbox window's menu, with the commit dialog
// answered, through the real Qt event loop and against the real server.

#include "UiScene.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "../engine/ThreadScene.h"
#include "CvsRig.h"
#include "SandboxBuilder.h"
#include "ScratchFolder.h"
#include "foundation/CommandNumbers.h"
#include "platform/Threads.h"
#include "session/CVSSession.h"
#include "ui/CVSSessionWindow.h"
#include "ui/CommitDialog.h"

using namespace uitest;

namespace {

// Unlike the menu-walking helper of the checkout test, this looks at every QAction child of the
// window, whether or not it sits in a menu.
QAction* MenuAction(QWidget* window, long command)
{
    for (QAction* a : window->findChildren<QAction*>())
        if (a->property("fwCommand").toLongLong() == command)
            return a;
    return nullptr;
}

// Fills the commit dialog once it shows and presses OK.
void AnswerCommitDialog(QString const& message, bool* answered, int attempt = 0)
{
    // The same polling as the checkout helper, but with up to 500 retries 10 ms apart. The message
    // is typed in, then accept() is called directly instead of clicking a button.
    QTimer::singleShot(10, [=] {
        auto* dlg = qobject_cast<CCommitDialog*>(QApplication::activeModalWidget());
        if (!dlg) {
            if (attempt < 500)
                AnswerCommitDialog(message, answered, attempt + 1);
            return;
        }
        dlg->MessageView()->setPlainText(message);
        *answered = true;
        dlg->accept();
    });
}

TEST(QtLoopCommit, CommitFromTheSandboxMenuRepeatedly)
{
    fwtest::CvsRig& rig = fwtest::CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    ASSERT_TRUE(rig.AddModule("uici", {{"a.c", "a\n"}}));
    fwtest::CScratchFolder scratch("fw-uici");
    std::string const top = scratch / "uici";
    fwtest::CSandboxBuilder b(top, {.root = rig.Repo(), .user = "", .host = "", .port = 0, .module = "uici"});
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
        std::string const data = "a\nround " + std::to_string(round) + "\n";
        // Each round writes new content and moves the modification time 10·(round+1) s past now,
        // so the time differs from the recorded one and grows every round, even when rounds fall
        // within the same second.
        std::ofstream(top + "/a.c", std::ios::binary) << data;
        std::filesystem::last_write_time(top + "/a.c", std::filesystem::file_time_type::clock::now() +
                                                           std::chrono::seconds(10 * (round + 1)));
        // The view is rebuilt so that the tree holds a.c with its new state before it is selected
        // and the menu is updated.
        s->RebuildView();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        w->ExposeAndSelect(s->Top()->FindFile(CString("a.c")));
        QAction* commit = MenuAction(w, kCmdCommit);
        ASSERT_NE(commit, nullptr);
        // The user comes back to the window (the offscreen platform gives
        // it no focus back when the dialog closes) and opens the menu: its items follow the selection now.
        for (QMenu* m : w->findChildren<QMenu*>())
            if (m->actions().contains(commit))
                emit m->aboutToShow();
        ASSERT_TRUE(commit->isEnabled());
        bool answered = false;
        AnswerCommitDialog(QString::fromStdString("round " + std::to_string(round) + "\r\n\r\nbody"), &answered);
        commit->trigger();
        EXPECT_TRUE(answered) << ::testing::PrintToString(scene.Log());
        // The commit runs on the session's threads; the round waits up to 30 s for them, and for
        // the global thread count, to reach zero.
        ASSERT_TRUE(WaitUntil([&] { return s->HasNoThreads() && CThread::Count() == 0; }, 30000));
        EXPECT_EQ(rig.HeadContents("uici/a.c"), data);
        std::string log;
        EXPECT_EQ(rig.Cvs({"rlog", "-r1." + std::to_string(round + 2), "uici/a.c"}, {}, &log), 0);
        // The message was given with CR LF line ends and must appear in the log with plain LF:
        // "round N\n\nbody\n".
        EXPECT_NE(log.find("round " + std::to_string(round) + "\n\nbody\n"), std::string::npos) << log;
    }
    EXPECT_TRUE(scene.Alerts().Shown().empty()) << scene.Alerts().Shown().front().second;
    delete w;
}

} // namespace
