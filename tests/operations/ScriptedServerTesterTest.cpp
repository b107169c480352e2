// The login test and the module listing against scripted servers: the peers a
// real cvs cannot play (refusals, silence, floods, cuts), over the local
// method and over the password server.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "../engine/ThreadScene.h"
#include "ScriptedProfiles.h"
#include "ScriptedServer.h"
#include "foundation/Log.h"
#include "operations/CVSTester.h"

using namespace fwtest;
using namespace std::chrono_literals;

namespace {

enum Via : unsigned { kLocal = 1, kPserver = 2, kBoth = 3 };

std::string Info(CLoginProfile const& p)
{
    return p.InfoString().c_str();
}

bool Succeeded(ThreadScene const& scene, CLoginProfile const& p)
{
    for (auto const& [type, text] : scene.mAlerts.Shown())
        if (type == kAlertNote && text == "Login for " + Quoted(Info(p)) + " succeeded.")
            return true;
    return false;
}

bool HasStatistics(ThreadScene const& scene)
{
    for (auto const& e : scene.Entries())
        if (!e.empty() && e.front() == '[' && e.find(" bytes sent, ") != std::string::npos)
            return true;
    return false;
}

// "{info}" stands for the profile's "“method:...”".
std::string Expand(std::string text, CLoginProfile const& p)
{
    auto at = text.find("{info}");
    if (at != std::string::npos)
        text.replace(at, 6, Quoted(Info(p)));
    return text;
}

} // namespace

TEST(ScriptedServer, RecordsWhatTheClientSent)
{
    // A well-behaved server: both ways in work, and the transcript shows the
    // requests of each operation. A script whose expectation is not met is
    // noted in the transcript.
    struct {
        char const* name;
        unsigned short mode;
        char const* script;
        std::vector<std::string> requests; // in this order
        std::string shown;                 // logged by the listing
        std::string complaint;             // the server's note ("": none)
    } const cases[] = {
        {"login test",
         CCVSTester::kLoginTest,
         "expect-prefix Valid-responses ok error \nexpect valid-requests\nexpect Root /r\nexpect noop\n"
         "pause 50\nsend ok\\n\n",
         {"valid-requests", "Root /r", "noop"},
         "",
         ""},
        {"module listing",
         CCVSTester::kListModules,
         "skip-to co\nsend M mymod \\xB6 -a mod\\nM \nfile 5 z\nrepeat 2 \\t.\nsend \\nok\\n\n",
         {"valid-requests", "Root /r", "Argument -c", "co"},
         "mymod \xB6 -a mod|zzzzz\t.\t.",
         ""},
        {"request not as expected",
         CCVSTester::kLoginTest,
         "skip-to valid-requests\nexpect Root /elsewhere\n",
         {"valid-requests", "Root /r"},
         "",
         "!! expected Root /elsewhere, got Root /r\n"},
    };
    for (auto const& c : cases) {
        for (Via via : {kLocal, kPserver}) {
            SCOPED_TRACE(std::string(c.name) + (via == kLocal ? " local" : " pserver"));
            ScriptedCvsServer server(c.script);
            ASSERT_TRUE(server.Ok()) << server.Error();
            ThreadScene scene;
            CLoginProfile p = via == kLocal ? ScriptedLocalProfile(server) : ScriptedPserverProfile(server);
            (new CCVSTester(nullptr, p, &scene.mBreaker, c.mode))->Resume();
            ASSERT_TRUE(scene.RunToEnd(20s)) << scene.Dump();
            EXPECT_EQ(server.Complaints(), c.complaint);
            if (!c.complaint.empty()) {
                EXPECT_FALSE(Succeeded(scene, p)) << scene.Dump();
                continue;
            }
            EXPECT_TRUE(scene.Entries(3).empty()) << scene.Dump();
            if (c.mode == CCVSTester::kLoginTest) {
                EXPECT_TRUE(Succeeded(scene, p)) << scene.Dump();
            } else {
                std::string const first = c.shown.substr(0, c.shown.find('|'));
                std::string const second = c.shown.substr(c.shown.find('|') + 1);
                EXPECT_TRUE(scene.Logged(first, 0) && scene.Logged(second, 0) && scene.Logged("OK.", 1))
                    << scene.Dump();
            }

            auto const sent = server.Requests();
            auto at = sent.begin();
            for (auto const& r : c.requests) {
                at = std::find(at, sent.end(), r);
                EXPECT_NE(at, sent.end()) << r << "\n" << server.Transcript();
            }
            if (via == kPserver) {
                ASSERT_GE(sent.size(), 5u) << server.Transcript();
                EXPECT_EQ(sent[0], "BEGIN AUTH REQUEST");
                EXPECT_EQ(sent[1], "/r");
                EXPECT_EQ(sent[2], "tester");
                EXPECT_EQ(sent[4], "END AUTH REQUEST");
                // The password travels scrambled only.
                EXPECT_EQ(server.Transcript().find("secret"), std::string::npos);
            }
        }
    }
}

