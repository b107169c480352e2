#pragma once
// What the option dialogs of log, status and annotate and the edit/unedit
// and watch dialogs decide, as plain values, and the request lines that it
// becomes. The dialogs themselves belong to the user interface, which
// installs them here (InfoHooks) together with the preferences these
// operations read (tab width, raw output); every rule is here, so it runs
// and is tested without a window.

#include <functional>
#include <memory>
#include <string>

class CCVSJob;
class CCVSSession;

struct SLogChoice {
    bool recursive = true;
    bool tags = true;                  // off: "-N"
    bool comments = true;              // off: "-h", the header only
    bool skipWithoutRevisions = false; // no document for a file none of whose revisions is shown
    std::string revisions;             // "-r..." as typed, e.g. "1.2:1.4" or "rel1"
    std::string dates;                 // "-d..." e.g. "2026-01-01<2026-02-01"
    std::string users;                 // "-w..." e.g. "anne,bob"
};

struct SStatusChoice {
    bool recursive = true;
    bool tags = true;      // "-v": the file's tags too
    bool logOutput = true; // the report also goes to the message log
};

struct SAnnotateChoice {
    std::string revision; // a revision, a tag or a date; empty: the head
    bool byDate = false;  // `revision` is a date ("-D") rather than a revision or tag ("-r")
    bool recursive = true;
    bool recentIfMissing = false; // "-f": the head when nothing matches
    bool withLog = true;          // a log pass first, for the revisions' messages
};

// The watch dialog and the edit/unedit dialog share their controls: the
// first two actions are add and remove (edit and unedit), the other two
// exist only for watches.
enum class EWatchAction : int { kAdd = 0, kRemove = 1, kOn = 2, kOff = 3 };

struct SWatchChoice {
    EWatchAction action = EWatchAction::kAdd;
    bool edit = true;
    bool unedit = true;
    bool commit = true;
    bool recursive = true;
};

// Whether the notification boxes are usable: for watches while adding or
// removing, for edits only while editing.
bool WatchNotificationsEnabled(EWatchAction action, bool editDialog);

// The jobs of the choices. Null, after telling the user, when a text
// cannot go into a request (a line break or another control byte).
std::unique_ptr<CCVSJob> MakeLogJob(SLogChoice const& choice);
std::unique_ptr<CCVSJob> MakeStatusJob(SStatusChoice const& choice);
std::unique_ptr<CCVSJob> MakeAnnotateJob(SAnnotateChoice const& choice);
// The log pass of an annotation ("-l" when not recursive); null without one.
std::unique_ptr<CCVSJob> MakeAnnotateLogJob(SAnnotateChoice const& choice);
// "-l" when not recursive, then "-a action" per checked box (edit, unedit,
// commit), or "-a none" when none is; the actions only for add and remove.
std::unique_ptr<CCVSJob> MakeWatchJob(SWatchChoice const& choice);
// The job of an edit or unedit: "-l" when not recursive (the files of the
// selected folders' subfolders are not announced either).
std::unique_ptr<CCVSJob> MakeEditJob(SWatchChoice const& choice);
// The subcommand of a watch: "add", "remove", "on" or "off".
char const* WatchSubcommand(EWatchAction action);
// The temporary watches of an edit: the letters E, U and C of the checked
// boxes, in that order; empty for an unedit.
std::string EditWatches(SWatchChoice const& choice);

// What the user interface supplies. A dialog gets the choice with the
// defaults and gives false on Cancel; without a dialog the command form with
// options does nothing.
struct SInfoHooks {
    std::function<bool(CCVSSession& session, SLogChoice& choice)> logDialog;
    std::function<bool(CCVSSession& session, SStatusChoice& choice)> statusDialog;
    std::function<bool(CCVSSession& session, SAnnotateChoice& choice)> annotateDialog;
    // `editDialog`: the edit/unedit dialog, else the watch dialog.
    std::function<bool(CCVSSession& session, SWatchChoice& choice, bool editDialog)> watchDialog;
    // The preferences: tab width of the documents, and whether the raw output
    // of log and annotate goes to the message log.
    std::function<unsigned short()> tabWidth;
    std::function<bool()> rawOutput;
};
SInfoHooks& InfoHooks();

// The preferences through the hooks, for every operation that makes a
// document: the tab width (4 when unset or not positive), and whether the
// server's output goes to the message log as it comes.
unsigned short DocumentTabWidth();
bool RawServerOutput();

// Start the operations on the session's marked selection once the choice is
// made; whether a thread started. An unedit asks first when files would
// lose changes.
bool StartLog(CCVSSession& session, SLogChoice const& choice);
bool StartStatus(CCVSSession& session, SStatusChoice const& choice);
bool StartAnnotate(CCVSSession& session, SAnnotateChoice const& choice);
bool StartWatch(CCVSSession& session, SWatchChoice const& choice);
bool StartEditUnedit(CCVSSession& session, SWatchChoice const& choice);
