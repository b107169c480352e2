/*
 * Extends the result window of a log with diff-from and diff-to fields and a revision graph beside
 * the log's lines. The log's selection, the two fields, the marked diff lines and the graph's
 * coloured nodes are kept in step by signals: field text changes recolour nodes, hand edits drop
 * the line marks, and selection changes move the graph's outline and refresh the menus. Clicking
 * graph nodes fills the fields in turn, from then to. The Diff command reads both fields and hands
 * the two revisions, with the window's file, to the session.
 */
#include "ui/results/LogWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

#include "documents/LogGraph.h"
#include "foundation/CommandNumbers.h"
#include "ui/QtText.h"
#include "ui/results/InfoWindowCommands.h"

CLogWindow* CLogWindow::Create(CLongFSSpec const& file, CInfoWindowSession* session, std::unique_ptr<CLogBozo> doc,
                               std::string const& title, CCommander* super)
{
    // The view is built on the document before the window exists; Create then passes both to the
    // constructor.
    auto* view = new CInfoShow<SInfoLine>(*doc);
    return new CLogWindow(file, session, std::move(doc), view, title, super);
}

CLogWindow::CLogWindow(CLongFSSpec const& file, CInfoWindowSession* session, std::unique_ptr<CLogBozo> doc,
                       CInfoShowBase* view, std::string const& title, CCommander* super)
    : CInfoWindow(kWindowLog, file, session, nullptr, view, title, super), mLog(*doc)
{
    // The base owns the document from here (it was handed over empty so that
    // the reference above could be taken first).
    TakeDocument(std::move(doc));
    // The field row goes to position 1 in the central widget's layout, which is taken to be a
    // QVBoxLayout.
    auto* row = new QWidget(centralWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 0, 4, 2);
    mFrom = new QLineEdit(row);
    mFrom->setObjectName(QStringLiteral("FRoM"));
    mTo = new QLineEdit(row);
    mTo->setObjectName(QStringLiteral("TO__"));
    layout->addWidget(new QLabel(QStringLiteral("Diff from:"), row));
    layout->addWidget(mFrom, 1);
    layout->addWidget(new QLabel(QStringLiteral("to:"), row));
    layout->addWidget(mTo, 1);
    static_cast<QVBoxLayout*>(centralWidget()->layout())->insertWidget(1, row);
    // A field edited by hand no longer names a marked line.
    connect(mFrom, &QLineEdit::textEdited, this, [this] { View()->MarkDiffLine(0, -1); });
    connect(mTo, &QLineEdit::textEdited, this, [this] { View()->MarkDiffLine(1, -1); });
    // The menus are refreshed because Diff From/To Selected depend on the current line.
    connect(View()->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [] { CMenuWindow::UpdateAllMenus(); });

    // The revision tree to the right of the log.
    auto* column = static_cast<QVBoxLayout*>(centralWidget()->layout());
    // The log view is moved into a splitter at its own place in the column, sharing the width 3 :
    // 2 with the graph.
    const int at = column->indexOf(View());
    column->removeWidget(View());
    auto* split = new QSplitter(Qt::Horizontal, centralWidget());
    split->addWidget(View());
    mGraph = new CLogGraphView(mLog, split);
    split->addWidget(mGraph);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    column->insertWidget(at, split, 1);
    connect(mGraph, &CLogGraphView::NodeClicked, this, &CLogWindow::ChooseGraphNode);
    auto markNodes = [this] {
        std::string from, to;
        GetDiffRevisions(from, to);
        // An empty field, or one holding "-", marks no node.
        mGraph->MarkDiffNodes(from.empty() ? -1 : mGraph->Graph().Find(from),
                              to.empty() ? -1 : mGraph->Graph().Find(to));
    };
    connect(mFrom, &QLineEdit::textChanged, this, markNodes);
    connect(mTo, &QLineEdit::textChanged, this, markNodes);
    connect(View()->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](QModelIndex const& current) {
                mGraph->SetCurrentNode(current.isValid() ? mGraph->Graph().NodeOfLine(current.row()) : -1);
            });
}

void CLogWindow::ChooseGraphNode(int node)
{
    // Clicks are ignored while an operation of the session runs, as Diff From/To Selected are.
    if (node < 0 || size_t(node) >= mGraph->Graph().nodes.size() || (Session() && !Session()->HasNoThreads()))
        return;
    SLogGraphNode const& chosen = mGraph->Graph().nodes[size_t(node)];
    const int which = mNextGraphField;
    // A node with a log line selects that line and takes its revision through SetDiffRevision;
    // otherwise its choice text goes straight into the field and no line is marked.
    if (chosen.line >= 0 && chosen.line < View()->Lines().Count()) {
        const QModelIndex line = View()->model()->index(int(chosen.line), 0);
        View()->selectionModel()->setCurrentIndex(line, QItemSelectionModel::ClearAndSelect);
        View()->scrollTo(line);
        SetDiffRevision(which);
    } else if (!chosen.choice.empty()) {
        Field(which)->setText(FromMac(chosen.choice));
        View()->MarkDiffLine(which, -1);
    } else {
        return;
    }
    // The target field alternates only after a fill: clicks go from, to, from, and a node with
    // neither line nor choice does not advance it.
    mNextGraphField = 1 - which;
}

