// The default handlers of the responses that change the sandbox: entries,
// folder states, removals, notifications, and the dispatch of the file
// responses to the receipt (Receive.cpp).
//
// Every handler reads all the lines its response carries before it decides
// anything, so that a refused or failed response leaves the stream at the
// next response.

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/CVSClientThread.h"
#include "engine/EngineErrors.h"
#include "engine/PathNames.h"
#include "engine/RequestText.h"
#include "filesystem/FileSystemUtils.h"
#include "foundation/TextUtils.h"
#include "sandbox/InfoFile.h"
#include "transport/HosePipe.h"

namespace {

char const* Text(CString const& s)
{
    return s.c_str() ? s.c_str() : "";
}

} // namespace

// ---------------------------------------------------------------------------
// Lines and paths

CString CCVSClientThread::ReceiveProtocolLine()
{
    std::vector<char> buf(256);
    std::size_t used = 0;
    ReadResponsePart(buf, used, '\n', kMaxProtocolLine, 256);
    // No name, entry, mode or size holds a NUL; one would cut the text short
    // where it is used ("evil\0.txt" as "evil"). As another control byte it
    // is refused wherever a name is checked.
    for (std::size_t i = 0; i < used; ++i)
        if (buf[i] == 0)
            buf[i] = 1;
    return CString(buf.data(), static_cast<int>(used));
}

bool CCVSClientThread::BuildPathName(CString const& localDir, CString& localPath, CString& repositoryDir,
                                     EPathKind expected)
{
    CString const name = ReceiveProtocolLine();
    localPath = "";
    repositoryDir = "";
    CString loc = localDir.IsNull() ? CString("") : localDir;
    CString rep = name;
    for (CString* s : {&loc, &rep}) {
        CString before = *s;
        if (NormalizePath(*s) > 0 && !s->Empty())
            GLogPrintf(kLogWarning, "Normalized path \xD2%s\xD3 to \xD2%s\xD3.", before.c_str(), s->c_str());
    }
    std::optional<SServerPath> const p = ServerPathToLocal(Text(localDir), Text(name), Text(AskRoot()));
    if (!p || (expected == EPathKind::kFile && p->folder) || (expected == EPathKind::kFolder && !p->folder)) {
        GLogPrintf(kLogError, "URGENT WARNING - unexpected path: \xD2%s\xD3 \xD2%s\xD3.", Text(localDir), Text(name));
        GLogPrintf(kLogError, "The server's path is refused: it leaves the folder worked in, names no item or an item "
                              "of the wrong kind.");
        return false;
    }
    localPath = p->localPath.c_str();
    repositoryDir = p->repositoryDir.c_str();
    return true;
}

bool CCVSClientThread::FolderResponseRefused(CString const&)
{
    // The folder state cannot be brought in line: what follows would work on
    // a sandbox that does not say what the server thinks.
    return !HandleError(CString(""));
}

// ---------------------------------------------------------------------------
// The table's handlers

bool CCVSClientThread::OnCheckedIn(CString const& name, CString const& args)
{
    CString localPath, repositoryDir;
    bool const ok = BuildPathName(args, localPath, repositoryDir, EPathKind::kFile);
    CString const entry = ReceiveProtocolLine();
    if (ok)
        CheckedinOrNewentry(localPath, repositoryDir, entry, name == "Checked-in");
    return false;
}

bool CCVSClientThread::OnRemoved(CString const& name, CString const& args)
{
    CString localPath, repositoryDir;
    if (BuildPathName(args, localPath, repositoryDir, EPathKind::kFile))
        (void)RemoveFile(localPath, repositoryDir, name == "Removed");
    return false;
}

bool CCVSClientThread::OnFile(CString const& name, CString const& args)
{
    CString localPath, repositoryDir;
    bool const ok = BuildPathName(args, localPath, repositoryDir, EPathKind::kFile);
    unsigned short kind = 0;
    if (name == "Created")
        kind = kReceiveUpToDate | kReceiveMustBeNew;
    else if (name != "Merged")
        kind = kReceiveUpToDate;
    (void)ReceiveCVSFile(localPath, repositoryDir, kind, ok);
    return false;
}

