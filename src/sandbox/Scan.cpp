#include "sandbox/Scan.h"

#include "filesystem/FileSystemUtils.h"
#include "foundation/Log.h"
#include "foundation/TextUtils.h"
#include "sandbox/InfoFile.h"
#include "sandbox/InfoFileResources.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

char const* Text(CString const& s)
{
    return s.IsNull() ? "" : s.c_str();
}

// Both null or the same bytes.
bool SameString(CString const& a, CString const& b)
{
    if (a.IsNull() || b.IsNull())
        return a.IsNull() && b.IsNull();
    return std::strcmp(a.c_str(), b.c_str()) == 0;
}

ScanIgnoreFilter& IgnoreFilter()
{
    static ScanIgnoreFilter filter;
    return filter;
}

bool ModeLocked(uint32_t mode)
{
    return mode != 0 && (mode & 0202) == 0;
}

} // namespace

void SetScanIgnoreFilter(ScanIgnoreFilter filter)
{
    IgnoreFilter() = std::move(filter);
}

// ---- Single files -------------------------------------------------------------------

bool CCVSVInfTree::POSIXLocked() const
{
    FSSpec spec;
    if (const_cast<CCVSVInfTree*>(this)->FileFSSpec(spec) != noErr)
        return false;
    SCatInfo info;
    if (FSpGetCatInfo(spec, &info) != noErr)
        return false;
    return ModeLocked(info.mode);
}

void CCVSVInfTree::ReplaceFileInfo(SCatInfo const& info)
{
    if (!FW_CHECK_MSG(!IsDir(), "!(!IsDir())"))
        return;
    DropIconSuiteRef();
    mModDate = info.modDate;
    mDataSize = static_cast<unsigned long>(info.dataLength);
    mRsrcSize = static_cast<unsigned long>(info.rsrcLength);
    mLocked = info.locked || ModeLocked(info.mode) ? 1 : 0;
    TellTypeCreator(info.type, info.creator);
}

void CCVSVInfTree::ReplaceFileInfo(CFITObject const& entry)
{
    if (!FW_CHECK_MSG(!IsDir(), "!(!IsDir())"))
        return;
    DropIconSuiteRef();
    mModDate = entry.modDate;
    mDataSize = entry.dataLength;
    mRsrcSize = entry.rsrcLength;
    mLocked = entry.locked || POSIXLocked() ? 1 : 0;
    TellTypeCreator(entry.type, entry.creator);
}

int CCVSVInfTree::RereadFileInfo(CString const& path)
{
    CCVSVInfTree* node = FindFile(path);
    if (!node)
        return -1;
    if (node->IsDir())
        return 0;
    FSSpec spec;
    SCatInfo info;
    if (node->FileFSSpec(spec) != noErr || FSpGetCatInfo(spec, &info) != noErr) {
        node->mLost = 1;
        return 0;
    }
    if (info.isFolder)
        return 0;
    node->mLost = 0;
    node->ReplaceFileInfo(info);
    return 0;
}

void CCVSVInfTree::FetchInfoFrom(CCVSVInfTree* old)
{
    if (!old || old == this)
        return;
    if (mModDate != old->mModDate)
        old->SetSpec(kSpecDiff, nullptr); // the file changed: its diff is stale
    mSelected = old->mSelected;
    mDeleted = old->mDeleted;
    mStorage = old->mStorage;
    mTouched = old->mTouched;
    if (!old->mAttached)
        return;
    SAttached& from = *old->mAttached;
    for (short i = 0; i < eNumSpecs; ++i) {
        if (from.specs[i])
            SetSpec(i, from.specs[i].release());
    }
    if (from.watchers)
        TellWatchers(from.watchers.release());
    if (from.editors)
        TellEditors(from.editors.release());
    if (from.resolver && !Resolver())
        Attached().resolver = std::move(from.resolver);
}

