// Checking out a module of 5,000 files (about 50 MB: text, binary and Mac
// files stored as AppleSingle, in 200 folders up to 6 deep) through the
// password server: the checkout operation (a client thread with its headless
// main loop, in this process) versus "cvs -d :pserver:... checkout" by the
// command-line client against the same server, side by side in one run, at
// compression levels 0 and 6. The module comes from make_checkout_module.py.
//
// The server is the same on both sides and runs in processes of its own, so
// it is in neither figure: ours is the processor time of this process (the
// client thread and the main loop), the baseline that of the cvs client
// process alone (RUSAGE_CHILDREN of the waited-for client; it starts no
// children of its own over pserver). Prints, per level, the medians and the
// ratios ours/cvs beside their targets: processor time <= 0.5, wall time
// <= 0.8 at -z0 and <= 0.9 at -z6.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "CvsRig.h"
#include "engine/CVSJob.h"
#include "engine/CVSThreadBreaker.h"
#include "foundation/Log.h"
#include "operations/CVSCheckout.h"
#include "operations/CheckoutOptions.h"
#include "platform/MainLoop.h"
#include "settings/LoginProfile.h"
#include "support/Report.h"
#include "transport/Scramble.h"

namespace {

using fwbench::CpuSeconds;
using fwbench::Median;

using Clock = std::chrono::steady_clock;
constexpr char kModule[] = "big";

// Files (not counting CVS administration, sandbox information and sidecars)
// and their bytes below a folder; `names` gets their paths.
void CountFiles(std::string const& root, unsigned long& files, unsigned long long& bytes,
                std::vector<std::string>& names)
{
    files = 0;
    bytes = 0;
    names.clear();
    namespace fs = std::filesystem;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string const name = it->path().filename().string();
        if (it->is_directory() && (name == "CVS" || name == "CVS.sandboxinfo")) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || name.rfind("._", 0) == 0)
            continue;
        ++files;
        bytes += it->file_size();
        names.push_back(fs::relative(it->path(), root).string());
    }
}

struct SSide {
    std::vector<double> wall, cpu;
};

} // namespace

