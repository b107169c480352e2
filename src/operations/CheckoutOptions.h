#pragma once
// What the checkout and export dialog decides, as plain values, and the
// request lines it turns into. The dialog (in the windows) only reads its
// widgets into these structures and shows the refusal; every rule is here.
//
// The tag and date panel is shared with the update dialog: either a mode
// popup (none, merge, tag, date, reset sticky tags) or, where a tag or date
// is mandatory (export), a two-item popup choosing tag or date.

#include <memory>
#include <string>
#include <vector>

class CCVSJob;

enum class ETagDateMode : int {
    kNone = 1,        // no tag, date or merge
    kMerge = 2,       // -j revision1 [-j revision2]
    kTag = 3,         // -r tag [-f]
    kDate = 4,        // -D date [-f]
    kResetSticky = 5, // -A
};

struct STagDateChoice {
    ETagDateMode mode = ETagDateMode::kNone;
    std::string tagOrDate;
    bool recentIfMissing = false; // -f: the most recent revision when nothing matches
    std::string revision1;
    std::string revision2;
};

// The panel's lines ("Argument -r\n", "Argument rel1\n", ...). False, with
// nothing added, when they cannot be made: a merge without any revision, a
// tag or date mode with an empty text, a text holding a control byte (it
// would break the request line), or a mode outside the five.
bool TagDateLines(STagDateChoice const& choice, std::vector<std::string>& lines);

// Whether the dialogs that check the panel accept it: as TagDateLines, and a
// merge needs both revisions.
bool TagDateValuesOK(STagDateChoice const& choice);

// Which states of the panel's fields are usable in a mode: the tag or date
// field with its "most recent" box for tag and date, the revision fields for
// merge, none for the others.
struct STagDateEnabling {
    bool tagOrDate = false;
    bool recentIfMissing = false;
    bool revisions = false;
};
STagDateEnabling TagDateEnabling(ETagDateMode mode);

struct SCheckoutChoice {
    bool exportOnly = false; // export: no sandbox information
    std::string module;      // as typed: one argument
    std::string folderName;  // the folder to create ("-d"); empty: the module's name
    std::string destination; // the local folder that receives it (a POSIX path); empty: none chosen
    bool recursive = true;
    bool prune = false;        // remove empty folders after the run
    unsigned char keyword = 0; // keyword substitution code (0: the default, nothing sent)
    STagDateChoice tagDate;
};

enum class ECheckoutRefusal {
    kAccepted,
    kNoModule,      // "Please specify a module."
    kNoDestination, // "Please specify a local folder to %s to."
    kBadFolderName, // the folder to create is not a plain relative path
    kBadTagDate,    // "Tag(s) or date(s) are not specified correctly."
                    // (an export needs a tag or a date)
};

// The first rule the choice breaks, in the order the dialog checks them.
ECheckoutRefusal CheckCheckoutChoice(SCheckoutChoice const& choice);
// The alert text for a refusal ("" for kAccepted).
std::string CheckoutRefusalMessage(ECheckoutRefusal refusal, bool exportOnly);

// The job of an accepted choice: the request lines in their order (folder
// name, not recursive, keyword option, panel, module) and the prune option.
// Null when the choice is refused.
std::unique_ptr<CCVSJob> MakeCheckoutJob(SCheckoutChoice const& choice);

// The command word of the job: "co" or "export".
char const* CheckoutCommandWord(bool exportOnly);
