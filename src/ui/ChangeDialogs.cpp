/*
 * Shows the commit, add and remove dialogs, each of which gives the number of selected items, and
 * hands the user's choice back only when OK is pressed. CMessageDialog lays out the count line and
 * a log message editor. Commit and add then add their own controls, and after that they must call
 * Finish, which puts OK and Cancel at the bottom and gives the message the focus. CQtChangeDialogs
 * fills the message from the commentator on the first showing and runs each dialog modally over
 * the active window. It copies Choice() into the caller's struct only on acceptance; messages pass
 * through FromMac and ToMac. The rest passes the typer check, the sent message, the comment
 * encoding and the typers through to the app.
 */
#include "ui/ChangeDialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/CVSClientApp.h"
#include "sandbox/CVSVInfTree.h"
#include "session/CVSSession.h"
#include "typers/FileTyper.h"
#include "ui/QtText.h"
#include "ui/TyperCheckDialog.h"

namespace {

// Add counts the add selection and the other dialogs the CVS selection; ok is not looked at. For n
// 1 the text is "1 item selected", and for 0 or 2 it is "0 items selected" or "2 items selected".
std::string Counts(CCVSSession& session, bool add)
{
    bool ok = true;
    unsigned long const n = add ? session.GetCVSAddSelection() : session.GetCVSSelection(0, ok);
    return std::to_string(n) + (n == 1 ? " item selected" : " items selected");
}

// The popup items and the codes they stand for.
constexpr unsigned short kKeywordCodes[] = {0, 1, 2, 3, 4, 5, 6, 8};
// Each popup row stores its code as item data, so Choice returns the code and not the row; the
// fourth storage row, for example, gives 4.
constexpr unsigned short kStorageCodes[] = {0, 1, 2, 4};

} // namespace

CMessageDialog::CMessageDialog(char const* title, std::string const& counts, std::string const& message,
                               QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QString::fromLatin1(title));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QString::fromStdString(counts), this);
    // Plain text, so the count line is never read as rich text.
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    layout->addWidget(new QLabel(QStringLiteral("Log message:"), this));
    mMessage = new QPlainTextEdit(this);
    mMessage->setObjectName(QStringLiteral("CMNT"));
    mMessage->setPlainText(FromMac(message));
    layout->addWidget(mMessage);
}

// Must run after a subclass adds its controls, so that the buttons end up below them.
void CMessageDialog::Finish()
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout()->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    mMessage->setFocus();
}

std::string CMessageDialog::Message() const
{
    // The editor's text is converted back the way the constructor converted it in.
    return ToMac(mMessage->toPlainText());
}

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
    // layout() returns a QLayout; the cast reaches addLayout on the QVBoxLayout the base
    // constructor made.
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
    layout()->addWidget(mRecursive);
    // The revision field can be edited only while "Commit to revision" is checked. The first call
    // sets this for the starting choice.
    auto enable = [this] { mRevision->setEnabled(mNewRev->isChecked()); };
    connect(group, &QButtonGroup::buttonToggled, this, enable);
    enable();
    Finish();
}

SCommitChoice CCommitDialog::Choice() const
{
    SCommitChoice c;
    c.message = Message();
    c.force = mForce->isChecked();
    c.newRevision = mNewRev->isChecked();
    // The revision is a single line, so it goes through the line conversion.
    c.revision = ToMacLine(mRevision->text());
    c.recursive = mRecursive->isChecked();
    return c;
}

CAddDialog::CAddDialog(SAddChoice const& choice, std::string const& counts, QWidget* parent)
    : CMessageDialog("Add", counts, choice.message, parent)
{
    setObjectName(QStringLiteral("AddDialog"));
    mKeyword = new QComboBox(this);
    mKeyword->setObjectName(QStringLiteral("KEYW"));
    // Selects the row whose code equals the stored keyword. If no code matches, the first row,
    // "None", stays current. For example, keyword 8 selects the last row.
    for (unsigned short code : kKeywordCodes) {
        QString const text = code == 0   ? QStringLiteral("None")
                             : code == 8 ? QStringLiteral("As the file typers say")
                                         : FromMac(KeywordSubstOption(code, false));
        mKeyword->addItem(text, code);
        if (code == choice.keyword)
            mKeyword->setCurrentIndex(mKeyword->count() - 1);
    }
    mStorage = new QComboBox(this);
    mStorage->setObjectName(QStringLiteral("STOR"));
    for (unsigned short code : kStorageCodes) {
        QString const text =
            code == 4 ? QStringLiteral("As the file typers say") : FromMac(StorageFormatOption(code, true));
        mStorage->addItem(text, code);
        if (code == choice.storage)
            mStorage->setCurrentIndex(mStorage->count() - 1);
    }
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Keyword substitution:"), mKeyword);
    form->addRow(QStringLiteral("Storage format:"), mStorage);
    static_cast<QVBoxLayout*>(layout())->addLayout(form);
    Finish();
}

SAddChoice CAddDialog::Choice() const
{
    SAddChoice c;
    c.message = Message();
    // The item data holds the code, so the row order does not matter here.
    c.keyword = static_cast<unsigned short>(mKeyword->currentData().toUInt());
    c.storage = static_cast<unsigned short>(mStorage->currentData().toUInt());
    return c;
}

std::string CQtChangeDialogs::StartText(std::string const& message)
{
    // The first showing starts with the stored comment; a dialog shown again
    // after a refusal keeps what the user entered.
    if (!message.empty() || !gCommentatorP)
        return message;
    return gCommentatorP->DialogStartText(mApp.Prefs().mValues.commentCopyMode);
}

bool CQtChangeDialogs::CommitDialog(CCVSSession& session, SCommitChoice& choice)
{
    // The caller's choice is untouched until the dialog is accepted, so Cancel leaves it as it
    // was.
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
    // Add counts the add selection, not the plain CVS selection.
    CAddDialog dlg(start, Counts(session, true), QApplication::activeWindow());
    if (dlg.exec() != QDialog::Accepted)
        return false;
    choice = dlg.Choice();
    return true;
}

bool CQtChangeDialogs::RemoveDialog(CCVSSession& session, bool& recursive)
{
    // Built in place, since it holds only the count and one check box; recursive is written only
    // on OK.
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
    // Whatever Run returns is handed back unchanged.
    CTyperCheckDialog dlg(entries, "Add", &mApp, QApplication::activeWindow());
    return dlg.Run();
}

void CQtChangeDialogs::MessageSent(std::string const& message)
{
    // Without a commentator the sent message is not recorded.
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
