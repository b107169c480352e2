/*
 * Builds the commit dialog on the shared message dialog and reads it back into a commit choice.
 * The three radio buttons sit in one group, so one is checked at a time. The revision field is
 * enabled only while "Commit to revision" is checked. The buttons are added last, below the commit
 * options.
 */
#include "ui/CommitDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/QtText.h"

CCommitDialog::CCommitDialog(SCommitChoice const& choice, std::string const& counts, QWidget* parent)
    : CMessageDialog("Commit", counts, choice.message, parent)
{
    setObjectName(QStringLiteral("CommitDialog"));
    auto* group = new QButtonGroup(this);
    mNormal = new QRadioButton(QStringLiteral("Normal"), this);
    mForce = new QRadioButton(QStringLiteral("Force commit of unchanged files"), this);
    mNewRev = new QRadioButton(QStringLiteral("Commit to revision:"), this);
    mRevision = new QLineEdit(QString::fromStdString(choice.revision), this);
    mRecursive = new QCheckBox(QStringLiteral("Recursive"), this);
    for (QRadioButton* b : {mNormal, mForce, mNewRev})
        group->addButton(b);
    (choice.force ? mForce : choice.newRevision ? mNewRev : mNormal)->setChecked(true);
    mRecursive->setChecked(choice.recursive);
    auto* row = new QHBoxLayout;
    row->addWidget(mNewRev);
    row->addWidget(mRevision);
    layout()->addWidget(mNormal);
    layout()->addWidget(mForce);
    // Assumes the base dialog's layout is a vertical box, because only a vertical box layout can
    // take the row.
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
    layout()->addWidget(mRecursive);
    auto enable = [this] { mRevision->setEnabled(mNewRev->isChecked()); };
    connect(group, &QButtonGroup::buttonToggled, this, enable);
    // Run once so the field's first state matches the button that starts checked.
    enable();
    // Must come after every widget is added so the buttons end up at the bottom.
    Finish();
}

SCommitChoice CCommitDialog::Choice() const
{
    SCommitChoice c;
    c.message = Message();
    c.force = mForce->isChecked();
    c.newRevision = mNewRev->isChecked();
    // Read whatever the mode, so the revision text is kept even when another button is checked.
    c.revision = ToMacLine(mRevision->text());
    c.recursive = mRecursive->isChecked();
    return c;
}
