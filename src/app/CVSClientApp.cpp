/*
 * Sets up the application object and runs its menu commands, the commands that need no sandbox,
 * and its start-up report. The constructor registers this object as the global app, root commander
 * and session host. It wires preference-backed hooks, reads the preferences and creates the global
 * commentator; the destructor undoes each registration. Menu commands pass through
 * FindCommandStatus for enabling and marks, then through ObeyCommand to act, and anything that
 * needs the user goes through mFace, so it silently does nothing while no face is set. Checkout,
 * export, import and module listing each run a dialog, store the last profile index, make sure the
 * login is complete, then start a thread and return its serial.
 */
#include "app/CVSClientApp.h"

#include <libsecret/secret.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <algorithm>
#include <fstream>
#include <new>

#include "BuildInfo.h"
#include "app/Commands.h"
#include "settings/Keychain.h"
#include "foundation/Log.h"
#include "operations/CVSCheckout.h"
#include "operations/CVSExport.h"
#include "operations/CVSImport.h"
#include "operations/LogMessage.h"
#include "operations/CVSTester.h"
#include "operations/CheckoutOptions.h"
#include "operations/InfoOptions.h"
#include "operations/UpdateOptions.h"
#include "operations/SessionCommands.h"
#include "platform/MacRoman.h"
#include "platform/framework/Window.h"
#include "session/CVSSession.h"
#include "session/SessionCommandTable.h"
#include "typers/FileTyper.h"

// Set by the constructor and cleared by the destructor only while it still points at that
// instance.
CCVSClientApp* gAppP = nullptr;
CCommentator* gCommentatorP = nullptr;

namespace {
// Stands in for the build counter of a release build.
constexpr long kBuildNumber = 1;

// Joins the kernel name and release with a space, and appends the machine when withMachine is set.
// An empty result means uname failed, and callers treat that as unknown.
std::string Uname(bool withMachine)
{
    struct utsname u {};
    if (uname(&u) != 0)
        return {};
    std::string s = std::string(u.sysname) + " " + u.release;
    if (withMachine)
        s += std::string(" ") + u.machine;
    return s;
}

// Returns the value of the first line that begins with PRETTY_NAME=, or empty when the file is
// missing or has no such line. For PRETTY_NAME="Foo OS", the text after the 12-character prefix is
// "Foo OS" in quotes, and the quotes are stripped to give Foo OS.
std::string PrettyName(char const* file)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // An rfind anchored at position 0 matches only at the start of the line, so this is a
        // prefix test.
        if (line.rfind("PRETTY_NAME=", 0) != 0)
            continue;
        std::string v = line.substr(12);
        // Strips one pair of quotes only when both ends hold the same quote character and at least
        // two characters are present. A mismatched or lone quote is kept as is.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return v;
    }
    return {};
}
} // namespace

