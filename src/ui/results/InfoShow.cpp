/*
 * Implements the result view in three parts. A list model reads rows straight from the line
 * interface. A delegate paints every row at one fixed size with its style colour, the search box
 * and the diff marks. The view turns pixel scroll positions into line numbers. Because rows never
 * differ in height, the top line, scrolling and the last visible row are all found by dividing by
 * the line height. Found rows count from 1, diff marks from 0.
 */
#include "ui/results/InfoShow.h"

#include <QFontDatabase>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "documents/Bozo.h"
#include "ui/QtText.h"

namespace {
constexpr int kMargin = 4;

QColor Background(CInfoLines::EStyle style)
{
    switch (style) {
    case CInfoLines::kAdded:
        return QColor(0xDD, 0xF4, 0xDD);
    case CInfoLines::kRemoved:
        return QColor(0xF8, 0xDD, 0xDD);
    case CInfoLines::kMarker:
        return QColor(0xF4, 0xE4, 0xB0);
    case CInfoLines::kHilit:
        return QColor(0xDD, 0xE8, 0xF8);
    default:
        // An invalid colour tells paint to leave the row's default background.
        return {};
    }
}

// Draws every line the same way and the same size: the text at a fixed
// margin, the found text boxed, and a width that fits the longest line a
// document can hold.
class CLineDelegate : public QStyledItemDelegate {
public:
    // The width fits the longest allowed line in the fixed font, so the view never measures text;
    // the height adds two pixels to the font height.
    CLineDelegate(CInfoShowBase* view, QFont const& font)
        : QStyledItemDelegate(view), mView(view), mMetrics(font),
          mSize(kMargin * 2 + mMetrics.horizontalAdvance(QLatin1Char('M')) * int(CBozo<SInfoLine>::kMaxLineLength),
                mMetrics.height() + 2)
    {
    }

    QSize sizeHint(QStyleOptionViewItem const&, QModelIndex const&) const override { return mSize; }

