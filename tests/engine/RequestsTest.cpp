/*
 * Runs the same probe conversation against the shared rig twice, once unlimited and once with a
 * 1024 byte-per-second throughput limit, and requires the limited run to be clearly slower while
 * both still end with the module listing and "OK.".
 */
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

TEST(CVSClientThread, ThroughputLimitSlowsTheRequests)
{
    CvsRig& rig = RigWithModules();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    // About 2.5 KB of requests: at 1024 bytes a second that takes over two
    // seconds; without a limit a fraction of one.
    std::vector<std::string> lines(120, "Global_option -q\n");
    lines.push_back("Argument -c\n");
    std::chrono::steady_clock::duration took[2];
    // took is indexed by the bool, so took[0] holds the unlimited run and took[1] the limited one.
    for (bool limited : {false, true}) {
        SCOPED_TRACE(limited ? "limited" : "unlimited");
        ThreadScene scene;
        CLoginProfile p = PserverProfile(rig, "alice", rig.Account("alice").password);
        p.SetHaveThroughputLimit(limited);
        // The limit value is set in both runs, so only the have-limit flag differs between them.
        p.SetThroughputLimit(1024);
        auto* t = new CProbeThread(Job(lines), p, &scene.mBreaker, "co\n");
        auto start = std::chrono::steady_clock::now();
        t->Resume();
        ASSERT_TRUE(scene.RunToEnd(30s)) << scene.Dump();
        took[limited] = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(scene.Logged("mymod        -a mod")) << scene.Dump();
        EXPECT_TRUE(scene.Logged("OK."));
    }
    // The limited run must take over 1.8 s and at least 1 s longer than the unlimited one, which
    // leaves room for timing jitter but still fails if the limit is ignored.
    EXPECT_GT(took[1], 1800ms);
    EXPECT_GT(took[1] - took[0], 1000ms);
}
