#include "operations/SessionCommands.h"

#include "session/SessionCommandTable.h"

void EnterSessionCommands(CSessionCommandTable& table)
{
    // No operation works on a session yet; their entries go here.
    (void)table;
}
