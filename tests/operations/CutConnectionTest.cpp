// Checkout, update and commit through the real password server with the
// connection cut after N bytes, in either direction, at points spread over
// the whole exchange. After every cut the sandbox must hold each file whole
// (its old or its new contents), no temporary file, and information that a
// rescan finds in step with the disk; the same operation run again without
// the cut must then leave the sandbox as an uncut run does.
//
// The same operations also run in a process of their own (this program,
// started again to run only the driver test) that is killed with SIGKILL
// once a given number of bytes reached it, or that runs under a file size
// limit, as on a disk that fills up.
//
// The module is small (six files in three folders) to keep the hundred
// runs quick; the points are spread by bytes, so most fall inside a file.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "../engine/ThreadScene.h"
#include "../session/SessionScene.h"
#include "CheckoutFixture.h"
#include "CuttingProxy.h"
#include "engine/CVSJob.h"
#include "foundation/CommandNumbers.h"
#include "operations/CVSCheckout.h"
#include "operations/ChangeCommands.h"
#include "operations/CheckoutOptions.h"
#include "operations/SessionCommands.h"
#include "operations/UpdateOptions.h"
#include "platform/MainLoop.h"
#include "session/SessionCommandTable.h"

using namespace fwtest;
using namespace std::chrono_literals;
using EDirection = CCuttingProxy::EDirection;

namespace {

// For every file of a module: revision -> contents, and every other whole
// contents a working file may hold (a local edit).
struct Versions {
    std::map<std::string, std::map<std::string, std::string>> byRevision;
    std::map<std::string, std::set<std::string>> whole;
};

// Temporary files of the engine, the information file's and the platform's
// exchange, anywhere below root.
std::vector<std::string> Leftovers(std::string const& root)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::string const name = it->path().filename().string();
        if (name.find("Fennel.") != std::string::npos || name.rfind(".fwx", 0) == 0)
            found.push_back(it->path().string());
    }
    return found;
}

// The paths of a tree with the size of each file.
std::string Names(Tree const& t)
{
    std::string s;
    for (auto const& [path, contents] : t)
        s += path + " " + std::to_string(contents.size()) + "\n";
    return s;
}

std::string Text(std::size_t lines, std::string const& tag)
{
    std::string s;
    for (std::size_t i = 0; i < lines; ++i)
        s += "line " + std::to_string(i) + " " + tag + "\n";
    return s;
}

class CCutChangeDialogs : public CChangeDialogs {
public:
    bool CommitDialog(CCVSSession&, SCommitChoice& choice) override
    {
        choice.message = "through the proxy";
        return true;
    }
    bool AddDialog(CCVSSession&, SAddChoice&) override { return false; }
    int AddCheckList(TPtrArray<CFileTyperTestEntry> const&) override { return 0; }
    CFileTyperSet Typers() const override { return {}; }
    bool RemoveDialog(CCVSSession&, bool&) override { return false; }
    void MessageSent(std::string const&) override {}
};

class CutConnectionTest : public SessionScene {
protected:
    void SetUp() override
    {
        SessionScene::SetUp();
        mDriver = std::getenv("FW_DRIVER_DEST") != nullptr;
        if (mDriver) {
            // A process another test started: the rig and the proxy are that
            // test's.
            mProfile.SetDescription("rig");
            mProfile.SetLoginMethod(kLoginPserver);
            mProfile.SetHost("127.0.0.1");
            mProfile.SetUseDefaultPort(false);
            mProfile.SetPort(static_cast<unsigned short>(std::atoi(std::getenv("FW_DRIVER_PORT"))));
            mProfile.SetRoot(std::getenv("FW_DRIVER_ROOT"));
            mProfile.SetUser("alice");
            mProfile.SetPasswordMode(kPasswordPrefs);
            mProfile.SetPassword(std::getenv("FW_DRIVER_PASSWORD"));
            mProfile.SetTimeOut(20);
        } else {
            mRig = &CvsRig::Shared();
            ASSERT_TRUE(mRig->Ok()) << mRig->Error();
            mProxy = std::make_unique<CCuttingProxy>(mRig->Host(), mRig->Port());
            ASSERT_TRUE(mProxy->Ok());
            mProfile = PserverProfile(*mRig, "alice", mRig->Account("alice").password);
            mProfile.SetPort(mProxy->Port());
        }
        mHost.profiles.append(new CLoginProfile(mProfile));
        mTable = std::make_unique<CSessionCommandTable>();
        EnterSessionCommands(*mTable);
        UpdateHooks() = {};
        // Updates create the folders that are new to the sandbox.
        UpdateHooks().cvsOption = [](unsigned short) { return true; };
        SetChangeDialogs(&mDialogs);
    }
    void TearDown() override
    {
        CloseAll();
        SetChangeDialogs(nullptr);
        UpdateHooks() = {};
        mProxy.reset();
        SessionScene::TearDown();
    }

