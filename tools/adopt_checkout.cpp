// fw-adopt: turns a working copy of the cvs command-line client into a
// sandbox of this program, for demos and fixtures: every folder's
// CVS/Root, CVS/Repository and CVS/Entries become its sandbox information
// file, written by the program's own code (CVS.sandboxinfo/CVS). Files take
// their current modification date as their CVS date, so what is on disk
// counts as unchanged. The CVS folders of the command-line client are left
// for the caller to remove.
//
//   fw-adopt FOLDER                     adopt the working copy at FOLDER
//   fw-adopt --finder FILE TYPE CREATOR give a file a Finder type and creator
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "foundation/Log.h"
#include "platform/MacClock.h"
#include "platform/MacFiles.h"
#include "sandbox/CVSVInfTree.h"
#include "sandbox/InfoFile.h"

namespace {

// Returns only the text before the first newline, or an empty string when the file cannot be
// opened or is empty, which Adopt then treats as not a working copy.
std::string FirstLine(std::string const& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

struct SConnection {
    std::string root, user, host;
    // Stays 0 for a local root; ParseRoot sets it only for pserver roots.
    unsigned short port = 0;
};

// ":pserver:user@host[:port]/root" or a local path.
SConnection ParseRoot(std::string const& text)
{
    SConnection c;
    c.root = text;
    // A root without the ":pserver:" prefix is kept whole as a local path, with no user, host or
    // port.
    if (text.rfind(":pserver:", 0) != 0)
        return c;
    // Skips the nine characters of ":pserver:"; for ":pserver:anon@host:2402/cvs" this leaves user
    // "anon", host "host", port 2402 and root "/cvs".
    std::string rest = text.substr(9);
    size_t const at = rest.find('@');
    if (at != std::string::npos) {
        c.user = rest.substr(0, at);
        rest = rest.substr(at + 1);
    }
    size_t const slash = rest.find('/');
    std::string hostPort = rest.substr(0, slash);
    c.root = slash == std::string::npos ? "" : rest.substr(slash);
    size_t const colon = hostPort.find(':');
    // Used when the root gives no port, or ends its host part with a bare colon.
    c.port = 2401;
    if (colon != std::string::npos) {
        if (colon + 1 < hostPort.size())
            c.port = static_cast<unsigned short>(std::stoul(hostPort.substr(colon + 1)));
        hostPort.resize(colon);
    }
    c.host = hostPort;
    return c;
}

// Splits "/a/b/c/d/e" into its five fields.
bool Fields(std::string const& line, std::string f[5])
{
    // Walks slash to slash: fewer than five fields returns false, and text after a sixth slash is
    // dropped. The directory line "D/sub////" is passed as "/sub////" and gives "sub" and four
    // empty fields.
    if (line.size() < 2 || line[0] != '/')
        return false;
    size_t at = 1;
    for (int i = 0; i < 5; ++i) {
        size_t const next = line.find('/', at);
        f[i] = line.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (next == std::string::npos)
            return i == 4;
        at = next + 1;
    }
    return true;
}

bool Adopt(std::string const& path, std::string const& name)
{
    std::string const cvs = path + "/CVS";
    SConnection const c = ParseRoot(FirstLine(cvs + "/Root"));
    std::string repository = FirstLine(cvs + "/Repository");
    // Makes the repository relative to the root, so "/cvs/proj" under root "/cvs" becomes "proj";
    // a path outside the root stays as read.
    if (repository.rfind(c.root + "/", 0) == 0)
        repository = repository.substr(c.root.size() + 1);
    if (c.root.empty() || repository.empty()) {
        std::fprintf(stderr, "fw-adopt: %s is not a working copy of cvs\n", path.c_str());
        return false;
    }
    // A local tree for this folder only; subfolders are added as child records and written by
    // their own recursive Adopt call.
    CCVSVInfTree folder(CString(name.c_str()), nullptr);
    CDirData& d = *folder.Contents();
    d.mCVSRoot = c.root.c_str();
    d.mCVSRepository = repository.c_str();
    d.mCVSUser = c.user.c_str();
    d.mCVSHost = c.host.c_str();
    d.mCVSPort = c.port;
    std::ifstream entries(cvs + "/Entries");
    std::string line;
    bool ok = true;
    while (std::getline(entries, line)) {
        // Lines that fail Fields or have an empty name, such as a lone "D", are skipped, as are
        // names DiskNameToMac rejects.
        bool const isDir = line.rfind("D/", 0) == 0;
        std::string f[5];
        if (!Fields(isDir ? line.substr(1) : line, f) || f[0].empty())
            continue;
        std::string mac;
        if (DiskNameToMac(f[0], mac) != noErr)
            continue;
        if (isDir) {
            struct stat st {};
            // Only subfolders that have their own CVS/Entries are adopted and listed.
            if (::stat((path + "/" + f[0] + "/CVS/Entries").c_str(), &st) == 0) {
                // Adopt is called before testing ok, so a failure in one subfolder does not stop
                // the rest from being adopted.
                ok = Adopt(path + "/" + f[0], mac) && ok;
                auto* sub = new CCVSVInfTree(CString(mac.c_str()), &folder);
                sub->Contents()->mCVSRoot = c.root.c_str();
                sub->Contents()->mCVSRepository = (repository + "/" + f[0]).c_str();
                d.mChildren.insert(sub);
            }
            continue;
        }
        struct stat st {};
        // Stays 0 when the file cannot be stat'ed; the timestamp field of Entries is never used.
        unsigned long date = 0;
        if (::stat((path + "/" + f[0]).c_str(), &st) == 0)
            date = fw::MacSecondsFromUnix(st.st_mtime);
        folder.AddCVSInfoFile(CString(mac.c_str()), CString("d"), CString(f[1].c_str()), CString(""),
                              CString(f[3].c_str()), CString(f[4].c_str()), CString(""), date, false, 0, false,
                              nullptr);
    }
    // The information file is written only after every entry and subfolder has been added.
    if (PrepareInfoFolder(path) != noErr || WriteInfoFile(path, name.c_str(), InfoFileText(folder), false) != noErr) {
        std::fprintf(stderr, "fw-adopt: could not write the sandbox information of %s\n", path.c_str());
        return false;
    }
    return ok;
}

OSType FourChars(char const* s)
{
    // Packs four characters with the first in the high byte, so "TEXT" sets 'T' in the top byte,
    // and a NUL becomes a space.
    OSType t = 0;
    for (int i = 0; i < 4; ++i)
        t = (t << 8) | static_cast<unsigned char>(s[i] ? s[i] : ' ');
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    // Log lines collect in this console while gConsoleP points at it, and are printed to stderr at
    // the end. The pointer is cleared before the console goes out of scope.
    CConsole console;
    gConsoleP = &console;
    // 2 for wrong arguments, 1 for a failure, 0 for success.
    int rc = 2;
    if (argc == 5 && std::strcmp(argv[1], "--finder") == 0) {
        FSSpec spec;
        FInfo info{};
        // The type and creator are filled in either way but written back only when the file was
        // found and read.
        rc = FSMakeFSSpecFromPath(argv[2], &spec) == noErr && FSpGetFInfo(spec, &info) == noErr ? 0 : 1;
        info.fdType = FourChars(argv[3]);
        info.fdCreator = FourChars(argv[4]);
        if (rc == 0 && FSpSetFInfo(spec, &info) != noErr)
            rc = 1;
    } else if (argc == 2) {
        std::string path = argv[1];
        // Strips trailing slashes but keeps a lone "/"; the leaf after the last slash becomes the
        // folder's name, or the whole path when it has no slash.
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        std::string const leaf = path.substr(path.rfind('/') + 1);
        std::string mac;
        rc = DiskNameToMac(leaf, mac) == noErr && Adopt(path, mac) ? 0 : 1;
    } else {
        std::fprintf(stderr, "usage: fw-adopt FOLDER | fw-adopt --finder FILE TYPE CREATOR\n");
    }
    for (unsigned long i = 0; i < console.Count(); ++i)
        std::fprintf(stderr, "%s\n", console.EntryText(i).c_str());
    gConsoleP = nullptr;
    return rc;
}
