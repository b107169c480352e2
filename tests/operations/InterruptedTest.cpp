// Operations that do not get to finish: the connection cut after N bytes (a
// loopback proxy between the program and the real password server), the
// program killed with SIGKILL at a moment of the exchange, and a disk that
// takes no more bytes. The operations run in a driver process of their own
// (support/driver) on a module of 50 files: a checkout, an update that brings
// a new revision of every file, and a commit of every file.
//
// After each interruption: every working file holds a whole revision (old or
// new, never a prefix), no temporary file is left, the sandbox scans, and a
// file it shows as up to date holds the revision its entry names. After a cut
// a rerun leaves the sandbox as an uninterrupted run does.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../engine/ThreadScene.h"
#include "CvsRig.h"
#include "ScratchFolder.h"
#include "sandbox/CVSVInfTree.h"
#include "sandbox/Scan.h"

using namespace fwtest;

namespace {

constexpr int kFiles = 50;

std::string FileName(int n)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s/f%02d.txt", n < kFiles / 2 ? "a" : "b", n);
    return name;
}

// Version v of file n: a few hundred bytes, one file of about 40 KB so that
// cuts fall inside a file's bytes too.
std::string Version(int n, int v)
{
    std::string line = "file " + std::to_string(n) + " version " + std::to_string(v) + "\n";
    std::string out;
    for (int i = 0, lines = n == kFiles / 2 ? 2000 : 20; i < lines; ++i)
        out += line;
    return out;
}

// The file number of a path below the sandbox, or -1.
int FileNumber(std::string const& path)
{
    for (int n = 0; n < kFiles; ++n)
        if (path == FileName(n))
            return n;
    return -1;
}

// A loopback proxy to the rig's password server. Each connection is relayed
// until `budget` bytes (both ways together) have passed; then `atBudget` runs
// and the connection is cut. The bytes of the last connection are counted.
class CCutProxy {
public:
    explicit CCutProxy(unsigned short serverPort) : mServerPort(serverPort)
    {
        mListen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(mListen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(mListen, 8) == 0 &&
            ::getsockname(mListen, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            mPort = ntohs(a.sin_port);
        mThread = std::thread([this] { Serve(); });
    }
    ~CCutProxy()
    {
        mStop = true;
        mThread.join();
        ::close(mListen);
    }
    unsigned short Port() const { return mPort; }

    std::atomic<unsigned long long> budget{~0ull};
    std::function<void()> atBudget; // set before the connection is made
    std::atomic<unsigned long long> passed{0};
    std::atomic<bool> cut{false};

private:
    void Serve()
    {
        while (!mStop) {
            pollfd p{mListen, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            int const client = ::accept(mListen, nullptr, nullptr);
            if (client < 0)
                continue;
            int const server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(mServerPort);
            if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
                Relay(client, server);
            ::close(server);
            ::close(client);
        }
    }
    void Relay(int client, int server)
    {
        passed = 0;
        cut = false;
        char buf[65536];
        for (;;) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(p, 2, 200) < 0 || mStop)
                return;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                ssize_t n = ::read(p[i].fd, buf, sizeof buf);
                if (n <= 0)
                    return;
                unsigned long long const left = budget - passed;
                bool const last = static_cast<unsigned long long>(n) >= left;
                if (last)
                    n = static_cast<ssize_t>(left);
                for (ssize_t off = 0; off < n;) {
                    ssize_t const w = ::write(p[1 - i].fd, buf + off, static_cast<size_t>(n - off));
                    if (w <= 0)
                        return;
                    off += w;
                }
                passed += static_cast<unsigned long long>(n);
                if (last) {
                    cut = true;
                    if (atBudget)
                        atBudget();
                    return;
                }
            }
        }
    }