CCVSClientApp::CCVSClientApp(std::string const& prefsPath)
    : mPrefs(prefsPath.empty() ? CPreferences::DefaultPath() : prefsPath), mImportMemory(new SImportChoice)
{
    gAppP = this;
    SetRoot(this);
    // The sessions answer the commands the operations enter in their table.
    EnterSessionCommands(SessionCommands());
    // These lambdas capture this and read mPrefs only when called. They may therefore be installed
    // before the preferences are read, but they must be cleared before this object dies.
    UpdateHooks().cvsOption = [this](unsigned short n) { return mPrefs.CVSOption(n); };
    UpdateHooks().typers = [this](CFileTyperSet& into) { into = mPrefs.mTypers; };
    // One reading of the preferences for log, annotate and diff documents.
    InfoHooks().tabWidth = [this] { return static_cast<unsigned short>(std::max<short>(mPrefs.mValues.tabWidth, 0)); };
    InfoHooks().rawOutput = [this] { return mPrefs.mValues.diffLogMode != 0; };
    // Whatever goes wrong while reading, start-up goes on with what was read.
    try {
        // A failed read is reported with -108 for memory exhaustion and -1 for any other
        // exception; construction then continues either way.
        mPrefs.Startup();
    } catch (std::bad_alloc const&) {
        GAlert(3, "Error %ld reading Fennelwright preferences.", -108L); // memFullErr
    } catch (std::exception const&) {
        GAlert(3, "Error %ld reading Fennelwright preferences.", -1L);
    }
    // Failed consistency checks are shown from now on.
    SetCheckAlerts(true);
    // The commentator starts from the stored comment, and each change it reports is written back
    // through SaveComment. The destructor deletes it.
    gCommentatorP =
        new CCommentator(mPrefs.LoadComment(), [this](std::optional<std::string> const& c) { mPrefs.SaveComment(c); });
    // Each change in a thread's command status broadcasts a window-list message so that menus and
    // window lists refresh.
    CCVSThreadBreaker::SetCommandStatusHook([] { CWindow::Changes().BroadcastMessage(kMsgWindowListChanged); });
    // Sandboxes: the information files on disk, the display's ignore filters.
    mOldHooks = SetVInfTreeHooks(&mDiskHooks);
    // Each scanned name is tested against the typers in display-filter mode.
    SetScanIgnoreFilter([this](CString const& name, unsigned long type, unsigned long creator) {
        return mPrefs.mTypers.IgnoreFile(kFTDisplayFilter, name, type, creator);
    });
    CCVSSession::SetHost(this);
}

// The loop re-reads Sessions() on every pass, so it ends only because deleting a session takes it
// off that list.
CCVSClientApp::~CCVSClientApp()
{
    while (!CCVSSession::Sessions().empty())
        delete CCVSSession::Sessions().back();
    CCVSSession::SetHost(nullptr);
    // The hooks hold lambdas capturing this, so they are emptied before the members they read are
    // destroyed.
    UpdateHooks().cvsOption = {};
    UpdateHooks().typers = {};
    InfoHooks().tabWidth = {};
    InfoHooks().rawOutput = {};
    SetScanIgnoreFilter({});
    SetVInfTreeHooks(mOldHooks);
    CCVSThreadBreaker::SetCommandStatusHook({});
    // The window is detached before the delete so that the commentator holds no window when it is
    // destroyed.
    if (gCommentatorP) {
        gCommentatorP->AttachWindow(nullptr);
        delete gCommentatorP;
        gCommentatorP = nullptr;
    }
    // Guarded so that the destructor does not clear a pointer a newer instance has set.
    if (gAppP == this)
        gAppP = nullptr;
}

void CCVSClientApp::NotAvailableYet(char const* what) const
{
    GAlert(kAlertNote, "%s is not available yet in this version of Fennelwright.", what);
}

// Switches on BaseCommand(command). The window-list range is tested against the raw command, and
// anything unhandled falls through to CCommander.
void CCVSClientApp::FindCommandStatus(long command, SCommandStatus& status)
{
    CWindow const* active = CWindow::Active();
    long const base = BaseCommand(command);
    switch (base) {
    case kCmdAbout:
    case kCmdQuit:
    case kCmdOpen:
    case kCmdPreferences:
    case kCmdLogin:
    case kCmdExport:
    case kCmdCheckout:
    case kCmdImport:
    case kCmdListModules:
    case kCmdAboutText:
        status.enabled = true;
        return;
    case kCmdPageSetup:
        status.enabled = false;
        return;
    case kCmdConsole:
    case kCmdCommentWindow:
        status.enabled = true;
        status.usesMark = true;
        // A bullet marks the item whose window kind matches the active window: the console for
        // kCmdConsole and the comment window for kCmdCommentWindow.
        status.mark = active && active->Kind() == (base == kCmdConsole ? kWindowConsole : kWindowComment) ? kMarkBullet
                                                                                                          : kMarkNone;
        return;
    case kCmdSearchDirection:
        status.enabled = true;
        // The item reads "Search Backwards" while SearchDirection() is true and "Search Forwards"
        // otherwise.
        status.name = SearchDirection() ? "Search Backwards" : "Search Forwards";
        return;
    case kCmdStop:
        status.enabled = !HasNoThreads();
        return;
    case kCmdInspector:
        status.enabled = true;
        status.name = mFace && mFace->InspectorVisible() ? "Hide Inspector" : "Show Inspector";
        return;
    default:
        break;
    }
    // A window item is enabled only while a window answers to its command, and it carries a bullet
    // only when that window is active.
    if (command >= kCmdFirstWindow && command <= kCmdLastWindow) {
        CWindow* w = CWindow::WindowForCommand(command);
        status.enabled = w != nullptr;
        status.usesMark = true;
        status.mark = w && w == active ? kMarkBullet : kMarkNone;
        return;
    }
    CCommander::FindCommandStatus(command, status);
}

