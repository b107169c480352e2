#pragma once
// What the sandbox window shows, as text: the cells of a row, the summary of
// a folder, the status fields above the list and the window title. Pure
// functions of the tree, in Mac Roman, so that every byte of them is tested
// without a window system; the window only draws them.

#include <string>

#include "foundation/String.h"

class CCVSVInfTree;

// The list's columns, numbered as the sort criteria of their header.
enum ESessionColumn : int {
    kColMarks = 1,
    kColName = 2,
    kColFormat = 3,
    kColSize = 4,
    kColDate = 5,
    kColRevision = 6,
    kColKeyword = 7,
    kColSticky = 8,
    kNumSessionColumns = 8
};

// How a row is drawn.
enum ERowStyle : int {
    kStyleNormal = 0,   // under CVS
    kStyleModified = 1, // under CVS, modified or lost
    kStyleOutside = 2,  // not under CVS
    kStyleDeleted = 3   // not under CVS and marked deleted
};

// The marks column of a node.
std::string NodeMarks(CCVSVInfTree const* node);
// The text of one cell (columns 1 to 8). A CVS folder's name cell carries
// "\xA0" (the dagger) for an empty-directory placeholder; the rest of a
// folder's row is its summary (FolderSummary), shown in the format column.
std::string CellText(CCVSVInfTree const* node, int column);
// "Folder (3 files, 1 \xA5)" and the like; empty for a file.
std::string FolderSummary(CCVSVInfTree const* node);
ERowStyle RowStyle(CCVSVInfTree const* node);
// Folders under CVS are drawn bold.
bool RowBold(CCVSVInfTree const* node);

// A count of the status fields: "-" for 0.
std::string CountText(unsigned long n);
// The connection field: "user@host:port, root", or the root alone for a
// local sandbox (port 0).
std::string ConnectionText(CCVSVInfTree const* top);
// The filter field: its readable form while filtering, else "off".
std::string FilterText(CCVSVInfTree const* top);
// The text the list shows when the filter hides every row.
extern char const kAllFilteredText[];

// `text` shortened at its front with an ellipsis so that it fits `max` bytes.
std::string ShortenFront(std::string const& text, size_t max);
// "Sandbox <path>", at most 255 bytes.
std::string SandboxWindowTitle(std::string const& path);
