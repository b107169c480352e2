#pragma once
// The watchers of the selection: each file node gets the list the server
// gives (null when nobody watches the file).

#include "operations/CVSWatchersMixin.h"
#include "session/CVSClientSessThread.h"

class CCVSWatchers : public CCVSClientSessThread {
public:
    CCVSWatchers(CCVSSession* session, CCVSJob* job, CLoginProfile const& profile);

    void SendCommand() override { Send("watchers\n"); }
    void PrepareSendRequests() override;
    bool SendModified(CCVSVInfTree* node) override;
    bool ProcessStdout(CString const& text) override;
    bool HandleOK(CString const& text) override;
    bool HandleError(CString const& text) override;

private:
    CCVSWatchersMixin mWatchers;
};
