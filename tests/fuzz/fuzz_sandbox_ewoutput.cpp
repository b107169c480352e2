// Feeds arbitrary text, line by line, to the readers of the editors and
// watchers output (the first byte picks which one): every file they hand
// over has a name, and a list that holds what its lines said.
#include "sandbox/EditorsWatchersOutput.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool editors = data[0] & 1;
    std::string text(reinterpret_cast<char const*>(data + 1), size - 1);
    auto check = [](CString const& file, auto* list) {
        if (file.Empty())
            std::abort();
        if (list) {
            if (list->Count() == 0)
                std::abort();
            for (auto const& item : *list)
                if (item.mUser.Empty())
                    std::abort();
        }
        delete list;
    };
    CEditorsOutputReader er([&](CString const& f, CEditorsList* l) { check(f, l); });
    CWatchersOutputReader wr("me", [&](CString const& f, CWatchersList* l) {
        if (l && (l->Flags() == 0 || l->Flags() > 3))
            std::abort();
        check(f, l);
    });
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        // A line reaches the readers as a C string: it ends at a NUL.
        const std::string line = text.substr(at, end - at);
        if (editors)
            er.Line(line.c_str());
        else
            wr.Line(line.c_str());
        at = end + 1;
    }
    er.Finish();
    wr.Finish();
    return 0;
}
