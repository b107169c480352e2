/*
 * Builds the import dialog on top of CMessageDialog, which holds the log message, adding rows for
 * the login profile, the folder, the module, the tags, the first branch, and the keyword and
 * storage popups, each seeded from an SImportChoice. The folder is kept in mFolderPath and shown
 * in a label, and SetFolder is the one place that changes both, whether it is called by the
 * chooser or by a test. Choice reads every widget back into a new SImportChoice, and Profile gives
 * the index of the chosen profile.
 */
#include "ui/ImportDialog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "typers/FileTyper.h"
#include "ui/QtText.h"

namespace {

// The popup items and the codes they stand for.
constexpr unsigned short kKeywordCodes[] = {0, 1, 2, 3, 4, 5, 6, kImportKeywordByTyper};
// Each popup item carries its code as item data, so Choice reads currentData, and the codes need
// not equal the item positions.
constexpr unsigned short kStorageCodes[] = {0, 1, 2, kImportStorageByTyper};

QLineEdit* Field(QWidget* parent, char const* pane, std::string const& text)
{
    auto* f = new QLineEdit(FromMac(text), parent);
    f->setObjectName(QString::fromLatin1(pane));
    return f;
}

} // namespace

CImportDialog::CImportDialog(SImportChoice const& choice, QStringList const& profiles, int profile, QWidget* parent)
    : CMessageDialog("Import", std::string(), choice.message, parent)
{
    setObjectName(QStringLiteral("ImportDialog"));
    auto* form = new QFormLayout;

    mProfiles = new QComboBox(this);
    mProfiles->setObjectName(QStringLiteral("LGIN"));
    mProfiles->addItems(profiles);
    // An index outside the list leaves the popup where adding items put it: on the first profile,
    // or at -1 when the list is empty, which Profile then returns.
    if (profile >= 0 && profile < profiles.size())
        mProfiles->setCurrentIndex(profile);
    form->addRow(tr("Login profile:"), mProfiles);

    auto* where = new QHBoxLayout;
    mFolder = new QLabel(this);
    mFolder->setObjectName(QStringLiteral("FOLD"));
    mFolder->setTextFormat(Qt::PlainText);
    mChoose = new QPushButton(tr("Choose\u2026"), this);
    mChoose->setObjectName(QStringLiteral("SFLD"));
    where->addWidget(mFolder, 1);
    where->addWidget(mChoose);
    form->addRow(tr("Folder to import:"), where);
    connect(mChoose, &QPushButton::clicked, this, [this] { AskFolder(); });
    // decodeName turns the stored file-system bytes into a QString, and Choice turns it back with
    // encodeName.
    SetFolder(QFile::decodeName(choice.folder.c_str()));

    mModule = Field(this, "MODL", choice.module);
    form->addRow(tr("Module:"), mModule);
    mVendorTag = Field(this, "VTAG", choice.vendorTag);
    form->addRow(tr("Vendor tag:"), mVendorTag);
    mReleaseTag = Field(this, "BTAG", choice.releaseTag);
    form->addRow(tr("Release tag:"), mReleaseTag);
    mFirstBranch = Field(this, "1STB", choice.firstBranch);
    mFirstBranch->setPlaceholderText(QStringLiteral("1.1.1"));
    form->addRow(tr("First branch:"), mFirstBranch);

    mKeyword = new QComboBox(this);
    mKeyword->setObjectName(QStringLiteral("KEYW"));
    for (unsigned short code : kKeywordCodes) {
        QString const text = code == 0                       ? tr("None")
                             : code == kImportKeywordByTyper ? tr("As the file typers say")
                                                             : FromMac(KeywordSubstOption(code, false));
        mKeyword->addItem(text, code);
        // If no code matches the starting value, the popup stays on its first item, which an empty
        // combo box selects when that item is added.
        if (code == choice.keyword)
            mKeyword->setCurrentIndex(mKeyword->count() - 1);
    }
    form->addRow(tr("Keyword substitution:"), mKeyword);
    mStorage = new QComboBox(this);
    mStorage->setObjectName(QStringLiteral("STOR"));
    for (unsigned short code : kStorageCodes) {
        QString const text =
            code == kImportStorageByTyper ? tr("As the file typers say") : FromMac(StorageFormatOption(code, true));
        mStorage->addItem(text, code);
        if (code == choice.storage)
            mStorage->setCurrentIndex(mStorage->count() - 1);
    }
    form->addRow(tr("Storage format:"), mStorage);
    static_cast<QVBoxLayout*>(layout())->addLayout(form);
    Finish();
}

void CImportDialog::SetFolder(QString const& path)
{
    mFolderPath = path;
    mFolder->setText(path);
}

void CImportDialog::AskFolder()
{
    // The chooser opens in the folder chosen so far, or in the home folder while none is set.
    QString const dir = QFileDialog::getExistingDirectory(this, tr("Folder to Import"),
                                                          mFolderPath.isEmpty() ? QDir::homePath() : mFolderPath);
    // A cancelled choice forgets the folder.
    SetFolder(dir);
}

SImportChoice CImportDialog::Choice() const
{
    SImportChoice c;
    c.folder = QFile::encodeName(mFolderPath).toStdString();
    // Unlike the diff dialog's revisions, these texts are taken as typed, without trimming.
    c.module = ToMacLine(mModule->text());
    c.vendorTag = ToMacLine(mVendorTag->text());
    c.releaseTag = ToMacLine(mReleaseTag->text());
    c.firstBranch = ToMacLine(mFirstBranch->text());
    c.message = Message();
    c.keyword = static_cast<unsigned short>(mKeyword->currentData().toUInt());
    c.storage = static_cast<unsigned short>(mStorage->currentData().toUInt());
    return c;
}

int CImportDialog::Profile() const
{
    return mProfiles->currentIndex();
}
