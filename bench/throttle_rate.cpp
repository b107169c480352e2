// CThrottledHosePipe at 64 KiB/s: the rate it lets through, measured over a
// real process pipe, against the target rate and against the same pipe
// without the throttle.
//
//   throttle_rate [seconds per run, default 5]

#include "transport/ExecHosePipe.h"
#include "transport/ThrottledHosePipe.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include "support/Report.h"

namespace {

// 65,536 bytes per second, the rate the throttle is set to and the figure each measured rate is
// divided by.
constexpr unsigned long kLimit = 64 * 1024;

// Starts a shell that execs cat into /dev/null, so everything written to the pipe is read and
// thrown away. The caller gets the new pipe from this function.
CExecHosePipe* Sink()
{
    TPtrArray<CString> argv(kPArrOwning);
    argv.append(new CString("sh"));
    argv.append(new CString("-c"));
    argv.append(new CString("exec cat >/dev/null"));
    TPtrArray<CString> env(kPArrOwning);
    return new CExecHosePipe(CString("/bin/sh"), argv, 30, env);
}

// Sends pieces of `piece` bytes for about `seconds`; returns bytes per second.
double Rate(CHosePipe& pipe, unsigned long piece, double seconds)
{
    std::string data(piece, 'x');
    auto start = std::chrono::steady_clock::now();
    unsigned long long sent = 0;
    double elapsed = 0;
    // A do-while loop, so at least one piece goes out even when `seconds` is tiny. Each piece is
    // counted as sent without checking what SendData did with it.
    do {
        pipe.SendData(data.data(), piece);
        sent += piece;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < seconds);
    return static_cast<double>(sent) / elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    // atof returns 0 for a non-numeric argument, so that case, like zero or a negative value,
    // falls back to 5 seconds.
    double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    if (seconds <= 0)
        seconds = 5.0;

    std::unique_ptr<CHosePipe> plain(Sink());
    if (!plain->OK()) {
        std::fprintf(stderr, "cannot start the sink process\n");
        return 2;
    }
    // The unthrottled baseline runs for only one second with 4000-byte pieces, and it is printed
    // but never checked against a target.
    double unthrottled = Rate(*plain, 4000, 1.0);

    bool ok = true;
    std::printf("target %lu B/s; the same pipe without throttle: %.0f B/s\n", kLimit, unthrottled);
    // The three piece sizes run from far below to above one second's allowance. For example,
    // 100,000 bytes is more than the 65,536 allowed per second, so a single piece takes over a
    // second.
    for (unsigned long piece : {4000UL, 100UL, 100000UL}) {
        CThrottledHosePipe throttle(Sink(), kLimit);
        double rate = Rate(throttle, piece, seconds);
        double ratio = rate / static_cast<double>(kLimit);
        // The check passes when the ratio lies within 0.95 to 1.05. For example, a measured 66,000
        // B/s gives 66000 / 65536 ≈ 1.0071, which is within.
        bool within = std::fabs(ratio - 1.0) <= 0.05;
        ok = ok && within;
        std::printf("pieces of %6lu bytes: %8.0f B/s, ratio to target %.4f (%s 5%%)\n", piece, rate, ratio,
                    within ? "within" : "NOT within");
        char what[80];
        std::snprintf(what, sizeof what, "throttled rate / limit, pieces of %lu bytes", piece);
        // Each bound gets a RESULT line of its own, so each piece size reports two lines.
        fwbench::Result("throttle_rate", what, ratio, ">=", 0.95);
        fwbench::Result("throttle_rate", what, ratio, "<=", 1.05);
    }
    return ok ? 0 : 1;
}
