/*
 * Builds the description of the application's menus: each menu has a title, its items in order and
 * a flag saying whether it is the window menu. Every item pairs a command number with its text and
 * an optional shortcut. MenuTable creates the table on its first call and gives the same table to
 * every later caller.
 */
#include "app/Commands.h"

// Returns a reference to one shared, unchangeable table. Callers need not copy or free it, and it
// stays valid until the program ends.
std::vector<SMenuDesc> const& MenuTable()
{
    // A function-local static is built once, on the first call, and C++ makes that first build
    // thread-safe. An entry with kCmdNothing and null text and shortcut marks a separator. An
    // option variant is its base command plus 100 (kCmdUpdate + 100) and comes right after its
    // base. The trailing true on the Window menu sets windowMenu.
    static std::vector<SMenuDesc> const table = {
        {"File",
         {
             {kCmdOpen, "Open Sandbox\xC9", "Ctrl+O"},
             {kCmdClose, "Close", "Ctrl+W"},
             {kCmdNothing, nullptr, nullptr},
             {kCmdCheckout, "Check Out\xC9", nullptr},
             {kCmdExport, "Export\xC9", nullptr},
             {kCmdImport, "Import\xC9", nullptr},
             {kCmdListModules, "List Modules\xC9", nullptr},
             {kCmdNothing, nullptr, nullptr},
             {kCmdSaveLog, "Save Log", "Ctrl+S"},
             {kCmdPageSetup, "Page Setup\xC9", nullptr},
             {kCmdPrint, "Print\xC9", "Ctrl+P"},
             {kCmdNothing, nullptr, nullptr},
             {kCmdQuit, "Quit", "Ctrl+Q"},
         }},
        {"Edit",
         {
             {kCmdCopy, "Copy", "Ctrl+C"},
             {kCmdPaste, "Paste", "Ctrl+V"},
             {kCmdNothing, nullptr, nullptr},
             {kCmdSearchDirection, "Search Backwards", nullptr},
             {kCmdNothing, nullptr, nullptr},
             {kCmdLogin, "Login Profiles\xC9", nullptr},
             {kCmdPreferences, "Preferences\xC9", "Ctrl+,"},
         }},
        {"CVS",
         {
             {kCmdUpdate, "Update", "Ctrl+U"},
             {kCmdUpdate + 100, "Update\xC9", "Ctrl+Shift+U"},
             {kCmdCommit, "Commit", "Ctrl+K"},
             {kCmdCommit + 100, "Commit\xC9", "Ctrl+Shift+K"},
             {kCmdDiff, "Diff", "Ctrl+D"},
             {kCmdDiff + 100, "Diff\xC9", "Ctrl+Shift+D"},
             {kCmdLog, "Log", "Ctrl+L"},
             {kCmdLog + 100, "Log\xC9", "Ctrl+Shift+L"},
             {kCmdStatus, "Status", nullptr},
             {kCmdStatus + 100, "Status\xC9", nullptr},
             {kCmdNothing, nullptr, nullptr},
             {kCmdRescan, "Rescan", "Ctrl+R"},
             {kCmdStop, "Stop Operation", "Ctrl+."},
         }},
        {"Results",
         {
             {kCmdNextHilit, "Next", "Ctrl+]"},
             {kCmdPreviousHilit, "Previous", "Ctrl+["},
             {kCmdNextBlock, "Next Block", "Ctrl+Alt+]"},
             {kCmdPreviousBlock, "Previous Block", "Ctrl+Alt+["},
             {kCmdNothing, nullptr, nullptr},
             {kCmdDiffFromSelected, "Diff From Selected Revision", nullptr},
             {kCmdDiffToSelected, "Diff To Selected Revision", nullptr},
             {kCmdSwapDiffRevisions, "Swap Diff Revisions", nullptr},
         }},
        {"Window",
         {
             {kCmdConsole, "Message Log", "Ctrl+1"},
             {kCmdCommentWindow, "Comment", "Ctrl+2"},
             {kCmdInspector, "Show Inspector", "Ctrl+I"},
         },
         true},
        {"Help",
         {
             {kCmdAbout, "About Fennelwright", nullptr},
             {kCmdAboutText, "Show Start-up Report", nullptr},
         }},
    };
    // Each call returns this same object, so a change made through a const_cast would be seen by
    // every caller.
    return table;
}
