#pragma once
// What the inspector shows of the item in focus, as texts (Mac Roman). Free
// of Qt, so that the rules are tested without a window.

#include <array>
#include <string>
#include <vector>

class CCVSVInfTree;

struct SInspectorFields {
    std::string path;      // the folder's path, "/", the name
    std::string shortName; // the name as the file system has it (Linux has no short names)
    std::string lock;      // "Locked" or "Not Locked"
    std::string type, creator;
    std::string owner, group, others;                 // permission letters, "-" when none
    std::vector<std::array<std::string, 4>> editors;  // user, date, host, folder
    std::vector<std::array<std::string, 2>> watchers; // user, what is watched
};

// The fields for a node; every field "-" (and no editors or watchers) for none.
SInspectorFields InspectorFields(CCVSVInfTree* node);
