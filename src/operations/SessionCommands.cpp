/*
 * Fills the session command table by calling each operation group's Enter function once, in the
 * order shown.
 */
#include "operations/SessionCommands.h"

#include "operations/ChangeCommands.h"
#include "operations/DiffOptions.h"
#include "operations/InfoCommands.h"
#include "operations/TagReleaseCommands.h"
#include "operations/UpdateOptions.h"
#include "session/SessionCommandTable.h"

void EnterSessionCommands(CSessionCommandTable& table)
{
    EnterUpdateCommands(table);
    EnterChangeCommands(table);
    EnterInfoCommands(table);
    EnterTagReleaseCommands(table);
    EnterDiffCommands(table);
}
