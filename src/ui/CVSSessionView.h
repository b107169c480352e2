#pragma once
// The sandbox list as a Qt model: one row per node that passes the filter,
// the sandbox folder itself as the top row, a folder's children in the order
// of the current sort criterion. Rows are built lazily, the first time the
// view asks for a folder's children, and kept in a pool of small records
// (a row costs about 40 bytes beside its node), so that a sandbox of 100,000
// files scrolls as smoothly as a small one.
//
// A rescan replaces every node of the tree. The model does not start over
// then: it notes the names of its rows before (TreeWillBeReplaced), matches
// them with the new nodes after (TreeReplaced) and tells the view only what
// changed: rows whose contents changed, rows that went, rows that came. So
// the view keeps its scroll position, its expanded folders and its
// selection across a rescan. Only rows the view has in sight are announced
// as changed, and of those only rows that show something else than before
// (a view walks a changed range row by row and paints it again, and asks
// for rows afresh when it scrolls to them or opens their folder); rows that
// went or came are announced everywhere.

#include <QAbstractItemModel>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class CCVSVInfTree;

class CCVSSessionView : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit CCVSSessionView(QObject* parent = nullptr);
    ~CCVSSessionView() override;

    // Shows the tree of this sandbox folder node (null: nothing).
    void SetTop(CCVSVInfTree* top);
    CCVSVInfTree* Top() const;
    // The sort criterion of the sandbox list (signed; 2 by name).
    short Criterion() const { return mCriterion; }
    // Names sort with or without regard to case.
    void SetCaseSensitiveNames(bool on) { mCaseSensitive = on; }

    // The rows inside a folder's row (which has `count` of them) that a view
    // has in sight, first and last, counting a row as in sight where rows
    // below it are (first > last: none, the folder is closed or its rows are
    // scrolled away). Without it every row counts as seen.
    using RowsInSight = std::function<std::pair<int, int>(QModelIndex const& folder, int count)>;
    void SetRowsInSight(RowsInSight rows) { mInSight = std::move(rows); }

    void TreeWillBeReplaced();
    void TreeReplaced(CCVSVInfTree* top);
    // The tree is the same but rows may have changed, gone or come (after a
    // filter change or dropped nodes).
    void TreeChanged() { TreeReplaced(Top()); }

    CCVSVInfTree* Node(QModelIndex const& index) const;
    QModelIndex IndexOf(CCVSVInfTree* node, int column = 0);

    // Bytes the model holds for its rows (the benchmark's figure).
    size_t MemoryUse() const;
    size_t RowsBuilt() const { return mPool.size() - mFree.size(); }

    QModelIndex index(int row, int column, QModelIndex const& parent = {}) const override;
    QModelIndex parent(QModelIndex const& child) const override;
    int rowCount(QModelIndex const& parent = {}) const override;
    int columnCount(QModelIndex const& parent = {}) const override;
    bool hasChildren(QModelIndex const& parent = {}) const override;
    QVariant data(QModelIndex const& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(QModelIndex const& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    struct SRow {
        CCVSVInfTree* node = nullptr;
        SRow* parent = nullptr;
        SRow** kids = nullptr;
        uint32_t row = 0;
        uint32_t count = kNotBuilt;
        uint32_t id = 0;
        static constexpr uint32_t kNotBuilt = 0xFFFFFFFF;
    };
    SRow* NewRow(CCVSVInfTree* node, SRow* parent, uint32_t row);
    void FreeKids(SRow* r);
    void FreeRow(SRow* r);
    void Build(SRow* r) const;
    void SetKids(SRow* r, std::vector<SRow*> const& kids);
    std::vector<CCVSVInfTree*> Visible(CCVSVInfTree* folder) const;
    QModelIndex IndexOfRow(SRow* r, int column = 0) const;
    SRow* RowOf(QModelIndex const& index) const;
    void Sync(SRow* r, bool rowShown);
    std::pair<int, int> InSight(SRow* r, QModelIndex const& index) const;
    uint64_t Look(SRow const* r) const;
    void NoteLooks(SRow* r);
    void Resort(SRow* r);

    mutable std::deque<SRow> mPool;
    mutable std::vector<uint32_t> mFree;
    mutable SRow mRoot;                 // holds the top row
    std::vector<std::string> mOldNames; // by row id, while a rescan runs
    std::vector<uint64_t> mOldLooks;    // by row id, rows in sight (0: not known)
    RowsInSight mInSight;
    short mCriterion = 2;
    bool mCaseSensitive = true;
};
