/*
 * A modal dialog that shows a counts line and an editable log message converted from Mac Roman.
 * The constructor builds the label, the caption and the editor; Finish then appends OK and Cancel
 * at the bottom, so widgets added by the caller before it sit above the buttons. Message returns
 * the edited text converted back to Mac Roman.
 */
#include "ui/MessageDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "ui/QtText.h"

CMessageDialog::CMessageDialog(char const* title, std::string const& counts, std::string const& message,
                               QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QString::fromLatin1(title));
    auto* layout = new QVBoxLayout(this);
    // The counts are taken as UTF-8, while the message is converted from Mac Roman.
    auto* label = new QLabel(QString::fromStdString(counts), this);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    layout->addWidget(new QLabel(QStringLiteral("Log message:"), this));
    mMessage = new QPlainTextEdit(this);
    mMessage->setObjectName(QStringLiteral("CMNT"));
    mMessage->setPlainText(FromMac(message));
    layout->addWidget(mMessage);
}

// Must be called once, after any extra widgets have been added, so that the buttons come last in
// the layout.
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
    return ToMac(mMessage->toPlainText());
}
