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
    kCmdSearchDirection = 911,
    kCmdStop = 920,
    kCmdInspector = 929,

    kCmdUpdate = 1003,
    kCmdCommit = 1004,
    kCmdDiff = 1005,
    kCmdLog = 1006,
    kCmdStatus = 1007,
    kCmdExport = 1012,
    kCmdImport = 1013,
    kCmdListModules = 1014,
    kCmdCheckout = 1016,

    kCmdRescan = 2001,
    kCmdSaveLog = 2002,
    kCmdAboutText = 4001,
};