std::string CLogWindow::LineRevision(std::string_view text, bool isRevisionLine)
{
    if (!isRevisionLine)
        return {};
    const SLogLine line = ReadLogLine(text);
    // A revision line that is not a revision yields its tag instead.
    return line.isRevision ? line.revision : line.tag;
}

std::string CLogWindow::Revision(long line) const
{
    return LineRevision(View()->Lines().Text(line),
                        mLog.LineType(static_cast<unsigned long>(line)) == CLogBozo::kLineRevision);
}

std::string CLogWindow::SelectedRevision() const
{
    const QModelIndexList rows = View()->selectionModel()->selectedRows();
    if (rows.size() != 1)
        return {};
    return Revision(rows.front().row());
}

void CLogWindow::SetDiffRevision(int which)
{
    const QModelIndexList rows = View()->selectionModel()->selectedRows();
    const std::string revision = SelectedRevision();
    // SelectedRevision is empty unless exactly one row is selected, so rows.front() is valid past
    // this check.
    if (revision.empty())
        return;
    Field(which)->setText(FromMac(revision));
    View()->MarkDiffLine(which, rows.front().row());
}

void CLogWindow::SwapDiffRevisions()
{
    const QString from = mFrom->text();
    mFrom->setText(mTo->text());
    mTo->setText(from);
    // The line marks are swapped along with the texts; the from line is saved before it is
    // overwritten.
    const long fromLine = View()->DiffLine(0);
    View()->MarkDiffLine(0, View()->DiffLine(1));
    View()->MarkDiffLine(1, fromLine);
}

void CLogWindow::GetDiffRevisions(std::string& from, std::string& to) const
{
    from = ToMacLine(mFrom->text());
    to = ToMacLine(mTo->text());
    // A field holding "-" counts as empty.
    if (from == "-")
        from.clear();
    if (to == "-")
        to.clear();
}

void CLogWindow::UpdateDiffRevisions()
{
    std::string revisions[2];
    GetDiffRevisions(revisions[0], revisions[1]);
    long found[2] = {-1, -1};
    const long count = View()->Lines().Count();
    // The first line matching each field is marked; the scan stops once both are found, and a
    // field with no match is unmarked (−1).
    for (long i = 0; i < count && (found[0] < 0 || found[1] < 0); ++i) {
        const std::string revision = Revision(i);
        if (revision.empty())
            continue;
        for (int which = 0; which < 2; ++which)
            if (found[which] < 0 && !revisions[which].empty() && revision == revisions[which])
                found[which] = i;
    }
    View()->MarkDiffLine(0, found[0]);
    View()->MarkDiffLine(1, found[1]);
}

void CLogWindow::FindCommandStatus(long command, SCommandStatus& status)
{
    switch (command) {
    case kCmdDiffFromSelected:
    case kCmdDiffToSelected:
        // Enabled when there is no session or it is idle, and exactly one selected row yields a
        // revision.
        status.enabled = (!Session() || Session()->HasNoThreads()) && !SelectedRevision().empty();
        return;
    case kCmdSwapDiffRevisions:
        status.enabled = true;
        return;
    default:
        CInfoWindow::FindCommandStatus(command, status);
    }
}

bool CLogWindow::ObeyCommand(long command, void* param)
{
    switch (command) {
    case kCmdDiffFromSelected:
    case kCmdDiffToSelected: {
        SCommandStatus status;
        FindCommandStatus(command, status);
        // The status is checked again here, so a disabled command does nothing but still counts as
        // handled.
        if (status.enabled)
            SetDiffRevision(command == kCmdDiffToSelected ? 1 : 0);
        return true;
    }
    case kCmdSwapDiffRevisions:
        SwapDiffRevisions();
        return true;
    case kCmdDiff:
    // The option variant of Diff, numbered 100 above it, takes the same path.
    case kCmdDiff + 100: {
        SCommandStatus status;
        FindCommandStatus(command, status);
        if (!status.enabled || !Session())
            return true;
        std::string from, to;
        GetDiffRevisions(from, to);
        // Empty fields are passed as empty strings, which the session reads as no revision.
        return Session()->ObeyFileCommand(command, File(), from, to);
    }
    default:
        return CInfoWindow::ObeyCommand(command, param);
    }
}
