/*
 * Holds helpers shared by several operations, and the log command. SendIsModified announces a node
 * by name. ClearSelectedResults clears one kind of earlier result from the selection and marks the
 * view update. CCVSLog gives its parser a way to find a node below the working base and to mark
 * the view. It feeds the parser every stdout line and finishes it at the command's final answer,
 * OK or error.
 */
#include "operations/CVSLog.h"

#include "sandbox/CVSVInfTree.h"
#include "session/CVSSession.h"

bool SendIsModified(CCVSClientThread& thread, CCVSVInfTree* node)
{
    // A null node or an empty name sends nothing and returns false.
    if (!node || node->mName.Empty())
        return false;
    // Names with line breaks never reach this point: the state walk refuses them.
    thread.SendLine("Is-modified ", node->mName);
    return true;
}

void ClearSelectedResults(CCVSSession* session, unsigned short which, short& viewUpdateKind)
{
    // The kind moves to dropping deleted items only when something was cleared, and a pending
    // rescan is never replaced.
    if (session && session->Top() && session->Top()->ClearSelectedStuff(false, true, which) &&
        viewUpdateKind != CCVSClientThread::kViewRescan)
        viewUpdateKind = CCVSClientThread::kViewDropDeleted;
}

CCVSLog::CCVSLog(CCVSSession* session, CCVSJob* job, CLoginProfile const& profile, bool skipWithoutRevisions,
                 unsigned short tabWidth, bool rawOutput)
    : CCVSClientSessThread(session, job, profile),
      mLog([this](CString const& path) { return VInfBase() ? VInfBase()->FindFile(path) : nullptr; },
           [this] {
               if (mViewUpdateKind != kViewRescan)
                   mViewUpdateKind = kViewDropDeleted;
           },
           skipWithoutRevisions, tabWidth, rawOutput)
{
}

void CCVSLog::PrepareSendRequests()
{
    CCVSClientSessThread::PrepareSendRequests();
    ClearSelectedResults(Session(), 2, mViewUpdateKind);
}

bool CCVSLog::SendModified(CCVSVInfTree* node)
{
    return SendIsModified(*this, node);
}

bool CCVSLog::ProcessStdout(CString const& text)
{
    mLog.LogProcessStdout(text);
    // Log output goes only to the parser; the base class never sees it.
    return false;
}

bool CCVSLog::HandleOK(CString const& text)
{
    mLog.LogFinish();
    return CCVSClientSessThread::HandleOK(text);
}

bool CCVSLog::HandleError(CString const& text)
{
    mLog.LogFinish();
    return CCVSClientSessThread::HandleError(text);
}
