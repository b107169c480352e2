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
// selection across a rescan. Rows inside a folder the view has closed are
// not announced as changed (a view asks for them afresh when it opens the
// folder); rows that went or came are announced everywhere.

#include <QAbstractItemModel>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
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

    // Whether the view shows the rows inside this folder's row (it is
    // expanded). Without a test every built folder counts as shown.
    void SetShownTest(std::function<bool(QModelIndex const&)> shown) { mShown = std::move(shown); }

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
    void Resort(SRow* r);

    mutable std::deque<SRow> mPool;
    mutable std::vector<uint32_t> mFree;
    mutable SRow mRoot;                 // holds the top row
    std::vector<std::string> mOldNames; // by row id, while a rescan runs
    std::function<bool(QModelIndex const&)> mShown;
    short mCriterion = 2;
    bool mCaseSensitive = true;
};
