// Replays a fuzz target's seed files in an ordinary build: each file under the
// folders named on the command line goes through the harness once, so the
// corpora are regression tests wherever the tests run. A folder that holds no
// seed fails, so that a misnamed corpus is not passed over in silence.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size);

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s seed-folder...\n", argv[0]);
        return 2;
    }
    for (int a = 1; a < argc; ++a) {
        std::vector<fs::path> seeds;
        std::error_code ec;
        for (fs::directory_iterator it(argv[a], ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file())
                seeds.push_back(it->path());
        if (ec || seeds.empty()) {
            std::fprintf(stderr, "%s: no seeds\n", argv[a]);
            return 1;
        }
        std::sort(seeds.begin(), seeds.end());
        for (fs::path const& seed : seeds) {
            std::ifstream in(seed, std::ios::binary);
            std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            if (!in.eof() && in.fail()) {
                std::fprintf(stderr, "%s: cannot read\n", seed.c_str());
                return 1;
            }
            std::printf("%s\n", seed.c_str());
            std::fflush(stdout);
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        }
    }
    return 0;
}
