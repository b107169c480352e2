#pragma once
// The import dialog: the log message, the keyword substitution and storage
// format of the files (either may be left to the file typers), the folder to
// import, the login profile, the module, the vendor and release tags and
// the first branch number. The application checks what it gives and shows
// it again, as the user left it, while the choice is refused.

#include <QStringList>

#include "operations/CVSImport.h"
#include "ui/MessageDialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CImportDialog : public CMessageDialog {
    Q_OBJECT
public:
    CImportDialog(SImportChoice const& choice, QStringList const& profiles, int profile, QWidget* parent = nullptr);

    // The choice as the widgets show it (Mac Roman texts, the folder as a
    // path of the file system).
    SImportChoice Choice() const;
    int Profile() const;
    // What the folder button sets (also for tests, which cannot answer the
    // platform's folder chooser).
    void SetFolder(QString const& path);

    QComboBox* Keyword() const { return mKeyword; }
    QComboBox* Storage() const { return mStorage; }
    QPushButton* ChooseFolder() const { return mChoose; }
    QLabel* Folder() const { return mFolder; }
    QComboBox* Profiles() const { return mProfiles; }
    QLineEdit* Module() const { return mModule; }
    QLineEdit* VendorTag() const { return mVendorTag; }
    QLineEdit* ReleaseTag() const { return mReleaseTag; }
    QLineEdit* FirstBranch() const { return mFirstBranch; }

private:
    void AskFolder();
    QString mFolderPath;
    QComboBox* mKeyword;
    QComboBox* mStorage;
    QPushButton* mChoose;
    QLabel* mFolder;
    QComboBox* mProfiles;
    QLineEdit* mModule;
    QLineEdit* mVendorTag;
    QLineEdit* mReleaseTag;
    QLineEdit* mFirstBranch;
};
