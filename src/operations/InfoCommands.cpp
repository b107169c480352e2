#include "operations/InfoCommands.h"

#include "engine/CVSJob.h"
#include "foundation/CommandNumbers.h"
#include "operations/CVSAnnotate.h"
#include "operations/CVSEditUnedit.h"
#include "operations/CVSEditors.h"
#include "operations/CVSLog.h"
#include "operations/CVSStatus.h"
#include "operations/CVSWatch.h"
#include "operations/CVSWatchers.h"
#include "session/CVSSession.h"
#include "session/SessionCommandTable.h"

namespace {

CCVSJob* JobWith(std::initializer_list<char const*> lines)
{
    auto* job = new CCVSJob;
    for (char const* l : lines)
        job->AddLine(CString(l));
    return job;
}

template <class T, class... Args>
void Start(CCVSSession& session, CCVSJob* job, Args&&... args)
{
    auto* thread = new T(&session, job, session.OperationProfile(), std::forward<Args>(args)...);
    thread->Resume();
}

} // namespace

void EnterInfoCommands(CSessionCommandTable& table)
{
    // The option variants run with the defaults the plain commands use.
    table.Enter(kCmdLog, [](CCVSSession& s, long) { Start<CCVSLog>(s, new CCVSJob); });
    table.Enter(kCmdStatus, [](CCVSSession& s, long) { Start<CCVSStatus>(s, JobWith({"Argument -v\n"})); });
    table.Enter(kCmdServerStatus,
                [](CCVSSession& s, long) { Start<CCVSStatus>(s, new CCVSJob, new CCVSJob, new CCVSJob, false); });
    table.Enter(kCmdAnnotate, [](CCVSSession& s, long) {
        auto* thread = new CCVSAnnotate(&s, new CCVSJob, new CCVSJob, s.OperationProfile());
        thread->Resume();
    });
    table.Enter(kCmdEdit, [](CCVSSession& s, long) { Start<CCVSEditUnedit>(s, new CCVSJob, "E", "EUC"); });
    // The session has asked before an unedit that loses changes.
    table.Enter(kCmdUnedit, [](CCVSSession& s, long) { Start<CCVSEditUnedit>(s, new CCVSJob, "U", "EUC"); });
    // The quick forms watch all three actions.
    for (long command : {kCmdWatchAdd, kCmdWatchRemove})
        table.Enter(command, [](CCVSSession& s, long c) {
            Start<CCVSWatch>(s,
                             JobWith({"Argument -a\n", "Argument edit\n", "Argument -a\n", "Argument unedit\n",
                                      "Argument -a\n", "Argument commit\n"}),
                             CCommander::BaseCommand(c) == kCmdWatchAdd ? "add" : "remove");
        });
    table.Enter(kCmdEditors, [](CCVSSession& s, long) { Start<CCVSEditors>(s, new CCVSJob); });
    table.Enter(kCmdWatchers, [](CCVSSession& s, long) { Start<CCVSWatchers>(s, new CCVSJob); });
}
