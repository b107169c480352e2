// Feeds arbitrary text, line by line, to the reader of the status output on a
// small sandbox tree: whatever it marks is a file node of that tree.
#include "sandbox/StatusOutput.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    CCVSVInfTree top("top", nullptr);
    top.Contents()->mCVSRoot = "/r";
    top.Contents()->mCVSRepository = "mod";
    auto* sub = new CCVSVInfTree("sub", &top);
    top.Contents()->mChildren.insert(sub);
    sub->Contents()->mCVSRoot = "/r";
    sub->Contents()->mCVSRepository = "mod/sub";
    for (char const* path : {"a.c", "sub/b.txt", "sub/Attic"})
        top.CreateFile(path)->mRevision = "1.1";
    CStatusOutputReader reader(&top, "/r");
    std::string text(reinterpret_cast<char const*>(data), size);
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        if (CCVSVInfTree* node = reader.Line(line.c_str()))
            if (node->IsDir() || (node->mParent != &top && node->mParent != sub))
                std::abort();
        at = end + 1;
    }
    return 0;
}
