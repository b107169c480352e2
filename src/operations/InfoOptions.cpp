/*
 * Turns the choices of the log, status, annotate, watch and edit/unedit dialogs into "Argument"
 * request lines of a CCVSJob, and starts the matching operation thread on a session. Each
 * Make...Job function collects lines in a vector and hands them to JobOf. A null job, whether from
 * a refused text or a refused line, stops the Start... function before any thread exists. Texts
 * the user typed are trimmed, skipped when empty, and checked by FitsRequest, which alerts the
 * user itself. The tab width and raw-output preferences come through the process-wide InfoHooks,
 * with fallbacks when a hook is not installed.
 */
#include "operations/InfoOptions.h"

#include <vector>

#include "engine/CVSJob.h"
#include "foundation/Log.h"
#include "operations/CVSAnnotate.h"
#include "operations/CVSEditUnedit.h"
#include "operations/CVSLog.h"
#include "operations/CVSStatus.h"
#include "operations/CVSWatch.h"
#include "session/CVSSession.h"

namespace {

// A text typed into a dialog without the blanks around it.
std::string Trimmed(std::string const& text)
{
    // Only spaces and tabs count as blanks, so "  1.2\t" becomes "1.2". A text of nothing but
    // blanks gives the empty string, which every caller treats as "not given".
    size_t const first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    size_t const last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The text goes into a request line of its own: a line break in it would
// start requests of the user's making, and the server reads no further
// than a NUL.
bool FitsRequest(std::string const& text)
{
    // The byte is read as unsigned, so bytes 0x80 to 0xFF pass. Only 0x00 to 0x1F and 0x7F are
    // refused.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) {
            // The alert shows a copy with each control byte turned into '?', so the alert text
            // itself holds no line break.
            std::string shown = text;
            for (char& s : shown)
                if (static_cast<unsigned char>(s) < 0x20 || s == 0x7F)
                    s = '?';
            GAlert(kAlertStop,
                   "\xD2%s\xD3 cannot be sent to the CVS server: it holds a line break or another "
                   "control character.",
                   shown.c_str());
            return false;
        }
    return true;
}

// Lines go into the job in order. The first line AddLine refuses drops the whole job and returns
// null, without an alert, so no partial job is ever returned.
std::unique_ptr<CCVSJob> JobOf(std::vector<std::string> const& lines)
{
    auto job = std::make_unique<CCVSJob>();
    for (auto const& line : lines)
        if (!job->AddLine(CString(line.c_str())))
            return nullptr;
    return job;
}

} // namespace

unsigned short DocumentTabWidth()
{
    // An unset hook gives 4. A hook that returns 0 gives 4 as well, by the check that follows.
    unsigned short const w = InfoHooks().tabWidth ? InfoHooks().tabWidth() : 4;
    return w > 0 ? w : 4;
}

bool RawServerOutput()
{
    // False when the user interface installed no hook.
    return InfoHooks().rawOutput && InfoHooks().rawOutput();
}

// Edit dialog: only kAdd (edit) enables the boxes. Watch dialog: add and remove enable them. On
// and off never do.
bool WatchNotificationsEnabled(EWatchAction action, bool editDialog)
{
    if (editDialog)
        return action == EWatchAction::kAdd;
    return action == EWatchAction::kAdd || action == EWatchAction::kRemove;
}

std::unique_ptr<CCVSJob> MakeLogJob(SLogChoice const& choice)
{
    std::vector<std::string> lines;
    // Each builder sends "-l" only when the choice is not recursive; a recursive choice adds
    // nothing.
    if (!choice.recursive)
        lines.emplace_back("Argument -l\n");
    if (!choice.tags)
        lines.emplace_back("Argument -N\n");
    if (!choice.comments)
        lines.emplace_back("Argument -h\n");
    // The option and its value are one argument: "-r1.2:1.4".
    for (auto const& [option, text] : {std::pair<char const*, std::string const&>{"-r", choice.revisions},
                                       {"-d", choice.dates},
                                       {"-w", choice.users}}) {
        // A non-empty text becomes one argument, with the option glued to it: revisions " 1.2:1.4
        // " gives "Argument -r1.2:1.4". A control byte in any of the three texts alerts and drops
        // the whole job.
        std::string const value = Trimmed(text);
        if (value.empty())
            continue;
        if (!FitsRequest(value))
            return nullptr;
        lines.push_back(std::string("Argument ") + option + value + "\n");
    }
    return JobOf(lines);
}

// Takes no typed text, so it is null only when AddLine refuses a line. Tags work the other way
// round from the log: here "-v" is sent when tags are on, while the log sends "-N" when they are
// off.
std::unique_ptr<CCVSJob> MakeStatusJob(SStatusChoice const& choice)
{
    std::vector<std::string> lines;
    if (!choice.recursive)
        lines.emplace_back("Argument -l\n");
    if (choice.tags)
        lines.emplace_back("Argument -v\n");
    return JobOf(lines);
}

std::unique_ptr<CCVSJob> MakeAnnotateJob(SAnnotateChoice const& choice)
{
    std::vector<std::string> lines;
    if (!choice.recursive)
        lines.emplace_back("Argument -l\n");
    if (choice.recentIfMissing)
        lines.emplace_back("Argument -f\n");
    std::string const revision = Trimmed(choice.revision);
    if (!revision.empty()) {
        if (!FitsRequest(revision))
            return nullptr;
        // Unlike the log, the option and the value travel as two arguments. Revision "rel1", not
        // by date, gives "Argument -r" followed by "Argument rel1".
        lines.emplace_back(choice.byDate ? "Argument -D\n" : "Argument -r\n");
        lines.push_back("Argument " + revision + "\n");
    }
    return JobOf(lines);
}