    unsigned short mServerPort;
    unsigned short mPort = 0;
    int mListen = -1;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

struct SRun {
    int status = -1;
    std::string output;
};

// Runs the driver; `started` gets its process id. `fsize`: the largest file
// it may write (0: no limit).
SRun Drive(std::vector<std::string> const& args, std::function<void(pid_t)> const& started = {},
           unsigned long long fsize = 0)
{
    int out[2];
    SRun r;
    if (::pipe(out) != 0)
        return r;
    pid_t const pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        if (fsize) {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit l{fsize, fsize};
            ::setrlimit(RLIMIT_FSIZE, &l);
        }
        std::vector<char*> argv;
        static std::string const program = FW_OP_DRIVER;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (auto const& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (started)
        started(pid);
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        r.output.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// What a sandbox holds: per working file its bytes, and per file in CVS its
// revision and whether it shows as modified. Temporary files are listed as
// such.
struct SState {
    std::map<std::string, std::string> files;   // path -> bytes (information and sidecars left out)
    std::map<std::string, std::string> entries; // path -> revision, "M" appended when modified
    std::vector<std::string> temporary;
    bool scanned = false;

    bool operator==(SState const& o) const { return files == o.files && entries == o.entries; }
};

void ReadFiles(std::string const& root, std::string const& rel, SState& s)
{
    std::string out;
    RunProgram({"find", root, "-name", "Fennel.*"}, {}, &out);
    for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
        s.temporary.push_back(out.substr(at, nl - at));
    RunProgram({"sh", "-c", "cd '" + root + "' && find . -type f ! -path '*CVS.sandboxinfo*' ! -name '._*' | sort"}, {},
               &out);
    for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) {
        std::string const path = out.substr(at + 2, nl - at - 2);
        s.files[path] = ReadFile(root + "/" + path);
    }
    (void)rel;
}

void ReadEntries(CCVSVInfTree* node, std::string const& prefix, SState& s)
{
    for (CCVSVInfTree* child : node->Contents()->mChildren) {
        std::string const path = prefix + child->mName.c_str();
        if (child->IsDir())
            ReadEntries(child, path + "/", s);
        else if (child->InCVS())
            s.entries[path] =
                std::string(child->mRevision.c_str()) + (child->mLost ? "L" : "") + (child->IsModified() ? "M" : "");
    }
}

SState ReadState(std::string const& sandbox)
{
    SState s;
    if (::access(sandbox.c_str(), F_OK) != 0) {
        s.scanned = true; // nothing there yet
        return s;
    }
    ReadFiles(sandbox, "", s);
    if (::access((sandbox + "/CVS.sandboxinfo").c_str(), F_OK) != 0) {
        s.scanned = true; // the information file of the top was never written
        return s;
    }
    bool ok = false;
    std::unique_ptr<CCVSVInfTree> root(NewSandboxTree(sandbox, ok));
    s.scanned = ok && root;
    if (s.scanned)
        ReadEntries(SandboxTop(root.get()), "", s);
    return s;
}

SState WithoutMergeTraces(SState s)
{
    for (auto it = s.files.begin(); it != s.files.end();)
        it = it->first.find("work.") != std::string::npos ? s.files.erase(it) : std::next(it);
    for (auto& [path, state] : s.entries)
        if (!state.empty() && state.back() == 'M')
            state.pop_back();
    return s;
}

int VersionOfRevision(std::string const& revision)
{
    if (revision == "1.1.1.1" || revision == "1.1")
        return 1;
    if (revision == "1.2")
        return 2;
    if (revision == "1.3")
        return 3;
    return 0;
}

// The checks after an interruption: `allowed` are the versions a working file
// may hold.
void ExpectWhole(SState const& s, std::vector<int> const& allowed, bool killed = false)
{
    EXPECT_TRUE(s.scanned);
    // A killed program cannot remove the temporary file it was writing.
    EXPECT_LE(s.temporary.size(), killed ? 1u : 0u) << s.temporary.front();
    for (auto const& [path, bytes] : s.files) {
        int const n = FileNumber(path);
        if (n < 0)
            continue; // a backup or the like
        bool whole = false;
        for (int v : allowed)
            whole = whole || bytes == Version(n, v);
        EXPECT_TRUE(whole) << path << " holds " << bytes.size() << " bytes that are no whole revision";
    }
    for (auto const& [path, state] : s.entries) {
        if (state.back() == 'M' || state.back() == 'L')
            continue;
        int const n = FileNumber(path);
        auto const f = s.files.find(path);
        ASSERT_NE(f, s.files.end()) << path;
        EXPECT_EQ(f->second, Version(n, VersionOfRevision(state)))
            << path << " shows as up to date at " << state << " but holds other bytes";
    }
}

bool Ended(SRun const& r)
{
    return r.status == 0 && r.output.find("ENDED") != std::string::npos;
}

class Interrupted : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        CvsRig& rig = CvsRig::Shared();
        if (!rig.Ok())
            return;
        std::vector<std::pair<std::string, std::string>> files;
        for (int n = 0; n < kFiles; ++n)
            files.emplace_back(FileName(n), Version(n, 1));
        sModule = "cut" + std::to_string(::getpid());
        sReady = rig.AddModule(sModule, files);
    }

