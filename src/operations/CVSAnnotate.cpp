/*
 * Produces each selected file's annotation document, optionally preceded by a log pass on the same
 * connection. While the log pass answers, the server's standard output goes to the log mixin;
 * after it, the output goes to the annotate output reader. The reader calls back through three
 * hooks: one opens a document in a new temporary file, one saves it and attaches it to the file
 * node as spec 3, and one logs text. InLogPass is true only while a log job exists and more than
 * one final response is still expected. Both final handlers finish the log and the reader before
 * the base class sees the response.
 */
#include "operations/CVSAnnotate.h"

#include "engine/CVSJob.h"
#include "filesystem/FileSystemUtils.h"
#include "foundation/Log.h"
#include "macformats/RBLAnnotationBozo.h"
#include "operations/CVSLog.h"
#include "sandbox/CVSVInfTree.h"

CCVSAnnotate::CCVSAnnotate(CCVSSession* session, CCVSJob* job, CCVSJob* logJob, CLoginProfile const& profile,
                           unsigned short tabWidth, bool rawOutput)
    : CCVSClientSessThread(session, job, profile), mLogJob(logJob), mTabWidth(tabWidth),
      mLog([this](CString const& path) { return FindFileNode(path); }, [this] { Refilter(); }, false, tabWidth,
           rawOutput)
{
    // The log command and the annotate command each end with their own final response, so two are
    // expected; InLogPass relies on this count.
    if (mLogJob)
        mExpectedFinalResponses = 2;
    CAnnotateOutputReader::SHooks hooks;
    // Returns no document for an unknown path or a folder. RBL-stored files get the RBL document
    // type, and spec 2, the slot cleared together with the annotation slot when there is a log
    // job, is passed in as the log source.
    hooks.open = [this](CString const& path) -> std::unique_ptr<CAnnotationBozo> {
        CCVSVInfTree* node = FindFileNode(path);
        if (!node)
            return nullptr;
        FSSpec spec{};
        CreateNewFSSpec(spec, kNewSpecInTempFolder);
        FSSpec const* logSpec = node->Spec(2);
        if (node->mStorage == kStorageRBL)
            return std::make_unique<CRBLAnnotationBozo>(mTabWidth, &spec, logSpec);
        return std::make_unique<CAnnotationBozo>(mTabWidth, &spec, logSpec);
    };
    hooks.done = [this](std::unique_ptr<CAnnotationBozo> document, CString const& path) {
        CCVSVInfTree* node = FindFileNode(path);
        if (!node)
            return;
        // If the save fails, the failure is logged and the node keeps no annotation; Refilter is
        // not called.
        try {
            document->Save();
        } catch (std::exception const& e) {
            GLogPrintf(kLogWarning, "The annotation could not be kept: %s", e.what());
            return;
        }
        // The node takes the saved file as spec 3 only after a successful save.
        node->SetSpec(3, new FSSpec(document->SaveFileSpec()));
        Refilter();
    };
    hooks.show = [](char const* text) { GLogPrintf(kLogInfo, "%s", text); };
    mAnnotations = std::make_unique<CAnnotateOutputReader>(std::move(hooks), rawOutput);
}

CCVSAnnotate::~CCVSAnnotate() = default;

// Returns null when there is no base, no match, or the match is a folder, so the hooks only ever
// receive file nodes.
CCVSVInfTree* CCVSAnnotate::FindFileNode(CString const& path) const
{
    CCVSVInfTree* node = VInfBase() ? VInfBase()->FindFile(path) : nullptr;
    return node && !node->IsDir() ? node : nullptr;
}

// Never downgrades a pending full rescan to the lighter drop-deleted update.
void CCVSAnnotate::Refilter()
{
    if (mViewUpdateKind != kViewRescan)
        mViewUpdateKind = kViewDropDeleted;
}

bool CCVSAnnotate::SendRequests(CCVSJob* job, char*)
{
    // The log pass is answered before the annotate request goes out.
    if (mLogJob && (!SendSandboxRequests(mLogJob.get(), "log\n") || !AwaitCommandResponses()))
        return false;
    // The command argument is ignored; the annotate text is passed explicitly, with `job` as the
    // annotate job.
    return SendSandboxRequests(job, "annotate\n");
}

void CCVSAnnotate::PrepareSendRequests()
{
    CCVSClientSessThread::PrepareSendRequests();
    // The base preparation runs on every call, but the result slots are cleared only on the first
    // one.
    if (mPrepared)
        return;
    mPrepared = true;
    ClearSelectedResults(Session(), 3, mViewUpdateKind);
    if (mLogJob)
        ClearSelectedResults(Session(), 2, mViewUpdateKind);
}

bool CCVSAnnotate::SendModified(CCVSVInfTree* node)
{
    return SendIsModified(*this, node);
}

bool CCVSAnnotate::ProcessStdout(CString const& text)
{
    if (InLogPass())
        mLog.LogProcessStdout(text);
    else
        mAnnotations->Stdout(text.c_str() ? text.c_str() : "");
    return false;
}

bool CCVSAnnotate::ProcessStderr(CString const& text)
{
    // During the log pass, or when the reader does not take the line, the base class handles it as
    // ordinary error output.
    if (InLogPass() || !mAnnotations->Stderr(text.c_str() ? text.c_str() : ""))
        return CCVSClientSessThread::ProcessStderr(text);
    return false;
}

bool CCVSAnnotate::HandleOK(CString const& text)
{
    // The same finishing runs on "error", so a partial document is closed either way.
    mLog.LogFinish();
    mAnnotations->Finish();
    return CCVSClientSessThread::HandleOK(text);
}

bool CCVSAnnotate::HandleError(CString const& text)
{
    mLog.LogFinish();
    mAnnotations->Finish();
    return CCVSClientSessThread::HandleError(text);
}
