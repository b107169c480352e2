/*
 * Applies edits to the in-memory sandbox tree: creating and removing nodes by path, recording CVS
 * folder and file entries, and setting flags such as lost, deleted, tagged, static and touched.
 * Paths are resolved by FindFile from the node the call is made on; most entry points return 0 on
 * success and -1 or 1 on failure, often with errno set. A change to what a folder stores calls
 * MarkUnsaved on that folder, clearing its saved flag. Pruning and weeding walk children from the
 * end so removals leave the indices still to be visited intact.
 */
#include "sandbox/CVSVInfTree.h"

#include "filesystem/FileSystemUtils.h"
#include "filesystem/FSItemOperations.h"
#include "foundation/Log.h"
#include "foundation/TextUtils.h"

#include <cerrno>
#include <cstring>
#include "sandbox/CVSVInfTreePrivate.h"

using namespace fw::vinftree;

// ---- Edits ------------------------------------------------------------------------

void CCVSVInfTree::MarkUnsaved()
{
    // Only folders carry a saved flag; on a file this does nothing, so callers mark the parent
    // instead.
    if (mContents)
        mContents->mSaved = 0;
}

CCVSVInfTree* CCVSVInfTree::CreateFile(CString const& path)
{
    CString dir, name;
    SplitPath(path, dir, name);
    CCVSVInfTree* folder = FindFile(dir);
    // The parent must be an existing folder node; a missing one or a file on the way gives
    // ENOTDIR.
    if (!folder || !folder->mContents) {
        errno = ENOTDIR;
        return nullptr;
    }
    if (IsDotName(name)) {
        errno = kVInfNoSuchItem;
        return nullptr;
    }
    // An existing child of any kind is returned as is, so repeated calls give the same node; a
    // folder returned here is refused later by AddCVSInfoFile.
    if (CCVSVInfTree* existing = folder->FindChild(name))
        return existing;
    auto* node = new CCVSVInfTree(name, CString(""), folder);
    folder->InsertChild(node);
    folder->MarkUnsaved();
    return node;
}

int CCVSVInfTree::Mkdir(CString const& path, CString const& repository, CString const& root, CString const& user,
                        CString const& host, unsigned short port)
{
    CString dir, name;
    SplitPath(path, dir, name);
    // "." is allowed and means the folder at dir itself, which only receives CVS settings below.
    if (name.Empty() || name == "..") {
        errno = kVInfNoSuchItem;
        return -1;
    }
    CCVSVInfTree* folder = FindFile(dir);
    if (!folder || !folder->mContents) {
        errno = ENOTDIR;
        return -1;
    }
    CCVSVInfTree* created = nullptr;
    if (name != ".") {
        CCVSVInfTree* child = folder->FindChild(name);
        if (child && child->IsCVSDir())
            return 0; // keeps its settings
        if (child && child->IsDir())
            created = child; // becomes a CVS folder below
        if (child && !child->IsDir()) {
            errno = ENOTDIR; // a file or a link is in the way
            return -1;
        }
        // The folder must already exist on disk, since its volume and directory IDs are looked up,
        // not created; the lookup error becomes errno.
        if (!child) {
            short vRefNum = 0;
            long dirID = 0;
            const short err = GetFolderVolAndDir(static_cast<short>(folder->mContents->mVRefNum),
                                                 folder->mContents->mDirID, name, vRefNum, dirID);
            if (err != noErr) {
                errno = err;
                return -1;
            }
            created = new CCVSVInfTree(name, folder);
            folder->MarkUnsaved();
            folder->InsertChild(created);
            created->SetMacFolder(vRefNum, dirID);
            created->mLost = 0;
        }
    }
    // Without a repository only the plain folder node is made and 0 is returned.
    if (repository.Empty())
        return 0;
    const int result = AddCVSInfoDir(path, repository, root, user, host, port);
    // A new CVS folder needs an information file of its own, even when nothing
    // else ever marks it.
    if (result == 0 && created)
        created->MarkUnsaved();
    return result;
}

int CCVSVInfTree::AddCVSInfoDir(CString const& path, CString const& repository, CString const& root,
                                CString const& user, CString const& host, unsigned short port)
{
    // Returns 1 when root or repository is empty or the path is not a folder, 0 after the settings
    // are stored.
    if (root.Empty() || repository.Empty())
        return 1;
    CCVSVInfTree* ds = FindFile(path);
    if (!FW_CHECK(ds && ds->IsDir()))
        return 1;
    // All five settings are replaced together, so an empty user or host clears the old value.
    ds->mContents->mCVSRoot = root;
    ds->mContents->mCVSRepository = repository;
    ds->mContents->mCVSUser = user;
    ds->mContents->mCVSHost = host;
    ds->mContents->mCVSPort = port;
    return 0;
}

