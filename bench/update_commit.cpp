// The daily loop on a module of 5,000 files (the checkout benchmark's module,
// from make_checkout_module.py): an update that changes nothing, an update
// that brings a second revision of 250 files (5%), and a commit of 250
// modified files, each run by the application (its Qt face on the offscreen
// platform, the sandbox open in its window, the operation chosen as the
// window's command) and by the cvs command-line client on a working copy of
// its own, side by side against the same password server.
//
// The server runs in processes of its own and is in neither figure: ours is
// the processor time of this process (client thread and main thread), the
// baseline that of the waited-for cvs client process (RUSAGE_CHILDREN). Each
// round gives both sides the same kind of work: the same 250 files changed in
// the repository for the update, 250 different text files each for the
// commit.
//
// While the application checks the module out and while it updates, a timer
// on its main thread fires every 5 ms; the longest wait between two firings
// shows whether the window stays responsive.
//
// Prints the medians and, beside their targets: wall time ours/cvs <= 1.0 and
// client processor time ours/cvs <= 0.7 for each of the three operations, and
// the longest main-thread wait <= 50 ms.
//
// Usage: update_commit [rounds [noop]]  (5 rounds unless given; "noop": only
// that many no-op updates of ours, for profiling)

#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CvsRig.h"
#include "foundation/CommandNumbers.h"
#include "foundation/Log.h"
#include "operations/ChangeCommands.h"
#include "operations/CheckoutOptions.h"
#include "platform/Threads.h"
#include "session/CVSSession.h"
#include "settings/LoginProfile.h"
#include "support/Report.h"
#include "transport/Scramble.h"
#include "ui/QtApp.h"

namespace {

using fwbench::CpuSeconds;
using fwbench::Median;

using Clock = std::chrono::steady_clock;
constexpr char kBench[] = "update_commit";
constexpr char kModule[] = "big";
constexpr int kChanged = 250;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Runs the application's event loop as the program does until `done` holds;
// `longestWait` gets the longest time in ms between two firings of a 5 ms
// timer on the main thread. False after `limit` seconds.
bool RunUntil(std::function<bool()> const& done, int limit, double* longestWait = nullptr, char const* what = nullptr)
{
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QElapsedTimer since, all;
    since.start();
    all.start();
    double longest = 0, longestAt = 0;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        double const gap = static_cast<double>(since.nsecsElapsed()) / 1e6;
        if (gap > longest) {
            longest = gap;
            longestAt = static_cast<double>(all.nsecsElapsed()) / 1e9;
        }
        since.restart();
        if (done())
            loop.quit();
    });
    // Where no one asks for the waits, the loop looks at `done` each time it
    // is about to sleep instead of waking every 5 ms to look (those wake-ups
    // would be counted as the application's processor time); a slow timer
    // covers an end that comes without waking the loop.
    bool const watch = longestWait || what;
    QMetaObject::Connection sleeping;
    if (!watch)
        sleeping = QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                                    &loop, [&] {
                                        if (done())
                                            loop.quit();
                                    });
    QTimer::singleShot(limit * 1000, &loop, &QEventLoop::quit);
    tick.start(watch ? 5 : 50);
    loop.exec();
    QObject::disconnect(sleeping);
    if (longestWait)
        *longestWait = longest;
    if (what)
        std::printf("%s: %s: longest main-thread wait %.1f ms, ending %.2f s into %.2f s\n", kBench, what, longest,
                    longestAt, static_cast<double>(all.nsecsElapsed()) / 1e9);
    return done();
}

// The commit dialog, answered at once.
class CBenchDialogs : public CChangeDialogs {
public:
    bool CommitDialog(CCVSSession&, SCommitChoice& choice) override
    {
        choice.message = "bench commit";
        return true;
    }
    bool AddDialog(CCVSSession&, SAddChoice&) override { return false; }
    bool RemoveDialog(CCVSSession&, bool&) override { return false; }
};