TEST(ScriptedServer, HostileServersEndTheOperationWithAMessage)
{
    std::string const denied = "CVS access denied for {info}. Please check login profile details.";
    std::string const unexpected = "Unexpected response received from CVS server on connection {info}.";
    std::string const cut = "CVS server initiated disconnect on connection {info}.";
    std::string const aborted = "User ABORTED operation.";
    std::string const tooLong = "A response from the CVS server is longer than 33554432 bytes.";
    struct Expect {
        std::string text;
        short level; // -1: any level, and the text is a prefix
    };
    struct {
        char const* name;
        Via via;
        unsigned short mode;
        std::string script;
        int stopAfterMs; // 0: the operation must end by itself
        std::vector<Expect> logged;
        bool bigMemory = false; // the peak resident size is checked
        bool alarming = true;   // something is logged at level 3 or above
    } const cases[] = {
        // Authentication.
        {"I HATE YOU", kPserver, CCVSTester::kLoginTest, "auth I HATE YOU\\n\n", 0, {{denied, 4}}},
        {"unexpected authentication reply",
         kPserver,
         CCVSTester::kLoginTest,
         "auth HELLO THERE\\n\n",
         0,
         {{"CVS server on connection {info} answered the login with \xD2HELLO THERE\xD3.", 4}}},
        {"authentication reply cut short", kPserver, CCVSTester::kLoginTest, "auth I LOVE\nclose\n", 0, {{denied, 4}}},
        {"silent after the authentication block", kPserver, CCVSTester::kLoginTest, "auth-hang\n", 300, {{aborted, 3}}},

        // Silence and floods.
        {"never answers", kBoth, CCVSTester::kLoginTest, "hang\n", 300, {{aborted, 3}}},
        {"never answers the command", kBoth, CCVSTester::kListModules, "skip-to co\nhang\n", 300, {{aborted, 3}}},
        // Over the password server only: the local pipe reads the 32 MB up to
        // the limit byte by byte, which takes seconds under the sanitizers.
        {"line of 100 MB",
         kPserver,
         CCVSTester::kListModules,
         "skip-to co\nsend M \nrepeat 100000000 y\nsend \\nok\\n\n",
         0,
         {{tooLong, 3}, {unexpected, 4}},
         true},
        // The list of valid requests never ends.
        {"endless list of requests",
         kBoth,
         CCVSTester::kLoginTest,
         "handshake\nskip-to valid-requests\nsend Valid-requests \nrepeat forever Root \n",
         0,
         {{"A response from the CVS server is longer than 1048576 bytes.", 3}, {unexpected, 4}}},
        {"endless stream of lines",
         kLocal,
         CCVSTester::kListModules,
         "skip-to co\nrepeat forever M x\\n\n",
         300,
         {{"x", 0}, {aborted, 3}}},
        {"endless line",
         kPserver,
         CCVSTester::kListModules,
         "skip-to co\nsend M \nrepeat forever y\n",
         0,
         {{tooLong, 3}, {unexpected, 4}},
         true},

        // Responses that were not asked for.
        {"ok before the handshake",
         kBoth,
         CCVSTester::kLoginTest,
         "send ok\\n\nskip-to noop\nsend ok\\n\n",
         0,
         {{"CVS server says \xD2Valid-requests", -1}}},
        {"file response to the login test",
         kBoth,
         CCVSTester::kLoginTest,
         "skip-to noop\nsend Checked-in ./\\n/r/a.c\\n/a.c/1.1///\\nok\\n\n",
         0,
         {{unexpected, 4}}},
        {"entry removed during the listing",
         kLocal,
         CCVSTester::kListModules,
         "skip-to co\nsend M mymod\\nRemove-entry ./\\n/r/a.c\\nok\\n\n",
         0,
         {{"mymod", 0}, {unexpected, 4}}},

        // The final response is "error".
        {"login test ends in error",
         kBoth,
         CCVSTester::kLoginTest,
         "skip-to noop\nsend E cannot open the root\\nerror 1 no such repository\\n\n",
         0,
         {{"cannot open the root", 1}, {"Failure: ", -1}, {"Login for {info} failed.", 4}}},
        {"listing ends in error",
         kBoth,
         CCVSTester::kListModules,
         "skip-to co\nsend M mymod\\nerror  \\n\n",
         0,
         {{"mymod", 0}, {"Failure.", 1}},
         false,
         false},

        // Cut connections.
        {"cut during the handshake",
         kBoth,
         CCVSTester::kLoginTest,
         "handshake Valid-requests Root noop\n"
         "skip-to valid-requests\nclose\n",
         0,
         {{"CVS server ", -1}}},
        {"cut before any response",
         kBoth,
         CCVSTester::kLoginTest,
         "skip-to noop\nclose\n",
         0,
         {{"CVS server initiated ", -1}}},
        {"cut in the middle of a line",
         kBoth,
         CCVSTester::kListModules,
         "skip-to co\nsend M mymod -a\nclose\n",
         0,
         {{cut, -1}}},
    };
    for (auto const& c : cases) {
        for (Via via : {kLocal, kPserver}) {
            if (!(c.via & via))
                continue;
            SCOPED_TRACE(std::string(c.name) + (via == kLocal ? " (local)" : " (pserver)"));
            ScriptedCvsServer server(c.script);
            ASSERT_TRUE(server.Ok()) << server.Error();
            ThreadScene scene;
            CLoginProfile p = via == kLocal ? ScriptedLocalProfile(server) : ScriptedPserverProfile(server);
            unsigned long const checks = CheckFailureCount();
            long long const before = ResetPeakResident();

            // Runs the main loop in short turns for `span` or until the thread
            // has ended; a turn that comes back late means the thread kept
            // the main loop (and the user's Stop) waiting.
            auto longestTurn = 0ms;
            auto run = [&](std::chrono::milliseconds span) {
                auto const until = std::chrono::steady_clock::now() + span;
                while (!scene.mBreaker.HasNoThreads() && std::chrono::steady_clock::now() < until) {
                    auto const turn = std::chrono::steady_clock::now();
                    scene.mLoop.RunFor(20ms);
                    longestTurn = std::max(longestTurn, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                            std::chrono::steady_clock::now() - turn));
                }
                return scene.mBreaker.HasNoThreads();
            };
            (new CCVSTester(nullptr, p, &scene.mBreaker, c.mode))->Resume();
            if (c.stopAfterMs > 0) {
                ASSERT_FALSE(run(std::chrono::milliseconds(c.stopAfterMs))) << "ended before the Stop\n"
                                                                            << scene.Dump();
                scene.mBreaker.TellCVSOperationStatus(CCVSThreadBreaker::kAbort);
                auto const stop = std::chrono::steady_clock::now();
                ASSERT_TRUE(run(10s)) << scene.Dump();
                EXPECT_LT(std::chrono::steady_clock::now() - stop, 1s);
            } else {
                ASSERT_TRUE(run(30s)) << scene.Dump();
            }
            EXPECT_LT(longestTurn, 1s);
            if (c.bigMemory && before > 0) {
                // The line is refused at the response limit (32 MB), not read
                // whole: the buffer doubles up to it, and the sanitizers keep
                // freed blocks resident for a while (about 115 MB here under
                // ASan, 70 MB without its quarantine). The endless line is
                // what makes the bound mean something.
                long long const growth = PeakResident() - before;
                EXPECT_LT(growth, 160ll << 20) << growth;
            }

            EXPECT_EQ(CheckFailureCount(), checks);
            EXPECT_FALSE(Succeeded(scene, p)) << scene.Dump();
            EXPECT_FALSE(scene.Logged("OK.")) << scene.Dump();
            if (c.alarming) {
                EXPECT_FALSE(scene.Entries(3).empty()) << scene.Dump();
            }
            for (auto const& e : c.logged) {
                std::string const text = Expand(e.text, p);
                // Level -1: an entry at any level that begins with the text.
                bool const found = e.level < 0 ? scene.LoggedPrefix(text) : scene.Logged(text, e.level);
                EXPECT_TRUE(found) << e.level << " " << text << "\n" << scene.Dump();
            }
            EXPECT_TRUE(HasStatistics(scene)) << scene.Dump();
            // The client said what the script expects (a client that gives up
            // early is fine).
            EXPECT_EQ(server.Complaints().find("!! expected "), std::string::npos) << server.Complaints();
        }
    }
}