    std::vector<std::string> Pserver(CvsRig const& rig, unsigned short port) const
    {
        RigAccount const& a = rig.Account("alice");
        return {"--pserver", rig.Host(), std::to_string(port), rig.Repo(), a.name, a.password};
    }
    // A new version of every file committed by the command-line client.
    static void CommitVersion(CvsRig& rig, int v)
    {
        std::string const where = rig.NewFolder("client");
        std::string out;
        ASSERT_EQ(rig.Cvs({"checkout", sModule}, where, &out), 0) << out;
        for (int n = 0; n < kFiles; ++n)
            ASSERT_TRUE(WriteFile(where + "/" + sModule + "/" + FileName(n), Version(n, v)));
        ASSERT_EQ(rig.Cvs({"commit", "-m", "v" + std::to_string(v)}, where + "/" + sModule, &out), 0) << out;
    }
    // Copies a folder (with its sidecars and information) to a new place.
    static void Copy(std::string const& from, std::string const& to)
    {
        RemoveTree(to);
        ASSERT_EQ(RunProgram({"cp", "-a", from, to}), 0);
    }
    // Gives every working file version v, dated later than its checkout.
    static void ChangeAll(std::string const& sandbox, int v)
    {
        for (int n = 0; n < kFiles; ++n) {
            std::string const path = sandbox + "/" + FileName(n);
            ASSERT_TRUE(WriteFile(path, Version(n, v)));
            timeval later[2] = {{::time(nullptr) + 10, 0}, {::time(nullptr) + 10, 0}};
            ASSERT_EQ(::utimes(path.c_str(), later), 0);
        }
    }

    static std::string sModule;
    static bool sReady;
};
std::string Interrupted::sModule;
bool Interrupted::sReady = false;

// A server that lost its client may still be at work in the repository (a
// commit goes on until it has something to say): its locks show it.
void WaitForServer(std::string const& repoModule)
{
    for (int quiet = 0, tries = 0; quiet < 2 && tries < 200; ++tries) {
        std::string locks;
        RunProgram({"find", repoModule, "-name", "#cvs.*"}, {}, &locks);
        quiet = locks.empty() ? quiet + 1 : 0;
        ::usleep(50000);
    }
}

// `points` evenly spread over the bytes of an uninterrupted run.
std::vector<unsigned long long> Spread(unsigned long long total, int points)
{
    std::vector<unsigned long long> out;
    for (int i = 0; i < points; ++i)
        out.push_back(total * static_cast<unsigned long long>(2 * i + 1) / static_cast<unsigned long long>(2 * points));
    return out;
}

} // namespace

