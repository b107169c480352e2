/*
 * Shows one sandbox session as a main window: labels for the folder, the connection, six status
 * counts and the filter, above a tree view fed by a CCVSSessionView model. The session calls back
 * through the face methods registered with SetFace: TreeWillBeReplaced and Refill bracket a rescan
 * so the model can keep its rows, StatusChanged refreshes the labels, and SessionGone closes the
 * window. The window answers the model's rows-in-sight question from the view's geometry, mirrors
 * folder expansion into the nodes, and saves the window geometry and column layout through
 * single-shot timers into the sandbox's resources, and the columns into the preferences too. Local
 * files dropped on the list are copied or moved into the CVS folder under the drop point.
 */
#include "ui/CVSSessionWindow.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "app/CVSClientApp.h"
#include "filesystem/FSItemOperations.h"
#include "foundation/CommandNumbers.h"
#include "platform/MacFiles.h"
#include "sandbox/CVSVInfTree.h"
#include "session/CVSSession.h"
#include "session/SessionTexts.h"
#include "ui/QtText.h"
#include "ui/CVSSessionView.h"
#include "ui/Inspector.h"
#include "ui/WindowPlace.h"

namespace {

constexpr unsigned long kWindowGeometryType = 0x5747656F; // 'WGeo'
constexpr unsigned long kColumnsType = 0x56436153;        // 'VCaS'
constexpr short kSandboxListID = 1;                       // the sandbox list's view ID

// Appends the value as four bytes, most significant first; for example, -1 gives FF FF FF FF.
void PutInt32(std::vector<unsigned char>& out, int32_t v)
{
    auto const u = static_cast<uint32_t>(v);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(u >> shift));
}

// Reads four bytes from `at` in PutInt32's order; the caller must make sure that at+3 lies inside
// `in`.
int32_t GetInt32(std::vector<unsigned char> const& in, size_t at)
{
    return static_cast<int32_t>((uint32_t(in[at]) << 24) | (uint32_t(in[at + 1]) << 16) | (uint32_t(in[at + 2]) << 8) |
                                uint32_t(in[at + 3]));
}

// In the order of the counts that StatusChanged fills; title i goes in grid column 2i and its
// value in 2i+1.
char const* const kCountTitles[6] = {
    "Modified:", "Being edited:", "Conflicts:", "Lost:", "Not in CVS:", "Need update:"};

// Empty for null, for a file node, or when the folder's directory ID gives no path; callers test
// for empty.
std::string FolderPath(CCVSVInfTree const* folder)
{
    std::string path;
    if (!folder || !folder->IsDir() || GetDirPath(static_cast<int32_t>(folder->Contents()->mDirID), path) != noErr)
        return {};
    return path;
}

QLabel* PlainLabel(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText); // names are never markup
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// Whether `path` is `folder` or lies inside it.
bool InsideFolder(std::string const& path, std::string const& folder)
{
    // The '/' check keeps "/a/bc" from counting as inside "/a/b".
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

} // namespace

