#pragma once
// The one menu table every window's menu bar is built from; the command
// numbers are in foundation/CommandNumbers.h. Texts are Mac Roman ("\xC9" is
// the ellipsis). Shortcuts use the portable key sequence form ("Ctrl+O"); an
// option variant (1101-1199) is an item of its own, normally with the Shift
// form of its base's shortcut.

#include <vector>

#include "foundation/CommandNumbers.h"

struct SMenuItemDesc {
    long command;         // kCmdNothing: a separator
    char const* text;     // Mac Roman
    char const* shortcut; // may be null
};

struct SMenuDesc {
    char const* title;
    std::vector<SMenuItemDesc> items;
    bool windowMenu = false; // the window list is appended to it
};

std::vector<SMenuDesc> const& MenuTable();
