// Files being edited: the base copy of each lives in CVS.sandboxinfo/Base of
// its folder while the edit lasts, with both forks and its dates.
#include "filesystem/FileSystemUtils.h"
#include "foundation/Log.h"
#include "sandbox/CVSVInfTree.h"
#include "sandbox/InfoFile.h"

namespace {

// The folder that holds the base copies of the files being edited; it sits beside the sandbox
// information file.
constexpr char kBaseFolderName[] = "Base";

char const* Text(CString const& s)
{
    // Maps a null CString to an empty C string, so the file-system calls and the log format never
    // get a null pointer.
    return s.IsNull() ? "" : s.c_str();
}

// Deletes a file even when it is locked or read-only.
OSErr ForceDelete(FSSpec const& spec)
{
    // Write access and the lock are cleared first. Failures of those two steps are ignored, and
    // only the result of the delete itself is returned.
    unsigned short mode = 0;
    if (GetAccessPrivilegesBin(spec, mode) == 0)
        SetAccessPrivilegesBin(spec, 0700);
    (void)FSpRstFLock(spec);
    return FSpDelete(spec);
}

} // namespace

OSErr CCVSVInfTree::MakeBaseDirFSSpec(FSSpec& out)
{
    // Only a file node whose parent is a folder has a base location; anything else gives paramErr.
    if (!FW_CHECK(!IsDir() && mParent && mParent->IsDir()))
        return paramErr;
    FSSpec info;
    OSErr err = mParent->SandboxInfoFileFSSpec(info, true);
    // A missing information file (fnfErr) is accepted because only its volume and parent ID are
    // used, so Base is looked up in the folder that would hold that file.
    if (err != noErr && err != fnfErr)
        return err;
    err = FSMakeFSSpec(info.vRefNum, info.parID, kBaseFolderName, &out);
    // A missing Base folder is created here, so callers always get a folder that exists.
    if (err == fnfErr) {
        int32_t dirID = 0;
        err = FSpDirCreate(out, 0, &dirID);
        if (err != noErr)
            return err;
        return noErr;
    }
    if (err != noErr)
        return err;
    int16_t v = 0;
    int32_t d = 0;
    if (FSpGetDirID(out, &v, &d) != noErr)
        return -1; // a "Base" that is no folder
    return noErr;
}

OSErr CCVSVInfTree::MakeBaseFileFSSpec(FSSpec& out)
{
    FSSpec base;
    OSErr err = MakeBaseDirFSSpec(base);
    if (err != noErr)
        return err;
    int16_t v = 0;
    int32_t d = 0;
    // The directory ID is needed because the base copy is addressed as a child of Base under the
    // node's own name.
    if ((err = FSpGetDirID(base, &v, &d)) != noErr)
        return err;
    return FSMakeFSSpec(v, d, Text(mName), &out);
}

bool CCVSVInfTree::BaseCopyDiffers()
{
    // Only a file that is being edited and is marked modified can differ. A missing base copy also
    // counts as no difference.
    if (IsDir() || mBaseRevision.Empty() || !IsModified())
        return false;
    FSSpec base;
    SCatInfo info;
    if (MakeBaseFileFSSpec(base) != noErr || FSpGetCatInfo(base, &info) != noErr)
        return false;
    // Only the modification dates are compared, so any mismatch counts, whether earlier or later.
    return info.modDate != mModDate;
}

