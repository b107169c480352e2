#include "operations/SessionCommands.h"

#include "operations/InfoCommands.h"
#include "session/SessionCommandTable.h"

void EnterSessionCommands(CSessionCommandTable& table)
{
    EnterInfoCommands(table);
}
