#pragma once
// A module with every kind of file a checkout must bring over unchanged, and
// the comparison of a checked-out folder with what the cvs command-line client
// makes of the same module.
//
// The repository holds names in Mac Roman, as the program sends them; the
// program writes them to disk as UTF-8 and the command-line client as they
// are, so the client's names are converted before the two trees are compared.
// The client's CVS folders, the program's sandbox information files and the
// sidecars of Mac files are left out of the trees; Mac files are checked on
// their own.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CvsRig.h"
#include "ScratchFolder.h"
#include "macformats/AppleSingleEncoder.h"
#include "platform/MacFiles.h"
#include "platform/MacRoman.h"
#include "platform/ResourceFile.h"

namespace fwtest {

// Relative path (UTF-8) -> contents; folders end in "/" and have no contents.
using Tree = std::map<std::string, std::string>;

// A file with a resource fork, as a Mac client stores it: AppleSingle bytes.
struct MacFile {
    std::string data;
    std::vector<uint8_t> resourceFork;
    std::string appleSingle;
};

inline MacFile MakeMacFile(std::string const& scratch, std::string const& data, int resources)
{
    MacFile m;
    m.data = data;
    CResourceFile rf;
    for (int i = 0; i < resources; ++i) {
        std::vector<uint8_t> bytes(static_cast<std::size_t>(100 + 37 * i));
        for (std::size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = static_cast<uint8_t>(k * 7 + static_cast<std::size_t>(i));
        EXPECT_EQ(rf.Add(FourCC("DATA"), static_cast<int16_t>(128 + i), i ? nullptr : "first", bytes), noErr);
    }
    EXPECT_EQ(rf.Encode(m.resourceFork), noErr);
    std::string const path = scratch + "/macfile";
    WriteFile(path, data);
    FSSpec spec{};
    EXPECT_EQ(FSMakeFSSpecFromPath(path, &spec), noErr);
    EXPECT_EQ(FSpWriteResourceFork(spec, m.resourceFork), noErr);
    FInfo info{};
    info.fdType = FourCC("TEXT");
    info.fdCreator = FourCC("ttxt");
    EXPECT_EQ(FSpSetFInfo(spec, &info), noErr);
    std::vector<uint8_t> out;
    EXPECT_TRUE(CAppleSingleEncoder::Encode(spec, CString("macfile"), out));
    m.appleSingle.assign(out.begin(), out.end());
    return m;
}

// The module "kinds": text with each line end and keywords, binary files
// holding CR bytes, empty files, a deep folder, names with spaces and Mac
// Roman characters, and a Mac file stored as AppleSingle. Imported once per
// test program; `mac` receives the Mac file.
inline char const* KindsModule(CvsRig& rig, MacFile* mac = nullptr)
{
    static bool done = false;
    static MacFile sMac;
    if (!done) {
        done = true;
        std::string const src = rig.NewFolder("kinds-src");
        CScratchFolder scratch("fw-mac");
        sMac = MakeMacFile(scratch.Path(), "data fork of a Mac file\r", 3);
        std::string binary;
        for (int i = 0; i < 3000; ++i)
            binary += static_cast<char>(i % 3 == 0 ? 0x0D : (i * 31) & 0xFF);
        std::vector<std::pair<std::string, std::string>> const files = {
            {"lf.txt", "first line\nsecond line\n"},
            {"cr.txt", "first line\rsecond line\r"},
            {"crlf.txt", "first line\r\nsecond line\r\n"},
            {"nofinalend.txt", "no line end at the end"},
            {"keywords.c", "/* $Id$ */\nchar const* rev = \"$Revision$\";\n$Log$\n"},
            {"binary.dat", binary},
            {"cr-only.dat", "\r\r\r\n\r"},
            {"empty.txt", ""},
            {"empty.dat", ""},
            {"deep/one/two/three/four/five/leaf.txt", "deep down\n"},
            {"deep/one/sibling.txt", "beside\n"},
            {"with space/a file name.txt", "spaces\n"},
            // "Café • résumé.txt" in Mac Roman
            {"Caf\x8E \xA5 r\x8Esum\x8E.txt", "Mac Roman name\n"},
            {"icon.as", sMac.appleSingle},
        };
        for (auto const& [path, bytes] : files)
            EXPECT_TRUE(WriteFile(src + "/" + path, bytes));
        std::string out;
        EXPECT_EQ(rig.Cvs({"import", "-m", "kinds", "-W", "*.dat -k 'b'", "-W", "*.as -k 'b'", "kinds", "fw", "start"},
                          src, &out),
                  0)
            << out;
    }
    if (mac)
        *mac = sMac;
    return "kinds";
}

inline std::string Utf8Name(std::string const& macRoman)
{
    return MacRomanToUtf8(macRoman);
}

// The tree below `root`. `client`: a tree of the cvs client (CVS folders left
// out, names converted from Mac Roman); otherwise one of the program
// (information files and sidecars left out).
inline void ReadTree(std::string const& root, std::string const& rel, bool client, Tree& out)
{
    DIR* d = opendir((root + "/" + rel).c_str());
    ASSERT_TRUE(d) << root << "/" << rel;
    while (dirent* e = readdir(d)) {
        std::string const name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string const full = root + "/" + rel + name;
        struct stat st {};
        ASSERT_EQ(lstat(full.c_str(), &st), 0) << full;
        if (client && name == "CVS" && S_ISDIR(st.st_mode))
            continue;
        if (!client && (name == "CVS.sandboxinfo" || name.rfind("._", 0) == 0))
            continue;
        std::string const shown = rel + (client ? Utf8Name(name) : name);
        if (S_ISDIR(st.st_mode)) {
            out[shown + "/"];
            ReadTree(root, rel + name + "/", client, out);
        } else {
            out[shown] = ReadFile(full);
        }
    }
    closedir(d);
}

inline Tree ReadTree(std::string const& root, bool client)
{
    Tree t;
    ReadTree(root, "", client, t);
    return t;
}

// Every path below `root` whose last component is `name`.
inline std::vector<std::string> FindNamed(std::string const& root, std::string const& name)
{
    std::vector<std::string> found;
    DIR* d = opendir(root.c_str());
    if (!d)
        return found;
    while (dirent* e = readdir(d)) {
        std::string const n = e->d_name;
        if (n == "." || n == "..")
            continue;
        std::string const full = root + "/" + n;
        if (n == name)
            found.push_back(full);
        struct stat st {};
        if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            for (auto const& f : FindNamed(full, name))
                found.push_back(f);
    }
    closedir(d);
    return found;
}

// A local server that sends its answers slowly (4 KB every 0.1 s), so that a
// checkout can be stopped in the middle of a file: a script for the login
// profile's cvs command, in `dir`. While one runs, a file "running.<pid>"
// lies in `dir` (see SlowServersRunning).
inline std::string SlowServerCommand(std::string const& dir)
{
    std::string const path = dir + "/slow-cvs-server";
    std::string env;
    for (auto const& e : CvsRig::ServerEnvironment())
        env += "export " + e + "\n";
    WriteFile(path, "#!/bin/sh\n" + env + "running=\"" + dir + "/running.$$\"\n" +
                        "touch \"$running\"\n"
                        "trap 'rm -f \"$running\"' EXIT\n"
                        "cvs -f server | python3 -c '\n"
                        "import sys, time\n"
                        "while True:\n"
                        "    b = sys.stdin.buffer.read1(4096)\n"
                        "    if not b:\n"
                        "        break\n"
                        "    sys.stdout.buffer.write(b)\n"
                        "    sys.stdout.buffer.flush()\n"
                        "    time.sleep(0.1)\n"
                        "' 2>/dev/null\n");
    chmod(path.c_str(), 0755);
    return path;
}

// Whether a name in `dir` starts with `prefix`.
inline bool HasEntryStartingWith(std::string const& dir, std::string_view prefix)
{
    DIR* d = opendir(dir.c_str());
    bool found = false;
    while (dirent* e = d ? readdir(d) : nullptr)
        found = found || std::string_view(e->d_name).substr(0, prefix.size()) == prefix;
    if (d)
        closedir(d);
    return found;
}

// True while a server started through SlowServerCommand(dir) has not ended:
// one left behind by a Stop goes on until it finds the connection gone, and
// between its read and write locks the repository shows no lock at all.
inline bool SlowServersRunning(std::string const& dir)
{
    return HasEntryStartingWith(dir, "running.");
}

// Where the two trees differ, for a failure message ("" when they do not).
inline std::string TreeDifference(Tree const& ours, Tree const& theirs)
{
    std::string diff;
    for (auto const& [path, bytes] : theirs) {
        auto it = ours.find(path);
        if (it == ours.end())
            diff += "missing: " + path + "\n";
        else if (it->second != bytes)
            diff += "differs: " + path + " (" + std::to_string(it->second.size()) + " bytes, expected " +
                    std::to_string(bytes.size()) + ")\n";
    }
    for (auto const& [path, bytes] : ours)
        if (!theirs.count(path))
            diff += "extra: " + path + "\n";
    return diff;
}

} // namespace fwtest
