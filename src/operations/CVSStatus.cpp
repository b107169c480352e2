/*
 * Runs up to three commands on one connection: editors, then watchers, then status, and each
 * command waits for the previous answer. mSequence holds their letters, and
 * mExpectedFinalResponses serves as the index into it, so CurrentCommand tells which reader gets
 * each stdout line. A final "ok" or "error" closes the editors or watchers list that is being
 * read.
 */
#include "operations/CVSStatus.h"

#include <cstring>

#include "engine/CVSJob.h"
#include "foundation/Log.h"
#include "operations/CVSLog.h"
#include "sandbox/CVSVInfTree.h"
#include "session/CVSSession.h"

CCVSStatus::CCVSStatus(CCVSSession* session, CCVSJob* job, CLoginProfile const& profile, CCVSJob* editorsJob,
                       CCVSJob* watchersJob, bool logOutput)
    : CCVSClientSessThread(session, job, profile), mEditorsJob(editorsJob), mWatchersJob(watchersJob),
      mLogOutput(logOutput), mEditors(*this), mWatchers(*this, session ? session->AskEffectiveUser() : CString())
{
    // The blank fills index 0, so the count of expected answers, from 1 up, indexes the letters
    // directly; the letters run in the reverse of the sending order.
    mSequence = " s";
    if (mWatchersJob)
        mSequence += 'w';
    if (mEditorsJob)
        mSequence += 'e';
    // With both jobs, mSequence is " swe" and 3 answers are expected: index 3 gives 'e' while the
    // editors answer is read, then 2 gives 'w', then 1 gives 's'. With neither job, " s" gives 1
    // and 's'.
    mExpectedFinalResponses = static_cast<int>(mSequence.size()) - 1;
}

CCVSStatus::~CCVSStatus() = default;

bool CCVSStatus::SendRequests(CCVSJob* job, char*)
{
    // Each command's answer is read before the next command goes out.
    if (mEditorsJob && (!SendSandboxRequests(mEditorsJob.get(), "editors\n") || !AwaitCommandResponses()))
        return false;
    if (mWatchersJob && (!SendSandboxRequests(mWatchersJob.get(), "watchers\n") || !AwaitCommandResponses()))
        return false;
    return SendSandboxRequests(job, "status\n");
}

void CCVSStatus::PrepareSendRequests()
{
    CCVSClientSessThread::PrepareSendRequests();
    // Once per run, not once per command of it.
    if (mPrepared)
        return;
    mPrepared = true;
    if (mWatchersJob)
        ClearSelectedResults(Session(), 5, mViewUpdateKind);
    if (mEditorsJob)
        ClearSelectedResults(Session(), 6, mViewUpdateKind);
    // The marks change what the window's filter lets through.
    if (mViewUpdateKind != kViewRescan)
        mViewUpdateKind = kViewDropDeleted;
}

void CCVSStatus::PreprocessCVSCommand()
{
    CCVSClientSessThread::PreprocessCVSCommand();
    mStatus = std::make_unique<CStatusOutputReader>(Session() ? Session()->Top() : nullptr, AskRoot());
}

char CCVSStatus::CurrentCommand() const
{
    int const i = mExpectedFinalResponses;
    // A count outside 1 to size-1 falls back to 's', so the line goes to the status reader.
    return i > 0 && i < static_cast<int>(mSequence.size()) ? mSequence[static_cast<size_t>(i)] : 's';
}

bool CCVSStatus::ProcessStdout(CString const& text)
{
    char const* line = text.c_str() ? text.c_str() : "";
    switch (CurrentCommand()) {
    case 'e':
        mEditors.ProcessEditorsLine(text);
        break;
    case 'w':
        mWatchers.ProcessWatchersLine(text);
        break;
    default:
        if (mStatus)
            (void)mStatus->Line(line);
        break;
    }
    if (mLogOutput)
        GLogPrintf(kLogInfo, "%s", line);
    return false;
}

void CCVSStatus::FinishLists()
{
    switch (CurrentCommand()) {
    case 'e':
        mEditors.FinishPendingEditorsList();
        break;
    case 'w':
        mWatchers.FinishPendingWatchersList();
        break;
    default:
        break;
    }
}

bool CCVSStatus::ProcessSingleResponse(CString const& name, CString const& args)
{
    // Each final answer ends the list of the command it answers, a failure too.
    if (name == "ok" || name == "error")
        FinishLists();
    return CCVSClientSessThread::ProcessSingleResponse(name, args);
}
