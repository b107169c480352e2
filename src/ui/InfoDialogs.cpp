/*
 * Builds the log, status, annotate and watch option dialogs and installs them as the sandbox
 * commands' hooks. Each constructor seeds its check boxes, fields and popups from a starting
 * choice through the helpers at the top, and each Choice reads the same widgets into a new choice
 * struct. InstallInfoDialogs stores lambdas in InfoHooks that go through Run, which shows a dialog
 * modally and copies its choice back only on OK. The watch dialog also enables or disables its
 * notification group as the action buttons change.
 */
#include "ui/InfoDialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/QtText.h"

namespace {

QCheckBox* Box(QString const& label, bool on, QWidget* parent)
{
    auto* b = new QCheckBox(label, parent);
    b->setChecked(on);
    return b;
}

// Converts the stored Mac Roman text for display and adds a hint that Qt shows only while the
// field is empty.
QLineEdit* Field(std::string const& text, QString const& hint, QWidget* parent)
{
    auto* f = new QLineEdit(FromMac(std::string_view(text)), parent);
    f->setPlaceholderText(hint);
    return f;
}

// OK and Cancel are tied to accept and reject, so exec returns Accepted only for OK.
void AddButtons(QDialog* dialog, QBoxLayout* layout)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
}

// Runs a dialog modally over the active window and takes its choice on OK.
template <class Dialog, class Choice, class... Args>
bool Run(Choice& choice, Args&&... args)
{
    // Extra arguments come before the choice, matching constructors such as
    // CWatchDialog(editDialog, start, parent); the choice supplies the starting values and the
    // active window is the parent.
    Dialog dlg(std::forward<Args>(args)..., choice, QApplication::activeWindow());
    // On Cancel the caller's choice is left untouched; only OK replaces it with what the widgets
    // show.
    if (dlg.exec() != QDialog::Accepted)
        return false;
    choice = dlg.Choice();
    return true;
}

} // namespace

CLogOptionsDialog::CLogOptionsDialog(SLogChoice const& start, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("LogOptionsDialog"));
    setWindowTitle(tr("Log"));
    auto* top = new QVBoxLayout(this);
    mRecursive = Box(tr("Recursive"), start.recursive, this);
    mTags = Box(tr("Show tags"), start.tags, this);
    mComments = Box(tr("Show revisions and their comments (off: the header only)"), start.comments, this);
    mSkip = Box(tr("Skip files without a matching revision"), start.skipWithoutRevisions, this);
    for (QCheckBox* b : {mRecursive, mTags, mComments, mSkip})
        top->addWidget(b);
    auto* form = new QFormLayout;
    top->addLayout(form);
    // The hints are only examples: the dialog does not check these texts, and Choice converts them
    // back without trimming.
    mRevisions = Field(start.revisions, tr("e.g. 1.2:1.5 or rel1"), this);
    form->addRow(tr("Revisions:"), mRevisions);
    mDates = Field(start.dates, tr("e.g. 2026-01-01<2026-02-01"), this);
    form->addRow(tr("Dates:"), mDates);
    mUsers = Field(start.users, tr("e.g. anne,bob"), this);
    form->addRow(tr("Users:"), mUsers);
    AddButtons(this, top);
}

SLogChoice CLogOptionsDialog::Choice() const
{
    SLogChoice c;
    c.recursive = mRecursive->isChecked();
    c.tags = mTags->isChecked();
    c.comments = mComments->isChecked();
    c.skipWithoutRevisions = mSkip->isChecked();
    c.revisions = ToMacLine(mRevisions->text());
    c.dates = ToMacLine(mDates->text());
    c.users = ToMacLine(mUsers->text());
    return c;
}

CStatusOptionsDialog::CStatusOptionsDialog(SStatusChoice const& start, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("StatusOptionsDialog"));
    setWindowTitle(tr("Status"));
    auto* top = new QVBoxLayout(this);
    mRecursive = Box(tr("Recursive"), start.recursive, this);
    mTags = Box(tr("Show tags"), start.tags, this);
    mLogOutput = Box(tr("Show the report in the message log"), start.logOutput, this);
    for (QCheckBox* b : {mRecursive, mTags, mLogOutput})
        top->addWidget(b);
    AddButtons(this, top);
}

SStatusChoice CStatusOptionsDialog::Choice() const
{
    SStatusChoice c;
    c.recursive = mRecursive->isChecked();
    c.tags = mTags->isChecked();
    c.logOutput = mLogOutput->isChecked();
    return c;
}

