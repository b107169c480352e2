#pragma once
// The result lines of the benchmarks. Besides its own account, each benchmark
// prints one line per measured figure that has a target:
//
//   RESULT <benchmark> | <what> | <value> | <op> <target> | met|MISSED
//
// where <op> is "<=" or ">=". tools/bench.sh gathers these lines into one
// table.

#include <cstdio>
#include <cstring>

namespace fwbench {

inline bool Result(char const* bench, char const* what, double value, char const* op, double target)
{
    const bool ok = std::strcmp(op, ">=") == 0 ? value >= target : value <= target;
    std::printf("RESULT %s | %s | %.2f | %s %.2f | %s\n", bench, what, value, op, target, ok ? "met" : "MISSED");
    std::fflush(stdout);
    return ok;
}

} // namespace fwbench
