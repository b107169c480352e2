#pragma once
// The sandbox window: the fields of the selection's folder, of the
// connection and of the counts above the sandbox list. It is the face of its
// session: the session asks it for the selection and tells it when the tree
// changed. Its commands go to the session.
//
// It also opens the session's result windows and stands for the session in
// them (CInfoWindowSession): the commands they hand on reach the session with
// their file. When the session goes its result windows stay, with only their
// own commands; when another session takes this one in, they become that
// session's. The inspector is told the single selected item whenever the
// selection changes, the list is refilled or the window comes to the front.

#include <QPointer>
#include <utility>
#include <QTimer>

#include "session/SessionFace.h"
#include "ui/MenuWindow.h"
#include "ui/results/InfoWindowSession.h"

class CCVSSession;
class CCVSSessionView;
class QLabel;
class QTreeView;

class CInfoWindow;

class CCVSSessionWindow : public CMenuWindow, public CSessionFace, public CInfoWindowSession {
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
    bool SelectResultWindow(short kind, CLongFSSpec const& file) override;
    void OpenResultWindow(SResultWindow& window) override;
    void TakeResultWindows(CSessionFace& from) override;

    // CInfoWindowSession
    bool HasNoThreads() const override;
    CCVSVInfTree* FindNode(CLongFSSpec const& file) override;
    bool ObeyFileCommand(long command, CLongFSSpec const& file, std::string const& rev1,
                         std::string const& rev2) override;
    CWindow* SandboxWindow() const override { return const_cast<CCVSSessionWindow*>(this); }
    // The result windows that belong to this sandbox window.
    std::vector<CInfoWindow*> ResultWindows() const;

    // Items dropped on the row `target` (the list's own folder when invalid):
    // moved there, or copied with `copy`. Public for tests.
    void DropItems(QStringList const& paths, QModelIndex const& target, bool copy);

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The session goes: its result windows keep only their own commands.
    void ReleaseResultWindows(CCommander* newSuper);
    // Tells the inspector the single selected item (none for none or many).
    void TellInspector();
    // Double click and Return: the diff (or with Alt the conflicts) of the
    // first selected item.
    void ShowFirstSelected(bool conflicts);
    void ApplyExpansion(QModelIndex const& index);
    std::pair<int, int> RowsInSight(QModelIndex const& folder, int count) const;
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
    bool mDoubleClickAlt = false;
};
