/*
 * Turns a Qt view's key events into calls on a CKeyFindAttachment, and lets that attachment read
 * the display text of one model column row by row through CItemViewFindTarget. The filter claims
 * the keys it needs at ShortcutOverride so that menu shortcuts do not take them, then on KeyPress
 * sends Paste, Ctrl with an arrow, Backspace, Escape and single printable characters to the
 * attachment. Typed characters and pastes carry the milliseconds elapsed since the filter was
 * made. The target numbers rows from 1, converts each row's text once on demand, and drops every
 * converted text when the model signals any change.
 */
#include "ui/results/KeyFind.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QScrollBar>

#include "ui/QtText.h"

namespace {
// The watch cursor for the time of one search.
class StWatchCursor {
public:
    StWatchCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~StWatchCursor() { QApplication::restoreOverrideCursor(); }
    StWatchCursor(StWatchCursor const&) = delete;
    StWatchCursor& operator=(StWatchCursor const&) = delete;
};

// The one Mac Roman byte a typed text stands for; false when it is none.
bool TypedByte(QString const& text, char& byte)
{
    // Only a single printable character counts; text of several characters, control characters and
    // keys with no text are left to the view.
    if (text.size() != 1 || !text.at(0).isPrint())
        return false;
    const std::string mac = ToMac(text);
    // A '?' produced from a character other than '?' counts as unconvertible, as does any
    // conversion longer than one byte.
    if (mac.size() != 1 || (mac[0] == '?' && text.at(0) != QLatin1Char('?')))
        return false;
    byte = mac[0];
    return true;
}
} // namespace

CKeyFindFilter::CKeyFindFilter(QAbstractItemView* view, CKeyFindTarget& target, CKeyFindAttachment::ECaseRule rule,
                               bool screenBorder)
    : QObject(view), mFind(target, rule, screenBorder)
{
    // The clock runs from construction; each typed character and paste is stamped with its elapsed
    // milliseconds.
    mClock.start();
    // Filtering the view itself sees its key events before the view's own type-ahead and arrow
    // handling do.
    view->installEventFilter(this);
}

void CKeyFindFilter::Paste()
{
    // The clipboard is converted before the watch cursor goes up, so the cursor spans only the
    // search itself.
    const std::string text = ToMac(QApplication::clipboard()->text());
    StWatchCursor watch;
    mFind.Paste(text, mClock.elapsed());
}

bool CKeyFindFilter::eventFilter(QObject* watched, QEvent* event)
{
    // Accepting a ShortcutOverride and returning true makes Qt deliver the key as a KeyPress
    // instead of firing a shortcut; Escape, Backspace and Ctrl+arrows are claimed only while a
    // search is active, so at other times they keep their shortcut meaning.
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys the search needs must reach it as key presses, not as menu
        // shortcuts.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Paste) ||
            (mFind.Searching() && (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Backspace ||
                                   ((key->modifiers() & Qt::ControlModifier) &&
                                    (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right ||
                                     key->key() == Qt::Key_Up || key->key() == Qt::Key_Down))))) {
            event->accept();
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::KeyPress)
        return KeyPress(static_cast<QKeyEvent*>(event));
    return QObject::eventFilter(watched, event);
}

