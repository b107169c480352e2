// CVS > Diff from the sandbox window's menu, through the real Qt event loop,
// again and again: the quick form keeps the whole working file, the options
// dialog can ask for the changes alone; and a Mac file whose resources were
// changed on both sides is settled after the update through the same loop.

#include "UiScene.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <string>

#include "../engine/ThreadScene.h"
#include "../operations/CheckoutFixture.h"
#include "CvsRig.h"
#include "ScratchFolder.h"
#include "documents/LogBozo.h"
#include "documents/SimpleLineBozo.h"
#include "foundation/CommandNumbers.h"
#include "macformats/RBLWriter.h"
#include "operations/CheckoutOptions.h"
#include "platform/ResourceFile.h"
#include "platform/Threads.h"
#include "platform/framework/Window.h"
#include "sandbox/CVSVInfTree.h"
#include "session/CVSSession.h"
#include "ui/CVSSessionWindow.h"
#include "ui/DiffDialog.h"
#include "ui/results/LogWindow.h"
#include "ui/results/SessionResultsLink.h"

using namespace uitest;

namespace {

// Walks only the actions held in menus, matching the "fwCommand" property, and returns nullptr
// when none matches.
QAction* MenuAction(QWidget* window, long command)
{
    for (QMenu* m : window->findChildren<QMenu*>())
        for (QAction* a : m->actions())
            if (a->property("fwCommand").toLongLong() == command)
                return a;
    return nullptr;
}

// Turns full context off in the next diff dialog and presses OK.
void AnswerDiffDialog(bool* seen, int attempt = 0)
{
    // Polls up to 300 times, 10 ms apart, for a CDiffDialog to become the active modal widget. It
    // then unchecks FullContext and clicks OK, so the diff holds the changes alone.
    QTimer::singleShot(10, [=] {
        auto* dlg = qobject_cast<CDiffDialog*>(QApplication::activeModalWidget());
        if (!dlg) {
            if (attempt < 300)
                AnswerDiffDialog(seen, attempt + 1);
            return;
        }
        *seen = true;
        dlg->FullContext()->setChecked(false);
        QTest::mouseClick(dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
}

// Loads the file into a CSimpleLineBozo and returns its line count. Each line's text is
// length-prefixed: byte 0 holds the length and the characters follow, so the first line is copied
// from t+1 for t[0] bytes. An empty document leaves `first` empty.
unsigned long DocumentLines(FSSpec const& spec, std::string& first)
{
    CSimpleLineBozo doc(8, nullptr);
    doc.Load(spec);
    unsigned char const* t = doc.NumLines() ? doc.LineText(0) : nullptr;
    first = t ? std::string(reinterpret_cast<char const*>(t + 1), t[0]) : std::string();
    return doc.NumLines();
}

// Pairs the opened session with its window. Either one stays null when the document did not open
// or its face is not a CCVSSessionWindow.
struct OpenSandbox {
    CCVSSession* session = nullptr;
    CCVSSessionWindow* window = nullptr;
};

// Starts the checkout directly through StartCheckout rather than the menu, expecting a nonzero
// result. It waits up to 30 s for every thread to end, then opens dest/module as a document.
// EXPECT is used instead of ASSERT because this helper returns a value, and callers check
// o.window.
OpenSandbox CheckoutAndOpen(AppScene& scene, CLoginProfile const& profile, std::string const& module,
                            std::string const& dest)
{
    SCheckoutChoice c;
    c.module = module;
    c.destination = dest;
    EXPECT_NE(scene.App().StartCheckout(c, profile), 0u);
    EXPECT_TRUE(WaitUntil([&] { return scene.App().HasNoThreads() && CThread::Count() == 0; }, 30000));
    OpenSandbox o;
    o.session = scene.App().OpenDocument(dest + "/" + module);
    if (o.session)
        o.window = dynamic_cast<CCVSSessionWindow*>(o.session->Face());
    return o;
}

// The window is activated and made the commander's target so the command reaches this session. The
// node is selected and the menus updated before isEnabled is read, so the action's state follows
// the new selection.
void Trigger(CCVSSessionWindow* w, CCVSSession* s, QAction* action, CCVSVInfTree* node)
{
    w->activateWindow();
    CCommander::SetTarget(w);
    w->ExposeAndSelect(node);
    CMenuWindow::UpdateAllMenus();
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
}

// The loop runs over a copy of the window list, so it is unaffected if deleting a session window
// changes the list.
void CloseSessionWindows()
{
    for (CWindow* win : std::vector<CWindow*>(CWindow::WindowList()))
        if (auto* sw = dynamic_cast<CCVSSessionWindow*>(win))
            delete sw;
}

} // namespace

TEST(QtLoopDiff, DiffFromTheSandboxWindowMenuAgainAndAgain)
{
    fwtest::CvsRig& rig = fwtest::CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    ASSERT_TRUE(rig.AddModule("uidiff", {{"a.c", "one\ntwo\nthree\n"}}));
    AppScene scene;
    CLoginProfile const profile = fwtest::LocalProfile(rig.Repo());
    scene.App().Profiles().clear();
    scene.App().Profiles().insert(new CLoginProfile(profile));
    fwtest::CScratchFolder dest("fw-uidiff");
    OpenSandbox o = CheckoutAndOpen(scene, profile, "uidiff", dest.Path());
    ASSERT_NE(o.window, nullptr);
    QAction* diff = MenuAction(o.window, kCmdDiff);
    // The action stored under kCmdDiff + 100 is the one that opens the options dialog: odd rounds
    // use it and expect the dialog to have been seen.
    QAction* diffWithOptions = MenuAction(o.window, kCmdDiff + 100);
    ASSERT_TRUE(diff && diffWithOptions);
    std::string const file = dest.Path() + "/uidiff/a.c";

    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // Each round changes only the middle line: round 3, for example, writes "two 3".
        fwtest::WriteFile(file, "one\ntwo " + std::to_string(round) + "\nthree\n");
        // Later than the checkout, within the same second as it may be.
        std::filesystem::last_write_time(file,
                                         std::filesystem::last_write_time(file) + std::chrono::seconds(round + 2));
        // RebuildView is expected to return false here, and the tree is searched for a.c again
        // after the rebuild.
        ASSERT_FALSE(o.session->RebuildView());
        CCVSVInfTree* node = o.session->Top()->FindFile(CString("a.c"));
        ASSERT_NE(node, nullptr);
        // Odd rounds go through the dialog with full context off; even rounds use the quick form.
        bool const withDialog = round % 2 == 1;
        bool seen = false;
        if (withDialog)
            AnswerDiffDialog(&seen);
        Trigger(o.window, o.session, withDialog ? diffWithOptions : diff, node);
        EXPECT_EQ(seen, withDialog);
        ASSERT_TRUE(WaitUntil([&] { return o.session->HasNoThreads() && CThread::Count() == 0; }, 30000));
        node = o.session->Top()->FindFile(CString("a.c"));
        ASSERT_NE(node, nullptr);
        // The diff's result is stored as the node's kSpecDiff file, which is what the line count
        // below reads.
        ASSERT_NE(node->Spec(kSpecDiff), nullptr) << round;
        std::string first;
        // The whole file is "one", "two", "two N", "three"; the changes alone
        // start with the separator and the instruction "2c2".
        EXPECT_EQ(DocumentLines(*node->Spec(kSpecDiff), first), withDialog ? 5u : 4u);
        EXPECT_EQ(first, withDialog ? "*****" : "one");
        EXPECT_TRUE(scene.Logged("OK [difference found]."));
    }
    EXPECT_TRUE(scene.Alerts().Shown().empty());
    CloseSessionWindows();
}

TEST(QtLoopDiff, ResourceConflictsAreSettledAfterEachUpdate)
{
    fwtest::CvsRig& rig = fwtest::CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    // Every resource in this test is of type kStr, with ids 1 to 3.
    constexpr OSType kStr = 0x53545220;
    auto bytes = [](std::string const& t) { return std::vector<uint8_t>(t.begin(), t.end()); };
    CResourceFile base;
    for (int16_t id = 1; id <= 3; ++id)
        ASSERT_EQ(noErr, base.Add(kStr, id, nullptr, bytes("resource " + std::to_string(id))));
    // Encodes a resource file as text through CRBLWriter, under the type and creator codes "rsrc"
    // and "RSED"; this text is what the repository stores for r.rsrc.
    auto encode = [](CResourceFile const& rf) {
        CRBLWriter w(CString("r.rsrc"));
        EXPECT_TRUE(w.Encode(FourCC("rsrc"), FourCC("RSED"), rf));
        return w.Text();
    };
    ASSERT_TRUE(rig.AddModule("uidiffrbl", {{"r.rsrc", encode(base)}}));
    fwtest::CScratchFolder cli("fw-uidiffrbl-cli");
    std::string out;
    // A second checkout, made with the command-line client in `cli`, plays the other side
    // ("there") and commits its own changes.
    ASSERT_EQ(rig.Cvs({"checkout", "uidiffrbl"}, cli.Path(), &out), 0) << out;
    std::string const theirs = cli.Path() + "/uidiffrbl";
    // admin -ko turns keyword expansion off for r.rsrc, so the encoded text is stored and returned
    // unchanged.
    ASSERT_EQ(rig.Cvs({"admin", "-ko", "r.rsrc"}, theirs, &out), 0) << out;

    AppScene scene;
    CLoginProfile const profile = fwtest::LocalProfile(rig.Repo());
    scene.App().Profiles().clear();
    scene.App().Profiles().insert(new CLoginProfile(profile));
    fwtest::CScratchFolder dest("fw-uidiffrbl");
    OpenSandbox o = CheckoutAndOpen(scene, profile, "uidiffrbl", dest.Path());
    ASSERT_NE(o.window, nullptr);
    QAction* update = MenuAction(o.window, kCmdUpdate);
    ASSERT_NE(update, nullptr);
    std::string const file = dest.Path() + "/uidiffrbl/r.rsrc";
    // The spec points at the sandbox copy; it is used to read and write that copy's resources
    // directly.
    FSSpec spec{};
    ASSERT_EQ(noErr, FSMakeFSSpecFromPath(file, &spec));

    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        std::string const n = std::to_string(round);
        // There: resources 1 and 3; here: resources 2 and 3.
        CResourceFile there = base;
        ASSERT_EQ(noErr, there.Put(kStr, 1, nullptr, bytes("one there " + n)));
        ASSERT_EQ(noErr, there.Put(kStr, 3, nullptr, bytes("three there " + n)));
        fwtest::WriteFile(theirs + "/r.rsrc", encode(there));
        ASSERT_EQ(rig.Cvs({"commit", "-m", "there " + n}, theirs, &out), 0) << out;
        CResourceFile here;
        ASSERT_EQ(noErr, FSpReadResourceFile(spec, here));
        ASSERT_EQ(noErr, here.Put(kStr, 2, nullptr, bytes("two here " + n)));
        ASSERT_EQ(noErr, here.Put(kStr, 3, nullptr, bytes("three here " + n)));
        ASSERT_EQ(noErr, FSpWriteResourceFile(spec, here));
        // The committed version becomes the next round's starting point, so each round diverges
        // from the latest revision.
        base = there;

        // Taking the repository's version of resource 3 when asked.
        scene.Alerts().Forget();
        scene.Alerts().Answer(1);
        Trigger(o.window, o.session, update, o.session->Top());
        // Settled means every thread has ended and r.rsrc has neither a resolver nor a conflict
        // left. Top() is checked for null before it is searched.
        auto settled = [&] {
            CCVSVInfTree* node = o.session->Top() ? o.session->Top()->FindFile(CString("r.rsrc")) : nullptr;
            return o.session->HasNoThreads() && CThread::Count() == 0 && node && !node->Resolver() &&
                   node->mConflict.Empty();
        };
        ASSERT_TRUE(WaitUntil(settled, 30000));
        // Exactly one alert, the question about resource 3, is shown for each update.
        ASSERT_EQ(scene.Alerts().Shown().size(), 1u);
        CResourceFile merged;
        ASSERT_EQ(noErr, FSpReadResourceFile(spec, merged));
        auto text = [&](int16_t id) {
            CResourceFile::SResource const* r = merged.Get(kStr, id);
            return r ? std::string(r->data.begin(), r->data.end()) : std::string("(none)");
        };
        // Resource 1 comes from the repository, 2 from the sandbox, and 3 from the repository by
        // the chosen answer; round 2, for example, must read "one there 2", "two here 2" and
        // "three there 2".
        EXPECT_EQ(text(1), "one there " + n);
        EXPECT_EQ(text(2), "two here " + n);
        EXPECT_EQ(text(3), "three there " + n);
    }
    CloseSessionWindows();
}

TEST(QtLoopDiff, TheLogWindowsTwoRevisionsDiffTheFile)
{
    fwtest::CvsRig& rig = fwtest::CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    ASSERT_TRUE(rig.AddModule("uidifflog", {{"a.c", "one\ntwo\n"}}));
    fwtest::CScratchFolder cli("fw-uidifflog-cli");
    std::string out;
    ASSERT_EQ(rig.Cvs({"checkout", "uidifflog"}, cli.Path(), &out), 0) << out;
    fwtest::WriteFile(cli.Path() + "/uidifflog/a.c", "one\n2\n");
    ASSERT_EQ(rig.Cvs({"commit", "-m", "second"}, cli.Path() + "/uidifflog", &out), 0) << out;

    AppScene scene;
    CLoginProfile const profile = fwtest::LocalProfile(rig.Repo());
    scene.App().Profiles().clear();
    scene.App().Profiles().insert(new CLoginProfile(profile));
    fwtest::CScratchFolder dest("fw-uidifflog");
    OpenSandbox o = CheckoutAndOpen(scene, profile, "uidifflog", dest.Path());
    ASSERT_NE(o.window, nullptr);
    CCVSVInfTree* node = o.session->Top()->FindFile(CString("a.c"));
    ASSERT_NE(node, nullptr);
    QAction* log = MenuAction(o.window, kCmdLog);
    ASSERT_NE(log, nullptr);
    // The log is run through the menu first; its result, stored as the node's kSpecLog file, is
    // loaded into a CLogBozo that is then handed to the window.
    Trigger(o.window, o.session, log, node);
    ASSERT_TRUE(WaitUntil([&] { return o.session->HasNoThreads() && CThread::Count() == 0; }, 30000));
    node = o.session->Top()->FindFile(CString("a.c"));
    ASSERT_NE(node->Spec(kSpecLog), nullptr);
    auto doc = std::make_unique<CLogBozo>(4, nullptr);
    doc->Load(*node->Spec(kSpecLog));

    // The log window gets a CSessionResultsLink over the session; the diff it starts is awaited on
    // that session's threads, and its result is found on the session's node.
    CSessionResultsLink link(*o.session);
    CLongFSSpec file;
    ASSERT_TRUE(LongSpecFromPath(dest.Path() + "/uidifflog/a.c", file));
    CLogWindow* w = CLogWindow::Create(file, &link, std::move(doc), "Log of a.c", &scene.App());
    ASSERT_NE(w, nullptr);
    w->show();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Fields 0 and 1 hold the two revisions to compare, set again every round.
        w->Field(0)->setText(QStringLiteral("1.1.1.1"));
        w->Field(1)->setText(QStringLiteral("1.2"));
        // The diff is requested through ObeyCommand on the log window rather than a menu; the call
        // must report the command as handled.
        ASSERT_TRUE(w->ObeyCommand(kCmdDiff, nullptr));
        ASSERT_TRUE(WaitUntil([&] { return o.session->HasNoThreads() && CThread::Count() == 0; }, 30000));
        node = o.session->Top()->FindFile(CString("a.c"));
        ASSERT_NE(node->Spec(kSpecDiff), nullptr);
        std::string first;
        // "one", then "two" removed and "2" added.
        EXPECT_EQ(DocumentLines(*node->Spec(kSpecDiff), first), 3u);
        EXPECT_EQ(first, "one");
        // No kSpecFetched file may remain on the node after the diff of two revisions.
        EXPECT_EQ(node->Spec(kSpecFetched), nullptr);
    }
    delete w;
    CloseSessionWindows();
}
