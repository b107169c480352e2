/*
 * Keeps an in-memory tree of a CVS sandbox in which a node with a CDirData (mContents) is a folder
 * and a node without one is a file. Folder data holds the sorted child array, the folder's volume
 * and directory ID, and CVS root, repository, user, host, port and password. Edit calls resolve a
 * slash path with FindFile, change the node, and call MarkUnsaved on the folder whose information
 * must be written again. Selection flags set by FindNode, MarkFSSpecSelected and
 * PropagateSelection drive the counting, listing, clearing and pruning walks. Each node owns its
 * temporary spec files, watcher and editor lists and resolver, and frees them when they are
 * replaced or the node is destroyed; outside work goes through the replaceable hooks object.
 */
#include "sandbox/CCVSVInfTree.h"

#include "filesystem/CFileSystemUtils.h"
#include "filesystem/FSItemOperations.h"
#include "foundation/Log.h"
#include "foundation/TextUtils.h"

#include <cerrno>
#include <cstring>

namespace {

// Maps a null CString to "" so strcmp, strchr and string building never receive a null pointer.
char const* Text(CString const& s)
{
    return s.IsNull() ? "" : s.c_str();
}

// Null and empty count as the same here.
bool SameText(CString const& a, CString const& b)
{
    return std::strcmp(Text(a), Text(b)) == 0;
}

// gHooks is never null: it starts at the default object, and SetVInfTreeHooks falls back to it
// when given null.
CVInfTreeHooks gDefaultHooks;
CVInfTreeHooks* gHooks = &gDefaultHooks;

// CreateFile refuses these names, so a path ending in "/", "/." or "/.." never creates a child.
bool IsDotName(CString const& name)
{
    return name.Empty() || name == "." || name == "..";
}

} // namespace

// Returns the custom hooks that were installed before, or nullptr if the defaults were in place,
// so a caller can restore them. Passing null puts the defaults back.
CVInfTreeHooks* SetVInfTreeHooks(CVInfTreeHooks* hooks)
{
    CVInfTreeHooks* old = gHooks == &gDefaultHooks ? nullptr : gHooks;
    gHooks = hooks ? hooks : &gDefaultHooks;
    return old;
}

// Dereferencing is valid because gHooks is never null.
CVInfTreeHooks& VInfTreeHooks()
{
    return *gHooks;
}

// ---- CDirData ---------------------------------------------------------------------

CDirData::CDirData()
    : mChildren(kPArrOwning | kPArrSorted), mCVSRepository(""), mCVSPassword(""), mCVSIgnore(kPArrOwning)
{
}

// Zeroes the password's bytes in place before the string is destroyed, so the text does not stay
// in freed memory.
CDirData::~CDirData()
{
    if (mCVSPassword.Length() > 0)
        std::memset(mCVSPassword.Buffer(), 0, static_cast<size_t>(mCVSPassword.Length()));
}

// ---- Construction -----------------------------------------------------------------

CCVSVInfTree::CCVSVInfTree() = default;

// Folder constructor: allocating CDirData is what makes IsDir-style checks and every mContents
// test treat the node as a folder.
CCVSVInfTree::CCVSVInfTree(CString const& name, CCVSVInfTree* parent)
    : mName(name), mParent(parent), mContents(new CDirData)
{
}

// File constructor: mContents stays null, so the node is a leaf that cannot hold children.
CCVSVInfTree::CCVSVInfTree(CString const& name, CString const& revision, CCVSVInfTree* parent)
    : mName(name), mRevision(revision), mParent(parent)
{
}

// Each temporary spec file is removed from disk through DeleteSpecFile before its FSSpec is freed.
// Deleting mContents frees the folder data and, with it, the child array.
CCVSVInfTree::~CCVSVInfTree()
{
    for (short i = 0; i < eNumSpecs; ++i)
        if (mSpecs[i]) {
            DeleteSpecFile(i);
            delete mSpecs[i];
        }
    delete mWatchers;
    delete mEditors;
    delete mResolver;
    delete mContents;
}

// Puts a node back to a new, unattached state. It is marked lost and as passing the filter until a
// scan or a filter run says otherwise.
void CCVSVInfTree::ResetFields()
{
    mName.Clear();
    mRevision.Clear();
    mConflict.Clear();
    mTag.Clear();
    mOptions.Clear();
    mBackupName.Clear();
    mBaseRevision.Clear();
    mModDate = mCVSDate = mDataSize = mRsrcSize = mBaseDate = mCreator = mType = 0;
    mParent = nullptr;
    mSelected = 0;
    mLost = 1;
    mTouched = 0;
    mFilterPassed = 1;
    mDeleted = mLocked = mNeedsUpdate = mBaseNeedsUpdate = 0;
    mStorage = kStorageDataFork;
}

// Reuses a node under a new name. If a resolver is still pending, the check fails and the node is
// left unchanged. ResetFields clears mParent, so the caller must insert the node again.
CCVSVInfTree& CCVSVInfTree::operator=(CString const& name)
{
    if (!FW_CHECK(!mResolver))
        return *this;
    delete mContents;
    mContents = nullptr;
    delete mWatchers;
    mWatchers = nullptr;
    delete mEditors;
    mEditors = nullptr;
    for (FSSpec*& spec : mSpecs) { // forgotten, the files stay on disk
        delete spec;
        spec = nullptr;
    }
    ResetFields();
    mName = name;
    return *this;
}

