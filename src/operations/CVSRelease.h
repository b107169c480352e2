#pragma once
// Release of sandbox folders: the server is told that the selected CVS
// folders are given up (it only notes it in its history), and then the
// program deletes what CVS knows of them from the disk, bottom up: the files
// with a revision, the sandbox information, and each folder that is empty
// afterwards. Files and folders that CVS does not know stay, and so does
// the folder that holds them.
//
// Nothing is deleted unless the server answered "ok" to the release itself:
// not after a failed send, a cut connection, an error from the server or
// the user's Stop. A file that changed on disk after the user confirmed,
// or that was added but never committed, is kept as well.
//
// When the sandbox folder itself was released, its session ends with the
// operation.

#include "session/CVSClientSessThread.h"

class CCVSRelease : public CCVSClientSessThread {
public:
    CCVSRelease(CCVSSession* session, CCVSJob* job, CLoginProfile const& profile);
    // Deletes the released folders (on the main thread, after the
    // conversation), when the release went through.
    ~CCVSRelease() override;

    // No sandbox information is written for folders that are about to go.
    void FlushCVSTree() override {}
    // The job holds the folder and the arguments; no states are sent.
    bool WrapupSendRequests() override { return true; }
    void SendCommand() override;
    bool HandleOK(CString const& text) override;
    bool HandleError(CString const& text) override;

    // Whether the server confirmed the release (the deletion is then due).
    bool Released() const { return mCommandSent && mServerOK && !mServerError && !Aborted() && !StopRequested(); }

    static void DeleteReleasedItems(CCVSVInfTree* node, CCVSVInfTree*& baseDir);
    static void DeleteFolder(CCVSVInfTree* node);

private:
    bool mCommandSent = false;
    bool mServerOK = false;
    bool mServerError = false;
};

// Adds the release lines of the selected CVS folders at or below `node` to
// `job` (one "Directory ." line for their common parent, one "Argument"
// line per folder); returns the number of modified files in them.
unsigned long CollectReleaseItems(CCVSVInfTree* node, CCVSVInfTree*& baseDir, CCVSJob& job);
