// Merged RBL text as the server's merge leaves it, read into the resolver of
// resource conflicts, and when conflicts are left, diff output fed to its
// resource diff before the second phase. The input is the text after the
// magic line, then "\n\0\n" and the diff lines. A read that fails must leave
// nothing in the folder; whatever happens, nothing may crash.
#include "foundation/Log.h"
#include "macformats/RBLResolver.h"
#include "macformats/RBLWriter.h"
#include "platform/MacFiles.h"
#include "sandbox/CVSVInfTree.h"

#include <dirent.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

std::string gFolder;

size_t CountItems()
{
    size_t n = 0;
    if (DIR* d = opendir(gFolder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
                ++n;
        closedir(d);
    }
    return n;
}

void RemoveFolders()
{
    std::string const cmd = "rm -rf '" + gFolder + "' '" + gFolder + ".cache'";
    if (std::system(cmd.c_str()) != 0)
        return;
}

void Empty()
{
    std::string const cmd = "rm -rf '" + gFolder + "'/* '" + gFolder + "'/.[!.]*";
    if (std::system(cmd.c_str()) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static bool ready = [] {
        static CConsole console(16);
        gConsoleP = &console;
        static CScriptedAlertSink sink(2);
        SetAlertSink(&sink);
        char tmpl[] = "/tmp/fwresolverfuzz.XXXXXX";
        if (!mkdtemp(tmpl))
            std::abort();
        gFolder = tmpl;
        // The store's files go to a temporary folder of the run's own.
        std::string const cache = gFolder + ".cache";
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        std::atexit(RemoveFolders);
        return true;
    }();
    (void)ready;

    std::string_view const input(reinterpret_cast<char const*>(data), size);
    size_t const split = input.find(std::string_view("\n\0\n", 3));
    std::string const text = std::string(kRBLMagic) + std::string(input.substr(0, split));
    std::string_view const diff = split == std::string_view::npos ? std::string_view() : input.substr(split + 3);

    FSSpec target;
    if (FSMakeFSSpecFromPath(gFolder + "/incoming", &target) != fnfErr)
        std::abort();
    auto resolver = std::make_unique<CRBLResolver>("f.rsrc", target, "1.1", "1.2");
    CRBLReader reader("f.rsrc", *resolver);
    bool ok = reader.Feed(reinterpret_cast<uint8_t const*>(text.data()), text.size());
    ok = reader.Finish() && ok;
    CString conflict = "Result of merge";
    ERBLReceiveResult const result = FinishRBLReceive(reader, ok, resolver, conflict);
    if (result == ERBLReceiveResult::kFailed && CountItems() != 0)
        std::abort();

    if (result == ERBLReceiveResult::kConflictsLeft) {
        CDiffBozo& doc = resolver->DiffDocument();
        for (size_t at = 0; at < diff.size();) {
            size_t end = diff.find('\n', at);
            if (end == std::string_view::npos)
                end = diff.size();
            doc.AddDiffLine(diff.substr(at, end - at));
            at = end + 1;
        }
        doc.NoteFinalResponse(!diff.empty() && diff[0] != 'E');
        doc.Finish();
        CCVSVInfTree node("f.rsrc", "1.2", nullptr);
        node.mConflict = conflict;
        resolver->ResolveConflicts(&node);
        resolver.reset();
    }
    resolver.reset();
    Empty();
    return 0;
}
