// Loads arbitrary bytes as a saved line document: either it is refused and
// the document stays empty, or every line lies inside the text and saving it
// again gives back exactly the same bytes.
#include "documents/SimpleLineBozo.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    CSimpleLineBozo doc(0, nullptr);
    try {
        doc.LoadFromBytes(data, size);
    } catch (CBozoError const&) {
        if (doc.NumLines() != 0 || doc.LineText(0) != nullptr)
            std::abort();
        return 0;
    }
    unsigned long sum = 0;
    for (unsigned long i = 0; i < doc.NumLines(); ++i) {
        unsigned char const* s = doc.LineText(i);
        if (!s)
            std::abort();
        sum += s[s[0]];
        sum += doc.LineType(i);
    }
    std::vector<uint8_t> again = doc.SavedBytes();
    if (again.size() != size || (size && std::memcmp(again.data(), data, size) != 0))
        std::abort();
    // The loaded document takes more lines.
    doc.AddLine(static_cast<unsigned short>(sum & 7), "appended");
    if (doc.NumLines() == 0)
        std::abort();
    return 0;
}
