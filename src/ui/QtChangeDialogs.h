#pragma once
// The user interface's side of the commit, add and remove commands: their
// dialogs, the check list before an add, and the comment history (the
// message view starts with the stored comment as the comment preference
// says; an accepted message goes into the history).

#include "operations/ChangeCommands.h"

class CCVSClientApp;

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
