#pragma once
// The session's diff thread: the server's differences of the selected files,
// one line document per file, kept as the file node's diff document.
//
// Three forms:
// - the working file against its base revision, or against one revision or
//   date: modified files go out with their contents; with full context the
//   document is the whole working file with the changes in it;
// - one revision against another: an "update -r <second>" in the same
//   connection first fetches the second revision of every plain data-fork
//   file into a temporary file kept with its node (the diff base), which
//   gives the full context; then the diff itself, with no working file sent;
// - resource-conflict mode, after an update left RBL files with resource
//   conflicts: one "diff -r <old base> -r <new base>" per file, fed to the
//   file's resolver instead of a document; the node then lets the resolver
//   settle what the diff explains and offer the rest to the user.
//
// cvs ends a diff that found differences with an "error" without text, and
// ends fatal failures ("cvs [diff aborted]: no such tag ...") and files it
// could not diff the same way. So a blank "error" counts as "differences
// found" only when no error line but notes (the "Diffing" progress, "no
// comparison available" for added and removed files) arrived for that command; anything else is a failure, also for the documents and the
// resolvers, which then keep every conflict open.

#include <memory>
#include <string>
#include <vector>

#include "platform/MacTypes.h"
#include "operations/CVSUpdate.h"
#include "session/CVSClientSessThread.h"

class CDiffBozo;

class CCVSDiff : public CCVSClientSessThread {
public:
    // Takes ownership of both jobs (the base job may be null without
    // `retrieveBase`). In resource-conflict mode `conflictFiles` are the RBL
    // files whose resolvers wait for their diffs.
    CCVSDiff(CCVSSession* session, CCVSJob* diffJob, CCVSJob* baseJob, CLoginProfile const& profile, bool fullContext,
             bool retrieveBase, bool resourceConflict, std::vector<CCVSVInfTree*> conflictFiles = {},
             unsigned short tabWidth = 4, bool rawOutput = false);
    ~CCVSDiff() override;

    bool SendRequests(CCVSJob* job, char* command) override;
    void SendCommand() override { Send("diff\n"); }
    void PrepareSendRequests() override;
    bool LostFile(CCVSVInfTree* node) override;
    bool ModifiedFile(CCVSVInfTree* node) override;
    bool ProcessSingleResponse(CString const& name, CString const& args) override;
    bool ProcessStdout(CString const& text) override;
    bool ProcessStderr(CString const& text) override;
    bool HandleOK(CString const& text) override;
    bool HandleError(CString const& text) override;

    // What the run saw (for the tests and the status line).
    unsigned long Failures() const { return mFailures; }
    bool DifferencesFound() const { return mDifferencesFound; }

protected:
    void ChooseWorkingBase() override;

private:
    CChangedSinceScan mChangedSinceScan;
    // The base pass is still answering.
    bool InBasePass() const { return mRetrieveBase && mExpectedFinalResponses > 1; }
    bool SendRequestsRBLResolve();
    // Opens the document of the file named by an "Index:" line.
    void StartFile(CString const& path);
    // The document is complete: saved as the node's diff document, or in
    // resource-conflict mode handed to the resolver.
    void WrapUpDiffForFile();
    // One command's final response (`ok`: "ok", or differences found).
    void EndOfCommand(bool ok);
    CDiffBozo* DocumentForErrors() const;

    std::unique_ptr<CCVSJob> mBaseJob;
    bool mFullContext;
    bool mRetrieveBase;
    bool mSendingBasePass = false;
    bool mResourceConflict;
    unsigned short mTabWidth;
    bool mRawOutput;
    bool mPrepared = false;

    // The file being processed and its document (owned unless it is a
    // resolver's).
    CCVSVInfTree* mCurrentNode = nullptr;
    CDiffBozo* mCurrentDiff = nullptr;
    std::unique_ptr<CDiffBozo> mOwnedDiff;
    FSSpec mCurrentDiffTempSpec{};

    // Resource-conflict mode: the files in the order their commands went out,
    // and the one whose command is answering.
    std::vector<CCVSVInfTree*> mConflictFiles;
    size_t mCommandIndex = 0;

    // Per command: error lines other than progress, and a fatal one.
    unsigned long mProblemLines = 0;
    bool mFatalSeen = false;
    unsigned long mFailures = 0;
    bool mDifferencesFound = false;
};
