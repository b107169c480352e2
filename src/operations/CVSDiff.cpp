/*
 * Diff thread that sends one diff, a base-fetching update followed by a diff on the same
 * connection, or, in resource-conflict mode, one diff per conflict file. Every final response
 * passes through EndOfCommand, which closes the current file's document or, in conflict mode,
 * finishes the resolver's document and moves mCommandIndex on. On standard output, an "Index:"
 * line closes the previous document and opens the next, and later lines are added to it. Standard
 * error lines are sorted into notes, fatal lines and problems; HandleError uses these per-command
 * counts to decide whether a blank "error" means differences were found.
 */
#include "operations/CVSDiff.h"

#include <cstring>
#include <string_view>

#include "documents/DiffBozo.h"
#include "engine/CVSJob.h"
#include "filesystem/FileSystemUtils.h"
#include "foundation/Log.h"
#include "macformats/RBLDiffBozo.h"
#include "macformats/RBLResolver.h"
#include "operations/CVSUpdate.h"
#include "platform/MacFiles.h"
#include "sandbox/CVSVInfTree.h"
#include "session/CVSSession.h"

namespace {

std::string_view View(CString const& s)
{
    // A null string gives an empty view.
    return s.c_str() ? std::string_view(s.c_str(), size_t(s.Length())) : std::string_view();
}

// "cvs diff: Diffing sub" (the server's progress) and "cvs diff: a.c is a
// new entry, no comparison available": notes, not problems.
bool IsNoteLine(std::string_view line)
{
    // Example: for "cvs diff: Diffing sub", ": " is at 8 and the rest starts with "Diffing ", so
    // the line is a note.
    size_t const colon = line.find(": ");
    return colon != std::string_view::npos &&
           (line.substr(colon + 2).starts_with("Diffing ") || line.ends_with(", no comparison available"));
}

// "cvs [diff aborted]: no such tag `x'": the command ended without a diff.
bool IsFatalLine(std::string_view line)
{
    // Example: for "cvs [diff aborted]: no such tag `x'", " [" is at 3 and ": " at 18, and the
    // slice " [diff aborted]" ends with " aborted]". If " [" appears only after the first ": ",
    // the line is not fatal.
    size_t const open = line.find(" [");
    size_t const colon = line.find(": ");
    return open != std::string_view::npos && open < colon && line.substr(open, colon - open).ends_with(" aborted]");
}

CRBLResolver* ResolverOf(CCVSVInfTree* node)
{
    return node ? dynamic_cast<CRBLResolver*>(node->Resolver()) : nullptr;
}

std::string FilePath(CCVSVInfTree* node)
{
    // Empty when there is no node or either lookup fails; StartFile then uses no context.
    FSSpec spec{};
    std::string path;
    if (node && node->FileFSSpec(spec) == noErr && FSpGetPath(spec, path) == noErr)
        return path;
    return {};
}

} // namespace

CCVSDiff::CCVSDiff(CCVSSession* session, CCVSJob* diffJob, CCVSJob* baseJob, CLoginProfile const& profile,
                   bool fullContext, bool retrieveBase, bool resourceConflict, std::vector<CCVSVInfTree*> conflictFiles,
                   unsigned short tabWidth, bool rawOutput)
    : CCVSClientSessThread(session, diffJob, profile), mBaseJob(baseJob), mFullContext(fullContext),
      mRetrieveBase(retrieveBase && !resourceConflict), mResourceConflict(resourceConflict), mTabWidth(tabWidth),
      mRawOutput(rawOutput), mConflictFiles(std::move(conflictFiles))
{
    // The base update and the diff each end with a final response; InBasePass holds while more
    // than one remains.
    if (mRetrieveBase)
        mExpectedFinalResponses = 2;
    if (mResourceConflict)
        mViewUpdateKind = kViewRescan;
}

CCVSDiff::~CCVSDiff()
{
    // An interrupted diff drops its unfinished document (a resolver's stays
    // with the resolver), and the fetched revisions are of no more use.
    mOwnedDiff.reset();
    mCurrentDiff = nullptr;
    // This runs only outside conflict mode, and it downgrades the view update only when something
    // was cleared and no rescan is pending.
    if (!mResourceConflict && Session() && Session()->Top() &&
        Session()->Top()->ClearSelectedStuff(false, true, kSpecFetched) && mViewUpdateKind != kViewRescan)
        mViewUpdateKind = kViewDropDeleted;
}

