#pragma once
// A session: one open sandbox. It owns the sandbox's tree (a holder node for
// the folder that contains the sandbox, whose one child is the sandbox
// folder's node), answers the sandbox commands of its window, asks before
// anything is lost, and is the thread breaker of the operations it starts:
// while one runs, the commands that touch the tree are off, the window does
// not close and a rescan waits until the operation has ended.
//
// What the user sees goes through a CSessionFace (the window) and what the
// application decides through a CSessionHost, so that everything here runs
// without a window system. Questions are alerts (GAlert), which the user
// interface answers.
//
// The CVS operations are not known here: they enter their commands in a
// CSessionCommandTable. The session decides when such a command is enabled
// (by the selection, table below) and, when chosen, finds the login profile
// and calls the operation's entry.

#include <functional>
#include <string>
#include <vector>

#include "engine/CVSThreadBreaker.h"
#include "filesystem/LongFSSpec.h"
#include "foundation/String.h"
#include "platform/framework/Commander.h"
#include "session/SessionFace.h"
#include "session/SessionHost.h"
#include "settings/LoginProfile.h"

class CCVSVInfTree;
class CSessionCommandTable;

// What another window hands to a session with a command: a file to act on
// instead of the selection, and the two revisions of a diff.
struct SCommandParameters {
    void* param = nullptr; // the command's own parameter, passed on
    bool fileGiven = false;
    CLongFSSpec spec;
    std::string rev1;
    std::string rev2;
    void SetSpec(CLongFSSpec const& s)
    {
        spec = s;
        fileGiven = true;
    }
};

// Masks of the selection (see CCVSVInfTree::CountNodeProperties); these two
// only the window's count knows.
constexpr unsigned long kSelNotSandboxRow = 0x4000;

// The login name of the user running the program: getlogin, else the
// password database, else $LOGNAME or $USER. Empty only when all fail.
std::string LocalUserName();

// The location of the item at `path` (its folder and its Mac name).
bool LongSpecFromPath(std::string const& path, CLongFSSpec& out);

class CCVSSession : public CCommander, public CCVSThreadBreaker {
public:
    // How a window asks to be made for a new session.
    using MakeFace = std::function<void(CCVSSession& session)>;

    // Opens the item at `path` (a sandbox folder, or a file or folder inside
    // one): brings the session that already holds it to the front, or opens
    // a new session for the folder, makes its window and hands the windows of
    // the sandboxes it takes in over to it. Then shows and selects the item.
    // Null when nothing could be opened (the user was told why).
    static CCVSSession* OpenItem(std::string const& path, CCommander* super, MakeFace const& makeFace);

    // Opens the sandbox folder at `folder`. IsOpen() says whether it worked;
    // a session that did not open is deleted by its creator.
    CCVSSession(std::string const& folder, CCommander* super);
    ~CCVSSession() override;

    bool IsOpen() const { return mOpen; }
    // Every session, oldest first.
    static std::vector<CCVSSession*> const& Sessions() { return sSessions; }
    // The first session whose tree holds the file or CVS folder; null if none.
    static CCVSSession* FindSession(CLongFSSpec const& spec);
    // The application's half of the session; set once at start-up.
    static void SetHost(CSessionHost* host) { sHost = host; }
    static CSessionHost* Host() { return sHost; }
    // The table of the operations' commands (the application's by default).
    void SetCommandTable(CSessionCommandTable const* table) { mTable = table; }

    void SetFace(CSessionFace* face) { mFace = face; }
    CSessionFace* Face() const { return mFace; }

    // ---- The tree
    CCVSVInfTree* Root() const { return mRoot; } // the holder node
    CCVSVInfTree* Top() const { return mTop; }   // the sandbox folder's node
    std::string const& Folder() const { return mFolder; }
    CString CVSRoot() const;
    CString CVSRepository() const;
    CString CVSUser() const;
    CString CVSHost() const;
    unsigned short CVSPort() const;
    CString CVSPassword() const;
    // The sandbox's user, else the local user.
    CString AskEffectiveUser() const;
    // "root/repository", at most 255 bytes.
    std::string GetDescriptor() const;
    CCVSVInfTree* FindNode(CLongFSSpec const& spec, bool orContainer);
    CCVSVInfTree* ExposeAndSelectItem(CLongFSSpec const& spec);

