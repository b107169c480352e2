// The log document on the log output of a real server: blocks, headings,
// order, and the saved form.
#include "documents/LogBozo.h"
#include "documents/LogOutput.h"

#include "DocScratch.h"
#include "HistoryFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Documents = std::map<std::string, std::unique_ptr<CLogBozo>>;

// Reads log output as the log operation does; every file gets a document.
Documents ReadLog(std::vector<std::string> const& lines, bool skipWithoutRevisions,
                  std::vector<std::string>* shown = nullptr)
{
    Documents docs;
    CLogOutputReader::SHooks hooks;
    hooks.open = [](CString const&) { return std::make_unique<CLogBozo>(0, nullptr); };
    hooks.done = [&](std::unique_ptr<CLogBozo> doc, CString const& file) { docs[file.c_str()] = std::move(doc); };
    hooks.show = [&](char const* text) {
        if (shown)
            shown->push_back(text);
    };
    CLogOutputReader reader(std::move(hooks), skipWithoutRevisions, false);
    for (std::string const& l : lines)
        reader.Line(l.c_str());
    reader.Finish();
    return docs;
}

std::string Text(CLogBozo const& doc, unsigned long i)
{
    unsigned char const* s = doc.LineText(i);
    return s ? std::string(reinterpret_cast<char const*>(s + 1), s[0]) : "<none>";
}

struct SLine {
    unsigned short type;
    char const* start; // the line begins with it
    char const* end;   // and ends with it
};

} // namespace