int CCVSVInfTree::AddCVSInfoFile(CString const& path, CString const& storage, CString const& revision,
                                 CString const& conflict, CString const& options, CString const& tag,
                                 CString const& baseRevision, unsigned long cvsDate, bool needsUpdate,
                                 unsigned long baseDate, bool baseNeedsUpdate, CRBLResolverBase* resolver)
{
    // Because CreateFile returns an existing node, this also overwrites an existing entry in
    // place.
    CCVSVInfTree* file = CreateFile(path);
    if (!file)
        return 1;
    if (file->mContents) { // a folder takes no file entry
        errno = EISDIR;
        return 1;
    }
    // An empty storage letter leaves the current encoding unchanged.
    file->TellEncoding(storage);
    file->mRevision = revision;
    file->mTag = tag;
    file->mBaseRevision = baseRevision;
    file->mConflict = conflict;
    file->mOptions = options;
    file->mCVSDate = cvsDate;
    file->mTouched = 0;
    file->mBaseDate = baseDate;
    file->mNeedsUpdate = needsUpdate ? 1 : 0;
    file->mBaseNeedsUpdate = baseNeedsUpdate ? 1 : 0;
    // The file takes ownership of a different resolver and frees the old one; passing null drops
    // any pending resolver.
    if (resolver != file->Resolver()) {
        // Conflicts left by an earlier update whose diff never came: its repo
        // file and backup stay, listed in its description file.
        if (file->Resolver() && resolver)
            GLogPrintf(kLogWarning,
                       "Earlier resource conflicts of \xD2%s\xD3 are replaced by new ones; see its conflict "
                       "description file.",
                       file->mName.c_str());
        SAttached& attached = file->Attached();
        attached.resolver.reset(resolver);
    }
    file->DropIconSuiteRef();
    return 0;
}

int CCVSVInfTree::Unlink(CString const& path)
{
    CString dir, name;
    SplitPath(path, dir, name);
    CCVSVInfTree* folder = FindFile(dir);
    if (!folder || !folder->mContents) {
        errno = ENOTDIR;
        return -1;
    }
    CCVSVInfTree* child = folder->FindChild(name);
    if (!child) {
        errno = ENOENT;
        return -1;
    }
    // Detached before being deleted so the folder's list never holds the freed pointer.
    folder->DetachChild(child);
    delete child;
    folder->MarkUnsaved();
    return 0;
}

int CCVSVInfTree::UnLose(CString const& path)
{
    CCVSVInfTree* node = FindFile(path);
    if (!node) {
        errno = kVInfNoSuchItem;
        return -1;
    }
    node->mLost = 0;
    return 0;
}

int CCVSVInfTree::MarkDeleted(CString const& path, bool deleted)
{
    CCVSVInfTree* node = FindFile(path);
    if (!node) {
        errno = kVInfNoSuchItem;
        return -1;
    }
    // Only flags the node; it stays in the tree until RemoveDeletedNodes runs, and no folder is
    // marked unsaved here.
    node->mDeleted = deleted ? 1 : 0;
    return 0;
}

void CCVSVInfTree::RemoveDeletedNodes()
{
    // Must be called on a node with a parent, so the root can never remove itself this way.
    if (!FW_CHECK(mParent))
        return;
    // A deleted node detaches and frees itself, then returns at once because this object no longer
    // exists.
    if (mDeleted) {
        CCVSVInfTree* parent = mParent;
        if (parent->mContents && parent->DetachChild(this)) {
            parent->MarkUnsaved();
            delete this;
        }
        return;
    }
    if (!mContents)
        return;
    TPtrArray<CCVSVInfTree>& children = mContents->mChildren;
    for (int i = children.Count() - 1; i >= 0; --i) {
        CCVSVInfTree* child = children[i];
        if (child->mDeleted) {
            children.remove(i, 1);
            MarkUnsaved();
        } else if (child->mContents) {
            child->RemoveDeletedNodes();
        }
    }
}

int CCVSVInfTree::MarkCVSFileDirty(CString const& path, bool isFolder)
{
    CCVSVInfTree* node = FindFile(path);
    if (!node) {
        errno = ENOENT;
        return -1;
    }
    // For a file the containing folder is marked; a root node passed as a file has no parent and
    // gives ENOTDIR.
    CCVSVInfTree* folder = isFolder ? node : node->mParent;
    if (!folder) {
        errno = ENOTDIR;
        return -1;
    }
    if (!folder->IsCVSDir()) {
        errno = kVInfNotCVSFolder;
        return -1;
    }
    folder->MarkUnsaved();
    return 0;
}

