/*
 * Builds the release request and carries out the deletion that follows it. Before the operation,
 * CollectReleaseItems walks the tree, writes the lines for the selected CVS folders and counts
 * their modified files. The thread sends "release" and records which final answer came. Its
 * destructor then calls DeleteReleasedItems, which finds the selected folders again and hands each
 * one to DeleteFolder for removal from the bottom up.
 */
#include "operations/CVSRelease.h"

#include "engine/CVSJob.h"
#include "foundation/Log.h"
#include "session/CVSSession.h"

CCVSRelease::CCVSRelease(CCVSSession* session, CCVSJob* job, CLoginProfile const& profile)
    : CCVSClientSessThread(session, job, profile)
{
}

CCVSRelease::~CCVSRelease()
{
    CCVSSession* const session = Session();
    // Nothing is deleted when Released() is false, or when the session, its tree or the base node
    // is missing.
    if (!Released() || !session || !session->Top() || !VInfParent())
        return;
    CCVSVInfTree* baseDir = nullptr;
    DeleteReleasedItems(VInfParent(), baseDir);
    if (session->Top()->mSelected) {
        // The whole sandbox is gone: so is its session.
        if (CCVSSession* s = ForgetSession())
            s->Dispose();
    } else {
        // Only part of the tree went, so the view is rebuilt from the disk rather than from the
        // tree.
        mViewUpdateKind = kViewRescan;
    }
}

void CCVSRelease::SendCommand()
{
    Send("release\n");
    mCommandSent = true;
}

bool CCVSRelease::HandleOK(CString const& text)
{
    mServerOK = true;
    return CCVSClientSessThread::HandleOK(text);
}

bool CCVSRelease::HandleError(CString const& text)
{
    mServerError = true;
    return CCVSClientSessThread::HandleError(text);
}

void CCVSRelease::DeleteReleasedItems(CCVSVInfTree* node, CCVSVInfTree*& baseDir)
{
    if (!node || !node->IsDir())
        return;
    if (node->mSelected) {
        // All selected folders must share one parent, as CollectReleaseItems also requires; a
        // selected folder under another parent stays on disk.
        if (!FW_CHECK_MSG(!baseDir || baseDir == node->Parent(),
                          "!(!outBaseDir || outBaseDir == inVInfTree->Parent())"))
            return;
        baseDir = node->Parent();
        DeleteFolder(node);
        // A selected folder is deleted as a whole, so the walk does not go down into it.
        return;
    }
    CDirData* dir = node->Contents();
    for (int i = 0; dir && i < dir->mChildren.Count(); ++i)
        if (dir->mChildren[i]->IsDir())
            DeleteReleasedItems(dir->mChildren[i], baseDir);
}

void CCVSRelease::DeleteFolder(CCVSVInfTree* node)
{
    bool const folder = node->IsDir();
    // A folder outside CVS is left along with everything below it, and a file with an empty
    // revision is left as well.
    if (folder ? !node->IsCVSDir() : node->mRevision.Empty())
        return;
    if (folder) {
        CDirData* dir = node->Contents();
        // Children go first, so a folder's sandbox information and the folder itself are handled
        // only after their contents.
        for (int i = 0; dir && i < dir->mChildren.Count(); ++i)
            DeleteFolder(dir->mChildren[i]);
        OSErr const err = node->EraseSandboxInfo();
        // Sandbox information that is already missing (fnfErr) is not treated as a failure.
        if (err != noErr && err != fnfErr)
            FW_ASSERT_VAL(err);
    } else {
        // Added but never committed: the repository holds no copy of it.
        if (node->mRevision == "0" || node->mLost)
            return;
    }
    FSSpec spec{};
    OSErr err = node->FileFSSpec(spec);
    if (err == fnfErr)
        return;
    if (err != noErr) {
        FW_ASSERT_VAL(err);
        return;
    }
    if (!folder) {
        // A file written after the user confirmed has not been counted.
        SCatInfo info;
        if (FSpGetCatInfo(spec, &info) != noErr)
            return;
        if (info.modDate != node->mModDate) {
            GLogPrintf(kLogWarning, "\xD2%s\xD3 changed after the release was confirmed and is kept.",
                       node->mName.c_str());
            return;
        }
    }
    // FSpDelete refuses a folder that still holds kept items with fBsyErr, so such a folder stays
    // in place without an assertion.
    err = FSpDelete(spec);
    if (err != noErr && err != fBsyErr && err != fnfErr)
        FW_ASSERT_VAL(err);
}

unsigned long CollectReleaseItems(CCVSVInfTree* node, CCVSVInfTree*& baseDir, CCVSJob& job)
{
    // Only CVS folders take part; a file or a folder outside CVS adds no lines and counts 0.
    if (!node || !node->IsCVSDir())
        return 0;
    if (!node->mSelected) {
        unsigned long n = 0;
        CDirData* dir = node->Contents();
        for (int i = 0; dir && i < dir->mChildren.Count(); ++i)
            if (dir->mChildren[i]->IsDir())
                n += CollectReleaseItems(dir->mChildren[i], baseDir, job);
        return n;
    }
    CCVSVInfTree* const parent = node->mParent;
    // The first selected folder writes the Directory line and the repository line of the common
    // parent; every later one must have that same parent.
    if (baseDir) {
        if (!FW_CHECK_MSG(baseDir == parent, "!(!outBaseDir || outBaseDir == inVInfTree->Parent())"))
            return 0;
    } else {
        baseDir = parent;
        job.AddLine("Directory .\n");
        if (!parent || !parent->IsCVSDir())
            job.AddLine(node->CVSRoot() + "\n");
        else
            job.AddLine(parent->CVSRoot() + "/" + parent->CVSRepository() + "\n");
    }
    job.AddLine(CString("Argument ") + node->mName + "\n");
    // Modified files are counted only inside selected folders, and the counts of siblings are
    // summed: two selected folders holding 2 and 3 modified files return 5.
    return node->CountModified();
}
