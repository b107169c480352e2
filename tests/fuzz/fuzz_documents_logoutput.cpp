// Feeds arbitrary text, line by line, to the reader of the log output. Every
// document it keeps finishes into blocks that cover its lines in order, and
// saving and loading it again gives the same lines and blocks.
#include "documents/LogOutput.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(CLogBozo& doc)
{
    const std::vector<uint8_t> bytes = doc.SavedBytes();
    uint32_t next = 0;
    for (size_t i = 0; i < doc.NumBlocks(); ++i) {
        CLogRevisionBlock const& b = doc.Block(i);
        if (b.mFirstLine != next || b.mSubBlocks == 0 || b.mSubBlocks > doc.NumBlocks() - i)
            std::abort();
        next += b.mLineCount;
    }
    if (next != doc.NumLines())
        std::abort();
    CLogBozo again(0, nullptr);
    again.LoadFromBytes(bytes.data(), bytes.size()); // throws (and the fuzzer reports it) if refused
    if (again.NumLines() != doc.NumLines() || again.NumBlocks() != doc.NumBlocks())
        std::abort();
    for (unsigned long i = 0; i < doc.NumLines(); ++i)
        if (std::memcmp(again.LineText(i), doc.LineText(i), size_t(doc.LineText(i)[0]) + 1) != 0 ||
            again.LineType(i) != doc.LineType(i))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    CLogOutputReader::SHooks hooks;
    hooks.open = [&](CString const& path) {
        return path.Empty() ? nullptr : std::make_unique<CLogBozo>(uint16_t(data[0] & 7), nullptr);
    };
    hooks.done = [](std::unique_ptr<CLogBozo> doc, CString const&) { Check(*doc); };
    CLogOutputReader reader(std::move(hooks), data[0] & 8, data[0] & 16);
    std::string text(reinterpret_cast<char const*>(data + 1), size - 1);
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        reader.Line(line.c_str());
        at = end + 1;
    }
    reader.Finish();
    return 0;
}
