#pragma once
// The dialogs that take a log message (commit, add): the message view, which
// starts with the text given, and the selection's counts above it.

#include <QDialog>
#include <string>

class QPlainTextEdit;

class CMessageDialog : public QDialog {
    Q_OBJECT
public:
    CMessageDialog(char const* title, std::string const& counts, std::string const& message, QWidget* parent);
    std::string Message() const;
    QPlainTextEdit* MessageView() const { return mMessage; }

protected:
    void Finish(); // adds the buttons below what the subclass added
    QPlainTextEdit* mMessage;
};
