// The annotation document on the annotate output of a real server: items per
// revision, log messages from the file's log document, highlighting, and the
// saved form.
#include "documents/AnnotateOutput.h"
#include "documents/AnnotationBozo.h"
#include "documents/LogOutput.h"

#include "DocScratch.h"
#include "HistoryFixture.h"

#include "foundation/TextUtils.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Documents = std::map<std::string, std::unique_ptr<CAnnotationBozo>>;

// Reads annotate output as the annotate operation does.
Documents ReadAnnotations(fwtest::SServerText const& text, FSSpec const* logSpec, std::vector<std::string>* shown)
{
    // Finished documents are kept under the path the reader reports, so a test can look files up
    // by name.
    Documents docs;
    CAnnotateOutputReader::SHooks hooks;
    // Only a.c's document is opened with the log spec; every other file gets none.
    hooks.open = [&](CString const& path) {
        return std::make_unique<CAnnotationBozo>(8, nullptr, std::string(path.c_str()) == "a.c" ? logSpec : nullptr);
    };
    hooks.done = [&](std::unique_ptr<CAnnotationBozo> doc, CString const& path) {
        docs[path.c_str()] = std::move(doc);
    };
    hooks.show = [&](char const* line) { shown->push_back(line); };
    CAnnotateOutputReader reader(std::move(hooks), false);
    // Replays the server's stream: 'M' lines go to Stdout, all others to Stderr, and a stderr line
    // the reader does not take is kept in shown with an "E " prefix.
    for (fwtest::SServerLine const& l : text.lines)
        if (l.stream == 'M')
            reader.Stdout(l.text.c_str());
        else if (!reader.Stderr(l.text.c_str()))
            shown->push_back("E " + l.text);
    reader.Finish();
    return docs;
}

std::string Text(CAnnotationBozo const& doc, unsigned long i)
{
    unsigned char const* s = doc.LineText(i);
    return s ? std::string(reinterpret_cast<char const*>(s + 1), s[0]) : "<none>";
}

std::string Hilit(CAnnotationBozo const& doc)
{
    std::string s;
    for (unsigned long i = 0; i < doc.NumLines(); ++i)
        s += doc.IsHilit(i) ? '*' : '.';
    return s;
}

} // namespace

