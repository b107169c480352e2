/*
 * Holds the operations' commands, each with an obey and a status function, found by the command's
 * BaseCommand value. Sessions pass their commands through ObeyCommand and FindCommandStatus, which
 * return false for a command never entered.
 */
#include "session/SessionCommandTable.h"

#include <utility>

void CSessionCommandTable::Enter(long command, ObeyFunc obey, StatusFunc status)
{
    // Entering a command again replaces its functions, so each command keeps one entry.
    for (SEntry& e : mEntries) {
        if (e.command == command) {
            e.obey = std::move(obey);
            e.status = std::move(status);
            return;
        }
    }
    mEntries.push_back({command, std::move(obey), std::move(status)});
}

CSessionCommandTable::SEntry const* CSessionCommandTable::Find(long command) const
{
    for (SEntry const& e : mEntries) {
        if (e.command == command)
            return &e;
    }
    return nullptr;
}

bool CSessionCommandTable::ObeyCommand(CCVSSession& session, long command) const
{
    SEntry const* e = Find(CCommander::BaseCommand(command));
    if (!e)
        return false;
    // An entry without an obey function still counts as handled.
    if (e->obey)
        e->obey(session, command);
    return true;
}

bool CSessionCommandTable::FindCommandStatus(CCVSSession& session, long command, SCommandStatus& status) const
{
    SEntry const* e = Find(CCommander::BaseCommand(command));
    if (!e)
        return false;
    if (e->status)
        e->status(session, command, status);
    else
        status.enabled = true;
    return true;
}

CSessionCommandTable& SessionCommands()
{
    // Made on the first call; every caller shares this one table.
    static CSessionCommandTable table;
    return table;
}
