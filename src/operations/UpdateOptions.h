#pragma once
// Update, checkout into the sandbox and retrieve, from an open sandbox: what
// their dialogs decide, the request lines it becomes, and the entries of the
// three commands in the session's command table.
//
// The dialogs themselves belong to the user interface, which installs them
// here (UpdateHooks) together with the preferences the defaults come from;
// without a dialog the command form with options does nothing.

#include <functional>
#include <memory>
#include <string>

#include "operations/CheckoutOptions.h"

class CCVSJob;
class CCVSSession;
class CSessionCommandTable;
class CLoginProfile;
class CFileTyperSet;

struct SUpdateChoice {
    bool recursive = true;
    bool prune = false;         // remove empty folders afterwards (never when pretending)
    bool createFolders = false; // "-d": bring folders the sandbox lacks (update only)
    bool pretend = false;       // "-n": report what would happen, change nothing
    bool discard = false;       // discard local modifications (update only)
    unsigned char keyword = 0;  // keyword substitution code (0: the default, nothing sent)
    STagDateChoice tagDate;
};

// The job of an update (`checkout` false) or of a checkout into the sandbox.
// Null when the tag and date panel cannot make its lines.
std::unique_ptr<CCVSJob> MakeUpdateJob(SUpdateChoice const& choice, bool checkout);

// The job of a retrieve: the keyword option, then "-r revision". Null for a
// revision that is empty, not a revision or tag the server could take (an
// added file's "0", a removed file's "-1.3"), or that holds a control byte.
std::unique_ptr<CCVSJob> MakeRetrieveJob(std::string const& revision, unsigned char keyword);

// What the user interface supplies.
struct SUpdateHooks {
    // The options dialogs; `choice` comes in with the defaults. False on Cancel.
    std::function<bool(CCVSSession& session, SUpdateChoice& choice)> updateDialog;
    std::function<bool(CCVSSession& session, SUpdateChoice& choice)> checkoutDialog;
    // `revision` comes in as the selected file's own revision.
    std::function<bool(CCVSSession& session, std::string& revision, unsigned char& keyword)> retrieveDialog;
    // The CVS command options of the preferences (0: prune, 1: create folders).
    std::function<bool(unsigned short option)> cvsOption;
    // The typers the received files are typed by (none: the typers' defaults).
    std::function<void(CFileTyperSet& into)> typers;
};
SUpdateHooks& UpdateHooks();

// The commands 1002, 1003 and 1011 (and their forms with options).
void EnterUpdateCommands(CSessionCommandTable& table);

// Starts the operations on the session's marked selection, as the commands
// do once the choice is made. Whether a thread started.
bool StartUpdate(CCVSSession& session, SUpdateChoice const& choice);
bool StartCheckoutInSandbox(CCVSSession& session, SUpdateChoice const& choice);
bool StartRetrieve(CCVSSession& session, std::string const& revision, unsigned char keyword);
