/*
 * Maps the node tree onto Qt model rows through SRow records kept in a deque pool, with a free
 * list of reusable ids. A row's kids array is built only when index, rowCount or IndexOf first
 * needs it. Each index carries its SRow pointer as the internal pointer, and an invalid index
 * stands for mRoot, which holds the single top row. A rescan runs TreeWillBeReplaced, which notes
 * names and looks and drops the node pointers, then TreeReplaced, whose Sync walks the built rows,
 * rebinds them to the new nodes by name and announces removals, insertions and changed data.
 * Resort reorders the built rows in place when the sort criterion changes.
 */
#include "ui/CVSSessionView.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QStyle>
#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "sandbox/CVSVInfSorter.h"
#include "sandbox/CVSVInfTree.h"
#include "session/SessionTexts.h"
#include "ui/QtText.h"

namespace {

// A node with a null name gives an empty view, so Sync matches it like any other row whose name is
// empty.
std::string_view Name(CCVSVInfTree const* node)
{
    return node->mName.IsNull() ? std::string_view() : std::string_view(node->mName.c_str());
}

} // namespace

CCVSSessionView::CCVSSessionView(QObject* parent) : QAbstractItemModel(parent)
{
    // The root counts as built with no rows, unlike a new SRow, so rowCount and hasChildren can
    // read its count directly.
    mRoot.count = 0;
}

CCVSSessionView::~CCVSSessionView()
{
    // Frees every row's kids array; the records themselves go with the deque.
    FreeKids(&mRoot);
}

// ---- Rows

CCVSSessionView::SRow* CCVSSessionView::NewRow(CCVSVInfTree* node, SRow* parent, uint32_t row)
{
    // A freed id is reused before the pool grows. The deque keeps existing records in place when
    // it grows, so SRow pointers held in kids arrays and in indexes stay valid.
    SRow* r;
    if (!mFree.empty()) {
        r = &mPool[mFree.back()];
        mFree.pop_back();
    } else {
        mPool.emplace_back();
        r = &mPool.back();
        r->id = static_cast<uint32_t>(mPool.size() - 1);
    }
    // During a rescan a reused id still carries the look of the row that had it before, so that
    // entry is cleared here.
    if (r->id < mOldLooks.size())
        mOldLooks[r->id] = 0; // a new row: nothing to compare with
    r->node = node;
    r->parent = parent;
    r->row = row;
    r->kids = nullptr;
    // The new row's own children are built only when first asked for.
    r->count = SRow::kNotBuilt;
    return r;
}

// Frees recursively. A null node marks the record as free, so MemoryUse and TreeWillBeReplaced
// pass over it; the record stays in the pool under its id.
void CCVSSessionView::FreeRow(SRow* r)
{
    FreeKids(r);
    r->node = nullptr;
    r->parent = nullptr;
    mFree.push_back(r->id);
}

void CCVSSessionView::FreeKids(SRow* r)
{
    // An unbuilt row owns no array. The root goes back to 0 rather than to not built, so it never
    // needs Build.
    if (r->count != SRow::kNotBuilt) {
        for (uint32_t i = 0; i < r->count; ++i)
            FreeRow(r->kids[i]);
        delete[] r->kids;
    }
    r->kids = nullptr;
    r->count = r == &mRoot ? 0 : SRow::kNotBuilt;
}

// Renumbers each kid's row field to its new position, so IndexOfRow gives the right index
// afterwards; Sync calls this inside each begin/end pair, before the end signal.
void CCVSSessionView::SetKids(SRow* r, std::vector<SRow*> const& kids)
{
    delete[] r->kids;
    r->kids = kids.empty() ? nullptr : new SRow*[kids.size()];
    for (size_t i = 0; i < kids.size(); ++i) {
        r->kids[i] = kids[i];
        kids[i]->row = static_cast<uint32_t>(i);
    }
    r->count = static_cast<uint32_t>(kids.size());
}

