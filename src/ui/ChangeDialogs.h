#pragma once
// The dialogs of commit, add and remove, and the user interface's side of
// CChangeDialogs: the message view starts with the stored comment (as the
// comment preference says) and an accepted message goes into the history.

#include <QDialog>

#include "operations/ChangeCommands.h"

class CCVSClientApp;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

// The log message view and the selection's counts, shared by both dialogs.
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

class CCommitDialog : public CMessageDialog {
    Q_OBJECT
public:
    CCommitDialog(SCommitChoice const& choice, std::string const& counts, QWidget* parent = nullptr);
    SCommitChoice Choice() const;
    QRadioButton* Force() const { return mForce; }
    QRadioButton* NewRevision() const { return mNewRev; }
    QLineEdit* Revision() const { return mRevision; }
    QCheckBox* Recursive() const { return mRecursive; }

private:
    QRadioButton* mNormal;
    QRadioButton* mForce;
    QRadioButton* mNewRev;
    QLineEdit* mRevision;
    QCheckBox* mRecursive;
};

class CAddDialog : public CMessageDialog {
    Q_OBJECT
public:
    CAddDialog(SAddChoice const& choice, std::string const& counts, QWidget* parent = nullptr);
    SAddChoice Choice() const;
    QComboBox* Keyword() const { return mKeyword; }
    QComboBox* Storage() const { return mStorage; }

private:
    QComboBox* mKeyword;
    QComboBox* mStorage;
};

class CQtChangeDialogs : public CChangeDialogs {
public:
    explicit CQtChangeDialogs(CCVSClientApp& app) : mApp(app) {}
    bool CommitDialog(CCVSSession& session, SCommitChoice& choice) override;
    bool AddDialog(CCVSSession& session, SAddChoice& choice) override;
    bool RemoveDialog(CCVSSession& session, bool& recursive) override;
    int AddCheckList(TPtrArray<CFileTyperTestEntry> const& entries) override;
    void MessageSent(std::string const& message) override;
    long CommentEncoding() const override;
    CFileTyperSet Typers() const override;

private:
    std::string StartText(std::string const& message);
    CCVSClientApp& mApp;
};