TEST(AnnotationBozo, AnnotatesARealFileWithItsLog)
{
    doctest::SHistory const& h = doctest::History();
    ASSERT_TRUE(h.error.empty()) << h.error;
    doctest::CScratch scratch;

    // The log pass: a.c's log document.
    const FSSpec logSpec = scratch.Spec("a.log");
    // a.c's log is read and saved first, since the annotation documents take their log messages
    // from logSpec.
    fwtest::SServerText log = h.Run({"log", "a.c"});
    CLogOutputReader::SHooks logHooks;
    logHooks.open = [&](CString const&) { return std::make_unique<CLogBozo>(0, &logSpec); };
    // Saves each log document to logSpec as the reader completes it.
    logHooks.done = [](std::unique_ptr<CLogBozo> doc, CString const&) { doc->Save(); };
    CLogOutputReader logReader(std::move(logHooks), false, false);
    for (std::string const& l : log.Of('M'))
        logReader.Line(l.c_str());

    const fwtest::SServerText text = h.Run({"annotate"});
    ASSERT_EQ(text.status, 0) << text.output;
    std::vector<std::string> shown;
    Documents docs = ReadAnnotations(text, &logSpec, &shown);
    // The binary file is skipped by the server and gets no document.
    ASSERT_EQ(docs.size(), 2u) << text.output;
    EXPECT_TRUE(docs.count("sub/b.txt"));
    // The skipped file still shows up in the reader's messages.
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Annotating bin.dat"), shown.end());

    CAnnotationBozo& doc = *docs["a.c"];
    ASSERT_EQ(doc.NumLines(), 4u);
    const std::vector<std::string> revisions{"1.1", "1.2", "1.1", "1.3"};
    const std::vector<std::string> contents{"line1", "line2 changed", "line3", "trunk three"};
    for (unsigned long i = 0; i < 4; ++i) {
        EXPECT_EQ(doc.LineRevision(i), revisions[i]);
        EXPECT_EQ(Text(doc, i), contents[i]);
        EXPECT_EQ(doc.LineUser(i), doc.LineUser(0));
    }
    // One item per revision; equal strings stored once.
    ASSERT_EQ(doc.NumItems(), 3u);
    EXPECT_EQ(doc.LineItem(0), doc.LineItem(2));
    EXPECT_EQ(doc.Item(0).mUser, doc.Item(2).mUser);
    EXPECT_EQ(doc.LineDate(3), doc.LineDate(0));

    const FSSpec spec = scratch.Spec("a.anno");
    // A second document is built line by line from a.c's part of the output only, with the log
    // spec, and then saved to its own file.
    CAnnotationBozo saved(8, &spec, &logSpec);
    bool inA = false;
    // Stderr headers open each file's section; inA tracks whether the 'M' lines that follow belong
    // to a.c.
    for (fwtest::SServerLine const& l : text.lines) {
        if (l.stream == 'E' && l.text.starts_with("Annotations for")) {
            inA = l.text == "Annotations for a.c";
        } else if (l.stream == 'M' && inA) {
            ASSERT_TRUE(saved.AddLine(l.text.c_str())) << l.text;
        }
    }
    saved.Save();
    // The title names 1.3, the highest revision on any line.
    EXPECT_STREQ(saved.Title().c_str(), "Annotation for 1.3 of");

    // Loading gets no spec and no log, so items, log messages and highlighting all come from the
    // saved file.
    CAnnotationBozo loaded(8, nullptr, nullptr);
    loaded.Load(spec);
    ASSERT_EQ(loaded.NumLines(), 4u);
    EXPECT_STREQ(loaded.Title().c_str(), "Annotation for 1.3 of");
    // Every line is highlighted after the load, with the first and last flags on the end lines.
    EXPECT_EQ(Hilit(loaded), "****");
    EXPECT_TRUE(loaded.LineInfo(0)->FirstHilit());
    EXPECT_TRUE(loaded.LineInfo(3)->LastHilit());
    // Log messages are kept per item: 1.3 has two message lines, and 1.2 and 1.1 each have a
    // branches line before their message.
    EXPECT_EQ(loaded.ItemLog(size_t(loaded.LineItem(3))), (std::vector<std::string>{"third", "with two lines"}));
    EXPECT_EQ(loaded.ItemLog(size_t(loaded.LineItem(1))), (std::vector<std::string>{"branches:  1.2.2;", "second"}));
    EXPECT_EQ(loaded.ItemLog(size_t(loaded.LineItem(0))),
              (std::vector<std::string>{"branches:  1.1.1;", "Initial revision"}));

    struct {
        short kind;
        std::string value;
        char const* hilit;
    } const cases[] = {
        {CAnnotationBozo::kHiliteNone, "", "...."},
        {CAnnotationBozo::kHiliteUser, loaded.LineUser(0), "****"},
        {CAnnotationBozo::kHiliteNotUser, loaded.LineUser(0), "...."},
        {CAnnotationBozo::kHiliteRevAfter, "1.1", ".*.*"},
        {CAnnotationBozo::kHiliteRevEqual, "1.1", "*.*."},
        {CAnnotationBozo::kHiliteDateOn, SecondsToYYYY_MM_DD(loaded.LineDate(0)).c_str(), "****"},
        {CAnnotationBozo::kHiliteDateBefore, SecondsToYYYY_MM_DD(loaded.LineDate(0)).c_str(), "...."},
        {3, "", "...."}, // an unknown kind changes nothing
    };
    for (auto const& c : cases) {
        loaded.HighlightAnnotations(c.kind, c.value.c_str());
        EXPECT_EQ(Hilit(loaded), c.hilit) << c.kind << " " << c.value;
    }
    EXPECT_TRUE(loaded.SelectAnnoLine(0));
    EXPECT_FALSE(loaded.SelectAnnoLine(2));
    EXPECT_TRUE(loaded.LineAnnoSelected(2));
    EXPECT_FALSE(loaded.LineAnnoSelected(1));
}

// Revisions compare per component (1.10 after 1.9), dates by day.
TEST(AnnotationBozo, ComparesRevisionsAndDates)
{
    CAnnotationBozo doc(0, nullptr, nullptr);
    for (char const* l : {"1.9          (amy      01-Jan-26): a", "1.10         (bob      02-Jan-26): b",
                          "1.11         (amy      03-Jan-26): c", "1.2.2.1      (amy      03-Jan-26): d"})
        ASSERT_TRUE(doc.AddLine(l)) << l;
    doc.Finish();
    // 1.11 wins because 11 > 10 > 9 in the second component; a plain string comparison would pick
    // 1.9.
    EXPECT_STREQ(doc.Title().c_str(), "Annotation for 1.11 of");
    struct {
        short kind;
        char const* value;
        char const* hilit;
    } const cases[] = {
        {CAnnotationBozo::kHiliteRevAfter, "1.10", "..*."},
        {CAnnotationBozo::kHiliteRevAtMost, "1.10", "**.*"},
        {CAnnotationBozo::kHiliteRevBefore, "1.10", "*..*"},
        {CAnnotationBozo::kHiliteRevAtLeast, "1.2.2.1", "****"},
        {CAnnotationBozo::kHiliteDateBefore, "2026-01-02", "*..."},
        {CAnnotationBozo::kHiliteDateAtMost, "2026-01-02", "**.."},
        {CAnnotationBozo::kHiliteDateAfter, "2026-01-02", "..**"},
        {CAnnotationBozo::kHiliteDateAtLeast, "2026-01-03", "..**"},
        {CAnnotationBozo::kHiliteUser, "amy", "*.**"},
        {CAnnotationBozo::kHiliteUser, "Amy", "...."},
    };
    for (auto const& c : cases) {
        doc.HighlightAnnotations(c.kind, c.value);
        EXPECT_EQ(Hilit(doc), c.hilit) << c.kind << " " << c.value;
    }
}