// Orders siblings by byte-wise, case-sensitive name. The sorted child array depends on this for
// both insert and find, which is why FindChild can search with a key node holding only a name.
int parr_compare(CCVSVInfTree& a, CCVSVInfTree& b)
{
    return std::strcmp(Text(a.mName), Text(b.mName));
}

// ---- Identity and location --------------------------------------------------------

void CCVSVInfTree::SetMacFolder(long vRefNum, long dirID)
{
    // Only folder nodes have a location. Whether long names are allowed is read from the volume
    // each time the folder is placed.
    if (!FW_CHECK(mContents))
        return;
    mContents->mVRefNum = vRefNum;
    mContents->mDirID = dirID;
    mContents->mLongNames = LongNamesOKOnVol(static_cast<short>(vRefNum)) ? 1 : 0;
}

// A file or subfolder is addressed by its parent's volume, its parent's directory and its own
// name. A node without a parent folder is the sandbox root and resolves through its own directory
// ID. A root with no folder data gives paramErr.
OSErr CCVSVInfTree::FileFSSpec(FSSpec& out)
{
    if (!mParent || !mParent->mContents) {
        // The root stands for its own folder.
        if (!mContents)
            return paramErr;
        return GetDirLocation(static_cast<int32_t>(mContents->mDirID), &out);
    }
    return FSMakeFSSpec(static_cast<int16_t>(mParent->mContents->mVRefNum),
                        static_cast<int32_t>(mParent->mContents->mDirID), Text(mName), &out);
}

OSErr CCVSVInfTree::LongFileFSSpec(CLongFSSpec& out) const
{
    // There is no root case here: a node without a parent folder always gives paramErr.
    if (!mParent || !mParent->mContents)
        return paramErr;
    out = CLongFSSpec(mName.IsNull() ? CString("") : mName, static_cast<short>(mParent->mContents->mVRefNum),
                      mParent->mContents->mDirID);
    return noErr;
}

// Builds a CVS Entries line as "/name/revision/conflict/options/tag", with null fields written as
// empty. For example, name "foo.c" at revision "1.2" with no other fields gives "/foo.c/1.2///".
CString CCVSVInfTree::CVSEntry() const
{
    CString entry("/");
    entry += Text(mName);
    entry += "/";
    entry += Text(mRevision);
    entry += "/";
    entry += Text(mConflict);
    entry += "/";
    entry += Text(mOptions);
    entry += "/";
    entry += Text(mTag);
    return entry;
}

void CCVSVInfTree::SetCVSPassword(CString const& password)
{
    // Files and non-CVS folders stop the descent, so folders below a non-CVS folder keep their old
    // password.
    if (!IsCVSDir())
        return;
    mContents->mCVSPassword = password;
    for (CCVSVInfTree* child : mContents->mChildren)
        child->SetCVSPassword(password);
}

void CCVSVInfTree::Reroot(CString const& root, CString const& user, CString const& host, unsigned short port)
{
    // Like SetCVSPassword, this reaches only the unbroken chain of CVS folders below this one.
    if (!IsCVSDir())
        return;
    mContents->mCVSRoot = root;
    mContents->mCVSUser = user;
    mContents->mCVSHost = host;
    mContents->mCVSPort = port;
    for (CCVSVInfTree* child : mContents->mChildren)
        child->Reroot(root, user, host, port);
}

// ---- Queries ----------------------------------------------------------------------

bool CCVSVInfTree::IsModified() const
{
    // A folder is modified when any modified or lost item is counted below it.
    if (mContents)
        return NumModified(true) + NumLost(true) != 0;
    // A file is modified when its disk date differs from the date CVS recorded, or when it was
    // touched. It must also be present on disk and under CVS.
    return (mModDate != mCVSDate || mTouched != 0) && mLost == 0 && InCVS();
}

bool CCVSVInfTree::ModifiedRelativeToBase() const
{
    // Folders are never modified relative to base; for a file the hooks decide.
    return !mContents && VInfTreeHooks().ModifiedRelativeToBase(this);
}

CCVSVInfTree* CCVSVInfTree::Parent() const
{
    // The check only reports a missing parent; null is still returned.
    FW_CHECK(mParent);
    return mParent;
}

// Each generated accessor returns the folder field, or the fallback value when it is called on a
// file.
#define FW_DIR_ACCESSOR(type, name, field, fallback) \
    type CCVSVInfTree::name() const                 \
    {                                               \
        if (!FW_CHECK(IsDir()))                     \
            return fallback;                        \
        return mContents->field;                    \
    }
FW_DIR_ACCESSOR(long, VRefNum, mVRefNum, CDirData::kNoLocation)
FW_DIR_ACCESSOR(long, DirID, mDirID, CDirData::kNoLocation)
FW_DIR_ACCESSOR(CString, CVSRoot, mCVSRoot, CString())
FW_DIR_ACCESSOR(CString, CVSRepository, mCVSRepository, CString())
FW_DIR_ACCESSOR(CString, CVSUser, mCVSUser, CString())
FW_DIR_ACCESSOR(CString, CVSHost, mCVSHost, CString())
FW_DIR_ACCESSOR(unsigned short, CVSPort, mCVSPort, 0)
FW_DIR_ACCESSOR(CString, CVSPassword, mCVSPassword, CString())
FW_DIR_ACCESSOR(CCVSVInfFilter, Filter, mFilter, CCVSVInfFilter())
#undef FW_DIR_ACCESSOR

