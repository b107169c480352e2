#pragma once
// The tag dialog: tag, branch or delete; move an existing tag (not offered
// when deleting, though what it holds is kept); recursion; the tag name,
// which has the focus; and optionally the revision, tag or date to tag
// instead of the sandbox's revisions.

#include <QDialog>

#include "operations/TagReleaseCommands.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

class CTagDialog : public QDialog {
    Q_OBJECT
public:
    explicit CTagDialog(STagChoice const& choice, QWidget* parent = nullptr);
    STagChoice Choice() const;

    QRadioButton* Normal() const { return mNormal; }
    QRadioButton* Branch() const { return mBranch; }
    QRadioButton* Delete() const { return mDelete; }
    QCheckBox* Force() const { return mForce; }
    QCheckBox* Recursive() const { return mRecursive; }
    QLineEdit* Name() const { return mName; }
    QLineEdit* FromRevision() const { return mFromRevision; }
    QLineEdit* FromDate() const { return mFromDate; }

private:
    void UpdateEnabling();
    QRadioButton* mNormal;
    QRadioButton* mBranch;
    QRadioButton* mDelete;
    QCheckBox* mForce;
    QCheckBox* mRecursive;
    QLineEdit* mName;
    QLineEdit* mFromRevision;
    QLineEdit* mFromDate;
};

// The user interface's side of the tag command.
class CQtTagDialogs : public CTagDialogs {
public:
    bool TagDialog(CCVSSession& session, STagChoice& choice) override;
};
