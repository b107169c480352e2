// The sandbox information file as any disk may hold it: every version's parse
// on arbitrary bytes, with the repository check that stops a parse early.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/Log.h"
#include "sandbox/InfoFile.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static CScriptedAlertSink sink;
    static StAlertSink quiet(&sink);
    sink.Forget();

    char const* text = reinterpret_cast<char const*>(data);
    SInfoFileRecords all;
    EInfoParse whole = ParseInfoFile(text, size, all, "fuzz");
    if (whole == kInfoParsed)
        for (SInfoFileEntry const& e : all.entries) {
            // Whatever was kept must be a name the folder can hold.
            char const* n = e.name.c_str() ? e.name.c_str() : "";
            if (!IsGoodRecordName(n, std::char_traits<char>::length(n)))
                std::abort();
        }

    // Stopped as soon as the connection is known: never reads on.
    SInfoFileRecords early;
    ParseInfoFile(text, size, early, "fuzz", [](SInfoFileRecords const&) { return false; });
    return 0;
}
