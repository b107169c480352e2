/*
 * Builds the checkout and export dialog and the tag and date panel it holds, and turns their
 * widgets back into choices. The panel maps its popup index to a tag and date mode, and that mode
 * decides which of its fields are enabled. The dialog reads every widget into a choice in
 * Choice(), and accept() checks that choice before letting the dialog close. Remembered() keeps
 * the raw texts and the profile index for the caller's next use. The folder field is read-only, so
 * only the folder chooser can change it.
 */
#include "ui/CheckoutDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/Log.h"
#include "typers/FileTyper.h"
#include "ui/QtText.h"

CTagDatePanel::CTagDatePanel(bool withModes, QWidget* parent) : QWidget(parent)
{
    auto* form = new QFormLayout(this);
    // No margins, so the panel's rows line up with the dialog's own form around it.
    form->setContentsMargins(0, 0, 0, 0);
    if (withModes) {
        mMode = new QComboBox(this);
        mMode->addItems({tr("No tag or date"), tr("Merge revisions"), tr("By tag or revision"), tr("By date"),
                         tr("Reset sticky tags and dates")});
        form->addRow(tr("Get:"), mMode);
    } else {
        mTagOrDate = new QComboBox(this);
        mTagOrDate->addItems({tr("By tag or revision"), tr("By date")});
        form->addRow(tr("Get:"), mTagOrDate);
    }
    mDateOrTag = new QLineEdit(this);
    form->addRow(tr("Tag or date:"), mDateOrTag);
    mRecent = new QCheckBox(tr("Most recent revision if no match"), this);
    form->addRow(QString(), mRecent);
    if (withModes) {
        mRevision1 = new QLineEdit(this);
        mRevision2 = new QLineEdit(this);
        form->addRow(tr("Merge from:"), mRevision1);
        form->addRow(tr("Merge to:"), mRevision2);
        // Only the mode popup changes the enabling; the tag or date popup leaves every field as it
        // is.
        connect(mMode, &QComboBox::currentIndexChanged, this, [this] { UpdateEnabling(); });
    }
    // Sets the first state to match the popup's first item, since no change signal fires for it.
    UpdateEnabling();
}

STagDateChoice CTagDatePanel::Choice() const
{
    STagDateChoice c;
    // The popup's index is one less than the mode's value: "Merge revisions", at index 1, gives
    // the mode whose value is 2.
    if (mMode)
        c.mode = static_cast<ETagDateMode>(mMode->currentIndex() + 1);
    else
        c.mode = mTagOrDate->currentIndex() == 0 ? ETagDateMode::kTag : ETagDateMode::kDate;
    c.tagOrDate = ToMacLine(mDateOrTag->text());
    c.recentIfMissing = mRecent->isChecked();
    // Without the mode popup the revision fields do not exist, so both revisions stay at their
    // defaults.
    if (mRevision1)
        c.revision1 = ToMacLine(mRevision1->text());
    if (mRevision2)
        c.revision2 = ToMacLine(mRevision2->text());
    return c;
}

void CTagDatePanel::UpdateEnabling()
{
    // Without the mode popup the tag or date is always asked for.
    STagDateEnabling e =
        TagDateEnabling(mMode ? static_cast<ETagDateMode>(mMode->currentIndex() + 1) : ETagDateMode::kTag);
    mDateOrTag->setEnabled(e.tagOrDate);
    mRecent->setEnabled(e.recentIfMissing);
    if (mRevision1)
        mRevision1->setEnabled(e.revisions);
    if (mRevision2)
        mRevision2->setEnabled(e.revisions);
}

