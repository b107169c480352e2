#pragma once
// Pieces of scripts for the scripted server that plays a hostile or broken
// peer, and the before-and-after look at a folder the tests compare.

#include <cstdint>
#include <cstdio>
#include <string>

#include "CvsRig.h"

namespace fwtest {

// Bytes as a script's "send" text.
inline std::string Escaped(std::string const& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
    }
    return out;
}

// A file response (`response` "Created", "Updated", ...) of `dir` with the
// repository name, the entry, the size line and the bytes, as a script step.
inline std::string FileResponse(std::string const& response, std::string const& dir, std::string const& repo,
                                std::string const& entry, std::string const& size, std::string const& bytes)
{
    return "send " + response + " " + Escaped(dir) + "\\n" + Escaped(repo) + "\\n" + Escaped(entry) +
           "\\nu=rw,g=r,o=r\\n" + Escaped(size) + "\\n" + Escaped(bytes) + "\n";
}

// Every item below `dir` with the bytes of its files and the targets of its
// links, for comparing a folder before and after.
inline std::string Listing(std::string const& dir)
{
    std::string out;
    RunProgram({"sh", "-c",
                "cd '" + dir +
                    "' && find . | LC_ALL=C sort | while read f; do echo \"$f\"; "
                    "if [ -L \"$f\" ]; then readlink \"$f\"; elif [ -f \"$f\" ]; then cat \"$f\"; fi; done"},
               {}, &out);
    return out;
}

} // namespace fwtest
