// Checkout, update and commit through the real password server with the
// connection cut after N bytes, in either direction, at points spread over
// the whole exchange. After every cut the sandbox must hold each file whole
// (its old or its new contents), no temporary file, and information that a
// rescan finds in step with the disk; the same operation run again without
// the cut must then leave the sandbox as an uncut run does.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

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
        ASSERT_TRUE(mRig.Ok()) << mRig.Error();
        mProxy = std::make_unique<CCuttingProxy>(mRig.Host(), mRig.Port());
        ASSERT_TRUE(mProxy->Ok());
        mProfile = PserverProfile(mRig, "alice", mRig.Account("alice").password);
        mProfile.SetPort(mProxy->Port());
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
                out[path] = std::string(n->mRevision.c_str() ? n->mRevision.c_str() : "") + (n->IsModified() ? "*" : "");
        }
        EXPECT_EQ(s->Top()->NumLost(true), 0u) << sandbox;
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
    void CheckAfterCut(std::string const& root, std::string const& sandbox, Versions const& v,
                       std::string const& where)
    {
        SCOPED_TRACE(where);
        EXPECT_EQ(Leftovers(root), std::vector<std::string>{});
        if (!std::filesystem::exists(sandbox))
            return;
        for (auto const& [path, contents] : ReadTree(sandbox, false)) {
            if (path.back() == '/')
                continue;
            auto const w = v.whole.find(path);
            ASSERT_NE(w, v.whole.end()) << "unexpected file " << path;
            EXPECT_TRUE(w->second.count(contents)) << path << " is not whole: " << contents.size() << " bytes";
        }
        if (!std::filesystem::exists(sandbox + "/CVS.sandboxinfo/CVS"))
            return;
        Tree const tree = ReadTree(sandbox, false);
        for (auto const& [path, rev] : States(sandbox)) {
            if (rev.empty() || rev.back() == '*')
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
        EXPECT_TRUE(mRig.AddModule(module, {{"a.txt", Text(200, "a")},
                                            {"b.txt", Text(5, "b")},
                                            {"kw.c", "/* $Revision$ */\n" + Text(20, "kw")},
                                            {"sub/c.txt", Text(150, "c")},
                                            {"sub/d.txt", Text(3, "d")},
                                            {"sub/deeper/e.txt", Text(80, "e")}}));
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
    CvsRig& mRig = CvsRig::Shared();
    std::unique_ptr<CCuttingProxy> mProxy;
    CLoginProfile mProfile;
    CHeadlessMainLoop mLoop;
    std::unique_ptr<CSessionCommandTable> mTable;
    CCutChangeDialogs mDialogs;
};

TEST_F(CutConnectionTest, CheckoutCutAnywhereLeavesWholeFilesAndReruns)
{
    std::string const module = Module("cutco");
    std::string const ref = P("ref");
    ASSERT_EQ(mkdir(ref.c_str(), 0755), 0);
    mProxy->Reset();
    Checkout(module, ref);
    uint64_t const up = mProxy->ToServer(), down = mProxy->ToClient();
    Versions v;
    Learn(ref + "/" + module, v);
    ASSERT_EQ(v.byRevision.size(), 6u);
    Tree const wanted = ReadTree(ref + "/" + module, false);
    auto const wantedStates = States(ref + "/" + module);

    int run = 0;
    for (auto const& point : Points(up, down, 17)) {
        std::string const dest = P("co" + std::to_string(++run));
        ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
        mMark = mConsole.Count();
        mProxy->Arm(point.first, point.second);
        Checkout(module, dest);
        mProxy->Disarm();
        CheckAfterCut(dest, dest + "/" + module, v, Where(point));
        // Once the sandbox exists, checkout refuses to write into it: it is
        // brought up to date instead.
        if (std::filesystem::exists(dest + "/" + module + "/CVS.sandboxinfo/CVS"))
            Command(dest + "/" + module, kCmdUpdate);
        else
            Checkout(module, dest);
        EXPECT_EQ(Names(ReadTree(dest + "/" + module, false)), Names(wanted)) << Where(point) << "\n" << Dump();
        EXPECT_TRUE(ReadTree(dest + "/" + module, false) == wanted) << Where(point);
        EXPECT_EQ(States(dest + "/" + module), wantedStates) << Where(point) << "\n" << Dump();
        EXPECT_EQ(Leftovers(dest), std::vector<std::string>{}) << Where(point);
    }
}

TEST_F(CutConnectionTest, UpdateCutAnywhereLeavesOldOrNewFilesAndReruns)
{
    std::string const module = Module("cutup");
    std::string const base = P("base");
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    Checkout(module, base);
    Versions v;
    Learn(base + "/" + module, v);

    // Someone else changes three files, adds one and removes one.
    std::string const theirs = mRig.NewFolder("theirs");
    std::string out;
    ASSERT_EQ(mRig.Cvs({"-Q", "checkout", module}, theirs, &out), 0) << out;
    std::string const w = theirs + "/" + module;
    WriteFile(w + "/a.txt", Text(210, "a2"));
    WriteFile(w + "/kw.c", "/* $Revision$ */\n" + Text(21, "kw2"));
    WriteFile(w + "/sub/deeper/e.txt", Text(60, "e2"));
    WriteFile(w + "/sub/new.txt", Text(40, "new"));
    std::filesystem::remove(w + "/b.txt");
    ASSERT_EQ(mRig.Cvs({"-Q", "add", "sub/new.txt"}, w, &out), 0) << out;
    ASSERT_EQ(mRig.Cvs({"-Q", "remove", "b.txt"}, w, &out), 0) << out;
    ASSERT_EQ(mRig.Cvs({"-Q", "commit", "-m", "theirs"}, w, &out), 0) << out;

    std::string const ref = P("ref");
    Copy(base, ref);
    mProxy->Reset();
    Command(ref + "/" + module, kCmdUpdate);
    uint64_t const up = mProxy->ToServer(), down = mProxy->ToClient();
    Learn(ref + "/" + module, v);
    ASSERT_EQ(v.byRevision["a.txt"].size(), 2u);
    Tree const wanted = ReadTree(ref + "/" + module, false);
    ASSERT_EQ(wanted.count("b.txt"), 0u);
    auto const wantedStates = States(ref + "/" + module);

    int run = 0;
    for (auto const& point : Points(up, down, 17)) {
        std::string const dest = P("up" + std::to_string(++run));
        Copy(base, dest);
        mMark = mConsole.Count();
        mProxy->Arm(point.first, point.second);
        Command(dest + "/" + module, kCmdUpdate);
        mProxy->Disarm();
        CheckAfterCut(dest, dest + "/" + module, v, Where(point));
        Command(dest + "/" + module, kCmdUpdate);
        EXPECT_EQ(Names(ReadTree(dest + "/" + module, false)), Names(wanted)) << Where(point) << "\n" << Dump();
        EXPECT_TRUE(ReadTree(dest + "/" + module, false) == wanted) << Where(point);
        EXPECT_EQ(States(dest + "/" + module), wantedStates) << Where(point) << "\n" << Dump();
        EXPECT_EQ(Leftovers(dest), std::vector<std::string>{}) << Where(point);
    }
}

TEST_F(CutConnectionTest, CommitCutAnywhereLeavesWholeFilesAndReruns)
{
    std::string const module = Module("cutci");
    std::string const base = P("base");
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    Checkout(module, base);
    Versions v;
    Learn(base + "/" + module, v);
    // Three local edits.
    std::string const s = base + "/" + module;
    std::map<std::string, std::string> const edits = {{"a.txt", Text(220, "mine")},
                                                      {"sub/c.txt", Text(10, "mine")},
                                                      {"sub/deeper/e.txt", Text(90, "mine")}};
    for (auto const& [path, data] : edits) {
        WriteFile(s + "/" + path, data);
        auto const t = std::filesystem::last_write_time(s + "/" + path);
        std::filesystem::last_write_time(s + "/" + path, t + 5s);
        v.whole[path].insert(data);
    }
    // The repository's files as they were, to go back to before every run.
    std::string const repoModule = mRig.Repo() + "/" + module;
    std::string const repoSaved = P("repo-saved");
    Copy(repoModule, repoSaved);
    auto restoreRepository = [&] {
        RemoveTree(repoModule);
        Copy(repoSaved, repoModule);
    };

    std::string const ref = P("ref");
    Copy(base, ref);
    mProxy->Reset();
    Command(ref + "/" + module, kCmdCommit);
    uint64_t const up = mProxy->ToServer(), down = mProxy->ToClient();
    Learn(ref + "/" + module, v);
    ASSERT_EQ(v.byRevision["a.txt"].count("1.2"), 1u);
    Tree const wanted = ReadTree(ref + "/" + module, false);
    auto const wantedStates = States(ref + "/" + module);

    int run = 0;
    for (auto const& point : Points(up, down, 16)) {
        restoreRepository();
        std::string const dest = P("ci" + std::to_string(++run));
        Copy(base, dest);
        mMark = mConsole.Count();
        mProxy->Arm(point.first, point.second);
        Command(dest + "/" + module, kCmdCommit);
        mProxy->Disarm();
        CheckAfterCut(dest, dest + "/" + module, v, Where(point));
        // The server may have committed some files before it noticed the
        // cut: they are brought up to date before the rest is committed.
        // The merge keeps what it merged into beside it, as it always does.
        Command(dest + "/" + module, kCmdUpdate);
        Command(dest + "/" + module, kCmdCommit);
        Tree after = ReadTree(dest + "/" + module, false);
        auto states = States(dest + "/" + module);
        for (auto const* backup : {"a-1.1.1.1work.txt", "sub/c-1.1.1.1work.txt", "sub/deeper/e-1.1.1.1work.txt"}) {
            after.erase(backup);
            states.erase(backup);
        }
        // A file the server had committed comes back merged, which shows as
        // modified although it holds that revision (the contents are compared
        // above), and the commit has nothing left to send for it.
        for (auto& [path, rev] : states)
            if (!rev.empty() && rev.back() == '*')
                rev.pop_back();
        EXPECT_EQ(Names(after), Names(wanted)) << Where(point) << "\n" << Dump();
        EXPECT_TRUE(after == wanted) << Where(point);
        EXPECT_EQ(states, wantedStates) << Where(point) << "\n" << Dump();
        EXPECT_EQ(Leftovers(dest), std::vector<std::string>{}) << Where(point);
    }
}

} // namespace