int main(int argc, char** args)
{
    // Rounds per level (3 unless given, for profiling runs).
    int const kRounds = argc > 1 ? std::max(1, std::atoi(args[1])) : 3;
    // "ours" as the second argument: our side alone, at -z0, for profiling.
    bool const oursOnly = argc > 2 && std::string(args[2]) == "ours";
    fwtest::CvsRig rig;
    if (!rig.Ok()) {
        std::fprintf(stderr, "checkout: no rig: %s\n", rig.Error().c_str());
        return 1;
    }
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("checkout: load average %.2f %.2f %.2f at the start\n", load[0], load[1], load[2]);

    std::string const src = rig.NewFolder("module");
    std::string out;
    if (fwtest::RunProgram({"python3", FW_BENCH_DIR "/make_checkout_module.py", src}, {}, &out) != 0) {
        std::fprintf(stderr, "checkout: the module generator failed: %s\n", out.c_str());
        return 1;
    }
    std::printf("%s", out.c_str());
    if (rig.Cvs({"-Q", "import", "-m", "bench", "-W", "*.bin -k 'b'", "-W", "*.as -k 'b'", kModule, "fw", "start"}, src,
                &out) != 0) {
        std::fprintf(stderr, "checkout: import failed: %s\n", out.substr(0, 2000).c_str());
        return 1;
    }
    fwtest::RemoveTree(src);

    fwtest::RigAccount const& alice = rig.Account("alice");
    std::string const passFile = rig.NewFolder("cvspass") + "/cvspass";
    std::string const root = rig.PserverRoot("alice");
    char* scrambled = scramble(alice.password.c_str());
    fwtest::WriteFile(passFile, "/1 " + root + " " + scrambled + "\n");
    delete[] scrambled;
    std::string const home = rig.NewFolder("home");
    std::vector<std::string> const env = {"CVS_PASSFILE=" + passFile, "HOME=" + home};

    CLoginProfile profile;
    profile.SetDescription("bench");
    profile.SetLoginMethod(kLoginPserver);
    profile.SetHost(rig.Host().c_str());
    profile.SetUseDefaultPort(false);
    profile.SetPort(rig.Port());
    profile.SetRoot(rig.Repo().c_str());
    profile.SetUser("alice");
    profile.SetPassword(alice.password.c_str());
    profile.SetTimeOut(120);

    CHeadlessMainLoop loop;
    CScriptedAlertSink alerts;
    StAlertSink alertScope(&alerts);
    CCVSThreadBreaker breaker;
    bool allMet = true;

    for (short level : {short(0), short(6)}) {
        if (oursOnly && level != 0)
            break;
        profile.SetCompressionLevel(level);
        SSide ours, theirs;
        unsigned long ourFiles = 0, theirFiles = 0;
        std::vector<std::string> ourNames, theirNames;
        unsigned long long ourBytes = 0, theirBytes = 0;
        for (int round = 0; round < kRounds; ++round) {
            {
                std::string const dest = rig.NewFolder("ours");
                CConsole console;
                gConsoleP = &console;
                SCheckoutChoice choice;
                choice.module = kModule;
                choice.destination = dest;
                auto const start = Clock::now();
                double const cpu0 = CpuSeconds(RUSAGE_SELF);
                auto* t = new CCVSCheckout(MakeCheckoutJob(choice).release(), profile, dest, &breaker);
                t->Resume();
                if (!loop.RunUntil([&] { return breaker.HasNoThreads(); }, std::chrono::seconds(600))) {
                    std::fprintf(stderr, "checkout: our checkout did not end\n");
                    return 1;
                }
                ours.wall.push_back(std::chrono::duration<double>(Clock::now() - start).count());
                ours.cpu.push_back(CpuSeconds(RUSAGE_SELF) - cpu0);
                for (unsigned long i = 0; i < console.Count(); ++i) {
                    short l = 0;
                    console.AskEntry(i, &l);
                    if (l >= 3) {
                        std::fprintf(stderr, "checkout: ours logged: %s\n", console.EntryText(i).c_str());
                        return 1;
                    }
                }
                gConsoleP = nullptr;
                CountFiles(dest, ourFiles, ourBytes, ourNames);
                fwtest::RemoveTree(dest);
            }
            if (oursOnly) {
                std::printf("checkout -z0: ours %.2f s wall, %.2f s processor\n", ours.wall.back(), ours.cpu.back());
                continue;
            }
            {
                std::string const dest = rig.NewFolder("theirs");
                std::vector<std::string> argv = {"cvs", "-f"};
                if (level)
                    argv.push_back("-z" + std::to_string(level));
                argv.insert(argv.end(), {"-d", root, "checkout", kModule});
                auto const start = Clock::now();
                double const cpu0 = CpuSeconds(RUSAGE_CHILDREN); // the cvs client once it is waited for
                int const rc = fwtest::RunProgram(argv, dest, &out, env);
                theirs.wall.push_back(std::chrono::duration<double>(Clock::now() - start).count());
                theirs.cpu.push_back(CpuSeconds(RUSAGE_CHILDREN) - cpu0);
                if (rc != 0) {
                    std::fprintf(stderr, "checkout: cvs failed (%d): %s\n", rc, out.substr(0, 1000).c_str());
                    return 1;
                }
                CountFiles(dest, theirFiles, theirBytes, theirNames);
                fwtest::RemoveTree(dest);
            }
        }
        if (oursOnly)
            return 0;
        // Both sides brought every file (ours writes the Mac files' data forks
        // only into the files, their resource forks into sidecars, so its
        // byte count is smaller).
        if (ourFiles != theirFiles || ourFiles != 5000) {
            std::fprintf(stderr, "checkout: incomplete (ours %lu files, cvs %lu files)\n", ourFiles, theirFiles);
            std::sort(ourNames.begin(), ourNames.end());
            std::sort(theirNames.begin(), theirNames.end());
            std::vector<std::string> diff;
            std::set_symmetric_difference(ourNames.begin(), ourNames.end(), theirNames.begin(), theirNames.end(),
                                          std::back_inserter(diff));
            for (std::size_t i = 0; i < diff.size() && i < 10; ++i)
                std::fprintf(stderr, "checkout:   only on one side: %s\n", diff[i].c_str());
            return 1;
        }
        double const ow = Median(ours.wall), tw = Median(theirs.wall);
        double const oc = Median(ours.cpu), tc = Median(theirs.cpu);
        double const wallTarget = level == 0 ? 0.8 : 0.9;
        std::printf("checkout -z%d: %lu files, ours %.1f MB, cvs %.1f MB; median of %d rounds:\n", level, ourFiles,
                    static_cast<double>(ourBytes) / 1e6, static_cast<double>(theirBytes) / 1e6, kRounds);
        std::printf("checkout -z%d:   ours %.2f s wall, %.2f s processor; cvs %.2f s wall, %.2f s processor\n", level,
                    ow, oc, tw, tc);
        char what[80];
        std::snprintf(what, sizeof what, "-z%d client processor time ours/cvs", level);
        bool const cpuMet = fwbench::Result("checkout", what, oc / tc, "<=", 0.5);
        std::snprintf(what, sizeof what, "-z%d wall time ours/cvs", level);
        bool const wallMet = fwbench::Result("checkout", what, ow / tw, "<=", wallTarget);
        allMet = allMet && cpuMet && wallMet;
    }
    getloadavg(load, 3);
    std::printf("checkout: load average %.2f %.2f %.2f at the end\n", load[0], load[1], load[2]);
    return allMet ? 0 : 2;
}
