// Two ways into the annotation document. First byte even: arbitrary bytes as
// a saved annotation, which is either refused (and the document left empty)
// or gives lines whose items exist. Odd: arbitrary text as the server's
// annotated lines, saved and loaded again to the same lines and items.
#include "documents/AnnotationBozo.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Walk(CAnnotationBozo& doc)
{
    for (unsigned long i = 0; i < doc.NumLines(); ++i) {
        if (doc.LineItem(i) < 0 || size_t(doc.LineItem(i)) >= doc.NumItems())
            std::abort();
        (void)doc.LineUser(i);
        (void)doc.LineRevision(i);
        (void)doc.ItemLog(size_t(doc.LineItem(i)));
    }
    for (short kind = 0; kind < 19; ++kind)
        doc.HighlightAnnotations(kind, kind % 2 ? "1.2" : "2026-01-02");
    (void)doc.SelectAnnoLine(0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    if (!(data[0] & 1)) {
        CAnnotationBozo doc(0, nullptr, nullptr);
        try {
            doc.LoadFromBytes(data + 1, size - 1);
        } catch (CBozoError const&) {
            if (doc.NumLines() != 0 || doc.NumItems() != 0)
                std::abort();
            return 0;
        }
        Walk(doc);
        return 0;
    }
    CAnnotationBozo doc(uint16_t(data[0] >> 1 & 7), nullptr, nullptr);
    std::string text(reinterpret_cast<char const*>(data + 1), size - 1);
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        (void)doc.AddLine(line.c_str());
        at = end + 1;
    }
    Walk(doc);
    const std::vector<uint8_t> bytes = doc.SavedBytes();
    CAnnotationBozo again(0, nullptr, nullptr);
    again.LoadFromBytes(bytes.data(), bytes.size());
    if (again.NumLines() != doc.NumLines() || again.NumItems() != doc.NumItems())
        std::abort();
    for (unsigned long i = 0; i < doc.NumLines(); ++i)
        if (again.LineRevision(i) != doc.LineRevision(i) || again.LineUser(i) != doc.LineUser(i) ||
            std::memcmp(again.LineText(i), doc.LineText(i), size_t(doc.LineText(i)[0]) + 1) != 0)
            std::abort();
    Walk(again);
    return 0;
}