std::unique_ptr<CCVSJob> MakeAnnotateLogJob(SAnnotateChoice const& choice)
{
    // Null here means "no log pass". StartAnnotate passes that null through to CCVSAnnotate
    // instead of treating it as a failure.
    if (!choice.withLog)
        return nullptr;
    std::vector<std::string> lines;
    if (!choice.recursive)
        lines.emplace_back("Argument -l\n");
    return JobOf(lines);
}

std::unique_ptr<CCVSJob> MakeWatchJob(SWatchChoice const& choice)
{
    std::vector<std::string> lines;
    if (!choice.recursive)
        lines.emplace_back("Argument -l\n");
    // On and off send no notification options: their job holds at most "-l".
    if (WatchNotificationsEnabled(choice.action, false)) {
        bool any = false;
        for (auto const& [on, word] :
             {std::pair{choice.edit, "edit"}, {choice.unedit, "unedit"}, {choice.commit, "commit"}})
            if (on) {
                // Each checked box adds its own "-a" pair. Edit and commit checked gives "-a edit
                // -a commit".
                lines.emplace_back("Argument -a\n");
                lines.push_back(std::string("Argument ") + word + "\n");
                any = true;
            }
        // With every box cleared, "-a none" is still sent, so an add or remove always names its
        // set of actions.
        if (!any) {
            lines.emplace_back("Argument -a\n");
            lines.emplace_back("Argument none\n");
        }
    }
    return JobOf(lines);
}

std::unique_ptr<CCVSJob> MakeEditJob(SWatchChoice const& choice)
{
    std::vector<std::string> lines;
    if (!choice.recursive)
        lines.emplace_back("Argument -l\n");
    return JobOf(lines);
}

// kAdd, and any value outside the four named actions, give "add".
char const* WatchSubcommand(EWatchAction action)
{
    switch (action) {
    case EWatchAction::kRemove:
        return "remove";
    case EWatchAction::kOn:
        return "on";
    case EWatchAction::kOff:
        return "off";
    default:
        return "add";
    }
}

// Letters come only when the action is kAdd. Edit and commit checked gives "EC". Remove (unedit)
// gives the empty string.
std::string EditWatches(SWatchChoice const& choice)
{
    std::string watches;
    if (!WatchNotificationsEnabled(choice.action, true))
        return watches;
    if (choice.edit)
        watches += 'E';
    if (choice.unedit)
        watches += 'U';
    if (choice.commit)
        watches += 'C';
    return watches;
}

// A function-local static, made on first call and shared by every caller. The user interface fills
// in its members.
SInfoHooks& InfoHooks()
{
    static SInfoHooks hooks;
    return hooks;
}

bool StartLog(CCVSSession& session, SLogChoice const& choice)
{
    std::unique_ptr<CCVSJob> job = MakeLogJob(choice);
    if (!job)
        return false;
    // release hands the raw job to the thread's constructor. This function keeps no pointer to the
    // job or the thread after Resume.
    auto* thread = new CCVSLog(&session, job.release(), session.OperationProfile(), choice.skipWithoutRevisions,
                               DocumentTabWidth(), RawServerOutput());
    thread->Resume();
    return true;
}

bool StartStatus(CCVSSession& session, SStatusChoice const& choice)
{
    std::unique_ptr<CCVSJob> job = MakeStatusJob(choice);
    if (!job)
        return false;
    auto* thread =
        new CCVSStatus(&session, job.release(), session.OperationProfile(), nullptr, nullptr, choice.logOutput);
    thread->Resume();
    return true;
}

bool StartAnnotate(CCVSSession& session, SAnnotateChoice const& choice)
{
    std::unique_ptr<CCVSJob> job = MakeAnnotateJob(choice);
    if (!job)
        return false;
    // May be null when the choice asks for no log pass; releasing an empty pointer passes null on.
    std::unique_ptr<CCVSJob> logJob = MakeAnnotateLogJob(choice);
    auto* thread = new CCVSAnnotate(&session, job.release(), logJob.release(), session.OperationProfile(),
                                    DocumentTabWidth(), RawServerOutput());
    thread->Resume();
    return true;
}

bool StartWatch(CCVSSession& session, SWatchChoice const& choice)
{
    std::unique_ptr<CCVSJob> job = MakeWatchJob(choice);
    if (!job)
        return false;
    auto* thread = new CCVSWatch(&session, job.release(), session.OperationProfile(), WatchSubcommand(choice.action));
    thread->Resume();
    return true;
}

bool StartEditUnedit(CCVSSession& session, SWatchChoice const& choice)
{
    // Only add (edit) and remove (unedit) are valid here. On and off return false without starting
    // anything.
    bool const edit = choice.action == EWatchAction::kAdd;
    if (!edit && choice.action != EWatchAction::kRemove)
        return false;
    // The confirmation is asked only for an unedit, after the action check and before any job is
    // built. A refusal returns false.
    if (!edit && !session.ConfirmUnedit())
        return false;
    std::unique_ptr<CCVSJob> job = MakeEditJob(choice);
    if (!job)
        return false;
    // Holds the letters E, U and C of the checked boxes for an edit, and is empty for an unedit.
    // It lives until the function returns.
    std::string const watches = EditWatches(choice);
    // "E" or "U" tells the thread whether this is an edit or an unedit.
    auto* thread = new CCVSEditUnedit(&session, job.release(), session.OperationProfile(), edit ? "E" : "U",
                                      watches.c_str(), choice.recursive);
    thread->Resume();
    return true;
}