bool CCVSVInfTree::AllFilterPassed() const
{
    if (!FW_CHECK(IsDir()))
        return true;
    return mContents->mAllFilterPassed != 0;
}

unsigned long CCVSVInfTree::Counter(int which, bool total) const
{
    // which is not range-checked here. Index 1 holds the total count and index 0 the other count.
    if (!FW_CHECK(IsDir()))
        return 0;
    return mContents->mCounters[which][total ? 1 : 0];
}

// ---- Lookup -----------------------------------------------------------------------

CCVSVInfTree* CCVSVInfTree::FindChild(CString const& name) const
{
    if (!mContents)
        return nullptr;
    // A temporary node holding only the name serves as the search key for the name-ordered array.
    CCVSVInfTree key;
    key.mName = name;
    const int i = mContents->mChildren.find(&key);
    return i < 0 ? nullptr : mContents->mChildren[i];
}

// The caller must make sure this is a folder and that no child already has the name; the child's
// parent is set before the sorted insert.
void CCVSVInfTree::InsertChild(CCVSVInfTree* child)
{
    child->mParent = this;
    mContents->mChildren.insert(child);
}

// Matches by pointer, not by name, and returns false when the node is not a child of this folder.
bool CCVSVInfTree::DetachChild(CCVSVInfTree* child)
{
    TPtrArray<CCVSVInfTree>& children = mContents->mChildren;
    for (int i = 0; i < children.Count(); ++i)
        if (children[i] == child) {
            children.remove(i, 0);
            return true;
        }
    return false;
}

// Walks a relative path from this node. Empty and "." components are skipped, and ".." climbs to
// the parent. For example, "a/./b/../c" visits a, then b, then a again, and returns a's child c.
// An empty path returns this node, and ".." above the root gives null.
CCVSVInfTree* CCVSVInfTree::FindFile(CString const& path)
{
    CCVSVInfTree* node = this;
    char const* p = Text(path);
    while (*p) {
        char const* slash = std::strchr(p, '/');
        const size_t len = slash ? static_cast<size_t>(slash - p) : std::strlen(p);
        // "file/." also fails here, because the check runs before "." is skipped, while "file/"
        // succeeds since its trailing empty component is skipped.
        if (len != 0 && !node->mContents)
            return nullptr; // components left after a file
        if (len == 0 || (len == 1 && p[0] == '.')) {
            // skipped
        } else if (len == 2 && p[0] == '.' && p[1] == '.') {
            node = node->mParent;
            if (!node)
                return nullptr;
        } else {
            node = node->FindChild(CString(p, static_cast<int>(len)));
            if (!node)
                return nullptr;
        }
        p += len;
        if (*p == '/')
            ++p;
    }
    return node;
}

// A file matches when its parent's volume, its parent's directory and its own name equal the spec.
// A folder on another volume rejects its whole subtree. When the folder's directory differs, only
// subfolders are searched, depth first, and the first match wins. When it matches, the named child
// is looked up, and finding it also selects it.
CCVSVInfTree* CCVSVInfTree::FindNode(CLongFSSpec const& spec, bool orContainer)
{
    if (!mContents) {
        if (mParent && mParent->mContents && static_cast<short>(mParent->mContents->mVRefNum) == spec.mVRefNum &&
            mParent->mContents->mDirID == spec.mDirID && SameText(mName, spec.mName))
            return this;
        return nullptr;
    }
    if (static_cast<short>(mContents->mVRefNum) != spec.mVRefNum)
        return nullptr;
    if (mContents->mDirID != spec.mDirID) {
        for (CCVSVInfTree* child : mContents->mChildren)
            if (child->mContents)
                if (CCVSVInfTree* found = child->FindNode(spec, orContainer))
                    return found;
        return nullptr;
    }
    if (CCVSVInfTree* child = FindChild(spec.mName)) {
        child->mSelected = 1;
        return child;
    }
    // With orContainer set, a spec naming an item not in the tree resolves to the folder that
    // would hold it.
    return orContainer ? this : nullptr;
}

// FindNode already selects a child found by name; setting the flag here also covers a file node
// that matched itself.
bool CCVSVInfTree::MarkFSSpecSelected(CLongFSSpec const& spec)
{
    CCVSVInfTree* node = FindNode(spec, false);
    if (!node)
        return false;
    node->mSelected = 1;
    return true;
}

// True when this folder or any folder below it has the same volume and directory as folder. File
// children return false at once.
bool CCVSVInfTree::CrossRefs(CCVSVInfTree const* folder) const
{
    if (!mContents || !folder || !folder->mContents)
        return false;
    if (mContents->mVRefNum == folder->mContents->mVRefNum && mContents->mDirID == folder->mContents->mDirID)
        return true;
    for (CCVSVInfTree* child : mContents->mChildren)
        if (child->CrossRefs(folder))
            return true;
    return false;
}

void CCVSVInfTree::UnselectAll()
{
    mSelected = 0;
    if (mContents)
        for (CCVSVInfTree* child : mContents->mChildren)
            child->UnselectAll();
}

// Selection is only ever added. Passing false keeps the current flag, and each child receives its
// parent's flag after the update, so a selected folder selects its whole subtree.
void CCVSVInfTree::PropagateSelection(bool select)
{
    if (select)
        mSelected = 1;
    if (mContents)
        for (CCVSVInfTree* child : mContents->mChildren)
            child->PropagateSelection(mSelected != 0);
}

