/*
 * Answers the commit, add and remove requests of the change commands with Qt dialogs. Commit and
 * add start their message from StartText and write the caller's choice only when OK is pressed.
 * Remove is a small dialog built in place. The check list, the message history, the comment
 * encoding and the typers are handed to the typer check dialog, the commentator and the
 * application.
 */
#include "ui/QtChangeDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "app/CVSClientApp.h"
#include "session/CVSSession.h"
#include "ui/AddDialog.h"
#include "ui/CommitDialog.h"
#include "ui/TyperCheckDialog.h"

namespace {

// Describes the selection: for an add it counts the add selection, otherwise the general
// selection, whose ok flag goes unused. For example, 1 gives "1 item selected" and 0 gives "0
// items selected".
std::string Counts(CCVSSession& session, bool add)
{
    bool ok = true;
    unsigned long const n = add ? session.GetCVSAddSelection() : session.GetCVSSelection(0, ok);
    return std::to_string(n) + (n == 1 ? " item selected" : " items selected");
}

} // namespace

std::string CQtChangeDialogs::StartText(std::string const& message)
{
    // The first showing starts with the stored comment; a dialog shown again
    // after a refusal keeps what the user entered.
    if (!message.empty() || !gCommentatorP)
        return message;
    return gCommentatorP->DialogStartText(mApp.Prefs().mValues.commentCopyMode);
}

// On Cancel, the caller's choice is left as it was.
bool CQtChangeDialogs::CommitDialog(CCVSSession& session, SCommitChoice& choice)
{
    SCommitChoice start = choice;
    start.message = StartText(choice.message);
    CCommitDialog dlg(start, Counts(session, false), QApplication::activeWindow());
    if (dlg.exec() != QDialog::Accepted)
        return false;
    choice = dlg.Choice();
    return true;
}

bool CQtChangeDialogs::AddDialog(CCVSSession& session, SAddChoice& choice)
{
    SAddChoice start = choice;
    start.message = StartText(choice.message);
    CAddDialog dlg(start, Counts(session, true), QApplication::activeWindow());
    if (dlg.exec() != QDialog::Accepted)
        return false;
    choice = dlg.Choice();
    return true;
}

// The Recursive box starts from the caller's value and writes it back only on OK.
bool CQtChangeDialogs::RemoveDialog(CCVSSession& session, bool& recursive)
{
    QDialog dlg(QApplication::activeWindow());
    dlg.setObjectName(QStringLiteral("RemoveDialog"));
    dlg.setWindowTitle(QStringLiteral("Remove"));
    auto* layout = new QVBoxLayout(&dlg);
    layout->addWidget(new QLabel(QString::fromStdString(Counts(session, false)), &dlg));
    auto* recu = new QCheckBox(QStringLiteral("Recursive"), &dlg);
    recu->setChecked(recursive);
    layout->addWidget(recu);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    recursive = recu->isChecked();
    return true;
}

int CQtChangeDialogs::AddCheckList(TPtrArray<CFileTyperTestEntry> const& entries)
{
    CTyperCheckDialog dlg(entries, "Add", &mApp, QApplication::activeWindow());
    return dlg.Run();
}

// The accepted message goes to the commentator with the current copy mode. Without a commentator,
// nothing is stored.
void CQtChangeDialogs::MessageSent(std::string const& message)
{
    if (gCommentatorP)
        gCommentatorP->MessageSent(mApp.Prefs().mValues.commentCopyMode, message);
}

long CQtChangeDialogs::CommentEncoding() const
{
    return mApp.CommentEncodingConversion();
}

CFileTyperSet CQtChangeDialogs::Typers() const
{
    return mApp.Typers();
}
