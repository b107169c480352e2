/*
 * Registers the commit, add and remove commands in the session's command table and runs them
 * through the dialogs the user interface installs with SetChangeDialogs. Each command asks its
 * dialog, checks the message with CheckComment, and hands the answer to StartCommit, StartAdd or
 * StartRemove. Those build a CCVSJob of request lines and start the matching thread. While no
 * dialogs are installed the table entries do nothing, but the Start functions still work with a
 * choice given directly.
 */
#include "operations/ChangeCommands.h"

#include <memory>

#include "engine/CVSJob.h"
#include "foundation/CommandNumbers.h"
#include "foundation/Log.h"
#include "operations/CVSAdd.h"
#include "operations/CVSCheckin.h"
#include "operations/CVSRemove.h"
#include "operations/LogMessage.h"
#include "session/CVSSession.h"
#include "session/SessionCommandTable.h"

namespace {

// Not owned here; stays null until SetChangeDialogs is called, and while null, Commit, Add and
// Remove return at once.
CChangeDialogs* sDialogs = nullptr;

std::unique_ptr<CCVSJob> NewJob()
{
    auto job = std::make_unique<CCVSJob>();
    // With dialogs installed, jobs take the preference file typers; otherwise the job keeps its
    // own defaults.
    if (sDialogs)
        job->Typers() = sDialogs->Typers();
    return job;
}

long Encoding()
{
    // Without dialogs this gives -1, the same value the default CommentEncoding returns.
    return sDialogs ? sDialogs->CommentEncoding() : -1;
}

void Commit(CCVSSession& session)
{
    if (!sDialogs)
        return;
    SCommitChoice choice;
    // `choice` is passed by reference, so each new round of the dialog shows what the user entered
    // before.
    do {
        if (!sDialogs->CommitDialog(session, choice))
            return;
    } while (!CheckComment(choice.message, "commit"));
    if (StartCommit(session, choice))
        sDialogs->MessageSent(choice.message);
}

void Add(CCVSSession& session)
{
    if (!sDialogs)
        return;
    SAddChoice choice;
    CCVSVInfTree* parent = nullptr;
    // The command needs a selection and its parent folder; a count of zero or a null parent ends
    // it before any dialog shows.
    if (session.GetCVSAddSelection(&parent) == 0 || !parent)
        return;
    for (;;) {
        if (!sDialogs->AddDialog(session, choice))
            return;
        if (!CheckComment(choice.message, "add"))
            continue;
        // Starts at 3 so the check list is shown at least once. An answer of 3 tests again with
        // the current choice; 1 leaves both loops and starts the add; any other answer returns to
        // the add dialog.
        int answer = 3;
        while (answer == 3) {
            // A fresh owning array for each test, so entries from an earlier round never pile up.
            TPtrArray<CFileTyperTestEntry> entries(kPArrOwning);
            AddItemsTest(parent, sDialogs->Typers(), choice.storage, choice.keyword, entries);
            answer = sDialogs->AddCheckList(entries);
        }
        if (answer == 1)
            break;
    }
    if (StartAdd(session, choice))
        sDialogs->MessageSent(choice.message);
}

void Remove(CCVSSession& session)
{
    bool recursive = true;
    if (sDialogs && sDialogs->RemoveDialog(session, recursive))
        StartRemove(session, recursive);
}

} // namespace

void SetChangeDialogs(CChangeDialogs* dialogs)
{
    sDialogs = dialogs;
}

CChangeDialogs* ChangeDialogs()
{
    return sDialogs;
}

bool StartCommit(CCVSSession& session, SCommitChoice const& choice)
{
    std::unique_ptr<CCVSJob> job = NewJob();
    if (!choice.recursive)
        job->AddLine("Argument -l\n");
    if (choice.force)
        job->AddLine("Argument -f\n");
    // A new-revision flag with empty text sends no "-r", and it does not make every file go with
    // its contents.
    bool const renumber = choice.newRevision && !choice.revision.empty();
    if (renumber) {
        // The revision goes into a request line of its own; a line break in
        // it would start requests of the user's making.
        if (!IsRequestSafe(choice.revision) || choice.revision[0] == '-') {
            // The job is still held by the unique_ptr, so this refusal frees it and nothing is
            // sent.
            GAlert(kAlertStop, "\xD2%s\xD3 is not a revision number.", choice.revision.c_str());
            return false;
        }
        job->AddLine("Argument -r\n");
        job->AddLine(CString(("Argument " + choice.revision + "\n").c_str()));
    }
    // Job lines are complete only once the comment is added; if that fails, the job is freed and
    // no thread starts.
    if (!AddComment(*job, choice.message, "commit", Encoding()))
        return false;
    // A forced or renumbered commit makes the server read every file it
    // commits, changed or not: all of them go with their contents.
    auto* thread = new CCVSCheckin(&session, job.release(), session.OperationProfile(), choice.force || renumber);
    // The job is released only after every check has passed, so each earlier return frees it.
    thread->Resume();
    return true;
}

bool StartAdd(CCVSSession& session, SAddChoice const& choice)
{
    std::unique_ptr<CCVSJob> job = NewJob();
    if (!AddComment(*job, choice.message, "add", Encoding()))
        return false;
    auto* thread = new CCVSAdd(&session, job.release(), session.OperationProfile(), choice.storage, choice.keyword);
    thread->Resume();
    return true;
}

bool StartRemove(CCVSSession& session, bool recursive)
{
    std::unique_ptr<CCVSJob> job = NewJob();
    if (!recursive)
        job->AddLine("Argument -l\n");
    auto* thread = new CCVSRemove(&session, job.release(), session.OperationProfile());
    thread->Resume();
    // This always reports a start: the remove has no checks that can refuse it.
    return true;
}

void EnterChangeCommands(CSessionCommandTable& table)
{
    // The command number is ignored: the plain form and the form with options run the same dialog.
    table.Enter(kCmdCommit, [](CCVSSession& s, long) { Commit(s); });
    table.Enter(kCmdAdd, [](CCVSSession& s, long) { Add(s); });
    table.Enter(kCmdRemove, [](CCVSSession& s, long) { Remove(s); });
}
