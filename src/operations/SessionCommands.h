#pragma once
// The operations' side of the session command table: each operation that
// works on a session (update, commit, diff, log, status ...) enters its
// command numbers here, with the function that starts it and the rule for
// when its menu item is enabled. The application calls this once at start-up.

class CSessionCommandTable;

void EnterSessionCommands(CSessionCommandTable& table);
