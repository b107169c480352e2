// RBL text as it arrives from a server: read in one piece and in pieces of
// sizes chosen by the first input byte, both reads must agree (result and
// every resource handed over).
#include "foundation/Log.h"
#include "macformats/RBLReader.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One call the reader made to the receiver. The defaulted == compares every field, so the two
// reads can be compared call by call.
struct SGot {
    short side;
    uint8_t attributes;
    std::vector<uint8_t> data;
    OSType type;
    int16_t id;
    std::string name;
    bool operator==(SGot const&) const = default;
};

class CCollector : public CRBLReceiver {
public:
    bool SetTypeCreator(short side, OSType type, OSType creator) override
    {
        // Type and creator calls go into their own list, with empty data and name, so they are
        // compared even when the reads fail.
        tc.push_back({side, 0, {}, type, int16_t(creator), {}});
        return true;
    }
    bool AddResource(short side, uint8_t attributes, std::vector<uint8_t>&& data, OSType type, int16_t id,
                     unsigned char const* name) override
    {
        // The name is length-prefixed: its first byte is the count of bytes that follow.
        got.push_back({side, attributes, std::move(data), type, id, std::string((char const*)name + 1, name[0])});
        return true;
    }
    std::vector<SGot> tc, got;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static bool quiet = [] {
        static CConsole console(16);
        gConsoleP = &console;
        static CScriptedAlertSink sink(2);
        SetAlertSink(&sink);
        return true;
    }();
    (void)quiet;
    if (size == 0)
        return 0;
    // Only the first byte picks piece sizes; the rest is the RBL text.
    unsigned seed = data[0];
    ++data;
    --size;

    CCollector whole;
    CRBLReader one("f", whole);
    bool okWhole = one.Feed(data, size);
    okWhole = one.Finish() && okWhole;

    CCollector pieces;
    CRBLReader many("f", pieces);
    bool okPieces = true;
    for (size_t at = 0; at < size && okPieces;) {
        // The size runs from 1 to seed+1, since seed is at most 255. With seed 0 every piece is 1
        // byte. With seed 3 at offset 0, the wrapped product is 3668339987, which mod 4 gives 3,
        // so the piece is 4 bytes.
        size_t n = 1 + (seed * 2654435761u + at) % (seed + 1) % 1500;
        if (n > size - at)
            n = size - at;
        okPieces = many.Feed(data + at, n);
        at += n;
    }
    okPieces = many.Finish() && okPieces;

    // Resources and file type are compared only when both reads succeed, since a failed read may
    // stop at a different point.
    if (okWhole != okPieces || whole.tc != pieces.tc)
        std::abort();
    if (okWhole && whole.got != pieces.got)
        std::abort();
    if (okWhole && (one.FileType() != many.FileType() || one.FileCreator() != many.FileCreator()))
        std::abort();
    return 0;
}