// Every command handled here returns true, even when a null mFace means nothing happened, so the
// command is not passed on to CCommander.
bool CCVSClientApp::ObeyCommand(long command, void* param)
{
    long const base = BaseCommand(command);
    switch (base) {
    case kCmdOpen:
        if (mFace)
            mFace->ChooseDocument();
        return true;
    case kCmdPreferences:
        if (mFace)
            mFace->DoPreferences();
        return true;
    case kCmdConsole:
        if (mFace)
            mFace->ShowConsole();
        return true;
    case kCmdLogin:
        // Login always shows the full dialog (alwaysAsk true, passwordOnly false), even for a
        // complete profile.
        PromptConnectionOrPassword(0, true, false);
        return true;
    case kCmdCommentWindow:
        if (mFace)
            mFace->ShowCommentWindow();
        return true;
    case kCmdSearchDirection:
        mPrefs.SearchDirection(!mPrefs.SearchDirection());
        return true;
    case kCmdStop:
        // FW_CHECK flags a Stop that arrives while no thread runs, and the abort is sent only when
        // threads exist.
        if (FW_CHECK(!HasNoThreads()))
            TellCVSOperationStatus(kAbort);
        return true;
    case kCmdInspector:
        if (mFace)
            mFace->ShowInspector(!mFace->InspectorVisible());
        return true;
    case kCmdExport:
    case kCmdCheckout:
        CheckoutOrExport(base == kCmdExport);
        return true;
    case kCmdImport:
        Import();
        return true;
    case kCmdListModules:
        ListModules();
        return true;
    case kCmdAbout:
        if (mFace)
            mFace->ShowAboutBox(0);
        return true;
    case kCmdAboutText:
        // Empty facts make ShowCopyright take every fact from the running system.
        ShowCopyright(SPlatformFacts{});
        return true;
    case kCmdQuit:
        // Handled here rather than by a window, so that it works while no
        // window is active as well.
        if (mFace)
            mFace->Quit();
        return true;
    default:
        break;
    }
    if (command >= kCmdFirstWindow && command <= kCmdLastWindow) {
        // When no window matches, the mismatch is reported, yet the command still counts as
        // handled.
        if (CWindow* w = CWindow::WindowForCommand(command))
            w->SelectWindow();
        else
            FW_FAIL("Window list and menu out of sync.");
        return true;
    }
    return CCommander::ObeyCommand(command, param);
}

void CCVSClientApp::CatchExceptionCode(long code)
{
    // Code -3205 is dropped silently; every other code is logged as serious.
    if (code == -3205)
        return;
    GLogPrintf(kLogSerious, "Exception %ld caught in application.", code);
}

CCVSSession* CCVSClientApp::OpenDocument(std::string const& path)
{
    // The callback builds the window for a session that has just opened, and only while a face is
    // set.
    return CCVSSession::OpenItem(path, this, [this](CCVSSession& session) {
        if (mFace)
            mFace->MakeSessionWindow(session);
    });
}

void CCVSClientApp::OnResume()
{
    // A copy: a session whose folder went away closes during its rescan.
    std::vector<CCVSSession*> const sessions = CCVSSession::Sessions();
    // Each pointer from the copy is checked against the live list first, so a session deleted by
    // an earlier rebuild is never touched. Only open sessions are rebuilt.
    for (CCVSSession* s : sessions)
        if (std::find(CCVSSession::Sessions().begin(), CCVSSession::Sessions().end(), s) !=
                CCVSSession::Sessions().end() &&
            s->IsOpen())
            s->RebuildView();
}

