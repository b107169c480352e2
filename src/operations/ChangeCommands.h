#pragma once
// The session commands commit (1004), add (1001) and remove (1009): their
// dialogs are asked through CChangeDialogs, which the user interface
// installs, so the rules around them (a message must be fit to send, a
// revision fit for a request line) run and are tested without a window.

#include <string>

#include "foundation/PtrArray.h"
#include "typers/FileTyper.h"
#include "typers/FileTyperTestEntry.h"

class CCVSSession;
class CSessionCommandTable;

struct SCommitChoice {
    std::string message; // CR, LF or CR LF line ends
    bool force = false;
    bool newRevision = false;
    std::string revision;
    bool recursive = true;
};

struct SAddChoice {
    std::string message;
    unsigned short storage = 4; // 4: per file, by the file typers
    unsigned short keyword = 8; // 8: per file, by the file typers; 0: none
};

class CChangeDialogs {
public:
    virtual ~CChangeDialogs() = default;
    // Each shows its dialog with `choice` as it comes in; false on Cancel.
    // A dialog is shown again (with what the user entered) while its
    // message is refused.
    virtual bool CommitDialog(CCVSSession& session, SCommitChoice& choice) = 0;
    virtual bool AddDialog(CCVSSession& session, SAddChoice& choice) = 0;
    virtual bool RemoveDialog(CCVSSession& session, bool& recursive) = 0;
    // The check list of what an add would do: 1 go on, 3 check again, any
    // other answer goes back to the add dialog.
    virtual int AddCheckList(TPtrArray<CFileTyperTestEntry> const& entries)
    {
        (void)entries;
        return 1;
    }
    // The message that was accepted (for the comment history).
    virtual void MessageSent(std::string const& message) { (void)message; }
    // The comment encoding preference and the file typers of the preferences.
    virtual long CommentEncoding() const { return -1; }
    virtual CFileTyperSet Typers() const { return {}; }
};

void SetChangeDialogs(CChangeDialogs* dialogs);
CChangeDialogs* ChangeDialogs();

void EnterChangeCommands(CSessionCommandTable& table);

// The commands' work once the dialog is answered; false when nothing
// started (the choice was refused, or no thread could be made).
bool StartCommit(CCVSSession& session, SCommitChoice const& choice);
bool StartAdd(CCVSSession& session, SAddChoice const& choice);
bool StartRemove(CCVSSession& session, bool recursive);
