// A client thread without a session: the connection details come from the
// login profile.

#include "engine/CVSClientThread.h"

CCVSClientNonSessThread::CCVSClientNonSessThread(CCVSJob* job, CLoginProfile const& profile, std::string const& folder,
                                                 CCVSThreadBreaker* breaker)
    : CCVSClientThread(job, profile, folder, breaker)
{
    // Waiting here pairs with ThreadFinished in the destructor, so the breaker sees each such
    // thread start and end.
    if (breaker)
        breaker->WaitForThread();
}

CCVSClientNonSessThread::~CCVSClientNonSessThread()
{
    if (Breaker())
        Breaker()->ThreadFinished();
}

CString CCVSClientNonSessThread::AskRoot()
{
    // Every connection detail comes from the login profile, with no asking of the user.
    return LoginProfile().Root();
}

CString CCVSClientNonSessThread::AskUser()
{
    return LoginProfile().User();
}

CString CCVSClientNonSessThread::AskPassword()
{
    return LoginProfile().Password();
}

CString CCVSClientNonSessThread::AskHost()
{
    return LoginProfile().Host();
}

unsigned short CCVSClientNonSessThread::AskPort()
{
    return LoginProfile().Port();
}

bool CCVSClientNonSessThread::SendRequests(CCVSJob* job, char* command)
{
    // The operations without a sandbox send what their job holds.
    FW_CHECK_MSG(!job && !command, "!(!inJob && !inCommand)");
    // The request sends a "Directory ." line, then the root, then the job's lines by index until
    // AskLine returns a null string, and ends with the command.
    Send("Directory .\n");
    SendLine("", AskRoot());
    if (Job())
        for (int i = 0; !Job()->AskLine(i).IsNull(); ++i)
            Send(Job()->AskLine(i));
    SendCommand();
    return true;
}
