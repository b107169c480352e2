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

CCVSSession* CCVSClientSessThread::ForgetSession()
{
    CCVSSession* const session = mSession;
    if (!session)
        return nullptr;
    UseTree(nullptr);
    DetachBreaker();
    mSession = nullptr;
    session->ThreadFinished();
    return session;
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
    // A sandbox keeps no password of its own unless one was given to it:
    // the login profile the operation was started with has it then.
    CString const own = mSession->CVSPassword();
    return own.Empty() ? LoginProfile().Password() : own;
}

CString CCVSClientSessThread::AskHost()
{
    return mSession->CVSHost();
}

unsigned short CCVSClientSessThread::AskPort()
{
    return mSession->CVSPort();
}
