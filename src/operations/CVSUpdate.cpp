/*
 * Runs "update", or "co" in checkout mode, over the selection and adjusts how files are described
 * to the server. In checkout mode SendRequests strips the job's trailing "-d ." and sends one
 * command for each selected CVS item found by CollectCheckoutItems. While an item is sent, mItem
 * makes WrapupSendRequests send that item's own -d folder, its states and the base's Directory
 * line, and SendArgument names items by repository path. Retrieve mode sends every file as lost
 * and accepts only new files, and discard mode sends no file as modified. CChangedSinceScan
 * compares dates on disk, and the destructor posts a resource-conflict diff when conflicts remain.
 */
#include "operations/CVSUpdate.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "engine/CVSJob.h"
#include "engine/RequestText.h"
#include "foundation/Log.h"
#include "operations/DiffOptions.h"
#include "platform/Threads.h"
#include "session/CVSSession.h"
#include "platform/MacFiles.h"
#include "sandbox/CVSVInfTree.h"

CCVSUpdate::CCVSUpdate(CCVSSession* session, CCVSJob* job, CLoginProfile const& profile, unsigned short mode)
    : CCVSClientSessThread(session, job, profile), mMode(mode)
{
    mViewUpdateKind = kViewDropDeleted;
    // The "-n" global option makes the server only report what it would do, so the run is marked
    // as pretended.
    for (int i = 0; job && i < job->UsedLines(); ++i)
        if (job->AskLine(i) == "Global_option -n\n")
            mPretend = true;
}

CCVSUpdate::~CCVSUpdate()
{
    CCVSSession* session = Session();
    // A pretended run merged nothing; a stopped one starts no more talking.
    if (!session || mPretend || StopRequested() || Aborted())
        return;
    TPtrArray<CCVSVInfTree> conflicts;
    if (session->Top())
        session->Top()->GetRBLConflictList(conflicts);
    // Without resource conflicts in the tree, nothing is posted.
    if (conflicts.Count() == 0)
        return;
    // The session may be gone by the time the main loop runs this.
    PostToMainThread([session, profile = LoginProfile()] {
        auto const& open = CCVSSession::Sessions();
        // The diff starts only if the session is still open and has no thread running; otherwise
        // it is dropped, not retried.
        if (std::find(open.begin(), open.end(), session) == open.end() || !session->HasNoThreads())
            return;
        StartResourceConflictDiff(*session, profile);
    });
}

void CCVSUpdate::SendCommand()
{
    Send((mMode & mCheckoutMode) ? "co\n" : "update\n");
}

bool CCVSUpdate::SendRequests(CCVSJob* job, char* command)
{
    if (!(mMode & mCheckoutMode) || !VInfBase())
        return CCVSClientSessThread::SendRequests(job, command);
    CCVSJob const* source = job ? job : Job();
    // The job ends in "-d ."; each command names its own folder instead.
    CCVSJob lines;
    int used = source ? source->UsedLines() : 0;
    // Example: a job of "Argument -P", "Argument -d", "Argument ." keeps only "Argument -P"; a job
    // that does not end in that pair is copied whole.
    if (used >= 2 && source->AskLine(used - 2) == "Argument -d\n" && source->AskLine(used - 1) == "Argument .\n")
        used -= 2;
    for (int i = 0; i < used; ++i)
        lines.AddLine(source->AskLine(i));

    std::vector<CCVSVInfTree*> items;
    CollectCheckoutItems(VInfBase(), items);
    if (items.empty()) {
        GLogPrintf(kLogError, "Nothing selected to send to CVS server \xD2%s\xD3.", AskHost().c_str());
        return false;
    }
    // Each item gets its own command, so one final answer is expected for each item.
    mExpectedFinalResponses = static_cast<int>(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        mItem = items[i];
        bool const sent = SendSandboxRequests(&lines, command);
        mItem = nullptr;
        // Between items, the previous answer is awaited before the next command goes out; after
        // the last item, nothing is awaited here.
        if (!sent || (i + 1 < items.size() && !AwaitCommandResponses()))
            return false;
    }
    return true;
}

