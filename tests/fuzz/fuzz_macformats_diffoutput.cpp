// Feeds arbitrary text, line by line, to the diff documents: the plain one
// (with the whole file as context when the first byte says so, the text itself
// serving as the context file) or the resource diff. The instructions' counts
// never run past what arrives, every changed line shown is one that arrived,
// the context shows no line twice, and the finished document saves and loads
// unchanged.
#include "documents/DiffBozo.h"
#include "macformats/RBLDiffBozo.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(std::string const& text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// Lines of a file as the context reader counts them (every CR and LF ends one).
unsigned long ContextLines(std::string const& text)
{
    unsigned long n = 0;
    bool open = false;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            ++n;
            open = false;
        } else {
            open = true;
        }
    }
    return n + (open ? 1 : 0);
}

void CheckSaved(CSimpleLineBozo& doc)
{
    std::vector<uint8_t> const bytes = doc.SavedBytes();
    CSimpleLineBozo again(0, nullptr);
    again.LoadFromBytes(bytes.data(), bytes.size()); // throws (and the fuzzer reports it) if refused
    if (again.NumLines() != doc.NumLines())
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
    bool const resources = data[0] & 1;
    bool const fullContext = (data[0] & 2) && !resources;
    std::string const text(reinterpret_cast<char const*>(data + 1), size - 1);
    std::vector<std::string> const lines = Lines(text);

    std::string contextPath;
    if (fullContext) {
        char const* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fw-fuzz-diff-XXXXXX";
        char* name = pattern.data();
        int const fd = mkstemp(name);
        if (fd < 0)
            return 0;
        if (write(fd, text.data(), text.size()) != ssize_t(text.size())) {
            close(fd);
            unlink(name);
            return 0;
        }
        close(fd);
        contextPath = name;
    }
    std::unique_ptr<CDiffBozo> doc;
    if (resources)
        doc = std::make_unique<CRBLDiffBozo>(uint16_t(data[0] >> 4), nullptr);
    else
        doc = std::make_unique<CDiffBozo>(fullContext, uint16_t(data[0] >> 4), nullptr, contextPath);

    unsigned long dataLines = 0;
    for (std::string const& line : lines) {
        unsigned long const before = doc->ExpectedDiffLines();
        doc->AddDiffLine(line);
        if (doc->ExpectedDiffLines() > before && before != 0)
            std::abort(); // an instruction inside a hunk
        if (line.starts_with("< ") || line.starts_with("> "))
            ++dataLines;
    }
    if (resources) {
        // The comparison is what a saved document shows.
        static_cast<CRBLDiffBozo&>(*doc).AddDiffBlock();
    }
    doc->Finish();
    if (!contextPath.empty())
        unlink(contextPath.c_str());

    if (!resources) {
        unsigned long changed = 0, plain = 0;
        for (unsigned long i = 0; i < doc->NumLines(); ++i) {
            unsigned short const t = doc->LineType(i);
            changed += t == CSimpleLineBozo::kLineAdded || t == CSimpleLineBozo::kLineRemoved;
            plain += t == CSimpleLineBozo::kLinePlain;
        }
        if (changed > dataLines)
            std::abort();
        if (fullContext && plain > ContextLines(text))
            std::abort();
        if (fullContext && doc->Instructions() == 0 && doc->NumLines() != 0)
            std::abort(); // a diff without hunks has nothing to show
    }
    CheckSaved(*doc);
    return 0;
}
