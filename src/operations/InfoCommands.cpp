#include "operations/InfoCommands.h"

#include "engine/CVSJob.h"
#include "foundation/CommandNumbers.h"
#include "operations/CVSLog.h"
#include "session/CVSSession.h"
#include "session/SessionCommandTable.h"

namespace {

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
}