// Finds the lowest CVS folder covering every selection below it. Selections in root/a/x and
// root/b/y give root, while selections only inside root/a give the result found for a. Files and
// folders that are not in CVS report their parent when selected, and null otherwise.
CCVSVInfTree* CCVSVInfTree::FindHighestSelection()
{
    if (mContents && InCVS()) {
        if (mSelected)
            return this;
        for (CCVSVInfTree* child : mContents->mChildren)
            if (!child->mContents && child->mSelected)
                return this;
        CCVSVInfTree* found = nullptr;
        for (CCVSVInfTree* child : mContents->mChildren) {
            if (!child->mContents)
                continue;
            if (CCVSVInfTree* r = child->FindHighestSelection()) {
                // A second subfolder with a selection means only this folder covers both.
                if (found)
                    return this;
                found = r;
            }
        }
        return found;
    }
    return mSelected ? mParent : nullptr;
}

namespace {

// Whether a node meets one condition bit of a selection mask.
bool MeetsCondition(CCVSVInfTree const* n, unsigned long bit)
{
    // Bits with no case here count as met.
    switch (bit) {
    case kSelHasDiff:
        return n->Spec(kSpecDiff) != nullptr;
    case kSelHasLog:
        return n->Spec(kSpecLog) != nullptr;
    case kSelConflict:
        return !n->mConflict.Empty();
    case kSelIsFile:
        return !n->IsDir();
    case kSelNotLost:
        // Fails only for nodes that CVS knows but that are missing on disk.
        return !(n->mLost != 0 && n->InCVS());
    case kSelDataForkOnly:
        return n->mStorage == kStorageDataFork;
    case kSelNoVirtRepository:
        return !n->HasVirtRepository();
    case kSelHasAnnotation:
        return n->Spec(kSpecAnnotate) != nullptr;
    case kSelEditing:
        return !n->mBaseRevision.Empty();
    case kSelNotEditing:
        return n->mBaseRevision.Empty();
    case kSelModified:
        return n->IsModified();
    case kSelModifiedRelativeToBase:
        return n->ModifiedRelativeToBase();
    case kSelNeedsUpdate:
        return n->mNeedsUpdate != 0;
    default:
        return true;
    }
}

// ANDs together the conditions for the set bits from 1 up to kSelNeedsUpdate. MeetsCondition is
// evaluated before && so every condition runs even after one fails. Higher bits are not tested
// here.
bool MeetsMask(CCVSVInfTree const* n, unsigned long mask)
{
    bool ok = true;
    for (unsigned long bit = 1; bit <= kSelNeedsUpdate; bit <<= 1)
        if (mask & bit)
            ok = MeetsCondition(n, bit) && ok;
    return ok;
}

} // namespace

unsigned long CCVSVInfTree::CountNodeProperties(unsigned long mask, bool& ok, unsigned long* counts) const
{
    // Nodes outside CVS are neither counted nor tested unless kSelCountNonCVS asks for them.
    if (!InCVS() && !(mask & kSelCountNonCVS))
        return 0;
    // The relative-to-base test is removed from the mask here. ok can only go from true to false,
    // so it accumulates across the whole walk.
    ok = MeetsMask(this, mask & ~kSelModifiedRelativeToBase) && ok;
    // counts[0] counts files and counts[1] counts folders.
    if (counts)
        ++counts[mContents ? 1 : 0];
    return 1;
}

// Visits every node, including those under unselected folders, and counts only the selected ones.
unsigned long CCVSVInfTree::GetCVSSelection(unsigned long mask, bool& ok, unsigned long* counts) const
{
    unsigned long n = mSelected ? CountNodeProperties(mask, ok, counts) : 0;
    if (mContents)
        for (CCVSVInfTree* child : mContents->mChildren)
            n += child->GetCVSSelection(mask, ok, counts);
    return n;
}

// Counts files only: a file counts when it or any folder above it is selected and it meets the
// mask. Folders add nothing themselves, and files outside CVS are not excluded.
unsigned long CCVSVInfTree::CountFilesInSelection(unsigned long mask, bool inSelection) const
{
    const bool selected = inSelection || mSelected;
    if (!mContents)
        return selected && MeetsMask(this, mask & ~kSelCountNonCVS) ? 1 : 0;
    unsigned long n = 0;
    for (CCVSVInfTree* child : mContents->mChildren)
        n += child->CountFilesInSelection(mask, selected);
    return n;
}

unsigned long CCVSVInfTree::GetCVSSelectionList(CString& list) const
{
    unsigned long n = 0;
    if (mSelected) {
        // A null list is first made empty so the first append has a string to extend.
        if (list.IsNull())
            list = "";
        list.append(Text(mName), ", ");
        ++n;
    }
    if (mContents)
        for (CCVSVInfTree* child : mContents->mChildren)
            n += child->GetCVSSelectionList(list);
    return n;
}

// Collects nodes in pre-order. With selectedOnly set, only selected nodes are added. Unless
// intoSelected is set, the walk does not go below a selected folder, even when selectedOnly is
// false.
void CCVSVInfTree::Flatten(TPtrArray<CCVSVInfTree>& out, bool selectedOnly, bool intoSelected)
{
    if (!selectedOnly || mSelected)
        out.append(this);
    if (!mContents || (mSelected && !intoSelected))
        return;
    for (CCVSVInfTree* child : mContents->mChildren)
        child->Flatten(out, selectedOnly, intoSelected);
}