// Returns only the nodes that pass the filter, in sorter order; a null node or a file gives an
// empty list.
std::vector<CCVSVInfTree*> CCVSSessionView::Visible(CCVSVInfTree* folder) const
{
    std::vector<CCVSVInfTree*> out;
    if (!folder || !folder->IsDir())
        return out;
    short criterion = mCriterion;
    // When names ignore case, the by-name criterion ±2 becomes ±3 with the same sign; for example,
    // -2 becomes -3.
    if (!mCaseSensitive && (criterion == 2 || criterion == -2))
        criterion = static_cast<short>(criterion > 0 ? 3 : -3);
    CCVSVInfSorter const sorter(folder, criterion);
    out.reserve(sorter.Count());
    for (unsigned long i = 0; i < sorter.Count(); ++i)
        if (CCVSVInfTree* n = sorter[i]; n->mFilterPassed)
            out.push_back(n);
    return out;
}

// Logically const because the view calls it from const methods; it fills the mutable pool once,
// after which the count is no longer kNotBuilt until FreeKids resets it.
void CCVSSessionView::Build(SRow* r) const
{
    if (r->count != SRow::kNotBuilt)
        return;
    auto* self = const_cast<CCVSSessionView*>(this);
    std::vector<CCVSVInfTree*> const v = Visible(r->node);
    r->kids = v.empty() ? nullptr : new SRow*[v.size()];
    for (size_t i = 0; i < v.size(); ++i)
        r->kids[i] = self->NewRow(v[i], r, static_cast<uint32_t>(i));
    r->count = static_cast<uint32_t>(v.size());
}

CCVSSessionView::SRow* CCVSSessionView::RowOf(QModelIndex const& index) const
{
    // An invalid index is the hidden root whose one child is the top row.
    return index.isValid() ? static_cast<SRow*>(index.internalPointer()) : &mRoot;
}

QModelIndex CCVSSessionView::IndexOfRow(SRow* r, int column) const
{
    // The root and null both map to the invalid index, which Qt reads as the top level.
    if (!r || r == &mRoot)
        return {};
    return createIndex(static_cast<int>(r->row), column, r);
}

// ---- The tree

void CCVSSessionView::SetTop(CCVSVInfTree* top)
{
    // A full reset: all rows go, and the ids start from 0 again.
    beginResetModel();
    FreeKids(&mRoot);
    mPool.clear();
    mFree.clear();
    if (top) {
        mRoot.kids = new SRow*[1];
        mRoot.kids[0] = NewRow(top, &mRoot, 0);
        mRoot.count = 1;
    }
    endResetModel();
}

CCVSVInfTree* CCVSSessionView::Top() const
{
    return mRoot.count > 0 ? mRoot.kids[0]->node : nullptr;
}

CCVSVInfTree* CCVSSessionView::Node(QModelIndex const& index) const
{
    return index.isValid() ? RowOf(index)->node : nullptr;
}

// Builds the rows along the way, so a node inside a folder that has never been opened still gets
// an index.
QModelIndex CCVSSessionView::IndexOf(CCVSVInfTree* node, int column)
{
    if (!node || mRoot.count == 0)
        return {};
    std::vector<CCVSVInfTree*> chain;
    // Collects the node and its ancestors up to the top node. For a node two levels below the top,
    // the chain is [node, p, top], and the walk down visits p, then node.
    for (CCVSVInfTree* n = node; n; n = n->Parent()) {
        chain.push_back(n);
        if (n == mRoot.kids[0]->node)
            break;
    }
    // The node does not lie under the shown top.
    if (chain.back() != mRoot.kids[0]->node)
        return {};
    SRow* r = mRoot.kids[0];
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
        Build(r);
        SRow* next = nullptr;
        for (uint32_t i = 0; i < r->count && !next; ++i)
            if (r->kids[i]->node == *it)
                next = r->kids[i];
        // A node on the way that is hidden by the filter has no row.
        if (!next)
            return {};
        r = next;
    }
    return IndexOfRow(r, column);
}

