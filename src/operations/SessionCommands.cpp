#include "operations/SessionCommands.h"

#include "operations/ChangeCommands.h"
#include "session/SessionCommandTable.h"

void EnterSessionCommands(CSessionCommandTable& table)
{
    EnterChangeCommands(table);
}