OSErr CCVSVInfTree::DoEdit()
{
    // Returns -1 when the file is already being edited, so a second edit never overwrites the
    // saved base copy.
    if (!mBaseRevision.Empty() || !FW_CHECK(!IsDir() && mParent))
        return -1;
    // The cached watchers and editors lists are dropped because the edit changes them.
    TellWatchers(nullptr);
    TellEditors(nullptr);
    FSSpec baseDir, file, oldBase;
    OSErr err = MakeBaseDirFSSpec(baseDir);
    if (err != noErr)
        return err;
    if ((err = FileFSSpec(file)) != noErr)
        return err;
    // A leftover base copy with the same name is removed first, so the copy below does not collide
    // with it.
    if (MakeBaseFileFSSpec(oldBase) == noErr) {
        err = ForceDelete(oldBase);
        if (err != noErr)
            return err;
    }
    int16_t v = 0;
    int32_t d = 0;
    if ((err = FSpGetDirID(baseDir, &v, &d)) != noErr)
        return err;
    if ((err = FSpCopyFileLongFSSpec(file, CLongFSSpec(mName, v, d))) != noErr)
        return err;
    unsigned short mode = 0;
    // Adds write permission for the owner to the working file and keeps the other permission bits.
    if (GetAccessPrivilegesBin(file, mode) == 0)
        SetAccessPrivilegesBin(file, static_cast<unsigned short>(mode | 0200));
    // The base fields keep the revision, date and needs-update state from the start of the edit;
    // DoUnedit copies them back.
    mBaseRevision = mRevision;
    mBaseDate = mCVSDate;
    mBaseNeedsUpdate = mNeedsUpdate;
    // The folder's information file must be written again, and the node's file information is
    // reread after the disk changes.
    mParent->MarkUnsaved();
    mParent->RereadFileInfo(mName);
    return noErr;
}

OSErr CCVSVInfTree::DoUnedit(CString const& user)
{
    if (mBaseRevision.Empty() || !FW_CHECK(!IsDir() && mParent))
        return -1;
    // The cached lists are out of date once the edit ends; the editors and
    // watchers commands fetch them again.
    TellEditors(nullptr);
    TellWatchers(nullptr);
    // A diff against the base no longer applies once the working file is replaced, so its slot is
    // cleared.
    if (ModifiedRelativeToBase())
        SetSpec(kSpecDiff, nullptr);
    FSSpec file, base, folder;
    // The working file makes way for the base copy only when there is one:
    // without it the user's file stays as it is and only the edit ends.
    OSErr err = MakeBaseFileFSSpec(base);
    if (err == fnfErr) {
        GLogPrintf(kLogNotable, "Warning: base revision missing for file \xD2%s\xD3. Unediting anyway.", Text(mName));
    } else if (err != noErr) {
        return err;
    } else {
        // The base copy already has the file's name, so moving it into the file's folder puts it
        // in place of the deleted working file.
        if ((err = GetDirLocation(static_cast<int32_t>(mParent->DirID()), &folder)) != noErr)
            return err;
        err = FileFSSpec(file);
        if (err == noErr) {
            err = ForceDelete(file);
            if (err != noErr)
                return err;
        } else if (err != fnfErr) {
            return err;
        }
        if ((err = FSpCatMove(base, folder)) != noErr)
            return err;
    }
    // The state comes back from the base fields even when the base copy was missing, so the edit
    // ends once the disk steps have not failed.
    mRevision = mBaseRevision;
    mBaseRevision = "";
    mCVSDate = mBaseDate;
    mBaseDate = 0;
    mNeedsUpdate = mBaseNeedsUpdate;
    mBaseNeedsUpdate = 0;
    mParent->MarkUnsaved();
    mParent->RereadFileInfo(mName);
    return noErr;
}

OSErr CCVSVInfTree::DiscardBaseInfo(CString const& user)
{
    // A file that is not being edited is not an error here, because there is nothing to discard.
    if (mBaseRevision.Empty() || !FW_CHECK(!IsDir() && mParent))
        return noErr;
    TellEditors(nullptr);
    TellWatchers(nullptr);
    // The base fields are cleared before the base copy is deleted, so the edit state ends even
    // when the delete fails.
    mBaseRevision = "";
    mBaseDate = 0;
    mBaseNeedsUpdate = 0;
    mParent->MarkUnsaved();
    FSSpec base;
    OSErr err = MakeBaseFileFSSpec(base);
    if (err == noErr)
        err = ForceDelete(base);
    SetSpec(kSpecDiff, nullptr);
    mParent->RereadFileInfo(mName);
    // Returns the error from locating or deleting the base copy. A missing copy comes back as the
    // lookup's error, even though the state is already cleared.
    return err;
}
