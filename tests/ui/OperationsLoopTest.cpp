// Operations driven by the real Qt event loop, as in the running program:
// a client thread never takes a live main thread for dead, and the Stop of
// the login profile editor reaches its test.

#include "UiScene.h"
#include "ScratchFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <string>

#include "../engine/ThreadScene.h"
#include "CvsRig.h"
#include "operations/CVSTester.h"
#include "platform/Threads.h"
#include "ui/Dialogs.h"
#include "ui/LoginProfilePanel.h"
#include "ui/PreferencesDialog.h"

using namespace uitest;

namespace {

// The message logged when a client thread takes the main thread for dead; the tests count it in
// the log.
char const kDead[] = "Fennelwright's main thread seems dead.";

// An operation is over only when the application has no threads and no CThread is left.
bool AllEnded(AppScene& scene)
{
    return scene.App().HasNoThreads() && CThread::Count() == 0;
}

// Log entries from `from` on.
std::vector<std::string> Since(AppScene& scene, std::size_t from)
{
    // Copies the log and returns the entries from index `from` on; `from` is clamped to the size,
    // so a shorter log gives an empty list.
    auto log = scene.Log();
    return {log.begin() + static_cast<long>(std::min(from, log.size())), log.end()};
}

int CountIn(std::vector<std::string> const& log, std::string const& text)
{
    return static_cast<int>(std::count(log.begin(), log.end(), text));
}

} // namespace

TEST(QtLoopOperations, LoginTestsAndModuleListingsOneAfterAnother)
{
    fwtest::CvsRig& rig = fwtest::RigWithModules();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    AppScene scene;
    CScriptedAlertSink alerts(1);
    // The scripted sink is installed for as long as `scope` lives; its Shown list is what the
    // checks read.
    StAlertSink scope(&alerts);
    CLoginProfile const profile = fwtest::LocalProfile(rig.Repo());
    // The success text puts the profile's info string between the two given bytes.
    std::string const granted = "Login for \xD2" + std::string(profile.InfoString().c_str()) + "\xD3 succeeded.";

    // Each mode runs 200 times in a row, and each run must end within 20 seconds.
    for (unsigned short mode : {CCVSTester::kLoginTest, CCVSTester::kListModules}) {
        SCOPED_TRACE(mode == CCVSTester::kLoginTest ? "login test" : "module listing");
        alerts.Forget();
        int failures = 0;
        std::string firstFailure;
        for (int i = 0; i < 200; ++i) {
            std::size_t const from = scene.Log().size();
            scene.App().StartTester(profile, mode);
            ASSERT_TRUE(WaitUntil([&] { return AllEnded(scene); }, 20000)) << i;
            auto const log = Since(scene, from);
            // A run is good when no dead-thread message appeared and, for a login test, exactly
            // one more alert was recorded; a module listing must log the module line and OK once
            // each.
            bool const ok =
                CountIn(log, kDead) == 0 &&
                (mode == CCVSTester::kLoginTest ? alerts.Shown().size() == std::size_t(i + 1)
                                                : CountIn(log, "mymod        -a mod") == 1 && CountIn(log, "OK.") == 1);
            // Every failing run is counted, but only the first one's log is kept for the message.
            if (!ok && failures++ == 0)
                firstFailure = "run " + std::to_string(i) + ": " + ::testing::PrintToString(log);
        }
        EXPECT_EQ(failures, 0) << firstFailure;
        if (mode == CCVSTester::kLoginTest) {
            // Each recorded alert must be the success text.
            for (auto const& [type, text] : alerts.Shown())
                EXPECT_EQ(text, granted);
        }
    }
}

