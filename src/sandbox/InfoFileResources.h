#pragma once
// The view settings of a CVS folder kept in the resource fork of its
// information file (on disk the "._CVS" sidecar beside it):
//   'FExp' 0 "Folder Expanded": 2 bytes, big-endian, 0 or 1;
//   'FFil' 0 "Filter Settings": the view filter's stored form and a NUL.
// Other resources of that fork (the window settings of the top folder) are
// left alone by every write.

#include "platform/MacFiles.h"
#include "sandbox/CVSVInfFilter.h"

#include <string>

class CCVSVInfTree;

constexpr OSType kExpandedResType = 0x46457870; // 'FExp'
constexpr OSType kFilterResType = 0x4646696C;   // 'FFil'

struct SInfoResources {
    bool hasExpanded = false;
    unsigned char expanded = 1;
    bool hasFilter = false;
    bool filterParsed = false; // the 'FFil' text could be read
    CCVSVInfFilter filter;
};

// Reads the two resources of the information file `infoFilePath` from its
// sidecar. A missing sidecar or resource is not an error; a damaged one is
// logged and read as missing.
void ReadInfoResources(std::string const& infoFilePath, SInfoResources& out);
// The same with the path relative to an open folder.
void ReadInfoResourcesAt(int dirFd, std::string const& infoFilePath, SInfoResources& out);

// Writes one of the two resources of a CVS folder's information file at once
// (the folder's information file is written first when it has none yet).
// Returns false when it could not be written (logged).
bool StoreInfoResource(CCVSVInfTree* folder, OSType type);
