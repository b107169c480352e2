/*
 * Checks the response table in two ways: the table is well formed and the Valid-responses request
 * is generated from it in table order, and a running client thread announces that line and
 * dispatches server replies through the table. The second test plays a shell script as server: it
 * records the client's first line, answers the handshake, skips requests up to the command, then
 * plays each case's responses.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Handshake.h"
#include "ProbeThread.h"
#include "ThreadScene.h"
#include "engine/ResponseTable.h"

using namespace fwtest;
using namespace std::chrono_literals;

TEST(ResponseTable, TheValidResponsesLineIsGeneratedFromTheTable)
{
    std::string expected = "Valid-responses";
    std::set<std::string> seen;
    // Every entry needs a non-empty, single-word, unique name that FindResponse maps back to that
    // same entry, so lookup and announcement agree.
    for (SResponseKind const& r : ResponseTable()) {
        std::string const name = r.name;
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(name.find_first_of(" \t\n"), std::string::npos) << name;
        EXPECT_TRUE(seen.insert(name).second) << name << " twice";
        EXPECT_EQ(FindResponse(name), &r) << name;
        // Only what belongs to the handshake is announced without a handler.
        EXPECT_EQ(r.handler == nullptr, (r.flags & kResponseHandshake) != 0) << name;
        // The expected line follows table order, so the generated request must keep that order.
        expected += " " + name;
    }
    EXPECT_EQ(ValidResponsesRequest(), expected + "\n");
    // The line servers have always been sent.
    EXPECT_EQ(ValidResponsesRequest(), kValidResponses);
    // Lookup is exact: the empty name, prefixes, a trailing space and the request's own name find
    // nothing.
    for (char const* unknown : {"", "o", "okay", "ok ", "m", "Valid-responses", "Bogus-response"})
        EXPECT_EQ(FindResponse(unknown), nullptr) << unknown;
}

// What the thread announces on the wire, and how its loop dispatches what
// comes back: a name the table does not take is shown and passed over.
TEST(ResponseTable, TheLoopDispatchesThroughTheTable)
{
    // dir holds each case's script and its .sent file and is removed after the last case.
    std::string dir = MakeTempDir();
    struct {
        char const* name;
        char const* responses;
        std::vector<std::pair<std::string, short>> logged; // text, level
        std::vector<std::string> notLogged;
        // How many "Unexpected response and arguments:" messages at level 2 the case must produce.
        int unexpected;
    } const cases[] = {
        {"known and unknown",
         "echo 'Valid-requests x'; echo 'Bogus-response a b'; echo F; echo 'Mode u=rw'; echo 'M said'; "
         "echo 'E warned'; echo ok\n",
         {{"Valid-requests: x", 2}, {"Bogus-response: a b", 2}, {"said", 0}, {"warned", 1}, {"Failure.", 2}},
         {"OK."},
         2},
        // A tree response whose path leaves the root is refused with all
        // its lines, and the conversation reads on in step.
        {"tree response refused",
         "echo 'Checked-in sub/'; echo '/elsewhere/f'; echo '/f/1.1///'; echo 'M after'; echo ok\n",
         {{"URGENT WARNING - unexpected path: " + Quoted("sub/") + " " + Quoted("/elsewhere/f") + ".", 3},
          {"after", 0},
          {"Failure.", 3}},
         {"OK."},
         0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const sent = dir + "/" + c.name + ".sent";
        // The script saves the first request line to the .sent file, reads one more line, answers
        // Valid-requests and ok, then reads on while lines contain a space and stops at the first
        // one without, the command "noop", before sending the case's responses.
        std::string const server =
            WriteScript(dir, c.name,
                        "read a; printf '%s\\n' \"$a\" > '" + sent +
                            "'; read b\n"
                            "echo 'Valid-requests Root Valid-responses valid-requests Argument co noop'\n"
                            "echo ok\n"
                            "while read l; do case \"$l\" in *' '*) ;; *) break;; esac; done\n" +
                            std::string(c.responses));
        ThreadScene scene;
        auto* t = new CProbeThread(new CCVSJob, LocalProfile("/r", server), &scene.mBreaker, "noop\n");
        t->Resume();
        ASSERT_TRUE(scene.RunToEnd(20s)) << scene.Dump();

        std::ifstream in(sent);
        std::string line;
        std::getline(in, line);
        // The first line on the wire must be exactly the generated Valid-responses request.
        EXPECT_EQ(line + "\n", ValidResponsesRequest());

        EXPECT_EQ(scene.Count("Unexpected response and arguments:", 2), c.unexpected) << scene.Dump();
        for (auto const& [text, level] : c.logged)
            EXPECT_TRUE(scene.Logged(text, level)) << text << "\n" << scene.Dump();
        for (auto const& text : c.notLogged)
            EXPECT_FALSE(scene.Logged(text)) << text << "\n" << scene.Dump();
        // A statistics line is still produced when the conversation ends in failure.
        EXPECT_NE(StatisticsLine(scene), "");
    }
    RemoveTree(dir);
}
