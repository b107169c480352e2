/*
 * Runs one open sandbox: it scans the folder into a tree (mRoot, with mTop as the sandbox's top
 * folder), keeps every open session in sSessions, and takes in sessions of its own subfolders when
 * it opens. Commands are enabled and dispatched through the kRules table: local actions are done
 * here, while CVS operations are handed to mTable with a login profile chosen from the host's
 * list. UpdateSessionView refreshes the window either by a full rescan (mode 1) or by dropping
 * deleted nodes and recounting (mode 2). Dispose closes the window at once but only deletes the
 * session when mBusy is zero. Window settings are kept as resources of the sandbox's information
 * file.
 */
#include "session/CVSSession.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "filesystem/FSItemOperations.h"
#include "foundation/CommandNumbers.h"
#include "foundation/Log.h"
#include "documents/AnnotationBozo.h"
#include "documents/ConflictBozo.h"
#include "documents/LogBozo.h"
#include "foundation/SaveResource.h"
#include "platform/AppleDouble.h"
#include "platform/ResourceFile.h"
#include "platform/framework/Window.h"
#include "platform/MacFiles.h"
#include "platform/MacRoman.h"
#include "sandbox/CVSVInfTree.h"
#include "sandbox/InfoFile.h"
#include "sandbox/Scan.h"
#include "session/SessionCommandTable.h"
#include "session/SessionTexts.h"

// Every session that finished opening is listed here, and the destructor removes it. FindSession
// and the incorporation checks search only this list.
std::vector<CCVSSession*> CCVSSession::sSessions;
// The application's host. While it is null, login profiles cannot be found, the reroot and filter
// dialogs do nothing, items are not opened or revealed, trashing always asks first, and conflicts
// use a tab width of 8.
CSessionHost* CCVSSession::sHost = nullptr;