void CCVSVInfTree::FetchInfoForFilesFrom(CCVSVInfTree* old)
{
    if (!FW_CHECK_MSG(old && old->IsDir(), "!(inNode && inNode->IsDir())") || !FW_CHECK(IsDir()))
        return;
    if (!FW_CHECK_MSG(VRefNum() == old->VRefNum() && DirID() == old->DirID(),
                      "!(VRefNum() == inNode->VRefNum() && DirID() == inNode->DirID())"))
        return;
    for (CCVSVInfTree* child : mContents->mChildren) {
        CCVSVInfTree* counterpart = old->FindChild(child->mName);
        if (!counterpart || child->IsDir() != counterpart->IsDir())
            continue;
        if (child->IsDir())
            child->FetchInfoForFilesFrom(counterpart);
        else
            child->FetchInfoFrom(counterpart);
    }
}

namespace {

bool SameRepositorySpec(CString const& user, CString const& host, unsigned short port, CString const& root,
                        CDirData const& b)
{
    if (port == 0 && b.mCVSPort == 0)
        return SameString(root, b.mCVSRoot);
    return SameString(user, b.mCVSUser) && SameString(host, b.mCVSHost) && port == b.mCVSPort &&
           SameString(root, b.mCVSRoot);
}

} // namespace

bool CCVSVInfTree::HasSameRepositorySpecAs(CCVSVInfTree const* other) const
{
    if (!other || !mContents || !other->mContents)
        return false;
    CDirData const& a = *mContents;
    return SameRepositorySpec(a.mCVSUser, a.mCVSHost, a.mCVSPort, a.mCVSRoot, *other->mContents);
}

// ---- Counts -------------------------------------------------------------------------

void CCVSVInfTree::PropagateFlags(long& conflicts, long& modified, long& lost, long& needUpdate, long& beingEdited,
                                  long& nonCVS, long& files)
{
    if (!FW_CHECK(IsDir()))
        return;
    CDirData& d = *mContents;
    std::memset(d.mCounters, 0, sizeof d.mCounters);
    d.mNumFilterPassed = 0;
    if (!mFilterPassed || !IsCVSDir())
        return;
    auto add = [&d](int which) {
        ++d.mCounters[which][0];
        ++d.mCounters[which][1];
    };
    for (CCVSVInfTree* child : d.mChildren) {
        if (!child->mFilterPassed)
            continue;
        ++d.mNumFilterPassed;
        if (child->IsDir()) {
            if (!child->IsCVSDir()) {
                add(CDirData::kCntFiles);
                add(CDirData::kCntNonCVS);
                continue;
            }
            long c = 0, m = 0, l = 0, n = 0, e = 0, x = 0, f = 0;
            child->PropagateFlags(c, m, l, n, e, x, f);
            d.mCounters[CDirData::kCntConflicts][1] += static_cast<unsigned long>(c);
            d.mCounters[CDirData::kCntModified][1] += static_cast<unsigned long>(m);
            d.mCounters[CDirData::kCntLost][1] += static_cast<unsigned long>(l);
            d.mCounters[CDirData::kCntNeedUpdate][1] += static_cast<unsigned long>(n);
            d.mCounters[CDirData::kCntBeingEdited][1] += static_cast<unsigned long>(e);
            d.mCounters[CDirData::kCntNonCVS][1] += static_cast<unsigned long>(x);
            d.mCounters[CDirData::kCntFiles][1] += static_cast<unsigned long>(f);
            continue;
        }
        add(CDirData::kCntFiles);
        if (!child->InCVS()) {
            add(CDirData::kCntNonCVS);
            continue;
        }
        if (child->IsModified())
            add(CDirData::kCntModified);
        if (!child->mConflict.Empty())
            add(CDirData::kCntConflicts);
        if (child->mNeedsUpdate)
            add(CDirData::kCntNeedUpdate);
        if (!child->mBaseRevision.Empty())
            add(CDirData::kCntBeingEdited);
        if (child->mLost)
            add(CDirData::kCntLost);
    }
    conflicts += static_cast<long>(d.mCounters[CDirData::kCntConflicts][1]);
    modified += static_cast<long>(d.mCounters[CDirData::kCntModified][1]);
    lost += static_cast<long>(d.mCounters[CDirData::kCntLost][1]);
    needUpdate += static_cast<long>(d.mCounters[CDirData::kCntNeedUpdate][1]);
    beingEdited += static_cast<long>(d.mCounters[CDirData::kCntBeingEdited][1]);
    nonCVS += static_cast<long>(d.mCounters[CDirData::kCntNonCVS][1]);
    files += static_cast<long>(d.mCounters[CDirData::kCntFiles][1]);
}