    void CloseAll()
    {
        while (!CCVSSession::Sessions().empty())
            delete CCVSSession::Sessions().back();
    }

    void Checkout(std::string const& module, std::string const& dest)
    {
        SCheckoutChoice c;
        c.module = module;
        c.destination = dest;
        CCVSThreadBreaker breaker;
        auto* t = new CCVSCheckout(MakeCheckoutJob(c).release(), mProfile, dest, &breaker);
        t->Resume();
        ASSERT_TRUE(mLoop.RunUntil([&] { return breaker.HasNoThreads(); }, 60s));
    }

    CCVSSession* OpenSandbox(std::string const& path)
    {
        CCVSSession* s = Open(path);
        if (s)
            s->SetCommandTable(mTable.get());
        return s;
    }

    void Command(std::string const& sandbox, long command)
    {
        CCVSSession* s = OpenSandbox(sandbox);
        ASSERT_NE(s, nullptr) << sandbox;
        FaceOf(s).selected = {""};
        s->ObeyCommand(command, nullptr);
        ASSERT_TRUE(mLoop.RunUntil([s] { return s->HasNoThreads(); }, 60s));
        CloseAll();
    }

    // The revision of every file of the sandbox as a fresh scan sees it,
    // with "*" when it shows as modified.
    std::map<std::string, std::string> States(std::string const& sandbox)
    {
        std::map<std::string, std::string> out;
        CCVSSession* s = OpenSandbox(sandbox);
        EXPECT_NE(s, nullptr) << sandbox;
        if (!s)
            return out;
        for (auto const& [path, contents] : ReadTree(sandbox, false)) {
            if (path.back() == '/')
                continue;
            CCVSVInfTree* n = s->Top()->FindFile(CString(path.c_str()));
            EXPECT_NE(n, nullptr) << path;
            if (n)
                out[path] =
                    std::string(n->mRevision.c_str() ? n->mRevision.c_str() : "") + (n->IsModified() ? "*" : "");
        }
        if (!mLostAllowed) {
            EXPECT_EQ(s->Top()->NumLost(true), 0u) << sandbox;
        }
        CloseAll();
        return out;
    }

    // Learns the files' revisions and contents from a finished sandbox.
    void Learn(std::string const& sandbox, Versions& v)
    {
        Tree const tree = ReadTree(sandbox, false);
        for (auto const& [path, rev] : States(sandbox)) {
            std::string const& contents = tree.at(path);
            if (rev.empty() || rev.back() == '*')
                ADD_FAILURE() << "not up to date after an uncut run: " << path << " " << rev;
            else
                v.byRevision[path][rev] = contents;
            v.whole[path].insert(contents);
        }
    }

    // What must hold after a cut, whatever the moment.
    void CheckAfterCut(std::string const& root, std::string const& sandbox, Versions const& v, std::string const& where,
                       bool tempsAllowed)
    {
        SCOPED_TRACE(where);
        std::vector<std::string> const temps = Leftovers(root);
        if (!tempsAllowed) {
            EXPECT_EQ(temps, std::vector<std::string>{});
        }
        if (!std::filesystem::exists(sandbox))
            return;
        // Information files are whole: their last record ends its line.
        for (auto const& info : FindNamed(root, "CVS")) {
            std::string const text = ReadFile(info);
            EXPECT_TRUE(!text.empty() && text.back() == '\n' && text.find("\nr") != std::string::npos) << info;
        }
        for (auto const& [path, contents] : ReadTree(sandbox, false)) {
            if (path.back() == '/' || std::find(temps.begin(), temps.end(), sandbox + "/" + path) != temps.end())
                continue;
            auto const w = v.whole.find(path);
            ASSERT_NE(w, v.whole.end()) << "unexpected file " << path;
            EXPECT_TRUE(w->second.count(contents)) << path << " is not whole: " << contents.size() << " bytes";
        }
        if (!std::filesystem::exists(sandbox + "/CVS.sandboxinfo/CVS"))
            return;
        Tree const tree = ReadTree(sandbox, false);
        for (auto const& [path, rev] : States(sandbox)) {
            if (rev.empty() || rev.back() == '*' || !tree.count(path))
                continue;
            // Shown as up to date: the disk holds that revision.
            auto const f = v.byRevision.find(path);
            ASSERT_NE(f, v.byRevision.end()) << path;
            auto const r = f->second.find(rev);
            ASSERT_NE(r, f->second.end()) << path << " at " << rev;
            EXPECT_TRUE(tree.at(path) == r->second) << path << " shown as up to date at " << rev;
        }
    }

