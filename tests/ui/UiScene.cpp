/*
 * Sets up one QApplication for the whole test program behind a scratch home, with every per-user
 * folder variable pointing into it, and gives each AppScene its own numbered folder and
 * preferences file. A GoogleTest global environment calls Home() before it builds the
 * QApplication, so the folders and variables exist before Qt reads them. TearDown destroys the
 * application before it deletes the home. WaitUntil runs a nested event loop that polls every 5
 * ms. PressInNextModal reschedules itself every 20 ms until a modal widget appears.
 */
#include "UiScene.h"
#include "ScratchFolder.h"

#include <stdlib.h>

#include <QEventLoop>
#include <QMessageBox>

#include <filesystem>

namespace uitest {

namespace {
std::string MakeHome()
{
    // The static folder lives for the whole program, and every later path hangs off it, so failing
    // to make it aborts at once.
    static fwtest::CScratchFolder folder("fw-ui");
    if (!folder.Ok())
        abort();
    std::string const home = folder.Path();
    std::filesystem::create_directories(home + "/run");
    // Giving the runtime folder owner_all alone leaves it with mode 0700, the mode the XDG runtime
    // folder is expected to have.
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
    // A platform the caller chose, such as a real display, is kept; otherwise Qt runs with no
    // display at all.
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return home;
}

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        Home();
        // QApplication keeps referring to argc and argv, so they are static and outlive mApp.
        static int argc = 1;
        static char name[] = "test_ui";
        static char* argv[] = {name, nullptr};
        mApp = std::make_unique<QApplication>(argc, argv);
        // Tests close and reopen windows, and closing the last one must not end the application.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override
    {
        // The application is destroyed first; Home() then returns the same cached path for
        // removal.
        mApp.reset();
        std::filesystem::remove_all(Home());
    }
    std::unique_ptr<QApplication> mApp;
};

// Registered during static initialization, before any test runs; GoogleTest takes ownership of the
// environment object.
[[maybe_unused]] auto* const gEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
} // namespace

std::string const& Home()
{
    // Built on the first call only, which the environment's SetUp makes before Qt starts.
    static std::string const home = MakeHome();
    return home;
}

AppScene::AppScene()
{
    // The counter keeps scene folders distinct within one run, as scene1, scene2 and so on, so no
    // two scenes share a preferences file.
    static int n = 0;
    mDir = Home() + "/scene" + std::to_string(++n);
    std::filesystem::create_directories(mDir);
    mPrefs = mDir + "/Fennelwright";
    Restart();
}

AppScene::~AppScene()
{
    // Members are destroyed in reverse order, which would end mAlerts before mFace; resetting here
    // ends the face while the installed alert sink still exists.
    mFace.reset();
}

void AppScene::Restart()
{
    // The old face ends before the new one opens the same preferences file.
    mFace.reset();
    SRunOptions options;
    options.prefsPath = mPrefs;
    options.singleInstance = false;
    mFace = std::make_unique<CQtFace>(options);
    // No splash box in the tests.
    mFace->Start({});
    // From here on, alerts go to the scripted sink rather than to real boxes.
    SetAlertSink(&mAlerts);
    mFace->App()->Prefs().mValues.splashTime = 0;
    // The comment window and the start-up report follow the first paint.
    WaitUntil([this] { return mFace->CommentWindow() != nullptr; }, 5000);
}

std::vector<std::string> AppScene::Log() const
{
    std::vector<std::string> out;
    // gConsoleP is checked on every pass, so with no console the result is an empty list.
    for (unsigned long i = 0; gConsoleP && i < gConsoleP->Count(); ++i)
        out.push_back(gConsoleP->EntryText(i));
    return out;
}

bool AppScene::Logged(std::string const& text) const
{
    for (auto const& e : Log())
        if (e == text)
            return true;
    return false;
}

// Returns at once if the condition already holds. Otherwise the 5 ms poll quits the loop once it
// holds, and a single shot quits it after ms. The condition is read once more afterwards, so the
// result tells which of the two ended the wait.
bool WaitUntil(std::function<bool()> const& done, int ms)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    poll.start(5);
    loop.exec();
    return done();
}

void PressInNextModal(Qt::Key key, SeenBox* seen, int attempt)
{
    // Each try waits 20 ms. After 200 retries, about four seconds, it gives up without a word, and
    // seen->shown stays false.
    QTimer::singleShot(20, [key, seen, attempt] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            if (attempt < 200)
                PressInNextModal(key, seen, attempt + 1);
            return;
        }
        if (seen) {
            seen->shown = true;
            // Text and format are read only from message boxes; any other modal just gets the key.
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                seen->text = box->text();
                seen->format = box->textFormat();
            }
        }
        QTest::keyClick(modal, key);
    });
}

} // namespace uitest