size_t CCVSSessionView::MemoryUse() const
{
    // Counts the pool records, the free list's capacity and the kids arrays of live, built rows.
    size_t bytes = mPool.size() * sizeof(SRow) + mFree.capacity() * sizeof(uint32_t);
    for (SRow const& r : mPool)
        if (r.node && r.count != SRow::kNotBuilt)
            bytes += r.count * sizeof(SRow*);
    return bytes;
}

// ---- Rescans

std::pair<int, int> CCVSSessionView::InSight(SRow* r, QModelIndex const& index) const
{
    // The callback's answer is clamped to the row range; for example, {-3, 50} with 10 rows gives
    // {0, 9}. With no callback, or with no rows, the answer is {0, count-1}, which is empty when
    // count is 0.
    int const count = r->count == SRow::kNotBuilt ? 0 : static_cast<int>(r->count);
    std::pair<int, int> seen{0, count - 1};
    if (mInSight && count > 0)
        seen = mInSight(index, count);
    seen.first = std::max(seen.first, 0);
    seen.second = std::min(seen.second, count - 1);
    return seen;
}

// A hash of everything a row shows, so Sync can tell whether a row in sight would look different
// after a rescan.
uint64_t CCVSSessionView::Look(SRow const* r) const
{
    CCVSVInfTree const* node = r->node;
    if (!node)
        return 0;
    std::string all;
    for (int col = 1; col <= kNumSessionColumns; ++col) {
        all += CellText(node, col);
        // The separator keeps cells "ab"+"c" from hashing like "a"+"bc".
        all += '\0';
    }
    // A built row's own count decides whether it shows an expand arrow; otherwise the node's
    // unfiltered child count, as hasChildren uses it.
    bool const kids = r->count != SRow::kNotBuilt ? r->count > 0
                                                   : node->IsDir() && node->Contents()->mChildren.Count() > 0;
    all += static_cast<char>(RowStyle(node));
    all += static_cast<char>((RowBold(node) ? 1 : 0) | (node->mDeleted ? 2 : 0) | (node->mLocked ? 4 : 0) |
                             (node->IsDir() ? 8 : 0) | (kids ? 16 : 0));
    return std::hash<std::string>{}(all) | 1; // never 0, which means not known
}

// Records looks only for the rows in sight and their in-sight descendants; every other row keeps
// 0, which is not known.
void CCVSSessionView::NoteLooks(SRow* r)
{
    mOldLooks[r->id] = Look(r);
    if (r->count == SRow::kNotBuilt || !r->node || !r->node->IsDir())
        return;
    auto const seen = InSight(r, IndexOfRow(r));
    for (int i = seen.first; i <= seen.second; ++i)
        NoteLooks(r->kids[i]);
}

// Must run while the old nodes still exist, because Look and Name read them. Afterwards no row
// points at a node, so nothing reads the deleted tree.
void CCVSSessionView::TreeWillBeReplaced()
{
    mOldNames.assign(mPool.size(), std::string());
    mOldLooks.assign(mPool.size(), 0);
    if (mRoot.count > 0)
        NoteLooks(mRoot.kids[0]);
    for (SRow& r : mPool) {
        if (r.node)
            mOldNames[r.id].assign(Name(r.node));
        r.node = nullptr; // about to be deleted
    }
}

