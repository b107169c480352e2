#pragma once
// The session commands that ask the server about the selection without
// changing it (log, status, annotate) and those of edits and watches. The
// forms with options of log, status and annotate, and the watch and
// edit/unedit commands, ask their dialogs through InfoHooks (InfoOptions.h).

class CSessionCommandTable;

void EnterInfoCommands(CSessionCommandTable& table);