    void paint(QPainter* p, QStyleOptionViewItem const& option, QModelIndex const& index) const override
    {
        const long line = index.row();
        const bool selected = option.state & QStyle::State_Selected;
        // The selection colour replaces the style colour rather than blending with it.
        if (selected)
            p->fillRect(option.rect, option.palette.highlight());
        else if (QColor bg = Background(mView->Lines().Style(line)); bg.isValid())
            p->fillRect(option.rect, bg);
        const QString text = index.data(Qt::DisplayRole).toString();
        const int x = option.rect.left() + kMargin;
        // FoundRow and FoundColumn count from 1 while the model row counts from 0: a match at row
        // 5, column 3, length 4 boxes characters 2 to 5 of row index 4.
        if (mView->FoundRow() == line + 1 && mView->FoundLength() > 0) {
            // Mac Roman text: one byte is one character.
            const int from = mMetrics.horizontalAdvance(text.left(int(mView->FoundColumn() - 1)));
            const int width =
                mMetrics.horizontalAdvance(text.mid(int(mView->FoundColumn() - 1), int(mView->FoundLength())));
            p->fillRect(QRect(x + from, option.rect.top(), width, option.rect.height()), QColor(0xFF, 0xD0, 0x40));
        }
        // Diff marks sit in the left margin strip, blue for the from line and orange for the to
        // line; one row can carry both.
        for (int which = 0; which < 2; ++which)
            if (mView->DiffLine(which) == line)
                p->fillRect(QRect(option.rect.left(), option.rect.top(), kMargin - 1, option.rect.height()),
                            which == 0 ? QColor(0x30, 0x60, 0xD0) : QColor(0xE0, 0x80, 0x20));
        p->setPen(selected ? option.palette.color(QPalette::HighlightedText) : option.palette.color(QPalette::Text));
        p->drawText(QRect(x, option.rect.top(), option.rect.width() - kMargin, option.rect.height()),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }

private:
    CInfoShowBase* mView;
    QFontMetrics mMetrics;
    QSize mSize;
};
} // namespace

int CInfoShowModel::rowCount(QModelIndex const& parent) const
{
    return parent.isValid() ? 0 : int(mLines.Count());
}

QVariant CInfoShowModel::data(QModelIndex const& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return FromMac(mLines.Text(index.row()));
}

void CInfoShowModel::Reload()
{
    // Nothing is cached, so an empty reset just makes the views ask again for count and text.
    beginResetModel();
    endResetModel();
}

CInfoShowBase::CInfoShowBase(std::unique_ptr<CInfoLines> lines, QWidget* parent)
    : QListView(parent), mLines(std::move(lines))
{
    const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    setFont(font);
    auto* delegate = new CLineDelegate(this, font);
    setItemDelegate(delegate);
    // Every row has this height because the delegate ignores its arguments; TopLine and the scroll
    // arithmetic depend on it, together with zero spacing and uniform sizes.
    mLineHeight = delegate->sizeHint({}, {}).height();
    setUniformItemSizes(true);
    setSpacing(0);
    // Per-pixel scrolling makes the scroll bar value a pixel offset, not a row.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideNone);
    mModel = new CInfoShowModel(*mLines, this);
    setModel(mModel);
    verticalScrollBar()->setSingleStep(mLineHeight);
}

CInfoShowBase::~CInfoShowBase()
{
    // The model reads the lines: it goes first.
    setModel(nullptr);
    delete mModel;
}

long CInfoShowBase::TopLine() const
{
    return verticalScrollBar()->value() / mLineHeight;
}

void CInfoShowBase::ScrollToTopLine(long line)
{
    // Pending layout would leave the scroll bar's maximum stale.
    executeDelayedItemsLayout();
    const long image = mLines->Count() * mLineHeight;
    const long pos = NavigationScrollPosition(line, mLineHeight, image, viewport()->height());
    verticalScrollBar()->setValue(int(std::min<long>(pos, verticalScrollBar()->maximum())));
}

void CInfoShowBase::Navigate(ENavigation how)
{
    ScrollToTopLine(NavigationTargetFrom(TopLine(), how));
}

void CInfoShowBase::GoToFirstDifference()
{
    ScrollToTopLine(FirstDifference());
}

bool CInfoShowBase::GetText(long row, std::string_view& text)
{
    if (row < 1 || row > mLines->Count())
        return false;
    text = mLines->Text(row - 1);
    return true;
}

long CInfoShowBase::BorderRow(bool forwards)
{
    return forwards ? 1 : mLines->Count();
}

long CInfoShowBase::ScreenBorderRow(bool forwards)
{
    if (forwards)
        return TopLine() + 1;
    // This is the last row touching the viewport: scroll value 100, height 300 and line height 20
    // give (100 + 299) / 20 + 1 = 20.
    const long last = (verticalScrollBar()->value() + viewport()->height() - 1) / mLineHeight + 1;
    return std::min(last, mLines->Count());
}

void CInfoShowBase::ScrollToRow(long row)
{
    if (row >= 1 && row <= mLines->Count())
        scrollTo(mModel->index(int(row - 1)), QAbstractItemView::EnsureVisible);
}

void CInfoShowBase::HiliteFound(long row, long column, long length)
{
    const long old = mFoundRow;
    mFoundRow = row, mFoundColumn = column, mFoundLength = length;
    // Both the old and the new row repaint; row 0 means none and is skipped.
    for (long r : {old, row})
        if (r >= 1 && r <= mLines->Count())
            update(mModel->index(int(r - 1)));
}

void CInfoShowBase::MarkDiffLine(int which, long line)
{
    long& mark = mDiffLines[which ? 1 : 0];
    const long old = mark;
    mark = line;
    for (long r : {old, line})
        if (r >= 0 && r < mLines->Count())
            update(mModel->index(int(r)));
}
