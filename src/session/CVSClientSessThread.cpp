#include "session/CVSClientSessThread.h"

#include "foundation/Log.h"
#include "session/CVSSession.h"

CCVSClientSessThread::CCVSClientSessThread(CCVSSession* session, CCVSJob* job, CLoginProfile const& profile)
    : CCVSClientThread(job, profile, std::string(), session), mSession(session)
{
    FW_CHECK_MSG(mSession && mSession->Root(), "!(mVInfParent)");
    UseTree(mSession ? mSession->Root() : nullptr);
    if (mSession)
        mSession->WaitForThread();
}

CCVSClientSessThread::~CCVSClientSessThread()
{
    // The tree is the session's; the session may go in the refresh below
    // (a rescan that fails closes it), so the thread leaves it first.
    UseTree(nullptr);
    DetachBreaker();
    if (!mSession)
        return;
    CCVSSession::StKeep keep(mSession);
    mSession->UpdateSessionView(mSession->RebuildPending() ? 1 : static_cast<unsigned long>(ViewUpdateKind()));
    mSession->ThreadFinished();
}

CString CCVSClientSessThread::AskRoot()
{
    FW_CHECK_MSG(!mSession->CVSRoot().Empty(), "!(!mSession->AskRoot().Empty())");
    return mSession->CVSRoot();
}

CString CCVSClientSessThread::AskUser()
{
    return mSession->CVSUser();
}

CString CCVSClientSessThread::AskPassword()
{
    return mSession->CVSPassword();
}

CString CCVSClientSessThread::AskHost()
{
    return mSession->CVSHost();
}

unsigned short CCVSClientSessThread::AskPort()
{
    return mSession->CVSPort();
}

bool CCVSClientSessThread::SendRequests(CCVSJob* job, char* command)
{
    PrepareSendRequests();
    CCVSJob const* lines = job ? job : Job();
    if (lines)
        for (int i = 0;; ++i) {
            CString const& line = lines->AskLine(i);
            if (line.IsNull())
                break;
            Send(line);
        }
    if (!WrapupSendRequests())
        return false;
    if (command)
        Send(command);
    else
        SendCommand();
    return true;
}

void CCVSClientSessThread::PrepareSendRequests()
{
    FW_CHECK_MSG(VInfBase(), "!(mVInfBase)");
    Send("UseUnchanged\n");
}

bool CCVSClientSessThread::WrapupSendRequests()
{
    CCVSVInfTree* base = VInfBase();
    if (!base)
        return false;
    Send("Directory .\n");
    CString const root = base->CVSRoot();
    CString const repository = base->CVSRepository();
    std::string line =
        std::string(root.IsNull() ? "" : root.c_str()) + "/" + (repository.IsNull() ? "" : repository.c_str()) + "\n";
    Send(line.c_str());
    return true;
}
