// The revision graph of a log: lanes and rows from revision numbers and tags,
// and the same graph from a real log document, fresh or loaded again.
#include "documents/LogGraph.h"
#include "documents/LogBozo.h"
#include "documents/LogOutput.h"

#include "HistoryFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// "revision@lane,row" per node, parent given as "<-revision", in node order.
std::map<std::string, std::string> Placement(SLogGraph const& g)
{
    // Keyed by revision, so the comparison does not depend on node order; for example, a node at
    // lane 1, row 2 with parent 1.2 and branch tag br becomes "1,2<-1.2 b:br".
    std::map<std::string, std::string> out;
    for (SLogGraphNode const& n : g.nodes) {
        std::string s = std::to_string(n.lane) + "," + std::to_string(n.row);
        // A parent is an index into the same node list, and a negative index marks a root, so the
        // cast comes only after the check.
        if (n.parent >= 0)
            s += "<-" + g.nodes[size_t(n.parent)].revision;
        if (n.dead)
            s += " dead";
        if (n.stub)
            s += " stub:" + n.choice;
        for (std::string const& t : n.tags)
            s += " t:" + t;
        for (std::string const& t : n.branchTags)
            s += " b:" + t;
        // A revision that appears twice keeps only the text of its last node.
        out[n.revision] = s;
    }
    return out;
}

std::vector<SLogGraphRevision> Revisions(std::vector<std::string> const& numbers, std::set<std::string> const& dead = {})
{
    std::vector<SLogGraphRevision> out;
    long line = 0;
    for (std::string const& r : numbers)
        out.push_back({r, dead.count(r) > 0, line++});
    return out;
}

} // namespace

TEST(LogGraph, LaysOutLanesAndRows)
{
    struct {
        char const* what;
        std::vector<std::string> revisions; // in log order (newest first), as cvs lists them
        std::vector<SLogGraphTag> tags;
        std::set<std::string> dead;
        std::map<std::string, std::string> expected;
        // The width and height the layout must report, in lanes and rows.
        int lanes, rows;
    } const cases[] = {
        {"trunk only",
         {"1.3", "1.2", "1.1"},
         {},
         {},
         {{"1.1", "0,0"}, {"1.2", "0,1<-1.1"}, {"1.3", "0,2<-1.2"}},
         1,
         3},
        {"numeric order, into 2.x",
         {"2.1", "1.10", "1.9"},
         {},
         {},
         {{"1.9", "0,0"}, {"1.10", "0,1<-1.9"}, {"2.1", "0,2<-1.10"}},
         1,
         3},
        {"branches off branches, each right of its parent",
         {"1.3", "1.2", "1.2.4.1", "1.2.2.2", "1.2.2.1", "1.2.2.1.2.1", "1.1"},
         {{"br", "1.2.0.2", 10}, {"sub", "1.2.2.1.0.2", 11}},
         {},
         {{"1.1", "0,0"},
          {"1.2", "0,1<-1.1"},
          {"1.3", "0,2<-1.2"},
          {"1.2.2.1", "1,2<-1.2 b:br"},
          {"1.2.2.2", "1,3<-1.2.2.1"},
          {"1.2.4.1", "2,2<-1.2"},
          {"1.2.2.1.2.1", "3,3<-1.2.2.1 b:sub"}},
         4,
         4},
        {"a branch with no revisions is a stub named by its tag",
         {"1.2", "1.1"},
         {{"empty", "1.1.0.2", 7}, {"also", "1.1.0.2", 8}},
         {},
         {{"1.1", "0,0"}, {"1.2", "0,1<-1.1"}, {"1.1.2", "1,1<-1.1 stub:empty b:empty b:also"}},
         2,
         2},
        {"dead revisions and several tags on one",
         {"1.3", "1.2", "1.1"},
         {{"rel1", "1.2", 5}, {"rel2", "1.2", 6}, {"gone", "1.9", 7}},
         {"1.3"},
         {{"1.1", "0,0"}, {"1.2", "0,1<-1.1 t:rel1 t:rel2"}, {"1.3", "0,2<-1.2 dead"}},
         1,
         3},
        {"the vendor branch",
         {"1.2", "1.1", "1.1.1.1"},
         {{"fw", "1.1.1", 3}, {"start", "1.1.1.1", 4}},
         {},
         {{"1.1", "0,0"}, {"1.2", "0,1<-1.1"}, {"1.1.1.1", "1,1<-1.1 t:start b:fw"}},
         2,
         2},
        {"a branch whose root was filtered out grows from the revision before",
         {"1.3", "1.1", "1.2.2.1"},
         {},
         {},
         {{"1.1", "0,0"}, {"1.3", "0,1<-1.1"}, {"1.2.2.1", "1,1<-1.1"}},
         2,
         2},
        {"nonsense is left out",
         {"1.1", "x.2", "1..2", "1.2.3", ""},
         {{"bad", "1.x", 1}},
         {},
         {{"1.1", "0,0"}},
         1,
         1},
    };
    for (auto const& c : cases) {
        // Each case is laid out from scratch; revisions come newest first, yet row 0 is the oldest
        // trunk revision.
        const SLogGraph g = LayoutLogGraph(Revisions(c.revisions, c.dead), c.tags);
        EXPECT_EQ(Placement(g), c.expected) << c.what;
        EXPECT_EQ(g.lanes, c.lanes) << c.what;
        EXPECT_EQ(g.rows, c.rows) << c.what;
    }
}

