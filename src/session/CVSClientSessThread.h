#pragma once
// A client thread bound to an open session: it works on the session's tree,
// takes root, user, password, host and port from the sandbox's top folder,
// counts in the session's breaker (so the session refuses what would touch
// the tree meanwhile), and at its end has the session refresh its window in
// the way the operation asks for (or rescan, when a rescan was asked for
// while it ran).
//
// The requests are the engine's sandbox requests (SendSandboxRequests):
// "UseUnchanged", the job's lines, the state of what the selection holds,
// "Directory ." with the working base's repository, then the command.

#include "engine/CVSClientThread.h"

class CCVSSession;

class CCVSClientSessThread : public CCVSClientThread {
public:
    CCVSClientSessThread(CCVSSession* session, CCVSJob* job, CLoginProfile const& profile);
    ~CCVSClientSessThread() override;

    CCVSSession* Session() const { return mSession; }

    bool HaveSession() const override { return true; }
    CString AskRoot() override;
    CString AskUser() override;
    CString AskPassword() override;
    CString AskHost() override;
    unsigned short AskPort() override;

    bool SendRequests(CCVSJob* job, char* command) override { return SendSandboxRequests(job, command); }

protected:
    // For an operation whose end closes the session (a release of the
    // whole sandbox): the thread leaves the session's tree and its count of
    // running threads now, and does nothing with it when it is destroyed.
    // Returns the session, which the caller may then dispose of.
    CCVSSession* ForgetSession();

private:
    CCVSSession* mSession;
};