// Tags and revisions of a file with a branch: the headings count what they
// hold, and the revisions come newest first with the branch's revisions
// right after the revision they branch from.
TEST(LogBozo, BuildsTheBlocksOfARealLog)
{
    doctest::SHistory const& h = doctest::History();
    ASSERT_TRUE(h.error.empty()) << h.error;
    fwtest::SServerText log = h.Run({"log", "a.c", "sub/b.txt"});
    ASSERT_EQ(log.status, 0) << log.output;
    std::vector<std::string> shown;
    Documents docs = ReadLog(log.Of('M'), false, &shown);
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(shown, (std::vector<std::string>{"", "Logging a.c", "", "Logging sub/b.txt"}));

    CLogBozo& doc = *docs["a.c"];
    doc.Finish();
    const SLine expected[] = {
        {1, "Log", ""},
        {1, "head: 1.3", ""},
        {1, "branch:", ""},
        {1, "locks: strict", ""},
        {1, "access list:", ""},
        {1, "5 Tags (Symbolic Names)", ""},
        {3, "rel1: 1.2 (2 sub tags)", ""},
        {3, "br1: 1.2.0.2 BRANCH (1 sub tag)", ""},
        {3, "rel2: 1.2.2.1", ""},
        {3, "fw: 1.1.1 BRANCH (1 sub tag)", ""},
        {3, "start: 1.1.1.1", ""},
        {1, "keyword substitution: kv", ""},
        {1, "total revisions: 6;", ""},
        {1, "description:", ""},
        {2, "6 Revisions", ""},
        {3, "1.3; 20", "commitid: "},
        {2, "third", ""},
        {2, "with two lines", ""},
        {3, "1.2; 20", "; (2 branch revisions)"},
        {2, "branches:  1.2.2;", ""},
        {2, "second", ""},
        {3, "1.2.2.2; 20", ";"},
        {2, "on branch again", ""},
        {3, "1.2.2.1; 20", ";"},
        {2, "on branch", ""},
        {3, "1.1; 20", "; (1 branch revision)"},
        {2, "branches:  1.1.1;", ""},
        {2, "Initial revision", ""},
        {3, "1.1.1.1; 20", ";"},
        {2, "import hist", ""},
    };
    ASSERT_EQ(doc.NumLines(), std::size(expected));
    for (unsigned long i = 0; i < doc.NumLines(); ++i) {
        SCOPED_TRACE(Text(doc, i));
        EXPECT_EQ(doc.LineType(i), expected[i].type);
        EXPECT_TRUE(Text(doc, i).starts_with(expected[i].start));
        if (*expected[i].end) {
            EXPECT_NE(Text(doc, i).find(expected[i].end), std::string::npos);
        }
    }
    // The blocks in line order: the root holds all; the tags section its
    // five tags; 1.2 its two branch revisions.
    std::vector<std::vector<uint32_t>> blocks;
    for (size_t i = 0; i < doc.NumBlocks(); ++i)
        blocks.push_back({doc.Block(i).mFirstLine, doc.Block(i).mLineCount, doc.Block(i).mSubBlocks});
    const std::vector<std::vector<uint32_t>> expectedBlocks = {
        {0, 1, 21}, {1, 1, 1},  {2, 1, 1},  {3, 1, 1},  {4, 1, 1},  {5, 1, 6},  {6, 1, 3},
        {7, 1, 2},  {8, 1, 1},  {9, 1, 2},  {10, 1, 1}, {11, 1, 1}, {12, 1, 1}, {13, 1, 1},
        {14, 1, 7}, {15, 3, 1}, {18, 3, 3}, {21, 2, 1}, {23, 2, 1}, {25, 3, 2}, {28, 2, 1},
    };
    EXPECT_EQ(blocks, expectedBlocks);

    // Saved and loaded again: the same lines and blocks.
    doctest::CScratch scratch;
    const FSSpec spec = scratch.Spec("a.log");
    CLogBozo saved(0, &spec);
    for (std::string const& l : log.Of('M')) {
        if (l.starts_with("Working file: sub"))
            break;
        if (!l.starts_with("RCS file") && !l.starts_with("Working file") && l != std::string(28, '-') &&
            l != std::string(77, '=') && !l.empty())
            saved.AddLogLine(l.c_str());
    }
    saved.Save();
    CLogBozo loaded(0, nullptr);
    loaded.Load(spec);
    ASSERT_EQ(loaded.NumLines(), doc.NumLines());
    for (unsigned long i = 0; i < doc.NumLines(); ++i) {
        EXPECT_EQ(Text(loaded, i), Text(doc, i));
        EXPECT_EQ(loaded.LineType(i), doc.LineType(i));
    }
    ASSERT_EQ(loaded.NumBlocks(), doc.NumBlocks());
    for (size_t i = 0; i < doc.NumBlocks(); ++i) {
        EXPECT_EQ(loaded.Block(i).mFirstLine, doc.Block(i).mFirstLine);
        EXPECT_EQ(loaded.Block(i).mLineCount, doc.Block(i).mLineCount);
        EXPECT_EQ(loaded.Block(i).mSubBlocks, doc.Block(i).mSubBlocks);
    }
}

// What the log options leave of a file's log: without revisions ("-h", or a
// revision that does not exist) the document is dropped when files without
// revisions are skipped, and kept otherwise.
TEST(LogBozo, FilesWithoutRevisions)
{
    doctest::SHistory const& h = doctest::History();
    ASSERT_TRUE(h.error.empty()) << h.error;
    struct {
        std::vector<std::string> args;
        bool skip;
        size_t documents;
    } const cases[] = {
        {{"log", "-h", "a.c"}, true, 0},    {{"log", "-h", "a.c"}, false, 1}, {{"log", "-r9.9", "a.c"}, true, 0},
        {{"log", "-r1.2", "a.c"}, true, 1}, {{"log", "-N", "a.c"}, true, 1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.args[1]);
        fwtest::SServerText log = h.Run(c.args);
        ASSERT_EQ(log.status, 0) << log.output;
        Documents docs = ReadLog(log.Of('M'), c.skip);
        EXPECT_EQ(docs.size(), c.documents);
        if (c.args[1] == "-N" && !docs.empty()) { // no tags section at all
            CLogBozo& doc = *docs.begin()->second;
            doc.Finish();
            for (unsigned long i = 0; i < doc.NumLines(); ++i)
                EXPECT_EQ(Text(doc, i).find("Tag"), std::string::npos) << Text(doc, i);
        }
    }
}