// One test for the three operations: the repository moves from the checkout's
// state to the update's to the commit's on the way.
TEST_F(Interrupted, CutConnectionsAndKilledProcessesLeaveWholeFilesAndARerunFinishes)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    ASSERT_TRUE(sReady);
    CCutProxy proxy(rig.Port());
    ASSERT_NE(proxy.Port(), 0);
    CScratchFolder scratch("fwcut");
    std::vector<std::string> const profile = Pserver(rig, proxy.Port());
    auto args = [&](std::vector<std::string> rest) {
        std::vector<std::string> a = profile;
        a.insert(a.end(), rest.begin(), rest.end());
        return a;
    };

    // How each point is interrupted: the connection cut there, or the
    // driver killed there (the connection goes with it).
    enum EHow { kCut, kKill };
    struct SOperation {
        char const* name;
        std::function<void()> prepare; // the sandbox and repository before a run
        std::function<SRun()> run;     // one run
        std::vector<int> allowed;      // the versions a working file may hold after an interruption
        int cuts, kills;
    };
    std::string const sandbox = scratch / "work/" + sModule;
    std::string const pristineA = scratch / "pristine-a"; // checked out before the update's commit
    std::string const pristineC = scratch / "pristine-c"; // updated, every file changed for the commit
    std::string const repoB = scratch / "repo-b";         // the repository before the commit
    std::string const repoModule = rig.Repo() + "/" + sModule;

    auto checkout = [&] {
        ::mkdir((scratch / "work").c_str(), 0755);
        return Drive(args({"checkout", scratch / "work", sModule}));
    };
    std::vector<SOperation> ops = {
        {"checkout", [&] { RemoveTree(scratch / "work"); }, checkout, {1}, 34, 7},
        {"update",
         [&] { Copy(pristineA, sandbox); },
         [&] {
             return Drive(args({"update", sandbox}));
         },
         {1, 2},
         33,
         7},
        {"commit",
         [&] {
             Copy(pristineC, sandbox);
             Copy(repoB, repoModule);
         },
         [&] {
             return Drive(args({"commit", sandbox, "all of them"}));
         },
         {3},
         33,
         6},
    };

    for (SOperation& op : ops) {
        SCOPED_TRACE(op.name);
        if (std::string(op.name) == "update") {
            // The sandbox the updates start from, then a new revision of every file.
            op.prepare = [] {};
            RemoveTree(scratch / "work");
            ASSERT_TRUE(Ended(checkout()));
            Copy(sandbox, pristineA);
            CommitVersion(rig, 2);
            op.prepare = [&] { Copy(pristineA, sandbox); };
        }
        if (std::string(op.name) == "commit") {
            Copy(repoModule, repoB);
            RemoveTree(scratch / "work");
            ASSERT_TRUE(Ended(checkout()));
            ChangeAll(sandbox, 3);
            Copy(sandbox, pristineC);
        }

        // The uninterrupted run: its bytes and its result.
        op.prepare();
        proxy.budget = ~0ull;
        proxy.atBudget = nullptr;
        SRun const whole = op.run();
        ASSERT_TRUE(Ended(whole)) << whole.output;
        ASSERT_NE(whole.output.find("OK."), std::string::npos) << whole.output;
        unsigned long long const total = proxy.passed;
        SState const expected = ReadState(sandbox);
        ASSERT_EQ(expected.entries.size(), static_cast<size_t>(kFiles));

        std::vector<std::pair<EHow, unsigned long long>> points;
        for (auto n : Spread(total, op.cuts))
            points.emplace_back(kCut, n);
        for (auto n : Spread(total, op.kills))
            points.emplace_back(kKill, n + total / (4 * op.kills)); // between the cut points
        for (auto const& [how, at] : points) {
            SCOPED_TRACE((how == kCut ? "cut after " : "killed after ") + std::to_string(at) + " of " +
                         std::to_string(total) + " bytes");
            op.prepare();
            proxy.budget = at;
            std::atomic<pid_t> driver{0};
            proxy.atBudget = how == kKill ? std::function<void()>([&] {
                // The driver has had the bytes; it dies while it works on them.
                ::usleep(2000);
                if (pid_t p = driver.load(); p > 0)
                    ::kill(p, SIGKILL);
            })
                                          : nullptr;
            SRun const broken = [&] {
                if (std::string(op.name) == "checkout") {
                    ::mkdir((scratch / "work").c_str(), 0755);
                    return Drive(args({"checkout", scratch / "work", sModule}), [&](pid_t p) { driver = p; });
                }
                if (std::string(op.name) == "update")
                    return Drive(args({"update", sandbox}), [&](pid_t p) { driver = p; });
                return Drive(args({"commit", sandbox, "all of them"}), [&](pid_t p) { driver = p; });
            }();
            proxy.atBudget = nullptr;
            proxy.budget = ~0ull;
            WaitForServer(repoModule);
            if (how == kCut) {
                EXPECT_TRUE(Ended(broken)) << broken.output;
            }
            SState const after = ReadState(sandbox);
            ExpectWhole(after, op.allowed, how == kKill);

            // A checkout that got as far as making the sandbox is finished by
            // an update of it, as the user would.
            bool const made =
                std::string(op.name) == "checkout" && ::access((sandbox + "/CVS.sandboxinfo").c_str(), F_OK) == 0;
            SRun rerun = made ? Drive(args({"update", sandbox})) : op.run();
            // A commit cut while the server answered has committed files whose
            // news never arrived: the server refuses them until an update has
            // brought their entries (the protocol cannot tell the client
            // otherwise).
            bool const behind = rerun.output.find("Up-to-date check failed") != std::string::npos;
            if (behind) {
                SRun const update = Drive(args({"update", sandbox}));
                EXPECT_TRUE(Ended(update)) << update.output;
                rerun = op.run();
            }
            EXPECT_TRUE(Ended(rerun)) << rerun.output;
            SState const final = ReadState(sandbox);
            ExpectWhole(final, {op.allowed.back()}, how == kKill);
            EXPECT_NE(rerun.output.find("OK."), std::string::npos) << rerun.output;
            if (how == kCut && !behind) {
                EXPECT_TRUE(final == expected) << broken.output << "\n---\n" << rerun.output;
            }
            if (how == kCut && behind) {
                // The update merged the committed files with themselves: the
                // same bytes and revisions, beside the backups of the merge,
                // and the merged files show as changed.
                EXPECT_TRUE(WithoutMergeTraces(final) == WithoutMergeTraces(expected)) << broken.output << "\n---\n"
                                                                                       << rerun.output;
            }
        }
    }
}