void CCVSDiff::ChooseWorkingBase()
{
    // The conflict files were chosen by the update that left them; the
    // window's selection may have been marked again since.
    if (mResourceConflict && Session() && Session()->Root()) {
        Session()->Root()->UnselectAll();
        for (CCVSVInfTree* node : mConflictFiles)
            node->mSelected = 1;
    }
    CCVSClientSessThread::ChooseWorkingBase();
}

bool CCVSDiff::SendRequests(CCVSJob* job, char*)
{
    if (mResourceConflict)
        return SendRequestsRBLResolve();
    if (mRetrieveBase) {
        GLogPrintf(kLogNotable, "Retrieving diff base revisions first and then diffing.");
        // The flag is set only while the base requests go out, so LostFile and ModifiedFile answer
        // for the base pass.
        mSendingBasePass = true;
        bool const sent = SendSandboxRequests(mBaseJob.get(), "update\n");
        mSendingBasePass = false;
        // The base revisions arrive before the diff is asked for, so that
        // neither side waits on a full pipe.
        if (!sent || !AwaitCommandResponses())
            return false;
    }
    return SendSandboxRequests(job, "diff\n");
}

bool CCVSDiff::SendRequestsRBLResolve()
{
    GLogPrintf(kLogNotable, "Retrieving diff information for conflict resolution.");
    // Fails with no conflict files or no session root.
    if (mConflictFiles.empty() || !Session() || !Session()->Root())
        return false;
    // Each file is selected alone while its own diff goes out, so each command covers exactly one
    // file in mConflictFiles order, which is the order mCommandIndex follows. Example: revisions
    // 1.2 and 1.3 give "Argument -r", "Argument 1.2", "Argument -r", "Argument 1.3".
    Session()->Root()->UnselectAll();
    for (CCVSVInfTree* node : mConflictFiles) {
        CString older, newer;
        if (!ResolverOf(node) || !node->ResolverDiffRevisions(older, newer))
            return false;
        CCVSJob job;
        for (CString const& revision : {older, newer})
            if (!job.AddLine(CString("Argument -r\n")) || !job.AddLine(CString("Argument ") + revision + "\n"))
                return false;
        node->mSelected = 1;
        bool const sent = SendSandboxRequests(&job, "diff\n");
        node->mSelected = 0;
        if (!sent)
            return false;
    }
    // The selection is restored, and one final response is expected per file.
    for (CCVSVInfTree* node : mConflictFiles)
        node->mSelected = 1;
    mExpectedFinalResponses = static_cast<int>(mConflictFiles.size());
    mViewUpdateKind = kViewRescan;
    return true;
}

void CCVSDiff::PrepareSendRequests()
{
    CCVSClientSessThread::PrepareSendRequests();
    // Conflict mode keeps existing diff documents, since its output goes to the resolvers.
    if (mResourceConflict || mPrepared)
        return;
    mPrepared = true;
    if (Session() && Session()->Top() && Session()->Top()->ClearSelectedStuff(false, true, kSpecDiff) &&
        mViewUpdateKind != kViewRescan)
        mViewUpdateKind = kViewDropDeleted;
}

bool CCVSDiff::LostFile(CCVSVInfTree* node)
{
    // The base pass reports plain files lost, so that the server sends the
    // second revision of each whole.
    if (mSendingBasePass)
        return node->InCVS() && node->mStorage == kStorageDataFork;
    return CCVSClientSessThread::LostFile(node);
}

bool CCVSDiff::ModifiedFile(CCVSVInfTree* node)
{
    // Two revisions are compared in the repository: no working file goes out.
    if (mSendingBasePass || mRetrieveBase || mResourceConflict)
        return false;
    // Outside those passes, a file also goes out when it changed since the last scan.
    return CCVSClientSessThread::ModifiedFile(node) || mChangedSinceScan(node);
}