TEST(QtLoopOperations, TwentyOperationsStartedBackToBack)
{
    fwtest::CvsRig& rig = fwtest::RigWithModules();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    AppScene scene;
    CScriptedAlertSink alerts(1);
    StAlertSink scope(&alerts);
    CLoginProfile const local = fwtest::LocalProfile(rig.Repo());
    CLoginProfile const pserver = fwtest::PserverProfile(rig, "alice", rig.Account("alice").password);
    for (int round = 0; round < 3; ++round) {
        std::size_t const from = scene.Log().size();
        alerts.Forget();
        // Twenty testers start without waiting for one another: i % 4 < 2 gives two local then two
        // pserver runs, and odd i lists modules, so each round has 10 listings and 10 login
        // alerts.
        for (int i = 0; i < 20; ++i)
            scene.App().StartTester(i % 4 < 2 ? local : pserver,
                                    i % 2 ? CCVSTester::kListModules : CCVSTester::kLoginTest);
        ASSERT_TRUE(WaitUntil([&] { return AllEnded(scene); }, 60000));
        auto const log = Since(scene, from);
        EXPECT_EQ(CountIn(log, kDead), 0) << ::testing::PrintToString(log);
        EXPECT_EQ(CountIn(log, "mymod        -a mod"), 10) << ::testing::PrintToString(log);
        EXPECT_EQ(alerts.Shown().size(), 10u) << ::testing::PrintToString(log);
    }
}

// The profile dialog is modal, so the Stop command cannot be reached while it
// is open: its Test button stops the test it started.
TEST(LoginProfiles, TheRunningTestStopsFromTheEditor)
{
    fwtest::CScratchFolder scratch("fw-silent");
    ASSERT_TRUE(scratch.Ok());
    std::string const dir = scratch.Path();
    // The custom cvs binary is a script that only sleeps, so the test keeps running until it is
    // stopped.
    std::string const silent = fwtest::WriteScript(dir, "silent", "sleep 8\n");
    AppScene scene;
    CPreferencesDialog dlg(scene.App());
    // Shown without exec, so the test keeps control while the panel's test runs.
    dlg.show();
    CLoginProfilePanel* p = dlg.Profiles();
    p->mLoginMethod->setCurrentIndex(kLoginLocal);
    p->mName->setText(QStringLiteral("Silent"));
    p->mRoot->setText(QStringLiteral("/r"));
    p->mCVSBinaryCustom->setChecked(true);
    p->mCVSBinary->setText(QString::fromStdString(silent));
    // Clicking Test starts a tester thread.
    QTest::mouseClick(p->mTest, Qt::LeftButton);
    ASSERT_FALSE(scene.App().HasNoThreads());
    // Runs the event loop for 300 ms; the sleeping thread must still be alive afterwards.
    WaitUntil([] { return false; }, 300);
    ASSERT_FALSE(scene.App().HasNoThreads());
    EXPECT_EQ(p->mTest->text(), QStringLiteral("Stop Test"));
    // While the test runs the button is Stop Test; clicking it again must end every thread within
    // a second.
    QTest::mouseClick(p->mTest, Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([&] { return AllEnded(scene); }, 1000));
    EXPECT_TRUE(scene.Logged("User ABORTED operation.")) << ::testing::PrintToString(scene.Log());
    // The abort is logged and the button reads Test Login again.
    EXPECT_EQ(p->mTest->text(), QStringLiteral("Test Login"));
}

// Qt delivers timers and window-system events after a wait without saying it
// woke up; a handler must still never run while a client thread holds the
// baton.
TEST(QtLoopBaton, NoEventHandlerRunsBesideAClientThread)
{
    AppScene scene;
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    int overlaps = 0;
    int ticks = 0;
    QTimer timer;
    timer.setInterval(1);
    // A 1 ms timer counts its ticks and every tick that fires while the worker holds the baton.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (inside.load())
            ++overlaps;
    });
    timer.start();
    // The worker takes and releases the baton 40 times, holding it 3 ms each time, while the main
    // thread runs the event loop inside WaitUntil.
    std::thread worker([&] {
        for (int i = 0; i < 40; ++i) {
            AcquireBaton();
            inside = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            inside = false;
            ReleaseBaton();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        finished = true;
    });
    bool const done = WaitUntil([&] { return finished.load(); }, 20000);
    worker.join();
    timer.stop();
    EXPECT_TRUE(done);
    EXPECT_GT(ticks, 0);
    // The timer must have fired at least once, and never during a baton hold.
    EXPECT_EQ(overlaps, 0);
}
