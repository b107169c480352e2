#pragma once
// Edit and unedit of the selection: each file is announced with a "Notify"
// request, and only when the server confirms it ("Notified") does the edit
// take effect here: an edit keeps a base copy of the file and makes it
// writable, an unedit puts the base copy back.

#include "session/CVSClientSessThread.h"

class CCVSEditUnedit : public CCVSClientSessThread {
public:
    // type: "E" (edit) or "U" (unedit); watches: the temporary watches of an
    // edit as the letters E, U and C. Not `recursive`: of a selected folder
    // only the files directly in it are announced.
    CCVSEditUnedit(CCVSSession* session, CCVSJob* job, CLoginProfile const& profile, char const* type,
                   char const* watches, bool recursive = true);

    void SendCommand() override { Send("noop\n"); }
    bool SendFileInfo(CCVSVInfTree* node, CString const& prefix, bool sendAll) override;
    bool SendModified(CCVSVInfTree* node) override;
    void EditOrUneditFile(CString const& localPath) override;

private:
    CString mType;
    CString mTime;
    CString mHost;
    CString mWatches;
    bool mRecursive;
    CCVSVInfTree* mRecentFolder = nullptr;
    CString mNotification;
};