bool CCVSDiff::ProcessSingleResponse(CString const& name, CString const& args)
{
    // The last final response ends in HandleOK; the earlier ones end their
    // command here.
    if (name == "ok" && mExpectedFinalResponses > 1)
        EndOfCommand(true);

    if (name == "Updated" || name == "Update-existing" || name == "Created" || name == "Merged") {
        if (name == "Merged")
            GLogPrintf(kLogWarning, "CCVSUpdate::ProcessSingleResponse() : Oooops... merged?");
        CString localPath, repositoryDir;
        // The receive is attempted even when the path could not be built, with that outcome passed
        // in.
        bool const ok = BuildPathName(args, localPath, repositoryDir, EPathKind::kFile);
        (void)ReceiveCVSFile(localPath, repositoryDir, kReceiveMustBeNew | kReceiveFetch, ok);
        return false;
    }
    if (name == "Set-sticky" || name == "Checked-in" || name == "New-entry" || name == "Copy-file") {
        (void)ReceiveProtocolLine(); // the repository name
        (void)ReceiveProtocolLine(); // the tag, entry or new name
        return false;
    }
    if (name == "Clear-sticky" || name == "Set-static-directory" || name == "Clear-static-directory") {
        (void)ReceiveProtocolLine();
        return false;
    }
    // In this thread, a removal means the requested revision does not exist for that file.
    if (name == "Remove-entry" || name == "Removed") {
        CString localPath, repositoryDir;
        if (BuildPathName(args, localPath, repositoryDir, EPathKind::kFile))
            GLogPrintf(kLogError, "The requested revision of file \xD2%s\xD3 could not be found.", localPath.c_str());
        return false;
    }
    return CCVSClientSessThread::ProcessSingleResponse(name, args);
}

bool CCVSDiff::ProcessStdout(CString const& text)
{
    // Base-pass output is handled as an update's.
    if (InBasePass())
        return CCVSClientSessThread::ProcessStdout(text);
    if (mRawOutput)
        GLogCString(kLogInfo, text.IsNull() ? CString("") : text);
    std::string_view const line = View(text);
    if (line.starts_with("Index:")) {
        WrapUpDiffForFile();
        // Example: "Index: a.c" gives "a.c"; a bare "Index: " gives an empty path, for which
        // StartFile finds no node.
        CString const path(line.size() > 7 ? std::string(line.substr(7)).c_str() : "");
        StartFile(path);
        if (!mRawOutput)
            GLogPrintf(kLogInfo, "Diffing %s", path.c_str());
        return false;
    }
    // A binary file has no lines to show: the log says why there is no document.
    if (!mRawOutput && line.starts_with("Binary files ") && line.ends_with(" differ"))
        GLogCString(kLogNotable, text);
    // Lines before any "Index:" or for a file without a document go to the log, unless raw output
    // has logged them already.
    if (mCurrentDiff)
        mCurrentDiff->AddDiffLine(line);
    else if (!mRawOutput)
        GLogCString(kLogInfo, text.IsNull() ? CString("") : text);
    return false;
}

bool CCVSDiff::ProcessStderr(CString const& text)
{
    // Base-pass errors are neither counted nor marked on a document.
    if (!InBasePass()) {
        std::string_view const line = View(text);
        if (IsFatalLine(line))
            mFatalSeen = true;
        if (!IsNoteLine(line)) {
            ++mProblemLines;
            if (CDiffBozo* doc = DocumentForErrors())
                doc->NoteErrorLine();
        }
    }
    return CCVSClientSessThread::ProcessStderr(text);
}

// Falls back to the resolver document of the file whose command is answering, so errors that
// arrive before an "Index:" line still mark it.
CDiffBozo* CCVSDiff::DocumentForErrors() const
{
    if (mCurrentDiff)
        return mCurrentDiff;
    if (mResourceConflict && mCommandIndex < mConflictFiles.size())
        if (CRBLResolver* r = ResolverOf(mConflictFiles[mCommandIndex]))
            return &r->DiffDocument();
    return nullptr;
}

void CCVSDiff::StartFile(CString const& path)
{
    CCVSVInfTree* node = VInfBase() ? VInfBase()->FindFile(path) : nullptr;
    if (node && node->IsDir())
        node = nullptr;
    if (mResourceConflict) {
        // Only the file whose command answers takes these lines.
        CCVSVInfTree* expected = mCommandIndex < mConflictFiles.size() ? mConflictFiles[mCommandIndex] : nullptr;
        // Lines naming a file other than the expected one go to no document and mark the expected
        // resolver's diff as erroneous.
        CRBLResolver* resolver = node == expected ? ResolverOf(node) : nullptr;
        if (!resolver) {
            if (expected)
                if (CRBLResolver* r = ResolverOf(expected))
                    r->DiffDocument().NoteErrorLine(); // output of another file: not the diff asked for
            return;
        }
        mCurrentNode = node;
        mCurrentDiff = &resolver->DiffDocument();
        return;
    }
    if (!node)
        return;
    mCurrentNode = node;
    mCurrentDiffTempSpec = FSSpec{};
    CreateNewFSSpec(mCurrentDiffTempSpec, kNewSpecInTempFolder);
    // RBL files get the RBL document type, which takes no context file.
    if (node->mStorage == kStorageRBL) {
        mOwnedDiff = std::make_unique<CRBLDiffBozo>(mTabWidth, &mCurrentDiffTempSpec);
    } else {
        std::string context;
        // With base retrieval, the context is the fetched base revision, or empty if its path is
        // missing; otherwise it is the working file. Full context is used only when a path was
        // found.
        if (mRetrieveBase) {
            if (FSSpec const* base = node->Spec(kSpecFetched))
                if (FSpGetPath(*base, context) != noErr)
                    context.clear();
        } else {
            context = FilePath(node);
        }
        bool const full = mFullContext && !context.empty();
        mOwnedDiff = std::make_unique<CDiffBozo>(full, mTabWidth, &mCurrentDiffTempSpec, context);
    }
    mCurrentDiff = mOwnedDiff.get();
}

