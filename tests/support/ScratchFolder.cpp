#include "ScratchFolder.h"

#include <cstdlib>
#include <filesystem>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fwtest {

namespace {

// Gives the owner full rights on every folder below `path` (links are not
// followed), so that nothing a test locked keeps the tree from going.
void OpenUp(std::string const& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    ::chmod(path.c_str(), st.st_mode | S_IRWXU);
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr)
        return;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            OpenUp(path + "/" + name);
    }
    ::closedir(dir);
}

} // namespace

CScratchFolder::CScratchFolder(std::string_view prefix, std::string const& base)
{
    std::string folder = base;
    if (folder.empty()) {
        char const* tmp = std::getenv("TMPDIR");
        folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    std::string tmpl = folder + "/" + std::string(prefix) + "-XXXXXX";
    if (::mkdtemp(tmpl.data()) != nullptr)
        mPath = tmpl;
}

CScratchFolder::~CScratchFolder()
{
    if (mPath.empty())
        return;
    OpenUp(mPath);
    std::error_code ec;
    std::filesystem::remove_all(mPath, ec);
}

} // namespace fwtest
