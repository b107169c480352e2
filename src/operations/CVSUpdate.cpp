#include "operations/CVSUpdate.h"

#include <algorithm>

#include "engine/CVSJob.h"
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
    if (conflicts.Count() == 0)
        return;
    // The session may be gone by the time the main loop runs this.
    PostToMainThread([session, profile = LoginProfile()] {
        auto const& open = CCVSSession::Sessions();
        if (std::find(open.begin(), open.end(), session) == open.end() || !session->HasNoThreads())
            return;
        StartResourceConflictDiff(*session, profile);
    });
}

void CCVSUpdate::SendCommand()
{
    Send((mMode & mCheckoutMode) ? "co\n" : "update\n");
}

bool CCVSUpdate::WrapupSendRequests()
{
    // A selected folder that is the working base gets no argument from the
    // walk (it is "."), yet a checkout needs to name what it checks out.
    CCVSVInfTree* base = VInfBase();
    if ((mMode & mCheckoutMode) && base && base->IsDir() && base->mSelected && base->IsCVSDir())
        SendLine("Argument ", base->CVSRepository());
    return CCVSClientSessThread::WrapupSendRequests();
}

void CCVSUpdate::SendArgument(CCVSVInfTree* node, CString const& path, bool whole)
{
    if (!(mMode & mCheckoutMode)) {
        CCVSClientSessThread::SendArgument(node, path, whole);
        return;
    }
    if (node->IsDir()) {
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
    if (mMode & mRetrieveMode)
        return true;
    return CCVSClientSessThread::LostFile(node);
}

bool CCVSUpdate::ModifiedFile(CCVSVInfTree* node)
{
    if (mMode & mDiscardModified)
        return false;
    // A file edited since the last scan would go out as unchanged, and the
    // server would answer with its copy over the edit.
    return CCVSClientSessThread::ModifiedFile(node) || ChangedSinceScan(node);
}

bool ChangedSinceScan(CCVSVInfTree* node)
{
    // The tree knows the file as it was at the last scan: the disk has the
    // last word.
    FSSpec spec;
    SCatInfo info;
    return node->InCVS() && !node->mLost && node->FileFSSpec(spec) == noErr && FSpGetCatInfo(spec, &info) == noErr &&
           !info.isFolder && info.modDate != node->mCVSDate;
}

bool CCVSUpdate::ProcessSingleResponse(CString const& name, CString const& args)
{
    // The server asks for the merge's backup even when it only pretends to
    // merge; a run that changes nothing makes no backup either.
    if (mPretend && name == "Copy-file") {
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
        if (BuildPathName(args, localPath, repositoryDir, EPathKind::kFile))
            GLogPrintf(kLogError, "The requested revision of file \xD2%s\xD3 could not be found.", localPath.c_str());
        return false;
    }
    return CCVSClientSessThread::ProcessSingleResponse(name, args);
}
