#pragma once
// Which commands a result window answers and when they are enabled. Free of
// Qt: the window asks here and acts.
//
// A result window steps through its document (909, 910, and for diffs,
// conflicts and annotations the block steps 916, 917) and hands the sandbox
// commands that make sense for one file on to its session with its file (all
// but moving to the trash and checking out a selection). The rules for a
// command handed on are those of the session for a selection of just that
// file. While an operation of the session runs, only the stepping
// commands (and the log window's swap, 923) stay enabled.

#include "platform/framework/Commander.h"

#include <string>

class CCVSVInfTree;

enum class EInfoCommand {
    kNotMine,  // the window's ordinary handling (close, window menu, ...)
    kNavigate, // 909, 910, 916, 917
    kPassOn,   // to the session, with the window's file
    kNever,    // listed as never enabled in a result window
};

// "Diff", "Conflict", "Revision", "Highlit Annotation", or "???".
char const* ResultKindWord(short kind);

// What kind of command this is for a result window (1101-1199 count as
// 1001-1099).
EInfoCommand ClassifyInfoCommand(long command);

// The status of a result window's command: `node` is the window's file in its
// session's tree (null when it has none), `operationRuns` whether an
// operation of the session runs. False when the command is not the window's
// (then the status is untouched).
bool InfoCommandStatus(long command, short kind, CCVSVInfTree const* node, bool operationRuns, SCommandStatus& status);