void CCVSUpdate::CollectCheckoutItems(CCVSVInfTree* node, std::vector<CCVSVInfTree*>& items) const
{
    // A selected item in CVS is taken whole and its children are not visited; an unselected CVS
    // folder is searched, files before subfolders.
    if (node->mSelected && node->InCVS()) {
        items.push_back(node);
        return;
    }
    if (!node->IsDir() || !node->IsCVSDir() || !node->Contents())
        return;
    // Files first, then folders, as the states go out.
    for (int pass = 0; pass < 2; ++pass)
        for (CCVSVInfTree* child : node->Contents()->mChildren)
            if (child->IsDir() == (pass == 1))
                CollectCheckoutItems(child, items);
}

CString CCVSUpdate::BasePath(CCVSVInfTree const* node) const
{
    std::string path;
    for (CCVSVInfTree const* n = node; n && n != VInfBase(); n = n->Parent())
        path = path.empty() ? std::string(n->mName.c_str()) : std::string(n->mName.c_str()) + "/" + path;
    return CString(path.empty() ? "." : path.c_str());
}

bool CCVSUpdate::WrapupSendRequests()
{
    // Outside checkout mode, or when no item is being sent, the base class's wrap-up applies.
    if (!(mMode & mCheckoutMode) || !mItem)
        return CCVSClientSessThread::WrapupSendRequests();
    if (!SendCheckoutItem(mItem))
        return false;
    CCVSVInfTree* base = VInfBase();
    // Each command runs in the base folder, which is named "." with the base's repository on the
    // next line.
    Send("Directory .\n");
    SendLine("", base->CVSRoot() + "/" + base->CVSRepository());
    return true;
}

bool CCVSUpdate::SendCheckoutItem(CCVSVInfTree* item)
{
    CCVSVInfTree* folder = item->IsDir() ? item : item->Parent();
    if (!FW_CHECK_MSG(folder && folder->IsCVSDir(), "!(folder->IsCVSDir())"))
        return false;
    CString const folderPath = BasePath(folder);
    // A control byte in the path or the repository would break the one-line request format, so the
    // item is refused.
    if (HasControlByte(folderPath) || HasControlByte(folder->CVSRepository())) {
        GLogPrintf(kLogError, "Folder \xD2%s\xD3 cannot be sent to the CVS server [it holds a control character].",
                   ShownRequestText(folderPath).c_str());
        return false;
    }
    Send("Argument -d\n");
    SendLine("Argument ", folderPath);
    if (item->IsDir()) {
        // The walk names a folder that is the base itself (".") nowhere.
        if (item == VInfBase())
            SendArgument(item, folderPath, true);
        CCVSVInfTree* parent = item->Parent();
        // Example prefixes: the base itself gives "", a folder directly under the base gives ".",
        // and a folder at a/b gives "a".
        CString const prefix = item == VInfBase() ? CString("") : parent == VInfBase() ? CString(".") : BasePath(parent);
        return SendStatesArguments(item, prefix, false, true);
    }
    if (!RequestNameFits(item->mName))
        return false;
    SendLine("Directory ", folderPath);
    SendLine("", folder->CVSRoot() + "/" + folder->CVSRepository());
    if (!folder->mTag.Empty() && !HasControlByte(folder->mTag))
        SendLine("Sticky ", folder->mTag);
    // Example: f.c in folder "a/b" goes with the prefix "a/b/", and a file in the base folder goes
    // with "".
    return SendFileInfo(item, folderPath == "." ? CString("") : folderPath + "/", false);
}

void CCVSUpdate::SendArgument(CCVSVInfTree* node, CString const& path, bool whole)
{
    if (!(mMode & mCheckoutMode)) {
        CCVSClientSessThread::SendArgument(node, path, whole);
        return;
    }
    if (node->IsDir()) {
        // In checkout mode, folders are named by their repository path and files by their folder's
        // repository path plus their name, because co is given repository paths rather than local
        // names.
        if (FW_CHECK_MSG(node->IsCVSDir(), "!(inVInf->IsCVSDir())"))
            SendLine("Argument ", node->CVSRepository());
        return;
    }
    CCVSVInfTree* folder = node->Parent();
    if (FW_CHECK_MSG(folder && folder->IsCVSDir(), "!(parent->IsCVSDir())"))
        SendLine("Argument ", folder->CVSRepository() + "/" + node->mName);
}

