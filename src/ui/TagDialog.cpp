/*
 * Shows a tag dialog seeded from an STagChoice and builds a new STagChoice from the edited
 * widgets. Three radio buttons in one group pick tag, branch or delete. Two check boxes carry
 * force and recursion, and three line edits hold the name, the source revision and the date.
 * CQtTagDialogs::TagDialog runs the dialog modally over the active window and overwrites the
 * caller's choice only when OK closes it.
 */
#include "ui/TagDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/QtText.h"

CTagDialog::CTagDialog(STagChoice const& choice, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TagDialog"));
    setWindowTitle(tr("Tag"));
    auto* top = new QVBoxLayout(this);
    auto* kinds = new QHBoxLayout;
    auto* group = new QButtonGroup(this);
    // Each radio joins the shared button group, so checking one unchecks the others; its pane code
    // becomes its object name.
    auto radio = [&](char const* pane, QString const& text, bool on) {
        auto* r = new QRadioButton(text, this);
        r->setObjectName(QString::fromLatin1(pane));
        r->setChecked(on);
        group->addButton(r);
        kinds->addWidget(r);
        return r;
    };
    // If choice.kind matches none of the three kinds, no radio starts checked, and Choice then
    // reports kTag because neither Branch nor Delete is checked.
    mNormal = radio("NRML", tr("Tag"), choice.kind == STagChoice::kTag);
    mBranch = radio("BRAN", tr("Branch"), choice.kind == STagChoice::kBranch);
    mDelete = radio("DELE", tr("Delete tag"), choice.kind == STagChoice::kDelete);
    top->addLayout(kinds);

    mForce = new QCheckBox(tr("Move the tag if it exists"), this);
    mForce->setObjectName(QStringLiteral("FORC"));
    mForce->setChecked(choice.force);
    mRecursive = new QCheckBox(tr("Recursive"), this);
    mRecursive->setObjectName(QStringLiteral("RECU"));
    mRecursive->setChecked(choice.recursive);
    top->addWidget(mForce);
    top->addWidget(mRecursive);

    auto* form = new QFormLayout;
    mName = new QLineEdit(FromMac(choice.name), this);
    mName->setObjectName(QStringLiteral("TAGN"));
    form->addRow(tr("Tag name:"), mName);
    mFromRevision = new QLineEdit(FromMac(choice.fromRevision), this);
    mFromRevision->setObjectName(QStringLiteral("RVSN"));
    mFromRevision->setPlaceholderText(tr("the sandbox's revisions"));
    form->addRow(tr("Of revision or tag:"), mFromRevision);
    mFromDate = new QLineEdit(FromMac(choice.fromDate), this);
    mFromDate->setObjectName(QStringLiteral("DATE"));
    form->addRow(tr("Of date:"), mFromDate);
    top->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    top->addWidget(buttons);

    // buttonToggled fires for both the button losing its check and the one gaining it;
    // UpdateEnabling only reads the Delete state, so running it twice is harmless.
    connect(group, &QButtonGroup::buttonToggled, this, [this] { UpdateEnabling(); });
    UpdateEnabling();
    mName->setFocus();
}

void CTagDialog::UpdateEnabling()
{
    // Disabling keeps the box's value.
    mForce->setEnabled(!mDelete->isChecked());
}

STagChoice CTagDialog::Choice() const
{
    STagChoice c;
    // Branch is tested first, then Delete; any other state, including no check at all, gives kTag.
    c.kind = mBranch->isChecked() ? STagChoice::kBranch : mDelete->isChecked() ? STagChoice::kDelete : STagChoice::kTag;
    c.force = mForce->isChecked();
    c.recursive = mRecursive->isChecked();
    // ToMacLine converts to Mac Roman and strips control characters from every field before they
    // reach the command.
    c.name = ToMacLine(mName->text());
    c.fromRevision = ToMacLine(mFromRevision->text());
    c.fromDate = ToMacLine(mFromDate->text());
    return c;
}

bool CQtTagDialogs::TagDialog(CCVSSession&, STagChoice& choice)
{
    CTagDialog dlg(choice, QApplication::activeWindow());
    // On Cancel the caller's choice is left exactly as passed in.
    if (dlg.exec() != QDialog::Accepted)
        return false;
    choice = dlg.Choice();
    return true;
}
