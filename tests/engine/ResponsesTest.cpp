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

TEST(CVSClientThread, ErrorEndsTheConversationUnlessTheOperationExpectsIt)
{
    CvsRig& rig = RigWithModules();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    // Two commands in one conversation: the first fails ("error"), the second
    // lists the modules.
    for (bool expected : {false, true}) {
        ThreadScene scene;
        auto* t = new CProbeThread(Job({"Argument nosuchmodule\n", "co\n", "Argument -c\n"}), LocalProfile(rig.Repo()),
                                   &scene.mBreaker, "co\n", 2, expected);
        t->Resume();
        ASSERT_TRUE(scene.RunToEnd()) << scene.Dump();
        EXPECT_TRUE(scene.LoggedPrefix("cvs checkout: cannot find module")) << scene.Dump();
        EXPECT_TRUE(scene.Logged("Failure.")) << scene.Dump();
        EXPECT_EQ(scene.Logged("mymod        -a mod"), expected) << scene.Dump();
        EXPECT_EQ(scene.Logged("OK."), expected) << scene.Dump();
        EXPECT_NE(StatisticsLine(scene), "");
    }
}

TEST(CVSClientThread, LongResponseNamesAndLinesAreReadWhole)
{
    std::string dir = MakeTempDir();
    ThreadScene scene;
    std::string server = ScriptedServer(dir, "long",
                                        "printf '%0500d x\\n' 0\n"
                                        "printf 'M '; head -c 300000 /dev/zero | tr '\\0' y; echo\n"
                                        "echo ok\n");
    auto* t = new CProbeThread(new CCVSJob, LocalProfile("/r", server), &scene.mBreaker, "noop\n");
    t->Resume();
    ASSERT_TRUE(scene.RunToEnd()) << scene.Dump();
    EXPECT_TRUE(scene.Logged("Unexpected response and arguments:", 2)) << scene.Dump();
    EXPECT_TRUE(scene.LoggedPrefix(std::string(250, '0'))) << scene.Dump();
    // The 300000-byte line reaches the log whole, in entries of 200 bytes.
    EXPECT_EQ(scene.Count(std::string(200, 'y'), 0), 1500);
    // The unknown response raised the conversation's level: the final "ok"
    // is reported as a failure.
    EXPECT_TRUE(scene.Logged("Failure.", 2));
    RemoveTree(dir);
}

TEST(CVSClientThread, MisbehavingServers)
{
    std::string dir = MakeTempDir();
    struct {
        char const* name;
        char const* script; // after the handshake
        std::vector<std::string> logged;
        bool ok;
    } const cases[] = {
        // An unknown response is shown and passed over.
        {"unknown",
         "echo 'Bogus-response x y'; echo 'M hi'; echo ok\n",
         {"Unexpected response and arguments:", "Bogus-response: x y", "hi", "Failure."},
         false},
        // Output that ends in the middle of a response: the server is gone.
        {"cut",
         "printf 'M partial line'\n",
         {"CVS server initiated disconnect on connection " + Quoted("local:/r") + "."},
         false},
        // A response name beyond any sense is a protocol error, not a reason
        // to take all memory.
        {"endless name",
         "head -c 5000 /dev/zero | tr '\\0' N; echo ' x'; echo ok\n",
         {"A response from the CVS server is longer than 1024 bytes.",
          "Unexpected response received from CVS server on connection " + Quoted("local:/r") + "."},
         false},
        // A server that stops talking runs into the time-out.
        {"silent", "sleep 5\n", {"Connection " + Quoted("local:/r") + " timed out."}, false},
    };
    for (auto const& c : cases) {
        ThreadScene scene;
        CLoginProfile p = LocalProfile("/r", ScriptedServer(dir, c.name, c.script));
        p.SetTimeOut(1);
        auto* t = new CProbeThread(new CCVSJob, p, &scene.mBreaker, "noop\n");
        auto start = std::chrono::steady_clock::now();
        t->Resume();
        ASSERT_TRUE(scene.RunToEnd(20s)) << c.name << "\n" << scene.Dump();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.name;
        for (auto const& text : c.logged)
            EXPECT_TRUE(scene.Logged(text)) << c.name << ": " << text << "\n" << scene.Dump();
        EXPECT_EQ(scene.Logged("OK."), c.ok) << c.name;
        EXPECT_NE(StatisticsLine(scene), "") << c.name;
    }
    RemoveTree(dir);
}
