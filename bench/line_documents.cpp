// Appending lines to a line document against the same bytes appended to a
// std::string of text with a std::vector of line offsets, side by side. The
// document's blocks are counted in steps of 1000 lines and 4000 bytes, but
// the storage underneath grows geometrically, so the cost per line must stay
// the same from 100,000 to 1,000,000 lines (as far as the baseline's does:
// both pay the same caches and page faults).
//
//   line_documents [lines, default 1000000] [rounds, default 5]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "documents/SimpleLineBozo.h"
#include "support/Report.h"

namespace {

template <class F>
double Seconds(F&& f)
{
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

volatile size_t gSink;

// Lines as a diff shows them, 30 to 130 bytes, one after the other with their NULs.
struct SLines {
    std::string bytes;
    std::vector<size_t> starts;
    std::vector<size_t> lengths;
    char const* Text(unsigned long i) const { return bytes.data() + starts[i]; }
};

SLines MakeLines(unsigned long n)
{
    SLines lines;
    for (unsigned long i = 0; i < n; ++i) {
        const std::string l = "+    value[" + std::to_string(i) + "] = " + std::string(10 + i % 100, 'x') + ";";
        lines.starts.push_back(lines.bytes.size());
        lines.lengths.push_back(l.size());
        lines.bytes += l;
        lines.bytes.push_back(0);
    }
    return lines;
}

struct SResult {
    double document;
    double baseline;
    unsigned long allocatedLines;
    unsigned long textSize;
    unsigned long moves;
};

// The best of `rounds` runs of appending the first n lines.
SResult Run(SLines const& lines, unsigned long n, int rounds)
{
    SResult r{1e30, 1e30, 0, 0, 0};
    for (int round = 0; round < rounds; ++round) {
        double t = Seconds([&] {
            CSimpleLineBozo doc(0, nullptr);
            for (unsigned long i = 0; i < n; ++i)
                doc.AddLine(static_cast<unsigned short>(i & 7), lines.Text(i));
            gSink = doc.UsedText();
            r.allocatedLines = doc.NumAllocatedLines();
            r.textSize = doc.TextSize();
            r.moves = doc.StorageMoves();
        });
        if (t < r.document)
            r.document = t;
        t = Seconds([&] {
            std::string text;
            std::vector<uint32_t> offsets;
            for (unsigned long i = 0; i < n; ++i) {
                offsets.push_back(static_cast<uint32_t>(text.size()));
                const size_t len = lines.lengths[i] < 255 ? lines.lengths[i] : 255;
                text.push_back(static_cast<char>(len));
                text.append(lines.Text(i), len);
            }
            gSink = text.size() + offsets.size();
        });
        if (t < r.baseline)
            r.baseline = t;
    }
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    unsigned long n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (n < 10)
        n = 1000000;
    if (rounds <= 0)
        rounds = 5;
    const SLines lines = MakeLines(n);

    const SResult small = Run(lines, n / 10, rounds);
    const SResult big = Run(lines, n, rounds);
    const double perSmall = small.document * 1e9 / double(n / 10);
    const double perBig = big.document * 1e9 / double(n);
    const double basePerSmall = small.baseline * 1e9 / double(n / 10);
    const double basePerBig = big.baseline * 1e9 / double(n);
    // The baseline's own growth (caches, page faults) is the machine's, not the document's.
    const double growth = (perBig / perSmall) / (basePerBig / basePerSmall);
    const double ratio = big.document / big.baseline;

    std::printf("append %lu lines: document %.1f ms, baseline %.1f ms\n", n, big.document * 1e3, big.baseline * 1e3);
    std::printf("  counted blocks: %lu line entries, %lu text bytes; the storage moved %lu times\n", big.allocatedLines,
                big.textSize, big.moves);
    std::printf("per line at %lu and %lu lines: document %.1f and %.1f ns, baseline %.1f and %.1f ns\n", n / 10, n,
                perSmall, perBig, basePerSmall, basePerBig);
    std::printf("growth of the per-line cost, document over baseline: %.2f (target <= 1.50, constant)\n", growth);
    std::printf("document / baseline at %lu lines: %.2f (target <= 3.00)\n", n, ratio);
    fwbench::Result("line_documents", "growth of the per-line cost over the baseline's", growth, "<=", 1.50);
    fwbench::Result("line_documents", "document / baseline (append)", ratio, "<=", 3.00);
    const bool ok = growth <= 1.5 && ratio <= 3.0 && big.allocatedLines % 1000 == 0 && big.textSize % 4000 == 0;
    return ok ? 0 : 1;
}