void CCVSVInfTree::MarkDiscarded()
{
    if (!mContents)
        return;
    mContents->mDiscarded = 1;
    for (CCVSVInfTree* child : mContents->mChildren)
        child->MarkDiscarded();
}

bool CCVSVInfTree::AllSaved() const
{
    if (!mContents)
        return true;
    if (IsCVSDir() && mParent && !mContents->mSaved)
        return false;
    for (CCVSVInfTree* child : mContents->mChildren)
        if (!child->AllSaved())
            return false;
    return true;
}

// ---- Replaced trees -----------------------------------------------------------------

// A rescan replaces a tree of tens of thousands of nodes. The old one is freed
// on a thread of its own, so that the window shows the new tree without
// waiting for it. Nothing that thread frees is reachable from the program any
// more, and what a node holds beyond memory (result files and their windows)
// is disposed of first, on the thread of the rescan: while the new tree is
// filled, each old node that still holds some is noted.
class CReplacedTreeDisposal {
public:
    // Set while a rescan fills its new tree.
    static std::vector<CCVSVInfTree*>* sHeld;

    static void Note(CCVSVInfTree* old)
    {
        if (sHeld && old->mAttached)
            sHeld->push_back(old);
    }
    // An old node that nothing takes over, and all below it.
    static void NoteUnmatched(CCVSVInfTree* old)
    {
        if (!sHeld)
            return;
        Note(old);
        if (old->mContents)
            for (CCVSVInfTree* child : old->mContents->mChildren)
                NoteUnmatched(child);
    }
    static void DisposeHeld(std::vector<CCVSVInfTree*> const& held)
    {
        for (CCVSVInfTree* node : held)
            node->DisposeAttached();
    }
};

std::vector<CCVSVInfTree*>* CReplacedTreeDisposal::sHeld = nullptr;

namespace {

class CTreeReclaimer {
public:
    ~CTreeReclaimer()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStop = true;
        }
        mWake.notify_all();
        // A forked child has a copy of this object but not the thread.
        if (mThread && getpid() == mPid)
            mThread->join();
        if (getpid() == mPid)
            delete mThread;
    }

    void Add(CCVSVInfTree* root)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        if (!mThread) {
            try {
                mPid = getpid();
                mThread = new std::thread([this] { Run(); });
            } catch (std::system_error const&) {
                mThread = nullptr;
            }
        }
        if (!mThread) {
            lock.unlock();
            delete root;
            return;
        }
        mQueue.push_back(root);
        lock.unlock();
        mWake.notify_one();
    }

    void WaitUntilIdle()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mIdle.wait(lock, [this] { return mQueue.empty() && !mBusy; });
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            mWake.wait(lock, [this] { return mStop || !mQueue.empty(); });
            if (mQueue.empty())
                return; // stopping, with nothing left
            CCVSVInfTree* root = mQueue.front();
            mQueue.pop_front();
            mBusy = true;
            lock.unlock();
            delete root;
            lock.lock();
            mBusy = false;
            if (mQueue.empty())
                mIdle.notify_all();
        }
    }

    std::mutex mMutex;
    std::condition_variable mWake, mIdle;
    std::deque<CCVSVInfTree*> mQueue;
    std::thread* mThread = nullptr;
    pid_t mPid = 0;
    bool mBusy = false;
    bool mStop = false;
};

CTreeReclaimer& Reclaimer()
{
    static CTreeReclaimer reclaimer;
    return reclaimer;
}

} // namespace

void WaitForReplacedTrees()
{
    Reclaimer().WaitUntilIdle();
}

// ---- Filling a folder ---------------------------------------------------------------

