#pragma once
// Remove of the selection from an open sandbox: the selection's states (a
// file already deleted from disk goes as its entry only) and "remove"; the
// sandbox is rescanned after it.

#include "session/CVSClientSessThread.h"

class CCVSRemove : public CCVSClientSessThread {
public:
    CCVSRemove(CCVSSession* session, CCVSJob* job, CLoginProfile const& profile);
    void SendCommand() override { Send("remove\n"); }
    // The server refuses a file still on disk with a message line only and
    // then says "ok": the refusal is shown as the error it is.
    bool ProcessStderr(CString const& text) override;
};