int CCVSVInfTree::TagFileOrDir(CString const& path, CString const& tag)
{
    CCVSVInfTree* node = FindFile(path);
    if (!node) {
        errno = kVInfNoSuchItem;
        return -1;
    }
    // Null and empty count as the same tag, so swapping one for the other is no change.
    const bool changed = !SameText(node->mTag, tag);
    node->mTag = tag.Empty() ? CString("") : tag;
    // Only a folder is marked unsaved, and only when its tag text changed; a file's new tag does
    // not mark its parent.
    if (node->mContents && changed)
        node->MarkUnsaved();
    return 0;
}

int CCVSVInfTree::SetStatic(CString const& path, bool isStatic)
{
    CCVSVInfTree* node = FindFile(path);
    // A missing path and a path that is not a CVS folder both report kVInfNotCVSFolder.
    if (!node || !node->IsCVSDir()) {
        errno = kVInfNotCVSFolder;
        return -1;
    }
    const unsigned char value = isStatic ? 1 : 0;
    if (node->mContents->mStatic != value) {
        node->mContents->mStatic = value;
        node->MarkUnsaved();
    }
    return 0;
}

void CCVSVInfTree::TellEncoding(CString const& letter)
{
    // "d" gives data fork, "a" AppleSingle and "r" RBL; an empty letter returns early and any
    // other fails a check, leaving storage as it was.
    if (letter.Empty())
        return;
    if (letter == "d")
        mStorage = kStorageDataFork;
    else if (letter == "a")
        mStorage = kStorageAppleSingle;
    else if (letter == "r")
        mStorage = kStorageRBL;
    else
        FW_FAIL("Bad file encoding.");
}

int CCVSVInfTree::TellTypeCreator(unsigned long type, unsigned long creator)
{
    if (mContents) {
        errno = EISDIR;
        return -1;
    }
    // A zero type or creator keeps the current value, and the icon reference is dropped only if
    // either actually changed. E.g. a new type with creator 0 changes only the type.
    const unsigned long oldType = mType, oldCreator = mCreator;
    if (type)
        mType = type;
    if (creator)
        mCreator = creator;
    if (mType != oldType || mCreator != oldCreator)
        DropIconSuiteRef();
    return 0;
}

void CCVSVInfTree::TellNeedsUpdate(bool needsUpdate)
{
    mNeedsUpdate = needsUpdate ? 1 : 0;
    // Clearing the flag never clears mBaseNeedsUpdate; setting it on a file with a base revision
    // also sets that flag when RevisionIdOnBranchBefore reports the base before the current
    // revision.
    if (!needsUpdate || mContents || mBaseRevision.Empty())
        return;
    CString base, current;
    if (MakeComparableRevisionId(mBaseRevision, base, false) && MakeComparableRevisionId(mRevision, current, false) &&
        RevisionIdOnBranchBefore(base, current, true))
        mBaseNeedsUpdate = 1;
}

void CCVSVInfTree::TouchTree(bool all)
{
    if (!InCVS())
        return;
    if (!mContents) {
        // Only files carry the flag, set when all is requested or the file is selected and cleared
        // otherwise; nodes outside CVS are left alone.
        mTouched = (all || mSelected) ? 1 : 0;
        return;
    }
    for (CCVSVInfTree* child : mContents->mChildren)
        child->TouchTree(all);
}

unsigned long CCVSVInfTree::AddCVSInfoDirSelected()
{
    // Returns how many folders received CVS settings; a selected plain folder is converted but not
    // descended into, so plain folders nested in it are not converted in the same call.
    if (!mContents)
        return 0;
    if (IsCVSDir()) {
        unsigned long n = 0;
        for (CCVSVInfTree* child : mContents->mChildren)
            n += child->AddCVSInfoDirSelected();
        return n;
    }
    if (!mSelected || !FW_CHECK(mParent && mParent->mContents))
        return 0;
    short vRefNum = 0;
    long dirID = 0;
    if (GetFolderVolAndDir(static_cast<short>(mParent->mContents->mVRefNum), mParent->mContents->mDirID, mName, vRefNum,
                           dirID) != noErr)
        return 0;
    SetMacFolder(vRefNum, dirID);
    // A folder holding sandbox info of its own on disk is refused with an error logged.
    if (VInfTreeHooks().HasOwnInfoFile(this)) {
        GLogPrintf(kLogError,
                   "Folder \xD2%s\xD3 contains CVS sandbox info and therefore cannot be added to repository.",
                   Text(mName));
        return 0;
    }
    // Root, user, host and port come from the parent, and the repository is the parent's with the
    // folder name appended, e.g. parent proj/src and folder lib give proj/src/lib.
    CDirData const& p = *mParent->mContents;
    mContents->mCVSRoot = p.mCVSRoot;
    mContents->mCVSUser = p.mCVSUser;
    mContents->mCVSHost = p.mCVSHost;
    mContents->mCVSPort = p.mCVSPort;
    CString repository(Text(p.mCVSRepository));
    repository += "/";
    repository += Text(mName);
    mContents->mCVSRepository = repository;
    return 1;
}