bool CCVSUpdate::LostFile(CCVSVInfTree* node)
{
    // Retrieve mode describes every file as lost, whatever is on disk.
    if (mMode & mRetrieveMode)
        return true;
    return CCVSClientSessThread::LostFile(node);
}

bool CCVSUpdate::ModifiedFile(CCVSVInfTree* node)
{
    // Discard mode describes no file as modified, so none goes with its contents.
    if (mMode & mDiscardModified)
        return false;
    // A file edited since the last scan would go out as unchanged, and the
    // server would answer with its copy over the edit.
    return CCVSClientSessThread::ModifiedFile(node) || mChangedSinceScan(node);
}

CChangedSinceScan::~CChangedSinceScan()
{
    if (mFolderFd >= 0)
        ::close(mFolderFd);
}

bool CChangedSinceScan::operator()(CCVSVInfTree* node)
{
    // The tree knows the file as it was at the last scan: the disk has the
    // last word.
    if (!node->InCVS() || node->mLost || !node->mParent || !node->mParent->Contents())
        return false;
    long const folderID = node->mParent->Contents()->mDirID;
    // Files of one folder reuse the open folder descriptor; only a change of folder ID reopens it.
    if (folderID != mFolderID) {
        // Each file is then looked up by its name alone, not its whole path.
        mFolderID = folderID;
        if (mFolderFd >= 0)
            ::close(mFolderFd);
        mFolderFd = -1;
        std::string path;
        if (GetDirPath(static_cast<int32_t>(folderID), path) == noErr)
            mFolderFd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    uint32_t modDate = 0;
    bool isFolder = false;
    // A file whose date on disk differs from mCVSDate counts as changed; a missing file, a failed
    // lookup or a folder of that name counts as unchanged.
    return mFolderFd >= 0 &&
           GetItemModDate(mFolderFd, node->mName.c_str() ? node->mName.c_str() : "", &modDate, &isFolder) ==
               noErr &&
           !isFolder && modDate != node->mCVSDate;
}

bool CCVSUpdate::ProcessSingleResponse(CString const& name, CString const& args)
{
    // The server asks for the merge's backup even when it only pretends to
    // merge; a run that changes nothing makes no backup either.
    if (mPretend && name == "Copy-file") {
        // The Copy-file path and the new-name line that follows it are read and dropped, which
        // keeps the response stream in step.
        CString localPath, repositoryDir;
        (void)BuildPathName(args, localPath, repositoryDir, EPathKind::kFile);
        (void)ReceiveProtocolLine();
        return false;
    }
    if (!(mMode & mRetrieveMode))
        return CCVSClientSessThread::ProcessSingleResponse(name, args);

    bool const merged = name == "Merged";
    if (name == "Updated" || name == "Update-existing" || name == "Created" || merged) {
        if (merged)
            GLogPrintf(kLogWarning, "CCVSUpdate::ProcessSingleResponse() : Oooops... merged?");
        CString localPath, repositoryDir;
        bool const ok = BuildPathName(args, localPath, repositoryDir, EPathKind::kFile);
        (void)ReceiveCVSFile(localPath, repositoryDir, kReceiveMustBeNew | kReceiveRetrieve, ok);
        return false;
    }
    if (name == "Copy-file") {
        GLogPrintf(kLogWarning, "CCVSUpdate::ProcessSingleResponse() : Oooops... copy-file?");
        CString localPath, repositoryDir;
        (void)BuildPathName(args, localPath, repositoryDir, EPathKind::kFile);
        (void)ReceiveProtocolLine();
        return false;
    }
    if (name == "Remove-entry") {
        CString localPath, repositoryDir;
        // In retrieve mode, Remove-entry means the server had no such revision; only a path that
        // could be built is named in the log.
        if (BuildPathName(args, localPath, repositoryDir, EPathKind::kFile))
            GLogPrintf(kLogError, "The requested revision of file \xD2%s\xD3 could not be found.", localPath.c_str());
        return false;
    }
    // Any other response goes to the base class, as it does outside retrieve mode.
    return CCVSClientSessThread::ProcessSingleResponse(name, args);
}