    // ---- Commands
    bool ObeyCommand(long command, void* param) override;
    void FindCommandStatus(long command, SCommandStatus& status) override;
    // Whether the window may close (no operation runs); says why not.
    bool AllowSubRemoval(std::string const& windowTitle) const;
    bool AttemptQuitSelf() const { return HasNoThreads(); }

    // The window's counts of the selection.
    unsigned long GetCVSSelection(unsigned long mask, bool& allOk, unsigned long* counts = nullptr) const;
    unsigned long GetCVSAddSelection(CCVSVInfTree** parent = nullptr) const;
    unsigned long GetCVSReleaseSelection(CCVSVInfTree** parent = nullptr) const;

    void MarkScreenSelectionOrFSSpecInInfoTree(SCommandParameters const* params);

    // Refreshes: 0 status only, 1 rescan the disk, 2 redisplay (drop deleted
    // nodes, filter again). A failed rescan closes the session: it is told
    // to its window, and the session is deleted once no call of it is under
    // way any more.
    void UpdateSessionView(unsigned long mode);
    // Rescans unless an operation runs (then the rescan waits for its end).
    // False when it rescanned.
    bool RebuildView();
    bool RebuildPending() const { return mRebuildPending; }

    // Finds the login profile of the sandbox (asking for a password if
    // needed, always with `alwaysAsk`); its index, or kNoProfile.
    unsigned short PromptPassword(bool alwaysAsk);
    // The copy of the profile the operation being started takes.
    CLoginProfile const& OperationProfile() const { return mOperationProfile; }
    bool ObeyCVSCommand(long command, bool option, SCommandParameters* params);
    // A command from another window (a result window) on one file instead of
    // the selection; a diff also takes the two revisions (empty: none).
    // Whether an operation started.
    bool ObeyFileCommand(long command, CLongFSSpec const& file, std::string const& rev1, std::string const& rev2);
    // What another window handed over with the command being obeyed (null
    // outside the call of its entry, and when nothing was handed over).
    SCommandParameters const* CommandParameters() const { return mCommandParams; }

    void MoveSelectionToTrash();
    void DoRerootModule();
    bool ConfirmUnedit();
    void FilterFiles();
    // Whether the profile serves this sandbox already (the re-root dialog
    // keeps OK off then), and the dialog's caption for it.
    bool ProfileIsCurrent(CLoginProfile const& profile) const;
    static char const* RerootCaption(bool current);

    // The window's settings ('WGeo', 'VCaS') in the resource fork of the
    // sandbox's own information file.
    bool GetSandboxResource(unsigned long type, short id, std::vector<unsigned char>& out) const;
    bool PutSandboxResource(unsigned long type, short id, char const* name, std::vector<unsigned char> const& data);

    // Deletes the session now, or when the outermost call of it returns.
    void Dispose();
    // Keeps the session for its scope: a Dispose() meanwhile waits for the
    // end of the outermost one.
    class StKeep {
    public:
        explicit StKeep(CCVSSession* s) : mSession(s) { ++s->mBusy; }
        ~StKeep()
        {
            if (--mSession->mBusy == 0 && mSession->mDisposePending)
                delete mSession;
        }
        StKeep(StKeep const&) = delete;
        StKeep& operator=(StKeep const&) = delete;

    private:
        CCVSSession* mSession;
    };

private:
    bool TryIncorporatingOpenSessions(std::vector<CCVSSession*>& list);
    void Recount(bool fresh);
    bool ShowCommand(long base);
    // Opens (or brings to the front) the result window of a show command for
    // one file. True when the file's conflict mark was cleared instead (a
    // file without conflict markers).
    bool OpenInfoWindow(CCVSVInfTree* node, long command);
    void NotAvailableYet(long base) const;
    bool SelectionRule(long base, bool option) const;

    std::string mFolder;
    CCVSVInfTree* mRoot = nullptr;
    CCVSVInfTree* mTop = nullptr;
    CSessionFace* mFace = nullptr;
    CSessionCommandTable const* mTable = nullptr;
    CLoginProfile mOperationProfile;
    SCommandParameters const* mCommandParams = nullptr;
    std::vector<CCVSSession*> mIncorporated;
    bool mOpen = false;
    bool mRebuildPending = false;
    int mBusy = 0;
    bool mDisposePending = false;

    static std::vector<CCVSSession*> sSessions;
    static CSessionHost* sHost;
};