CCVSSessionWindow::CCVSSessionWindow(CCVSSession* session)
    : CMenuWindow(kWindowSandbox, session), mSession(session), mModel(new CCVSSessionView(this))
{
    // The window is deleted once closed, so the destructor runs right after closeEvent.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    auto* fields = new QGridLayout;
    mFolder = PlainLabel(central);
    mConnection = PlainLabel(central);
    fields->addWidget(new QLabel(QStringLiteral("Folder:"), central), 0, 0);
    // Row 2 holds six title/value pairs in 12 grid columns, so each single field spans columns 1
    // to 11.
    fields->addWidget(mFolder, 0, 1, 1, 11);
    fields->addWidget(new QLabel(QStringLiteral("Connection:"), central), 1, 0);
    fields->addWidget(mConnection, 1, 1, 1, 11);
    for (int i = 0; i < 6; ++i) {
        fields->addWidget(new QLabel(QString::fromLatin1(kCountTitles[i]), central), 2, i * 2);
        mCounts[i] = PlainLabel(central);
        fields->addWidget(mCounts[i], 2, i * 2 + 1);
    }
    mFilter = PlainLabel(central);
    fields->addWidget(new QLabel(QStringLiteral("Filter:"), central), 3, 0);
    fields->addWidget(mFilter, 3, 1, 1, 11);
    layout->addLayout(fields);

    mTree = new QTreeView(central);
    // Lets the view place rows without measuring each one, which matters with many rows.
    mTree->setUniformRowHeights(true);
    mTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTree->setAllColumnsShowFocus(true);
    // A double click opens the selection through the doubleClicked handler instead of expanding.
    mTree->setExpandsOnDoubleClick(false);
    if (gAppP)
        mModel->SetCaseSensitiveNames(gAppP->Prefs().mValues.caseSensitiveFileList != 0);
    mTree->setModel(mModel);
    // The model asks the window which rows the view shows, to limit change announcements during a
    // rescan.
    mModel->SetRowsInSight([this](QModelIndex const& folder, int count) { return RowsInSight(folder, count); });
    // The kCol constants are 1-based and the view's columns 0-based; the name column carries the
    // tree branches.
    mTree->setTreePosition(kColName - 1);
    mTree->header()->setSortIndicator(kColName - 1, Qt::AscendingOrder);
    // Enabling sorting makes the view sort at once by the indicator just set, so the model starts
    // by name, ascending.
    mTree->setSortingEnabled(true);
    mTree->header()->resizeSection(kColMarks - 1, 60);
    mTree->header()->resizeSection(kColName - 1, 240);
    mTree->setAcceptDrops(true);
    mTree->viewport()->setAcceptDrops(true);
    // The viewport gets mouse and drag events, and the tree itself gets key presses; eventFilter
    // tells them apart.
    mTree->viewport()->installEventFilter(this);
    mTree->installEventFilter(this);
    layout->addWidget(mTree, 1);
    mAllFiltered = PlainLabel(central);
    mAllFiltered->setText(FromMac(std::string_view(kAllFilteredText)));
    mAllFiltered->hide();
    layout->addWidget(mAllFiltered);
    setCentralWidget(central);

    // Only CVS folders record their state in the node, which ApplyExpansion reads back later.
    connect(mTree, &QTreeView::expanded, this, [this](QModelIndex const& i) {
        if (CCVSVInfTree* n = mModel->Node(i); n && n->IsCVSDir())
            n->TellExpanded(true);
    });
    connect(mTree, &QTreeView::collapsed, this, [this](QModelIndex const& i) {
        if (CCVSVInfTree* n = mModel->Node(i); n && n->IsCVSDir())
            n->TellExpanded(false);
    });
    connect(mTree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        UpdateFolderField();
        TellInspector();
        CMenuWindow::UpdateAllMenus();
    });
    // eventFilter has already stored whether Alt was held with this double click.
    connect(mTree, &QTreeView::doubleClicked, this, [this] { ShowFirstSelected(mDoubleClickAlt); });
    // Rows that come with a rescan open as their folders say.
    connect(mModel, &QAbstractItemModel::rowsInserted, this, [this](QModelIndex const& parent, int first, int last) {
        for (int r = first; r <= last; ++r)
            ApplyExpansion(mModel->index(r, 0, parent));
    });
    // Each start restarts the countdown, so a drag of a column edge saves once, 300 ms after the
    // last change.
    mColumnsTimer.setSingleShot(true);
    mColumnsTimer.setInterval(300);
    connect(&mColumnsTimer, &QTimer::timeout, this, [this] { SaveColumns(); });
    mGeometryTimer.setSingleShot(true);
    mGeometryTimer.setInterval(500);
    connect(&mGeometryTimer, &QTimer::timeout, this, [this] { SaveGeometry(); });

    session->SetFace(this);
    // Done before the header signals are connected, so restoring does not itself schedule a save.
    RestoreColumns();
    QHeaderView* header = mTree->header();
    connect(header, &QHeaderView::sectionResized, this, [this] { mColumnsTimer.start(); });
    connect(header, &QHeaderView::sectionMoved, this, [this] { mColumnsTimer.start(); });
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this] { mColumnsTimer.start(); });
    mModel->SetTop(session->Top());
    // The top row opens as its stored expansion says.
    ApplyExpansion(mModel->index(0, 0));
    SetWindowTitleMac(SandboxWindowTitle(Utf8ToMacRoman(session->Folder())));
    resize(820, 560);
    // After the default size, so a stored geometry overrides 820 by 560.
    RestoreGeometry();
    StatusChanged();
    UpdateFolderField();
}

