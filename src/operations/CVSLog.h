#pragma once
// The log of the selection: each file's history becomes its log document,
// which the log window shows without asking the server again. Files are
// described with "Is-modified": the log does not need their contents.

#include "operations/CVSLogMixin.h"
#include "session/CVSClientSessThread.h"

class CCVSLog : public CCVSClientSessThread {
public:
    // Takes ownership of the job. With `skipWithoutRevisions`, a file whose
    // log shows no revision (all filtered out) gets no document. With
    // `rawOutput` the server's lines also go to the message log as they are.
    CCVSLog(CCVSSession* session, CCVSJob* job, CLoginProfile const& profile, bool skipWithoutRevisions = false,
            unsigned short tabWidth = 4, bool rawOutput = false);

    void SendCommand() override { Send("log\n"); }
    void PrepareSendRequests() override;
    bool SendModified(CCVSVInfTree* node) override;
    bool ProcessStdout(CString const& text) override;
    bool HandleOK(CString const& text) override;
    bool HandleError(CString const& text) override;

private:
    CCVSLogMixin mLog;
};

// "Is-modified name": the file is changed, its contents are not needed.
bool SendIsModified(CCVSClientThread& thread, CCVSVInfTree* node);
// Drops the selection's earlier results of one kind (a node document slot,
// 5 watchers, 6 editors); the view is redisplayed when anything went.
void ClearSelectedResults(CCVSSession* session, unsigned short which, short& viewUpdateKind);
