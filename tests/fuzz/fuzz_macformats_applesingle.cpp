// Arbitrary bytes received as an AppleSingle file, fed in pieces whose size
// the first input byte picks. A receive that fails must leave nothing in the
// folder; one that works leaves exactly its temporary file, whose forks add
// up to no more than the bytes received. Nothing may crash.
#include "foundation/Log.h"
#include "macformats/AppleSingleDecoder.h"
#include "platform/MacFiles.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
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

void RemoveFolder()
{
    std::string const cmd = "rm -rf '" + gFolder + "'";
    if (std::system(cmd.c_str()) != 0)
        return;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static bool ready = [] {
        static CConsole console(16);
        gConsoleP = &console;
        char tmpl[] = "/tmp/fwapplesinglefuzz.XXXXXX";
        if (!mkdtemp(tmpl))
            std::abort();
        gFolder = tmpl;
        std::atexit(RemoveFolder);
        return true;
    }();
    (void)ready;
    if (size == 0)
        return 0;
    size_t const chunk = size_t(data[0]) + 1;
    ++data;
    --size;

    FSSpec target;
    OSErr const err = FSMakeFSSpecFromPath(gFolder + "/target", &target);
    if (err != noErr && err != fnfErr)
        std::abort();
    {
        CAppleSingleDecoder dec(target, "target", size);
        for (size_t i = 0; i < size; i += chunk)
            dec.Feed(data + i, std::min(chunk, size - i));
        if (dec.Received() != size)
            std::abort();
        bool const ok = dec.Finish();
        if (!ok && CountItems() != 0)
            std::abort();
        if (ok) {
            SCatInfo info;
            if (FSpGetCatInfo(dec.Temp(), &info) != noErr)
                std::abort();
            if (info.dataLength + info.rsrcLength > size)
                std::abort();
        }
    }
    // The decoder removes a temporary file nobody took.
    if (CountItems() != 0)
        std::abort();
    return 0;
}
