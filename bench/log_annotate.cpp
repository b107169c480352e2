// The log of a file with 2,000 revisions and 200 tags into its log document,
// and the annotation of a 20,000-line file with 500 revisions into its
// annotation document, each through a session over the password server,
// side by side in one run with "cvs log" and "cvs annotate" of the
// command-line client against the same server printing the same output to
// /dev/null.
//
// The repository files are written directly as RCS files (not timed): the
// log file has trunk revisions 1.1 to 1.1800 and a branch of 200 revisions
// from 1.900, 10 branch tags (nine of them on branches without revisions)
// and 190 revision tags; the annotated file's every revision after the first
// changes 40 lines spread over the file.
//
// Figures are wall times (the server is the same on both sides and runs in
// processes of its own), medians of the rounds' ratios ours/cvs: log <= 1.2,
// annotate <= 1.2. The annotate command of the program runs a log pass
// first; the comparable figure is the annotation alone, and the full command
// against "cvs log" plus "cvs annotate" is printed beside it for the record.
// Usage: log_annotate [rounds]

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "CvsRig.h"
#include "SandboxBuilder.h"
#include "documents/AnnotationBozo.h"
#include "documents/LogBozo.h"
#include "engine/CVSJob.h"
#include "foundation/CommandNumbers.h"
#include "foundation/Log.h"
#include "operations/CVSAnnotate.h"
#include "operations/CVSLog.h"
#include "platform/MainLoop.h"
#include "sandbox/CVSVInfTree.h"
#include "sandbox/Scan.h"
#include "session/CVSSession.h"
#include "session/SessionCommandTable.h"
#include "session/SessionFace.h"
#include "session/SessionHost.h"
#include "settings/LoginProfile.h"
#include "support/Report.h"
#include "transport/Scramble.h"

extern char** environ;