void CCVSSessionView::TreeReplaced(CCVSVInfTree* top)
{
    // With nothing shown before, or nothing to show now, a full reset is simpler than matching
    // rows.
    if (mRoot.count == 0 || !top) {
        SetTop(top);
        mOldNames.clear();
        mOldLooks.clear();
        return;
    }
    if (mOldNames.size() < mPool.size()) {
        // Not announced (the nodes are still the same): take the names now.
        mOldNames.resize(mPool.size());
        for (SRow& r : mPool)
            if (r.node)
                mOldNames[r.id].assign(Name(r.node));
    }
    // The top row is kept and only rebound, so the view's expansion and selection survive.
    mRoot.kids[0]->node = top;
    // Called without TreeWillBeReplaced (TreeChanged), no looks are known, so every row in sight
    // counts as changed.
    if (mOldLooks.size() < mPool.size())
        mOldLooks.resize(mPool.size(), 0);
    if (SRow* t = mRoot.kids[0]; mOldLooks[t->id] == 0 || mOldLooks[t->id] != Look(t))
        emit dataChanged(IndexOfRow(t, 0), IndexOfRow(t, kNumSessionColumns - 1));
    Sync(mRoot.kids[0], true);
    // Clearing the tables lets the next call detect whether it was announced.
    mOldNames.clear();
    mOldLooks.clear();
}

// rowShown says whether this row or rows below it are in sight; only then can its own rows be
// announced as changed.
void CCVSSessionView::Sync(SRow* r, bool rowShown)
{
    // The view never asked for these rows, so they need no news; they will be built from the new
    // nodes when asked for.
    if (r->count == SRow::kNotBuilt)
        return;
    QModelIndex const pidx = IndexOfRow(r);
    // A row whose node went, or is no longer a folder, loses its rows. The begin/end pair is used
    // only when there are rows, since Qt has no empty removal range.
    if (!r->node || !r->node->IsDir()) {
        if (r->count > 0) {
            beginRemoveRows(pidx, 0, static_cast<int>(r->count) - 1);
            FreeKids(r);
            endRemoveRows();
        } else {
            FreeKids(r);
        }
        return;
    }
    std::vector<CCVSVInfTree*> const want = Visible(r->node);
    // The quick case: the same names in the same order, so each row simply takes its new node.
    bool same = want.size() == r->count;
    for (uint32_t i = 0; same && i < r->count; ++i)
        same = mOldNames[r->kids[i]->id] == Name(want[i]);
    if (same) {
        for (uint32_t i = 0; i < r->count; ++i)
            r->kids[i]->node = want[i];
    } else {
        // If two wanted nodes share a name, emplace keeps the first, and the old row goes to that
        // one.
        std::unordered_map<std::string_view, CCVSVInfTree*> byName;
        byName.reserve(want.size());
        for (CCVSVInfTree* n : want)
            byName.emplace(Name(n), n);
        for (uint32_t i = 0; i < r->count; ++i) {
            auto it = byName.find(mOldNames[r->kids[i]->id]);
            r->kids[i]->node = it == byName.end() ? nullptr : it->second;
        }
        // Rows that went, a run at a time from the end.
        std::vector<SRow*> kids(r->kids, r->kids + r->count);
        // Working from the end keeps the positions of earlier rows valid. For example, kids
        // a,b,c,d with b and c gone are removed as one run, rows 1 to 2, and i then moves to 1.
        for (int i = static_cast<int>(kids.size()) - 1; i >= 0; --i) {
            if (kids[i]->node)
                continue;
            int j = i;
            while (j > 0 && !kids[j - 1]->node)
                --j;
            beginRemoveRows(pidx, j, i);
            for (int k = j; k <= i; ++k)
                FreeRow(kids[k]);
            kids.erase(kids.begin() + j, kids.begin() + i + 1);
            SetKids(r, kids);
            endRemoveRows();
            i = j;
        }
        // What is left in the order wanted: rows that came go in between.
        size_t k = 0;
        // Checks whether the rows left appear in the wanted order. For example, kids [a,b,c] with
        // want [a,c,b] stop at k = 2, which is not 3, so the folder is shown anew.
        for (CCVSVInfTree* w : want)
            if (k < kids.size() && kids[k]->node == w)
                ++k;
        if (k != kids.size() && !kids.empty()) {
            // The order changed: show the folder's rows anew.
            beginRemoveRows(pidx, 0, static_cast<int>(kids.size()) - 1);
            for (SRow* kid : kids)
                FreeRow(kid);
            kids.clear();
            SetKids(r, kids);
            endRemoveRows();
        }
        // Inserts each run of wanted nodes that sits before the next kept row. For example, kids
        // [a,d] with want [a,b,c,d]: at i = 1, m stops at 3, so rows 1 to 2 are inserted.
        for (size_t i = 0; i < want.size(); ++i) {
            if (i < kids.size() && kids[i]->node == want[i])
                continue;
            size_t m = i;
            while (m < want.size() && !(i < kids.size() && kids[i]->node == want[m]))
                ++m;
            beginInsertRows(pidx, static_cast<int>(i), static_cast<int>(m) - 1);
            for (size_t n = i; n < m; ++n)
                kids.insert(kids.begin() + static_cast<long>(n), NewRow(want[n], r, static_cast<uint32_t>(n)));
            SetKids(r, kids);
            endInsertRows();
            i = m - 1;
        }
    }
    // Rows out of sight are not announced (a view walks a changed range row
    // by row, even inside a closed folder), nor rows in sight that show what
    // they showed before; the others a run at a time.
    int const count = static_cast<int>(r->count);
    std::pair<int, int> const seen = rowShown ? InSight(r, pidx) : std::pair<int, int>{0, -1};
    for (int i = seen.first; i <= seen.second; ++i) {
        auto changed = [&](int k) {
            SRow const* kid = r->kids[k];
            // A row created during this rescan can have an id past the old table, and counts as
            // changed.
            return kid->id >= mOldLooks.size() || mOldLooks[kid->id] == 0 || mOldLooks[kid->id] != Look(kid);
        };
        if (!changed(i))
            continue;
        int j = i;
        while (j < seen.second && changed(j + 1))
            ++j;
        emit dataChanged(index(i, 0, pidx), index(j, kNumSessionColumns - 1, pidx));
        i = j + 1; // the row after the run was just found unchanged
    }
    // A row's own rows can be in sight only where it or rows below it are.
    for (int i = 0; i < count; ++i)
        Sync(r->kids[i], i >= seen.first && i <= seen.second);
}

