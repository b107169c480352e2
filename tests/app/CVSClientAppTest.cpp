/*
 * Drives CCVSClientApp through CCommander's command dispatch, with FakeFace standing in for the
 * dialogs and windows the application asks for, a scripted alert sink catching its alerts and a
 * fixture console catching its message log. Each AppTest builds a fresh application rooted in its
 * own scratch folder and restores the global console afterwards. FakeFace records every request as
 * a short tag and answers from values or queues a test sets beforehand, so a test can compare the
 * exact order of dialogs and what the application kept from them. The tests cover command
 * enabling, marks and texts; what the application remembers across cancels and restarts; its
 * progress and startup texts; the menu table's layout; and the import loop that shows its dialog
 * again until a choice passes every check.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BuildInfo.h"
#include "ScratchFolder.h"
#include "app/CVSClientApp.h"
#include "app/Commands.h"
#include "foundation/Log.h"
#include "operations/CVSImport.h"
#include "operations/CheckoutOptions.h"
#include "platform/framework/Window.h"

namespace {

// Records what the application asked of the windows.
class FakeFace : public CAppFace {
public:
    // Each override appends a tag to calls, so a test can compare the exact sequence of requests
    // the application made.
    void ShowConsole() override { calls.push_back("console"); }
    void ShowCommentWindow() override { calls.push_back("comment"); }
    void ChooseDocument() override { calls.push_back("open"); }
    void DoPreferences() override { calls.push_back("prefs"); }
    // The tag records the profile index and whether only the password was asked for; when
    // loginAnswer is false the dialog reports a cancel and changes nothing.
    bool LoginDialog(unsigned short index, bool passwordOnly) override
    {
        calls.push_back("login " + std::to_string(index) + (passwordOnly ? " password" : " full"));
        if (!loginAnswer)
            return false;
        // The dialog's edit: a new description for the shown profile.
        CLoginProfile* p = gAppP->Profiles()[index];
        // Reaches the profile through gAppP, so the application under test must be the global one
        // while the dialog runs; the restart test looks this description up after reloading.
        p->SetDescription("Edited in the dialog");
        return true;
    }
    bool ModuleListDialog(unsigned short& index) override
    {
        // Always cancels, leaving index as given; the tag shows the index the application offered.
        calls.push_back("modules " + std::to_string(index));
        return false;
    }
    bool CheckoutDialog(bool exportOnly, SCheckoutMemory& memory, unsigned short& profile, bool prune,
                        SCheckoutChoice& choice) override
    {
        // The tag records mode, offered profile, prune flag and the remembered module, for example
        // "checkout 0 prune []".
        calls.push_back(std::string(exportOnly ? "export " : "checkout ") + std::to_string(profile) +
                        (prune ? " prune [" : " [") + memory.module + "]");
        // Writes typed and typedProfile back before the cancel check, so even a cancelled dialog
        // hands the application what was typed.
        memory = typed;
        profile = typedProfile;
        if (!checkoutAnswer)
            return false;
        choice = answer;
        return true;
    }
    bool ImportDialog(SImportChoice& choice, unsigned short& profile) override
    {
        calls.push_back("import [" + choice.module + "]");
        // Hands out the queued choices in order; once the queue is empty the dialog cancels, which
        // ends the application's retry loop.
        if (imports.empty())
            return false;
        choice = imports.front();
        imports.erase(imports.begin());
        profile = 0;
        return true;
    }
    int ImportCheckList(TPtrArray<CFileTyperTestEntry> const& entries) override
    {
        calls.push_back("check " + std::to_string(entries.Count()));
        // Takes answers from checkAnswers in order and falls back to 1 once the queue is empty.
        int const a = checkAnswers.empty() ? 1 : checkAnswers.front();
        if (!checkAnswers.empty())
            checkAnswers.erase(checkAnswers.begin());
        return a;
    }
    void ShowAboutBox(unsigned short ticks) override { calls.push_back("about " + std::to_string(ticks)); }
    void Quit() override { calls.push_back("quit"); }
    bool InspectorVisible() const override { return inspector; }
    // The inspector flag is what the Show/Hide Inspector text reads back through InspectorVisible.
    void ShowInspector(bool show) override { inspector = show; }
    std::vector<std::string> calls;
    bool loginAnswer = true;
    bool inspector = false;
    // What the checkout dialog answers.
    SCheckoutMemory typed;
    unsigned short typedProfile = 0;
    bool checkoutAnswer = false;
    SCheckoutChoice answer;
    // What the import dialog and its check list answer, in turn.
    std::vector<SImportChoice> imports;
    std::vector<int> checkAnswers;
};

// Members are destroyed in reverse order, so the application goes before the face, alert scope and
// console it points at, and the scratch folder goes last.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT here stops the test before an application is built over a missing folder.
        ASSERT_TRUE(mScratch.Ok());
        mDir = mScratch.Path();
        // The global console is swapped for the fixture's so Log() can read what the application
        // writes; TearDown puts the old one back.
        mOldConsole = gConsoleP;
        gConsoleP = &mConsole;
        // The application keeps its files under this subfolder; the restart test builds a second
        // application on the same path to read them back.
        mApp = std::make_unique<CCVSClientApp>(mDir + "/Fennelwright");
        mApp->SetFace(&mFace);
    }
    void TearDown() override
    {
        // The application goes first, while the fixture's console is still the global one, so
        // anything it logs on the way out still lands there.
        mApp.reset();
        SetCheckAlerts(false);
        gConsoleP = mOldConsole;
    }
    SCommandStatus Status(long cmd) { return CCommander::ProcessCommandStatus(cmd); }
    std::vector<std::string> Log() const
    {
        std::vector<std::string> out;
        // Copies every console entry in order, so a test can search the lines or look at the first
        // and last one.
        for (unsigned long i = 0; i < mConsole.Count(); ++i)
            out.push_back(mConsole.EntryText(i));
        return out;
    }

    fwtest::CScratchFolder mScratch{"fw-app"};
    std::string mDir;
    CConsole mConsole;
    CConsole* mOldConsole = nullptr;
    CScriptedAlertSink mAlerts{1};
    // Declared after mAlerts, so the sink exists before this scope installs it and outlives the
    // scope's end.
    StAlertSink mAlertScope{&mAlerts};
    FakeFace mFace;
    std::unique_ptr<CCVSClientApp> mApp;
};

} // namespace

TEST_F(AppTest, CommandEnablingMarksAndTexts)
{
    // Expected enabled state of each command with no window open and nothing running; kCmdUpdate +
    // 100 is its option variant, numbered as the menu table test requires.
    struct {
        long command;
        bool enabled;
    } const cases[] = {
        {kCmdOpen, true},         {kCmdPageSetup, false},    {kCmdPreferences, true},     {kCmdConsole, true},
        {kCmdLogin, true},        {kCmdCommentWindow, true}, {kCmdSearchDirection, true}, {kCmdStop, false},
        {kCmdInspector, true},    {kCmdExport, true},        {kCmdCheckout, true},        {kCmdImport, true},
        {kCmdListModules, true},  {kCmdAboutText, true},     {kCmdUpdate, false},         {kCmdUpdate + 100, false},
        {kCmdFirstWindow, false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Status(c.command).enabled, c.enabled) << c.command;

    // Stop is enabled exactly while an operation without a sandbox runs.
    mApp->WaitForThread();
    EXPECT_TRUE(Status(kCmdStop).enabled);
    EXPECT_TRUE(CCommander::ProcessCommand(kCmdStop));
    EXPECT_EQ(mApp->CVSOperationStatus(), CCVSThreadBreaker::kAbort);
    mApp->ThreadFinished();
    EXPECT_FALSE(Status(kCmdStop).enabled);

    // Bullets follow the active window; window commands follow the list.
    CWindow console(kWindowConsole, mApp.get());
    CWindow sandbox(kWindowSandbox, mApp.get());
    EXPECT_EQ(Status(kCmdConsole).mark, kMarkNone);
    console.Activated();
    EXPECT_EQ(Status(kCmdConsole).mark, kMarkBullet);
    EXPECT_EQ(Status(kCmdCommentWindow).mark, kMarkNone);
    // kCmdFirstWindow becomes enabled once a window exists; with a console and a sandbox open,
    // kCmdFirstWindow + 1 stays disabled, so the console takes no slot in the window list.
    EXPECT_TRUE(Status(kCmdFirstWindow).enabled);
    EXPECT_EQ(Status(kCmdFirstWindow).mark, kMarkNone);
    sandbox.Activated();
    EXPECT_EQ(Status(kCmdFirstWindow).mark, kMarkBullet);
    EXPECT_FALSE(Status(kCmdFirstWindow + 1).enabled);
    // Deactivates the console before both windows go out of scope.
    console.Deactivated();
}

TEST_F(AppTest, ToggledTextsAndCommandsReachTheWindows)
{
    // The item text names what a click would do, so it flips after each toggle; SearchDirection
    // false means searching backwards.
    EXPECT_EQ(Status(kCmdSearchDirection).name, "Search Backwards");
    CCommander::ProcessCommand(kCmdSearchDirection);
    EXPECT_EQ(Status(kCmdSearchDirection).name, "Search Forwards");
    EXPECT_FALSE(mApp->SearchDirection());
    CCommander::ProcessCommand(kCmdSearchDirection);
    EXPECT_EQ(Status(kCmdSearchDirection).name, "Search Backwards");

    // Processing the command shows the inspector through the face, and the text then reads back
    // the face's visible flag.
    EXPECT_EQ(Status(kCmdInspector).name, "Show Inspector");
    CCommander::ProcessCommand(kCmdInspector);
    EXPECT_EQ(Status(kCmdInspector).name, "Hide Inspector");

    // These commands only forward to the face; the module list is offered with profile index 0.
    for (long cmd : {kCmdOpen, kCmdPreferences, kCmdConsole, kCmdCommentWindow, kCmdListModules})
        CCommander::ProcessCommand(cmd);
    EXPECT_EQ(mFace.calls, (std::vector<std::string>{"open", "prefs", "console", "comment", "modules 0"}));

    // Forget drops earlier alerts, so the count covers only OpenDocument, whose alert carries the
    // path between the two bytes the check looks for.
    mAlerts.Forget();
    mApp->OpenDocument("/home/someone/work");
    ASSERT_EQ(mAlerts.Shown().size(), 1u);
    EXPECT_NE(mAlerts.Shown()[0].second.find("\xD2/home/someone/work\xD3"), std::string::npos);
}

TEST_F(AppTest, LoginDialogKeepsWhatWasEnteredAcrossARestart)
{
    // At least one profile must exist, since the login command shows profile 0.
    ASSERT_GT(mApp->Profiles().Count(), 0);
    CCommander::ProcessCommand(kCmdLogin);
    ASSERT_EQ(mFace.calls, std::vector<std::string>{"login 0 full"});
    // A second application on the same folder finds the dialog's description, so the edit was
    // stored there by the time the first application was destroyed.
    mApp.reset();
    CCVSClientApp again(mDir + "/Fennelwright");
    EXPECT_NE(FindProfileByDescription(again.Profiles(), "Edited in the dialog"), kNoProfile);
}

TEST_F(AppTest, CheckoutDialogRemembersItsValuesAndRefusesAMissingFolder)
{
    auto* second = new CLoginProfile;
    second->SetDescription("zz second");
    mApp->Profiles().insert(second);
    // Pins the new profile at index 1, the index typedProfile picks below.
    ASSERT_EQ(mApp->Profiles()[1], second);
    mApp->Prefs().SetCVSOption(0, true); // prune empty folders
    mFace.typed = {"mod", "here", mDir};
    mFace.typedProfile = 1;
    // The first checkout dialog is offered profile 0, the prune flag and an empty module; it
    // cancels after handing back "mod" and profile 1.
    CCommander::ProcessCommand(kCmdCheckout);
    // Cancel keeps what was typed and the profile chosen, and starts nothing.
    mFace.typed = {"other", "", ""};
    // The export dialog then opens with profile 1 and module "mod", the values the cancelled
    // checkout left; its own cancel stores "other".
    CCommander::ProcessCommand(kCmdExport);
    EXPECT_EQ(mFace.calls, (std::vector<std::string>{"checkout 0 prune []", "export 1 prune [mod]"}));
    EXPECT_EQ(mApp->Prefs().LastProfileIndex(), 1);
    EXPECT_EQ(mApp->CheckoutMemory().module, "other");
    EXPECT_TRUE(mApp->HasNoThreads());

    // A folder that went away after it was chosen is refused before anything
    // connects.
    mFace.calls.clear();
    mFace.checkoutAnswer = true;
    mFace.answer.module = "mod";
    mFace.answer.destination = mDir + "/gone";
    // Profile 1 becomes a local login with no host and no password, so the checkout needs no
    // connection details before it checks the destination.
    mApp->Profiles()[1]->SetPasswordMode(kPasswordNone);
    mApp->Profiles()[1]->SetHost("");
    mApp->Profiles()[1]->SetLoginMethod(kLoginLocal);
    CCommander::ProcessCommand(kCmdCheckout);
    EXPECT_TRUE(mApp->HasNoThreads());
    ASSERT_EQ(mAlerts.Shown().size(), 1u);
    EXPECT_EQ(mAlerts.Shown()[0].second, "The folder \xD2" + mDir + "/gone\xD3 to check out to cannot be found.");

    // The progress of what runs, as the message log shows it.
    EXPECT_EQ(mApp->ProgressText(), "0 files, 0 bytes received");
    // AddProgress adds a file count and a byte count to the running totals, which start at zero.
    mApp->AddProgress(1, 5000);
    EXPECT_EQ(mApp->ProgressText(), "1 file, 5000 bytes received");
    // 1 + 2 = 3 files and 5000 + 3145728 = 3150728 bytes; 3150728 / 1024 is 3076.9, shown as 3076
    // KB, so KB values are cut rather than rounded.
    mApp->AddProgress(2, 3 * 1024 * 1024);
    EXPECT_EQ(mApp->ProgressText(), "3 files, 3076 KB received");
    // Adding 52428800 bytes and no files gives 55579528 bytes; divided by 1048576 that is 53.005,
    // shown with one decimal as 53.0 MB.
    mApp->AddProgress(0, 50ull * 1024 * 1024);
    EXPECT_EQ(mApp->ProgressText(), "3 files, 53.0 MB received");
}

TEST_F(AppTest, PasswordPromptOnlyWhenIncomplete)
{
    CLoginProfile* p = mApp->Profiles()[0];
    p->SetHost("cvs.example.org");
    p->SetUser("anon");
    p->SetRoot("/cvsroot");
    // Ask mode with an empty password is incomplete, so the prompt shows the login dialog in
    // password-only form; the face cancels and the call returns false.
    p->SetPasswordMode(kPasswordAsk);
    p->SetPassword("");
    mFace.loginAnswer = false;
    EXPECT_FALSE(mApp->PromptConnectionOrPassword(0, false, true));
    EXPECT_EQ(mFace.calls, std::vector<std::string>{"login 0 password"});
    // With a password stored the profile is complete: no dialog is shown and the call returns
    // true.
    p->SetPassword("pw");
    mFace.calls.clear();
    EXPECT_TRUE(mApp->PromptConnectionOrPassword(0, false, true));
    EXPECT_TRUE(mFace.calls.empty());
}

TEST_F(AppTest, StartupReportAndExceptions)
{
    SPlatformFacts facts;
    facts.appearance = "Qt 6.4.2 (offscreen, Fusion)";
    facts.keychain = false;
    facts.system = "Testix 1";
    mApp->ShowCopyright(facts);
    auto log = Log();
    // has captures log by reference, so after log is reassigned below it searches the new copy.
    auto has = [&](std::string const& s) { return std::find(log.begin(), log.end(), s) != log.end(); };
    EXPECT_TRUE(has("Fennelwright " + mApp->Version(true)));
    // The report line is the name plus Version(true); Version(false) is "Version", the build's
    // version string and the platform.
    EXPECT_EQ(mApp->Version(false), std::string("Version ") + FW_VERSION_STRING + " Linux");
    EXPECT_TRUE(has("Using Appearance Manager Qt 6.4.2 (offscreen, Fusion)"));
    EXPECT_TRUE(has("Keychain Manager not found."));
    // A second report with the keychain present names its version instead of the not-found line;
    // both reports stay in the console.
    facts.keychain = true;
    mApp->ShowCopyright(facts);
    log = Log();
    EXPECT_TRUE(has("Using Keychain Manager " + CCVSClientApp::KeychainVersion()));
    EXPECT_TRUE(has("System supports long file names."));
    EXPECT_TRUE(has("Text Encoding Conversion Manager found."));
    EXPECT_TRUE(has("System Testix 1"));
    // The report starts and ends with an empty console line.
    EXPECT_TRUE(log.front().empty() && log.back().empty());
    EXPECT_EQ(CCVSClientApp::NetTechnology().rfind("POSIX sockets, Linux ", 0), 0u);
    EXPECT_FALSE(CCVSClientApp::SystemVersion().empty());

    mAlerts.Forget();
    size_t const before = Log().size();
    // Code -3205 is dropped without a log line or alert, while -43 is logged and also raises a
    // stop alert.
    mApp->CatchExceptionCode(-3205);
    EXPECT_EQ(Log().size(), before);
    mApp->CatchExceptionCode(-43);
    EXPECT_EQ(Log().back(), "Exception -43 caught in application.");
    ASSERT_EQ(mAlerts.Shown().size(), 1u); // level 4 is also a stop alert
    EXPECT_EQ(mAlerts.Shown()[0].first, kAlertStop);
}

TEST_F(AppTest, TyperLookupsFallBackToTextFiles)
{
    // With every typer removed, the lookups for readme fall back to a text file type and creator
    // and line style 0.
    mApp->Typers().Clear();
    EXPECT_EQ(mApp->ExportFileType("readme"), 0x54455854u);    // 'TEXT'
    EXPECT_EQ(mApp->ExportFileCreator("readme"), 0x43574945u); // 'CWIE'
    EXPECT_EQ(mApp->ExportLineStyle("readme"), 0);
}

TEST(MenuTable, EveryCommandOnceAndOptionVariantsBesideTheirBase)
{
    std::vector<long> seen;
    for (auto const& menu : MenuTable())
        for (size_t i = 0; i < menu.items.size(); ++i) {
            long const cmd = menu.items[i].command;
            if (cmd == kCmdNothing)
                continue;
            EXPECT_EQ(std::count(seen.begin(), seen.end(), cmd), 0) << cmd;
            seen.push_back(cmd);
            // Commands 1101 to 1199 are option variants: each must sit straight after its base
            // command, whose number is 100 less.
            if (cmd >= 1101 && cmd <= 1199) {
                ASSERT_GT(i, 0u);
                EXPECT_EQ(menu.items[i - 1].command, cmd - 100);
                std::string const sc = menu.items[i].shortcut ? menu.items[i].shortcut : "";
                std::string const base = menu.items[i - 1].shortcut ? menu.items[i - 1].shortcut : "";
                // When the base has a shortcut, the variant's must be "Ctrl+Shift+" plus the
                // base's after its first five characters, the length of "Ctrl+"; a base of
                // "Ctrl+K" needs "Ctrl+Shift+K". A base with no shortcut puts no demand on the
                // variant.
                if (!base.empty()) {
                    EXPECT_EQ(sc, "Ctrl+Shift+" + base.substr(5)) << cmd;
                }
            }
        }
}

TEST_F(AppTest, ImportShowsItsDialogAgainUntilTheChoiceIsAcceptedCheckedAndConfirmed)
{
    ASSERT_GT(mApp->Profiles().Count(), 0);
    CLoginProfile* p = mApp->Profiles()[0];
    // A local repository under the scratch folder with no password, so the import needs no
    // connection details.
    p->SetLoginMethod(kLoginLocal);
    p->SetRoot((mDir + "/repository").c_str());
    p->SetPasswordMode(kPasswordNone);
    std::string const folder = mScratch / "to import";
    // The folder to import holds a subfolder and one file; its last name appears in the
    // confirmation text.
    std::filesystem::create_directories(folder + "/sub");
    std::ofstream(folder + "/a.txt") << "a\n";
    SImportChoice good;
    good.folder = folder;
    good.module = "newmod";
    good.vendorTag = "vendor";
    good.releaseTag = "start";
    good.message = "first";
    // The bad choices: the empty SImportChoice names no folder, sameTags uses the vendor tag as
    // release tag, and blank has a message of spaces only.
    SImportChoice sameTags = good;
    sameTags.releaseTag = "vendor";
    SImportChoice blank = good;
    blank.message = "  ";
    // Trace: empty choice, alert; sameTags, alert; blank, alert; good, then check list answers 3
    // and 2 send it back to the dialog; good again, check list 1, then the confirmation is
    // declined. Each dialog tag shows the module left from the previous choice.
    mFace.imports = {SImportChoice{}, sameTags, blank, good, good};
    // The check list is asked again (3), then the user goes back (2), then on (1).
    mFace.checkAnswers = {3, 2, 1};
    mAlerts.Forget();
    mAlerts.Answer(1); // no folder
    mAlerts.Answer(1); // same tags
    mAlerts.Answer(1); // blank message
    mAlerts.Answer(2); // the confirmation, declined
    CCommander::ProcessCommand(kCmdImport);
    // Eight face calls: the first two dialogs show the module still empty and the later ones
    // "newmod"; each check list has three entries.
    EXPECT_EQ(mFace.calls, (std::vector<std::string>{"import []", "import []", "import [newmod]", "import [newmod]",
                                                     "check 3", "check 3", "import [newmod]", "check 3"}));
    // Four alerts: three refusals and the confirmation; the blank-message text is not compared.
    ASSERT_EQ(mAlerts.Shown().size(), 4u);
    EXPECT_EQ(mAlerts.Shown()[0].second, "Please specify a local folder to import.");
    EXPECT_EQ(mAlerts.Shown()[1].second, "Vendor and branch tags need to be different.");
    // The confirmation quotes only the folder's last name, "to import", not its full path.
    EXPECT_EQ(
        mAlerts.Shown()[3].second.rfind("Are you sure you want to import \xD2to import\xD3 as module newmod to ", 0),
        0u)
        << mAlerts.Shown()[3].second;
    EXPECT_TRUE(mApp->HasNoThreads()) << "nothing starts when the confirmation is declined";
    // The dialog's texts are kept for its next use.
    EXPECT_EQ(mApp->ImportMemory().module, "newmod");
}
