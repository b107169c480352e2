/*
 * Turns repository names sent by the server into normalised names relative to the root, and checks
 * paths and single components before they are made on disk. RelativeRepositoryName cuts the root
 * off an absolute name, then rebuilds the rest one component at a time. IsSafeLocalPath splits a
 * path at each "/" and hands every component to IsSafeLocalName. Both refuse control bytes through
 * HasControlByte, which is local to this file.
 */
#include "engine/RepositoryNames.h"

namespace {

// DEL (0x7F) counts as a control byte too. The loop reads unsigned char, so bytes 0x80 and above
// pass and UTF-8 names are kept.
bool HasControlByte(std::string_view s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

} // namespace

std::optional<std::string> RelativeRepositoryName(std::string_view name, std::string_view root)
{
    if (name.empty() || HasControlByte(name) || HasControlByte(root))
        return std::nullopt;
    // Trailing slashes are cut so that "/srv/repo/" compares as "/srv/repo", and "/" becomes
    // empty.
    while (!root.empty() && root.back() == '/')
        root.remove_suffix(1);

    std::string_view rest = name;
    if (name.front() == '/') {
        // Absolute: it must lie below the root, at a component boundary
        // ("/srv/repo2/x" is not below "/srv/repo"). With root "/" (empty
        // once trimmed) every absolute name is below it.
        if (rest.substr(0, root.size()) != root)
            return std::nullopt;
        rest.remove_prefix(root.size());
        if (!rest.empty() && rest.front() != '/')
            return std::nullopt;
    }

    // Example: "mod/sub/" splits into "mod", "sub" and a last empty part, so out becomes "mod/sub"
    // and then "mod/sub/". A name equal to the root leaves rest empty and gives "./".
    bool folder = rest.empty() || rest.back() == '/';
    std::string out;
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // Empty parts (from "//" or a leading "/") and "." parts add nothing to out.
        if (part.empty() || part == ".") {
            if (rest.empty() && part == ".")
                folder = true; // "mod/." names the folder
            continue;
        }
        if (part == "..")
            return std::nullopt;
        if (!out.empty())
            out += '/';
        out += part;
    }
    if (out.empty())
        return std::string(folder ? "./" : ".");
    if (folder)
        out += '/';
    return out;
}

bool IsSafeLocalName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    if (name.substr(0, 2) == "._")
        return false;
    if (name.find('/') != std::string_view::npos)
        return false;
    return !HasControlByte(name);
}

bool IsSafeLocalPath(std::string_view path)
{
    // "." passes here as the whole path, though IsSafeLocalName refuses it as a component.
    if (path == ".")
        return true;
    if (path.empty())
        return false;
    // Example: "a/b" checks "a", then "b", and ends at npos with true. A trailing "/" or a "//"
    // yields an empty component, which is refused.
    for (;;) {
        size_t slash = path.find('/');
        if (!IsSafeLocalName(path.substr(0, slash)))
            return false;
        if (slash == std::string_view::npos)
            return true;
        path.remove_prefix(slash + 1);
    }
}
