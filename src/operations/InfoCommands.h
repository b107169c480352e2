#pragma once
// The session commands that ask the server about the selection without
// changing it (log, status, annotate) and those of edits and watches.

class CSessionCommandTable;

void EnterInfoCommands(CSessionCommandTable& table);
