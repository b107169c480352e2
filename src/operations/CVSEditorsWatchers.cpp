/*
 * Two commands of one shape: "editors" and "watchers". Before sending, each clears the earlier
 * results of the selection: kind 6 for editors, kind 5 for watchers. Each announces the files with
 * "Is-modified". It hands every stdout line first to its mixin's reader and then to the base
 * class. On the final answer, OK or error, it closes the list still being read, so the last file
 * also receives its list.
 */
#include "operations/CVSEditors.h"
#include "operations/CVSLog.h"
#include "operations/CVSWatchers.h"
#include "session/CVSSession.h"

CCVSEditors::CCVSEditors(CCVSSession* session, CCVSJob* job, CLoginProfile const& profile)
    : CCVSClientSessThread(session, job, profile), mEditors(*this)
{
}

void CCVSEditors::PrepareSendRequests()
{
    CCVSClientSessThread::PrepareSendRequests();
    ClearSelectedResults(Session(), 6, mViewUpdateKind);
}

bool CCVSEditors::SendModified(CCVSVInfTree* node)
{
    return SendIsModified(*this, node);
}

bool CCVSEditors::ProcessStdout(CString const& text)
{
    // The line goes to the reader before the base class sees it, so it adds to the current file's
    // list.
    mEditors.ProcessEditorsLine(text);
    return CCVSClientSessThread::ProcessStdout(text);
}

bool CCVSEditors::HandleOK(CString const& text)
{
    // The last file's list is only complete at the final answer. Closing it here and in
    // HandleError hands it to its node even when the command fails.
    mEditors.FinishPendingEditorsList();
    return CCVSClientSessThread::HandleOK(text);
}

bool CCVSEditors::HandleError(CString const& text)
{
    mEditors.FinishPendingEditorsList();
    return CCVSClientSessThread::HandleError(text);
}

CCVSWatchers::CCVSWatchers(CCVSSession* session, CCVSJob* job, CLoginProfile const& profile)
    : CCVSClientSessThread(session, job, profile), mWatchers(*this, session ? session->AskEffectiveUser() : CString())
{
}

void CCVSWatchers::PrepareSendRequests()
{
    CCVSClientSessThread::PrepareSendRequests();
    ClearSelectedResults(Session(), 5, mViewUpdateKind);
}

bool CCVSWatchers::SendModified(CCVSVInfTree* node)
{
    return SendIsModified(*this, node);
}

bool CCVSWatchers::ProcessStdout(CString const& text)
{
    mWatchers.ProcessWatchersLine(text);
    return CCVSClientSessThread::ProcessStdout(text);
}

bool CCVSWatchers::HandleOK(CString const& text)
{
    mWatchers.FinishPendingWatchersList();
    return CCVSClientSessThread::HandleOK(text);
}

bool CCVSWatchers::HandleError(CString const& text)
{
    mWatchers.FinishPendingWatchersList();
    return CCVSClientSessThread::HandleError(text);
}
