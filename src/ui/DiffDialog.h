#pragma once
// The sandbox's diff options: the two revisions or dates to compare (each
// with a popup for its kind; an empty first one compares with the working
// file's base revision, both empty the working file with its base), recursion,
// the whole file as context, keywords, and the server's options for ignoring
// blank lines and white space.

#include <QDialog>

#include "operations/DiffOptions.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class CDiffDialog : public QDialog {
    Q_OBJECT
public:
    // `start` gives the revisions handed over (from the log window) and the
    // defaults of the check boxes.
    explicit CDiffDialog(SDiffChoice const& start, QWidget* parent = nullptr);

    SDiffChoice Choice() const;

    QLineEdit* Revision1() const { return mRev[0]; }
    QLineEdit* Revision2() const { return mRev[1]; }
    QComboBox* Kind1() const { return mKind[0]; }
    QComboBox* Kind2() const { return mKind[1]; }
    QCheckBox* Recursive() const { return mRecursive; }
    QCheckBox* FullContext() const { return mContext; }
    QComboBox* Keyword() const { return mKeyword; }
    QCheckBox* IgnoreBlankLines() const { return mBlank; }
    QCheckBox* IgnoreSpaceChange() const { return mSpace; }
    QCheckBox* IgnoreAllSpace() const { return mAllSpace; }

private:
    QLineEdit* mRev[2];
    QComboBox* mKind[2];
    QCheckBox* mRecursive;
    QCheckBox* mContext;
    QComboBox* mKeyword;
    QCheckBox* mBlank;
    QCheckBox* mSpace;
    QCheckBox* mAllSpace;
};

// Makes this dialog the one the diff command with options uses.
void InstallDiffDialog();
