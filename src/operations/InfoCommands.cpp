/*
 * Enters the log, status, annotate, edit and watch commands into the session's command table. The
 * Obey template serves every command whose form with options shows a dialog. It picks the dialog
 * from InfoHooks through a member pointer, then passes the choice to that command's start
 * function. Start builds a thread with the session's operation profile and resumes it, and the
 * commands without a dialog call it directly.
 */
#include "operations/InfoCommands.h"

#include <functional>

#include "engine/CVSJob.h"
#include "foundation/CommandNumbers.h"
#include "operations/CVSAnnotate.h"
#include "operations/CVSEditUnedit.h"
#include "operations/CVSEditors.h"
#include "operations/CVSLog.h"
#include "operations/CVSStatus.h"
#include "operations/CVSWatch.h"
#include "operations/CVSWatchers.h"
#include "operations/InfoOptions.h"
#include "session/CVSSession.h"
#include "session/SessionCommandTable.h"

namespace {

template <class T, class... Args>
void Start(CCVSSession& session, CCVSJob* job, Args&&... args)
{
    // The thread is resumed at once and the pointer is not kept here.
    auto* thread = new T(&session, job, session.OperationProfile(), std::forward<Args>(args)...);
    thread->Resume();
}

bool WithOptions(long command)
{
    // Only the flag is used; the base command number itself is dropped.
    bool option = false;
    CCommander::BaseCommand(command, &option);
    return option;
}

// The form with options shows the command's dialog; the plain form runs with
// the dialog's defaults.
template <class Choice>
void Obey(CCVSSession& session, long command, std::function<bool(CCVSSession&, Choice&)> SInfoHooks::*dialog,
          bool (*start)(CCVSSession&, Choice const&))
{
    Choice choice;
    // An empty hook ends the command just as Cancel does; the plain form never shows the dialog.
    if (WithOptions(command) && (!(InfoHooks().*dialog) || !(InfoHooks().*dialog)(session, choice)))
        return;
    start(session, choice);
}

void ObeyWatchDialog(CCVSSession& session, bool editDialog)
{
    // These commands always show the dialog: with no hook installed, or on Cancel, they do
    // nothing.
    SWatchChoice choice;
    if (!InfoHooks().watchDialog || !InfoHooks().watchDialog(session, choice, editDialog))
        return;
    if (editDialog)
        StartEditUnedit(session, choice);
    else
        StartWatch(session, choice);
}

} // namespace

void EnterInfoCommands(CSessionCommandTable& table)
{
    table.Enter(kCmdLog, [](CCVSSession& s, long c) { Obey(s, c, &SInfoHooks::logDialog, StartLog); });
    table.Enter(kCmdStatus, [](CCVSSession& s, long c) { Obey(s, c, &SInfoHooks::statusDialog, StartStatus); });
    // Server status runs without a dialog, on three empty jobs.
    table.Enter(kCmdServerStatus,
                [](CCVSSession& s, long) { Start<CCVSStatus>(s, new CCVSJob, new CCVSJob, new CCVSJob, false); });
    table.Enter(kCmdAnnotate, [](CCVSSession& s, long c) {
        // A window that sends the command may name the revision to annotate.
        SAnnotateChoice choice;
        // A revision of "-" from a window leaves the choice at its default.
        if (SCommandParameters const* p = s.CommandParameters(); p && p->rev1 != "-")
            choice.revision = p->rev1;
        if (WithOptions(c) && (!InfoHooks().annotateDialog || !InfoHooks().annotateDialog(s, choice)))
            return;
        StartAnnotate(s, choice);
    });
    table.Enter(kCmdEditUneditDialog, [](CCVSSession& s, long) { ObeyWatchDialog(s, true); });
    table.Enter(kCmdWatchDialog, [](CCVSSession& s, long) { ObeyWatchDialog(s, false); });
    // The quick forms (with options or not) announce all three temporary watches.
    table.Enter(kCmdEdit, [](CCVSSession& s, long) { Start<CCVSEditUnedit>(s, new CCVSJob, "E", "EUC"); });
    // The session has asked before an unedit that loses changes.
    table.Enter(kCmdUnedit, [](CCVSSession& s, long) { Start<CCVSEditUnedit>(s, new CCVSJob, "U", "EUC"); });
    // The quick forms watch all three actions.
    for (long command : {kCmdWatchAdd, kCmdWatchRemove})
        table.Enter(command, [](CCVSSession& s, long c) {
            SWatchChoice choice;
            // The lambda has no captures, so it tells add from remove by the base of the command
            // number it receives.
            choice.action = CCommander::BaseCommand(c) == kCmdWatchAdd ? EWatchAction::kAdd : EWatchAction::kRemove;
            StartWatch(s, choice);
        });
    // Editors and watchers run without a dialog, on an empty job.
    table.Enter(kCmdEditors, [](CCVSSession& s, long) { Start<CCVSEditors>(s, new CCVSJob); });
    table.Enter(kCmdWatchers, [](CCVSSession& s, long) { Start<CCVSWatchers>(s, new CCVSJob); });
}