// A disk that takes no more bytes (the driver may write no file beyond a
// size): a file that does not fit is refused with a message and the working
// file stays as it was; the information files stay whole (an information file
// that does not fit keeps its old contents).
TEST_F(Interrupted, AFullDiskRefusesWhatDoesNotFitAndKeepsTheRest)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    // 30 small files (their information file holds more than 1 KB) and one
    // of 100 KB that grows to 200 KB.
    std::string const module = "full" + std::to_string(::getpid());
    auto big = [](int v) { return std::string(v == 1 ? 100000 : 200000, static_cast<char>('a' + v)); };
    std::vector<std::pair<std::string, std::string>> files = {{"big.dat", big(1)}};
    for (int n = 0; n < 30; ++n)
        files.emplace_back("s" + std::to_string(n) + ".txt", "small " + std::to_string(n) + "\n");
    ASSERT_TRUE(rig.AddModule(module, files));
    CCutProxy proxy(rig.Port());
    CScratchFolder scratch("fwfull");
    std::vector<std::string> const profile = Pserver(rig, proxy.Port());
    std::string const sandbox = scratch / "work/" + module;
    auto drive = [&](std::vector<std::string> rest, unsigned long long fsize) {
        std::vector<std::string> a = profile;
        a.insert(a.end(), rest.begin(), rest.end());
        return Drive(a, {}, fsize);
    };
    auto infoFilesWhole = [&] {
        // Every information file there is reads as a whole one.
        std::string out;
        RunProgram({"find", scratch.Path(), "-path", "*CVS.sandboxinfo/CVS"}, {}, &out);
        for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) {
            std::string const text = ReadFile(out.substr(at, nl - at));
            EXPECT_EQ(text.rfind("# This file is generated by Fennelwright.\n", 0), 0u) << text;
            EXPECT_EQ(text.back(), '\n');
        }
    };

    // A checkout whose big file does not fit.
    ASSERT_EQ(::mkdir((scratch / "work").c_str(), 0755), 0);
    SRun r = drive({"checkout", scratch / "work", module}, 64 * 1024);
    EXPECT_TRUE(Ended(r)) << r.output;
    EXPECT_NE(r.output.find("Failed to write file"), std::string::npos) << r.output;
    EXPECT_NE(::access((sandbox + "/big.dat").c_str(), F_OK), 0);
    EXPECT_EQ(ReadFile(sandbox + "/s7.txt"), "small 7\n");
    infoFilesWhole();
    std::string litter;
    RunProgram({"find", scratch.Path(), "-name", "Fennel.*"}, {}, &litter);
    EXPECT_EQ(litter, "");

    // A whole checkout, a new revision of the big file, and an update that
    // cannot write it.
    RemoveTree(scratch / "work");
    ASSERT_EQ(::mkdir((scratch / "work").c_str(), 0755), 0);
    ASSERT_TRUE(Ended(drive({"checkout", scratch / "work", module}, 0)));
    std::string const client = rig.NewFolder("fullclient");
    std::string out;
    ASSERT_EQ(rig.Cvs({"checkout", module}, client, &out), 0) << out;
    ASSERT_TRUE(WriteFile(client + "/" + module + "/big.dat", big(2)));
    for (int n = 0; n < 30; ++n)
        ASSERT_TRUE(WriteFile(client + "/" + module + "/s" + std::to_string(n) + ".txt", "small v2\n"));
    ASSERT_EQ(rig.Cvs({"commit", "-m", "v2"}, client + "/" + module, &out), 0) << out;
    r = drive({"update", sandbox}, 64 * 1024);
    EXPECT_TRUE(Ended(r)) << r.output;
    EXPECT_NE(r.output.find("Failed to write file"), std::string::npos) << r.output;
    EXPECT_EQ(ReadFile(sandbox + "/big.dat"), big(1));
    EXPECT_EQ(ReadFile(sandbox + "/s7.txt"), "small v2\n");
    infoFilesWhole();
    {
        bool ok = false;
        std::unique_ptr<CCVSVInfTree> root(NewSandboxTree(sandbox, ok));
        ASSERT_TRUE(ok && root);
        CCVSVInfTree* node = SandboxTop(root.get())->FindFile(CString("big.dat"));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(std::string(node->mRevision.c_str()), "1.1.1.1");
        CCVSVInfTree* small = SandboxTop(root.get())->FindFile(CString("s7.txt"));
        ASSERT_NE(small, nullptr);
        EXPECT_EQ(std::string(small->mRevision.c_str()), "1.2");
        EXPECT_FALSE(small->IsModified());
    }

    // An update whose information file does not fit either: the files come,
    // the old information stays whole, and nothing shows as up to date that
    // is not.
    for (int n = 0; n < 30; ++n)
        ASSERT_TRUE(WriteFile(client + "/" + module + "/s" + std::to_string(n) + ".txt", "small v3\n"));
    ASSERT_EQ(rig.Cvs({"commit", "-m", "v3"}, client + "/" + module, &out), 0) << out;
    r = drive({"update", sandbox}, 1024);
    EXPECT_TRUE(Ended(r)) << r.output;
    infoFilesWhole();
    RunProgram({"find", scratch.Path(), "-name", "Fennel.*"}, {}, &litter);
    EXPECT_EQ(litter, "");
    {
        bool ok = false;
        std::unique_ptr<CCVSVInfTree> root(NewSandboxTree(sandbox, ok));
        ASSERT_TRUE(ok && root);
        for (int n = 0; n < 30; ++n) {
            std::string const name = "s" + std::to_string(n) + ".txt";
            CCVSVInfTree* node = SandboxTop(root.get())->FindFile(CString(name.c_str()));
            ASSERT_NE(node, nullptr);
            std::string const bytes = ReadFile(sandbox + "/" + name);
            EXPECT_TRUE(bytes == "small v2\n" || bytes == "small v3\n") << bytes;
            if (!node->IsModified()) {
                EXPECT_EQ(bytes, std::string(node->mRevision == CString("1.3") ? "small v3\n" : "small v2\n")) << name;
            }
        }
    }
    // With room again, an update brings everything.
    r = drive({"update", sandbox}, 0);
    EXPECT_TRUE(Ended(r)) << r.output;
    EXPECT_EQ(ReadFile(sandbox + "/big.dat"), big(2));
    EXPECT_EQ(ReadFile(sandbox + "/s7.txt"), "small v3\n");
}