    // N cut points in each direction spread over an exchange of the sizes
    // measured, the first within the authentication.
    static std::vector<std::pair<EDirection, uint64_t>> Points(uint64_t toServer, uint64_t toClient, int each)
    {
        std::vector<std::pair<EDirection, uint64_t>> out;
        for (auto [d, total] : {std::pair{EDirection::kToServer, toServer}, std::pair{EDirection::kToClient, toClient}})
            for (int k = 0; k < each; ++k)
                out.emplace_back(d, 1 + (total - 2) * static_cast<uint64_t>(k) / static_cast<uint64_t>(each - 1));
        return out;
    }
    static std::string Where(std::pair<EDirection, uint64_t> const& p)
    {
        return std::string(p.first == EDirection::kToServer ? "to server" : "to client") + " after " +
               std::to_string(p.second) + " bytes";
    }

    // The module's files; three of them change in the repository later.
    std::string Module(std::string const& hint)
    {
        static int serial = 0;
        std::string const module = hint + std::to_string(++serial);
        EXPECT_TRUE(mRig->AddModule(module, {{"a.txt", Text(200, "a")},
                                             {"b.txt", Text(5, "b")},
                                             {"kw.c", "/* $Revision$ */\n" + Text(20, "kw")},
                                             {"sub/c.txt", Text(150, "c")},
                                             {"sub/d.txt", Text(3, "d")},
                                             {"sub/deeper/e.txt", Text(80, "e")}}))
            << mRig->Error();
        return module;
    }
    void Copy(std::string const& from, std::string const& to)
    {
        std::string out;
        ASSERT_EQ(RunProgram({"cp", "-a", from, to}, {}, &out), 0) << out;
    }

    std::string Dump() const
    {
        std::string out;
        for (unsigned long i = mMark; i < mConsole.Count(); ++i) {
            short level = 0;
            mConsole.AskEntry(i, &level);
            if (level >= kLogWarning)
                out += std::to_string(level) + " " + mConsole.EntryText(i) + "\n";
        }
        return out;
    }

    unsigned long mMark = 0;
    bool mDriver = false;
    // A removal that could not be recorded leaves its file lost.
    bool mLostAllowed = false;
    int mUnrecorded = 0, mMerged = 0;
    CvsRig* mRig = nullptr;
    std::unique_ptr<CCuttingProxy> mProxy;
    CLoginProfile mProfile;
    CHeadlessMainLoop mLoop;
    std::unique_ptr<CSessionCommandTable> mTable;
    CCutChangeDialogs mDialogs;
};

// The three operations, each with what an uncut run learns: the sandbox it
// starts from (none for a checkout), the files' revisions and contents, the
// sandbox it ends with, and the bytes it exchanges.
struct Scenario {
    std::string module;
    std::string base;
    long command = 0; // 0: checkout
    Versions v;
    Tree wanted;
    std::map<std::string, std::string> wantedStates;
    uint64_t up = 0, down = 0;
    std::function<void()> beforeRun;
};

class CutScenarioTest : public CutConnectionTest {
protected:
    void PrepareCheckout(Scenario& sc)
    {
        sc.module = Module("cutco");
        Learn(sc, P("ref-" + sc.module));
    }

