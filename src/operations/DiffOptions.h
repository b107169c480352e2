#pragma once
// Diff from an open sandbox: what its dialog decides, the two jobs it becomes
// (the diff and the pass that fetches the second revision first), the entry
// of the command in the session's command table, and the resource-conflict
// diff an update hands over to.
//
// The dialog belongs to the user interface, which installs it here
// (DiffHooks); without one the command form with options does nothing.

#include <functional>
#include <memory>
#include <string>

class CCVSJob;
class CCVSSession;
class CLoginProfile;
class CSessionCommandTable;

struct SDiffChoice {
    // Empty: the working file's base revision. A date when its flag is set,
    // else a revision or tag.
    std::string rev1, rev2;
    bool rev1IsDate = false, rev2IsDate = false;
    bool recursive = true;
    bool fullContext = true;
    unsigned char keyword = 0; // keyword substitution code (0: the default, nothing sent)
    bool ignoreBlankLines = false;
    bool ignoreSpaceChange = false;
    bool ignoreAllSpace = false;
};

struct SDiffJobs {
    std::unique_ptr<CCVSJob> diff;
    // Lines of the pass that fetches the second revision; used when
    // `retrieveBase` is set.
    std::unique_ptr<CCVSJob> base;
    bool retrieveBase = false;
};

// The jobs of a diff. False (and no jobs) when a revision or date cannot be
// sent: it holds a control byte or starts like an option.
bool MakeDiffJobs(SDiffChoice const& choice, SDiffJobs& out);

struct SDiffHooks {
    // The options dialog; `choice` comes in with the revisions handed to the
    // command. False on Cancel.
    std::function<bool(CCVSSession& session, SDiffChoice& choice)> diffDialog;
};
SDiffHooks& DiffHooks();

// The command 1005 and its form with options.
void EnterDiffCommands(CSessionCommandTable& table);

// Starts the diff on the session's marked selection. Whether a thread started.
bool StartDiff(CCVSSession& session, SDiffChoice const& choice);

// After an update: when RBL files of the sandbox were left with resource
// conflicts, selects exactly them and starts the resource-conflict diff.
// Whether a thread started.
bool StartResourceConflictDiff(CCVSSession& session, CLoginProfile const& profile);