unsigned long CCVSVInfTree::FlagWord() const
{
    unsigned long w = 0;
    if (IsModified())
        w |= kFlagModified;
    if (!mConflict.Empty())
        w |= kFlagConflict;
    if (!InCVS())
        w |= kFlagNotInCVS;
    // The lost flag is only reported for nodes CVS knows about, as in kSelNotLost.
    if (mLost && InCVS())
        w |= kFlagLost;
    if (Spec(kSpecLog))
        w |= kFlagHasLog;
    if (Spec(kSpecDiff))
        w |= kFlagHasDiff;
    if (!mBaseRevision.Empty())
        w |= kFlagEditing;
    return w;
}

// Files count by IsModified. Non-CVS folders contribute zero and are not descended into.
unsigned long CCVSVInfTree::CountModified() const
{
    if (!mContents)
        return IsModified() ? 1 : 0;
    if (!IsCVSDir())
        return 0;
    unsigned long n = 0;
    for (CCVSVInfTree* child : mContents->mChildren)
        n += child->CountModified();
    return n;
}

// ---- Edits ------------------------------------------------------------------------

void CCVSVInfTree::MarkUnsaved()
{
    if (mContents)
        mContents->mSaved = 0;
}

// The containing folder must already exist, or the call fails with ENOTDIR. An existing child of
// the same name is returned as it is, even if it is a folder. A new file starts with an empty
// revision, and its folder is marked for saving.
CCVSVInfTree* CCVSVInfTree::CreateFile(CString const& path)
{
    CString dir, name;
    SplitPath(path, dir, name);
    CCVSVInfTree* folder = FindFile(dir);
    if (!folder || !folder->mContents) {
        errno = ENOTDIR;
        return nullptr;
    }
    if (IsDotName(name)) {
        errno = kVInfNoSuchItem;
        return nullptr;
    }
    if (CCVSVInfTree* existing = folder->FindChild(name))
        return existing;
    auto* node = new CCVSVInfTree(name, CString(""), folder);
    folder->InsertChild(node);
    folder->MarkUnsaved();
    return node;
}

// A name of "." means the folder given by the path itself: nothing is created and only CVS
// information is added. An existing CVS folder keeps its settings, and an existing plain folder is
// converted. A new folder is located on disk first, and a lookup error is returned through errno.
// An empty repository only creates the folder.
int CCVSVInfTree::Mkdir(CString const& path, CString const& repository, CString const& root,
                        CString const& user, CString const& host, unsigned short port)
{
    CString dir, name;
    SplitPath(path, dir, name);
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
            // The folder was just found on disk, so it is not lost.
            created->mLost = 0;
        }
    }
    if (repository.Empty())
        return 0;
    const int result = AddCVSInfoDir(path, repository, root, user, host, port);
    // A new CVS folder needs an information file of its own, even when nothing
    // else ever marks it.
    if (result == 0 && created)
        created->MarkUnsaved();
    return result;
}

// Returns 1 without changes if root or repository is empty, or if path is not a folder; an
// existing file child passed in by Mkdir ends here too. The five fields are overwritten, the
// password is untouched, and nothing is marked unsaved here.
int CCVSVInfTree::AddCVSInfoDir(CString const& path, CString const& repository, CString const& root,
                                CString const& user, CString const& host, unsigned short port)
{
    if (root.Empty() || repository.Empty())
        return 1;
    CCVSVInfTree* ds = FindFile(path);
    if (!FW_CHECK(ds && ds->IsDir()))
        return 1;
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
    // Reuses an existing node, so repeated calls update the same entry.
    CCVSVInfTree* file = CreateFile(path);
    if (!file)
        return 1;
    if (file->mContents) { // a folder takes no file entry
        errno = EISDIR;
        return 1;
    }
    // An empty storage letter leaves the current encoding.
    file->TellEncoding(storage);
    file->mRevision = revision;
    file->mTag = tag;
    file->mBaseRevision = baseRevision;
    file->mConflict = conflict;
    file->mOptions = options;
    file->mCVSDate = cvsDate;
    // Reading an entry clears any earlier touch, so IsModified compares dates again.
    file->mTouched = 0;
    file->mBaseDate = baseDate;
    file->mNeedsUpdate = needsUpdate ? 1 : 0;
    file->mBaseNeedsUpdate = baseNeedsUpdate ? 1 : 0;
    // The node takes ownership of resolver. Passing the pointer it already holds changes nothing.
    // Any other value, null included, deletes the old resolver.
    if (resolver != file->mResolver) {
        // Conflicts left by an earlier update whose diff never came: its repo
        // file and backup stay, listed in its description file.
        if (file->mResolver && resolver)
            GLogPrintf(kLogWarning, "Earlier resource conflicts of \xD2%s\xD3 are replaced by new ones; see its conflict "
                          "description file.",
                       file->mName.c_str());
        delete file->mResolver;
        file->mResolver = resolver;
    }
    file->DropIconSuiteRef();
    return 0;
}

// Removes the named node together with its whole subtree, and marks the containing folder for
// saving.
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
    folder->DetachChild(child);
    delete child;
    folder->MarkUnsaved();
    return 0;
}

