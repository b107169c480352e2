#pragma once
// Where a file or folder response points: the local folder of the response
// (relative to the working base, "./" or "sub/dir/") and the repository name
// on the next line ("mod/sub/a.c", or absolute below the root) give the
// path of the item below the working base and the repository folder that
// holds it.
//
// A folder response names a folder: its repository name ends with "/"
// ("mod/sub/"), and the item is the local folder itself ("." for the base).
// Otherwise the last component of the repository name is the file's name,
// and the item is that name inside the local folder.
//
// Anything that would reach outside the working base or onto a name the
// program keeps for itself is refused: an absolute local folder, a ".."
// anywhere, a repository name outside the root, a file name that is empty,
// "." or "..", a sidecar name ("._x"), or a control byte.

#include <optional>
#include <string>
#include <string_view>

struct SServerPath {
    std::string localPath;     // "." for the working base itself
    std::string repositoryDir; // relative to the root, "." for the root
    bool folder = false;
};

std::optional<SServerPath> ServerPathToLocal(std::string_view localDir, std::string_view repositoryName,
                                             std::string_view root);