CCheckoutDialog::CCheckoutDialog(bool exportOnly, QStringList const& profiles, SRemembered const& start, bool prune,
                                 QWidget* parent)
    : QDialog(parent), mExport(exportOnly)
{
    setWindowTitle(exportOnly ? tr("Export") : tr("Check Out"));
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    top->addLayout(form);

    mProfiles = new QComboBox(this);
    mProfiles->addItems(profiles);
    // An index outside the list leaves the popup on its first profile rather than failing.
    if (start.profile >= 0 && start.profile < profiles.size())
        mProfiles->setCurrentIndex(start.profile);
    form->addRow(tr("Login profile:"), mProfiles);

    mModule = new QLineEdit(start.module, this);
    form->addRow(tr("Module:"), mModule);
    mFolderName = new QLineEdit(start.folderName, this);
    mFolderName->setPlaceholderText(tr("the module's name"));
    form->addRow(exportOnly ? tr("Export as:") : tr("Check out as:"), mFolderName);

    auto* where = new QHBoxLayout;
    mDestination = new QLineEdit(start.destination, this);
    // Read-only, so a path gets in only through AskFolder's folder dialog.
    mDestination->setReadOnly(true);
    mChoose = new QPushButton(tr("Choose…"), this);
    where->addWidget(mDestination, 1);
    where->addWidget(mChoose);
    form->addRow(tr("Into folder:"), where);
    connect(mChoose, &QPushButton::clicked, this, [this] { AskFolder(); });

    mRecursive = new QCheckBox(tr("Recursive"), this);
    mRecursive->setChecked(true);
    mPrune = new QCheckBox(tr("Prune empty folders"), this);
    mPrune->setChecked(prune);
    form->addRow(QString(), mRecursive);
    form->addRow(QString(), mPrune);

    mKeyword = new QComboBox(this);
    // One item per code, in code order from kKWDefault on; the first is labelled Default and the
    // others show their option text.
    for (unsigned char code = kKWDefault; code <= kKWStringsOnly_KK; ++code)
        mKeyword->addItem(code == kKWDefault ? tr("Default") : FromMac(KeywordSubstOption(code, false)));
    form->addRow(tr("Keywords:"), mKeyword);

    // With modes only for a checkout; an export gets the tag or date popup.
    mPanel = new CTagDatePanel(!exportOnly, this);
    top->addWidget(mPanel);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    top->addWidget(buttons);
}

SCheckoutChoice CCheckoutDialog::Choice() const
{
    SCheckoutChoice c;
    c.exportOnly = mExport;
    c.module = ToMacLine(mModule->text());
    c.folderName = ToMacLine(mFolderName->text());
    // A path of the file system, not a text of the program's.
    c.destination = QFile::encodeName(mDestination->text()).toStdString();
    c.recursive = mRecursive->isChecked();
    c.prune = mPrune->isChecked();
    // Stores the popup's position as the keyword code.
    c.keyword = static_cast<unsigned char>(mKeyword->currentIndex());
    c.tagDate = mPanel->Choice();
    return c;
}

CCheckoutDialog::SRemembered CCheckoutDialog::Remembered() const
{
    // Raw widget texts, without the conversion Choice() applies, so they can be put straight back
    // into the widgets next time.
    return {mModule->text(), mFolderName->text(), mDestination->text(), mProfiles->currentIndex()};
}

void CCheckoutDialog::accept()
{
    // The checks run on the same choice the caller will read after OK.
    ECheckoutRefusal refusal = CheckCheckoutChoice(Choice());
    if (refusal != ECheckoutRefusal::kAccepted) {
        // The message is passed as an argument to "%s", so a percent sign in it is not read as a
        // format.
        GAlert(kAlertStop, "%s", CheckoutRefusalMessage(refusal, mExport).c_str());
        // Returning without calling the base keeps the dialog open for a correction.
        return;
    }
    QDialog::accept();
}

void CCheckoutDialog::AskFolder()
{
    QString const dir =
        QFileDialog::getExistingDirectory(this, mExport ? tr("Export To") : tr("Check Out To"),
                                          mDestination->text().isEmpty() ? QDir::homePath() : mDestination->text());
    // A cancelled choice forgets the folder, as the dialog always has.
    mDestination->setText(dir);
}
