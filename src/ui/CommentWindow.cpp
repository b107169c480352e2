/*
 * Shows the commit comment in a plain text editor and converts between Qt's text and the program's
 * stored form. In the stored form line ends are carriage returns; in Qt's text they are line
 * feeds. The window links itself to the global commentator when that exists, and unlinks itself
 * when it is destroyed. On closing it has the commentator take the typed text over.
 */
#include "ui/CommentWindow.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <algorithm>

#include "app/CVSClientApp.h"
#include "ui/QtText.h"

namespace {
// The program keeps line ends as carriage returns inside; Qt uses line feeds.
std::string ToStored(QString text)
{
    // A selection's line breaks come back as the paragraph separator U+2029, so they become line
    // feeds before the text is converted.
    text.replace(QChar(0x2029), QLatin1Char('\n'));
    std::string s = ToMac(text);
    std::replace(s.begin(), s.end(), '\n', '\r');
    return s;
}

QString FromStored(std::string s)
{
    std::replace(s.begin(), s.end(), '\r', '\n');
    return FromMac(s);
}
} // namespace

CCommentWindowQt::CCommentWindowQt(CCommander* super) : CMenuWindow(kWindowComment, super)
{
    setObjectName(QStringLiteral("CommentWindow"));
    SetWindowTitleMac("Comment");
    mEdit = new QPlainTextEdit(this);
    mEdit->setPlaceholderText(QStringLiteral("The log message for the next commit, add or import"));
    setCentralWidget(mEdit);
    resize(480, 260);
    if (gCommentatorP)
        gCommentatorP->AttachWindow(this);
}

CCommentWindowQt::~CCommentWindowQt()
{
    // Unlinks only if still the attached window, so a window that has since taken its place stays
    // linked.
    if (gCommentatorP && gCommentatorP->Window() == this)
        gCommentatorP->AttachWindow(nullptr);
}

void CCommentWindowQt::closeEvent(QCloseEvent* event)
{
    // Runs before the base close so the text is taken over while the editor still holds it.
    if (gCommentatorP)
        gCommentatorP->RefreshComment();
    CMenuWindow::closeEvent(event);
}

std::string CCommentWindowQt::Text() const
{
    return ToStored(mEdit->toPlainText());
}

std::string CCommentWindowQt::SelectedText() const
{
    return ToStored(mEdit->textCursor().selectedText());
}

void CCommentWindowQt::SetText(std::string const& text)
{
    mEdit->setPlainText(FromStored(text));
}
