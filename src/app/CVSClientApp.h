#pragma once
// The application: the preferences with the typer and profile lists, the
// commands that need no sandbox, the start-up report, and the thread breaker
// of the operations that run without a sandbox. The windows stay on the far
// side of CAppFace, so every rule here runs without a window system.

#include <memory>
#include <optional>
#include <string>

#include "foundation/PtrArray.h"
#include "settings/Comment.h"
#include "settings/LoginProfile.h"
#include "settings/Preferences.h"
#include "engine/CVSThreadBreaker.h"
#include "platform/framework/Commander.h"
#include "sandbox/Scan.h"
#include "session/SessionFace.h"
#include "session/SessionHost.h"

class CLoginProfile;
class CCVSSession;
struct SCheckoutChoice;
struct SImportChoice;
class CFileTyperTestEntry;

// The checkout and export dialog's texts, kept between its uses for the
// application's lifetime and shared by both commands.
struct SCheckoutMemory {
    std::string module;      // Mac Roman
    std::string folderName;  // Mac Roman; the folder to create, empty: the module's name
    std::string destination; // POSIX path of the folder that receives it; empty: none chosen
};

// What the application asks of the user interface.
class CAppFace {
public:
    virtual ~CAppFace() = default;
    virtual void ShowConsole() = 0;
    virtual void ShowCommentWindow() = 0;
    // Lets the user choose a folder and hands it to OpenDocument.
    virtual void ChooseDocument() = 0;
    virtual void DoPreferences() = 0;
    // The login dialog on a copy of the application's profiles showing
    // `index`, in the password-prompt form when passwordOnly. On OK the
    // dialog's list has replaced the application's and true is returned.
    virtual bool LoginDialog(unsigned short index, bool passwordOnly) = 0;
    // The module-list dialog; index comes in preselected and goes out chosen.
    // False on Cancel.
    virtual bool ModuleListDialog(unsigned short& index) = 0;
    // The checkout (or export) dialog, started from `memory`, the profile at
    // `profile` and `prune`. On OK and on Cancel alike, `memory` and `profile`
    // come back as the dialog last showed them; on OK (true) `choice` holds
    // the accepted choice.
    virtual bool CheckoutDialog(bool /*exportOnly*/, SCheckoutMemory& /*memory*/, unsigned short& /*profile*/,
                                bool /*prune*/, SCheckoutChoice& /*choice*/)
    {
        return false;
    }
    // The import dialog, started from `choice` (the texts of its last use)
    // and the profile at `profile`. On OK and on Cancel alike both come back
    // as the dialog last showed them; true on OK.
    virtual bool ImportDialog(SImportChoice& /*choice*/, unsigned short& /*profile*/) { return false; }
    // The check list of what an import would do: 1 go on, 3 check again,
    // anything else goes back to the import dialog.
    virtual int ImportCheckList(TPtrArray<CFileTyperTestEntry> const& /*entries*/) { return 1; }
    virtual void ShowAboutBox(unsigned short ticks) = 0;
    // Closes every window and ends the program (each window may refuse).
    virtual void Quit() = 0;
    virtual bool InspectorVisible() const { return false; }
    virtual void ShowInspector(bool /*show*/) {}
    // The window of a session that has just opened.
    virtual void MakeSessionWindow(CCVSSession& /*session*/) {}
    // The re-root dialog (see CSessionHost); false on Cancel.
    virtual bool RerootDialog(CCVSSession& /*session*/, unsigned short& /*chosen*/) { return false; }
    virtual bool FilterDialog(CCVSVInfFilter& /*filter*/) { return false; }
    virtual void OpenItems(std::vector<std::string> const& /*paths*/) {}
    virtual void RevealItem(std::string const& /*path*/) {}
};

// Facts of the running system for the start-up report; the user interface
// fills in what only it knows.
struct SPlatformFacts {
    std::string appearance;       // toolkit and style, empty when unknown
    std::optional<bool> keychain; // unset: asked of the secret service
    std::string network;          // empty: taken from uname
    std::string system;           // empty: taken from os-release and uname
};

class CCVSClientApp : public CCommander, public CCVSThreadBreaker, public CSessionHost {
public:
    // Loads the preferences from `prefsPath` (the per-user default when
    // empty) and creates the comment keeper.
    explicit CCVSClientApp(std::string const& prefsPath = {});
    ~CCVSClientApp() override;

    void SetFace(CAppFace* face) { mFace = face; }
    CAppFace* Face() const { return mFace; }

    bool ObeyCommand(long command, void* param) override;
    void FindCommandStatus(long command, SCommandStatus& status) override;

    // Exceptions that reached the event loop.
    void CatchExceptionCode(long code);

    // A sandbox folder, or an item inside one, to open (its path on disk).
    // Returns the session that shows it, or null (the user was told why).
    CCVSSession* OpenDocument(std::string const& path);
    // The program came back to the foreground: every sandbox is rescanned.
    void OnResume();

