/*
 * Checks and splits the two paths of a file or folder response. LocalFolder normalises the local
 * folder, then RelativeRepositoryName places the repository name below the root; a refusal from
 * either makes the result nullopt. A trailing slash on the relative name makes a folder item.
 * Otherwise the last component is the file name, joined onto the local folder.
 */
#include "engine/PathNames.h"

#include "engine/RepositoryNames.h"

namespace {

// The local folder's components joined by "/" ("" for the base); nullopt for
// an absolute folder, ".." or an unsafe component. Empty and "." components
// ("./", "a//b") are dropped.
std::optional<std::string> LocalFolder(std::string_view dir)
{
    // For example, "./sub//dir/" gives "sub/dir" and "./" gives "", while "/tmp" is refused before
    // any component is looked at.
    if (!dir.empty() && dir.front() == '/')
        return std::nullopt;
    std::string out;
    while (!dir.empty()) {
        size_t const slash = dir.find('/');
        std::string_view const part = dir.substr(0, slash);
        dir = slash == std::string_view::npos ? std::string_view() : dir.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (!IsSafeLocalName(part))
            return std::nullopt;
        if (!out.empty())
            out += '/';
        out += part;
    }
    return out;
}

} // namespace

std::optional<SServerPath> ServerPathToLocal(std::string_view localDir, std::string_view repositoryName,
                                             std::string_view root)
{
    std::optional<std::string> const local = LocalFolder(localDir);
    if (!local)
        return std::nullopt;
    std::optional<std::string> rel = RelativeRepositoryName(repositoryName, root);
    if (!rel)
        return std::nullopt;

    SServerPath out;
    // For example, a relative name "mod/sub/" gives repositoryDir "mod/sub", and a base folder
    // gives localPath ".".
    if (rel->back() == '/') {
        rel->pop_back();
        out.folder = true;
        out.repositoryDir = rel->empty() ? std::string(".") : *rel;
        out.localPath = local->empty() ? std::string(".") : *local;
        return out;
    }
    // For example, "mod/sub/a.c" with local folder "sub" gives name "a.c", repositoryDir "mod/sub"
    // and localPath "sub/a.c". A bare "a.c" gives repositoryDir ".".
    size_t const slash = rel->rfind('/');
    std::string const name = slash == std::string::npos ? *rel : rel->substr(slash + 1);
    if (!IsSafeLocalName(name))
        return std::nullopt;
    out.repositoryDir = slash == std::string::npos ? std::string(".") : rel->substr(0, slash);
    out.localPath = local->empty() ? name : *local + "/" + name;
    return out;
}