bool CCVSClientThread::OnCopyFile(CString const&, CString const& args)
{
    CString localPath, repositoryDir;
    bool const ok = BuildPathName(args, localPath, repositoryDir, EPathKind::kFile);
    // The server's name for the copy is read and not used.
    CString const newName = ReceiveProtocolLine();
    if (ok)
        (void)BackupExistingFile(localPath, repositoryDir, newName);
    return false;
}

bool CCVSClientThread::OnFolderState(CString const& name, CString const& args)
{
    CString localPath, repositoryDir;
    bool const ok = BuildPathName(args, localPath, repositoryDir, EPathKind::kFolder);
    CString tag("");
    if (name == "Set-sticky")
        tag = ReceiveProtocolLine();
    if (!ok)
        return FolderResponseRefused(name);
    if (name == "Set-sticky" && tag.Empty()) {
        GLogPrintf(kLogError, "Set-sticky without a tag for folder \xD2%s\xD3 ignored.", localPath.c_str());
        return false;
    }
    if (HasControlByte(tag)) {
        // It would be written into the information file as it is.
        GLogPrintf(kLogError, "The sticky tag for folder \xD2%s\xD3 holds a control character; refused.",
                   localPath.c_str());
        return FolderResponseRefused(name);
    }
    if (!SetOrClear(name, localPath, repositoryDir, tag))
        return FolderResponseRefused(name);
    return false;
}

bool CCVSClientThread::OnNotified(CString const&, CString const& args)
{
    CString localPath, repositoryDir;
    if (BuildPathName(args, localPath, repositoryDir, EPathKind::kFile))
        EditOrUneditFile(localPath);
    return false;
}

// ---------------------------------------------------------------------------
// Entries and folder states

void CCVSClientThread::CheckedinOrNewentry(CString const& localPath, CString const& repositoryDir,
                                           CString const& entryLine, bool checkedIn)
{
    CString name, revision, conflict, options, tag;
    CString dir, fileName;
    SplitPath(localPath, dir, fileName);
    // A control byte would go into the information file as it is, where a
    // line end in it makes records of its own.
    if (HasControlByte(entryLine) ||
        DecodeCVSEntry(entryLine, name, revision, conflict, options, tag) == kBadCVSEntry || name != fileName) {
        GLogPrintf(kLogError, "Entry \xD2%s\xD3 for file \xD2%s\xD3 ignored. [malformed entry]", Text(entryLine),
                   localPath.c_str());
        mModeText = CString();
        return;
    }
    CCVSVInfTree* node = mVInfBase ? mVInfBase->FindFile(localPath) : nullptr;
    if (node && node->IsDir()) {
        GLogPrintf(kLogError, "Entry for file \xD2%s\xD3 ignored. [there is a folder in the way]", localPath.c_str());
        mModeText = CString();
        return;
    }
    if (checkedIn)
        DiscardBaseInfo(localPath);
    if (!mModeText.IsNull() && node) {
        FSSpec spec;
        if (node->FileFSSpec(spec) == noErr)
            (void)SetPrivileges(spec, localPath, mModeText);
        mModeText = CString();
    }
    unsigned long date = 0;
    if (node)
        date = checkedIn && revision != "0" ? node->mModDate : node->mCVSDate;
    else
        GLogPrintf(kLogWarning, "The server named file \xD2%s\xD3, which the sandbox does not list; recorded as it is.",
                   localPath.c_str());
    UpdateCVS(localPath, repositoryDir, CString(""), revision, conflict, options, tag, date, nullptr);
    if (!mModeText.IsNull()) {
        // The node is new: the mode goes to the file it found.
        FSSpec spec;
        node = mVInfBase ? mVInfBase->FindFile(localPath) : nullptr;
        if (node && node->FileFSSpec(spec) == noErr) {
            (void)SetPrivileges(spec, localPath, mModeText);
            (void)mVInfBase->RereadFileInfo(localPath);
        }
        mModeText = CString();
    }
}