    void PrepareUpdate(Scenario& sc)
    {
        sc.module = Module("cutup");
        sc.command = kCmdUpdate;
        sc.base = P("base-" + sc.module);
        ASSERT_EQ(mkdir(sc.base.c_str(), 0755), 0);
        Checkout(sc.module, sc.base);
        Learn(sc.base + "/" + sc.module, sc.v);

        // Someone else changes three files, adds one and removes one.
        std::string const theirs = mRig->NewFolder("theirs");
        std::string out;
        ASSERT_EQ(mRig->Cvs({"-Q", "checkout", sc.module}, theirs, &out), 0) << out;
        std::string const w = theirs + "/" + sc.module;
        WriteFile(w + "/a.txt", Text(210, "a2"));
        WriteFile(w + "/kw.c", "/* $Revision$ */\n" + Text(21, "kw2"));
        WriteFile(w + "/sub/deeper/e.txt", Text(60, "e2"));
        WriteFile(w + "/sub/new.txt", Text(40, "new"));
        std::filesystem::remove(w + "/b.txt");
        ASSERT_EQ(mRig->Cvs({"-Q", "add", "sub/new.txt"}, w, &out), 0) << out;
        ASSERT_EQ(mRig->Cvs({"-Q", "remove", "b.txt"}, w, &out), 0) << out;
        ASSERT_EQ(mRig->Cvs({"-Q", "commit", "-m", "theirs"}, w, &out), 0) << out;

        Learn(sc, P("ref-" + sc.module));
        ASSERT_EQ(sc.v.byRevision["a.txt"].size(), 2u);
        ASSERT_EQ(sc.wanted.count("b.txt"), 0u);
    }

    void PrepareCommit(Scenario& sc)
    {
        sc.module = Module("cutci");
        sc.command = kCmdCommit;
        sc.base = P("base-" + sc.module);
        ASSERT_EQ(mkdir(sc.base.c_str(), 0755), 0);
        Checkout(sc.module, sc.base);
        Learn(sc.base + "/" + sc.module, sc.v);
        // Three local edits.
        std::string const s = sc.base + "/" + sc.module;
        for (auto const& [path, data] : std::map<std::string, std::string>{{"a.txt", Text(220, "mine")},
                                                                           {"sub/c.txt", Text(10, "mine")},
                                                                           {"sub/deeper/e.txt", Text(90, "mine")}}) {
            WriteFile(s + "/" + path, data);
            auto const t = std::filesystem::last_write_time(s + "/" + path);
            std::filesystem::last_write_time(s + "/" + path, t + 5s);
            sc.v.whole[path].insert(data);
        }
        // The repository's files as they were, to go back to before every run.
        std::string const repoModule = mRig->Repo() + "/" + sc.module;
        std::string const repoSaved = P("repo-" + sc.module);
        Copy(repoModule, repoSaved);
        sc.beforeRun = [this, repoModule, repoSaved] {
            RemoveTree(repoModule);
            Copy(repoSaved, repoModule);
        };
        Learn(sc, P("ref-" + sc.module));
        ASSERT_EQ(sc.v.byRevision["a.txt"].count("1.2"), 1u);
    }

    // An uncut run into `ref`: what it leaves and what it exchanges.
    void Learn(Scenario& sc, std::string const& ref)
    {
        Fresh(sc, ref);
        mProxy->Reset();
        RunOperation(sc, ref);
        sc.up = mProxy->ToServer();
        sc.down = mProxy->ToClient();
        Learn(ref + "/" + sc.module, sc.v);
        sc.wanted = ReadTree(ref + "/" + sc.module, false);
        sc.wantedStates = States(ref + "/" + sc.module);
    }
    using CutConnectionTest::Learn;

    // The folder a run starts from.
    void Fresh(Scenario& sc, std::string const& dest)
    {
        if (sc.beforeRun)
            sc.beforeRun();
        if (sc.base.empty())
            ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
        else
            Copy(sc.base, dest);
    }

    void RunOperation(Scenario const& sc, std::string const& dest)
    {
        if (sc.command)
            Command(dest + "/" + sc.module, sc.command);
        else
            Checkout(sc.module, dest);
    }

