#pragma once
// The command numbers of menu items and of the commands behind them. They
// live this low so that every layer that names a command (the session's
// command table, the operations that fill it, the application and the
// windows) sees the same numbers. An option variant of a command is its
// number plus 100 (1101-1199).

enum : long {
    kCmdNothing = 0,
    kCmdAbout = 1,
    kCmdQuit = 2,
    kCmdOpen = 3,
    kCmdClose = 4,
    kCmdPageSetup = 8,
    kCmdPrint = 9,
    kCmdCopy = 13,
    kCmdPaste = 14,
    kCmdPreferences = 27,

    kCmdConsole = 901,
    kCmdLogin = 902,
    kCmdCommentWindow = 903,
    kCmdTouch = 904,
    kCmdShowLog = 905,
    kCmdShowDiff = 906,
    kCmdShowConflicts = 907,
    kCmdMarkResolved = 908,
    kCmdSearchDirection = 911,
    kCmdOpenInDesktop = 912,
    kCmdRevealInDesktop = 913,
    kCmdForgetDiffs = 914,
    kCmdForgetLogs = 915,
    kCmdShowMatching = 918,
    kCmdFilterSettings = 919,
    kCmdStop = 920,
    kCmdReroot = 924,
    kCmdMoveToTrash = 925,
    kCmdHideMatching = 926,
    kCmdShowAnnotation = 927,
    kCmdForgetAnnotations = 928,
    kCmdInspector = 929,

    // The CVS operations on a sandbox (and, without one, 1012-1014, 1016).
    kCmdAdd = 1001,
    kCmdCheckoutSelection = 1002,
    kCmdUpdate = 1003,
    kCmdCommit = 1004,
    kCmdDiff = 1005,
    kCmdLog = 1006,
    kCmdStatus = 1007,
    kCmdTag = 1008,
    kCmdRemove = 1009,
    kCmdRelease = 1010,
    kCmdRetrieve = 1011,
    kCmdExport = 1012,
    kCmdImport = 1013,
    kCmdListModules = 1014,
    kCmdAnnotate = 1015,
    kCmdCheckout = 1016,
    kCmdEditUneditDialog = 1017,
    kCmdEdit = 1018,
    kCmdEditors = 1019,
    kCmdWatchDialog = 1020,
    kCmdWatchers = 1021,
    kCmdUnedit = 1022,
    kCmdWatchAdd = 1023,
    kCmdWatchRemove = 1024,
    kCmdServerStatus = 1025,

    kCmdRescan = 2001,
    kCmdSaveLog = 2002,
    kCmdAboutText = 4001,
    kCmdForgetAllResults = 5001,
};

// The result windows' own commands.
enum : long {
    kCmdNextHilit = 909,
    kCmdPreviousHilit = 910,
    kCmdNextBlock = 916,
    kCmdPreviousBlock = 917,
    kCmdDiffFromSelected = 921,
    kCmdDiffToSelected = 922,
    kCmdSwapDiffRevisions = 923,
};
