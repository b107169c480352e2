// The log from the sandbox window's menu, through the real Qt event loop and
// a real server, again and again: each run leaves the file a log document.

#include "UiScene.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "../engine/ThreadScene.h"
#include "CvsRig.h"
#include "SandboxBuilder.h"
#include "ScratchFolder.h"
#include "documents/LogBozo.h"
#include "foundation/CommandNumbers.h"
#include "platform/Threads.h"
#include "platform/framework/Window.h"
#include "sandbox/CVSVInfTree.h"
#include "session/CVSSession.h"
#include "ui/CVSSessionWindow.h"

using namespace uitest;

namespace {

// Walks every QMenu below the bar and returns the first action whose "fwCommand" property equals
// the command, passing its menu back through owner. When no action matches, it returns null and
// leaves owner as it was.
QAction* MenuAction(QMenuBar* bar, long command, QMenu** owner)
{
    for (QMenu* m : bar->findChildren<QMenu*>())
        for (QAction* a : m->actions())
            if (a->property("fwCommand").toLongLong() == command) {
                *owner = m;
                return a;
            }
    return nullptr;
}

TEST(SessionLogLoop, LogFromTheMenuFillsTheLogDocumentEveryTime)
{
    fwtest::CvsRig& rig = fwtest::CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    ASSERT_TRUE(rig.AddModule("uilogmod", {{"a.c", "a\n"}, {"b.c", "b\n"}}));
    fwtest::CScratchFolder scratch("fw-uilog");
    ASSERT_TRUE(scratch.Ok());
    std::string const top = scratch / "sb";
    fwtest::CSandboxBuilder b(top, {.root = rig.Repo(), .user = "", .host = "", .port = 0, .module = "uilogmod"});
    b.File("a.c", "a\n");
    b.File("b.c", "b\n");
    b.Write();

    AppScene scene;
    // The profile list is emptied and then given just the local profile for the rig's repository,
    // so the log has only that profile to connect with.
    scene.App().Profiles().clear();
    scene.App().Profiles().insert(new CLoginProfile(fwtest::LocalProfile(rig.Repo())));
    CCVSSession* s = scene.App().OpenDocument(top);
    ASSERT_NE(s, nullptr);
    auto* w = dynamic_cast<CCVSSessionWindow*>(s->Face());
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));

    QMenu* menu = nullptr;
    QAction* log = MenuAction(w->menuBar(), kCmdLog, &menu);
    ASSERT_NE(log, nullptr);
    int failures = 0;
    std::string first;
    // Failures are counted rather than asserted run by run, so every one of the 25 runs goes ahead
    // and the count shows how often the log went wrong; only the first failure's text is kept.
    for (int i = 0; i < 25; ++i) {
        w->ExposeAndSelect(s->Top()->FindFile("a.c"));
        // Emitting aboutToShow runs what the menu does before it opens, as a real click would,
        // before the enabled state is checked.
        emit menu->aboutToShow();
        ASSERT_TRUE(log->isEnabled()) << i;
        log->trigger();
        // Waits up to 30000 ms until the session has no threads and no CThread remains anywhere.
        ASSERT_TRUE(WaitUntil([&] { return s->HasNoThreads() && CThread::Count() == 0; }, 30000)) << i;
        CCVSVInfTree* a = s->Top()->FindFile("a.c");
        std::string why;
        // The log is looked for in spec slot 2 of a.c, and a document of fewer than 3 lines counts
        // as a failure.
        if (!a || !a->Spec(2)) {
            why = "no log document";
        } else {
            CLogBozo doc(4, nullptr);
            doc.Load(*a->Spec(2));
            if (doc.NumLines() < 3)
                why = "a short log document";
        }
        // Only a.c was selected, so anything in b.c's slot means the log went beyond the
        // selection.
        if (s->Top()->FindFile("b.c")->Spec(2))
            why += " b.c was logged too";
        // The post-increment sets first only on the step from 0 to 1 failures.
        if (!why.empty() && failures++ == 0)
            first = "run " + std::to_string(i) + ": " + why;
    }
    EXPECT_EQ(failures, 0) << first;
    for (std::string const& line : scene.Log())
        EXPECT_EQ(line.find("seems dead"), std::string::npos) << line;
    // Iterates over a copy of the window list, so the deletes don't walk the live list.
    for (CWindow* win : std::vector<CWindow*>(CWindow::WindowList()))
        if (auto* sw = dynamic_cast<CCVSSessionWindow*>(win))
            delete sw;
}

} // namespace