unsigned long CCVSVInfTree::PruneEmptyFolders(unsigned short depth, bool selectedOnly)
{
    // Depth counts levels still to descend, stopping at 0, and only a folder reached at depth 0
    // may itself be removed; with selectedOnly, a selected folder lifts the restriction for all
    // below it. E.g. depth 1: the children are examined at depth 0 and this folder is skipped.
    if (!IsCVSDir())
        return 0;
    unsigned long sum = 0;
    const unsigned short childDepth = depth ? static_cast<unsigned short>(depth - 1) : 0;
    const bool childSelectedOnly = selectedOnly && !mSelected;
    TPtrArray<CCVSVInfTree>& children = mContents->mChildren;
    // Children go first, so a subfolder already deleted from disk no longer counts as an entry
    // when this folder is read below.
    for (int i = children.Count() - 1; i >= 0; --i)
        sum += children[i]->PruneEmptyFolders(childDepth, childSelectedOnly);
    if (depth != 0 || (!mSelected && selectedOnly))
        return sum;

    const int32_t dirID = static_cast<int32_t>(mContents->mDirID);
    const int16_t vRefNum = static_cast<int16_t>(mContents->mVRefNum);
    CDirReader reader;
    if (reader.Open(dirID) != noErr)
        return sum;
    unsigned long items = 0;
    SDirEntry entry;
    // Counts every directory entry, read or not, until the reader reports no more items.
    for (;;) {
        const OSErr err = reader.Next(entry, false);
        if (err == errFSNoMoreItems)
            break;
        ++items; // an item we cannot name still keeps the folder
    }
    reader.Close();

    CCVSVInfTree* dsStore = FindChild(".DS_Store");
    char const* const names[] = {"CVS", "CVS.sandboxinfo", ".DS_Store"};
    FSSpec present[3];
    bool isPresent[3] = {};
    unsigned long found = 0;
    // found counts which of CVS, CVS.sandboxinfo and .DS_Store exist; the folder goes only if they
    // are its only entries. A .DS_Store with a revision is not looked for, so it keeps the folder.
    for (int i = 0; i < 3; ++i) {
        if (i == 2 && dsStore && !dsStore->mRevision.Empty())
            continue; // under CVS: a file like any other
        isPresent[i] = FSMakeFSSpec(vRefNum, dirID, names[i], &present[i]) == noErr;
        found += isPresent[i] ? 1 : 0;
    }
    if (items != found)
        return sum;
    for (int i = 0; i < 3; ++i) {
        if (!isPresent[i])
            continue;
        // Stops at the first failed removal, leaving the folder in place; sum counts every item
        // removed so far.
        if (RecursivelyDeleteItem(present[i]) != noErr)
            return sum;
        ++sum;
        // A .DS_Store that has a tree node is flagged deleted so RemoveDeletedNodes can take it
        // out.
        if (i == 2 && dsStore)
            dsStore->mDeleted = 1;
    }
    FSSpec self;
    // The folder itself goes last, is flagged deleted in the tree, and adds one to sum.
    if (FileFSSpec(self) == noErr && FSpDelete(self) == noErr) {
        mDeleted = 1;
        ++sum;
    }
    return sum;
}

bool CCVSVInfTree::CarriesSessionState() const
{
    // WeedOut keeps a node while it is selected, deleted, has a nonzero storage value, watchers,
    // editors or any filled spec slot.
    bool keep = mSelected || mDeleted || mStorage != 0 || Watchers() || Editors();
    for (short s = 0; s < eNumSpecs; ++s)
        keep = keep || SpecSlot(s);
    return keep;
}

void CCVSVInfTree::WeedOut()
{
    // Plain folders and files alike are taken out of a CVS folder's list when they carry no
    // session state; CVS subfolders are only recursed into.
    if (!IsCVSDir())
        return;
    TPtrArray<CCVSVInfTree>& children = mContents->mChildren;
    for (int i = children.Count() - 1; i >= 0; --i) {
        CCVSVInfTree* child = children[i];
        if (child->IsCVSDir()) {
            child->WeedOut();
            continue;
        }
        if (!child->CarriesSessionState()) {
            children.remove(i, 1);
            MarkUnsaved();
        }
    }
}
