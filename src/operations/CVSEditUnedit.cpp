/*
 * Runs the "edit" and "unedit" commands and the "watch-<subcommand>" commands. CCVSEditUnedit
 * fixes the notification's time and host when it is constructed. SendFileInfo then sends a
 * "Notify" request for each file, followed by one TAB-separated notification line that is built
 * once per folder and reused. The server answers "noop", and each file it confirms comes back
 * through EditOrUneditFile. That method changes the node's edit state, records the node and asks
 * for a rescan. CCVSWatch only names its subcommand and clears the selection's earlier results
 * before sending.
 */
#include "operations/CVSEditUnedit.h"

#include "engine/RequestText.h"
#include "filesystem/FileSystemUtils.h"
#include "foundation/Log.h"
#include "foundation/TextUtils.h"
#include "operations/CVSLog.h"
#include "operations/CVSWatch.h"
#include "platform/MacClock.h"
#include "sandbox/CVSVInfTree.h"
#include "session/CVSSession.h"

namespace {

// The fields of a notification are TAB-separated on one line.
CString FieldText(CString const& text)
{
    // A null text becomes empty, and every byte below 0x20 becomes a space, including TAB, LF and
    // CR. This keeps a field from splitting the line or ending the request: "a\tb\n" becomes "a b
    // ".
    std::string s = text.c_str() ? text.c_str() : "";
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    return CString(s.c_str());
}

} // namespace

// Time and host are taken once, so every file of one run carries the same ones. The host hint is
// the session's effective user, or empty without a session.
CCVSEditUnedit::CCVSEditUnedit(CCVSSession* session, CCVSJob* job, CLoginProfile const& profile, char const* type,
                               char const* watches, bool recursive)
    : CCVSClientSessThread(session, job, profile), mType(type), mTime(SecondsToRFC1123(fw::MacNow())),
      mHost(FieldText(GetHostNameWithHint(session ? session->AskEffectiveUser() : CString()))), mWatches(watches),
      mRecursive(recursive)
{
}

// Returning true passes over a file without failing; only a name that RequestNameFits refuses
// makes this return false.
bool CCVSEditUnedit::SendFileInfo(CCVSVInfTree* node, CString const& prefix, bool)
{
    // The server announces whatever it is told of, whatever the arguments
    // say: a file below the selected folders is left out here.
    if (!mRecursive && !node->mSelected && !(node->mParent && node->mParent->mSelected))
        return true;
    if (!RequestNameFits(node->mName))
        return false;
    // The line is rebuilt only when this file's folder differs from the previous file's, or before
    // the first file. Files of one folder share it.
    if (node->mParent != mRecentFolder || mNotification.Empty()) {
        mRecentFolder = node->mParent;
        CString folder;
        FSSpec spec;
        // If the file's FSSpec cannot be made, the folder stays empty and so does its field.
        if (node->FileFSSpec(spec) == noErr)
            PathNameFromVolAndDir(spec.vRefNum, spec.parID, folder, 1);
        // The fields are type, time, host, folder and watches. An edit with watches "EUC" gives
        // "E\t<time>\t<host>\t<folder>\tEUC\n". Only host and folder pass through FieldText.
        mNotification = mType + "\t" + mTime + "\t" + mHost + "\t" + FieldText(folder) + "\t" + mWatches + "\n";
    }
    (void)prefix;
    // The notification line follows as the rest of this file's Notify request.
    SendLine("Notify ", node->mName);
    Send(mNotification);
    return true;
}

bool CCVSEditUnedit::SendModified(CCVSVInfTree* node)
{
    return SendIsModified(*this, node);
}

// Runs once per file that the server confirmed. The path is looked up below the working base. Each
// refusal below only logs and returns, leaving the tree and the view as they were.
void CCVSEditUnedit::EditOrUneditFile(CString const& localPath)
{
    CCVSVInfTree* node = VInfBase() ? VInfBase()->FindFile(localPath) : nullptr;
    if (!node) {
        GLogPrintf(kLogError, "Strange: file \xD2%s\xD3 cannot be found. Cannot edit/unedit it.", localPath.c_str());
        return;
    }
    if (node->IsDir()) {
        GLogPrintf(kLogError, "Strange: received notification for *directory* \xD2%s\xD3.", localPath.c_str());
        return;
    }
    if (!node->InCVS()) {
        GLogPrintf(kLogError,
                   "Strange: file \xD2%s\xD3 is not under CVS control and yet we received a notification for it.",
                   localPath.c_str());
        return;
    }
    OSErr err = noErr;
    if (mType == "E") {
        // A non-empty base revision marks the file as already edited, so the edit is not repeated.
        if (!node->mBaseRevision.Empty()) {
            GLogPrintf(kLogNotable, "File \xD2%s\xD3 is already being edited. Not storing base revision again.",
                       localPath.c_str());
            return;
        }
        if (node->mLost) {
            GLogPrintf(kLogNotable, "File \xD2%s\xD3 is missing from sandbox. Not running CVS edit.",
                       localPath.c_str());
            return;
        }
        err = node->DoEdit();
    } else if (mType == "U") {
        // An unedit of a file that was never edited is passed over silently.
        if (node->mBaseRevision.Empty())
            return;
        err = node->DoUnedit(Session() ? Session()->AskEffectiveUser() : CString());
    } else {
        GLogPrintf(kLogError, "Strange: unknown notify response \xD2%s\xD3 for file \xD2%s\xD3.", mType.c_str(),
                   localPath.c_str());
        return;
    }
    // A failing DoEdit or DoUnedit is only logged; the node is still recorded and the view still
    // rescanned.
    if (err != noErr)
        GLogPrintf(kLogError, "The edit state of file \xD2%s\xD3 could not be changed. [error = %hd]",
                   localPath.c_str(), err);
    mSaveAtOnce = true;
    UpdateCVS(localPath);
    // The file's permissions (and after an unedit its contents) changed on disk.
    mViewUpdateKind = kViewRescan;
}

CCVSWatch::CCVSWatch(CCVSSession* session, CCVSJob* job, CLoginProfile const& profile, char const* subcommand)
    : CCVSClientSessThread(session, job, profile), mSubcommand(subcommand)
{
}

// A subcommand "on" sends "watch-on\n".
void CCVSWatch::SendCommand()
{
    Send(CString("watch-") + mSubcommand + "\n");
}

void CCVSWatch::PrepareSendRequests()
{
    CCVSClientSessThread::PrepareSendRequests();
    // Clears the selection's earlier results of kind 5 before the requests go out.
    // ClearSelectedResults may move the view update to dropping deleted items.
    ClearSelectedResults(Session(), 5, mViewUpdateKind);
}

bool CCVSWatch::SendModified(CCVSVInfTree* node)
{
    return SendIsModified(*this, node);
}
