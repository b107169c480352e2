// A scratch folder for the document tests, removed with its contents at the end.
#pragma once

#include "platform/MacFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace doctest {

class CScratch {
public:
    CScratch()
    {
        std::string tmpl = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/fw-docs-XXXXXX";
        if (char* dir = mkdtemp(tmpl.data()))
            mPath = dir;
    }
    ~CScratch()
    {
        std::error_code ec;
        if (!mPath.empty())
            std::filesystem::remove_all(mPath, ec);
    }
    CScratch(CScratch const&) = delete;
    CScratch& operator=(CScratch const&) = delete;

    std::string Path(std::string const& name) const { return mPath + "/" + name; }
    FSSpec Spec(std::string const& name) const
    {
        FSSpec spec;
        FSMakeFSSpecFromPath(Path(name), &spec);
        return spec;
    }

private:
    std::string mPath;
};

inline std::vector<uint8_t> ReadBytes(std::string const& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void WriteBytes(std::string const& path, std::vector<uint8_t> const& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace doctest
