/*
 * Builds the update/checkout dialog and the retrieve dialog, and installs them as the callbacks in
 * UpdateHooks. CUpdateDialog shows an SUpdateChoice as check boxes, a keyword popup and a
 * CTagDatePanel, and Choice reads them back. In checkout mode the create-folders and discard boxes
 * are not made. CRetrieveDialog edits a revision and a keyword. Each hook runs its dialog modally
 * over the active window and writes the caller's values only on OK.
 */
#include "ui/UpdateDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "foundation/Log.h"
#include "typers/FileTyper.h"
#include "ui/CheckoutDialog.h"
#include "ui/QtText.h"

namespace {

// One item is added per code, in code order, and both dialogs read the popup's index straight back
// as the keyword code.
QComboBox* MakeKeywordPopup(QWidget* parent)
{
    auto* k = new QComboBox(parent);
    for (unsigned char code = kKWDefault; code <= kKWStringsOnly_KK; ++code)
        k->addItem(code == kKWDefault ? QObject::tr("Default") : FromMac(KeywordSubstOption(code, false)));
    return k;
}

// accept is virtual, so the connection reaches CUpdateDialog's override and its check.
QDialogButtonBox* Buttons(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

} // namespace

CUpdateDialog::CUpdateDialog(bool checkout, SUpdateChoice const& start, QWidget* parent)
    : QDialog(parent), mCheckout(checkout)
{
    setWindowTitle(checkout ? tr("Check Out Selection") : tr("Update"));
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    top->addLayout(form);
    mRecursive = new QCheckBox(tr("Recursive"), this);
    mRecursive->setChecked(start.recursive);
    form->addRow(QString(), mRecursive);
    mPrune = new QCheckBox(tr("Prune empty folders"), this);
    mPrune->setChecked(start.prune);
    form->addRow(QString(), mPrune);
    // In checkout mode mFolders and mDiscard are not created, and Choice counts a missing box as
    // unchecked.
    if (!checkout) {
        mFolders = new QCheckBox(tr("Create missing folders"), this);
        mFolders->setChecked(start.createFolders);
        form->addRow(QString(), mFolders);
    }
    mPretend = new QCheckBox(tr("Only show what would happen"), this);
    mPretend->setChecked(start.pretend);
    form->addRow(QString(), mPretend);
    if (!checkout) {
        mDiscard = new QCheckBox(tr("Discard local modifications"), this);
        mDiscard->setChecked(start.discard);
        form->addRow(QString(), mDiscard);
    }
    mKeyword = MakeKeywordPopup(this);
    // A keyword beyond the last code falls back to the first item, "Default".
    mKeyword->setCurrentIndex(start.keyword <= kKWStringsOnly_KK ? start.keyword : 0);
    form->addRow(tr("Keywords:"), mKeyword);
    mPanel = new CTagDatePanel(true, this);
    top->addWidget(mPanel);
    top->addWidget(Buttons(this));
}

SUpdateChoice CUpdateDialog::Choice() const
{
    SUpdateChoice c;
    c.recursive = mRecursive->isChecked();
    c.prune = mPrune->isChecked();
    c.createFolders = mFolders && mFolders->isChecked();
    c.pretend = mPretend->isChecked();
    c.discard = mDiscard && mDiscard->isChecked();
    c.keyword = static_cast<unsigned char>(mKeyword->currentIndex());
    c.tagDate = mPanel->Choice();
    return c;
}

void CUpdateDialog::accept()
{
    // The update checks the panel; the checkout into the sandbox takes what
    // the panel can make of it (an incomplete merge drops the job).
    if (!mCheckout && !TagDateValuesOK(mPanel->Choice())) {
        GAlert(kAlertStop, "Tag(s) or date(s) are not specified correctly.");
        return;
    }
    QDialog::accept();
}

CRetrieveDialog::CRetrieveDialog(std::string const& revision, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Retrieve"));
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    top->addLayout(form);
    mRevision = new QLineEdit(FromMac(std::string_view(revision)), this);
    form->addRow(tr("Tag or revision:"), mRevision);
    mKeyword = MakeKeywordPopup(this);
    form->addRow(tr("Keywords:"), mKeyword);
    top->addWidget(Buttons(this));
    mRevision->setFocus();
    // Selecting the whole revision lets typing replace it outright.
    mRevision->selectAll();
}

std::string CRetrieveDialog::Revision() const
{
    return ToMacLine(mRevision->text());
}

unsigned char CRetrieveDialog::Keyword() const
{
    return static_cast<unsigned char>(mKeyword->currentIndex());
}

void InstallUpdateDialogs()
{
    SUpdateHooks& h = UpdateHooks();
    // A cancelled dialog returns false and leaves choice as it was passed in.
    h.updateDialog = [](CCVSSession&, SUpdateChoice& choice) {
        CUpdateDialog dlg(false, choice, QApplication::activeWindow());
        if (dlg.exec() != QDialog::Accepted)
            return false;
        choice = dlg.Choice();
        return true;
    };
    h.checkoutDialog = [](CCVSSession&, SUpdateChoice& choice) {
        CUpdateDialog dlg(true, choice, QApplication::activeWindow());
        if (dlg.exec() != QDialog::Accepted)
            return false;
        choice = dlg.Choice();
        return true;
    };
    h.retrieveDialog = [](CCVSSession&, std::string& revision, unsigned char& keyword) {
        CRetrieveDialog dlg(revision, QApplication::activeWindow());
        if (dlg.exec() != QDialog::Accepted)
            return false;
        revision = dlg.Revision();
        keyword = dlg.Keyword();
        return true;
    };
}
