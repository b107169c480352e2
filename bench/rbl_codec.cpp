// Encoding a 16 MiB resource fork of mixed resources as RBL text and reading
// the text back, against GLib's base64 encoding and decoding of the same
// bytes, measured side by side. RBL writes 8 characters per 7 bytes, base64 4
// per 3; the target is at most 1.5 times base64's time, for each direction.

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/Log.h"
#include "macformats/RBLReader.h"
#include "macformats/RBLWriter.h"
#include "platform/ResourceFile.h"
#include "support/Report.h"

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during a round cannot shift the measured
// interval.
double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Strings, icons, code-like blocks and a few large pictures and sounds, until
// the data reaches 16 MiB.
CResourceFile MakeFork(std::vector<uint8_t>& all)
{
    CResourceFile fork;
    // A fixed seed makes every run build the same bytes, so runs compare the same data.
    std::mt19937 rng(42);
    // 16u << 20 is 16,777,216 bytes.
    size_t const target = 16u << 20;
    struct {
        char const* type;
        size_t size;
        size_t count;
    } const kinds[] = {
        {"STR ", 40, 2000}, {"ICN#", 256, 500}, {"icl8", 1024, 500}, {"CODE", 30000, 100}, {"snd ", 400000, 10}};
    size_t total = 0;
    for (auto const& k : kinds) {
        for (size_t i = 0; i < k.count && total < target; ++i) {
            // The size is drawn from size/2 up to size/2 + size - 1 (for "ICN#", 128 to 383 bytes)
            // and capped at the room left, so the total never passes the target.
            size_t n = std::min(k.size / 2 + rng() % k.size, target - total);
            std::vector<uint8_t> data(n);
            for (size_t j = 0; j < n; ++j) // mostly small values, as real resources are
                data[j] = uint8_t(rng() % 4 ? rng() % 32 : rng());
            // Every resource's bytes are also appended to `all`, which base64 encodes later, so
            // both codecs see the same data.
            all.insert(all.end(), data.begin(), data.end());
            total += n;
            std::string name = "resource " + std::to_string(i);
            // The four characters are packed with the first in the top byte, so "STR " gives 'S'
            // << 24 | 'T' << 16 | 'R' << 8 | ' '.
            OSType type = OSType(uint8_t(k.type[0])) << 24 | OSType(uint8_t(k.type[1])) << 16 |
                          OSType(uint8_t(k.type[2])) << 8 | OSType(uint8_t(k.type[3]));
            // `i` restarts for each kind, so IDs run from 128 within each type.
            fork.Add(type, int16_t(128 + i), name.c_str(), std::move(data), 0);
        }
    }
    // The rest in one picture.
    if (total < target) {
        // Unlike the resources above, the remainder is spread over the full byte range.
        std::vector<uint8_t> data(target - total);
        for (auto& b : data)
            b = uint8_t(rng());
        all.insert(all.end(), data.begin(), data.end());
        fork.Add(FourCC("PICT"), 128, "rest", std::move(data), 0);
    }
    return fork;
}

// Keeps only running totals of what the reader delivers, so decoding time is not spent storing
// resources; `main` checks the totals against `all` and the fork.
class CCounter : public CRBLReceiver {
public:
    bool SetTypeCreator(short, OSType, OSType) override { return true; }
    bool AddResource(short, uint8_t, std::vector<uint8_t>&& data, OSType, int16_t, unsigned char const*) override
    {
        bytes += data.size();
        ++count;
        return true;
    }
    size_t bytes = 0, count = 0;
};

} // namespace

int main()
{
    CConsole console;
    gConsoleP = &console;
    std::vector<uint8_t> all;
    CResourceFile fork = MakeFork(all);
    std::printf("fork: %zu resources, %zu bytes of data\n", fork.Count(), all.size());

    // Start high so the first round replaces them; each variable keeps the fastest of the five
    // rounds.
    double rblEnc = 1e9, rblDec = 1e9, b64Enc = 1e9, b64Dec = 1e9;
    size_t rblChars = 0, b64Chars = 0;
    for (int round = 0; round < 5; ++round) {
        auto t = Clock::now();
        // The writer is built inside the timed interval, so its setup counts toward the encoding
        // time.
        CRBLWriter writer("bench");
        if (!writer.Encode(FourCC("rsrc"), FourCC("RSED"), fork))
            return 1;
        rblEnc = std::min(rblEnc, Seconds(t));
        std::string const& text = writer.Text();
        rblChars = text.size();

        // Timing starts before the counter and reader exist, so their setup counts toward
        // decoding.
        t = Clock::now();
        CCounter counter;
        CRBLReader reader("bench", counter, 16384);
        // Fed as a connection delivers it, a buffer at a time.
        for (size_t at = 0; at < text.size(); at += 16384)
            if (!reader.Feed(reinterpret_cast<uint8_t const*>(text.data()) + at,
                             std::min<size_t>(16384, text.size() - at)))
                return 1;
        if (!reader.Finish())
            return 1;
        rblDec = std::min(rblDec, Seconds(t));
        // A decode that lost or gained bytes or resources would make its time meaningless, so the
        // run stops.
        if (counter.bytes != all.size() || counter.count != fork.Count()) {
            std::fprintf(stderr, "RBL read gave %zu bytes in %zu resources\n", counter.bytes, counter.count);
            return 1;
        }

        t = Clock::now();
        // For 16 MiB this gives 4 × ceil(16,777,216 / 3) = 22,369,624 characters; the string ends
        // with a NUL, so strlen gives its length.
        gchar* b64 = g_base64_encode(all.data(), all.size());
        b64Enc = std::min(b64Enc, Seconds(t));
        b64Chars = std::strlen(b64);

        t = Clock::now();
        gsize outLength = 0;
        guchar* back = g_base64_decode(b64, &outLength);
        b64Dec = std::min(b64Dec, Seconds(t));
        // The decoded length must equal the input size for the decode time to count.
        if (outLength != all.size())
            return 1;
        g_free(back);
        g_free(b64);
    }
    // Cleared before `console` goes out of scope, so the global does not outlive it.
    gConsoleP = nullptr;
    std::printf("RBL:    %zu characters, encode %.1f ms, decode %.1f ms\n", rblChars, rblEnc * 1e3, rblDec * 1e3);
    std::printf("base64: %zu characters, encode %.1f ms, decode %.1f ms\n", b64Chars, b64Enc * 1e3, b64Dec * 1e3);
    std::printf("encode ratio (RBL / base64): %.2f (target <= 1.50)\n", rblEnc / b64Enc);
    std::printf("decode ratio (RBL / base64): %.2f (target <= 1.50)\n", rblDec / b64Dec);
    // Only printed; the two per-direction ratios are the ones reported through fwbench::Result.
    std::printf("both ratio   (RBL / base64): %.2f (target <= 1.50)\n", (rblEnc + rblDec) / (b64Enc + b64Dec));
    fwbench::Result("rbl_codec", "RBL encode / base64 encode", rblEnc / b64Enc, "<=", 1.50);
    fwbench::Result("rbl_codec", "RBL decode / base64 decode", rblDec / b64Dec, "<=", 1.50);
    return 0;
}
