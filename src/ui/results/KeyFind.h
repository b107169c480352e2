#pragma once
// Find-as-you-type on a Qt view: an event filter that feeds the view's keys to
// a CKeyFindAttachment before the view's own type-ahead and Ctrl+arrow
// handling see them. Typed characters search, Backspace steps back, Escape
// ends, Ctrl+V (or the Paste command, through Paste()) types the clipboard,
// and Ctrl with an arrow finds the same text again.
//
// Any view can be searched: a CInfoShowBase offers its lines itself, and
// CItemViewFindTarget offers the rows of any list or table view. A tree view
// (rows nested in rows) offers its visible rows through a CKeyFindTarget of
// its own.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/KeyFindAttachment.h"

class QAbstractItemView;

class CKeyFindFilter : public QObject {
    Q_OBJECT
public:
    // Installs itself on `view` (and goes with it); `target` must live as long.
    CKeyFindFilter(QAbstractItemView* view, CKeyFindTarget& target,
                   CKeyFindAttachment::ECaseRule rule = CKeyFindAttachment::ECaseRule::kAsPreference,
                   bool screenBorder = false);

    CKeyFindAttachment& Attachment() { return mFind; }
    // The Paste command: ends the search and types the clipboard's text.
    void Paste();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool KeyPress(class QKeyEvent* key);
    CKeyFindAttachment mFind;
    QElapsedTimer mClock;
};

// The rows of a list or table view (the display text of one column), read
// through the model and kept until the model changes.
class CItemViewFindTarget : public QObject, public CKeyFindTarget {
    Q_OBJECT
public:
    CItemViewFindTarget(QAbstractItemView* view, int column = 0);

    bool GetText(long row, std::string_view& text) override;
    long BorderRow(bool forwards) override;
    long ScreenBorderRow(bool forwards) override;
    void ScrollToRow(long row) override;
    // Selects the row found (an item view cannot box part of a row).
    void HiliteFound(long row, long column, long length) override;

private:
    void Forget() { mTexts.clear(); }
    QPointer<QAbstractItemView> mView;
    int mColumn;
    std::vector<std::optional<std::string>> mTexts;
};
