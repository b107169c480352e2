#pragma once
// Names the server hands us, made safe before anything acts on them.
//
// Repository names: the server sends them relative to the root ("mod/a.c",
// "mod/sub/" for a folder); a few responses ("Notified") and the text output
// of log, status and annotate ("RCS file: /srv/repo/mod/a.c,v") carry them
// absolute, below the root. RelativeRepositoryName takes both forms to the
// relative one. A name that is absolute but outside the root, or that climbs
// with "..", is refused: a server has no business naming it, and taking it
// would record a wrong folder or write outside the sandbox.
//
// Local paths: before a response handler touches the disk, the path it built
// (relative to the working base) must pass IsSafeLocalPath. Names that the
// server puts into one path component (a file name, a backup name for
// "Copy-file") must pass IsSafeLocalName.
//
// Both are pure functions; the handlers log and skip what they refuse.

#include <optional>
#include <string>
#include <string_view>

// The repository name relative to root, normalised: "./" and "//" removed,
// a folder name keeps its final "/" ("mod/sub/"), the root folder itself is
// "./". root may end with "/"
// (the comparison ignores it). Refused (nullopt): an empty name, a ".."
// component, an absolute name outside root, NUL or another control byte.
std::optional<std::string> RelativeRepositoryName(std::string_view name, std::string_view root);

// One path component that may be created on disk: not empty, not "." or "..",
// not an AppleDouble sidecar name ("._*"), no "/", no NUL or control byte.
bool IsSafeLocalName(std::string_view name);

// A path relative to the working base that may be written: "." (the base
// itself), or components joined by single "/", each a safe local name. So no
// leading "/" (absolute), no trailing "/", no "//", "./" or "..".
bool IsSafeLocalPath(std::string_view path);