namespace {

// A null CString becomes an empty string, so c_str is never taken of a null. As a result, Same
// treats null and "" as equal.
std::string Str(CString const& s)
{
    return s.IsNull() ? std::string() : std::string(s.c_str());
}

// A path as the messages show it (Mac Roman).
std::string Shown(std::string const& path, size_t max = 160)
{
    // The path is converted to Mac Roman before ShortenFront cuts it to max (160 by default), so
    // the length limit applies to the bytes the alert shows.
    return ShortenFront(Utf8ToMacRoman(path), max);
}

// Null and empty strings compare equal, because both go through Str first.
bool Same(CString const& a, CString const& b)
{
    return Str(a) == Str(b);
}

// Whether the folder `inner` is `outer` or lies inside it.
bool Inside(std::string const& inner, std::string const& outer)
{
    // The byte after the prefix must be '/'. For example, "/a/b" lies inside "/a", while "/ab"
    // does not, even though it starts with "/a".
    return inner == outer ||
           (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/');
}

std::string ParentOf(std::string const& path)
{
    // Examples: "/a/b" gives "/a", "/x" gives "/", and a bare name with no slash gives ".".
    size_t const slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LeafOf(std::string const& path)
{
    // Examples: "/a/b" gives "b" and "b" gives "b". "/a/" would give "", which is why callers trim
    // the path first.
    size_t const slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Trimmed(std::string p)
{
    // Only trailing slashes go, and a lone "/" is kept. For example, "/a//" becomes "/a".
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

// Gives the POSIX path of a node's file, or "" for a null node or when either lookup fails.
// Callers skip empty results.
std::string NodePath(CCVSVInfTree* node)
{
    FSSpec spec;
    std::string path;
    if (!node || node->FileFSSpec(spec) != noErr || FSpGetPath(spec, path) != noErr)
        return {};
    return path;
}

// How a command's enabling depends on the selection.
enum ERule {
    // The kind of selection a command needs before it is enabled; SelectionRule evaluates it.
    kAlways,
    kSelection,    // something selected, every item with the mask's properties
    kSelectionOne, // the same, exactly one item
    kAddSelection,
    kReleaseSelection,
    kRetrieve,  // mask 0x0008; the option variant with exactly one item
    kWhileBusy, // only while an operation runs
};

// One row of kRules. The mask is passed to the selection count; it is ignored for kAlways,
// kWhileBusy, kAddSelection and kReleaseSelection.
struct SRule {
    long command;
    ERule rule;
    unsigned long mask;
    char const* name; // of a CVS operation, for the message while it is missing
};

// A command missing from this table is not handled by the session at all: it falls through to
// CCommander. Only CVS operations carry a name, which NotAvailableYet shows when mTable has no
// handler for them.
constexpr SRule kRules[] = {
    {kCmdLogin, kAlways, 0, nullptr},
    {kCmdTouch, kSelection, 0, nullptr},
    {kCmdShowLog, kSelection, kSelHasLog, nullptr},
    {kCmdShowDiff, kSelection, kSelHasDiff, nullptr},
    {kCmdShowConflicts, kSelection, kSelConflict | kSelNotLost | kSelDataForkOnly, nullptr},
    {kCmdShowAnnotation, kSelection, kSelHasAnnotation, nullptr},
    {kCmdMarkResolved, kSelectionOne, kSelConflict, nullptr},
    {kCmdOpenInDesktop, kSelection, kSelCountNonCVS | kSelIsFile | kSelNotLost, nullptr},
    {kCmdRevealInDesktop, kSelectionOne, kSelCountNonCVS | kSelNotLost, nullptr},
    {kCmdForgetDiffs, kSelection, 0, nullptr},
    {kCmdForgetLogs, kSelection, 0, nullptr},
    {kCmdForgetAnnotations, kSelection, 0, nullptr},
    {kCmdForgetAllResults, kSelection, 0, nullptr},
    {kCmdShowMatching, kAlways, 0, nullptr},
    {kCmdHideMatching, kAlways, 0, nullptr},
    {kCmdFilterSettings, kAlways, 0, nullptr},
    {kCmdStop, kWhileBusy, 0, nullptr},
    {kCmdReroot, kAlways, 0, nullptr},
    {kCmdMoveToTrash, kSelection, kSelCountNonCVS | kSelNotSandboxRow | kSelNotLost, nullptr},
    {kCmdRescan, kAlways, 0, nullptr},
    {kCmdAdd, kAddSelection, 0, "Add"},
    // Several items are checked out one command each (operations/CVSUpdate.h).
    {kCmdCheckoutSelection, kSelection, 0, "Checkout"},
    {kCmdUpdate, kSelection, 0, "Update"},
    {kCmdCommit, kSelection, 0, "Commit"},
    {kCmdDiff, kSelection, 0, "Diff"},
    {kCmdLog, kSelection, 0, "Log"},
    {kCmdStatus, kSelection, 0, "Status"},
    {kCmdTag, kSelection, 0, "Tag"},
    {kCmdRemove, kSelection, 0, "Remove"},
    {kCmdRelease, kReleaseSelection, 0, "Release"},
    {kCmdRetrieve, kRetrieve, kSelIsFile, "Retrieve"},
    {kCmdAnnotate, kSelection, 0, "Annotate"},
    {kCmdEditUneditDialog, kSelection, 0, "Edit and unedit"},
    {kCmdEdit, kSelection, kSelNotEditing | kSelIsFile, "Edit"},
    {kCmdEditors, kSelection, 0, "Editors"},
    {kCmdWatchDialog, kSelection, 0, "Watch"},
    {kCmdWatchers, kSelection, 0, "Watchers"},
    {kCmdUnedit, kSelection, kSelEditing | kSelIsFile, "Unedit"},
    {kCmdWatchAdd, kSelection, 0, "Watch add"},
    {kCmdWatchRemove, kSelection, 0, "Watch remove"},
    {kCmdServerStatus, kSelection, 0, "Server status"},
};

// A linear search that returns the first row with a matching command, or null.
SRule const* FindRule(long base)
{
    for (SRule const& r : kRules)
        if (r.command == base)
            return &r;
    return nullptr;
}

bool IsCVSOperation(long base)
{
    // A plain range test: any command numbered from kCmdAdd through kCmdServerStatus counts as a
    // CVS operation.
    return base >= kCmdAdd && base <= kCmdServerStatus;
}

} // namespace

// Tries, in order, the login name, the password entry of the effective user, then LOGNAME and
// USER. Empty values are skipped, and the result is "" when every source fails.
std::string LocalUserName()
{
    if (char const* l = getlogin(); l && *l)
        return l;
    if (struct passwd const* pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name)
        return pw->pw_name;
    for (char const* var : {"LOGNAME", "USER"})
        if (char const* v = std::getenv(var); v && *v)
            return v;
    return {};
}

// The parent folder is resolved to a volume and directory ID, and the leaf is converted to a Mac
// name. Both steps must succeed for the spec to be built. Trimming first makes "/s/d/" give the
// leaf "d" rather than "".
bool LongSpecFromPath(std::string const& path, CLongFSSpec& out)
{
    std::string const p = Trimmed(path);
    int16_t v = 0;
    int32_t d = 0;
    std::string name;
    if (GetDirIDFromPath(ParentOf(p), &v, &d) != noErr || DiskNameToMac(LeafOf(p), name) != noErr)
        return false;
    out = CLongFSSpec(CString(name.c_str()), v, d);
    return true;
}

// ---------------------------------------------------------------------------
// Opening

CCVSSession* CCVSSession::OpenItem(std::string const& rawPath, CCommander* super, MakeFace const& makeFace)
{
    // Trailing slashes are dropped so that LeafOf below returns the item's own name.
    std::string const path = Trimmed(rawPath);
    struct stat st {};
    // lstat does not follow a symbolic link. Every failure is reported with fnfErr, whatever errno
    // says.
    if (::lstat(path.c_str(), &st) != 0) {
        GAlert(kAlertStop, "Folder \xD2%s\xD3 could not be opened. [error = %hd]", Shown(path).c_str(),
               static_cast<short>(fnfErr));
        return nullptr;
    }
    bool const isFolder = S_ISDIR(st.st_mode);
    // A folder opens as itself, while a file or the information folder opens as its parent. For
    // example, "/s/src/main.c" gives "/s/src", and the information folder of "/s" gives "/s".
    std::string folder = isFolder && LeafOf(path) != kInfoFolderName ? path : ParentOf(path);
    // Only a current or an old-layout information file lets the folder open; every other result is
    // refused here, before any scan.
    switch (LookUpInfoFile(folder)) {
    case kInfoCurrent:
    case kInfoOldLayout:
        break;
    default:
        GAlert(kAlertStop,
               "Folder \xD2%s\xD3 has not been checked out with Fennelwright. Therefore Fennelwright can not open it.",
               Shown(folder).c_str());
        return nullptr;
    }
    // The item to show: the sandbox folder itself for its information folder.
    std::string const item = isFolder && LeafOf(path) == kInfoFolderName ? folder : path;
    CLongFSSpec spec;
    if (!LongSpecFromPath(item, spec)) {
        GAlert(kAlertStop, "The selected folder could not be opened. [error = %hd]", static_cast<short>(fnfErr));
        return nullptr;
    }
    // If an open session already shows this item, it is reused and its window is brought forward;
    // no second session is made.
    CCVSSession* session = FindSession(spec);
    if (session) {
        if (session->mFace)
            session->mFace->BringToFront();
    } else {
        // The constructor reports its own failures by alert and leaves IsOpen false, so here the
        // object only has to be deleted.
        session = new CCVSSession(folder, super);
        if (!session->IsOpen()) {
            delete session;
            return nullptr;
        }
        if (makeFace)
            makeFace(*session);
        // The sessions taken in leave; their sandbox windows close with them
        // and their result windows stay, as the new session's.
        std::vector<CCVSSession*> gone;
        // The list is swapped out before any Dispose runs. Each destructor erases itself from
        // other sessions' mIncorporated, and iterating a local copy keeps those erasures from
        // disturbing this loop.
        gone.swap(session->mIncorporated);
        for (CCVSSession* s : gone) {
            if (session->mFace && s->mFace)
                session->mFace->TakeResultWindows(*s->mFace);
            s->Dispose();
        }
    }
    // This runs for both a reused and a new session, so the requested item ends up exposed and
    // selected either way.
    session->ExposeAndSelectItem(spec);
    return session;
}

CCVSSession::CCVSSession(std::string const& folder, CCommander* super) : CCommander(super), mFolder(Trimmed(folder))
{
    // Every session uses the same command table for its CVS operations.
    mTable = &SessionCommands();
    bool ok = false;
    mRoot = NewSandboxTree(mFolder, ok);
    mTop = SandboxTop(mRoot);
    // On any failure, mRoot and mTop are cleared and mOpen stays false. The session is then never
    // registered, and OpenItem deletes it.
    if (!mRoot || !mTop || !mTop->IsDir()) {
        GAlert(kAlertStop, "For some reason sandbox \xD2%s\xD3 could not be opened.", Shown(mFolder).c_str());
        delete mRoot;
        mRoot = mTop = nullptr;
        return;
    }
    if (!ok || !mTop->IsCVSDir()) {
        // What went wrong with the information file was said by the scan.
        if (mTop->IsCVSDir() == false)
            GAlert(kAlertStop,
                   "Folder \xD2%s\xD3 has not been checked out with Fennelwright. Therefore Fennelwright can not open "
                   "it.",
                   Shown(mFolder).c_str());
        delete mRoot;
        mRoot = mTop = nullptr;
        return;
    }
    // Right after a fresh scan this only matters when a filter is on; otherwise Recount returns at
    // once.
    Recount(true);
    // A copy of the registry is passed in. On success, it holds only the subfolder sessions to
    // take in.
    std::vector<CCVSSession*> others = sSessions;
    if (!TryIncorporatingOpenSessions(others)) {
        delete mRoot;
        mRoot = mTop = nullptr;
        return;
    }
    // OpenItem later disposes of these sessions once the new window can take their result windows.
    mIncorporated = others;
    mOpen = true;
    // The session is registered only after it has fully opened. This means a failed construction
    // never shows up in sSessions, and this session never meets itself in the checks above.
    sSessions.push_back(this);
}

CCVSSession::~CCVSSession()
{
    // The session leaves the registry and every other session's incorporated list, so no list
    // keeps a pointer to it after deletion.
    sSessions.erase(std::remove(sSessions.begin(), sSessions.end(), this), sSessions.end());
    for (CCVSSession* s : sSessions)
        s->mIncorporated.erase(std::remove(s->mIncorporated.begin(), s->mIncorporated.end(), this),
                               s->mIncorporated.end());
    // mFace is cleared before SessionGone is called, so nothing reached from that call finds the
    // face still attached to this session.
    if (CSessionFace* face = mFace) {
        mFace = nullptr;
        face->SessionGone();
    }
    // The sandbox information is saved before the tree is freed.
    if (mTop)
        mTop->SaveDir(true, true);
    delete mRoot;
}

// The window goes at once, and the session stops counting as open. While mBusy is above zero, the
// deletion is only recorded in mDisposePending.
void CCVSSession::Dispose()
{
    mOpen = false;
    if (CSessionFace* face = mFace) {
        mFace = nullptr;
        face->SessionGone();
    }
    if (mBusy > 0)
        mDisposePending = true;
    else
        delete this;
}

// Two checks come first. The open is refused if this folder is itself a subfolder of an open
// sandbox of the same repository. It is also refused if any subfolder session to be taken in has
// an operation running. Only after both checks pass is file information copied over, so a refusal
// changes nothing.
bool CCVSSession::TryIncorporatingOpenSessions(std::vector<CCVSSession*>& list)
{
    // Another session holding this sandbox of the same repository: this is
    // one of its subfolders.
    for (CCVSSession* s : list) {
        if (!s->mOpen || !s->mTop)
            continue;
        // Containment is tested two ways: through the trees (CrossRefs) or through the folder
        // paths.
        bool const holds = s->mTop->CrossRefs(mTop) || Inside(mFolder, s->mFolder);
        if (holds && s->mTop->HasSameRepositorySpecAs(mTop)) {
            GAlert(kAlertStop, "You can't open subfolder \xD2%s\xD3 of opened sandbox \xD2%s\xD3.",
                   Shown(mFolder, 110).c_str(), Shown(s->mFolder, 110).c_str());
            return false;
        }
    }
    // Sessions of subfolders of this sandbox, of the same repository, are
    // taken in. Every other session is left alone, and none that has an
    // operation running is ever taken.
    std::vector<CCVSSession*> kept;
    for (CCVSSession* s : list) {
        if (!s->mOpen || !s->mTop || !mTop->HasSameRepositorySpecAs(s->mTop))
            continue;
        if (!mTop->CrossRefs(s->mTop) && !Inside(s->mFolder, mFolder))
            continue;
        if (!s->HasNoThreads()) {
            GAlert(kAlertStop,
                   "You can't open sandbox \xD2%s\xD3 because its subfolder \xD2%s\xD3 is already open and there is "
                   "a CVS operation running for it.",
                   Shown(mFolder, 80).c_str(), Shown(s->mFolder, 80).c_str());
            return false;
        }
        kept.push_back(s);
    }
    // The subfolder sessions' file information is copied into this tree at the node for each one's
    // folder. A folder whose spec cannot be built, or that has no node here, is skipped without
    // notice.
    for (CCVSSession* s : kept) {
        CLongFSSpec spec;
        if (!LongSpecFromPath(s->mFolder, spec))
            continue;
        if (CCVSVInfTree* node = mRoot->FindNode(spec, false))
            node->FetchInfoForFilesFrom(s->mTop);
    }
    mRoot->UnselectAll();
    list = kept;
    return true;
}

// Returns the first open session whose tree has a node for spec that is either a file or a CVS
// folder. A plain folder does not count, so the search moves on to the next session.
CCVSSession* CCVSSession::FindSession(CLongFSSpec const& spec)
{
    for (CCVSSession* s : sSessions) {
        if (!s->mOpen || !s->mRoot)
            continue;
        CCVSVInfTree* node = s->mRoot->FindNode(spec, false);
        if (node && (!node->IsDir() || node->IsCVSDir()))
            return s;
    }
    return nullptr;
}

CCVSVInfTree* CCVSSession::FindNode(CLongFSSpec const& spec, bool orContainer)
{
    return mRoot ? mRoot->FindNode(spec, orContainer) : nullptr;
}

CCVSVInfTree* CCVSSession::ExposeAndSelectItem(CLongFSSpec const& spec)
{
    if (!mRoot)
        return nullptr;
    CCVSVInfTree* node = mRoot->FindNode(spec, false);
    if (!node)
        return nullptr;
    // Every ancestor up to, but not including, the root is expanded, so the node becomes visible.
    for (CCVSVInfTree* p = node->Parent(); p && p != mRoot; p = p->Parent())
        p->TellExpanded(true);
    // A running operation may still walk the tree by its selection marks
    // (the next command of its conversation): only the window's selection
    // changes then.
    if (HasNoThreads()) {
        mRoot->UnselectAll();
        node->mSelected = 1;
    }
    if (mFace)
        mFace->ExposeAndSelect(node);
    return node;
}

// ---------------------------------------------------------------------------
// The sandbox's settings

CString CCVSSession::CVSRoot() const
{
    // Without a top folder (after a failed scan) these give "" or port 0 rather than a null.
    return mTop ? mTop->CVSRoot() : CString("");
}
CString CCVSSession::CVSRepository() const
{
    return mTop ? mTop->CVSRepository() : CString("");
}
CString CCVSSession::CVSUser() const
{
    return mTop ? mTop->CVSUser() : CString("");
}
CString CCVSSession::CVSHost() const
{
    return mTop ? mTop->CVSHost() : CString("");
}
unsigned short CCVSSession::CVSPort() const
{
    return mTop ? mTop->CVSPort() : 0;
}
CString CCVSSession::CVSPassword() const
{
    return mTop ? mTop->CVSPassword() : CString("");
}

// The sandbox's own user is used when one is set; otherwise the local login name. The check flags
// the case where both are empty.
CString CCVSSession::AskEffectiveUser() const
{
    CString u = CVSUser();
    if (!u.Empty())
        return u;
    std::string const local = LocalUserName();
    FW_CHECK_MSG(!local.empty(), "!(!u.Empty())");
    return CString(local.c_str());
}

std::string CCVSSession::GetDescriptor() const
{
    // Root and repository joined by "/" and cut to 255 bytes; it names the sandbox in the
    // missing-profile alert.
    std::string d = Str(CVSRoot()) + "/" + Str(CVSRepository());
    if (d.size() > 255)
        d.resize(255);
    return d;
}

// ---------------------------------------------------------------------------
// Selections of the window

unsigned long CCVSSession::GetCVSSelection(unsigned long mask, bool& allOk, unsigned long* counts) const
{
    // Adds up CountNodeProperties over the window's selected nodes. The result is 0 when there is
    // no window or top, when the sandbox row is selected under kSelNotSandboxRow, or when a
    // non-CVS item is selected without kSelCountNonCVS. kSelNotSandboxRow is stripped before the
    // mask is passed on. allOk is only ever written by CountNodeProperties, so callers start it at
    // true.
    if (!mFace || !mTop)
        return 0;
    unsigned long n = 0;
    for (CCVSVInfTree* node : mFace->SelectedNodes()) {
        if ((mask & kSelNotSandboxRow) && node == mTop)
            return 0;
        if (!node->InCVS() && !(mask & kSelCountNonCVS))
            return 0;
        n += node->CountNodeProperties(mask & ~kSelNotSandboxRow, allOk, counts);
    }
    return n;
}

unsigned long CCVSSession::GetCVSAddSelection(CCVSVInfTree** parentOut) const
{
    if (!mFace)
        return 0;
    CCVSVInfTree* parent = nullptr;
    int kind = -1; // 0 files, 1 folders
    unsigned long n = 0;
    for (CCVSVInfTree* node : mFace->SelectedNodes()) {
        // Each selected item must either be new to CVS (a file not in CVS, or a folder not in CVS
        // whose mForeign is 0) or be a file whose revision starts with '-'. All items must be of
        // one kind and share one parent. For example, a new file selected together with a new
        // folder gives 0.
        bool const outside = node->IsDir() ? node->Contents()->mForeign == 0 && !node->InCVS() : !node->InCVS();
        bool const removed = !node->IsDir() && node->InCVS() && node->mRevision.c_str()[0] == '-';
        if (!outside && !removed)
            return 0;
        int const k = node->IsDir() ? 1 : 0;
        if (kind >= 0 && k != kind)
            return 0;
        kind = k;
        if (parent && node->Parent() != parent)
            return 0;
        parent = node->Parent();
        ++n;
    }
    // An empty selection leaves parent null and gives 0. The shared parent must be a CVS folder
    // without a virtual repository.
    if (!parent || !parent->IsCVSDir() || parent->HasVirtRepository())
        return 0;
    if (parentOut)
        *parentOut = parent;
    return n;
}

// Counts the selected items only when every one is a CVS folder and all share one parent;
// otherwise the result is 0.
unsigned long CCVSSession::GetCVSReleaseSelection(CCVSVInfTree** parentOut) const
{
    if (!mFace)
        return 0;
    CCVSVInfTree* parent = nullptr;
    unsigned long n = 0;
    for (CCVSVInfTree* node : mFace->SelectedNodes()) {
        if (!node->IsCVSDir())
            return 0;
        // The n > 0 test lets the first item set the parent that every later item must match.
        if (n > 0 && node->Parent() != parent)
            return 0;
        parent = node->Parent();
        ++n;
    }
    if (parentOut)
        *parentOut = parent;
    return n;
}

// Turns the tree's selection marks into what an operation works on: the single file given in
// params when there is one, otherwise the window's selection. Every old mark is cleared first.
void CCVSSession::MarkScreenSelectionOrFSSpecInInfoTree(SCommandParameters const* params)
{
    if (!mRoot)
        return;
    mRoot->UnselectAll();
    if (params && params->fileGiven) {
        mRoot->MarkFSSpecSelected(params->spec);
        return;
    }
    if (mFace)
        for (CCVSVInfTree* node : mFace->SelectedNodes())
            node->mSelected = 1;
}

// ---------------------------------------------------------------------------
// Commands

bool CCVSSession::SelectionRule(long base, bool option) const
{
    // A command without a row in kRules is never enabled by this rule.
    SRule const* r = FindRule(base);
    if (!r)
        return false;
    bool ok = true;
    switch (r->rule) {
    case kAlways:
        return true;
    case kWhileBusy:
        return !HasNoThreads();
    case kSelection: {
        unsigned long const n = GetCVSSelection(r->mask, ok);
        return n > 0 && ok;
    }
    case kSelectionOne: {
        unsigned long const n = GetCVSSelection(r->mask, ok);
        return n == 1 && ok;
    }
    // With the option key, exactly one file is needed; without it, one or more. For example, two
    // files are enabled plainly but not with the option.
    case kRetrieve: {
        unsigned long const n = GetCVSSelection(r->mask, ok);
        return ok && (option ? n == 1 : n > 0);
    }
    case kAddSelection:
        return GetCVSAddSelection() > 0;
    case kReleaseSelection:
        return GetCVSReleaseSelection() > 0;
    }
    return false;
}

// The checks run in a fixed order. Commands the session does not handle, or any command while the
// session is closed, go to CCommander, except Print and Page Setup, which stay disabled. The check
// mark of the matching commands is set even if the command ends up disabled. While an operation
// runs, only Stop stays enabled. Last, mTable may refine an enabled CVS operation.
void CCVSSession::FindCommandStatus(long command, SCommandStatus& status)
{
    bool option = false;
    long const base = BaseCommand(command, &option);
    SRule const* rule = FindRule(base);
    if (!rule || !mOpen) {
        if (command == kCmdPrint || command == kCmdPageSetup) {
            status.enabled = false;
            return;
        }
        CCommander::FindCommandStatus(command, status);
        return;
    }
    if (base == kCmdShowMatching || base == kCmdHideMatching) {
        status.usesMark = true;
        // The item is checked when the filter's current mode is the one this command selects.
        unsigned long const want = base == kCmdShowMatching ? CCVSVInfFilter::kModeShow : CCVSVInfFilter::kModeHide;
        status.mark = mTop && mTop->Filter().Mode() == want ? kMarkCheck : kMarkNone;
    }
    if (base != kCmdStop && !HasNoThreads()) {
        status.enabled = false;
        return;
    }
    status.enabled = SelectionRule(base, option);
    // An operation may say more about its item (its name, a finer rule).
    if (status.enabled && IsCVSOperation(base) && mTable && mTable->Has(base))
        mTable->FindCommandStatus(*this, command, status);
}

void CCVSSession::NotAvailableYet(long base) const
{
    SRule const* r = FindRule(base);
    GAlert(kAlertNote, "%s is not available yet in this version of Fennelwright.",
           r && r->name ? r->name : "This command");
}

bool CCVSSession::ObeyCommand(long command, void* param)
{
    bool option = false;
    long const base = BaseCommand(command, &option);
    // This is the same fallback as FindCommandStatus. Print and Page Setup are consumed here
    // without doing anything.
    if (!FindRule(base) || !mOpen) {
        if (command == kCmdPrint || command == kCmdPageSetup)
            return true;
        return CCommander::ObeyCommand(command, param);
    }
    StKeep keep(this);
    auto* params = static_cast<SCommandParameters*>(param);
    if (base == kCmdStop) {
        if (!HasNoThreads())
            TellCVSOperationStatus(kAbort);
        return true;
    }
    if (!FW_CHECK(HasNoThreads()))
        return true;
    // Shortcuts reach here without the menu having asked first.
    if (!SelectionRule(base, option) && !(params && params->fileGiven))
        return true;
    // The marks are set before dispatch, because every case below works on mTop's marked selection
    // rather than on the window's.
    MarkScreenSelectionOrFSSpecInInfoTree(params);
    switch (base) {
    case kCmdLogin:
        PromptPassword(true);
        break;
    case kCmdTouch:
        // The selection marks are propagated through the tree before touching it. A mode 2 refresh
        // then shows the result without a rescan.
        mTop->PropagateSelection(false);
        mTop->TouchTree(false);
        UpdateSessionView(2);
        break;
    case kCmdShowLog:
    case kCmdShowDiff:
    case kCmdShowConflicts:
    case kCmdShowAnnotation:
        ShowCommand(base);
        break;
    case kCmdMarkResolved: {
        // Each marked CVS file that has a conflict is asked about on its own. A file confirmed
        // with OK has its conflict reset and its parent marked unsaved. The tree is saved and
        // refreshed once at the end, and only if something changed.
        TPtrArray<CCVSVInfTree> nodes;
        mTop->Flatten(nodes, true, false);
        bool changed = false;
        for (CCVSVInfTree* node : nodes) {
            if (node->IsDir() || !node->InCVS() || node->mConflict.Empty())
                continue;
            if (GAlert(kAlertOKCancel, "Are you sure there is no conflict in file \xD2%s\xD3 anymore?",
                       node->mName.c_str()) != 1)
                continue;
            node->ResetConflict();
            if (node->Parent())
                node->Parent()->MarkUnsaved();
            changed = true;
        }
        if (changed) {
            mTop->SaveDir(true, false);
            UpdateSessionView(2);
        }
        break;
    }
    case kCmdOpenInDesktop: {
        TPtrArray<CCVSVInfTree> nodes;
        mTop->Flatten(nodes, true, false);
        std::vector<std::string> paths;
        // Only files are opened: folders and files without a path are skipped, and all the paths
        // go to the host in a single call.
        for (CCVSVInfTree* node : nodes)
            if (!node->IsDir())
                if (std::string p = NodePath(node); !p.empty())
                    paths.push_back(p);
        if (sHost && !paths.empty())
            sHost->OpenItems(paths);
        break;
    }
    case kCmdRevealInDesktop: {
        TPtrArray<CCVSVInfTree> nodes;
        mTop->Flatten(nodes, true, false);
        // Only the first marked node is revealed; the kSelectionOne rule has already limited the
        // selection to one item.
        if (nodes.Count() > 0 && sHost)
            if (std::string p = NodePath(nodes[0]); !p.empty())
                sHost->RevealItem(p);
        break;
    }
    case kCmdForgetDiffs:
    case kCmdForgetLogs:
    case kCmdForgetAnnotations:
    case kCmdForgetAllResults:
        // Forget All clears all three kinds of stored results; each other command clears only its
        // own kind. For example, Forget Logs clears kSpecLog alone.
        for (short which : {kSpecDiff, kSpecLog, kSpecAnnotate}) {
            bool const wanted = base == kCmdForgetAllResults || (base == kCmdForgetDiffs && which == kSpecDiff) ||
                                (base == kCmdForgetLogs && which == kSpecLog) ||
                                (base == kCmdForgetAnnotations && which == kSpecAnnotate);
            if (wanted)
                mTop->ClearSelectedStuff(false, true, static_cast<unsigned short>(which));
        }
        UpdateSessionView(2);
        break;
    case kCmdShowMatching:
    case kCmdHideMatching: {
        CCVSVInfFilter const f = mTop->Filter();
        unsigned long const want = base == kCmdShowMatching ? CCVSVInfFilter::kModeShow : CCVSVInfFilter::kModeHide;
        // Choosing the mode that is already on turns the filter off; otherwise the filter switches
        // to the chosen mode. Combination, criteria and pattern are always kept. For example, Hide
        // followed by Show Matching gives Show.
        unsigned long const mode = f.Mode() == want ? CCVSVInfFilter::kModeOff : want;
        mTop->TellFilter(CCVSVInfFilter(mode, f.Combination(), f.Criteria(), f.Pattern()));
        UpdateSessionView(2);
        break;
    }
    case kCmdFilterSettings:
        FilterFiles();
        break;
    case kCmdReroot:
        DoRerootModule();
        break;
    case kCmdMoveToTrash:
        MoveSelectionToTrash();
        break;
    case kCmdRescan:
        RebuildView();
        break;
    case kCmdUnedit:
        // ConfirmUnedit only asks when some of the files have local changes; otherwise it goes
        // straight on.
        if (ConfirmUnedit())
            ObeyCVSCommand(command, option, params);
        break;
    default:
        // A command that has a rule but is neither handled above nor inside the operation range
        // ends up here with nothing done.
        if (IsCVSOperation(base))
            ObeyCVSCommand(command, option, params);
        break;
    }
    return true;
}

bool CCVSSession::ShowCommand(long base)
{
    // Each Show command selects by its own property. Conflicts additionally require files stored
    // as plain data.
    unsigned long const mask = base == kCmdShowLog         ? kSelHasLog
                               : base == kCmdShowDiff      ? kSelHasDiff
                               : base == kCmdShowConflicts ? kSelConflict | kSelDataForkOnly
                                                           : kSelHasAnnotation;
    bool ok = true;
    unsigned long const n = mTop->GetCVSSelection(mask, ok, nullptr);
    if (!ok || n == 0)
        return false;
    // The question is only asked for more than three files. The count shown is capped at 0xFFFF to
    // fit %hu.
    if (n > 3 &&
        GAlert(kAlertOKCancel, "You have selected %hu files. Do you really want to open windows for all of them?",
               static_cast<unsigned short>(std::min<unsigned long>(n, 0xFFFF))) != 1)
        return false;
    // The files are taken by name: an alert on the way runs the event loop,
    // and a rescan meanwhile would put new nodes in place of these.
    TPtrArray<CCVSVInfTree> nodes;
    mTop->Flatten(nodes, true, false);
    std::vector<CLongFSSpec> files;
    // Specs are collected only for marked files that are in CVS. Folders and files without a spec
    // are left out.
    for (CCVSVInfTree* node : nodes)
        if (CLongFSSpec spec; !node->IsDir() && node->InCVS() && node->LongFileFSSpec(spec) == noErr)
            files.push_back(spec);
    bool resolved = false;
    // Each file is looked up again by its spec, and one that is gone after a rescan is skipped.
    for (CLongFSSpec const& file : files)
        if (CCVSVInfTree* node = mRoot ? mRoot->FindNode(file, false) : nullptr; node && !node->IsDir())
            resolved = OpenInfoWindow(node, base) || resolved;
    // mTop is tested again because a rescan that failed during an alert clears it.
    if (resolved && mTop)
        mTop->SaveDir(true, false);
    if (!mTop)
        return true;
    // Opening conflict windows may have reset conflicts, so the view is refreshed to show the new
    // states.
    if (base == kCmdShowConflicts)
        UpdateSessionView(2);
    return true;
}

namespace {

// "<heading> <name>" (the name alone without a heading), at most 255 bytes.
std::string ResultTitle(std::string const& heading, std::string const& name)
{
    // For example, heading "Log of" with name "a.c" gives "Log of a.c".
    std::string title = heading.empty() ? name : heading + " " + name;
    if (title.size() > 255)
        title.resize(255);
    return title;
}

} // namespace

// Returns true only when a conflict file turns out to have no markers and its conflict is reset,
// meaning the tree needs saving. Every other path returns false, including when a window was
// opened or an existing one was selected.
bool CCVSSession::OpenInfoWindow(CCVSVInfTree* node, long command)
{
    short const kind = command == kCmdShowLog         ? kWindowLog
                       : command == kCmdShowDiff      ? kWindowDiff
                       : command == kCmdShowConflicts ? kWindowConflicts
                                                      : kWindowAnnotation;
    SResultWindow window;
    window.kind = kind;
    if (!mFace || node->LongFileFSSpec(window.file) != noErr)
        return false;
    // When a result window of this kind for this file is already open, it is selected and no new
    // window is made.
    if (mFace->SelectResultWindow(kind, window.file))
        return false;
    std::string const name = Str(node->mName);
    // Names the kind of result in the error alert; the conflicts case changes it below.
    char const* what = kind == kWindowLog ? "log" : kind == kWindowDiff ? "diff" : "annotation";
    try {
        switch (kind) {
        case kWindowLog: {
            // Log, diff and annotation windows read the result file saved for the node. Without a
            // saved file, nothing opens.
            FSSpec const* saved = node->Spec(kSpecLog);
            if (!saved)
                return false;
            auto doc = std::make_unique<CLogBozo>(0, nullptr);
            doc->Load(*saved);
            window.title = ResultTitle("Log of", name);
            window.document = std::move(doc);
            break;
        }
        case kWindowDiff: {
            FSSpec const* saved = node->Spec(kSpecDiff);
            if (!saved)
                return false;
            auto doc = std::make_unique<CSimpleLineBozo>(0, nullptr);
            doc->Load(*saved);
            // The heading of a diff or annotation title comes from the loaded document's own
            // title.
            window.title = ResultTitle(Str(doc->Title()), name);
            window.document = std::move(doc);
            break;
        }
        case kWindowAnnotation: {
            FSSpec const* saved = node->Spec(kSpecAnnotate);
            if (!saved)
                return false;
            auto doc = std::make_unique<CAnnotationBozo>(0, nullptr, nullptr);
            doc->Load(*saved);
            window.title = ResultTitle(Str(doc->Title()), name);
            window.document = std::move(doc);
            break;
        }
        default: {
            // Only a file of plain data is read for its markers; a file without
            // any has had its conflicts resolved by hand.
            FSSpec file;
            if (node->mStorage != kStorageDataFork || node->FileFSSpec(file) != noErr)
                return false;
            what = "conflicts";
            // Uses the host's tab width, or 8 when there is no host.
            auto doc = std::make_unique<CConflictBozo>(sHost ? sHost->TabWidth() : 8, nullptr, file);
            if (!doc->CheckForConflicts()) {
                node->ResetConflict();
                if (node->Parent())
                    node->Parent()->MarkUnsaved();
                return true;
            }
            doc->Finish();
            window.title = ResultTitle("Conflicts in", name);
            window.document = std::move(doc);
            break;
        }
        }
    } catch (CBozoError const& e) {
        GAlert(kAlertStop, "The %s of \xD2%s\xD3 could not be shown. [error = %hd]", what, name.c_str(), e.Code());
        return false;
    }
    // The window takes over the document and its title, and the face opens it.
    mFace->OpenResultWindow(window);
    return false;
}

// Returns the index of the login profile matching the sandbox's user, host, root and port. It
// returns kNoProfile when there is no host or top, when no profile matches, or when the dialog did
// not complete. alwaysAsk is true only for the Login command.
unsigned short CCVSSession::PromptPassword(bool alwaysAsk)
{
    if (!sHost || !mTop)
        return kNoProfile;
    CLoginProfileList& list = sHost->Profiles();
    auto find = [&] { return GetConnection(list, CVSUser(), CVSHost(), CVSRoot(), CVSPort()); };
    unsigned short index = find();
    if (index == kNoProfile || index >= list.Count()) {
        GAlert(kAlertStop,
               "Can't find suitable login profile for \xD2%s\xD3. Please check the logins category of the "
               "preferences.",
               GetDescriptor().c_str());
        return kNoProfile;
    }
    bool const complete = sHost->PromptConnectionOrPassword(index, alwaysAsk, true);
    // The dialog may have changed the list: the index is looked up again
    // rather than trusted.
    index = find();
    // The dialog's answer is checked only after the index has been looked up again, so a changed
    // list can never yield a stale index.
    if (index == kNoProfile || index >= list.Count() || !complete)
        return kNoProfile;
    return index;
}

// Runs mTable's handler for a CVS operation once a login profile has been found. mCommandParams is
// set only for the duration of that call. The return value tells whether a thread was started,
// judged by the count of running threads before and after.
bool CCVSSession::ObeyCVSCommand(long command, bool option, SCommandParameters* params)
{
    long const base = BaseCommand(command);
    if (!FW_CHECK(IsCVSOperation(base)) || !FW_CHECK(HasNoThreads()))
        return false;
    if (!mTable || !mTable->Has(base)) {
        NotAvailableYet(base);
        return false;
    }
    unsigned short const index = PromptPassword(false);
    if (index == kNoProfile)
        return false;
    mOperationProfile = GetConnectionData(sHost->Profiles(), index);
    int const before = RunningThreads();
    mCommandParams = params;
    mTable->ObeyCommand(*this, command);
    mCommandParams = nullptr;
    (void)option;
    return RunningThreads() > before;
}

// Runs a command for one file and up to two revisions, without using the window's selection.
// Returns whether an operation started, judged by the thread count.
bool CCVSSession::ObeyFileCommand(long command, CLongFSSpec const& file, std::string const& rev1,
                                  std::string const& rev2)
{
    if (!HasNoThreads())
        return false;
    SCommandParameters params;
    params.SetSpec(file);
    params.rev1 = rev1;
    params.rev2 = rev2;
    int const before = RunningThreads();
    ObeyCommand(command, &params);
    return RunningThreads() > before;
}

bool CCVSSession::ConfirmUnedit()
{
    // The first count is of the selected files; the second is of those modified relative to the
    // base. When none are modified, the command goes ahead without asking.
    unsigned long const selected = mTop->CountFilesInSelection(0, false);
    unsigned long const changed = mTop->CountFilesInSelection(kSelModifiedRelativeToBase, false);
    if (changed == 0)
        return true;
    short answer;
    // The wording depends on how many files changed. If only some changed (for example 2 of 5),
    // the alert gives both counts. If the single changed file is the whole selection, it speaks of
    // one file. If every one of several changed, it gives that number.
    if (changed < selected)
        answer = GAlert(kAlertOKCancel,
                        "%lu of the %lu files you are about to \xD4"
                        "CVS Unedit\xD5 have been locally changed since having been \xD4"
                        "CVS Edited\xD5. If you proceed, those changes will be lost.",
                        changed, selected);
    else if (changed == 1)
        answer = GAlert(kAlertOKCancel, "You are about to \xD4"
                                        "CVS Unedit\xD5 a file that has been locally changed after having been \xD4"
                                        "CVS Edited\xD5. If you proceed, those changes will be lost.");
    else
        answer = GAlert(kAlertOKCancel,
                        "You are about to \xD4"
                        "CVS Unedit\xD5 %lu files which have been locally changed after having been \xD4"
                        "CVS Edited\xD5. If you proceed, those changes will be lost.",
                        changed);
    // Only the OK button, which returns 1, lets the unedit go ahead.
    return answer == 1;
}

void CCVSSession::MoveSelectionToTrash()
{
    TPtrArray<CCVSVInfTree> nodes;
    mTop->Flatten(nodes, true, false);
    // The nodes and specs are collected before any alert appears. The top, the root, and lost CVS
    // items are left out.
    std::vector<std::pair<CCVSVInfTree*, FSSpec>> items;
    for (CCVSVInfTree* node : nodes) {
        if (node == mTop || node == mRoot || (node->InCVS() && node->mLost))
            continue;
        FSSpec spec;
        if (node->FileFSSpec(spec) != noErr)
            continue;
        items.emplace_back(node, spec);
    }
    // Confirmation is asked when there is no host, or when the host wants it.
    bool const confirm = !sHost || sHost->ConfirmTrash();
    bool moved = false;
    for (auto const& [node, spec] : items) {
        if (confirm) {
            std::string const name = "\xD2" + Str(node->mName) + "\xD3";
            // With several items, a three-way alert is used. Answer 3 stops the remaining items,
            // and any other answer except OK skips only this item.
            short const answer = GAlert(items.size() == 1 ? kAlertOKCancel : kAlertThreeWay,
                                        "Are you sure you want to move %s to the trash?", name.c_str());
            if (answer == 3)
                break;
            if (answer != 1)
                continue;
        }
        // A failure is logged and the loop moves on. The view is rescanned only if at least one
        // item moved.
        if (OSErr const err = TrashFile(spec); err != noErr)
            GLogPrintf(kLogError, "\xD2%s\xD3 could not be moved to the trash. [error = %hd]", node->mName.c_str(),
                       err);
        else
            moved = true;
    }
    if (moved)
        RebuildView();
}

// When the sandbox's port is 0, only the root and port are compared. Otherwise host, root, user
// and port must all match.
bool CCVSSession::ProfileIsCurrent(CLoginProfile const& p) const
{
    // The same port on both sides: the profile's effective one, as the
    // sandbox is re-rooted with it and matched against it.
    if (CVSPort() == 0)
        return Same(p.Root(), CVSRoot()) && p.Port(false) == CVSPort();
    return Same(p.Host(), CVSHost()) && Same(p.Root(), CVSRoot()) && Same(p.User(), CVSUser()) &&
           p.Port(false) == CVSPort();
}

char const* CCVSSession::RerootCaption(bool current)
{
    return current ? "The above Login Profile is currently used and has these settings:"
                   : "Changing to the above Login Profile will result in these new settings:";
}

void CCVSSession::DoRerootModule()
{
    if (!sHost)
        return;
    CLoginProfileList& list = sHost->Profiles();
    if (list.Count() == 0)
        return;
    // The dialog opens on the current profile, or on the first one when no profile matches.
    unsigned short chosen = GetConnection(list, CVSUser(), CVSHost(), CVSRoot(), CVSPort());
    if (chosen >= list.Count())
        chosen = 0;
    // The dialog may change chosen, so the index is checked against the list again afterwards.
    if (!sHost->RerootDialog(*this, chosen))
        return;
    if (chosen >= list.Count())
        return;
    CLoginProfile const profile = *list[chosen];
    // Picking the profile already in use does nothing. Any other profile is confirmed, then
    // applied to the top folder, saved, and followed by a rescan.
    if (ProfileIsCurrent(profile))
        return;
    if (GAlert(kAlertOKCancel, "Changing the CVS settings for the selected sandbox folder is risky. If you are not "
                               "completely sure what you are doing, you should cancel this operation.") != 1)
        return;
    mTop->Reroot(profile.Root(), profile.User(), profile.Host(), profile.Port(false));
    mTop->SaveDir(true, false);
    RebuildView();
}

void CCVSSession::FilterFiles()
{
    if (!sHost)
        return;
    // The dialog edits a copy of the filter, which is applied only when the dialog returns true.
    CCVSVInfFilter f = mTop->Filter();
    if (!sHost->FilterDialog(f))
        return;
    mTop->TellFilter(f);
    UpdateSessionView(2);
}

// ---------------------------------------------------------------------------
// Refreshing

void CCVSSession::Recount(bool fresh)
{
    // Applies the filter over the whole tree, then propagates the resulting flags and counts up
    // the tree.
    if (!mTop)
        return;
    // A fresh scan counted already, and without a filter every node passes.
    if (fresh && mTop->Filter().Mode() == CCVSVInfFilter::kModeOff)
        return;
    bool all = true;
    mTop->FilterFiles(mTop->Filter(), all, mTop);
    long c = 0, m = 0, l = 0, n = 0, e = 0, x = 0, f = 0;
    mTop->PropagateFlags(c, m, l, n, e, x, f);
}

// While an operation runs, the rescan is only recorded and true is returned.
// CCVSClientSessThread's destructor reads RebuildPending and rescans when that thread ends.
// Otherwise the rescan happens now and false is returned.
bool CCVSSession::RebuildView()
{
    if (!HasNoThreads()) {
        mRebuildPending = true;
        return true;
    }
    UpdateSessionView(1);
    return false;
}

// Mode 0 only reports a status change. Mode 1 rescans and replaces the whole tree. Mode 2 keeps
// the tree, drops nodes marked deleted, and recounts.
void CCVSSession::UpdateSessionView(unsigned long mode)
{
    if (!mRoot)
        return;
    StKeep keep(this);
    switch (mode) {
    case 0:
        break;
    case 1: {
        // The window's selection is copied into the tree's marks before the face is told the nodes
        // are about to change.
        MarkScreenSelectionOrFSSpecInInfoTree(nullptr);
        if (mFace)
            mFace->TreeWillBeReplaced();
        bool ok = false;
        // The old root is handed to the rescan, and mRoot and mTop are then taken from the result
        // only.
        CCVSVInfTree* root = RescanSandboxTree(mRoot, ok);
        mRoot = root;
        mTop = SandboxTop(root);
        mRebuildPending = false;
        // A failed rescan alerts and then disposes of the session. The return skips StatusChanged,
        // since the face has already been let go.
        if (!mRoot || !mTop || !mTop->IsCVSDir()) {
            GAlert(kAlertStop, "For some reason sandbox \xD2%s\xD3 could not be refreshed.", Shown(mFolder).c_str());
            delete mRoot;
            mRoot = mTop = nullptr;
            Dispose();
            return;
        }
        Recount(true);
        if (mFace)
            mFace->Refill(true);
        break;
    }
    case 2:
        MarkScreenSelectionOrFSSpecInInfoTree(nullptr);
        if (mFace)
            mFace->TreeWillBeReplaced(); // nodes marked deleted go
        mTop->RemoveDeletedNodes();
        Recount(false);
        if (mFace)
            mFace->Refill(false);
        break;
    default:
        FW_FAIL("CCVSSession::UpdateSessionView : unknown mode.");
        break;
    }
    if (mFace)
        mFace->StatusChanged();
}

// Closing a window belonging to this session is refused, with an alert, while an operation is
// running.
bool CCVSSession::AllowSubRemoval(std::string const& windowTitle) const
{
    if (HasNoThreads())
        return true;
    GAlert(kAlertStop, "You can't close window \xD2%s\xD3 now. A CVS operation is still under way.",
           ShortenFront(windowTitle, 180).c_str());
    return false;
}

// ---------------------------------------------------------------------------
// Window settings

bool CCVSSession::GetSandboxResource(unsigned long type, short id, std::vector<unsigned char>& out) const
{
    if (!mTop)
        return false;
    FSSpec info;
    std::string path;
    if (mTop->SandboxInfoFileFSSpec(info, false) != noErr || FSpGetPath(info, path) != noErr)
        return false;
    std::string bytes;
    if (ReadWholeFile(ParentOf(path) + "/._" + LeafOf(path), bytes) != noErr)
        return false;
    CAppleDouble ad;
    if (!ad.Decode(reinterpret_cast<uint8_t const*>(bytes.data()), bytes.size(), nullptr))
        return false;
    std::vector<uint8_t> const& fork = ad.ResourceFork();
    CResourceFile rf;
    if (fork.empty() || rf.Decode(fork.data(), fork.size()) != noErr)
        return false;
    CResourceFile::SResource const* r = rf.Get(static_cast<OSType>(type), id);
    if (!r)
        return false;
    out.assign(r->data.begin(), r->data.end());
    return true;
}

bool CCVSSession::PutSandboxResource(unsigned long type, short id, char const* name,
                                     std::vector<unsigned char> const& data)
{
    if (!mTop)
        return false;
    FSSpec info;
    if (mTop->SandboxInfoFileFSSpec(info, true) != noErr)
        return false;
    // The name is built as a Pascal string: a length byte capped at 255, then up to 255 bytes of
    // the name. For example, "Window" becomes the byte 6 followed by "Window".
    std::string pname(1, static_cast<char>(std::min<size_t>(std::strlen(name), 255)));
    pname += std::string(name).substr(0, 255);
    // Writes the data as a resource of the given type, id and name into the information file, and
    // reports whether it succeeded.
    return SaveResource(info, false, 0x466E7772 /* 'Fnwr' */, 0x54455854 /* 'TEXT' */, 0, static_cast<OSType>(type), id,
                        reinterpret_cast<unsigned char const*>(pname.data()), static_cast<long>(data.size()),
                        reinterpret_cast<char const*>(data.data()));
}