struct SSide {
    std::vector<double> wall, cpu;
};

struct SFigure {
    char const* what;
    SSide ours, theirs;
};

// Every text file of the module, relative to its top, sorted.
std::vector<std::string> TextFiles(std::string const& top)
{
    std::vector<std::string> out;
    namespace fs = std::filesystem;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        std::string const name = it->path().filename().string();
        if (it->is_directory() && (name == "CVS" || name == "CVS.sandboxinfo")) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && it->path().extension() == ".txt")
            out.push_back(fs::relative(it->path(), top).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Appends a line to files [from, from + kChanged) of `files` below `top`.
void Change(std::string const& top, std::vector<std::string> const& files, std::size_t from, std::string const& line)
{
    for (std::size_t i = from; i < from + kChanged && i < files.size(); ++i) {
        std::string const path = top + "/" + files[i];
        fwtest::WriteFile(path, fwtest::ReadFile(path) + line + "\n");
    }
}

void Fail(char const* what, std::string const& detail = {})
{
    std::fprintf(stderr, "%s: %s %s\n", kBench, what, detail.substr(0, 2000).c_str());
    std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    int const kRounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    bool const noopOnly = argc > 2 && std::string(argv[2]) == "noop";

    // A home of its own, so the application reads no one's preferences.
    std::string const home = fwtest::MakeTempDir();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    std::filesystem::create_directories(home + "/run");
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    fwtest::CvsRig rig;
    if (!rig.Ok())
        Fail("no rig:", rig.Error());
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("%s: load average %.2f %.2f %.2f at the start\n", kBench, load[0], load[1], load[2]);

    std::string out;
    {
        std::string const src = rig.NewFolder("module");
        if (fwtest::RunProgram({"python3", FW_BENCH_DIR "/make_checkout_module.py", src}, {}, &out) != 0)
            Fail("the module generator failed:", out);
        std::printf("%s", out.c_str());
        if (rig.Cvs({"-Q", "import", "-m", "bench", "-W", "*.bin -k 'b'", "-W", "*.as -k 'b'", kModule, "fw", "start"},
                    src, &out) != 0)
            Fail("import failed:", out);
        fwtest::RemoveTree(src);
    }

    fwtest::RigAccount const& alice = rig.Account("alice");
    std::string const passFile = rig.NewFolder("cvspass") + "/cvspass";
    std::string const root = rig.PserverRoot("alice");
    char* scrambled = scramble(alice.password.c_str());
    fwtest::WriteFile(passFile, "/1 " + root + " " + scrambled + "\n");
    delete[] scrambled;
    std::vector<std::string> const env = {"CVS_PASSFILE=" + passFile, "HOME=" + rig.NewFolder("cvshome")};
    auto cvs = [&](std::vector<std::string> args, std::string const& cwd) {
        std::vector<std::string> a = {"cvs", "-f", "-d", root};
        a.insert(a.end(), args.begin(), args.end());
        return fwtest::RunProgram(a, cwd, &out, env);
    };

    CLoginProfile profile;
    profile.SetDescription("bench");
    profile.SetLoginMethod(kLoginPserver);
    profile.SetHost(rig.Host().c_str());
    profile.SetUseDefaultPort(false);
    profile.SetPort(rig.Port());
    profile.SetRoot(rig.Repo().c_str());
    profile.SetUser("alice");
    profile.SetPasswordMode(kPasswordPrefs);
    profile.SetPassword(alice.password.c_str());
    profile.SetTimeOut(120);

    static int qargc = 1;
    static char qname[] = "update_commit";
    static char* qargv[] = {qname, nullptr};
    QApplication qapp(qargc, qargv);
    QApplication::setQuitOnLastWindowClosed(false);
    SRunOptions options;
    options.prefsPath = home + "/Fennelwright";
    options.singleInstance = false;
    auto face = std::make_unique<CQtFace>(options);
    face->Start({});
    CScriptedAlertSink alerts(1);
    SetAlertSink(&alerts);
    CCVSClientApp& app = *face->App();
    app.Prefs().mValues.splashTime = 0;
    RunUntil([&] { return face->CommentWindow() != nullptr; }, 10);
    CBenchDialogs dialogs;
    SetChangeDialogs(&dialogs);
    app.Profiles().clear();
    app.Profiles().insert(new CLoginProfile(profile));

    // The application's checkout, watched for the main thread's waits.
    std::string const oursDir = rig.NewFolder("ours");
    SCheckoutChoice choice;
    choice.module = kModule;
    choice.destination = oursDir;
    double checkoutWait = 0;
    auto start = Clock::now();
    if (app.StartCheckout(choice, profile) == 0)
        Fail("the checkout did not start");
    if (!RunUntil([&] { return app.HasNoThreads() && CThread::Count() == 0; }, 900, &checkoutWait, "checkout"))
        Fail("our checkout did not end");
    std::printf("%s: our checkout %.2f s, longest main-thread wait %.1f ms\n", kBench, Seconds(start), checkoutWait);
    std::string const ours = oursDir + "/" + kModule;

    std::string const theirsDir = rig.NewFolder("theirs");
    std::string const otherDir = rig.NewFolder("other");
    if (cvs({"-Q", "checkout", kModule}, theirsDir) != 0 || cvs({"-Q", "checkout", kModule}, otherDir) != 0)
        Fail("cvs checkout failed:", out);
    std::string const theirs = theirsDir + "/" + kModule;
    std::string const other = otherDir + "/" + kModule;
    std::vector<std::string> const texts = TextFiles(other);
    if (!noopOnly && texts.size() < static_cast<std::size_t>(kChanged) * (2 * kRounds + kRounds))
        Fail("too few text files");

    CCVSSession* s = app.OpenDocument(ours);
    if (!s)
        Fail("the sandbox did not open");
    auto obey = [&](long command, double* wait, char const* what = nullptr) {
        s->Face()->ExposeAndSelect(s->Top());
        if (!s->ObeyCommand(command, nullptr))
            Fail("the command was refused");
        if (!RunUntil([&] { return s->HasNoThreads() && CThread::Count() == 0; }, 900, wait, what))
            Fail("our operation did not end");
        for (unsigned long i = 0; i < gConsoleP->Count(); ++i) {
            short level = 0;
            gConsoleP->AskEntry(i, &level);
            if (level >= kLogError)
                Fail("ours logged:", gConsoleP->EntryText(i));
        }
    };

    if (noopOnly) {
        for (int round = 0; round < kRounds; ++round) {
            auto const t0 = Clock::now();
            double const c0 = CpuSeconds(RUSAGE_SELF);
            obey(kCmdUpdate, nullptr);
            std::printf("%s: no-op update %.2f s wall, %.3f s processor\n", kBench, Seconds(t0),
                        CpuSeconds(RUSAGE_SELF) - c0);
        }
        SetChangeDialogs(nullptr);
        face.reset();
        return 0;
    }

    SFigure noop{"no-op update"}, update{"update of 250 new revisions"}, commit{"commit of 250 files"};
    double updateWait = 0;
    auto measure = [&](SFigure& f, std::function<void()> const& ourRun, std::vector<std::string> const& theirArgs) {
        auto const t0 = Clock::now();
        double const c0 = CpuSeconds(RUSAGE_SELF);
        ourRun();
        f.ours.wall.push_back(Seconds(t0));
        f.ours.cpu.push_back(CpuSeconds(RUSAGE_SELF) - c0);
        auto const t1 = Clock::now();
        double const c1 = CpuSeconds(RUSAGE_CHILDREN);
        if (cvs(theirArgs, theirs) != 0)
            Fail("cvs failed:", out);
        f.theirs.wall.push_back(Seconds(t1));
        f.theirs.cpu.push_back(CpuSeconds(RUSAGE_CHILDREN) - c1);
    };

    for (int round = 0; round < kRounds; ++round) {
        // The cvs client runs without -q, as the application does: the server
        // then sends both sides the same answer, "Updating" lines and all.
        measure(noop, [&] { obey(kCmdUpdate, nullptr); }, {"update"});

        // 250 new revisions from a third working copy, then both update.
        std::size_t const from = static_cast<std::size_t>(round) * kChanged;
        Change(other, texts, from, "changed elsewhere in round " + std::to_string(round));
        if (cvs({"-Q", "commit", "-m", "elsewhere"}, other) != 0)
            Fail("the third copy's commit failed:", out);
        measure(update,
                [&] {
                    double wait = 0;
                    obey(kCmdUpdate, &wait, "update");
                    updateWait = std::max(updateWait, wait);
                },
                {"update"});
        for (std::size_t i = from; i < from + kChanged; ++i)
            if (fwtest::ReadFile(ours + "/" + texts[i]) != fwtest::ReadFile(other + "/" + texts[i]) ||
                fwtest::ReadFile(theirs + "/" + texts[i]) != fwtest::ReadFile(other + "/" + texts[i]))
                Fail("an update missed", texts[i]);

        // 250 text files each, different ones, committed.
        std::size_t const oursFrom = (static_cast<std::size_t>(kRounds) + 2 * static_cast<std::size_t>(round)) * kChanged;
        std::size_t const theirsFrom = oursFrom + kChanged;
        Change(ours, texts, oursFrom, "committed by the application in round " + std::to_string(round));
        Change(theirs, texts, theirsFrom, "committed by cvs in round " + std::to_string(round));
        if (s->RebuildView())
            Fail("the rescan failed");
        measure(commit, [&] { obey(kCmdCommit, nullptr); }, {"commit", "-m", "bench commit"});
        for (std::size_t i = oursFrom; i < oursFrom + kChanged; i += 49)
            if (rig.HeadContents(std::string(kModule) + "/" + texts[i]).find("by the application in round " +
                                                                              std::to_string(round)) == std::string::npos)
                Fail("our commit did not arrive", texts[i]);
        // Both copies take in the other's commit before the next round.
        obey(kCmdUpdate, nullptr);
        if (cvs({"-Q", "update"}, theirs) != 0 || cvs({"-Q", "update"}, other) != 0)
            Fail("cvs update failed:", out);
    }

    bool allMet = true;
    for (SFigure* f : {&noop, &update, &commit}) {
        double const ow = Median(f->ours.wall), tw = Median(f->theirs.wall);
        double const oc = Median(f->ours.cpu), tc = Median(f->theirs.cpu);
        std::printf("%s: %s, median of %d rounds: ours %.2f s wall, %.2f s processor; cvs %.2f s wall, %.2f s "
                    "processor\n",
                    kBench, f->what, kRounds, ow, oc, tw, tc);
        char what[100];
        std::snprintf(what, sizeof what, "%s: wall time ours/cvs", f->what);
        allMet = fwbench::Result(kBench, what, ow / tw, "<=", 1.0) && allMet;
        std::snprintf(what, sizeof what, "%s: client processor time ours/cvs", f->what);
        allMet = fwbench::Result(kBench, what, oc / tc, "<=", 0.7) && allMet;
    }
    allMet = fwbench::Result(kBench, "longest main-thread wait in checkout (ms)", checkoutWait, "<=", 50) && allMet;
    allMet = fwbench::Result(kBench, "longest main-thread wait in update (ms)", updateWait, "<=", 50) && allMet;

    getloadavg(load, 3);
    std::printf("%s: load average %.2f %.2f %.2f at the end\n", kBench, load[0], load[1], load[2]);
    SetChangeDialogs(nullptr);
    face.reset();
    fwtest::RemoveTree(home);
    return allMet ? 0 : 2;
}
