// A scratch folder for the document tests, removed with its contents at the end.
#pragma once

#include "platform/MacFiles.h"
#include "ScratchFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace doctest {

// Gives each document test a folder named "fw-docs" and builds file paths and FSSpecs inside it by
// name, so tests pass names rather than full paths.
class CScratch {
public:
    CScratch() : mFolder("fw-docs") {}

    std::string Path(std::string const& name) const { return mFolder / name; }
    // The status of FSMakeFSSpecFromPath is discarded, so a spec comes back even for a file not
    // yet written.
    FSSpec Spec(std::string const& name) const
    {
        FSSpec spec;
        (void)FSMakeFSSpecFromPath(Path(name), &spec);
        return spec;
    }

private:
    fwtest::CScratchFolder mFolder;
};

// Reads in binary mode, so CR bytes stay as they are; a file that cannot be opened gives an empty
// vector.
inline std::vector<uint8_t> ReadBytes(std::string const& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Truncates any earlier content and writes the bytes untranslated, so a test can rewrite one
// scratch file with other line ends.
inline void WriteBytes(std::string const& path, std::vector<uint8_t> const& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace doctest
