#pragma once
// The option dialogs of log, status and annotate, and the watch and
// edit/unedit dialogs. They only read their controls into the choices of
// operations/InfoOptions.h, where the rules live.
//
// Log: recursion, tags, the revisions' entries (off: the header only), skip
// files without a shown revision, and the revisions, dates and users to show.
// Status: recursion, tags, the report in the message log.
// Annotate: the revision, tag or date with its kind, recursion, the head when
// nothing matches, and the log messages of the revisions.
// Watch ("CVS Watch"): add, remove, on or off, the notifications of add and
// remove, recursion. Edit/unedit ("CVS Edit/Unedit"): the same controls,
// with the first two choices called Edit and Unedit, on and off disabled,
// and the notifications (the edit's temporary watches) only for Edit.

#include <QDialog>

#include "operations/InfoOptions.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;

class CLogOptionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit CLogOptionsDialog(SLogChoice const& start, QWidget* parent = nullptr);
    SLogChoice Choice() const;

    QCheckBox* Recursive() const { return mRecursive; }
    QCheckBox* Tags() const { return mTags; }
    QCheckBox* Comments() const { return mComments; }
    QCheckBox* SkipWithoutRevisions() const { return mSkip; }
    QLineEdit* Revisions() const { return mRevisions; }
    QLineEdit* Dates() const { return mDates; }
    QLineEdit* Users() const { return mUsers; }

private:
    QCheckBox* mRecursive;
    QCheckBox* mTags;
    QCheckBox* mComments;
    QCheckBox* mSkip;
    QLineEdit* mRevisions;
    QLineEdit* mDates;
    QLineEdit* mUsers;
};

class CStatusOptionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit CStatusOptionsDialog(SStatusChoice const& start, QWidget* parent = nullptr);
    SStatusChoice Choice() const;

    QCheckBox* Recursive() const { return mRecursive; }
    QCheckBox* Tags() const { return mTags; }
    QCheckBox* LogOutput() const { return mLogOutput; }

private:
    QCheckBox* mRecursive;
    QCheckBox* mTags;
    QCheckBox* mLogOutput;
};

class CAnnotateOptionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit CAnnotateOptionsDialog(SAnnotateChoice const& start, QWidget* parent = nullptr);
    SAnnotateChoice Choice() const;

    QLineEdit* Revision() const { return mRevision; }
    QComboBox* Kind() const { return mKind; } // 0 revision or tag, 1 date
    QCheckBox* Recursive() const { return mRecursive; }
    QCheckBox* RecentIfMissing() const { return mRecent; }
    QCheckBox* WithLog() const { return mWithLog; }

private:
    QLineEdit* mRevision;
    QComboBox* mKind;
    QCheckBox* mRecursive;
    QCheckBox* mRecent;
    QCheckBox* mWithLog;
};

class CWatchDialog : public QDialog {
    Q_OBJECT
public:
    CWatchDialog(bool editDialog, SWatchChoice const& start, QWidget* parent = nullptr);
    SWatchChoice Choice() const;

    // In the order of EWatchAction.
    QRadioButton* Action(EWatchAction action) const { return mActions[static_cast<int>(action)]; }
    QGroupBox* Notifications() const { return mNotifications; }
    QCheckBox* Edit() const { return mEdit; }
    QCheckBox* Unedit() const { return mUnedit; }
    QCheckBox* Commit() const { return mCommit; }
    QCheckBox* Recursive() const { return mRecursive; }

private:
    void Enable();

    bool mEditDialog;
    QRadioButton* mActions[4];
    QGroupBox* mNotifications;
    QCheckBox* mEdit;
    QCheckBox* mUnedit;
    QCheckBox* mCommit;
    QCheckBox* mRecursive;
};

// Makes these dialogs the ones the sandbox commands use.
void InstallInfoDialogs();