namespace {

using fwbench::Median;

using Clock = std::chrono::steady_clock;
constexpr char kModule[] = "la";
constexpr int kLogTrunk = 1800, kLogBranchFrom = 900, kLogBranch = 200;
constexpr int kLines = 20000, kAnnotateRevisions = 500;

std::string Date(int serial)
{
    const int minutes = serial % 60, hours = serial / 60 % 24, days = serial / 1440;
    char d[40];
    std::snprintf(d, sizeof d, "2020.%02d.%02d.%02d.%02d.00", 1 + days / 28 % 12, 1 + days % 28, hours, minutes);
    return d;
}

std::string Delta(std::string const& revision, int serial, std::string const& branches, std::string const& next)
{
    return revision + "\ndate\t" + Date(serial) + ";\tauthor alice;\tstate Exp;\nbranches" +
           (branches.empty() ? ";" : "\n\t" + branches + ";") + "\nnext\t" + next + ";\n\n";
}

std::string DeltaText(std::string const& revision, std::string const& log, std::string const& text)
{
    return "\n" + revision + "\nlog\n@" + log + "\n@\ntext\n@" + text + "@\n\n";
}

// The log's file: big.c,v.
std::string LogFile()
{
    std::string symbols;
    for (int k = 9; k >= 1; --k)
        symbols += "\n\tempty" + std::to_string(k) + ":1." + std::to_string(k * 150) + ".0.2";
    symbols += "\n\tbranch:1." + std::to_string(kLogBranchFrom) + ".0.2";
    for (int k = 189; k >= 0; --k)
        symbols += "\n\ttag" + std::to_string(k) + ":1." + std::to_string(k * 9 + 1);
    std::string out = "head\t1." + std::to_string(kLogTrunk) + ";\naccess;\nsymbols" + symbols +
                      ";\nlocks; strict;\ncomment\t@# @;\n\n\n";
    const std::string branch = "1." + std::to_string(kLogBranchFrom) + ".2.";
    for (int r = kLogTrunk; r >= 1; --r)
        out += Delta("1." + std::to_string(r), r, r == kLogBranchFrom ? branch + "1" : "",
                     r > 1 ? "1." + std::to_string(r - 1) : "");
    for (int b = 1; b <= kLogBranch; ++b)
        out += Delta(branch + std::to_string(b), kLogTrunk + b, "", b < kLogBranch ? branch + std::to_string(b + 1) : "");
    out += "\ndesc\n@@\n\n";
    for (int r = kLogTrunk; r >= 1; --r)
        out += DeltaText("1." + std::to_string(r), "change " + std::to_string(r) + "\nwith a second line",
                         r == kLogTrunk ? "int x;\n" : "");
    for (int b = 1; b <= kLogBranch; ++b)
        out += DeltaText(branch + std::to_string(b), "on the branch " + std::to_string(b), "");
    return out;
}

// The annotated file: lines.txt,v. Revision s (2 to 500) changes the lines i
// with i % 499 == s - 2, which read "line i r1" before.
std::string AnnotateFile()
{
    std::string out = "head\t1." + std::to_string(kAnnotateRevisions) +
                      ";\naccess;\nsymbols;\nlocks; strict;\ncomment\t@# @;\n\n\n";
    for (int r = kAnnotateRevisions; r >= 1; --r)
        out += Delta("1." + std::to_string(r), r, "", r > 1 ? "1." + std::to_string(r - 1) : "");
    out += "\ndesc\n@@\n\n";
    std::string head;
    for (int i = 1; i <= kLines; ++i)
        head += "line " + std::to_string(i) + " r" + std::to_string(i % 499 + 2) + "\n";
    out += DeltaText("1." + std::to_string(kAnnotateRevisions), "last", head);
    for (int r = kAnnotateRevisions - 1; r >= 1; --r) {
        // From r + 1 back to r.
        std::string delta;
        for (int i = 1; i <= kLines; ++i)
            if (i % 499 == r + 1 - 2)
                delta += "d" + std::to_string(i) + " 1\na" + std::to_string(i) + " 1\nline " + std::to_string(i) +
                         " r1\n";
        out += DeltaText("1." + std::to_string(r), "change " + std::to_string(r), delta);
    }
    return out;
}

// Runs the command-line client with its output to /dev/null; its status.
int RunQuiet(std::vector<std::string> const& argv, std::string const& cwd)
{
    std::vector<char*> args;
    for (auto const& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The window and the application, as far as a session needs them here.
class CBenchFace : public CSessionFace {
public:
    explicit CBenchFace(CCVSSession& s) : mSession(s) { s.SetFace(this); }
    std::vector<CCVSVInfTree*> SelectedNodes() const override
    {
        CCVSVInfTree* n = mSession.Top() ? mSession.Top()->FindFile(CString(selected.c_str())) : nullptr;
        return n ? std::vector<CCVSVInfTree*>{n} : std::vector<CCVSVInfTree*>{};
    }
    void Refill(bool) override {}
    void StatusChanged() override {}
    void ExposeAndSelect(CCVSVInfTree*) override {}
    void BringToFront() override {}
    void SessionGone() override {}
    std::string selected;

private:
    CCVSSession& mSession;
};

class CBenchHost : public CSessionHost {
public:
    CBenchHost() : profiles(kPArrOwning) {}
    CLoginProfileList& Profiles() override { return profiles; }
    bool PromptConnectionOrPassword(unsigned short index, bool, bool) override { return index < profiles.Count(); }
    bool ConfirmTrash() const override { return false; }
    bool RerootDialog(CCVSSession&, unsigned short&) override { return false; }
    bool FilterDialog(CCVSVInfFilter&) override { return false; }
    void OpenItems(std::vector<std::string> const&) override {}
    void RevealItem(std::string const&) override {}
    CLoginProfileList profiles;
};

bool Fail(char const* what, std::string const& detail = {})
{
    std::fprintf(stderr, "log_annotate: %s %s\n", what, detail.substr(0, 2000).c_str());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    fwtest::CvsRig rig;
    if (!rig.Ok()) {
        Fail("no rig:", rig.Error());
        return 1;
    }
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("log_annotate: load average %.2f %.2f %.2f at the start\n", load[0], load[1], load[2]);

    // The repository files, readable and lockable by the server's user.
    const std::string moduleDir = rig.Repo() + "/" + kModule;
    mkdir(moduleDir.c_str(), 0777);
    chmod(moduleDir.c_str(), 0777);
    for (auto const& [name, text] : {std::pair<std::string, std::string>{"big.c,v", LogFile()},
                                     std::pair<std::string, std::string>{"lines.txt,v", AnnotateFile()}}) {
        if (!fwtest::WriteFile(moduleDir + "/" + name, text))
            return Fail("cannot write", name), 1;
        chmod((moduleDir + "/" + name).c_str(), 0444);
    }

    // The command-line client's working copy, through the password server.
    const fwtest::RigAccount& alice = rig.Account("alice");
    const std::string passFile = rig.NewFolder("cvspass") + "/cvspass";
    const std::string root = rig.PserverRoot("alice");
    char* scrambled = scramble(alice.password.c_str());
    fwtest::WriteFile(passFile, "/1 " + root + " " + scrambled + "\n");
    delete[] scrambled;
    const std::string home = rig.NewFolder("home");
    setenv("CVS_PASSFILE", passFile.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    const std::string theirs = rig.NewFolder("theirs");
    std::string out;
    if (fwtest::RunProgram({"cvs", "-f", "-d", root, "checkout", kModule}, theirs, &out) != 0)
        return Fail("checkout failed:", out), 1;
    const std::string theirWork = theirs + "/" + kModule;
    // What the server says, once, for the counts.
    std::string logText, annotateText;
    fwtest::RunProgram({"cvs", "-f", "-d", root, "log", "big.c"}, theirWork, &logText);
    fwtest::RunProgram({"cvs", "-f", "-d", root, "annotate", "lines.txt"}, theirWork, &annotateText);
    std::printf("log_annotate: cvs log prints %zu bytes, cvs annotate %zu bytes\n", logText.size(),
                annotateText.size());
    if (logText.find("total revisions: 2000;") == std::string::npos)
        return Fail("unexpected log:", logText.substr(0, 600)), 1;

    // Our sandbox of the same module.
    const std::string top = rig.NewFolder("ours") + "/" + kModule;
    {
        fwtest::SSandboxConnection c;
        c.root = rig.Repo();
        c.user = "alice";
        c.host = rig.Host();
        c.port = rig.Port();
        c.module = kModule;
        fwtest::CSandboxBuilder b(top, c);
        b.File("big.c", "int x;\n", fwtest::EFileState::kUpToDate, {"1." + std::to_string(kLogTrunk)});
        fwtest::SFileExtras lines;
        lines.revision = "1." + std::to_string(kAnnotateRevisions);
        b.File("lines.txt", "", fwtest::EFileState::kUpToDate, lines);
        b.Write();
    }
    CConsole sessionConsole;
    gConsoleP = &sessionConsole;
    CScriptedAlertSink alerts;
    StAlertSink alertScope(&alerts);
    CSandboxDiskHooks hooks;
    SetVInfTreeHooks(&hooks);
    CBenchHost host;
    {
        auto* p = new CLoginProfile;
        p->SetDescription("bench");
        p->SetLoginMethod(kLoginPserver);
        p->SetHost(rig.Host().c_str());
        p->SetUseDefaultPort(false);
        p->SetPort(rig.Port());
        p->SetRoot(rig.Repo().c_str());
        p->SetUser("alice");
        p->SetPassword(alice.password.c_str());
        p->SetTimeOut(120);
        host.profiles.append(p);
    }
    CCVSSession::SetHost(&host);
    CHeadlessMainLoop loop;
    auto* session = new CCVSSession(top, nullptr);
    if (!session->IsOpen())
        return Fail("the sandbox did not open:", alerts.Shown().empty() ? "" : alerts.Shown().back().second), 1;
    CBenchFace face(*session);
    // The log as the program runs it; the annotation alone (without the log
    // pass) for the comparison, and the program's annotate command.
    CSessionCommandTable table;
    table.Enter(kCmdLog, [](CCVSSession& s, long) { (new CCVSLog(&s, new CCVSJob, s.OperationProfile()))->Resume(); });
    constexpr long kAnnotateAlone = kCmdAnnotate + 100; // the option variant, entered as its own command
    table.Enter(kCmdAnnotate, [](CCVSSession& s, long command) {
        CCVSJob* logJob = command == kCmdAnnotate ? new CCVSJob : nullptr;
        (new CCVSAnnotate(&s, new CCVSJob, logJob, s.OperationProfile()))->Resume();
    });
    session->SetCommandTable(&table);

    auto runOurs = [&](long command, std::string const& file, unsigned short slot) -> double {
        face.selected = file;
        CConsole console; // this run's messages only
        gConsoleP = &console;
        const auto start = Clock::now();
        if (!session->ObeyCommand(command, nullptr) ||
            !loop.RunUntil([&] { return session->HasNoThreads(); }, std::chrono::seconds(600)))
            return Fail("our command did not run"), -1;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        for (unsigned long i = 0; i < console.Count(); ++i) {
            short level = 0;
            console.AskEntry(i, &level);
            if (level >= 3)
                return Fail("ours logged:", console.EntryText(i)), -1;
        }
        gConsoleP = &sessionConsole;
        CCVSVInfTree* node = session->Top()->FindFile(CString(file.c_str()));
        if (!node || !node->Spec(slot))
            return Fail("no document for", file), -1;
        return seconds;
    };
    auto runTheirs = [&](std::vector<std::string> const& commands) -> double {
        const auto start = Clock::now();
        for (std::string const& c : commands) {
            const std::string file = c == "log" ? "big.c" : "lines.txt";
            if (RunQuiet({"cvs", "-f", "-d", root, c, file}, theirWork) != 0)
                return Fail("cvs failed:", c), -1;
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    };

    struct SFigure {
        char const* what;
        long command;
        std::string file;
        unsigned short slot;
        std::vector<std::string> baseline;
        double target; // 0: for the record
        std::vector<double> ours, theirs, ratios;
    } figures[] = {
        {"log of 2,000 revisions, 200 tags: wall time ours/cvs", kCmdLog, "big.c", 2, {"log"}, 1.2, {}, {}, {}},
        {"annotate of 20,000 lines, 500 revisions: wall time ours/cvs", kAnnotateAlone, "lines.txt", 3,
         {"annotate"}, 1.2, {}, {}, {}},
        {"annotate with its log pass against cvs log + cvs annotate", kCmdAnnotate, "lines.txt", 3,
         {"log", "annotate"}, 0, {}, {}, {}},
    };
    for (int round = 0; round < rounds; ++round)
        for (SFigure& f : figures) {
            // Every other round the client goes first.
            double o = 0, t = 0;
            if (round % 2 == 0) {
                o = runOurs(f.command, f.file, f.slot);
                t = runTheirs(f.baseline);
            } else {
                t = runTheirs(f.baseline);
                o = runOurs(f.command, f.file, f.slot);
            }
            if (o < 0 || t < 0)
                return 1;
            f.ours.push_back(o);
            f.theirs.push_back(t);
            f.ratios.push_back(o / t);
        }

    // The documents hold what the server said.
    {
        CLogBozo doc(4, nullptr);
        doc.Load(*session->Top()->FindFile(CString("big.c"))->Spec(2));
        bool counted = false;
        for (unsigned long i = 0; i < doc.NumLines() && !counted; ++i) {
            unsigned char const* t = doc.LineText(i);
            counted = t && std::string(reinterpret_cast<char const*>(t + 1), t[0]) == "2000 Revisions";
        }
        if (!counted)
            return Fail("the log document does not hold 2000 revisions"), 1;
        CAnnotationBozo annotation(4, nullptr, nullptr);
        annotation.Load(*session->Top()->FindFile(CString("lines.txt"))->Spec(3));
        if (annotation.NumLines() != unsigned(kLines))
            return Fail("the annotation document has", std::to_string(annotation.NumLines()) + " lines"), 1;
    }

    bool allMet = true;
    std::printf("log_annotate: median of %d rounds\n", rounds);
    for (SFigure& f : figures) {
        const double ratio = Median(f.ratios);
        std::printf("log_annotate: %-62s ours %.3f s, cvs %.3f s, ratio %.2f\n", f.what, Median(f.ours),
                    Median(f.theirs), ratio);
        if (f.target > 0)
            allMet = fwbench::Result("log_annotate", f.what, ratio, "<=", f.target) && allMet;
    }
    getloadavg(load, 3);
    std::printf("log_annotate: load average %.2f %.2f %.2f at the end\n", load[0], load[1], load[2]);
    session->SetFace(nullptr);
    delete session;
    CCVSSession::SetHost(nullptr);
    SetVInfTreeHooks(nullptr);
    gConsoleP = nullptr;
    return allMet ? 0 : 2;
}