    // The same operation again, without a cut, and what it must leave.
    // `killed`: the process that ran it was killed, so a temporary file may
    // be left, and files put in place within the last second may not be
    // recorded yet (the information is written once a second): the rerun
    // leaves those alone as files in the way, whole as they are.
    void RerunAndCompare(Scenario const& sc, std::string const& dest, std::string const& where, bool killed)
    {
        std::string const sandbox = dest + "/" + sc.module;
        std::vector<std::string> const before = Leftovers(dest);
        if (sc.command == kCmdCommit) {
            // The server may have committed some files before it noticed
            // the cut: they are brought up to date before the rest is
            // committed.
            Command(sandbox, kCmdUpdate);
            Command(sandbox, kCmdCommit);
        } else if (sc.command || std::filesystem::exists(sandbox + "/CVS.sandboxinfo/CVS")) {
            // Once the sandbox exists, checkout refuses to write into it: it
            // is brought up to date instead.
            Command(sandbox, kCmdUpdate);
        } else {
            Checkout(sc.module, dest);
        }
        Tree after = ReadTree(sandbox, false);
        auto states = States(sandbox);
        for (auto const& t : before) {
            std::string const rel = t.substr(sandbox.size() + 1);
            after.erase(rel);
            states.erase(rel);
        }
        if (sc.command == kCmdCommit || (killed && sc.command)) {
            // A file that already held the new revision but was recorded at
            // the old one (the server committed it before the cut; or the
            // killed program had put it in place and not yet recorded it)
            // comes back merged: the merge keeps what it merged into beside
            // it, as it always does, and the file shows as modified although
            // it holds that revision (the contents are compared below).
            for (auto it = after.begin(); it != after.end();) {
                if (it->first.find("-1.1.1.1work.") != std::string::npos) {
                    states.erase(it->first);
                    it = after.erase(it);
                    ++mMerged;
                } else {
                    ++it;
                }
            }
            for (auto& [path, rev] : states)
                if (!rev.empty() && rev.back() == '*')
                    rev.pop_back();
        }
        if (killed) {
            for (auto& [path, rev] : states) {
                auto const w = sc.wanted.find(path);
                if (rev.empty() && w != sc.wanted.end() && after[path] == w->second &&
                    Dump().find(path + "\xD3 not updated. [there is a file in the way]") != std::string::npos) {
                    rev = sc.wantedStates.at(path);
                    ++mUnrecorded;
                }
            }
        }
        EXPECT_EQ(Names(after), Names(sc.wanted)) << where << "\n" << Dump();
        EXPECT_TRUE(after == sc.wanted) << where;
        EXPECT_EQ(states, sc.wantedStates) << where << "\n" << Dump();
        if (!killed) {
            EXPECT_EQ(Leftovers(dest), std::vector<std::string>{}) << where;
        }
    }

    void CutEverywhere(Scenario& sc, int each)
    {
        int run = 0;
        for (auto const& point : Points(sc.up, sc.down, each)) {
            std::string const dest = P(sc.module + "-" + std::to_string(++run));
            Fresh(sc, dest);
            mMark = mConsole.Count();
            mProxy->Arm(point.first, point.second);
            RunOperation(sc, dest);
            mProxy->Disarm();
            CheckAfterCut(dest, dest + "/" + sc.module, sc.v, Where(point), false);
            RerunAndCompare(sc, dest, Where(point), false);
        }
    }