TEST(AnnotationBozo, RefusesLinesThatAreNotAnnotations)
{
    struct {
        char const* line;
        bool ok;
        char const* content;
    } const cases[] = {
        {"1.1          (root     13-Dec-26): ", true, ""},
        {"1.1          (root     13-Dec-26):", true, ""},
        {"1.1 (root 13-Dec-26):  two spaces", true, " two spaces"},
        {"1.1\t(root\t13-Dec-26):\ttab", true, "tab"},
        {"", false, ""},
        {"1.1", false, ""},
        {"1.1          root     13-Dec-26): x", false, ""},
        {"1.1          (root", false, ""},
        {"1.1          (root     ", false, ""},
        {"1.1          (root     ):", false, ""},
        {"1.1          (root     13-Dec-26) x", false, ""},
        {"***************", false, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.line);
        CAnnotationBozo doc(8, nullptr, nullptr);
        // A line is taken only with revision, '(', user, date and "):"; one space or tab after
        // that is dropped, so "):  two spaces" keeps " two spaces" and a bare "):" gives empty
        // text. A refused line adds nothing to the document.
        EXPECT_EQ(doc.AddLine(c.line), c.ok);
        EXPECT_EQ(doc.NumLines(), c.ok ? 1u : 0u);
        if (c.ok) {
            EXPECT_EQ(Text(doc, 0), c.content);
            EXPECT_EQ(doc.LineRevision(0), "1.1");
            EXPECT_EQ(doc.LineUser(0), "root");
        }
    }
}

// A saved annotation whose items do not fit its lines and text is refused whole.
TEST(AnnotationBozo, RefusesDamagedItems)
{
    CAnnotationBozo doc(0, nullptr, nullptr);
    for (char const* l : {"1.1 (amy 01-Jan-26): a", "1.2 (bob 02-Jan-26): b"})
        ASSERT_TRUE(doc.AddLine(l));
    // Two revisions give two items; good is their saved form, and it reloads unchanged.
    const std::vector<uint8_t> good = doc.SavedBytes();
    {
        CAnnotationBozo again(0, nullptr, nullptr);
        again.LoadFromBytes(good.data(), good.size());
        EXPECT_EQ(again.NumItems(), 2u);
        EXPECT_EQ(again.LineUser(1), "bob");
    }
    // The item block starts here: the file ends with a 4-byte item count and two items of
    // kFileSize bytes each.
    const size_t items = good.size() - 4 - 2 * SAnnotationItem::kFileSize;
    // 12 bytes are the title's 4-byte length plus two 4-byte counts, laid out as in the simple
    // line format.
    const size_t lines = 12 + doc.Title().Length(); // the first line record
    struct {
        char const* what;
        size_t at;
        uint8_t value;
        int cut;
    } const cases[] = {
        {"item count too large", items + 3, 3, 0},
        {"user past the text", items + 4 + 1, 0x7F, 0},
        {"revision past the text", items + 4 + 4 + 1, 0x7F, 0},
        {"log lines past the text", items + 4 + 16 + 2, 0x7F, 0},
        {"line of no item", lines + 7, 2, 0},
        {"cut short", 0, 0, 3},
    };
    // Each case damages one byte of a copy or cuts 3 bytes off its end: the item count's low byte
    // becomes 3 while only two items follow, 0x7F in a user, revision or log-lines field points
    // past the text, and 2 in the first line record names an item that does not exist.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        if (c.cut)
            bad.resize(bad.size() - size_t(c.cut));
        else
            bad[c.at] = c.value;
        CAnnotationBozo again(0, nullptr, nullptr);
        // A refused load throws CBozoError and keeps no lines or items.
        EXPECT_THROW(again.LoadFromBytes(bad.data(), bad.size()), CBozoError);
        EXPECT_EQ(again.NumLines(), 0u);
        EXPECT_EQ(again.NumItems(), 0u);
    }
}
