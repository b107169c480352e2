#pragma once
// The result lines of the benchmarks. Besides its own account, each benchmark
// prints one line per measured figure that has a target:
//
//   RESULT <benchmark> | <what> | <value> | <op> <target> | met|MISSED
//
// where <op> is "<=" or ">=". tools/bench.sh gathers these lines into one
// table.

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace fwbench {

// Processor time, user and system, of RUSAGE_SELF or RUSAGE_CHILDREN (the
// children waited for), in seconds.
inline double CpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The median of the figures of several rounds (0 for none).
inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

inline bool Result(char const* bench, char const* what, double value, char const* op, double target)
{
    const bool ok = std::strcmp(op, ">=") == 0 ? value >= target : value <= target;
    std::printf("RESULT %s | %s | %.2f | %s %.2f | %s\n", bench, what, value, op, target, ok ? "met" : "MISSED");
    std::fflush(stdout);
    return ok;
}

} // namespace fwbench
