// The names of a file or folder response (local folder, repository name) with
// a root: whatever the server sends, an accepted path stays below the working
// base and an accepted repository folder below the root.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/PathNames.h"
#include "engine/RepositoryNames.h"

namespace {

bool HasDotDot(std::string_view s)
{
    while (!s.empty()) {
        size_t const slash = s.find('/');
        if (s.substr(0, slash) == "..")
            return true;
        if (slash == std::string_view::npos)
            break;
        s.remove_prefix(slash + 1);
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // "local dir \n repository name \n root"
    std::string_view in(reinterpret_cast<char const*>(data), size);
    size_t const a = in.find('\n');
    if (a == std::string_view::npos)
        return 0;
    size_t const b = in.find('\n', a + 1);
    if (b == std::string_view::npos)
        return 0;
    std::string_view const local = in.substr(0, a);
    std::string_view const repo = in.substr(a + 1, b - a - 1);
    std::string_view const root = in.substr(b + 1);
    auto const p = ServerPathToLocal(local, repo, root);
    if (!p)
        return 0;
    if (!IsSafeLocalPath(p->localPath))
        std::abort();
    if (p->repositoryDir.empty() || p->repositoryDir.front() == '/' || HasDotDot(p->repositoryDir))
        std::abort();
    if (!p->folder && p->localPath == ".")
        std::abort();
    return 0;
}
