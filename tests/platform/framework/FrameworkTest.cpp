/*
 * Exercises three shared parts of the framework: command routing through a chain of CCommander
 * objects with a static root and target, CBroadcaster lists that must cope with listeners coming
 * and going during a broadcast, and the CWindow list that builds the Window menu. The commander
 * and window tests both read the one static target, so each test that sets a root or target leaves
 * both cleared through RootScope. Window tests also share CWindow's list and its Changes()
 * broadcaster, so a local listener must be removed before it is destroyed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/framework/Broadcaster.h"
#include "platform/framework/Commander.h"
#include "platform/framework/Window.h"

namespace {

// Handles one command with a fixed status and records what it obeyed.
class Handler : public CCommander {
public:
    Handler(CCommander* super, long cmd, bool enabled) : CCommander(super), mCmd(cmd), mEnabled(enabled) {}
    // Obeys only commands whose base number equals mCmd and records the number exactly as given
    // (1103, not 1003). Any other command goes to CCommander's own handling, and that is how 27
    // travels up from the window to app.
    bool ObeyCommand(long command, void* param) override
    {
        if (BaseCommand(command) == mCmd) {
            mObeyed.push_back(command);
            return true;
        }
        return CCommander::ObeyCommand(command, param);
    }
    // Answers status the same way: its own flag for its base command, otherwise CCommander
    // decides, which at the root means disabled (the {&app, 1003, false} row).
    void FindCommandStatus(long command, SCommandStatus& status) override
    {
        if (BaseCommand(command) == mCmd)
            status.enabled = mEnabled;
        else
            CCommander::FindCommandStatus(command, status);
    }
    long mCmd;
    bool mEnabled;
    std::vector<long> mObeyed;
};

// The destructor clears root and target, so no later test sees pointers to the stack handlers this
// test destroys.
struct RootScope {
    explicit RootScope(CCommander* root) { CCommander::SetRoot(root); }
    ~RootScope()
    {
        CCommander::SetRoot(nullptr);
        CCommander::SetTarget(nullptr);
    }
};

} // namespace

TEST(Commander, TargetChainStatusAndDispatch)
{
    Handler app(nullptr, 27, true);
    Handler window(&app, 1003, false);
    RootScope scope(&app);

    // Each row sets the target and then asks for one command's status. A handler's own answer wins
    // over any answer further up the chain.
    struct {
        CCommander* target;
        long command;
        bool enabled;
    } const cases[] = {
        {nullptr, 27, true},    // no target: the root answers
        {&window, 27, true},    // passed up from the window
        {&window, 1003, false}, // the window's own answer wins
        {&window, 1103, false}, // option variant asks the same handler
        {&app, 1003, false},    // unknown at the root: disabled
        {&window, 4242, false},
    };
    for (auto const& c : cases) {
        CCommander::SetTarget(c.target);
        EXPECT_EQ(CCommander::ProcessCommandStatus(c.command).enabled, c.enabled) << c.command;
    }

    // Disabled commands are not carried out even when they arrive by shortcut.
    CCommander::SetTarget(&window);
    // While the window disables 1003, ProcessCommand refuses it and the handler never runs, so
    // status is checked before dispatch.
    EXPECT_FALSE(CCommander::ProcessCommand(1003));
    EXPECT_TRUE(window.mObeyed.empty());
    window.mEnabled = true;
    // Once the window is enabled, the option variant 1103 reaches it and is recorded unchanged; 27
    // then climbs to app.
    EXPECT_TRUE(CCommander::ProcessCommand(1103));
    EXPECT_EQ(window.mObeyed, std::vector<long>{1103});
    EXPECT_TRUE(CCommander::ProcessCommand(27));
    EXPECT_EQ(app.mObeyed, std::vector<long>{27});
}

TEST(Commander, OptionVariantsAndLifetime)
{
    bool option = false;
    // 1101 maps to 1001 and 1199 to 1099, with the option flag set. 1100 and 1200 come back
    // unchanged, and 1100 also clears the flag.
    EXPECT_EQ(CCommander::BaseCommand(1101, &option), 1001);
    EXPECT_TRUE(option);
    EXPECT_EQ(CCommander::BaseCommand(1199, &option), 1099);
    EXPECT_EQ(CCommander::BaseCommand(1100, &option), 1100);
    EXPECT_FALSE(option);
    EXPECT_EQ(CCommander::BaseCommand(1200, &option), 1200);

    Handler app(nullptr, 27, true);
    RootScope scope(&app);
    {
        // Allocated on the heap so that it can die while it is the target and still the super of a
        // live child.
        auto* doomed = new Handler(&app, 5, true);
        CCommander::SetTarget(doomed);
        Handler child(doomed, 6, true);
        delete doomed; // the target and the child's link go with it
        // After the delete the target is app and the child's super link is null, so neither points
        // at the freed handler.
        EXPECT_EQ(CCommander::GetTarget(), &app);
        EXPECT_EQ(child.GetSuperCommander(), nullptr);
    }
    // No cycles.
    Handler a(nullptr, 1, true), b(&a, 2, true);
    // b already has a as its super, so this link would close a loop; it is refused and a keeps a
    // null super.
    a.SetSuperCommander(&b);
    EXPECT_EQ(a.GetSuperCommander(), nullptr);
}

namespace {
// Records each message, then runs an optional hook, so a test can act from inside a broadcast.
struct Recorder : CListener {
    void ListenToMessage(long message, void*) override
    {
        heard.push_back(message);
        if (onHear)
            onHear();
    }
    std::vector<long> heard;
    std::function<void()> onHear;
};
} // namespace

TEST(Broadcaster, EitherSideMayGoFirstEvenDuringABroadcast)
{
    CBroadcaster b;
    Recorder r1, r2;
    auto* r3 = new Recorder;
    b.AddListener(&r1);
    // A second add of the same listener is ignored, so r1 hears 7 once.
    b.AddListener(&r1); // once only
    b.AddListener(&r2);
    b.AddListener(r3);
    // r1 deletes r3 and removes r2 while the message goes round.
    r1.onHear = [&] {
        delete r3;
        r3 = nullptr;
        b.RemoveListener(&r2);
    };
    b.BroadcastMessage(7);
    EXPECT_EQ(r1.heard, std::vector<long>{7});
    EXPECT_TRUE(r2.heard.empty());
    // With the hook cleared, message 8 reaches r1 alone, which shows the removal and the deletion
    // took effect.
    r1.onHear = nullptr;
    b.BroadcastMessage(8);
    EXPECT_EQ(r1.heard, (std::vector<long>{7, 8}));
    EXPECT_FALSE(b.HasListener(&r2));

    Recorder survivor;
    {
        // The broadcaster dies before its listener, so survivor's destructor later runs with no
        // broadcaster to detach from.
        CBroadcaster shortLived;
        shortLived.AddListener(&survivor);
    }
    // The listener's destructor must not touch the dead broadcaster (ASan).
}

TEST(WindowList, OrderMenuTextsAndActivation)
{
    Handler app(nullptr, 27, true);
    RootScope scope(&app);
    int changes = 0;
    // Counts only kMsgWindowListChanged messages from the shared Changes() broadcaster.
    struct Counter : CListener {
        int* n;
        void ListenToMessage(long m, void*) override { *n += m == kMsgWindowListChanged; }
    } counter;
    counter.n = &changes;
    CWindow::Changes().AddListener(&counter);

    CWindow console(kWindowConsole, &app);
    CWindow sandboxA(kWindowSandbox, &app), sandboxB(kWindowSandbox, &app);
    sandboxA.SetTitle("Sandbox /a");
    sandboxB.SetTitle("Sandbox /b");
    CWindow older(kWindowLog, &app, &sandboxA);
    older.SetTitle("Log of x");
    auto* newer = new CWindow(kWindowDiff, &app, &sandboxA);
    newer->SetTitle("Diff y");

    // Five windows exist, but the console gets no item, leaving four. Each window owned by a
    // sandbox follows its owner, indented three spaces, with the newer diff before the older log.
    // Commands are numbered from 3001 in menu order, so 3002 is the diff and 3005 has no window.
    auto items = CWindow::WindowMenuItems();
    ASSERT_EQ(items.size(), 4u); // the log window is not listed
    std::vector<std::string> texts;
    for (auto const& i : items)
        texts.push_back(i.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Sandbox /a", "   Diff y", "   Log of x", "Sandbox /b"}));
    EXPECT_EQ(items[0].command, 3001);
    EXPECT_EQ(CWindow::WindowForCommand(3002), newer);
    EXPECT_EQ(CWindow::WindowForCommand(3005), nullptr);
    EXPECT_EQ(CWindow::CountOfKind(kWindowSandbox), 2);

    newer->Activated();
    EXPECT_EQ(CCommander::GetTarget(), newer);
    EXPECT_TRUE(CWindow::WindowMenuItems()[1].active);
    // Deleting the active window clears Active(), returns the target to app and renumbers the
    // menu, so 3002 now names the log window.
    delete newer;
    EXPECT_EQ(CWindow::Active(), nullptr);
    EXPECT_EQ(CCommander::GetTarget(), &app);
    EXPECT_EQ(CWindow::WindowForCommand(3002), &older);
    EXPECT_GT(changes, 6);

    // A result window handed to another sandbox moves below that one.
    older.TellOwner(&sandboxB);
    texts.clear();
    for (auto const& i : CWindow::WindowMenuItems())
        texts.push_back(i.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Sandbox /a", "Sandbox /b", "   Log of x"}));
    EXPECT_EQ(older.Owner(), &sandboxB);
    // The counter is local to this test, so it must leave the shared broadcaster before it goes.
    CWindow::Changes().RemoveListener(&counter);
}

// The table's pattern: within a row of three, each window steps 25 right and 20 down. Each new row
// starts 10 further left and 20 further down than the last (4 at -10,20; 7 at -20,40). The tenth
// window starts over at 0,0, and 0 gives 0,0.
TEST(WindowList, ResultWindowsStepInRowsOfThree)
{
    struct {
        int n, right, down;
    } const rows[] = {
        {1, 0, 0},    {2, 25, 20}, {3, 50, 40}, {4, -10, 20}, {5, 15, 40},
        {7, -20, 40}, {9, 30, 80}, {10, 0, 0},  {11, 25, 20}, {0, 0, 0},
    };
    for (auto const& r : rows) {
        // Both outputs start at -1, so an output the call never sets fails the check.
        int right = -1, down = -1;
        CWindow::StaggerOffset(r.n, right, down);
        EXPECT_EQ(r.right, right) << r.n;
        EXPECT_EQ(r.down, down) << r.n;
    }
}

// 305 sandbox windows with no super-commander. The menu takes only the first 300, and the last
// item's command is kCmdLastWindow; the unique_ptrs empty the shared list again at the end.
TEST(WindowList, MenuStopsAtThreeHundredWindows)
{
    std::vector<std::unique_ptr<CWindow>> many;
    for (int i = 0; i < 305; ++i)
        many.push_back(std::make_unique<CWindow>(kWindowSandbox, nullptr));
    auto items = CWindow::WindowMenuItems();
    ASSERT_EQ(items.size(), 300u);
    EXPECT_EQ(items.back().command, kCmdLastWindow);
}