// Clears only the lost flag; the node must exist, or kVInfNoSuchItem is set in errno.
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
    node->mDeleted = deleted ? 1 : 0;
    return 0;
}

// Must run on a node with a parent: on the root the check fails and nothing is removed. A deleted
// node detaches and deletes itself, so the caller must not touch it afterwards.
void CCVSVInfTree::RemoveDeletedNodes()
{
    if (!FW_CHECK(mParent))
        return;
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
    // Walking backwards keeps the indices of children not yet visited valid while entries are
    // removed.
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
    // A file's entry lives in its parent folder, so that folder is the one marked; it must be a
    // CVS folder.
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
    // Null and empty tags compare equal, and an empty tag is stored as "", not null. Only folders
    // are marked unsaved on a change, so a file's tag change marks nothing.
    const bool changed = !SameText(node->mTag, tag);
    node->mTag = tag.Empty() ? CString("") : tag;
    if (node->mContents && changed)
        node->MarkUnsaved();
    return 0;
}

// The node must be an existing CVS folder, and it is marked for saving only when the flag really
// changes.
int CCVSVInfTree::SetStatic(CString const& path, bool isStatic)
{
    CCVSVInfTree* node = FindFile(path);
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
    if (letter.Empty())
        return;
    // Only "d", "a" and "r" are accepted. Any other letter reports a failure and leaves the
    // encoding as it was.
    if (letter == "d")
        mStorage = kStorageDataFork;
    else if (letter == "a")
        mStorage = kStorageAppleSingle;
    else if (letter == "r")
        mStorage = kStorageRBL;
    else
        FW_FAIL("Bad file encoding.");
}

// Zero for type or creator means keep the current value. The cached icon is dropped only when
// either value actually changes. Folders fail with EISDIR.
int CCVSVInfTree::TellTypeCreator(unsigned long type, unsigned long creator)
{
    if (mContents) {
        errno = EISDIR;
        return -1;
    }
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
    // The base flag is only ever set here, never cleared, and only for a file being edited.
    if (!needsUpdate || mContents || mBaseRevision.Empty())
        return;
    CString base, current;
    // If either revision cannot be made comparable, the base flag is left as it was.
    if (MakeComparableRevisionId(mBaseRevision, base, false) && MakeComparableRevisionId(mRevision, current, false) &&
        RevisionIdOnBranchBefore(base, current, true))
        mBaseNeedsUpdate = 1;
}

// Skips subtrees outside CVS. Each file's touch flag is overwritten, so with all false an
// unselected file is untouched even under a selected folder.
void CCVSVInfTree::TouchTree(bool all)
{
    if (!InCVS())
        return;
    if (!mContents) {
        mTouched = (all || mSelected) ? 1 : 0;
        return;
    }
    for (CCVSVInfTree* child : mContents->mChildren)
        child->TouchTree(all);
}