bool CCVSClientThread::SetOrClear(CString const& responseName, CString const& localPath, CString const& repositoryDir,
                                  CString const& tag)
{
    if (!mVInfBase)
        return true;
    FSSpec folder;
    CString const dummy = localPath == "." ? CString("dummy") : localPath + "/dummy";
    short const err = OpenPath(static_cast<short>(mVInfBase->VRefNum()), mVInfBase->DirID(), dummy.c_str(), &folder);
    if (err != noErr && err != fnfErr) {
        GLogPrintf(kLogWarning, "Failed to access folder \xD2%s\xD3. [error = %hd]", localPath.c_str(), err);
        return true;
    }
    CCVSVInfTree* node = mVInfBase->FindFile(localPath);
    bool const existed = node != nullptr;
    std::string path;
    if (GetDirPath(folder.parID, path) == noErr && (!node || !node->IsCVSDir())) {
        EInfoLookup const look = LookUpInfoFile(path);
        if (look == kInfoCurrent || look == kInfoOldLayout) {
            GLogPrintf(kLogSerious, "There is a CVS file in the way in folder \xD2%s\xD3.", localPath.c_str());
            return false;
        }
    }
    int const r = mVInfBase->Mkdir(localPath, repositoryDir, AskRoot(), AskUser(), AskHost(), AskPort());
    if (existed)
        (void)mVInfBase->MarkCVSFileDirty(localPath, true);
    if (r != 0) {
        GLogPrintf(kLogError, "Failed to %s folder \xD2%s\xD3. [error = %hd]", responseName.c_str(), localPath.c_str(),
                   static_cast<short>(errno));
        return true;
    }
    if (responseName == "Set-sticky")
        (void)mVInfBase->TagFileOrDir(localPath, tag);
    else if (responseName == "Clear-sticky")
        (void)mVInfBase->TagFileOrDir(localPath, CString(""));
    else if (responseName == "Set-static-directory")
        (void)mVInfBase->SetStatic(localPath, true);
    else if (responseName == "Clear-static-directory")
        (void)mVInfBase->SetStatic(localPath, false);
    else {
        FW_FAIL("Don't know what to do.");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The handler operations

void CCVSClientThread::UpdateCVS(CString const& localPath)
{
    if (!mVInfBase)
        return;
    (void)mVInfBase->MarkCVSFileDirty(localPath, false);
    if (mSaveAtOnce) {
        mVInfBase->SaveCVS(localPath);
        mSaveAtOnce = false;
    }
}

int CCVSClientThread::UpdateCVS(CString const& localPath, CString const& repositoryDir, CString const& storage,
                                CString const& revision, CString const& conflict, CString const& options,
                                CString const& tag, unsigned long cvsDate, CRBLResolverBase* resolver)
{
    if (!mVInfBase) {
        delete resolver;
        return 0;
    }
    CString folder, name;
    SplitPath(localPath, folder, name);
    if (mVInfBase->Mkdir(folder.Empty() ? CString(".") : folder, repositoryDir, AskRoot(), AskUser(), AskHost(),
                         AskPort()) != 0) {
        GLogPrintf(kLogError, "Failed to create folder \xD2%s\xD3. [error = %s]", folder.c_str(), std::strerror(errno));
        delete resolver;
        return 0;
    }
    CString baseRevision("");
    unsigned long baseDate = 0;
    bool baseNeedsUpdate = false;
    if (CCVSVInfTree const* node = mVInfBase->FindFile(localPath)) {
        baseRevision = node->mBaseRevision;
        baseDate = node->mBaseRevision.Empty() ? 0 : node->mBaseDate;
        baseNeedsUpdate = node->mBaseNeedsUpdate != 0;
    }
    if (mVInfBase->AddCVSInfoFile(localPath, storage, revision, conflict, options, tag, baseRevision, cvsDate, false,
                                  baseDate, baseNeedsUpdate, resolver) != 0) {
        GLogPrintf(kLogError, "Failed to store CVS info for file \xD2%s\xD3. [error = %s]", localPath.c_str(),
                   std::strerror(errno));
        return 0;
    }
    (void)mVInfBase->RereadFileInfo(localPath);
    (void)mVInfBase->UnLose(localPath);
    (void)mVInfBase->SetSpec(eNumSpecs, localPath, nullptr);
    UpdateCVS(localPath);
    return 0;
}

OSErr CCVSClientThread::RemoveFile(CString const& localPath, CString const& repositoryDir, bool deleteFile)
{
    if (!mVInfBase)
        return noErr;
    // "Removed" deletes only what the server has a copy of: a file the
    // sandbox lists in CVS and that was not changed since it was brought up
    // to date. A real server never names any other (a modified file gets a
    // conflict message instead), so a file that is not in CVS or holds the
    // user's changes is kept, as a file not in CVS.
    char const* keptBecause = nullptr;
    if (deleteFile) {
        (void)mVInfBase->RereadFileInfo(localPath);
        CCVSVInfTree const* node = mVInfBase->FindFile(localPath);
        if (!node || !node->InCVS())
            keptBecause = "it is not in CVS";
        else if (node->mLost == 0 && node->IsModified())
            keptBecause = "it has been modified";
    }
    UpdateCVS(localPath, repositoryDir, CString(""), CString(""), CString(""), CString(""), CString(""), 0, nullptr);
    FSSpec spec;
    OSErr err = OpenPath(static_cast<short>(mVInfBase->VRefNum()), mVInfBase->DirID(), localPath.c_str(), &spec);
    if (err == noErr) {
        SCatInfo info;
        if (FSpGetCatInfo(spec, &info) == noErr && info.isFolder) {
            GLogPrintf(kLogError, "File \xD2%s\xD3 not deleted. [there is a folder in the way]", localPath.c_str());
            err = 1;
        } else if (deleteFile && keptBecause) {
            GLogPrintf(kLogError, "File \xD2%s\xD3 not deleted. [%s]", localPath.c_str(), keptBecause);
            mViewUpdateKind = kViewRescan;
            return noErr;
        } else if (deleteFile) {
            err = FSpDelete(spec);
            if (err != noErr)
                GLogPrintf(kLogError, "File \xD2%s\xD3 not deleted. [error = %hd]", localPath.c_str(), err);
        } else {
            // "Remove-entry": the server thinks the file gone; what is there now
            // was made since and is kept, as a file not in CVS.
            return noErr;
        }
    } else if (err != fnfErr && err != 1) {
        GLogPrintf(kLogError, "File \xD2%s\xD3 not deletable. [error = %hd]", localPath.c_str(), err);
    }
    if (err != noErr && err != fnfErr)
        mViewUpdateKind = kViewRescan;
    else
        (void)mVInfBase->MarkDeleted(localPath, true);
    return err;
}

void CCVSClientThread::EditOrUneditFile(CString const& localPath)
{
    GLogPrintf(kLogError, "Received and ignored notify response for file \xD2%s\xD3.", localPath.c_str());
}

bool CCVSClientThread::DiscardBaseInfo(CString const&)
{
    return false;
}

OSErr CCVSClientThread::SetPrivileges(FSSpec const& file, CString const& localPath, CString const& mode)
{
    unsigned short bits = PrivsString2Bits(mode) & 0xFFED;
    CCVSVInfTree const* node = mVInfBase ? mVInfBase->FindFile(localPath) : nullptr;
    if (node && !node->mBaseRevision.Empty())
        bits |= 0x80;
    return static_cast<OSErr>(SetAccessPrivilegesBin(file, bits));
}

namespace {

// Writes the unsaved information files of the CVS folders at and below
// `node`; folders that are not CVS folders are passed through.
void SaveUnsaved(CCVSVInfTree* node)
{
    if (!node || !node->IsDir())
        return;
    if (node->IsCVSDir() && node->mParent) {
        node->SaveDir(true, true);
        return;
    }
    for (CCVSVInfTree* child : node->Contents()->mChildren)
        SaveUnsaved(child);
}

} // namespace

void CCVSClientThread::FlushCVSTree()
{
    SaveUnsaved(mVInfBase);
}
