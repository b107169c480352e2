#pragma once
// Annotation of the selection: for each file the revision, author and date
// that last changed each line, as the file node's annotation document. With
// a log job the same connection fetches the files' logs first, so that each
// annotated revision can show its log message.

#include <memory>

#include "documents/AnnotateOutput.h"
#include "operations/CVSLogMixin.h"
#include "session/CVSClientSessThread.h"

class CCVSAnnotate : public CCVSClientSessThread {
public:
    // Takes ownership of both jobs; without a log job there is no log pass.
    // With `rawOutput` the server's lines also go to the message log.
    CCVSAnnotate(CCVSSession* session, CCVSJob* job, CCVSJob* logJob, CLoginProfile const& profile,
                 unsigned short tabWidth = 4, bool rawOutput = false);
    ~CCVSAnnotate() override;

    bool SendRequests(CCVSJob* job, char* command) override;
    void SendCommand() override { Send("annotate\n"); }
    void PrepareSendRequests() override;
    bool SendModified(CCVSVInfTree* node) override;
    bool ProcessStdout(CString const& text) override;
    bool ProcessStderr(CString const& text) override;
    bool HandleOK(CString const& text) override;
    bool HandleError(CString const& text) override;

private:
    bool InLogPass() const { return mLogJob && mExpectedFinalResponses > 1; }
    CCVSVInfTree* FindFileNode(CString const& path) const;
    void Refilter();

    std::unique_ptr<CCVSJob> mLogJob;
    unsigned short mTabWidth;
    bool mPrepared = false;
    CCVSLogMixin mLog;
    std::unique_ptr<CAnnotateOutputReader> mAnnotations;
};