TEST(LogGraph, FindsNodesByRevisionTagAndLine)
{
    const SLogGraph g = LayoutLogGraph(Revisions({"1.3", "1.2", "1.2.2.2", "1.2.2.1", "1.1"}),
                                       {{"rel", "1.2", 20}, {"br", "1.2.0.2", 21}, {"nobr", "1.3.0.2", 22}});
    // A negative index means nothing was found and reads as "none".
    auto rev = [&](int i) { return i < 0 ? std::string("none") : g.nodes[size_t(i)].revision; };
    EXPECT_EQ(rev(g.Find("1.2")), "1.2");
    EXPECT_EQ(rev(g.Find("rel")), "1.2");
    EXPECT_EQ(rev(g.Find("br")), "1.2.2.2") << "a branch tag stands for the branch's head";
    EXPECT_EQ(rev(g.Find("nobr")), "1.3.2") << "an empty branch: its stub";
    EXPECT_EQ(rev(g.Find("1.4")), "none");
    EXPECT_EQ(rev(g.NodeOfLine(3)), "1.2.2.1");
    EXPECT_EQ(rev(g.NodeOfLine(20)), "1.2") << "a tag's line";
    EXPECT_EQ(rev(g.NodeOfLine(22)), "1.3.2");
    EXPECT_EQ(rev(g.NodeOfLine(99)), "none");
}

// 2,000 revisions: a long trunk with short branches every ten revisions.
// Branches that end before the next starts share a lane; no two nodes meet.
TEST(LogGraph, TwoThousandRevisionsReuseLanes)
{
    std::vector<std::string> numbers;
    // Every eleventh trunk revision gets nine branch revisions while the list is under 2000; 1100
    // trunk plus 100 branches of 9 makes exactly 2000, the last at 1.1100.
    for (int t = 1; t <= 1100; ++t) {
        numbers.push_back("1." + std::to_string(t));
        if (t % 11 == 0 && numbers.size() < 2000)
            for (int b = 1; b <= 9; ++b)
                numbers.push_back("1." + std::to_string(t) + ".2." + std::to_string(b));
    }
    ASSERT_EQ(numbers.size(), 2000u);
    std::vector<SLogGraphTag> tags;
    for (int i = 0; i < 200; ++i)
        tags.push_back({"t" + std::to_string(i), "1." + std::to_string(i * 5 + 1), -1});
    const SLogGraph g = LayoutLogGraph(Revisions(numbers), tags);
    ASSERT_EQ(g.nodes.size(), 2000u);
    // A branch from 1.t fills rows t to t+8 and the next one starts at row t+11, so all branches
    // fit in one lane next to the trunk.
    EXPECT_EQ(g.lanes, 2);
    // 1.1100 is on row 1099, so its nine branch revisions end on row 1108, making 1109 rows.
    EXPECT_EQ(g.rows, 1109); // the last branch grows from 1.1100
    std::set<std::pair<int, int>> seen;
    for (SLogGraphNode const& n : g.nodes) {
        // No lane and row pair may hold two nodes.
        EXPECT_TRUE(seen.insert({n.lane, n.row}).second) << n.revision;
        if (n.parent >= 0) {
            SLogGraphNode const& p = g.nodes[size_t(n.parent)];
            // A child is always one row below its parent and never in a lane to its left.
            EXPECT_EQ(n.row, p.row + 1) << n.revision;
            EXPECT_GE(n.lane, p.lane) << n.revision;
        }
    }
    EXPECT_EQ(g.nodes[size_t(g.Find("t199"))].revision, "1.996");
}

