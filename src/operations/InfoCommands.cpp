#include "operations/InfoCommands.h"

#include "engine/CVSJob.h"
#include "foundation/CommandNumbers.h"
#include "operations/CVSAnnotate.h"
#include "operations/CVSEditors.h"
#include "operations/CVSLog.h"
#include "operations/CVSStatus.h"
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
    table.Enter(kCmdEditors, [](CCVSSession& s, long) { Start<CCVSEditors>(s, new CCVSJob); });
    table.Enter(kCmdWatchers, [](CCVSSession& s, long) { Start<CCVSWatchers>(s, new CCVSJob); });
}