void CCVSVInfTree::ProcessCatEntry(CCVSVInfTree* old, CFITObject& entry)
{
    SCatInfo info;
    FSSpec spec;
    if (FSMakeFSSpec(static_cast<int16_t>(mContents->mVRefNum), static_cast<int32_t>(mContents->mDirID), entry.name,
                     &spec) != noErr ||
        FSpGetCatInfo(spec, &info) != noErr) {
        info = SCatInfo();
        info.isFolder = entry.isFolder;
        info.kind = entry.isFolder ? ENodeKind::kFolder : ENodeKind::kFile;
        info.locked = entry.locked;
        info.type = entry.type;
        info.creator = entry.creator;
        info.modDate = entry.modDate;
        info.dataLength = entry.dataLength;
        info.rsrcLength = entry.rsrcLength;
    }
    std::vector<CCVSVInfTree*> fresh;
    ProcessItem(entry.name, info, fresh, nullptr);
    MergeFreshChildren(fresh);
}

// Binary search of the children without making a key node.
CCVSVInfTree* CCVSVInfTree::FindChildNamed(char const* name) const
{
    TPtrArray<CCVSVInfTree> const& children = mContents->mChildren;
    int lo = 0, hi = children.Count() - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = std::strcmp(Text(children[mid]->mName), name);
        if (c == 0)
            return children[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

void CCVSVInfTree::ProcessItem(char const* name, SCatInfo const& info, std::vector<CCVSVInfTree*>& fresh,
                               SListedItem const* listed)
{
    if (!std::strcmp(name, kInfoFileName) || !std::strcmp(name, kInfoFolderName))
        return;
    CCVSVInfTree* child = FindChildNamed(name);
    if (!child && info.isFolder && listed &&
        std::binary_search(listed->folderRecords.begin(), listed->folderRecords.end(), std::string_view(name))) {
        // A folder of the information file: never ignored.
        child = AddListedFolder(name, *listed);
        if (!child)
            return;
    }
    if (!child) {
        // Only what the information file does not know can be ignored.
        if (mContents->mCVSIgnore.Count() && mContents->IgnoreFile(name))
            return;
        if (ScanIgnoreFilter const& f = IgnoreFilter(); f && f(CString(name), info.type, info.creator))
            return;
        if (!IsUNIXName(name)) {
            GLogPrintf(kLogWarning, "%s \xD2%s\xD3 is skipped because it hasn't got a proper UNIXish name.",
                       info.isFolder ? "Folder" : "File", name);
            return;
        }
        if (info.isFolder && listed) {
            child = AddListedFolder(name, *listed);
            if (!child)
                return;
        } else if (info.isFolder) {
            if (Mkdir(CString(name), "", "", "", "", 0) != 0)
                return;
            child = FindChildNamed(name);
            if (!child)
                return;
        } else {
            child = new CCVSVInfTree();
            child->mName = name;
            child->mParent = this;
            fresh.push_back(child);
        }
    }
    if (child->IsDir() != info.isFolder)
        return; // the kind changed on disk: the entry stays lost
    if (!child->IsDir()) {
        child->mLost = 0;
        child->ReplaceFileInfo(info);
    } else {
        child->mLocked = info.locked || ModeLocked(info.mode) ? 1 : 0;
    }
}

// A folder node for a folder that the listing of this one holds, located from
// the listing's information (as Mkdir would from the disk).
CCVSVInfTree* CCVSVInfTree::AddListedFolder(char const* name, SListedItem const& listed)
{
    int16_t vRefNum = 0;
    int32_t dirID = 0;
    if (RegisterListedFolder(listed.folderPath + "/" + listed.entry.diskName, listed.entry, &vRefNum, &dirID) != noErr)
        return nullptr;
    auto* created = new CCVSVInfTree(CString(name), this);
    MarkUnsaved();
    InsertChild(created);
    created->SetMacFolder(vRefNum, dirID);
    created->mLost = 0;
    return created;
}

// New file nodes arrive in the file system's order: sorting them once and
// merging keeps a folder of many new items from costing a move per insertion.
void CCVSVInfTree::MergeFreshChildren(std::vector<CCVSVInfTree*>& fresh)
{
    if (fresh.empty())
        return;
    TPtrArray<CCVSVInfTree>& kids = mContents->mChildren;
    if (fresh.size() <= 8 && kids.Count() < 4096) { // a few: each put in its place
        for (CCVSVInfTree* n : fresh)
            kids.insert(n);
        fresh.clear();
        return;
    }
    auto less = [](CCVSVInfTree const* a, CCVSVInfTree const* b) {
        return std::strcmp(Text(a->mName), Text(b->mName)) < 0;
    };
    std::sort(fresh.begin(), fresh.end(), less);
    TPtrArray<CCVSVInfTree>& children = mContents->mChildren;
    std::vector<CCVSVInfTree*> merged;
    merged.reserve(static_cast<size_t>(children.Count()) + fresh.size());
    std::merge(children.begin(), children.end(), fresh.begin(), fresh.end(), std::back_inserter(merged), less);
    for (int i = children.Count() - 1; i >= 0; --i)
        children.remove(i, 0);
    for (CCVSVInfTree* n : merged)
        children.insert(n); // in order: each goes to the end
    fresh.clear();
}

bool CCVSVInfTree::FillDir(CCVSVInfTree* old, long vRefNum, long dirID, bool isTop)
{
    std::string path;
    if (mContents && GetDirPath(static_cast<int32_t>(dirID), path) != noErr) {
        SetMacFolder(vRefNum, dirID);
        if (old)
            CReplacedTreeDisposal::NoteUnmatched(old);
        return true;
    }
    return FillDirAt(old, vRefNum, dirID, isTop, std::move(path));
}

// `path` is where the folder (vRefNum, dirID) is: the walk down builds it
// from the parent's instead of asking for it folder by folder.
bool CCVSVInfTree::FillDirAt(CCVSVInfTree* old, long vRefNum, long dirID, bool isTop, std::string path)
{
    // The old folder's children that the walk below does not reach: all of
    // them when the folder is not read.
    struct SOldRest {
        CCVSVInfTree* old;
        int from = 0;
        ~SOldRest()
        {
            if (old && old->mContents)
                for (int i = from; i < old->mContents->mChildren.Count(); ++i)
                    CReplacedTreeDisposal::NoteUnmatched(old->mContents->mChildren[i]);
        }
    } oldRest{old};
    if (old)
        CReplacedTreeDisposal::Note(old);
    if (!mContents)
        return true;
    if (old) {
        mSelected = old->mSelected;
        mDeleted = old->mDeleted;
    }
    SetMacFolder(vRefNum, dirID);

    // The folder's own files are read relative to it, and it is listed
    // through the same descriptor. A folder that cannot be listed (no read
    // permission, or another folder now at its path) still has its files
    // read; its items then stay lost.
    struct SFolderFd {
        int fd = -1;
        ~SFolderFd() { Close(); }
        void Close()
        {
            if (fd >= 0)
                close(fd);
            fd = -1;
        }
    } folderFd;
    const bool canList = OpenFolderForReading(static_cast<int32_t>(dirID), path, &folderFd.fd) == noErr;
    if (!canList)
        folderFd.fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int dirFd = folderFd.fd;
    if (dirFd < 0)
        return true;

    std::string text;
    auto readIgnoreFile = [&] {
        const OSErr ignoreErr = ReadWholeFileAt(dirFd, ".cvsignore", text);
        if (ignoreErr == noErr)
            mContents->ReadCVSIgnoreText(text.data(), text.size());
        else if (ignoreErr != fnfErr)
            GLogPrintf(kLogError, "Failed to create FSSpec of \xD2.cvsignore\xD3.");
    };

    std::string infoPath = std::string(kInfoFolderName) + "/" + kInfoFileName;
    EInfoLookup where = kInfoCurrent;
    if (ReadWholeFileAt(dirFd, infoPath.c_str(), text) != noErr) {
        where = LookUpInfoFile(path);
        infoPath = kInfoFileName;
        if (where != kInfoOldLayout || ReadWholeFileAt(dirFd, infoPath.c_str(), text) != noErr) {
            readIgnoreFile(); // not a CVS folder: its items are not listed
            return true;
        }
    }

    SInfoFileRecords records;
    CCVSVInfTree* parentFolder = (!isTop && mParent && mParent->IsCVSDir()) ? mParent : nullptr;
    const EInfoParse parsed =
        ParseInfoFile(text.data(), text.size(), records, Text(mName), [parentFolder](SInfoFileRecords const& r) {
            if (!parentFolder)
                return true;
            return SameRepositorySpec(r.user, r.host, r.port, r.root, *parentFolder->mContents);
        });
    // The listing: its names now, the look at each item below.
    CDirReader reader;
    const bool listed =
        canList && reader.OpenFd(dirFd, static_cast<int32_t>(dirID), static_cast<int16_t>(vRefNum)) == noErr;
    if (!listed || reader.Lists(".cvsignore"))
        readIgnoreFile();
    if (parsed == kInfoTooNew || parsed == kInfoInconsistent)
        return false;
    if (parsed == kInfoStopped) {
        // A nested sandbox of another repository: a folder not under CVS.
        mContents = std::make_unique<CDirData>();
        mContents->mForeign = 1;
        SetMacFolder(vRefNum, dirID);
        return true;
    }

    CDirData& d = *mContents;
    d.mCVSUser = records.user;
    d.mCVSHost = records.host;
    d.mCVSPort = records.port;
    d.mCVSRoot = records.root;
    d.mCVSRepository = records.repository.IsNull() ? CString("") : records.repository;
    if (!records.tag.Empty())
        mTag = records.tag;
    d.mStatic = records.isStatic ? 1 : 0;
    // Folder records are matched with the listing, which locates them; one it
    // does not hold is looked up on disk after it.
    std::vector<std::string_view> folderRecords;
    for (SInfoFileEntry const& e : records.entries)
        if (e.isDir)
            folderRecords.emplace_back(Text(e.name));
    std::sort(folderRecords.begin(), folderRecords.end());
    for (SInfoFileEntry& e : records.entries) {
        if (e.isDir)
            continue;
        // A name with both kinds of record: its folder, when there is one on
        // disk, is made first and the file record is refused.
        if (std::binary_search(folderRecords.begin(), folderRecords.end(), std::string_view(Text(e.name))))
            Mkdir(e.name, "", "", "", "", 0);
        // Records come in name order: one past the last child is new.
        TPtrArray<CCVSVInfTree> const& kids = d.mChildren;
        const bool after = kids.Count() == 0 || std::strcmp(Text(kids[kids.Count() - 1]->mName), Text(e.name)) < 0;
        if (!after && FindChildNamed(Text(e.name))) { // listed twice: the later record counts
            if (AddCVSInfoFile(e.name, e.storage, e.revision, e.conflict, e.options, e.tag, e.baseRevision, e.cvsDate,
                               e.needsUpdate, e.baseDate, e.baseNeedsUpdate, nullptr) != 0)
                GLogPrintf(kLogError, "Ignoring corrupted CVS sandbox info entry for file \xD2%s\xD3.", Text(e.name));
            continue;
        }
        auto* f = new CCVSVInfTree();
        f->mName = std::move(e.name);
        f->TellEncoding(e.storage);
        f->mRevision = std::move(e.revision);
        f->mConflict = std::move(e.conflict);
        f->mOptions = std::move(e.options);
        f->mTag = std::move(e.tag);
        f->mBaseRevision = std::move(e.baseRevision);
        f->mCVSDate = static_cast<uint32_t>(e.cvsDate);
        f->mNeedsUpdate = e.needsUpdate ? 1 : 0;
        f->mBaseDate = static_cast<uint32_t>(e.baseDate);
        f->mBaseNeedsUpdate = e.baseNeedsUpdate ? 1 : 0;
        InsertChild(f);
    }

    SInfoResources res;
    ReadInfoResourcesAt(dirFd, infoPath, res);
    d.mExpanded = res.hasExpanded ? res.expanded : records.version >= 5 ? 1 : records.expanded;
    if (res.hasFilter)
        d.mFilter = res.filterParsed ? res.filter : CCVSVInfFilter(0, 0, 0, "");
    else if (records.version >= 8)
        d.mFilter = CCVSVInfFilter(0, 0, 0, "");
    else if (records.hasDataFilter)
        d.mFilter = records.dataFilter;
    d.mSaved = 1;
    d.mInfoOnDisk = where == kInfoCurrent ? 1 : 2;
    if ((!res.hasExpanded && records.version <= 4) || (!res.hasFilter && records.hasDataFilter && records.version <= 7))
        d.mSettingsToResources = 1;

    // The folder's items: one look at each.
    std::vector<CCVSVInfTree*> fresh;
    if (listed) {
        SDirEntry entry;
        for (;;) {
            const OSErr err = reader.Next(entry, true);
            if (err == errFSNoMoreItems)
                break;
            if (entry.diskName.size() >= 2 && entry.diskName[0] == '.' && entry.diskName[1] == '_')
                continue; // sidecars are the platform's business
            if (err == kNameNotMacRoman) {
                GLogPrintf(kLogError, "Problem processing catalog entry: can't convert Unicode name. [error = %d]",
                           err);
                continue;
            }
            if (err != noErr) {
                GLogPrintf(kLogError, "Failed to read entry \xD2%s\xD3 of %s. [error = %hd]", entry.diskName.c_str(),
                           Text(mName), err);
                continue;
            }
            if (entry.info.kind == ENodeKind::kSpecial)
                continue; // FIFOs, sockets and devices are never opened
            const SListedItem item{path, entry, folderRecords};
            ProcessItem(entry.macName.c_str(), entry.info, fresh, &item);
        }
        reader.Close();
    }
    folderFd.Close(); // no folder stays open down the walk
    MergeFreshChildren(fresh);
    for (std::string_view name : folderRecords)
        if (!FindChildNamed(name.data()))
            Mkdir(CString(name.data()), "", "", "", "", 0); // a folder missing on disk is left out
    // Items CVS does not know change nothing in the information file: the
    // folder stays saved unless its file is of an older version or layout.
    d.mSaved = records.version < sCVSVInfTreeVersion || where != kInfoCurrent ? 0 : 1;

    // Both lists of children are in name order: the old one is walked along.
    // A rescan takes over from the old tree only what WeedOut would keep.
    bool result = true;
    TPtrArray<CCVSVInfTree> const* oldKids = old && old->mContents ? &old->mContents->mChildren : nullptr;
    const bool weeding = CReplacedTreeDisposal::sHeld && old && old->IsCVSDir();
    int& oldAt = oldRest.from;
    for (CCVSVInfTree* child : d.mChildren) {
        CCVSVInfTree* counterpart = nullptr;
        for (char const* name = Text(child->mName); oldKids && oldAt < oldKids->Count(); ++oldAt) {
            CCVSVInfTree* candidate = (*oldKids)[oldAt];
            const int c = std::strcmp(Text(candidate->mName), name);
            if (c == 0) {
                counterpart = candidate;
                ++oldAt;
                break;
            }
            if (c > 0)
                break;
            CReplacedTreeDisposal::NoteUnmatched(candidate);
        }
        if (counterpart && (counterpart->IsDir() != child->IsDir() ||
                            (weeding && !counterpart->IsCVSDir() && !counterpart->CarriesSessionState()))) {
            CReplacedTreeDisposal::NoteUnmatched(counterpart);
            counterpart = nullptr;
        }
        if (child->IsDir()) {
            std::string diskName;
            bool filled;
            if (MacNameToDisk(Text(child->mName), diskName) == noErr)
                filled = child->FillDirAt(counterpart, child->mContents->mVRefNum, child->mContents->mDirID, false,
                                          path + "/" + diskName);
            else
                filled = child->FillDir(counterpart, child->mContents->mVRefNum, child->mContents->mDirID, false);
            if (!filled)
                result = false;
        } else if (counterpart) {
            child->FetchInfoFrom(counterpart);
            CReplacedTreeDisposal::Note(counterpart); // what it could not hand over
        }
    }
    return result;
}

// ---- Whole trees --------------------------------------------------------------------

CCVSVInfTree* SandboxTop(CCVSVInfTree* root)
{
    if (!root || !root->IsDir() || root->Contents()->mChildren.Count() != 1)
        return nullptr;
    return root->Contents()->mChildren[0];
}

namespace {

CCVSVInfTree* NewRoot(long vRefNum, long dirID, CString const& leaf, CCVSVInfTree*& top)
{
    auto* root = new CCVSVInfTree("_", nullptr);
    root->SetMacFolder(vRefNum, dirID);
    top = nullptr;
    if (root->Mkdir(leaf, "", "", "", "", 0) == 0)
        top = root->FindFile(leaf);
    if (!top || !top->IsDir()) {
        delete root;
        return nullptr;
    }
    return root;
}

void Count(CCVSVInfTree* top)
{
    long c = 0, m = 0, l = 0, n = 0, e = 0, x = 0, f = 0;
    top->PropagateFlags(c, m, l, n, e, x, f);
}

} // namespace

CCVSVInfTree* NewSandboxTree(std::string const& path, bool& ok)
{
    ok = false;
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    const std::string leafDisk = slash == std::string::npos ? p : p.substr(slash + 1);
    int16_t v = 0;
    int32_t d = 0;
    if (GetDirIDFromPath(parent, &v, &d) != noErr)
        return nullptr;
    std::string leaf;
    if (DiskNameToMac(leafDisk, leaf) != noErr)
        return nullptr;
    CCVSVInfTree* top = nullptr;
    CCVSVInfTree* root = NewRoot(v, d, CString(leaf.c_str()), top);
    if (!root)
        return nullptr;
    ok = top->FillDir(nullptr, top->Contents()->mVRefNum, top->Contents()->mDirID, true);
    Count(top);
    return root;
}

CCVSVInfTree* RescanSandboxTree(CCVSVInfTree* oldRoot, bool& ok)
{
    ok = false;
    CCVSVInfTree* oldTop = SandboxTop(oldRoot);
    if (!FW_CHECK(oldTop))
        return oldRoot;
    // What is not on disk yet would be lost by reading the disk again.
    oldTop->SaveDir(true, true);
    if (!oldTop->AllSaved())
        GLogPrintf(kLogError,
                   "Some CVS sandbox info of \xD2%s\xD3 could not be saved; the rescan shows what is on disk.",
                   Text(oldTop->mName));
    oldRoot->MarkDiscarded();
    CCVSVInfTree* top = nullptr;
    CCVSVInfTree* root = NewRoot(oldRoot->Contents()->mVRefNum, oldRoot->Contents()->mDirID, oldTop->mName, top);
    if (!root) {
        delete oldRoot;
        return nullptr;
    }
    // The fill takes over what WeedOut would keep of the old tree, and notes
    // the old nodes that still hold files or lists.
    std::vector<CCVSVInfTree*> held;
    CReplacedTreeDisposal::sHeld = &held;
    ok = top->FillDir(oldTop, top->Contents()->mVRefNum, top->Contents()->mDirID, true);
    CReplacedTreeDisposal::sHeld = nullptr;
    if (top->IsCVSDir())
        top->SetCVSPassword(oldTop->Contents()->mCVSPassword);
    CReplacedTreeDisposal::DisposeHeld(held);
    Reclaimer().Add(oldRoot);
    top->RemoveDeletedNodes();
    Count(top);
    return root;
}

// ---- Hooks --------------------------------------------------------------------------

void CSandboxDiskHooks::SaveDir(CCVSVInfTree* folder, bool recursive, bool onlyUnsaved)
{
    if (folder)
        folder->SaveDir(recursive, onlyUnsaved);
}

bool CSandboxDiskHooks::HasOwnInfoFile(CCVSVInfTree* folder)
{
    std::string path;
    if (!folder || !folder->IsDir() || GetDirPath(static_cast<int32_t>(folder->Contents()->mDirID), path) != noErr)
        return false;
    // A folder of command-line cvs counts too: it is in the way all the same.
    return LookUpInfoFile(path) != kInfoNone;
}

void CSandboxDiskHooks::StoreExpanded(CCVSVInfTree* folder)
{
    StoreInfoResource(folder, kExpandedResType);
}

void CSandboxDiskHooks::StoreFilter(CCVSVInfTree* folder)
{
    StoreInfoResource(folder, kFilterResType);
}

bool CSandboxDiskHooks::ModifiedRelativeToBase(CCVSVInfTree const* file)
{
    return file && const_cast<CCVSVInfTree*>(file)->BaseCopyDiffers();
}
