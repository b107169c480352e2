#pragma once
// The sandbox window: the fields of the selection's folder, of the
// connection and of the counts above the sandbox list. It is the face of its
// session: the session asks it for the selection and tells it when the tree
// changed. Its commands go to the session.

#include <QPointer>
#include <QTimer>

#include "session/SessionFace.h"
#include "ui/MenuWindow.h"

class CCVSSession;
class CCVSSessionView;
class QLabel;
class QTreeView;

class CCVSSessionWindow : public CMenuWindow, public CSessionFace {
    Q_OBJECT
public:
    explicit CCVSSessionWindow(CCVSSession* session);
    ~CCVSSessionWindow() override;

    CCVSSession* Session() const { return mSession; }
    QTreeView* Tree() const { return mTree; }
    CCVSSessionView* Model() const { return mModel; }
    // The fields above the list (counts in the order modified, being edited,
    // conflicts, lost, not under CVS, need update), as shown.
    QString FolderField() const;
    QString ConnectionField() const;
    QString CountField(int which) const;
    QString FilterField() const;
    bool AllFilteredShown() const;

    // CSessionFace
    std::vector<CCVSVInfTree*> SelectedNodes() const override;
    void TreeWillBeReplaced() override;
    void Refill(bool replaced) override;
    void StatusChanged() override;
    void ExposeAndSelect(CCVSVInfTree* node) override;
    void BringToFront() override;
    void SessionGone() override;

    // Items dropped on the row `target` (the list's own folder when invalid):
    // moved there, or copied with `copy`. Public for tests.
    void DropItems(QStringList const& paths, QModelIndex const& target, bool copy);

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyExpansion(QModelIndex const& index);
    void UpdateFolderField();
    void RestoreGeometry();
    void SaveGeometry();
    // The list's columns ('VCaS'): widths, order and the sort column.
    void RestoreColumns();
    void SaveColumns();
    CCVSSession* mSession;
    CCVSSessionView* mModel;
    QTreeView* mTree;
    QLabel* mFolder;
    QLabel* mConnection;
    QLabel* mCounts[6];
    QLabel* mFilter;
    QLabel* mAllFiltered;
    QTimer mGeometryTimer;
    QTimer mColumnsTimer;
    bool mRestoring = false;
};
