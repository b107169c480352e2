/*
 * Implements the sandbox tree node: construction and reset, attached data created on first use,
 * locating a node on disk, CVS entry text, and recursive spreading of passwords and roots. It also
 * covers the modified query, folder-only accessors, and the expansion and filter state.
 * Host-dependent behaviour goes through one global hooks object, which is never null because a
 * default instance stands in for null. Folder-only data lives in the owned CDirData, and its
 * accessors check IsDir and return a fallback on file nodes. FilterFiles walks the whole subtree,
 * storing pass flags per node and per folder.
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

namespace {

// Used when no hooks are installed, so gHooks is never null.
CVInfTreeHooks gDefaultHooks;
CVInfTreeHooks* gHooks = &gDefaultHooks;

} // namespace

CVInfTreeHooks* SetVInfTreeHooks(CVInfTreeHooks* hooks)
{
    // Returns the previously installed hooks, or null when the defaults were active, so passing
    // the result back restores the earlier state.
    CVInfTreeHooks* old = gHooks == &gDefaultHooks ? nullptr : gHooks;
    gHooks = hooks ? hooks : &gDefaultHooks;
    return old;
}

CVInfTreeHooks& VInfTreeHooks()
{
    return *gHooks;
}

// ---- CDirData ---------------------------------------------------------------------

CDirData::CDirData()
    : mChildren(kPArrOwning | kPArrSorted), mCVSRepository(""), mCVSPassword(""), mCVSIgnore(kPArrOwning)
{
}

CDirData::~CDirData()
{
    // The password bytes are overwritten with zeros before the string is destroyed.
    if (mCVSPassword.Length() > 0)
        std::memset(mCVSPassword.Buffer(), 0, static_cast<size_t>(mCVSPassword.Length()));
}

// ---- Construction -----------------------------------------------------------------

CCVSVInfTree::CCVSVInfTree() = default;

// Only this constructor creates contents, which is what makes a node a folder.
CCVSVInfTree::CCVSVInfTree(CString const& name, CCVSVInfTree* parent)
    : mName(name), mParent(parent), mContents(std::make_unique<CDirData>())
{
}

CCVSVInfTree::CCVSVInfTree(CString const& name, CString const& revision, CCVSVInfTree* parent)
    : mName(name), mRevision(revision), mParent(parent)
{
}

CCVSVInfTree::~CCVSVInfTree()
{
    // Destroying a node also deletes its temporary result files.
    DisposeAttached();
}

void CCVSVInfTree::DisposeAttached()
{
    // The file of each occupied spec slot is deleted before the block is released.
    if (mAttached)
        for (short i = 0; i < eNumSpecs; ++i)
            if (mAttached->specs[i])
                DeleteSpecFile(i);
    DropAttached();
}

CCVSVInfTree::SAttached& CCVSVInfTree::Attached()
{
    // Created on first use, so nodes that never need attached data never allocate the block.
    if (!mAttached)
        mAttached = std::make_unique<SAttached>();
    return *mAttached;
}

void CCVSVInfTree::DropAttached()
{
    if (!mAttached)
        return;
    mAttached.reset();
}

// Returns every field to the values of a new file node, including mLost 1 and mFilterPassed 1.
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

CCVSVInfTree& CCVSVInfTree::operator=(CString const& name)
{
    // A node that has a resolver is left unchanged.
    if (!FW_CHECK(!Resolver()))
        return *this;
    // Dropping the contents turns a folder into a file node.
    mContents.reset();
    DropAttached(); // the result files are forgotten, they stay on disk
    ResetFields();
    mName = name;
    return *this;
}

// Byte-order name comparison by which mChildren stays sorted.
int parr_compare(CCVSVInfTree& a, CCVSVInfTree& b)
{
    return std::strcmp(Text(a.mName), Text(b.mName));
}

// ---- Identity and location --------------------------------------------------------

void CCVSVInfTree::SetMacFolder(long vRefNum, long dirID)
{
    if (!FW_CHECK(mContents))
        return;
    mContents->mVRefNum = vRefNum;
    mContents->mDirID = dirID;
    // Whether long names are allowed is recorded per folder from its volume.
    mContents->mLongNames = LongNamesOKOnVol(static_cast<short>(vRefNum)) ? 1 : 0;
}

OSErr CCVSVInfTree::FileFSSpec(FSSpec& out)
{
    // A node with no parent folder is the root.
    if (!mParent || !mParent->mContents) {
        // The root stands for its own folder.
        if (!mContents)
            return paramErr;
        return GetDirLocation(static_cast<int32_t>(mContents->mDirID), &out);
    }
    // Any other node is located by its parent's volume and folder IDs and its own name.
    return FSMakeFSSpec(static_cast<int16_t>(mParent->mContents->mVRefNum),
                        static_cast<int32_t>(mParent->mContents->mDirID), Text(mName), &out);
}

OSErr CCVSVInfTree::LongFileFSSpec(CLongFSSpec& out) const
{
    // Unlike FileFSSpec, the root has no long spec and gets paramErr.
    if (!mParent || !mParent->mContents)
        return paramErr;
    out = CLongFSSpec(mName.IsNull() ? CString("") : mName, static_cast<short>(mParent->mContents->mVRefNum),
                      mParent->mContents->mDirID);
    return noErr;
}

// Example: name a.c, revision 1.2, no conflict, options -kb and no tag give "/a.c/1.2//-kb/".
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
    // Files and non-CVS folders stop the recursion, so only CVS folders reached through CVS
    // folders get the password.
    if (!IsCVSDir())
        return;
    mContents->mCVSPassword = password;
    for (CCVSVInfTree* child : mContents->mChildren)
        if (child->mContents) // a file has none
            child->SetCVSPassword(password);
}

void CCVSVInfTree::Reroot(CString const& root, CString const& user, CString const& host, unsigned short port)
{
    if (!IsCVSDir())
        return;
    mContents->mCVSRoot = root;
    mContents->mCVSUser = user;
    mContents->mCVSHost = host;
    mContents->mCVSPort = port;
    // Every child is visited; file children return at once at the IsCVSDir check.
    for (CCVSVInfTree* child : mContents->mChildren)
        child->Reroot(root, user, host, port);
}

// ---- Queries ----------------------------------------------------------------------

bool CCVSVInfTree::IsModified() const
{
    // A folder counts as modified when any modified or lost file exists in its subtree.
    if (mContents)
        return NumModified(true) + NumLost(true) != 0;
    // A file is modified when its disk date differs from its CVS date or it was touched, and only
    // while it is present and under CVS.
    return (mModDate != mCVSDate || mTouched != 0) && mLost == 0 && InCVS();
}

bool CCVSVInfTree::ModifiedRelativeToBase() const
{
    // Folders never count as modified against a base copy; files ask the hooks.
    return !mContents && VInfTreeHooks().ModifiedRelativeToBase(this);
}

CCVSVInfTree* CCVSVInfTree::Parent() const
{
    // A missing parent is logged, and null is still returned.
    FW_CHECK(mParent);
    return mParent;
}

// Defines a const getter for a folder field that logs and returns the fallback on a file node.
#define FW_DIR_ACCESSOR(type, name, field, fallback)                                                                   \
    type CCVSVInfTree::name() const                                                                                    \
    {                                                                                                                  \
        if (!FW_CHECK(IsDir()))                                                                                        \
            return fallback;                                                                                           \
        return mContents->field;                                                                                       \
    }
// File nodes report kNoLocation as their location.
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
    if (!FW_CHECK(IsDir()))
        return 0;
    // Column 1 is the total for this folder and the CVS folders below; column 0 is this folder
    // only.
    return mContents->mCounters[which][total ? 1 : 0];
}

// ---- View state ---------------------------------------------------------------------

void CCVSVInfTree::TellExpanded(bool expanded)
{
    // Only CVS folders keep an expanded state.
    if (!FW_CHECK(IsDir()) || !IsCVSDir())
        return;
    const unsigned char value = expanded ? 1 : 0;
    // An unchanged value returns early, so the folder is not marked unsaved needlessly.
    if (mContents->mExpanded == value)
        return;
    mContents->mExpanded = value;
    MarkUnsaved();
    // The hooks are told after the node holds the new value.
    VInfTreeHooks().StoreExpanded(this);
}

void CCVSVInfTree::TellFilter(CCVSVInfFilter const& filter)
{
    if (!FW_CHECK(IsDir()) || !IsCVSDir())
        return;
    // Setting an equal filter changes nothing and marks nothing unsaved.
    if (mContents->mFilter == filter)
        return;
    mContents->mFilter = filter;
    MarkUnsaved();
    VInfTreeHooks().StoreFilter(this);
}

bool CCVSVInfTree::FilterFiles(CCVSVInfFilter const& filter, bool& allPassed, CCVSVInfTree const* keep)
{
    // The keep node always passes, whatever the filter says.
    bool passed = filter.FilterNode(this) || this == keep;
    if (!mContents) {
        mFilterPassed = passed ? 1 : 0;
        // Only file results clear allPassed; a folder's own failure does not.
        if (!passed)
            allPassed = false;
        return passed;
    }
    bool childrenPassed = true;
    // Every child is filtered even after one passes, because the call sits in the condition. A
    // folder passes when it or any descendant passes, so the ancestors of a shown file stay shown.
    for (CCVSVInfTree* child : mContents->mChildren)
        if (child->FilterFiles(filter, childrenPassed, keep))
            passed = true;
    // Records whether every file below this folder passed.
    mContents->mAllFilterPassed = childrenPassed ? 1 : 0;
    allPassed = allPassed && childrenPassed;
    mFilterPassed = passed ? 1 : 0;
    return passed;
}

// ---- CCVSVInfDirAndRepoDir ----------------------------------------------------------

CCVSVInfDirAndRepoDir::CCVSVInfDirAndRepoDir(CCVSVInfTree* node) : mNode(node)
{
    // Expects a CVS folder node and logs when it gets something else.
    FW_CHECK_MSG(mNode && mNode->IsCVSDir(), "!(mNode->IsCVSDir())");
}

CCVSVInfDirAndRepoDir::CCVSVInfDirAndRepoDir(CString const& repDir) : mRepDir(repDir)
{
    FW_CHECK_MSG(!mRepDir.IsNull(), "!(!mRepDir.Null())");
}

CString CCVSVInfDirAndRepoDir::RepDir() const
{
    // A folder node gives its current repository; otherwise the stored string is used.
    if (mNode && mNode->IsDir())
        return mNode->CVSRepository();
    return mRepDir;
}

// Orders by repository directory in byte order.
int parr_compare(CCVSVInfDirAndRepoDir& a, CCVSVInfDirAndRepoDir& b)
{
    return std::strcmp(Text(a.RepDir()), Text(b.RepDir()));
}
