#include "session/CVSSession.h"

#include "session/SessionCommandTable.h"

CCVSSession::CCVSSession(CSessionCommandTable const& table, CCommander* super) : CCommander(super), mTable(table)
{
}

bool CCVSSession::ObeyCommand(long command, void* param)
{
    if (mTable.ObeyCommand(*this, command))
        return true;
    return CCommander::ObeyCommand(command, param);
}

void CCVSSession::FindCommandStatus(long command, SCommandStatus& status)
{
    if (mTable.FindCommandStatus(*this, command, status))
        return;
    CCommander::FindCommandStatus(command, status);
}