    // Runs the operation in a process of its own (this program, running only
    // the driver below) and kills it with SIGKILL once `bytes` have reached
    // it from the server and `settle` has passed, in which no more reach it;
    // `fileSizeLimit` runs it under that RLIMIT_FSIZE instead. Returns the
    // driver's wait status and its log.
    int RunDriver(Scenario const& sc, std::string const& dest, uint64_t bytes, long fileSizeLimit, std::string& log,
                  std::chrono::milliseconds settle = {})
    {
        std::string const logPath = dest + ".log";
        std::vector<std::string> env = {"FW_DRIVER_OP=" + std::to_string(sc.command),
                                        "FW_DRIVER_DEST=" + dest,
                                        "FW_DRIVER_MODULE=" + sc.module,
                                        "FW_DRIVER_PORT=" + std::to_string(mProxy->Port()),
                                        "FW_DRIVER_ROOT=" + mRig->Repo(),
                                        "FW_DRIVER_PASSWORD=" + mRig->Account("alice").password,
                                        "FW_DRIVER_FSIZE=" + std::to_string(fileSizeLimit),
                                        "FW_DRIVER_LOG=" + logPath};
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char exe[4096] = {};
        ssize_t const n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        EXPECT_GT(n, 0);
        std::string filter = "--gtest_filter=CutConnectionTest.Driver";
        char* argv[] = {exe, filter.data(), nullptr};
        std::atomic<pid_t> child{0};
        if (bytes)
            mProxy->Arm(EDirection::kToClient, bytes, [&child, settle] {
                std::this_thread::sleep_for(settle);
                if (pid_t p = child.load())
                    ::kill(p, SIGKILL);
            });
        pid_t pid = 0;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        int const err = posix_spawn(&pid, exe, &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(err, 0);
        child = pid;
        int status = -1;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        mProxy->Disarm();
        log = ReadFile(logPath);
        return status;
    }
};

// The other end of RunDriver: runs one operation and writes its log.
TEST_F(CutConnectionTest, Driver)
{
    if (!mDriver)
        GTEST_SKIP() << "runs only as the process another test starts";
    std::string const dest = std::getenv("FW_DRIVER_DEST");
    std::string const module = std::getenv("FW_DRIVER_MODULE");
    long const command = std::atol(std::getenv("FW_DRIVER_OP"));
    long const limit = std::atol(std::getenv("FW_DRIVER_FSIZE"));
    struct rlimit const unlimited = [] {
        struct rlimit r {};
        getrlimit(RLIMIT_FSIZE, &r);
        return r;
    }();
    if (limit > 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {static_cast<rlim_t>(limit), unlimited.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    }
    if (command)
        Command(dest + "/" + module, command);
    else
        Checkout(module, dest);
    if (limit > 0)
        setrlimit(RLIMIT_FSIZE, &unlimited);
    WriteFile(std::getenv("FW_DRIVER_LOG"), Dump());
}

TEST_F(CutScenarioTest, CheckoutCutAnywhereLeavesWholeFilesAndReruns)
{
    Scenario sc;
    PrepareCheckout(sc);
    ASSERT_EQ(sc.v.byRevision.size(), 6u);
    CutEverywhere(sc, 17);
}

TEST_F(CutScenarioTest, UpdateCutAnywhereLeavesOldOrNewFilesAndReruns)
{
    Scenario sc;
    PrepareUpdate(sc);
    CutEverywhere(sc, 17);
}

// The same through a compressed stream: a cut inside the compressed data
// must not be taken for the end of a file.
TEST_F(CutScenarioTest, CompressedUpdateCutAnywhereLeavesOldOrNewFilesAndReruns)
{
    mProfile.SetCompressionLevel(6);
    mHost.profiles[0]->SetCompressionLevel(6);
    Scenario sc;
    PrepareUpdate(sc);
    CutEverywhere(sc, 6);
}

// The local method: a server process whose output ends after N bytes, the
// way a server that dies ends its stream.
TEST_F(CutScenarioTest, LocalServerWhoseOutputEndsLeavesOldOrNewFilesAndReruns)
{
    std::string env;
    for (auto const& e : CvsRig::ServerEnvironment())
        env += "export " + e + "\n";
    std::string const scripts = P("scripts");
    ASSERT_EQ(mkdir(scripts.c_str(), 0755), 0);
    // The sandbox is the local method's: this profile serves it, with the
    // server command of each run.
    mProfile = LocalProfile(
        mRig->Repo(), WriteScript(scripts, "counting", env + "cvs -f server | tee " + scripts + "/last-output\n"));
    mHost.profiles.append(new CLoginProfile(mProfile));
    CLoginProfile* live = mHost.profiles[mHost.profiles.Count() - 1];
    Scenario sc;
    PrepareUpdate(sc);
    // What the server said in the uncut update.
    uint64_t const total = ReadFile(scripts + "/last-output").size();
    ASSERT_GT(total, 1000u);
    int const points = 10;
    for (int k = 0; k < points; ++k) {
        uint64_t const at = 1 + (total - 2) * static_cast<uint64_t>(k) / (points - 1);
        std::string const where = "local server output ends after " + std::to_string(at) + " bytes";
        std::string const dest = P(sc.module + "-local-" + std::to_string(k));
        Fresh(sc, dest);
        live->SetCVSCommand(
            WriteScript(scripts, "cut-" + std::to_string(k),
                        // The server and what relays its output end at once,
                        // so that nothing holds the program's pipes open.
                        env +
                            "exec python3 -c '\n"
                            "import os, subprocess, sys\n"
                            "p = subprocess.Popen([\"cvs\", \"-f\", \"server\"], stdout=subprocess.PIPE)\n"
                            "left = " +
                            std::to_string(at) +
                            "\n"
                            "while left > 0:\n"
                            "    b = p.stdout.read1(min(left, 4096))\n"
                            "    if not b:\n"
                            "        break\n"
                            "    sys.stdout.buffer.write(b)\n"
                            "    sys.stdout.buffer.flush()\n"
                            "    left -= len(b)\n"
                            "p.kill()\n"
                            "os._exit(0)\n"
                            "'\n")
                .c_str());
        mMark = mConsole.Count();
        RunOperation(sc, dest);
        live->SetCVSCommand(mProfile.CVSCommand());
        CheckAfterCut(dest, dest + "/" + sc.module, sc.v, where, false);
        RerunAndCompare(sc, dest, where, false);
    }
}

TEST_F(CutScenarioTest, CommitCutAnywhereLeavesWholeFilesAndReruns)
{
    Scenario sc;
    PrepareCommit(sc);
    CutEverywhere(sc, 16);
}

// The program killed at 20 moments spread over the answers of a checkout,
// an update and a commit: what a killed process leaves must open, agree
// with the disk and hold no partly written working file. A temporary file
// may stay behind (nothing runs to remove it); it is never taken for a
// working file, and the rerun is not disturbed by it.
TEST_F(CutScenarioTest, KilledAtAnyMomentLeavesASandboxThatOpensAndReruns)
{
    Scenario scenarios[3];
    PrepareCheckout(scenarios[0]);
    PrepareUpdate(scenarios[1]);
    PrepareCommit(scenarios[2]);
    int const moments[3] = {7, 7, 6};
    int killed = 0, temps = 0;
    for (int i = 0; i < 3; ++i) {
        Scenario& sc = scenarios[i];
        for (int k = 0; k < moments[i]; ++k) {
            uint64_t const at = 1 + (sc.down - 2) * static_cast<uint64_t>(k) / static_cast<uint64_t>(moments[i] - 1);
            std::string const where = sc.module + " killed after " + std::to_string(at) + " bytes";
            std::string const dest = P(sc.module + "-killed-" + std::to_string(k));
            Fresh(sc, dest);
            std::string log;
            // At once, while the program still works on what came before;
            // or after it had time to write what reached it.
            int const status = RunDriver(sc, dest, at, 0, log, std::chrono::milliseconds(k % 2 ? 40 : 0));
            if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                ++killed;
            else
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << where << " status " << status;
            temps += static_cast<int>(Leftovers(dest).size());
            mMark = mConsole.Count();
            // A file removed just before the kill may still be recorded.
            mLostAllowed = true;
            CheckAfterCut(dest, dest + "/" + sc.module, sc.v, where, true);
            mLostAllowed = false;
            RerunAndCompare(sc, dest, where, true);
        }
    }
    // Most moments fall before the last byte reaches the program.
    EXPECT_GE(killed, 15);
    std::printf("killed %d times; %d temporary files left behind; %d new files and %d updated files were whole "
                "but unrecorded\n",
                killed, temps, mUnrecorded, mMerged);
}

// A checkout and an update into a folder that fills up (a file size limit in
// the process that runs them): a clear message, no working file cut short,
// information files that still read whole, and a rerun with room completes.
TEST_F(CutScenarioTest, FullDiskLeavesWholeFilesAndClearMessages)
{
    Scenario scenarios[2];
    PrepareCheckout(scenarios[0]);
    PrepareUpdate(scenarios[1]);
    // 1000 bytes: the larger working files do not fit; 200: neither do the
    // information files.
    for (long limit : {1000L, 200L}) {
        for (Scenario& sc : scenarios) {
            std::string const where = sc.module + " with files limited to " + std::to_string(limit) + " bytes";
            std::string const dest = P(sc.module + "-full-" + std::to_string(limit));
            Fresh(sc, dest);
            std::string log;
            int const status = RunDriver(sc, dest, 0, limit, log);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << where << " status " << status;
            EXPECT_NE(log.find("Failed to write file \xD2"), std::string::npos) << where << "\n" << log;
            EXPECT_NE(log.find("File \xD2" + std::string(sc.command ? "" : sc.module + "/") + "a.txt\xD3 not updated."),
                      std::string::npos)
                << where << "\n"
                << log;
            mMark = mConsole.Count();
            mLostAllowed = limit < 1000;
            CheckAfterCut(dest, dest + "/" + sc.module, sc.v, where, false);
            mLostAllowed = false;
            if (limit >= 1000) {
                RerunAndCompare(sc, dest, where, false);
            } else {
                // What was written could not be recorded: it says so.
                EXPECT_NE(log.find("/CVS. [error = "), std::string::npos) << where << "\n" << log;
            }
        }
    }
}

} // namespace
