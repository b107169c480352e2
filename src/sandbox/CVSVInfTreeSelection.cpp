/*
 * Looks nodes up in the sandbox tree and works with each node's selection flag. FindFile resolves
 * slash-separated paths, and FindNode matches a volume, directory and name against folder IDs; the
 * other functions mark, spread, count or collect selected nodes in depth-first walks. Counting
 * takes a mask of condition bits checked one bit at a time by MeetsMask, plus an ok flag that is
 * only ever cleared, so callers start it true and read it after the walk.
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

// ---- Lookup -----------------------------------------------------------------------

CCVSVInfTree* CCVSVInfTree::FindChild(CString const& name) const
{
    // Files have no child list, so lookup on a file always fails.
    if (!mContents)
        return nullptr;
    return FindChildNamed(Text(name));
}

void CCVSVInfTree::InsertChild(CCVSVInfTree* child)
{
    // Callers must pass a folder, since the child goes into this node's child list.
    child->mParent = this;
    mContents->mChildren.insert(child);
}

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

CCVSVInfTree* CCVSVInfTree::FindFile(CString const& path)
{
    CCVSVInfTree* node = this;
    char const* p = Text(path);
    // Empty components and "." are skipped and ".." climbs, failing above the top. E.g.
    // "a//./b/../c" from a folder finds child c of a.
    while (*p) {
        char const* slash = std::strchr(p, '/');
        const size_t len = slash ? static_cast<size_t>(slash - p) : std::strlen(p);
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

CCVSVInfTree* CCVSVInfTree::FindNode(CLongFSSpec const& spec, bool orContainer)
{
    // A file matches when its parent folder has the spec's volume and directory and its name
    // equals the spec's name.
    if (!mContents) {
        if (mParent && mParent->mContents && static_cast<short>(mParent->mContents->mVRefNum) == spec.mVRefNum &&
            mParent->mContents->mDirID == spec.mDirID && SameText(mName, spec.mName))
            return this;
        return nullptr;
    }
    if (static_cast<short>(mContents->mVRefNum) != spec.mVRefNum)
        return nullptr;
    // Only subfolders are searched, and the first match in child order wins.
    if (mContents->mDirID != spec.mDirID) {
        for (CCVSVInfTree* child : mContents->mChildren)
            if (child->mContents)
                if (CCVSVInfTree* found = child->FindNode(spec, orContainer))
                    return found;
        return nullptr;
    }
    // In the matching directory a named child is returned and marked selected; if absent,
    // orContainer returns this folder instead.
    if (CCVSVInfTree* child = FindChild(spec.mName)) {
        child->mSelected = 1;
        return child;
    }
    return orContainer ? this : nullptr;
}

bool CCVSVInfTree::MarkFSSpecSelected(CLongFSSpec const& spec)
{
    CCVSVInfTree* node = FindNode(spec, false);
    if (!node)
        return false;
    node->mSelected = 1;
    return true;
}

bool CCVSVInfTree::CrossRefs(CCVSVInfTree const* folder) const
{
    if (!mContents || !folder || !folder->mContents)
        return false;
    // True when this folder or any folder below it has the same volume and directory IDs as the
    // given folder.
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

void CCVSVInfTree::PropagateSelection(bool select)
{
    // Selection only spreads downward: a selected folder selects all below it, while false leaves
    // existing flags untouched.
    if (select)
        mSelected = 1;
    if (mContents)
        for (CCVSVInfTree* child : mContents->mChildren)
            child->PropagateSelection(mSelected != 0);
}

CCVSVInfTree* CCVSVInfTree::FindHighestSelection()
{
    // A selected folder, or one with a selected file directly inside, is the answer; selections
    // under two or more subfolders also give this folder, and under exactly one give that
    // subfolder's answer. Outside CVS a selected node yields its parent.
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

bool MeetsMask(CCVSVInfTree const* n, unsigned long mask)
{
    bool ok = true;
    // Every set bit from 1 up to kSelNeedsUpdate must hold; higher bits are ignored and a bit with
    // no case counts as met.
    for (unsigned long bit = 1; bit <= kSelNeedsUpdate; bit <<= 1)
        if (mask & bit)
            ok = MeetsCondition(n, bit) && ok;
    return ok;
}

} // namespace

unsigned long CCVSVInfTree::CountNodeProperties(unsigned long mask, bool& ok, unsigned long* counts) const
{
    // Nodes outside CVS are skipped unless the mask holds kSelCountNonCVS.
    if (!InCVS() && !(mask & kSelCountNonCVS))
        return 0;
    // ModifiedRelativeToBase is never tested here. counts[0] counts files and counts[1] folders.
    ok = MeetsMask(this, mask & ~kSelModifiedRelativeToBase) && ok;
    if (counts)
        ++counts[mContents ? 1 : 0];
    return 1;
}

unsigned long CCVSVInfTree::GetCVSSelection(unsigned long mask, bool& ok, unsigned long* counts) const
{
    // Only selected nodes are counted, yet the walk passes through every folder, selected or not.
    unsigned long n = mSelected ? CountNodeProperties(mask, ok, counts) : 0;
    if (mContents)
        for (CCVSVInfTree* child : mContents->mChildren)
            n += child->GetCVSSelection(mask, ok, counts);
    return n;
}

unsigned long CCVSVInfTree::CountFilesInSelection(unsigned long mask, bool inSelection) const
{
    // Files inside a selected folder count as selected; only files are counted, never folders.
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
        // A null list is made an empty string before the first name is appended.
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

void CCVSVInfTree::Flatten(TPtrArray<CCVSVInfTree>& out, bool selectedOnly, bool intoSelected)
{
    if (!selectedOnly || mSelected)
        out.append(this);
    // With intoSelected false, a selected folder is added but its contents are not.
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
    // Lost is reported only for nodes in CVS.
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

unsigned long CCVSVInfTree::CountModified() const
{
    if (!mContents)
        return IsModified() ? 1 : 0;
    // Folders outside CVS contribute nothing, even if files under them are modified.
    if (!IsCVSDir())
        return 0;
    unsigned long n = 0;
    for (CCVSVInfTree* child : mContents->mChildren)
        n += child->CountModified();
    return n;
}
