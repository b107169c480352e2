#pragma once
// The view of a line document in a result window: a list of lines of equal
// height in a fixed-width font, over a model that reads the document only for
// the rows on screen, so that a document of a million lines opens and scrolls
// at once. The view knows its top line, steps through the document's marked
// lines (Navigate), and offers its rows to find-as-you-type, drawing the
// text found.

#include <QAbstractListModel>
#include <QListView>
#include <memory>

#include "documents/KeyFindTarget.h"
#include "documents/Navigation.h"
#include "ui/results/InfoLines.h"

class CInfoShowModel : public QAbstractListModel {
    Q_OBJECT
public:
    CInfoShowModel(CInfoLines const& lines, QObject* parent) : QAbstractListModel(parent), mLines(lines) {}
    int rowCount(QModelIndex const& parent = {}) const override;
    QVariant data(QModelIndex const& index, int role) const override;
    // The document changed (it was loaded again).
    void Reload();

private:
    CInfoLines const& mLines;
};

class CInfoShowBase : public QListView, public CKeyFindTarget {
    Q_OBJECT
public:
    ~CInfoShowBase() override;

    CInfoLines const& Lines() const { return *mLines; }
    int LineHeight() const { return mLineHeight; }
    // The first line wholly or partly visible.
    long TopLine() const;
    // Scrolls so that `line` is the top line, as far as the image allows.
    void ScrollToTopLine(long line);
    // Steps to the next or previous marked line or block (Navigation.h).
    void Navigate(ENavigation how);
    // The first marked run, one line below the top.
    void GoToFirstDifference();

    // Lines marked as the revisions to diff from (0) and to (1); -1: none.
    void MarkDiffLine(int which, long line);
    long DiffLine(int which) const { return mDiffLines[which ? 1 : 0]; }

    // The text found by the search (row counted from 1; 0: none).
    long FoundRow() const { return mFoundRow; }
    long FoundColumn() const { return mFoundColumn; }
    long FoundLength() const { return mFoundLength; }

    // CKeyFindTarget
    bool GetText(long row, std::string_view& text) override;
    long BorderRow(bool forwards) override;
    long ScreenBorderRow(bool forwards) override;
    void ScrollToRow(long row) override;
    void HiliteFound(long row, long column, long length) override;

protected:
    CInfoShowBase(std::unique_ptr<CInfoLines> lines, QWidget* parent);
    virtual long NavigationTargetFrom(long top, ENavigation how) = 0;
    virtual long FirstDifference() = 0;

private:
    std::unique_ptr<CInfoLines> mLines;
    CInfoShowModel* mModel;
    int mLineHeight = 1;
    long mFoundRow = 0, mFoundColumn = 0, mFoundLength = 0;
    long mDiffLines[2] = {-1, -1};
};

// The view over one kind of line document.
template <class LINEINFO>
class CInfoShow : public CInfoShowBase {
public:
    CInfoShow(CBozo<LINEINFO>& doc, QWidget* parent = nullptr)
        : CInfoShowBase(std::make_unique<TBozoLines<LINEINFO>>(doc), parent), mDoc(doc)
    {
    }
    CBozo<LINEINFO>& Document() const { return mDoc; }

protected:
    long NavigationTargetFrom(long top, ENavigation how) override { return NavigationTarget(mDoc, top, how); }
    long FirstDifference() override { return FirstHilitTarget(mDoc); }

private:
    CBozo<LINEINFO>& mDoc;
};
