#pragma once
// Commit of the selection from an open sandbox: the selection's states and
// the contents of what changed, then "ci". A forced commit and one to a new
// revision number make the server read every selected file, changed or not,
// so those send all contents.

#include "session/CVSClientSessThread.h"

class CCVSCheckin : public CCVSClientSessThread {
public:
    // `sendAll`: forced or renumbered commit.
    CCVSCheckin(CCVSSession* session, CCVSJob* job, CLoginProfile const& profile, bool sendAll);
    void SendCommand() override { Send("ci\n"); }
    bool ModifiedFile(CCVSVInfTree* node) override;
    bool DiscardBaseInfo(CString const& localPath) override;

private:
    bool mSendAll;
};
