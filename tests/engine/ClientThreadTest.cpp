#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ProbeThread.h"
#include "ThreadScene.h"
#include "engine/CVSClientThread.h"
#include "engine/CVSJob.h"

using namespace fwtest;
using namespace std::chrono_literals;

TEST(CVSClientThread, BufferSizeIsKeptWithinLimits)
{
    ThreadScene scene;
    struct {
        unsigned short buffer;
        bool limited;
        unsigned short limit;
        unsigned short wantBuffer;
        unsigned short wantLimit;
    } const cases[] = {
        {512, false, 0, 1024, 0},
        {4096, true, 2000, 2000, 2000},
        {4096, true, 500, 1024, 1024},
        {4000, false, 0, 4000, 0},
    };
    for (auto const& c : cases) {
        CLoginProfile p = LocalProfile("/nowhere");
        p.SetBufferSize(c.buffer);
        p.SetHaveThroughputLimit(c.limited);
        p.SetThroughputLimit(c.limit);
        auto* t = new CProbeThread(new CCVSJob, p, &scene.mBreaker, "noop\n");
        EXPECT_EQ(t->LoginProfile().BufferSize(), c.wantBuffer);
        if (c.limited) {
            EXPECT_EQ(t->LoginProfile().ThroughputLimit(), c.wantLimit);
        }
        // The thread is deleted without ever being resumed, and afterwards the breaker must count
        // no threads.
        delete t; // never started
    }
    EXPECT_TRUE(scene.mBreaker.HasNoThreads());
}

TEST(CVSClientThread, LocalConversationLogsOutputOutcomeAndStatistics)
{
    CvsRig& rig = RigWithModules();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    ThreadScene scene;
    // The job carries one argument line, and the thread sends "co\n" as its request to the local
    // repository of the rig.
    auto* t = new CProbeThread(Job({"Argument -c\n"}), LocalProfile(rig.Repo()), &scene.mBreaker, "co\n");
    t->Resume();
    ASSERT_TRUE(scene.RunToEnd()) << scene.Dump();

    EXPECT_TRUE(scene.Logged("mymod        -a mod", 0)) << scene.Dump();
    EXPECT_TRUE(scene.Logged("subonly      mod/sub", 0));
    EXPECT_TRUE(scene.Logged("OK.", 1));
    EXPECT_TRUE(scene.Logged("CVS base folder . is " + Quoted("/tmp"), 0));
    // Only the password server announces a granted login.
    EXPECT_FALSE(scene.LoggedPrefix("CVS access granted"));
    std::string stats = StatisticsLine(scene);
    EXPECT_NE(stats, "") << scene.Dump();
    // The statistics line has no compression part, since this conversation used none.
    EXPECT_EQ(stats.find("compression"), std::string::npos);
    EXPECT_TRUE(scene.Entries(3).empty()) << scene.Dump();
    // The console status is length-prefixed; once the thread ends it reads "off line.".
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(scene.mConsole.Status() + 1), scene.mConsole.Status()[0]),
              "off line.");
}

TEST(CVSClientThread, StopDuringASlowServer)
{
    CvsRig& rig = RigWithModules();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    std::string dir = MakeTempDir();
    // The real server behind a slow link: one response line every 50 ms.
    std::string modules;
    // 400 modules at 50 ms a line take about 20 seconds to list, so the stop always lands in the
    // middle of the output.
    for (int i = 0; i < 400; ++i)
        modules += "m" + std::to_string(i) + " mod\n";
    ASSERT_TRUE(SetModules(rig, modules));
    std::string slow = WriteScript(dir, "slow",
                                   "/usr/bin/cvs -f server | while IFS= read -r l; do printf '%s\\n' \"$l\"; "
                                   "sleep 0.05; done\n");
    ThreadScene scene;
    auto* t = new CProbeThread(Job({"Argument -c\n"}), LocalProfile(rig.Repo(), slow), &scene.mBreaker, "co\n");
    t->Resume();
    // Once m10 is listed the conversation is known to be running, and only then is the abort
    // given.
    ASSERT_TRUE(scene.mLoop.RunUntil([&] { return scene.Logged("m10          mod"); }, 20s)) << scene.Dump();
    scene.mBreaker.TellCVSOperationStatus(CCVSThreadBreaker::kAbort);
    auto stop = std::chrono::steady_clock::now();
    ASSERT_TRUE(scene.RunToEnd(20s)) << scene.Dump();
    // The next line arrives within 50 ms and the check after it within 0.1 s.
    EXPECT_LT(std::chrono::steady_clock::now() - stop, 2s);
    EXPECT_EQ(scene.Count("User ABORTED operation.", 3), 1) << scene.Dump();
    // Neither a later module nor the server's "OK." may appear: the output ends at the stop.
    EXPECT_FALSE(scene.Logged("m99          mod"));
    EXPECT_FALSE(scene.Logged("OK."));
    EXPECT_NE(StatisticsLine(scene), "") << scene.Dump();
    // Once the stopped thread ends, the breaker's status is back to run for the next operation.
    EXPECT_EQ(scene.mBreaker.CVSOperationStatus(), CCVSThreadBreaker::kRun);

    // The rig is shared, so its modules are set back for later tests; the result is not checked
    // here.
    SetModules(rig, "mymod -a mod\nsubonly mod/sub\n");
    RemoveTree(dir);
}

