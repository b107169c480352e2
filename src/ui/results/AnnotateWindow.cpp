/*
 * Builds the annotation window on the generic result window. It inserts a highlight row (popup,
 * filter field and date hint) below the path, and adds a short list under the view for the current
 * line's revision and log. Popup and filter changes go through ListenToMessage into ReHighlight,
 * which reapplies the rule in the document and repaints. Moving the current row refills the
 * revision list.
 */
#include "ui/results/AnnotateWindow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/QtText.h"

CAnnotateWindow* CAnnotateWindow::Create(CLongFSSpec const& file, CInfoWindowSession* session,
                                         std::unique_ptr<CAnnotationBozo> doc, std::string const& title,
                                         CCommander* super)
{
    // The view reads the document through the raw reference, so it is built before the unique
    // pointer is moved into the window.
    auto* view = new CInfoShow<SAnnotationLine>(*doc);
    return new CAnnotateWindow(file, session, std::move(doc), view, title, super);
}

CAnnotateWindow::CAnnotateWindow(CLongFSSpec const& file, CInfoWindowSession* session,
                                 std::unique_ptr<CAnnotationBozo> doc, CInfoShowBase* view, std::string const& title,
                                 CCommander* super)
    : CInfoWindow(kWindowAnnotation, file, session, nullptr, view, title, super), mAnnotation(*doc)
{
    // The base got no document; mAnnotation was bound before this and stays valid, because moving
    // the unique pointer does not move the object it owns.
    TakeDocument(std::move(doc));
    auto* row = new QWidget(centralWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 0, 4, 2);
    mHighlightMode = new QComboBox(row);
    mHighlightMode->setObjectName(QStringLiteral("HILM"));
    // Item n (from 1) is highlight kind n; 3, 6 and 12 are separators.
    static char const* const items[] = {
        "All Lines",       "No Lines",          nullptr,       "Author Is",         "Author Is Not",  nullptr,
        "Revision Before", "Revision At Most",  "Revision Is", "Revision At Least", "Revision After", nullptr,
        "Date Before",     "Date At or Before", "Date On",     "Date At or After",  "Date After"};
    // A null entry becomes a separator item at the end, so it takes an index like a named entry
    // and no later entry shifts.
    for (char const* item : items) {
        if (item)
            mHighlightMode->addItem(QString::fromLatin1(item));
        else
            mHighlightMode->insertSeparator(mHighlightMode->count());
    }
    mHighlightFilter = new QLineEdit(row);
    mHighlightFilter->setObjectName(QStringLiteral("HILF"));
    mExplanation = new QLabel(QStringLiteral("Dates as YYYY-MM-DD"), row);
    mExplanation->setTextFormat(Qt::PlainText);
    layout->addWidget(new QLabel(QStringLiteral("Highlight:"), row));
    layout->addWidget(mHighlightMode);
    layout->addWidget(mHighlightFilter, 1);
    layout->addWidget(mExplanation);
    auto* body = static_cast<QVBoxLayout*>(centralWidget()->layout());
    // Index 1 places the row between the path label and the view, which the base constructor laid
    // out in that order.
    body->insertWidget(1, row);
    mRevisionView = new QListWidget(centralWidget());
    mRevisionView->setObjectName(QStringLiteral("RevisionView"));
    mRevisionView->setMaximumHeight(120);
    body->addWidget(mRevisionView);

    connect(mHighlightMode, &QComboBox::currentIndexChanged, this,
            [this] { ListenToMessage(kMsgHighlightMode, nullptr); });
    connect(mHighlightFilter, &QLineEdit::textChanged, this, [this] { ListenToMessage(kMsgHighlightFilter, nullptr); });
    connect(View()->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](QModelIndex const& current) { ShowRevisionOf(current.row()); });
    // Adding the first item already made index 0 current, so no signal fires here; the direct call
    // sets the filter's state and applies the first highlight.
    mHighlightMode->setCurrentIndex(0);
    ListenToMessage(kMsgHighlightMode, nullptr);
}

void CAnnotateWindow::ListenToMessage(long message, void* param)
{
    if (message == kMsgHighlightMode) {
        const int kind = mHighlightMode->currentIndex() + 1;
        // Only rules that compare against text use the filter; All and None ignore it.
        mHighlightFilter->setEnabled(kind != CAnnotationBozo::kHiliteAll && kind != CAnnotationBozo::kHiliteNone);
        mExplanation->setVisible(kind >= CAnnotationBozo::kHiliteDateBefore &&
                                 kind <= CAnnotationBozo::kHiliteDateAfter);
        ReHighlight();
    } else if (message == kMsgHighlightFilter) {
        ReHighlight();
    } else {
        CInfoWindow::ListenToMessage(message, param);
    }
}

void CAnnotateWindow::ReHighlight()
{
    const std::string value = ToMacLine(mHighlightFilter->text());
    mAnnotation.HighlightAnnotations(short(mHighlightMode->currentIndex() + 1), value.c_str());
    // The delegate reads the highlight state when painting, so the viewport must be redrawn.
    View()->viewport()->update();
}

void CAnnotateWindow::ShowRevisionOf(long line)
{
    mRevisionView->clear();
    // A row of -1 comes from an invalid current index and leaves the list empty.
    if (line < 0)
        return;
    mAnnotation.SelectAnnoLine(static_cast<unsigned long>(line));
    const std::string revision = mAnnotation.LineRevision(static_cast<unsigned long>(line));
    const std::string user = mAnnotation.LineUser(static_cast<unsigned long>(line));
    mRevisionView->addItem(FromMac(revision + "  " + user));
    const long item = mAnnotation.LineItem(static_cast<unsigned long>(line));
    if (item >= 0)
        for (std::string const& l : mAnnotation.ItemLog(size_t(item)))
            mRevisionView->addItem(FromMac(l));
}
