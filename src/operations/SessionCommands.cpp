#include "operations/SessionCommands.h"

#include "operations/InfoCommands.h"
#include "operations/UpdateOptions.h"
#include "session/SessionCommandTable.h"

void EnterSessionCommands(CSessionCommandTable& table)
{
    EnterUpdateCommands(table);
    EnterInfoCommands(table);
}