// Returns true at once for a complete profile unless alwaysAsk is set. The final re-check means a
// cancelled dialog on an incomplete profile returns false.
bool CCVSClientApp::PromptConnectionOrPassword(unsigned short index, bool alwaysAsk, bool passwordOnly)
{
    CLoginProfileList& list = Profiles();
    if (ConnectionComplete(list, index) && !alwaysAsk)
        return true;
    if (mFace && mFace->LoginDialog(index, passwordOnly)) {
        // What was entered in the dialog is kept at once, not only when the
        // preferences dialog is confirmed later.
        SavePreferences();
    }
    return ConnectionComplete(list, index);
}

unsigned long CCVSClientApp::StartTester(CLoginProfile const& profile, unsigned short mode)
{
    // The thread is created with new and is not deleted here. Its serial is read before Resume,
    // and the pointer is not used afterwards.
    auto* tester = new CCVSTester(nullptr, profile, this, mode);
    unsigned long const serial = tester->Serial();
    tester->Resume();
    return serial;
}

unsigned long CCVSClientApp::TestLogin(CLoginProfile const& profile)
{
    return StartTester(profile, CCVSTester::kLoginTest);
}

void CCVSClientApp::ListModules()
{
    unsigned short index = mPrefs.LastProfileIndex();
    if (!mFace || !mFace->ModuleListDialog(index))
        return;
    // The index returned by the dialog is clamped. For example, with 3 profiles an index of 5
    // becomes 0.
    if (index >= Profiles().Count())
        index = 0;
    mPrefs.PutSetting(kSettingLastProfile, index);
    if (PromptConnectionOrPassword(index, false, true))
        StartTester(GetConnectionData(Profiles(), index), CCVSTester::kListModules);
}

void CCVSClientApp::CheckoutOrExport(bool exportOnly)
{
    if (!mFace)
        return;
    // The index is clamped both before the dialog and after it, because the dialog hands back
    // whatever index it last showed. It is stored even when the user cancels.
    unsigned short index = mPrefs.LastProfileIndex();
    if (index >= Profiles().Count())
        index = 0;
    SCheckoutChoice choice;
    bool const ok = mFace->CheckoutDialog(exportOnly, mCheckoutMemory, index,
                                          mPrefs.CVSOption(0) /* prune empty folders */, choice);
    if (index >= Profiles().Count())
        index = 0;
    mPrefs.PutSetting(kSettingLastProfile, index);
    if (!ok)
        return;
    if (PromptConnectionOrPassword(index, false, true))
        StartCheckout(choice, GetConnectionData(Profiles(), index));
}