    // ---- CSessionHost
    CLoginProfileList& Profiles() override { return mPrefs.mProfiles; }
    bool ConfirmTrash() const override { return mPrefs.mValues.confirmTrash != 0; }
    bool RerootDialog(CCVSSession& session, unsigned short& chosen) override
    {
        return mFace && mFace->RerootDialog(session, chosen);
    }
    bool FilterDialog(CCVSVInfFilter& filter) override { return mFace && mFace->FilterDialog(filter); }
    void OpenItems(std::vector<std::string> const& paths) override
    {
        if (mFace)
            mFace->OpenItems(paths);
    }
    void RevealItem(std::string const& path) override
    {
        if (mFace)
            mFace->RevealItem(path);
    }
    unsigned short TabWidth() const override
    {
        short const w = mPrefs.mValues.tabWidth;
        return static_cast<unsigned short>(w < 0 ? 0 : w > 64 ? 64 : w);
    }

    // Asks for a missing password (or the whole login) when needed; returns
    // whether the profile at index is complete afterwards.
    bool PromptConnectionOrPassword(unsigned short index, bool alwaysAsk, bool passwordOnly) override;
    // Starts a login test on a copy of the profile, with this application as
    // thread breaker. Returns the thread's serial number (for StopThread).
    unsigned long TestLogin(CLoginProfile const& profile);
    // A login test (mode 0) or module listing (mode 1) on a copy of the
    // profile; the serial number of its thread.
    unsigned long StartTester(CLoginProfile const& profile, unsigned short mode);
    // The module listing command after its dialog.
    void ListModules();
    // The checkout and export commands: the dialog, the password, the thread.
    void CheckoutOrExport(bool exportOnly);
    // Starts the checkout or export of a choice on a copy of the profile,
    // with this application as thread breaker. Returns the thread's serial
    // number, or 0 when the choice is refused or its destination is not an
    // existing folder (an alert says which).
    unsigned long StartCheckout(SCheckoutChoice const& choice, CLoginProfile const& profile);
    SCheckoutMemory& CheckoutMemory() { return mCheckoutMemory; }
    // The import command: the dialog (again until its choice is accepted or
    // cancelled), the password, the check list, the confirmation, the thread.
    void Import();
    // Starts the import of an accepted choice on a copy of the profile, with
    // this application as thread breaker; the thread's serial number, or 0
    // when the choice is refused (an alert says why).
    unsigned long StartImport(SImportChoice const& choice, CLoginProfile const& profile);
    SImportChoice& ImportMemory() { return *mImportMemory; }
    // What the running operations without a sandbox have received, for the
    // progress display: "3 files, 12 KB received" (Mac Roman).
    std::string ProgressText() const;

    // Start-up report and version texts.
    void ShowCopyright(SPlatformFacts const& facts) const;
    std::string Version(bool withBuild) const;
    static std::string Platform() { return "Linux"; }
    static std::string NetTechnology();
    static std::string SystemVersion();
    static std::string KeychainVersion();

    // ---- Preferences and lists
    CPreferences& Prefs() { return mPrefs; }
    CFileTyperSet& Typers() { return mPrefs.mTypers; }
    bool SavePreferences() { return mPrefs.SavePreferences(); }
    bool SearchDirection() const { return mPrefs.SearchDirection(); }

    // ---- File typer look-ups
    unsigned long ExportFileCreator(CString const& name) const { return mPrefs.mTypers.ExportFileCreator(name); }
    unsigned long ExportFileType(CString const& name) const { return mPrefs.mTypers.ExportFileType(name); }
    unsigned char ExportLineStyle(CString const& name) const { return mPrefs.mTypers.ExportLineStyle(name); }
    unsigned char ImportStorageFormat(CString const& name, unsigned long type, unsigned long creator) const
    {
        return mPrefs.mTypers.ImportStorageFormat(name, type, creator);
    }
    unsigned char ImportKeywordOption(CString const& name, unsigned long type, unsigned long creator) const
    {
        return mPrefs.mTypers.ImportKeywordOption(name, type, creator);
    }
    bool IgnoreFile(unsigned short mode, CString const& name, unsigned long type, unsigned long creator) const
    {
        return mPrefs.mTypers.IgnoreFile(mode, name, type, creator);
    }

    long CommentEncodingConversion() const { return mPrefs.mValues.commentTextEncoding; }

private:
    // Starts the tester in one of its modes (login test, module listing) on a
    // copy of the profile.
    void NotAvailableYet(char const* what) const;
    CPreferences mPrefs;
    CAppFace* mFace = nullptr;
    CSandboxDiskHooks mDiskHooks;
    CVInfTreeHooks* mOldHooks = nullptr;
    SCheckoutMemory mCheckoutMemory;
    std::unique_ptr<SImportChoice> mImportMemory;
};

extern CCVSClientApp* gAppP;
extern CCommentator* gCommentatorP;