bool CKeyFindFilter::KeyPress(QKeyEvent* key)
{
    // The keypad modifier is dropped so that keypad arrows behave like the main arrow keys.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    // Paste is tested before the Control branch, because Ctrl+V carries the Control modifier and
    // would otherwise end in its default, unhandled case.
    if (key->matches(QKeySequence::Paste)) {
        Paste();
        return true;
    }
    if (mods & Qt::ControlModifier) {
        // Outside a search, Ctrl with an arrow is left to the view's own navigation.
        if (!mFind.Searching())
            return false;
        using A = CKeyFindAttachment::EAgain;
        switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down: {
            StWatchCursor watch;
            const A again = key->key() == Qt::Key_Left    ? A::kLeft
                            : key->key() == Qt::Key_Right ? A::kRight
                            : key->key() == Qt::Key_Up    ? A::kUp
                                                          : A::kDown;
            if (!mFind.SearchAgain(again))
                QApplication::beep();
            return true;
        }
        default:
            return false;
        }
    }
    // Alt and Meta combinations are left to menus and the view.
    if (mods & (Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (key->key()) {
    case Qt::Key_Backspace:
        // The attachment's answer decides whether the key is consumed, so Backspace and Escape can
        // still reach the view.
        return mFind.StepBack();
    case Qt::Key_Escape:
        return mFind.EndSearch();
    default:
        break;
    }
    char byte = 0;
    if (!TypedByte(key->text(), byte))
        return false;
    StWatchCursor watch;
    // A character that finds nothing beeps but is still consumed, so the view's own type-ahead
    // never sees it.
    if (!mFind.TypeChar(byte, mClock.elapsed()))
        QApplication::beep();
    return true;
}

// Parented to the view, so it is deleted with it; signals are connected only to the model the view
// has at this point.
CItemViewFindTarget::CItemViewFindTarget(QAbstractItemView* view, int column)
    : QObject(view), mView(view), mColumn(column)
{
    QAbstractItemModel* model = view->model();
    if (!model)
        return;
    connect(model, &QAbstractItemModel::modelReset, this, [this] { Forget(); });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] { Forget(); });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { Forget(); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { Forget(); });
    connect(model, &QAbstractItemModel::rowsMoved, this, [this] { Forget(); });
    connect(model, &QAbstractItemModel::dataChanged, this, [this] { Forget(); });
}

bool CItemViewFindTarget::GetText(long row, std::string_view& text)
{
    QAbstractItemModel* model = mView ? mView->model() : nullptr;
    if (!model)
        return false;
    // Rows are 1-based and map to model row row - 1 under the view's root: with 10 rows, row 10
    // reads model row 9, while rows 0 and 11 give false.
    const int rows = model->rowCount(mView->rootIndex());
    if (row < 1 || row > rows)
        return false;
    // A cache whose size differs from the row count is rebuilt with every slot empty.
    if (mTexts.size() != size_t(rows))
        mTexts.assign(size_t(rows), std::nullopt);
    auto& slot = mTexts[size_t(row - 1)];
    if (!slot)
        slot = ToMac(model->index(int(row - 1), mColumn, mView->rootIndex()).data(Qt::DisplayRole).toString());
    // The view points into the cached string, which stays valid until the cache is cleared or
    // rebuilt.
    text = *slot;
    return true;
}

long CItemViewFindTarget::BorderRow(bool forwards)
{
    QAbstractItemModel* model = mView ? mView->model() : nullptr;
    // Forwards starts at row 1; backwards starts at the last row, or 0 when there is no model.
    return forwards ? 1 : (model ? model->rowCount(mView->rootIndex()) : 0);
}

long CItemViewFindTarget::ScreenBorderRow(bool forwards)
{
    if (!mView)
        return 0;
    const QRect area = mView->viewport()->rect();
    // The rows under the viewport's top-left or bottom-left corner; when that point is empty
    // space, as below a short list, the first or last row is used instead.
    const QModelIndex at = mView->indexAt(forwards ? area.topLeft() : area.bottomLeft());
    return at.isValid() ? at.row() + 1 : BorderRow(forwards);
}

void CItemViewFindTarget::ScrollToRow(long row)
{
    if (mView && mView->model())
        mView->scrollTo(mView->model()->index(int(row - 1), mColumn, mView->rootIndex()));
}

// Column and length are unused: the whole row becomes the view's current index.
void CItemViewFindTarget::HiliteFound(long row, long, long)
{
    if (!mView || !mView->model() || row < 1)
        return;
    mView->setCurrentIndex(mView->model()->index(int(row - 1), mColumn, mView->rootIndex()));
}
