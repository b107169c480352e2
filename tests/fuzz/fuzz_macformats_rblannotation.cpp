// Feeds arbitrary text as annotated lines of an RBL file: every line it shows
// belongs to an item of the document.
#include "macformats/RBLAnnotationBozo.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    CRBLAnnotationBozo doc(8, nullptr, nullptr);
    std::string text(reinterpret_cast<char const*>(data), size);
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        (void)doc.AddLine(line.c_str());
        at = end + 1;
    }
    for (unsigned long i = 0; i < doc.NumLines(); ++i)
        if (doc.LineItem(i) < 0 || doc.LineText(i) == nullptr)
            std::abort();
    return 0;
}
