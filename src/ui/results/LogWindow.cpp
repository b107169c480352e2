#include "ui/results/LogWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "documents/LogGraph.h"
#include "foundation/CommandNumbers.h"
#include "ui/QtText.h"
#include "ui/results/InfoWindowCommands.h"

CLogWindow* CLogWindow::Create(CLongFSSpec const& file, CInfoWindowSession* session, std::unique_ptr<CLogBozo> doc,
                               std::string const& title, CCommander* super)
{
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
    connect(View()->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [] { CMenuWindow::UpdateAllMenus(); });
}

std::string CLogWindow::LineRevision(std::string_view text, bool isRevisionLine)
{
    if (!isRevisionLine)
        return {};
    const SLogLine line = ReadLogLine(text);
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
    const long fromLine = View()->DiffLine(0);
    View()->MarkDiffLine(0, View()->DiffLine(1));
    View()->MarkDiffLine(1, fromLine);
}

void CLogWindow::GetDiffRevisions(std::string& from, std::string& to) const
{
    from = ToMacLine(mFrom->text());
    to = ToMacLine(mTo->text());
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
        if (status.enabled)
            SetDiffRevision(command == kCmdDiffToSelected ? 1 : 0);
        return true;
    }
    case kCmdSwapDiffRevisions:
        SwapDiffRevisions();
        return true;
    case kCmdDiff:
    case kCmdDiff + 100: {
        SCommandStatus status;
        FindCommandStatus(command, status);
        if (!status.enabled || !Session())
            return true;
        std::string from, to;
        GetDiffRevisions(from, to);
        return Session()->ObeyFileCommand(command, File(), from, to);
    }
    default:
        return CInfoWindow::ObeyCommand(command, param);
    }
}
