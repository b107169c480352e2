#pragma once
// The status of the selection: the server's report sets each file's
// needs-update mark. The server status form asks in the same connection for
// the editors and the watchers of the selection first.
//
// Changed files go out with their contents: told only that a file is
// modified, the server aborts the whole status for a modified file at the
// head revision, and no mark after it would be set.

#include <memory>

#include "operations/CVSEditorsMixin.h"
#include "operations/CVSWatchersMixin.h"
#include "sandbox/StatusOutput.h"
#include "session/CVSClientSessThread.h"

class CCVSStatus : public CCVSClientSessThread {
public:
    // Takes ownership of the jobs; the editors and watchers jobs are optional.
    // With `logOutput` the report also goes to the message log.
    CCVSStatus(CCVSSession* session, CCVSJob* job, CLoginProfile const& profile, CCVSJob* editorsJob = nullptr,
               CCVSJob* watchersJob = nullptr, bool logOutput = true);
    ~CCVSStatus() override;

    bool SendRequests(CCVSJob* job, char* command) override;
    void SendCommand() override { Send("status\n"); }
    void PrepareSendRequests() override;
    void PreprocessCVSCommand() override;
    bool ProcessStdout(CString const& text) override;
    bool ProcessSingleResponse(CString const& name, CString const& args) override;

private:
    // 'e', 'w' or 's': the command whose answer is being read.
    char CurrentCommand() const;
    void FinishLists();

    std::unique_ptr<CCVSJob> mEditorsJob;
    std::unique_ptr<CCVSJob> mWatchersJob;
    bool mLogOutput;
    std::string mSequence;
    bool mPrepared = false;
    CCVSEditorsMixin mEditors;
    CCVSWatchersMixin mWatchers;
    std::unique_ptr<CStatusOutputReader> mStatus;
};
