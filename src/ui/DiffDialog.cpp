/*
 * Builds the diff options dialog from an SDiffChoice and reads it back into one. The constructor
 * lays out one row per revision, each a popup choosing revision-or-tag or date beside a text
 * field, then the check boxes and a keyword popup, all seeded from `start`. Choice reads the same
 * widgets into a fresh SDiffChoice. InstallDiffDialog puts a hook into DiffHooks that runs the
 * dialog modally over the active window and overwrites the caller's choice only when OK closes it.
 */
#include "ui/DiffDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "typers/FileTyper.h"
#include "ui/QtText.h"

CDiffDialog::CDiffDialog(SDiffChoice const& start, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Diff"));
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    top->addLayout(form);
    // One loop builds both revision rows, so these arrays line up row 0 with rev1 and row 1 with
    // rev2; the names become the widgets' object names.
    char const* const revNames[2] = {"RVSN", "RVS2"};
    char const* const kindNames[2] = {"RoD1", "RoD2"};
    std::string const* revs[2] = {&start.rev1, &start.rev2};
    bool const dates[2] = {start.rev1IsDate, start.rev2IsDate};
    for (int i = 0; i < 2; ++i) {
        auto* row = new QHBoxLayout;
        mKind[i] = new QComboBox(this);
        mKind[i]->setObjectName(QString::fromLatin1(kindNames[i]));
        mKind[i]->addItem(tr("Revision or tag"));
        mKind[i]->addItem(tr("Date"));
        // Item 1 is the date item, and Choice reads index 1 back as the date flag, so the item
        // order here and there must agree.
        mKind[i]->setCurrentIndex(dates[i] ? 1 : 0);
        mRev[i] = new QLineEdit(FromMac(std::string_view(*revs[i])), this);
        mRev[i]->setObjectName(QString::fromLatin1(revNames[i]));
        row->addWidget(mKind[i]);
        row->addWidget(mRev[i], 1);
        form->addRow(i == 0 ? tr("From:") : tr("To:"), row);
    }
    auto check = [&](char const* name, QString const& text, bool on) {
        auto* box = new QCheckBox(text, this);
        box->setObjectName(QString::fromLatin1(name));
        box->setChecked(on);
        form->addRow(QString(), box);
        return box;
    };
    mRecursive = check("RECU", tr("Recursive"), start.recursive);
    mContext = check("CNTX", tr("Show the whole file"), start.fullContext);
    mKeyword = new QComboBox(this);
    mKeyword->setObjectName(QStringLiteral("KEYW"));
    // Items are added in code order from kKWDefault up to kKWStringsOnly_KK, and both the
    // preselection below and Choice treat the popup index as the keyword code.
    for (unsigned char code = kKWDefault; code <= kKWStringsOnly_KK; ++code)
        mKeyword->addItem(code == kKWDefault ? tr("Default") : FromMac(KeywordSubstOption(code, false)));
    // A keyword beyond the last listed code falls back to the first item rather than to an index
    // the popup lacks.
    mKeyword->setCurrentIndex(start.keyword <= kKWStringsOnly_KK ? start.keyword : 0);
    form->addRow(tr("Keywords:"), mKeyword);
    mBlank = check("IBLK", tr("Ignore blank lines"), start.ignoreBlankLines);
    mSpace = check("ISPC", tr("Ignore changes in the amount of white space"), start.ignoreSpaceChange);
    mAllSpace = check("IASP", tr("Ignore all white space"), start.ignoreAllSpace);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    top->addWidget(buttons);
    mRev[0]->setFocus();
    mRev[0]->selectAll();
}

SDiffChoice CDiffDialog::Choice() const
{
    SDiffChoice c;
    // Revision texts are trimmed, so a field holding only spaces comes back empty.
    c.rev1 = ToMacLine(mRev[0]->text().trimmed());
    c.rev2 = ToMacLine(mRev[1]->text().trimmed());
    c.rev1IsDate = mKind[0]->currentIndex() == 1;
    c.rev2IsDate = mKind[1]->currentIndex() == 1;
    c.recursive = mRecursive->isChecked();
    c.fullContext = mContext->isChecked();
    c.keyword = static_cast<unsigned char>(mKeyword->currentIndex());
    c.ignoreBlankLines = mBlank->isChecked();
    c.ignoreSpaceChange = mSpace->isChecked();
    c.ignoreAllSpace = mAllSpace->isChecked();
    return c;
}

void InstallDiffDialog()
{
    DiffHooks().diffDialog = [](CCVSSession&, SDiffChoice& choice) {
        CDiffDialog dlg(choice, QApplication::activeWindow());
        if (dlg.exec() != QDialog::Accepted)
            return false;
        choice = dlg.Choice();
        return true;
    };
}