unsigned long CCVSClientApp::StartCheckout(SCheckoutChoice const& choice, CLoginProfile const& profile)
{
    // A refused choice is reported by its message and returns 0 before anything touches the disk.
    ECheckoutRefusal const refusal = CheckCheckoutChoice(choice);
    if (refusal != ECheckoutRefusal::kAccepted) {
        GAlert(kAlertStop, "%s", CheckoutRefusalMessage(refusal, choice.exportOnly).c_str());
        return 0;
    }
    // The folder may have gone since it was chosen.
    struct stat st {};
    if (stat(choice.destination.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::string shown = Utf8ToMacRoman(choice.destination);
        // A path longer than 180 bytes keeps only its last 180 bytes behind a one-byte prefix. For
        // example, a 250-byte path keeps bytes 70 to 249.
        if (shown.size() > 180)
            shown = "\xC9" + shown.substr(shown.size() - 180);
        GAlert(kAlertStop, "The folder \xD2%s\xD3 to %s to cannot be found.", shown.c_str(),
               choice.exportOnly ? "export" : "check out");
        return 0;
    }
    // A null job returns 0 with no alert here. Otherwise the job's ownership passes to the thread
    // through release().
    std::unique_ptr<CCVSJob> job = MakeCheckoutJob(choice);
    if (!job)
        return 0;
    // The files arrive typed and with their line ends by the user's typers.
    job->Typers() = Typers();
    // An export runs as a CCVSExport, held through the CCVSCheckout pointer.
    CCVSCheckout* thread = choice.exportOnly ? new CCVSExport(job.release(), profile, choice.destination, this)
                                             : new CCVSCheckout(job.release(), profile, choice.destination, this);
    unsigned long const serial = thread->Serial();
    thread->Resume();
    return serial;
}

void CCVSClientApp::Import()
{
    if (!mFace)
        return;
    // The choice lives in mImportMemory, so the dialog reopens with its previous texts, including
    // after a refusal.
    SImportChoice& choice = *mImportMemory;
    // Each continue reopens the dialog: after a failed login, a refused choice, a rejected comment
    // or a check-list answer other than 1. Each return ends the command.
    for (;;) {
        unsigned short index = mPrefs.LastProfileIndex();
        if (index >= Profiles().Count())
            index = 0;
        bool const ok = mFace->ImportDialog(choice, index);
        if (index >= Profiles().Count())
            index = 0;
        mPrefs.PutSetting(kSettingLastProfile, index);
        if (!ok)
            return;
        if (!PromptConnectionOrPassword(index, false, true))
            continue;
        EImportRefusal const refusal = CheckImportChoice(choice);
        if (refusal != EImportRefusal::kAccepted) {
            GAlert(kAlertStop, "%s", ImportRefusalMessage(refusal).c_str());
            continue;
        }
        if (!CheckComment(choice.message, "import"))
            continue;
        // Answer 3 rebuilds the list from a fresh owning array and shows it again, so changes on
        // disk or to the typers are picked up.
        int answer = 3;
        while (answer == 3) {
            TPtrArray<CFileTyperTestEntry> entries(kPArrOwning);
            ImportCheckList(choice.folder, Typers(), choice.storage, choice.keyword, entries);
            answer = mFace->ImportCheckList(entries);
        }
        if (answer != 1)
            continue;
        CLoginProfile const profile = GetConnectionData(Profiles(), index);
        std::string const name = "\xD2" + ImportFolderName(choice.folder) + "\xD3";
        // Cancelling the final confirmation ends the command rather than going back to the dialog.
        if (GAlert(kAlertOKCancel, "Are you sure you want to import %s as module %s to %s?", name.c_str(),
                   choice.module.c_str(), profile.InfoString().c_str()) != 1)
            return;
        // The commentator learns of the sent message only when a thread actually started, that is,
        // when the serial is nonzero.
        if (StartImport(choice, profile) != 0 && gCommentatorP)
            gCommentatorP->MessageSent(mPrefs.mValues.commentCopyMode, choice.message);
        return;
    }
}

unsigned long CCVSClientApp::StartImport(SImportChoice const& choice, CLoginProfile const& profile)
{
    // The job is built with the preferences' comment text-encoding setting.
    std::unique_ptr<CCVSJob> job = MakeImportJob(choice, CommentEncodingConversion());
    if (!job)
        return 0;
    // The files go in the formats the user's typers give them.
    job->Typers() = Typers();
    auto* thread = new CCVSImport(job.release(), profile, choice.folder, this, choice.storage, choice.keyword);
    unsigned long const serial = thread->Serial();
    thread->Resume();
    return serial;
}

// Below 10,240 bytes the count is shown in bytes, below 10 MiB in whole KB, and above that in MB
// to one decimal. For example, 12,345 bytes shows as "12 KB" and 15,728,640 bytes as "15.0 MB".
// The plural "s" is dropped only for exactly one file.
std::string CCVSClientApp::ProgressText() const
{
    SProgress const p = Progress();
    char bytes[40];
    if (p.bytes < 10 * 1024)
        FormatBoundedF(bytes, sizeof bytes, "%llu bytes", p.bytes);
    else if (p.bytes < 10ull * 1024 * 1024)
        FormatBoundedF(bytes, sizeof bytes, "%llu KB", p.bytes / 1024);
    else
        FormatBoundedF(bytes, sizeof bytes, "%.1f MB", static_cast<double>(p.bytes) / (1024.0 * 1024.0));
    char text[100];
    FormatBoundedF(text, sizeof text, "%lu file%s, %s received", p.files, p.files == 1 ? "" : "s", bytes);
    return text;
}

std::string CCVSClientApp::Version(bool withBuild) const
{
    std::string v = std::string("Version ") + FW_VERSION_STRING + " " + Platform();
    if (withBuild)
        v += " (Build " + std::to_string(kBuildNumber) + ")";
    return v;
}

std::string CCVSClientApp::NetTechnology()
{
    std::string const kernel = Uname(false);
    // Empty when uname fails, which ShowCopyright then reports with an alert.
    return kernel.empty() ? std::string() : "POSIX sockets, " + kernel;
}

std::string CCVSClientApp::SystemVersion()
{
    // Tries /etc/os-release first and /usr/lib/os-release second. The result is "name, kernel", or
    // whichever of the two is non-empty, or empty when both are.
    std::string name = PrettyName("/etc/os-release");
    if (name.empty())
        name = PrettyName("/usr/lib/os-release");
    std::string const kernel = Uname(true);
    if (name.empty())
        return kernel;
    return kernel.empty() ? name : name + ", " + kernel;
}

std::string CCVSClientApp::KeychainVersion()
{
    // Built from libsecret's header macros, so it names the version compiled against rather than
    // the library loaded at run time.
    return "libsecret " + std::to_string(SECRET_MAJOR_VERSION) + "." + std::to_string(SECRET_MINOR_VERSION) + "." +
           std::to_string(SECRET_MICRO_VERSION) + " (Secret Service)";
}

// Each non-empty field of facts overrides the value asked of the system; empty fields are filled
// in by the static helpers.
void CCVSClientApp::ShowCopyright(SPlatformFacts const& facts) const
{
    GLogCString(kLogInfo, CString(""));
    GLogPrintf(kLogInfo, "Fennelwright, a CVS client that keeps Mac files whole:");
    GLogPrintf(kLogInfo, "data fork, resource fork, Finder type and creator.");
    GLogPrintf(kLogInfo, "Free software; see the documentation for licence and credits.");
    GLogCString(kLogInfo, CString(""));
    GLogPrintf(kLogNotable, "Fennelwright %s", Version(true).c_str());
    std::string const net = facts.network.empty() ? NetTechnology() : facts.network;
    // The alert does not stop the report; the following line is then logged with an empty network
    // text.
    if (net.empty())
        GAlert(kAlertStop, "Can't read OpenTransport Version.");
    GLogPrintf(kLogNotable, "Using %s", net.c_str());
    if (!facts.appearance.empty())
        GLogPrintf(kLogNotable, "Using Appearance Manager %s", Utf8ToMacRoman(facts.appearance).c_str());
    else
        GLogPrintf(kLogNotable, "Appearance Manager not found.");
    // A set keychain fact wins, and an unset one falls back to HaveKeychain().
    if (facts.keychain.has_value() ? *facts.keychain : HaveKeychain())
        GLogPrintf(kLogNotable, "Using Keychain Manager %s", KeychainVersion().c_str());
    else
        GLogPrintf(kLogNotable, "Keychain Manager not found.");
    GLogPrintf(kLogNotable, "System supports long file names.");
    // The empty argument means this line always reads "found".
    GLogPrintf(kLogNotable, "Text Encoding Conversion Manager%s found.", "");
    std::string const sys = Utf8ToMacRoman(facts.system.empty() ? SystemVersion() : facts.system);
    // The system line is left out when neither facts nor the system gave a name.
    if (!sys.empty())
        GLogPrintf(kLogNotable, "System %s", sys.c_str());
    GLogCString(kLogInfo, CString(""));
}