TEST(CVSClientThread, StopWhileTheServerIsSilent)
{
    // Stop reaches a thread that waits for a server with nothing to say: it
    // ends at once, not when the time-out passes.
    std::string dir = MakeTempDir();
    ThreadScene scene;
    // The script sleeps 8 seconds and the time-out is 20, so ending within 3 seconds can only come
    // from the stop itself.
    CLoginProfile p = LocalProfile("/r", ScriptedServer(dir, "silent", "sleep 8\n"));
    p.SetTimeOut(20);
    auto* t = new CProbeThread(new CCVSJob, p, &scene.mBreaker, "noop\n");
    t->Resume();
    ASSERT_TRUE(scene.mLoop.RunUntil([&] { return scene.LoggedPrefix("CVS base folder"); }, 20s)) << scene.Dump();
    // The extra 200 ms lets the thread settle into waiting for the silent server before the stop
    // is given.
    scene.mLoop.RunFor(200ms);
    scene.mBreaker.TellCVSOperationStatus(CCVSThreadBreaker::kAbort);
    auto stop = std::chrono::steady_clock::now();
    ASSERT_TRUE(scene.RunToEnd(20s)) << scene.Dump();
    EXPECT_LT(std::chrono::steady_clock::now() - stop, 3s);
    EXPECT_EQ(scene.Count("User ABORTED operation.", 3), 1) << scene.Dump();
    EXPECT_TRUE(scene.Entries(4).empty()) << scene.Dump();
    EXPECT_NE(StatisticsLine(scene), "") << scene.Dump();
    RemoveTree(dir);
}

TEST(CVSClientThread, AStopBelongsToTheOperationsRunningWhenItWasGiven)
{
    CvsRig& rig = RigWithModules();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    std::string dir = MakeTempDir();
    ThreadScene scene;
    auto* silent = new CProbeThread(new CCVSJob, LocalProfile("/r", ScriptedServer(dir, "silent", "sleep 8\n")),
                                    &scene.mBreaker, "noop\n");
    silent->Resume();
    ASSERT_TRUE(scene.mLoop.RunUntil([&] { return scene.LoggedPrefix("CVS base folder"); }, 20s)) << scene.Dump();
    // Stop, and at once the next operation, before the stopped one is gone.
    scene.mBreaker.TellCVSOperationStatus(CCVSThreadBreaker::kAbort);
    // The second thread starts while the stopped one may still be running; it must not be aborted
    // and must reach "OK." with its full output.
    auto* next = new CProbeThread(Job({"Argument -c\n"}), LocalProfile(rig.Repo()), &scene.mBreaker, "co\n");
    next->Resume();
    ASSERT_TRUE(scene.RunToEnd(20s)) << scene.Dump();
    // Exactly one abort message across both threads shows that the stop reached only the silent
    // thread.
    EXPECT_EQ(scene.Count("User ABORTED operation.", 3), 1) << scene.Dump();
    EXPECT_TRUE(scene.Logged("mymod        -a mod")) << scene.Dump();
    EXPECT_TRUE(scene.Logged("OK.")) << scene.Dump();
    EXPECT_EQ(scene.mBreaker.CVSOperationStatus(), CCVSThreadBreaker::kRun);
    RemoveTree(dir);
}