// Lines the real server did not give here: a locked revision, a comment
// that begins with "date: ", a tag line without a revision.
TEST(LogBozo, UnusualLines)
{
    CLogBozo doc(0, nullptr);
    for (char const* l : {"head: 1.3", "symbolic names:", "\tbroken", "\tok: 1.1", "keyword substitution: kv",
                          "description:", "revision 1.3\tlocked by: joe;", "date: d1;", "a comment", "date: not a date",
                          "revision 1.2 and more", "revision 1.1", "date: d2;"})
        doc.AddLogLine(l);
    doc.Finish();
    std::vector<std::string> lines;
    for (unsigned long i = 0; i < doc.NumLines(); ++i)
        lines.push_back(std::to_string(doc.LineType(i)) + " " + Text(doc, i));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "1 Log", "1 head: 1.3", "1 1 Tag (Symbolic Name)", "1 \tbroken", "3 ok: 1.1",
                         "1 keyword substitution: kv", "1 description:", "2 2 Revisions", "3 1.3\tlocked by: joe;; d1;",
                         "2 a comment", "2 date: not a date", "2 revision 1.2 and more", "3 1.1; d2;"}));
    EXPECT_TRUE(doc.SawRevision());
}

// A saved log document whose blocks do not fit its lines is refused whole.
TEST(LogBozo, RefusesDamagedBlocks)
{
    CLogBozo doc(0, nullptr);
    for (char const* l : {"head: 1.1", "description:", "revision 1.1", "date: d;", "text"})
        doc.AddLogLine(l);
    const std::vector<uint8_t> good = doc.SavedBytes();
    {
        CLogBozo again(0, nullptr);
        again.LoadFromBytes(good.data(), good.size());
        EXPECT_EQ(again.NumBlocks(), doc.NumBlocks());
    }
    const size_t tail = good.size() - 4 - 12 * doc.NumBlocks();
    struct {
        char const* what;
        size_t at; // offset into the tail
        uint8_t value;
        int cut;
    } const cases[] = {
        {"block count too large", 3, 0x7F, 0},
        {"block count 0", 3, 0, 0},
        {"first line off", 4 + 12 + 3, 9, 0},
        {"line count too large", 4 + 12 + 7, 200, 0},
        {"sub-blocks 0", 4 + 8 + 3, 0, 0},
        {"sub-blocks past the end", 4 + 8 + 3, 99, 0},
        {"cut short", 0, 0, 1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        if (c.cut)
            bad.resize(bad.size() - size_t(c.cut));
        else
            bad[tail + c.at] = c.value;
        CLogBozo again(0, nullptr);
        EXPECT_THROW(again.LoadFromBytes(bad.data(), bad.size()), CBozoError);
        EXPECT_EQ(again.NumLines(), 0u);
        EXPECT_EQ(again.NumBlocks(), 0u);
    }
}

// The users' text is stored converted; cvs's tag and revision lines are not.
TEST(LogBozo, ConvertsTheUsersText)
{
    CLogBozo doc(0, nullptr);
    doc.SetConverter([](std::string_view s) {
        std::string out(s);
        for (char& c : out)
            if (c == '~')
                c = '\x8A'; // Mac Roman a-umlaut
        return out;
    });
    for (char const* l : {"head: 1.2", "branch: ~", "symbolic names:", "\tt~g: 1.2", "keyword substitution: kv",
                          "description:", "~ description", "revision 1.2", "date: ~;", "~ comment"})
        doc.AddLogLine(l);
    doc.Finish();
    std::vector<std::string> lines;
    for (unsigned long i = 0; i < doc.NumLines(); ++i)
        lines.push_back(Text(doc, i));
    EXPECT_EQ(lines, (std::vector<std::string>{"Log", "head: 1.2", "branch: \x8A", "1 Tag (Symbolic Name)", "t~g: 1.2",
                                               "keyword substitution: kv", "description:", "\x8A description",
                                               "1 Revision", "1.2; ~;", "\x8A comment"}));
}
