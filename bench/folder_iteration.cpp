// Walks a tree of 100,000 files twice per round, side by side: with the folder
// iterator (names converted, sidecars looked for and read) and with a bare
// readdir + fstatat walk of the same tree. Prints the ratio of the two times.
// Usage: folder_iteration [files] [rounds]
#include "filesystem/FileSystemUtils.h"
#include "filesystem/FolderIterator.h"
#include "platform/MacFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "support/Report.h"

namespace {

using Clock = std::chrono::steady_clock;

// Looks at each entry the way the iterator does: relative to the open folder
// with fstatat, not through a full path.
long BareWalk(int parent, char const* name)
{
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return 0;
    }
    long count = 0;
    std::vector<std::string> subs;
    while (struct dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
            continue;
        struct stat st;
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        ++count;
        if (S_ISDIR(st.st_mode))
            subs.emplace_back(e->d_name);
    }
    for (auto const& s : subs)
        count += BareWalk(fd, s.c_str());
    closedir(d);
    return count;
}

long IteratorWalk(short vRefNum, long dirID)
{
    long count = 0;
    std::vector<std::string> subs;
    {
        CFolderIterator it(vRefNum, dirID);
        CFITObject obj;
        for (short r; (r = it.Next(obj)) != CFolderIterator::kNoMore;) {
            if (r != CFolderIterator::kItem)
                continue;
            ++count;
            if (obj.isFolder)
                subs.emplace_back(obj.name);
        }
    }
    for (auto const& s : subs) {
        short v = 0;
        long d = 0;
        if (GetFolderVolAndDir(vRefNum, dirID, CString(s.c_str()), v, d) == noErr)
            count += IteratorWalk(v, d);
    }
    return count;
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    long files = argc > 1 ? std::atol(argv[1]) : 100000;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    char tmpl[] = "/tmp/fwbench.XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string root = tmpl;

    // 100 folders of 1,000 files; one file in 50 is a Mac file with a sidecar.
    long const perFolder = 1000;
    int16_t vRefNum = 0;
    int32_t rootID = 0;
    if (GetDirIDFromPath(root, &vRefNum, &rootID) != noErr)
        return 1;
    for (long i = 0; i < files; ++i) {
        std::string dir = root + "/d" + std::to_string(i / perFolder);
        if (i % perFolder == 0)
            mkdir(dir.c_str(), 0755);
        std::string name = "file " + std::to_string(i) + ".c";
        if (i % 50 == 0) {
            FSSpec spec;
            if (FSMakeFSSpecFromPath(dir + "/" + name, &spec) != fnfErr ||
                FSpCreate(spec, FourCC("Fnwr"), FourCC("TEXT"), 0) != noErr) {
                std::fprintf(stderr, "cannot make %s\n", name.c_str());
                std::exit(1);
            }
        } else {
            int fd = open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd >= 0)
                close(fd);
        }
    }

    std::vector<double> bare, ours;
    long bareCount = 0, ourCount = 0;
    for (int r = 0; r < rounds; ++r) {
        // Alternate which walk goes first so that neither always meets the
        // caches the other one warmed.
        for (int k = 0; k < 2; ++k) {
            auto t0 = Clock::now();
            if ((r + k) % 2 == 0) {
                bareCount = BareWalk(AT_FDCWD, root.c_str());
                bare.push_back(Seconds(Clock::now() - t0));
            } else {
                ourCount = IteratorWalk(vRefNum, rootID);
                ours.push_back(Seconds(Clock::now() - t0));
            }
        }
    }
    std::sort(bare.begin(), bare.end());
    std::sort(ours.begin(), ours.end());
    double b = bare[bare.size() / 2], o = ours[ours.size() / 2];
    std::printf("items: bare walk %ld (sidecars included), iterator %ld\n", bareCount, ourCount);
    std::printf("median of %d rounds: bare readdir+fstatat %.3f s, CFolderIterator %.3f s\n", rounds, b, o);
    std::printf("ratio CFolderIterator / bare walk: %.2f (target at most 1.30)\n", o / b);
    fwbench::Result("folder_iteration", "folder iterator / bare readdir+fstatat walk", o / b, "<=", 1.30);

    std::system(("rm -rf '" + root + "'").c_str());
    return 0;
}
