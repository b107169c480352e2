#pragma once
// The commit dialog: the message, normal / forced / to a new revision
// number (the number's field is on only for the last), and recursion.

#include "operations/ChangeCommands.h"
#include "ui/MessageDialog.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

class CCommitDialog : public CMessageDialog {
    Q_OBJECT
public:
    CCommitDialog(SCommitChoice const& choice, std::string const& counts, QWidget* parent = nullptr);
    SCommitChoice Choice() const;
    QRadioButton* Force() const { return mForce; }
    QRadioButton* NewRevision() const { return mNewRev; }
    QLineEdit* Revision() const { return mRevision; }
    QCheckBox* Recursive() const { return mRecursive; }

private:
    QRadioButton* mNormal;
    QRadioButton* mForce;
    QRadioButton* mNewRev;
    QLineEdit* mRevision;
    QCheckBox* mRecursive;
};
