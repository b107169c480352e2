#pragma once
// The editors of the selection: each file node gets the list the server
// gives (null when nobody edits the file).

#include "operations/CVSEditorsMixin.h"
#include "session/CVSClientSessThread.h"

class CCVSEditors : public CCVSClientSessThread {
public:
    CCVSEditors(CCVSSession* session, CCVSJob* job, CLoginProfile const& profile);

    void SendCommand() override { Send("editors\n"); }
    void PrepareSendRequests() override;
    bool SendModified(CCVSVInfTree* node) override;
    bool ProcessStdout(CString const& text) override;
    bool HandleOK(CString const& text) override;
    bool HandleError(CString const& text) override;

private:
    CCVSEditorsMixin mEditors;
};
