/*
 * Works out the order in which a folder's list shows its children for one sort criterion, and
 * returns children by position in that order. For criterion 2 the constructor keeps the folder's
 * own child order. For any other criterion it copies the child pointers into mOrder and
 * stable-sorts them with Compare, which is also public for single comparisons. operator[] then
 * reads from mOrder, or from the children directly with the index reversed for a descending
 * criterion 2.
 */
#include "sandbox/CVSVInfSorter.h"

#include "foundation/Log.h"
#include "foundation/TextUtils.h"
#include "sandbox/CVSVInfTree.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// TotalSize widens both fork sizes to 64 bits before adding them.
static_assert(sizeof(CCVSVInfTree::mDataSize) >= 8 && sizeof(CCVSVInfTree::mRsrcSize) >= 8, "fork sizes are 64-bit");

namespace {

// Returns -1, 0 or 1 for any type with < and >.
template <class T>
int ThreeWay(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Reduces strcmp-style results to -1, 0 or 1.
int Sign(int v)
{
    return ThreeWay(v, 0);
}

char const* Text(CString const& s)
{
    return s.IsNull() ? "" : s.c_str();
}

// Empty before non-empty, then byte order.
int EmptyFirstThenBytes(CString const& a, CString const& b)
{
    const bool ea = a.Empty(), eb = b.Empty();
    // Comparing the negated flags puts the empty side first: empty gives 0, non-empty gives 1. Two
    // empty strings compare equal.
    if (ea || eb)
        return ThreeWay(!ea, !eb);
    return Sign(std::strcmp(Text(a), Text(b)));
}

// Folders first (-1 when only a is one), 0 when both or neither are.
int FoldersFirst(CCVSVInfTree const* a, CCVSVInfTree const* b)
{
    // A folder maps to 0 and a file to 1, so a folder sorts before a file.
    return ThreeWay(!a->IsDir(), !b->IsDir());
}

uint64_t TotalSize(CCVSVInfTree const* n)
{
    return uint64_t(n->mDataSize) + uint64_t(n->mRsrcSize);
}

} // namespace

int CCVSVInfSorter::Compare(short criterion, CCVSVInfTree const* a, CCVSVInfTree const* b)
{
    int c;
    switch (criterion) {
    case 1:
        // When the kinds differ, c decides. Two folders return 0 and keep their stable order, so
        // only two files reach the next comparison.
        if ((c = FoldersFirst(a, b)) != 0 || a->IsDir())
            return c;
        return ThreeWay(a->FlagWord(), b->FlagWord());
    case 3:
        return Sign(StrCmpNoCase(Text(a->mName), Text(b->mName)));
    case 4:
        if ((c = FoldersFirst(a, b)) != 0 || a->IsDir())
            return c;
        // Files outside CVS sort after files under CVS.
        if (!a->InCVS() || !b->InCVS())
            return ThreeWay(!a->InCVS(), !b->InCVS());
        return ThreeWay(a->mStorage, b->mStorage);
    case 5:
        // The negation puts files before folders for size.
        if ((c = -FoldersFirst(a, b)) != 0)
            return c;
        // Folders are ordered by how many children they hold.
        if (a->IsDir())
            return ThreeWay(a->Contents()->mChildren.Count(), b->Contents()->mChildren.Count());
        // A lost file sorts before any file that is not lost; two lost files tie.
        if (a->mLost || b->mLost)
            return ThreeWay(!a->mLost, !b->mLost);
        return ThreeWay(TotalSize(a), TotalSize(b));
    case 6:
        if ((c = FoldersFirst(a, b)) != 0 || a->IsDir())
            return c;
        if (a->mLost || b->mLost)
            return ThreeWay(!a->mLost, !b->mLost);
        return ThreeWay(a->mModDate, b->mModDate);
    case 7:
        if ((c = FoldersFirst(a, b)) != 0 || a->IsDir())
            return c;
        return EmptyFirstThenBytes(a->mRevision, b->mRevision);
    case 8:
        if ((c = FoldersFirst(a, b)) != 0 || a->IsDir())
            return c;
        return EmptyFirstThenBytes(a->mOptions, b->mOptions);
    case 9:
        return EmptyFirstThenBytes(a->mTag, b->mTag);
    default:
        return 0;
    }
}

CCVSVInfSorter::CCVSVInfSorter(CCVSVInfTree* folder, short criterion) : mFolder(folder), mAscending(criterion > 0)
{
    mCriterion = static_cast<short>(criterion < 0 ? -criterion : criterion);
    // A null or non-folder argument leaves mFolder null and Count 0, so every lookup returns null.
    if (!FW_CHECK(folder && folder->IsDir())) {
        mFolder = nullptr;
        return;
    }
    mCount = static_cast<unsigned long>(folder->Contents()->mChildren.Count());
    if (mCriterion == 2)
        return;
    // An out-of-range criterion is logged and falls back to the folder's own order.
    if (!FW_CHECK(mCriterion >= 1 && mCriterion <= 9)) {
        mCriterion = 2;
        return;
    }
    TPtrArray<CCVSVInfTree> const& children = folder->Contents()->mChildren;
    mOrder.assign(children.begin(), children.end());
    const short by = mCriterion;
    // Descending sorts by Compare > 0 instead of reversing the ascending result, so equal children
    // keep their original order in both directions.
    if (mAscending)
        std::stable_sort(mOrder.begin(), mOrder.end(),
                         [by](CCVSVInfTree const* a, CCVSVInfTree const* b) { return Compare(by, a, b) < 0; });
    else
        std::stable_sort(mOrder.begin(), mOrder.end(),
                         [by](CCVSVInfTree const* a, CCVSVInfTree const* b) { return Compare(by, a, b) > 0; });
}

CCVSVInfTree* CCVSVInfSorter::operator[](unsigned long position) const
{
    if (!mFolder || position >= mCount)
        return nullptr;
    if (!mOrder.empty())
        return mOrder[position];
    // Criterion 2 descending reads the children backwards: with 5 children, position 0 gives index
    // 4.
    const unsigned long index = mAscending ? position : mCount - 1 - position;
    return mFolder->Contents()->mChildren[static_cast<int>(index)];
}
