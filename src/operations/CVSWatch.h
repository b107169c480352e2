#pragma once
// Adds or removes watches of the selection, or switches watching on or off
// ("add", "remove", "on", "off"). The watchers lists of the selection are
// dropped: they no longer tell the truth.

#include "session/CVSClientSessThread.h"

class CCVSWatch : public CCVSClientSessThread {
public:
    CCVSWatch(CCVSSession* session, CCVSJob* job, CLoginProfile const& profile, char const* subcommand);

    void SendCommand() override;
    void PrepareSendRequests() override;
    bool SendModified(CCVSVInfTree* node) override;

private:
    CString mSubcommand;
};
