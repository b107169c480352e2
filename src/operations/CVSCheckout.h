#pragma once
// Checkout and export of a module from the application, without an open
// sandbox. The thread works against the repository root with the destination
// folder as its base: the server's folder responses create the module's
// folders below it and its file responses fill them (the engine's handlers).
//
// A checkout records what it receives in the tree and writes the sandbox
// information of every folder it made, so that the result opens as a sandbox.
// An export (CVSExport.h) is the same conversation that records nothing.
//
// Both report the files and bytes received to their breaker as they go, for
// the progress display.

#include <string>

#include "engine/CVSClientThread.h"

class CCVSCheckout : public CCVSClientNonSessThread {
public:
    // Takes ownership of the job (its lines come from MakeCheckoutJob).
    // `destination` is the existing local folder that receives the module.
    CCVSCheckout(CCVSJob* job, CLoginProfile const& profile, std::string const& destination,
                 CCVSThreadBreaker* breaker);

    void SendCommand() override;
    bool ProcessSingleResponse(CString const& name, CString const& args) override;
    // Writes the unsaved sandbox information of the folders below the
    // destination (the destination itself is not part of the sandbox).
    void FlushCVSTree() override;

    // Files received so far in this conversation.
    unsigned long FilesReceived() const { return mFiles; }

protected:
    void ReportProgress(bool newFile);

private:
    unsigned long mFiles = 0;
    unsigned long mReportedBytes = 0;
};