void CCVSDiff::WrapUpDiffForFile()
{
    if (!mCurrentDiff)
        return;
    mCurrentDiff->Finish();
    if (mResourceConflict) {
        // The resolver's document stays with it; the node resolves at the
        // end of the file's command.
        mCurrentDiff = nullptr;
        mCurrentNode = nullptr;
        return;
    }
    // A document without lines is dropped. Otherwise it is saved to the temporary file and
    // attached as the node's diff document; if the save fails, the failure is logged and no diff
    // is attached.
    if (mCurrentNode && mCurrentDiff->NumLines() > 0) {
        try {
            mOwnedDiff->Save();
            mCurrentNode->SetSpec(kSpecDiff, new FSSpec(mCurrentDiffTempSpec));
            mDifferencesFound = true;
            if (mViewUpdateKind != kViewRescan)
                mViewUpdateKind = kViewDropDeleted;
        } catch (std::exception const& e) {
            GLogPrintf(kLogWarning, "The diff of \xD2%s\xD3 could not be kept: %s", mCurrentNode->mName.c_str(),
                       e.what());
        }
    }
    // The fetched base revision is released for each file, whether or not its diff was kept.
    if (mCurrentNode)
        mCurrentNode->SetSpec(kSpecFetched, nullptr);
    mOwnedDiff.reset();
    mCurrentDiff = nullptr;
    mCurrentNode = nullptr;
    mCurrentDiffTempSpec = FSSpec{};
}

void CCVSDiff::EndOfCommand(bool ok)
{
    // Evaluated before any change, because the base pass's "ok" arrives here while two final
    // responses are still expected, and that pass has no document to close.
    bool const basePass = InBasePass();
    if (mResourceConflict) {
        if (mCommandIndex < mConflictFiles.size()) {
            CCVSVInfTree* node = mConflictFiles[mCommandIndex];
            if (CRBLResolver* resolver = ResolverOf(node)) {
                // Without any output the revisions do not differ.
                CDiffBozo& doc = resolver->DiffDocument();
                doc.NoteFinalResponse(ok);
                doc.Finish();
                node->ResolveRBLConflicts();
            }
        }
        mCurrentDiff = nullptr;
        mCurrentNode = nullptr;
        // The next command's output pairs with the next conflict file.
        ++mCommandIndex;
    } else if (!basePass) {
        WrapUpDiffForFile();
    }
    // The counts that decide a blank "error" apply to one command only.
    mProblemLines = 0;
    mFatalSeen = false;
}

bool CCVSDiff::HandleOK(CString const& text)
{
    EndOfCommand(true);
    // Any earlier failed command turns the final "ok" into a failure, and the base handler is
    // skipped.
    if (mFailures > 0) {
        GLogPrintf(kLogError, "Failure.");
        return true;
    }
    return CCVSClientSessThread::HandleOK(text);
}

bool CCVSDiff::HandleError(CString const& text)
{
    bool const blank = text.Empty() || text == " ";
    // Example: a blank "error" after only "Diffing" notes means differences, and if it is the last
    // response with no earlier failures, the run ends as "OK [difference found].". A blank "error"
    // after a "cvs [diff aborted]" line counts as a failure instead.
    bool const differences = blank && !InBasePass() && !mFatalSeen && mProblemLines == 0;
    bool const last = mExpectedFinalResponses <= 1;
    EndOfCommand(differences);
    if (differences) {
        mDifferencesFound = true;
        if (last) {
            if (mFailures > 0) {
                GLogPrintf(kLogError, "Failure.");
                return true;
            }
            CCVSClientSessThread::HandleOK("OK [difference found].");
        }
        return true;
    }
    ++mFailures;
    CCVSClientSessThread::HandleError(text);
    // The commands still to answer are read on.
    return !last;
}
