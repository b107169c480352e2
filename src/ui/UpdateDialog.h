#pragma once
// The sandbox's update and checkout options, and the retrieve dialog.
//
// Update: recursion, prune, create folders, pretend, discard local changes,
// keywords and the tag and date panel with its mode popup. Checkout into the
// sandbox: the same without create folders and discard. OK is refused with
// an alert while the panel's values are incomplete.
//
// Retrieve: the keyword option and the tag or revision to fetch.

#include <QDialog>
#include <string>

#include "operations/UpdateOptions.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class CTagDatePanel;

class CUpdateDialog : public QDialog {
    Q_OBJECT
public:
    // `start` gives the defaults of the check boxes.
    CUpdateDialog(bool checkout, SUpdateChoice const& start, QWidget* parent = nullptr);

    SUpdateChoice Choice() const;
    void accept() override;

    QCheckBox* Recursive() const { return mRecursive; }
    QCheckBox* Prune() const { return mPrune; }
    QCheckBox* CreateFolders() const { return mFolders; } // null for a checkout
    QCheckBox* Pretend() const { return mPretend; }
    QCheckBox* Discard() const { return mDiscard; } // null for a checkout
    QComboBox* Keyword() const { return mKeyword; }
    CTagDatePanel* Panel() const { return mPanel; }

private:
    bool mCheckout;
    QCheckBox* mRecursive;
    QCheckBox* mPrune;
    QCheckBox* mFolders = nullptr;
    QCheckBox* mPretend;
    QCheckBox* mDiscard = nullptr;
    QComboBox* mKeyword;
    CTagDatePanel* mPanel;
};

class CRetrieveDialog : public QDialog {
    Q_OBJECT
public:
    CRetrieveDialog(std::string const& revision, QWidget* parent = nullptr);

    std::string Revision() const;
    unsigned char Keyword() const;

    QLineEdit* TagOrRevision() const { return mRevision; }
    QComboBox* KeywordPopup() const { return mKeyword; }

private:
    QLineEdit* mRevision;
    QComboBox* mKeyword;
};

// Makes these dialogs the ones the sandbox commands use.
void InstallUpdateDialogs();