// ---- Sorting

void CCVSSessionView::Resort(SRow* r)
{
    // Rows are only reordered, never made or freed, so every SRow pointer and internal pointer
    // stays valid for sort.
    if (r->count == SRow::kNotBuilt || r->count == 0 || !r->node)
        return;
    std::vector<CCVSVInfTree*> const want = Visible(r->node);
    std::unordered_map<CCVSVInfTree*, SRow*> rows;
    for (uint32_t i = 0; i < r->count; ++i)
        rows.emplace(r->kids[i]->node, r->kids[i]);
    std::vector<SRow*> kids;
    kids.reserve(r->count);
    for (CCVSVInfTree* n : want)
        if (auto it = rows.find(n); it != rows.end())
            kids.push_back(it->second);
    // If some visible node has no row, the old order is kept rather than losing rows.
    if (kids.size() == r->count)
        SetKids(r, kids);
    for (uint32_t i = 0; i < r->count; ++i)
        Resort(r->kids[i]);
}

void CCVSSessionView::sort(int column, Qt::SortOrder order)
{
    // View columns are 0-based and the kCol numbers are 1-based. Marks sorts by 1, Name by 2 and
    // any other column by its number plus one, negated for descending; for example, Name
    // descending gives -2.
    int const col = column + 1;
    short criterion = static_cast<short>(col == kColMarks ? 1 : col == kColName ? 2 : col + 1);
    if (order == Qt::DescendingOrder)
        criterion = static_cast<short>(-criterion);
    // The same criterion again would change nothing, so no layout change is announced.
    if (criterion == mCriterion)
        return;
    mCriterion = criterion;
    emit layoutAboutToBeChanged();
    if (mRoot.count > 0)
        Resort(mRoot.kids[0]);
    // Each persistent index still points at the same SRow, whose row field Resort updated, so only
    // its row number is recomputed.
    QModelIndexList const before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (QModelIndex const& i : before)
        after.push_back(IndexOfRow(RowOf(i), i.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

// ---- QAbstractItemModel

QModelIndex CCVSSessionView::index(int row, int column, QModelIndex const& parent) const
{
    if (column < 0 || column >= kNumSessionColumns)
        return {};
    SRow* p = RowOf(parent);
    // The root is always built; any other parent is built on demand.
    if (p != &mRoot)
        Build(p);
    if (row < 0 || static_cast<uint32_t>(row) >= p->count || p->count == SRow::kNotBuilt)
        return {};
    return createIndex(row, column, p->kids[row]);
}

QModelIndex CCVSSessionView::parent(QModelIndex const& child) const
{
    if (!child.isValid())
        return {};
    SRow* p = RowOf(child)->parent;
    return IndexOfRow(p);
}

int CCVSSessionView::rowCount(QModelIndex const& parent) const
{
    // Following Qt's tree convention, only column 0 has children.
    if (parent.column() > 0)
        return 0;
    SRow* p = RowOf(parent);
    if (p == &mRoot)
        return static_cast<int>(mRoot.count);
    // Files and rows whose node went have no rows and are not built.
    if (!p->node || !p->node->IsDir())
        return 0;
    Build(p);
    return static_cast<int>(p->count);
}

int CCVSSessionView::columnCount(QModelIndex const&) const
{
    return kNumSessionColumns;
}

bool CCVSSessionView::hasChildren(QModelIndex const& parent) const
{
    SRow* p = RowOf(parent);
    if (p == &mRoot)
        return mRoot.count > 0;
    if (parent.column() > 0 || !p->node || !p->node->IsDir())
        return false;
    if (p->count != SRow::kNotBuilt)
        return p->count > 0;
    // An unbuilt folder answers from its node's child list, so the expand arrow shows without
    // creating rows.
    return p->node->Contents()->mChildren.Count() > 0;
}

QVariant CCVSSessionView::data(QModelIndex const& index, int role) const
{
    CCVSVInfTree const* node = Node(index);
    if (!node)
        return {};
    // Columns are passed on 1-based to CellText and the kCol numbers.
    int const col = index.column() + 1;
    switch (role) {
    case Qt::DisplayRole:
        return FromMac(CellText(node, col));
    case Qt::FontRole:
        if (RowBold(node) || node->mDeleted) {
            QFont f;
            f.setBold(RowBold(node));
            f.setItalic(node->mDeleted != 0);
            return f;
        }
        return {};
    case Qt::ForegroundRole:
        switch (RowStyle(node)) {
        case kStyleModified:
            return QColor(0xB0, 0x10, 0x10);
        case kStyleOutside:
        case kStyleDeleted:
            return QColor(0x70, 0x70, 0x70);
        default:
            return {};
        }
    case Qt::DecorationRole:
        if (col != kColName)
            return {};
        {
            // Created once on first use, which needs a running QApplication.
            static QIcon const folder = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
            static QIcon const file = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
            return node->IsDir() ? folder : file;
        }
    case Qt::ToolTipRole:
        if (col == kColName && node->mLocked)
            return QStringLiteral("Locked");
        return {};
    default:
        return {};
    }
}

QVariant CCVSSessionView::headerData(int section, Qt::Orientation orientation, int role) const
{
    static char const* const kTitles[kNumSessionColumns] = {"Flags",    "Name",     "Format",  "Size",
                                                            "Modified", "Revision", "Keyword", "Sticky"};
    // Titles are indexed by the 0-based section.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kNumSessionColumns)
        return {};
    return QString::fromLatin1(kTitles[section]);
}

Qt::ItemFlags CCVSSessionView::flags(QModelIndex const& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Rows can be selected but not edited or dragged.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