CCVSSessionWindow::~CCVSSessionWindow()
{
    if (mSession) {
        // Closed without asking (the program ends): the session goes too.
        CCVSSession* s = mSession;
        ReleaseResultWindows(s->GetSuperCommander());
        mSession = nullptr;
        // The model drops its rows before the session goes, because the rows point at the
        // session's nodes.
        mModel->SetTop(nullptr);
        s->SetFace(nullptr);
        s->Dispose();
    }
}

// ---- The face of the session

std::vector<CCVSVInfTree*> CCVSSessionWindow::SelectedNodes() const
{
    std::vector<CCVSVInfTree*> out;
    // One index per selected row in column 0; rows whose node is gone are left out.
    QModelIndexList rows = mTree->selectionModel()->selectedRows(0);
    out.reserve(static_cast<size_t>(rows.size()));
    for (QModelIndex const& i : rows)
        if (CCVSVInfTree* n = mModel->Node(i))
            out.push_back(n);
    return out;
}

// For example, for an open folder with 100 rows whose own row is scrolled above the view, where
// the top line shows a grandchild under row 40 and the bottom line shows row 58, the answer is
// {40, 58}.
std::pair<int, int> CCVSSessionWindow::RowsInSight(QModelIndex const& folder, int count) const
{
    std::pair<int, int> const none{0, -1};
    // A hidden view or a closed folder shows none of its rows.
    if (count <= 0 || !mTree->isVisible() || !mTree->isExpanded(folder))
        return none;
    // The row of the item's ancestor that is a row of the folder; -1 when the
    // item is not below the folder.
    auto rowBelow = [&folder](QModelIndex i) {
        for (i = i.siblingAtColumn(0); i.isValid(); i = i.parent())
            if (i.parent() == folder)
                return i.row();
        return -1;
    };
    int const height = mTree->viewport()->height();
    QRect const own = mTree->visualRect(folder);
    if (own.top() >= height)
        return none; // the folder's row is below the view
    int first = 0;
    if (own.bottom() < 0) {
        // The folder's row is above the view (or not shown at all).
        first = rowBelow(mTree->indexAt(QPoint(0, 0)));
        if (first < 0)
            return none;
    }
    // When the bottom line of the view is empty, the rows run to the end of the list, so all of
    // them up to the last can be in sight.
    int last = count - 1;
    QModelIndex const bottom = mTree->indexAt(QPoint(0, height - 1));
    if (bottom.isValid()) {
        if (bottom.siblingAtColumn(0) == folder)
            return none; // the folder's row is the last one in sight
        if (int const r = rowBelow(bottom); r >= 0)
            last = r;
    }
    return {first, last};
}

void CCVSSessionWindow::TreeWillBeReplaced()
{
    mModel->TreeWillBeReplaced();
}

// A rescan's end: the model matches its rows with the new nodes. TreeWillBeReplaced must have run
// before the old nodes were deleted.
void CCVSSessionWindow::Refill(bool)
{
    if (!mSession)
        return;
    bool const wasEmpty = mModel->Top() == nullptr;
    mModel->TreeReplaced(mSession->Top());
    // The first tree shown gets its stored expansion, as in the constructor.
    if (wasEmpty)
        ApplyExpansion(mModel->index(0, 0));
    UpdateFolderField();
    // A reset of the rows says nothing to the selection's listeners.
    TellInspector();
}

// Does nothing until the session has a top node.
void CCVSSessionWindow::StatusChanged()
{
    CCVSVInfTree* top = mSession ? mSession->Top() : nullptr;
    if (!top)
        return;
    unsigned long const counts[6] = {top->NumModified(true), top->NumBeingEdited(true), top->NumConflicts(true),
                                     top->NumLost(true),     top->NumNonCVS(true),      top->NumNeedUpdate(true)};
    for (int i = 0; i < 6; ++i)
        mCounts[i]->setText(FromMac(CountText(counts[i])));
    mConnection->setText(FromMac(ConnectionText(top)));
    mFilter->setText(FromMac(FilterText(top)));
    // The notice shows only when a filter is on and hides every child of a top that has children;
    // rowCount builds the top's rows if needed.
    bool const allFiltered = top->Filter().Mode() != 0 && mModel->rowCount(mModel->index(0, 0)) == 0 &&
                             top->Contents()->mChildren.Count() > 0;
    mAllFiltered->setVisible(allFiltered);
    CMenuWindow::UpdateAllMenus();
}