TEST(LogGraph, ReadsRevisionAndTagLines)
{
    struct {
        char const* text;
        bool isRevision, isTag, dead;
        char const* revision;
        char const* tag;
    } const cases[] = {
        {"1.2; 2026/12/13 08:00:00;  author: a;  state: Exp;  lines: +1 -1", true, false, false, "1.2", ""},
        {"1.3; 2026/12/13 09:00:00;  author: a;  state: dead;  lines: +0 -0", true, false, true, "1.3", ""},
        {"1.2 (2 branch revisions)", true, false, false, "1.2", ""},
        {"1.2\tlocked by: joe;", true, false, false, "1.2", ""},
        {"rel1: 1.2 (2 sub tags)", false, true, false, "1.2", "rel1"},
        {"br: 1.2.0.2 BRANCH (1 sub tag)", false, true, false, "1.2.0.2", "br"},
        {"fw: 1.1.1", false, true, false, "1.1.1", "fw"},
        {"1.2x: nonsense", false, false, false, "", ""},
        {"no colon", false, false, false, "", ""},
        {"", false, false, false, "", ""},
    };
    for (auto const& c : cases) {
        const SLogLine l = ReadLogLine(c.text);
        EXPECT_EQ(l.isRevision, c.isRevision) << c.text;
        EXPECT_EQ(l.isTag, c.isTag) << c.text;
        EXPECT_EQ(l.dead, c.dead) << c.text;
        EXPECT_EQ(l.revision, c.revision) << c.text;
        EXPECT_EQ(l.tag, c.tag) << c.text;
    }
}

// The graph of a real log document is the same before and after the document
// was saved and loaded (which keeps no block keys).
TEST(LogGraph, TheSameGraphFromARealDocumentFreshOrLoaded)
{
    doctest::SHistory const& h = doctest::History();
    ASSERT_TRUE(h.error.empty()) << h.error;
    // Only the lines of stream M, the server's standard output, are fed to the reader.
    fwtest::SServerText log = h.Run({"log", "a.c"});
    ASSERT_EQ(log.status, 0) << log.output;
    std::unique_ptr<CLogBozo> doc;
    CLogOutputReader::SHooks hooks;
    // Every file gets a new document, the done hook keeps the last one handed over, and shown
    // lines are dropped.
    hooks.open = [](CString const&) { return std::make_unique<CLogBozo>(0, nullptr); };
    hooks.done = [&](std::unique_ptr<CLogBozo> d, CString const&) { doc = std::move(d); };
    hooks.show = [](char const*) {};
    CLogOutputReader reader(std::move(hooks), false, false);
    for (std::string const& l : log.Of('M'))
        reader.Line(l.c_str());
    reader.Finish();
    ASSERT_TRUE(doc);
    doc->Finish();

    const SLogGraph fresh = LayoutLogGraph(*doc);
    const std::map<std::string, std::string> expected = {
        {"1.1", "0,0"},
        {"1.2", "0,1<-1.1 t:rel1"},
        {"1.3", "0,2<-1.2"},
        {"1.1.1.1", "1,1<-1.1 t:start b:fw"},
        {"1.2.2.1", "2,2<-1.2 t:rel2 b:br1"},
        {"1.2.2.2", "2,3<-1.2.2.1"},
    };
    EXPECT_EQ(Placement(fresh), expected);
    for (SLogGraphNode const& n : fresh.nodes)
        EXPECT_EQ(ReadLogLine(std::string_view(reinterpret_cast<char const*>(doc->LineText(unsigned(n.line)) + 1),
                                               doc->LineText(unsigned(n.line))[0]))
                      .revision,
                  n.revision);

    // The document is saved to bytes and loaded into a new one, and the loaded copy must give the
    // same placement.
    const std::vector<uint8_t> bytes = doc->SavedBytes();
    CLogBozo loaded(0, nullptr);
    loaded.LoadFromBytes(bytes.data(), bytes.size());
    EXPECT_EQ(Placement(LayoutLogGraph(loaded)), expected);
}