// Descends through CVS folders. A selected non-CVS folder is located on disk and refused if it
// already has its own sandbox info. Otherwise it inherits the parent's root, user, host and port,
// and gets the repository "parent/name": parent "proj/src" and name "lib" give "proj/src/lib". The
// password is not copied, the folder's children are not visited, and it returns 1.
unsigned long CCVSVInfTree::AddCVSInfoDirSelected()
{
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
    if (GetFolderVolAndDir(static_cast<short>(mParent->mContents->mVRefNum), mParent->mContents->mDirID, mName,
                           vRefNum, dirID) != noErr)
        return 0;
    SetMacFolder(vRefNum, dirID);
    if (VInfTreeHooks().HasOwnInfoFile(this)) {
        GLogPrintf(kLogError, "Folder \xD2%s\xD3 contains CVS sandbox info and therefore cannot be added to repository.",
                   Text(mName));
        return 0;
    }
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

// depth counts the levels that are passed over before folders are considered: with depth 2, the
// root and its children are skipped, and grandchildren and below are pruned. Children go first, so
// a folder emptied by deleting its subfolder on disk can be pruned in the same pass. Below a
// selected folder, selection no longer matters.
unsigned long CCVSVInfTree::PruneEmptyFolders(unsigned short depth, bool selectedOnly)
{
    if (!IsCVSDir())
        return 0;
    unsigned long sum = 0;
    const unsigned short childDepth = depth ? static_cast<unsigned short>(depth - 1) : 0;
    const bool childSelectedOnly = selectedOnly && !mSelected;
    TPtrArray<CCVSVInfTree>& children = mContents->mChildren;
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
    // Counts every entry in the folder on disk.
    for (;;) {
        const OSErr err = reader.Next(entry, false);
        if (err == errFSNoMoreItems)
            break;
        ++items; // an item we cannot name still keeps the folder
    }
    reader.Close();

    // A .DS_Store tracked by CVS, with a non-empty revision, is not counted as removable. Its disk
    // entry then leaves items greater than found, so the folder is kept.
    CCVSVInfTree* dsStore = FindChild(".DS_Store");
    char const* const names[] = {"CVS", "CVS.sandboxinfo", ".DS_Store"};
    FSSpec present[3];
    bool isPresent[3] = {};
    unsigned long found = 0;
    for (int i = 0; i < 3; ++i) {
        if (i == 2 && dsStore && !dsStore->mRevision.Empty())
            continue; // under CVS: a file like any other
        isPresent[i] = FSMakeFSSpec(vRefNum, dirID, names[i], &present[i]) == noErr;
        found += isPresent[i] ? 1 : 0;
    }
    // Pruning goes ahead only when every item on disk is one of the three names. For example, a
    // folder holding only CVS and .DS_Store gives items 2 and found 2.
    if (items != found)
        return sum;
    for (int i = 0; i < 3; ++i) {
        if (!isPresent[i])
            continue;
        // A failed delete stops here and leaves the folder. sum counts each removed item and the
        // folder itself.
        if (RecursivelyDeleteItem(present[i]) != noErr)
            return sum;
        ++sum;
        if (i == 2 && dsStore)
            dsStore->mDeleted = 1;
    }
    FSSpec self;
    if (FileFSSpec(self) == noErr && FSpDelete(self) == noErr) {
        // The folder node is only flagged; RemoveDeletedNodes takes it out of the tree later.
        mDeleted = 1;
        ++sum;
    }
    return sum;
}

// Removes every file or non-CVS-folder child that is not selected, not flagged deleted, has zero
// mStorage, and has no watchers, editors or spec files. CVS folders are descended into and never
// removed.
void CCVSVInfTree::WeedOut()
{
    if (!IsCVSDir())
        return;
    TPtrArray<CCVSVInfTree>& children = mContents->mChildren;
    for (int i = children.Count() - 1; i >= 0; --i) {
        CCVSVInfTree* child = children[i];
        if (child->IsCVSDir()) {
            child->WeedOut();
            continue;
        }
        bool keep = child->mSelected || child->mDeleted || child->mStorage != 0 || child->mWatchers ||
                    child->mEditors;
        for (FSSpec* spec : child->mSpecs)
            keep = keep || spec;
        if (!keep) {
            children.remove(i, 1);
            MarkUnsaved();
        }
    }
}

// ---- Temporary files, lists, resolver -----------------------------------------------

void CCVSVInfTree::DeleteSpecFile(short which)
{
    // A file that is already gone raises no warning. Freeing the FSSpec and clearing the slot are
    // left to the caller.
    const OSErr err = FSpDelete(*mSpecs[which]);
    if (err != noErr && err != fnfErr)
        GLogPrintf(kLogWarning, "Could not delete the temporary file \xD2%s\xD3. [error = %ld]",
                   FSpName(*mSpecs[which]).c_str(), static_cast<long>(err));
    // The fetched-file slot has no window to close.
    if (which != kSpecFetched)
        VInfTreeHooks().CloseSlotWindow(this, which);
}

FSSpec* CCVSVInfTree::Spec(short which) const
{
    if (!FW_CHECK_MSG(0 <= which && which < eNumSpecs, "!(0 <= inWhich && inWhich < eNumSpecs)"))
        return nullptr;
    return mSpecs[which];
}

// which == eNumSpecs clears every slot and then requires a null spec. Returns whether anything
// changed. The node owns the new spec, and a replaced one has its file deleted from disk and its
// FSSpec freed.
bool CCVSVInfTree::SetSpec(short which, FSSpec* spec)
{
    if (which == eNumSpecs) {
        if (!FW_CHECK_MSG(!spec, "!(!inFSSpec)"))
            return false;
        bool changed = false;
        for (short i = 0; i < eNumSpecs; ++i)
            changed = SetSpec(i, nullptr) || changed;
        return changed;
    }
    if (!FW_CHECK_MSG(0 <= which && which <= eNumSpecs, "!(0 <= inWhich && inWhich <= eNumSpecs)"))
        return false;
    if (spec == mSpecs[which])
        return false; // the same file: keep it
    if (mSpecs[which]) {
        DeleteSpecFile(which);
        delete mSpecs[which];
    }
    mSpecs[which] = spec;
    return true;
}

// Returns true whenever the node exists, even if its slot already held spec.
bool CCVSVInfTree::SetSpec(short which, CString const& path, FSSpec* spec)
{
    CCVSVInfTree* node = FindFile(path);
    if (!node)
        return false;
    node->SetSpec(which, spec);
    return true;
}

// Only selected nodes lose the slot, but recursion goes on below unselected folders. Clearing also
// deletes the temporary file.
void CCVSVInfTree::ForgetSpec(short which, bool recursive)
{
    if (mSelected)
        SetSpec(which, nullptr);
    if (recursive && mContents)
        for (CCVSVInfTree* child : mContents->mChildren)
            child->ForgetSpec(which, recursive);
}

// which 5 clears the watcher list, which 6 the editor list, and any other value that spec slot.
// Nodes outside CVS are skipped. With recursive set, a selected folder clears its whole subtree.
// Without it, only files that are selected or sit directly in a selected folder are cleared.
bool CCVSVInfTree::ClearSelectedStuff(bool inSelection, bool recursive, unsigned short which)
{
    if (!InCVS())
        return false;
    if (mContents) {
        const bool pass = recursive ? (mSelected || inSelection) : mSelected != 0;
        bool changed = false;
        for (CCVSVInfTree* child : mContents->mChildren)
            changed = child->ClearSelectedStuff(pass, recursive, which) || changed;
        return changed;
    }
    if (!mSelected && !inSelection)
        return false;
    if (which == 5)
        return TellWatchers(nullptr);
    if (which == 6)
        return TellEditors(nullptr);
    return SetSpec(static_cast<short>(which), nullptr);
}

// Takes ownership of list; null deletes the current one. Passing the same pointer reports no
// change.
bool CCVSVInfTree::TellWatchers(CWatchersList* list)
{
    if (list == mWatchers)
        return false;
    delete mWatchers;
    mWatchers = list;
    return true;
}

bool CCVSVInfTree::TellEditors(CEditorsList* list)
{
    if (list == mEditors)
        return false;
    delete mEditors;
    mEditors = list;
    return true;
}

bool CCVSVInfTree::Watched(bool byMe) const
{
    if (!mWatchers)
        return false;
    return (mWatchers->Flags() & (byMe ? CWatchersList::kWatchedByMe : CWatchersList::kWatchedByOthers)) != 0;
}

bool CCVSVInfTree::EditedByOthers() const
{
    if (!mEditors)
        return false;
    // While this file is being edited, one editor entry is allowed for, so with a base revision
    // set, one editor gives false and two give true.
    return mEditors->Count() > (mBaseRevision.Empty() ? 0u : 1u);
}

// Appends, in pre-order, every node with a pending resolver.
void CCVSVInfTree::GetRBLConflictList(TPtrArray<CCVSVInfTree>& out)
{
    if (mResolver)
        out.append(this);
    if (mContents)
        for (CCVSVInfTree* child : mContents->mChildren)
            child->GetRBLConflictList(out);
}

int CCVSVInfTree::ResolveRBLConflicts()
{
    if (!FW_CHECK(mResolver))
        return 0;
    // When the entry changed, the parent folder is saved at once through the hooks. The resolver
    // is deleted whatever the outcome, and 1 is returned.
    const bool entryChanged = mResolver->ResolveConflicts(this);
    if (entryChanged && mParent) {
        mParent->MarkUnsaved();
        VInfTreeHooks().SaveDir(mParent, false, true);
    }
    delete mResolver;
    mResolver = nullptr;
    return 1;
}

bool CCVSVInfTree::ResolverDiffRevisions(CString& older, CString& newer) const
{
    // Outputs are cleared first, so they are empty on failure; true only when both revisions come
    // back non-empty.
    older = "";
    newer = "";
    if (!FW_CHECK(mResolver))
        return false;
    mResolver->DiffRevisions(older, newer);
    return FW_CHECK_MSG(!older.Empty() && !newer.Empty(), "!(outOldRev[0] && outNewRev[0])");
}

// ---- View state ---------------------------------------------------------------------

void CCVSVInfTree::TellExpanded(bool expanded)
{
    // Applies only to CVS folders; on a real change it marks the folder and lets the hooks store
    // the state.
    if (!FW_CHECK(IsDir()) || !IsCVSDir())
        return;
    const unsigned char value = expanded ? 1 : 0;
    if (mContents->mExpanded == value)
        return;
    mContents->mExpanded = value;
    MarkUnsaved();
    VInfTreeHooks().StoreExpanded(this);
}

void CCVSVInfTree::TellFilter(CCVSVInfFilter const& filter)
{
    if (!FW_CHECK(IsDir()) || !IsCVSDir())
        return;
    if (mContents->mFilter == filter)
        return;
    mContents->mFilter = filter;
    MarkUnsaved();
    VInfTreeHooks().StoreFilter(this);
}

// A file passes by the filter or by being keep. A folder also passes when any child passes, and
// every child is visited. mAllFilterPassed records whether all children passed, and allPassed
// collects this over the subtree. A folder with two files, one failing, passes, stores 0, and
// clears the caller's allPassed.
bool CCVSVInfTree::FilterFiles(CCVSVInfFilter const& filter, bool& allPassed, CCVSVInfTree const* keep)
{
    bool passed = filter.FilterNode(this) || this == keep;
    if (!mContents) {
        mFilterPassed = passed ? 1 : 0;
        if (!passed)
            allPassed = false;
        return passed;
    }
    bool childrenPassed = true;
    for (CCVSVInfTree* child : mContents->mChildren)
        if (child->FilterFiles(filter, childrenPassed, keep))
            passed = true;
    mContents->mAllFilterPassed = childrenPassed ? 1 : 0;
    allPassed = allPassed && childrenPassed;
    mFilterPassed = passed ? 1 : 0;
    return passed;
}

// ---- CCVSVInfDirAndRepoDir ----------------------------------------------------------

CCVSVInfDirAndRepoDir::CCVSVInfDirAndRepoDir(CCVSVInfTree* node) : mNode(node)
{
    // Built from a node, the object must wrap a CVS folder; built from a string, the string must
    // not be null.
    FW_CHECK_MSG(mNode && mNode->IsCVSDir(), "!(mNode->IsCVSDir())");
}

CCVSVInfDirAndRepoDir::CCVSVInfDirAndRepoDir(CString const& repDir) : mRepDir(repDir)
{
    FW_CHECK_MSG(!mRepDir.IsNull(), "!(!mRepDir.Null())");
}

// A folder node gives its current repository, so the order follows later changes; otherwise the
// stored string is used.
CString CCVSVInfDirAndRepoDir::RepDir() const
{
    if (mNode && mNode->IsDir())
        return mNode->CVSRepository();
    return mRepDir;
}

// Orders entries by repository path, byte-wise.
int parr_compare(CCVSVInfDirAndRepoDir& a, CCVSVInfDirAndRepoDir& b)
{
    return std::strcmp(Text(a.RepDir()), Text(b.RepDir()));
}