void CCVSSessionWindow::ExposeAndSelect(CCVSVInfTree* node)
{
    // IndexOf builds the rows down to the node; a node hidden by the filter or outside the tree is
    // passed over.
    QModelIndex const idx = mModel->IndexOf(node);
    if (!idx.isValid())
        return;
    for (QModelIndex p = idx.parent(); p.isValid(); p = p.parent())
        mTree->expand(p);
    // Replaces the selection with the whole row, then moves the current index without touching the
    // selection again.
    mTree->selectionModel()->select(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    mTree->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
    mTree->scrollTo(idx);
}

void CCVSSessionWindow::BringToFront()
{
    SelectWindow();
}

// The session is ending on its own, so the window closes without asking.
void CCVSSessionWindow::SessionGone()
{
    // The inspector is cleared only if this window is the active one.
    if (mSession)
        ReleaseResultWindows(mSession->GetSuperCommander());
    if (CInspector* inspector = CInspector::Shared(); inspector && isActiveWindow())
        inspector->TellFocusNode(nullptr, nullptr);
    // Cleared before close, so closeEvent neither asks nor disposes of the session again.
    mSession = nullptr;
    mModel->SetTop(nullptr);
    close();
}

// ---- Fields

void CCVSSessionWindow::ApplyExpansion(QModelIndex const& index)
{
    CCVSVInfTree* node = mModel->Node(index);
    if (!node || !node->IsDir())
        return;
    if (node->IsCVSDir() && node->Contents()->mExpanded)
        mTree->expand(index);
    else
        return;
    int const n = mModel->rowCount(index);
    for (int r = 0; r < n; ++r) {
        QModelIndex const child = mModel->index(r, 0, index);
        if (CCVSVInfTree* c = mModel->Node(child); c && c->IsCVSDir())
            ApplyExpansion(child);
    }
}

void CCVSSessionWindow::UpdateFolderField()
{
    // Shows the common parent of all selected rows. For example, two files in the same subfolder
    // show that subfolder's path, while one file there and one in the top folder show the top
    // folder's path.
    if (!mSession || !mSession->Top())
        return;
    std::vector<CCVSVInfTree*> const sel = SelectedNodes();
    CCVSVInfTree const* common = sel.empty() ? nullptr : sel.front()->Parent();
    for (CCVSVInfTree const* n : sel)
        if (n->Parent() != common)
            common = nullptr;
    // An empty selection, mixed parents or the root itself fall back to the top folder.
    if (!common || common == mSession->Root())
        common = mSession->Top();
    mFolder->setText(QString::fromStdString(FolderPath(common)));
}

QString CCVSSessionWindow::FolderField() const
{
    return mFolder->text();
}
QString CCVSSessionWindow::ConnectionField() const
{
    return mConnection->text();
}
QString CCVSSessionWindow::CountField(int which) const
{
    return which >= 0 && which < 6 ? mCounts[which]->text() : QString();
}
QString CCVSSessionWindow::FilterField() const
{
    return mFilter->text();
}
bool CCVSSessionWindow::AllFilteredShown() const
{
    return !mAllFiltered->isHidden();
}

// ---- Closing and the window's place

void CCVSSessionWindow::closeEvent(QCloseEvent* event)
{
    if (mSession) {
        // The session can refuse the close, and the window then stays open.
        if (!mSession->AllowSubRemoval(Title())) {
            event->ignore();
            return;
        }
        // Saves right away, since every save does nothing once mSession is null; a pending column
        // save is flushed for the same reason.
        SaveGeometry();
        if (mColumnsTimer.isActive()) {
            mColumnsTimer.stop();
            SaveColumns();
        }
        CCVSSession* s = mSession;
        ReleaseResultWindows(s->GetSuperCommander());
        // Cleared before Dispose, in the same order as in the destructor.
        mSession = nullptr;
        mModel->SetTop(nullptr);
        s->SetFace(nullptr);
        s->Dispose();
        if (CInspector* inspector = CInspector::Shared())
            inspector->TellFocusNode(nullptr, nullptr);
    }
    CMenuWindow::closeEvent(event);
}

void CCVSSessionWindow::moveEvent(QMoveEvent* event)
{
    CMenuWindow::moveEvent(event);
    // mRestoring skips the moves RestoreGeometry makes itself, and isVisible skips those before
    // the window is shown.
    if (!mRestoring && isVisible())
        mGeometryTimer.start();
}

void CCVSSessionWindow::resizeEvent(QResizeEvent* event)
{
    CMenuWindow::resizeEvent(event);
    if (!mRestoring && isVisible())
        mGeometryTimer.start();
}

void CCVSSessionWindow::SaveGeometry()
{
    if (!mSession)
        return;
    std::vector<unsigned char> const bytes = GeometryBytes(QRect(pos(), size()));
    std::vector<unsigned char> old;
    // An unchanged rectangle is not written again.
    if (mSession->GetSandboxResource(kWindowGeometryType, kWindowSandbox, old) && old == bytes)
        return;
    mSession->PutSandboxResource(kWindowGeometryType, kWindowSandbox, "Window Geometry", bytes);
}

void CCVSSessionWindow::RestoreGeometry()
{
    std::vector<unsigned char> b;
    if (!mSession || !mSession->GetSandboxResource(kWindowGeometryType, kWindowSandbox, b))
        return;
    auto const stored = GeometryRect(b);
    if (!stored)
        return;
    // The stored rectangle goes through KeptOnScreen with the point (50, 50) before it is applied.
    QRect const r = KeptOnScreen(*stored, QPoint(50, 50));
    mRestoring = true;
    resize(r.size());
    move(r.topLeft());
    mRestoring = false;
}

// 'VCaS': the sort column's number (negative: descending), the number of
// columns, then number and width of each column from left to right; 32-bit
// big-endian. Kept in the sandbox's information file and, as the layout new
// sandboxes start with, in the preferences.
void CCVSSessionWindow::SaveColumns()
{
    if (!mSession)
        return;
    QHeaderView const* h = mTree->header();
    std::vector<unsigned char> bytes;
    // The section is stored 1-based, so 0 never names a column; Name descending, for example, is
    // stored as -2.
    int32_t const sorted = h->sortIndicatorSection() + 1;
    PutInt32(bytes, h->sortIndicatorOrder() == Qt::DescendingOrder ? -sorted : sorted);
    PutInt32(bytes, kNumSessionColumns);
    // Walks the visual positions from left to right and records the logical column at each; with 8
    // columns the record is 8 + 8 × 8 = 72 bytes.
    for (int visual = 0; visual < kNumSessionColumns; ++visual) {
        int const logical = h->logicalIndex(visual);
        PutInt32(bytes, logical + 1);
        PutInt32(bytes, h->sectionSize(logical));
    }
    std::vector<unsigned char> old;
    // Each copy is written only when it differs from what is stored.
    if (!mSession->GetSandboxResource(kColumnsType, kSandboxListID, old) || old != bytes)
        mSession->PutSandboxResource(kColumnsType, kSandboxListID, "View Columns and Sorting", bytes);
    if (gAppP) {
        auto const prefs = gAppP->Prefs().GetResource(kColumnsType, kSandboxListID);
        if (!prefs || *prefs != std::vector<uint8_t>(bytes.begin(), bytes.end()))
            gAppP->Prefs().PutResource(kColumnsType, kSandboxListID, "View Columns and Sorting",
                                       std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
}

void CCVSSessionWindow::RestoreColumns()
{
    std::vector<unsigned char> b;
    bool fromPrefs = false;
    // A sandbox with no record of its own takes the layout from the preferences.
    if (!mSession || !mSession->GetSandboxResource(kColumnsType, kSandboxListID, b)) {
        auto const prefs = gAppP ? gAppP->Prefs().GetResource(kColumnsType, kSandboxListID) : std::nullopt;
        if (!prefs)
            return;
        b.assign(prefs->begin(), prefs->end());
        fromPrefs = true;
    }
    // A record for another number of columns, or a damaged one, is passed over.
    if (b.size() != 8 + 8 * static_cast<size_t>(kNumSessionColumns) || GetInt32(b, 4) != kNumSessionColumns)
        return;
    QHeaderView* h = mTree->header();
    for (int visual = 0; visual < kNumSessionColumns; ++visual) {
        // The entry for visual position p lies at byte 8 + 8p, with its width 4 bytes after it;
        // the column named there is moved to p.
        int32_t const column = GetInt32(b, 8 + 8 * static_cast<size_t>(visual));
        int32_t const width = GetInt32(b, 12 + 8 * static_cast<size_t>(visual));
        // A bad entry ends the restore there, and the columns already moved stay as they are.
        if (column < 1 || column > kNumSessionColumns || width < 0 || width > 5000)
            return;
        h->moveSection(h->visualIndex(column - 1), visual);
        h->resizeSection(column - 1, width);
    }
    int32_t const sorted = GetInt32(b, 0);
    // sortByColumn also makes the model sort by the stored column.
    if (sorted != 0 && sorted >= -kNumSessionColumns && sorted <= kNumSessionColumns)
        mTree->sortByColumn(std::abs(sorted) - 1, sorted < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
    if (fromPrefs)
        mColumnsTimer.start(); // the sandbox keeps the layout it started with
}

// ---- Dropping files

bool CCVSSessionWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Return with a selection opens the first selected file's diff, with Alt
    // its conflicts, as a double click does.
    if (watched == mTree && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        // Return with nothing selected goes on to the normal handling.
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && !SelectedNodes().empty()) {
            ShowFirstSelected(k->modifiers() & Qt::AltModifier);
            return true;
        }
        return CMenuWindow::eventFilter(watched, event);
    }
    if (watched != mTree->viewport())
        return CMenuWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        // The keys held with the double click itself, for the view's signal.
        mDoubleClickAlt = static_cast<QMouseEvent*>(event)->modifiers() & Qt::AltModifier;
        return CMenuWindow::eventFilter(watched, event);
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* e = static_cast<QDropEvent*>(event);
        // Drags are taken only while the session runs no threads and the data carries URLs; Ctrl
        // asks for a copy and otherwise a move. True is returned either way, so the view's own
        // drag handling never sees these events.
        bool const ok = mSession && mSession->HasNoThreads() && e->mimeData()->hasUrls();
        if (ok) {
            e->setDropAction(e->modifiers() & Qt::ControlModifier ? Qt::CopyAction : Qt::MoveAction);
            e->accept();
        } else {
            e->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        QStringList paths;
        // Only local files are taken; other URLs are passed over.
        for (QUrl const& u : e->mimeData()->urls())
            if (u.isLocalFile())
                paths << u.toLocalFile();
        // indexAt gives an invalid index over empty space, and DropItems then uses the top folder.
        DropItems(paths, mTree->indexAt(e->position().toPoint()), e->modifiers() & Qt::ControlModifier);
        e->acceptProposedAction();
        return true;
    }
    default:
        return CMenuWindow::eventFilter(watched, event);
    }
}

void CCVSSessionWindow::DropItems(QStringList const& paths, QModelIndex const& target, bool copy)
{
    if (!mSession || !mSession->HasNoThreads() || !mSession->Top())
        return;
    CCVSVInfTree* node = mModel->Node(target);
    // A drop on nothing or on the root goes into the top folder, and a drop on a file goes into
    // its parent; for example, a drop on x.c inside src lands in src. The result must be a CVS
    // folder.
    if (!node || node == mSession->Root())
        node = mSession->Top();
    if (!node->IsCVSDir())
        node = node->Parent();
    if (!node || !node->IsCVSDir())
        return;
    std::string const folder = FolderPath(node);
    FSSpec targetSpec;
    if (folder.empty() || FSMakeFSSpecFromPath(folder, &targetSpec) != noErr)
        return;
    // The target folder's device, to tell whether an item comes from another volume.
    struct stat targetStat {};
    ::stat(folder.c_str(), &targetStat);
    bool changed = false;
    for (QString const& p : paths) {
        std::string const item = QFileInfo(p).absoluteFilePath().toStdString();
        // Into itself or one of its own folders, or where it already is:
        // nothing to do (a copy would grow into its own copy).
        if (InsideFolder(folder, item) || QFileInfo(p).absolutePath().toStdString() == folder)
            continue;
        FSSpec spec;
        if (FSMakeFSSpecFromPath(item, &spec) != noErr)
            continue;
        struct stat st {};
        // lstat judges a symbolic link by the link itself; an item on another device is always
        // copied, whatever was asked for.
        bool const otherVolume = ::lstat(item.c_str(), &st) == 0 && st.st_dev != targetStat.st_dev;
        short const result = CopyOrMoveItem(spec, targetSpec, copy || otherVolume ? 1 : 0);
        if (result == kItemDone)
            changed = true;
        // Stop ends the remaining items, but the items already done still lead to a rebuild.
        if (result == kItemStop)
            break;
    }
    // The view is rebuilt once, after all items, and only if at least one item was done.
    if (changed)
        mSession->RebuildView();
}