CAnnotateOptionsDialog::CAnnotateOptionsDialog(SAnnotateChoice const& start, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AnnotateOptionsDialog"));
    setWindowTitle(tr("Annotate"));
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    top->addLayout(row);
    mKind = new QComboBox(this);
    mKind->addItem(tr("Revision or tag:"));
    mKind->addItem(tr("Date:"));
    // Index 1 is the date item; Choice reads byDate back as index 1.
    mKind->setCurrentIndex(start.byDate ? 1 : 0);
    row->addWidget(mKind);
    mRevision = Field(start.revision, tr("empty: the latest revision"), this);
    row->addWidget(mRevision, 1);
    mRecursive = Box(tr("Recursive"), start.recursive, this);
    mRecent = Box(tr("Use the latest revision when nothing matches"), start.recentIfMissing, this);
    mWithLog = Box(tr("Fetch the log messages of the revisions"), start.withLog, this);
    for (QCheckBox* b : {mRecursive, mRecent, mWithLog})
        top->addWidget(b);
    AddButtons(this, top);
    // Focus and selection go to the revision field, so typing replaces the starting text.
    mRevision->setFocus();
    mRevision->selectAll();
}

SAnnotateChoice CAnnotateOptionsDialog::Choice() const
{
    SAnnotateChoice c;
    c.revision = ToMacLine(mRevision->text());
    c.byDate = mKind->currentIndex() == 1;
    c.recursive = mRecursive->isChecked();
    c.recentIfMissing = mRecent->isChecked();
    c.withLog = mWithLog->isChecked();
    return c;
}

CWatchDialog::CWatchDialog(bool editDialog, SWatchChoice const& start, QWidget* parent)
    : QDialog(parent), mEditDialog(editDialog)
{
    setObjectName(editDialog ? QStringLiteral("EditUneditDialog") : QStringLiteral("WatchDialog"));
    setWindowTitle(editDialog ? tr("CVS Edit/Unedit") : tr("CVS Watch"));
    auto* top = new QVBoxLayout(this);
    auto* actions = new QHBoxLayout;
    top->addLayout(actions);
    auto* group = new QButtonGroup(this);
    // The four buttons follow EWatchAction's order, and each button's id in the group is that
    // index; both Action and Choice rely on this.
    QString const labels[4] = {editDialog ? tr("Edit") : tr("Add"), editDialog ? tr("Unedit") : tr("Remove"), tr("On"),
                               tr("Off")};
    for (int i = 0; i < 4; ++i) {
        mActions[i] = new QRadioButton(labels[i], this);
        group->addButton(mActions[i], i);
        actions->addWidget(mActions[i]);
    }
    // In the edit dialog only the first two actions can be chosen.
    if (editDialog) {
        mActions[2]->setEnabled(false);
        mActions[3]->setEnabled(false);
    }
    EWatchAction action = start.action;
    // A starting On or Off would otherwise check a disabled button, so in the edit dialog any
    // action but remove starts as add, shown as Edit.
    if (editDialog && action != EWatchAction::kRemove)
        action = EWatchAction::kAdd;
    Action(action)->setChecked(true);

    mNotifications = new QGroupBox(editDialog ? tr("Temporary watches") : tr("Notifications"), this);
    auto* boxes = new QVBoxLayout(mNotifications);
    mEdit = Box(tr("Edit"), start.edit, mNotifications);
    mUnedit = Box(tr("Unedit"), start.unedit, mNotifications);
    mCommit = Box(tr("Commit"), start.commit, mNotifications);
    for (QCheckBox* b : {mEdit, mUnedit, mCommit})
        boxes->addWidget(b);
    top->addWidget(mNotifications);
    mRecursive = Box(tr("Recursive"), start.recursive, this);
    top->addWidget(mRecursive);
    AddButtons(this, top);
    // idToggled fires for the button turning off and for the one turning on; Enable re-reads the
    // checked state each time, so the call made after the new button is on decides.
    connect(group, &QButtonGroup::idToggled, this, [this](int, bool) { Enable(); });
    // Sets the group's starting state, because the initial check was made before this connection
    // existed and fired no toggle.
    Enable();
}

void CWatchDialog::Enable()
{
    // WatchNotificationsEnabled decides from the action and the dialog kind; the dialog only
    // applies the result to the whole group.
    mNotifications->setEnabled(WatchNotificationsEnabled(Choice().action, mEditDialog));
}

SWatchChoice CWatchDialog::Choice() const
{
    SWatchChoice c;
    // The button group is exclusive by default, so at most one button is checked; if none is, the
    // action keeps SWatchChoice's default.
    for (int i = 0; i < 4; ++i)
        if (mActions[i]->isChecked())
            c.action = static_cast<EWatchAction>(i);
    c.edit = mEdit->isChecked();
    c.unedit = mUnedit->isChecked();
    c.commit = mCommit->isChecked();
    c.recursive = mRecursive->isChecked();
    return c;
}

void InstallInfoDialogs()
{
    SInfoHooks& h = InfoHooks();
    h.logDialog = [](CCVSSession&, SLogChoice& choice) { return Run<CLogOptionsDialog>(choice); };
    h.statusDialog = [](CCVSSession&, SStatusChoice& choice) { return Run<CStatusOptionsDialog>(choice); };
    h.annotateDialog = [](CCVSSession&, SAnnotateChoice& choice) { return Run<CAnnotateOptionsDialog>(choice); };
    // The hook's extra flag is forwarded as the dialog's first constructor argument.
    h.watchDialog = [](CCVSSession&, SWatchChoice& choice, bool editDialog) {
        return Run<CWatchDialog>(choice, editDialog);
    };
}
