#pragma once
// The checkout and export dialog: a module, the folder to create, the local
// folder that receives it, the login profile, the recursion, prune and keyword
// options, and the tag and date panel. The panel has the mode popup (none,
// merge, tag, date, reset sticky tags) in the checkout dialog and the tag or
// date popup in the export dialog, where one of them is mandatory.
//
// OK reads the widgets into a choice and checks it with the rules of the
// operations; a refusal shows its alert and keeps the dialog open.

#include <QDialog>
#include <QStringList>

#include "operations/CheckoutOptions.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// The tag and date panel; also meant for the update dialog.
class CTagDatePanel : public QWidget {
    Q_OBJECT
public:
    // withModes: the five-item mode popup; otherwise the tag or date popup.
    explicit CTagDatePanel(bool withModes, QWidget* parent = nullptr);

    STagDateChoice Choice() const;

    QComboBox* Mode() const { return mMode; }           // null without modes
    QComboBox* TagOrDate() const { return mTagOrDate; } // null with modes
    QLineEdit* DateOrTag() const { return mDateOrTag; }
    QCheckBox* RecentIfMissing() const { return mRecent; }
    QLineEdit* Revision1() const { return mRevision1; } // null without modes
    QLineEdit* Revision2() const { return mRevision2; }

private:
    void UpdateEnabling();
    QComboBox* mMode = nullptr;
    QComboBox* mTagOrDate = nullptr;
    QLineEdit* mDateOrTag;
    QCheckBox* mRecent;
    QLineEdit* mRevision1 = nullptr;
    QLineEdit* mRevision2 = nullptr;
};

class CCheckoutDialog : public QDialog {
    Q_OBJECT
public:
    // The values the dialog starts with; kept by the caller between uses.
    struct SRemembered {
        QString module;
        QString folderName;
        QString destination; // empty: none chosen yet
        int profile = 0;     // index into the profile names
    };

    CCheckoutDialog(bool exportOnly, QStringList const& profiles, SRemembered const& start, bool prune,
                    QWidget* parent = nullptr);

    // The choice as the widgets show it (Mac Roman texts).
    SCheckoutChoice Choice() const;
    // What to remember, on OK and on Cancel alike.
    SRemembered Remembered() const;

    void accept() override;

    QLineEdit* Module() const { return mModule; }
    QLineEdit* FolderName() const { return mFolderName; }
    QLineEdit* Destination() const { return mDestination; }
    QPushButton* ChooseFolder() const { return mChoose; }
    QComboBox* Profiles() const { return mProfiles; }
    QCheckBox* Recursive() const { return mRecursive; }
    QCheckBox* Prune() const { return mPrune; }
    QComboBox* Keyword() const { return mKeyword; }
    CTagDatePanel* Panel() const { return mPanel; }

private:
    void AskFolder();
    bool mExport;
    QLineEdit* mModule;
    QLineEdit* mFolderName;
    QLineEdit* mDestination;
    QPushButton* mChoose;
    QComboBox* mProfiles;
    QCheckBox* mRecursive;
    QCheckBox* mPrune;
    QComboBox* mKeyword;
    CTagDatePanel* mPanel;
};
