#pragma once
// The message log window: one line per entry, oldest first, a text style per
// level, whole-line selection, Copy and Save, and the status line. While an
// operation without a sandbox runs (a checkout, an export), the status bar
// also shows a busy bar with the files and bytes received so far and a Stop
// button.

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <atomic>

#include "foundation/Log.h"
#include "ui/MenuWindow.h"

class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QTimer;

class CConsoleModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(QModelIndex const& parent = {}) const override;
    QVariant data(QModelIndex const& index, int role) const override;
    void Grow(int count);
    void RefreshAll();

private:
    int mRows = 0;
};

class CConsoleWindow : public CMenuWindow, public CConsoleListener {
    Q_OBJECT
public:
    explicit CConsoleWindow(CCommander* super);
    ~CConsoleWindow() override;

    void ShowWindow();

    bool ObeyCommand(long command, void* param) override;
    void FindCommandStatus(long command, SCommandStatus& status) override;

    // CConsoleListener: may be called on a client thread (with the baton);
    // the work is queued for the GUI thread.
    void LinesChanged(unsigned long count) override;
    void Refresh() override;
    void StatusChanged(unsigned char const* status) override;
    // The running operations changed: show or hide the progress.
    void ListenToMessage(long message, void* param) override;

    QListView* View() const { return mView; }
    QLabel* StatusLabel() const { return mStatus; }
    QProgressBar* ProgressBar() const { return mProgressBar; }
    QLabel* ProgressLabel() const { return mProgress; }
    QPushButton* StopButton() const { return mStop; }
    // The selected lines, each followed by a line feed (UTF-8).
    QString SelectedText() const;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void ShowStatus();
    void StatusCame();
    void CatchUpLater();
    void CatchUp();
    void ShowProgress();
    CConsoleModel* mModel;
    QListView* mView;
    QLabel* mStatus;
    QLabel* mProgress;
    QProgressBar* mProgressBar;
    QPushButton* mStop;
    QTimer* mProgressTimer;
    QTimer* mStatusTimer;    // shows the status that came during the pause
    QElapsedTimer mStatusShown; // since the status line last changed
    int mHiddenAt = -1; // scroll position when last hidden; -1 never hidden
    // Told by whichever thread logs, taken in by the GUI thread.
    std::atomic<unsigned long> mLinesTold{0};
    std::atomic<bool> mRefreshTold{false};
    std::atomic<bool> mCatchUpPosted{false};
};
