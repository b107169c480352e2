// What the readers of the log and annotate output show in the message log,
// and which documents they hand over, for files in and out of the sandbox.
#include "documents/AnnotateOutput.h"
#include "documents/LogOutput.h"

#include "HistoryFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SRun {
    // Lines the show hook printed, and the paths of documents handed to the done hook, each in
    // order.
    std::vector<std::string> shown;
    std::vector<std::string> documents;
};

// Files named in `inSandbox` get a document.
SRun ReadLog(std::vector<std::string> const& lines, std::string const& inSandbox, bool raw)
{
    SRun run;
    CLogOutputReader::SHooks hooks;
    hooks.open = [&](CString const& path) {
        // Only the path equal to inSandbox gets a document; any other path gets null, and its log
        // is printed in full.
        return inSandbox == path.c_str() ? std::make_unique<CLogBozo>(0, nullptr) : nullptr;
    };
    // The path is recorded and the document is dropped.
    hooks.done = [&](std::unique_ptr<CLogBozo>, CString const& path) { run.documents.push_back(path.c_str()); };
    hooks.show = [&](char const* text) { run.shown.push_back(text); };
    // The raw flag is the reader's third argument.
    CLogOutputReader reader(std::move(hooks), false, raw);
    for (std::string const& l : lines)
        reader.Line(l.c_str());
    reader.Finish();
    return run;
}

SRun ReadAnnotate(fwtest::SServerText const& text, std::string const& inSandbox, bool raw)
{
    SRun run;
    CAnnotateOutputReader::SHooks hooks;
    hooks.open = [&](CString const& path) {
        return inSandbox == path.c_str() ? std::make_unique<CAnnotationBozo>(0, nullptr, nullptr) : nullptr;
    };
    hooks.done = [&](std::unique_ptr<CAnnotationBozo>, CString const& path) { run.documents.push_back(path.c_str()); };
    hooks.show = [&](char const* line) { run.shown.push_back(line); };
    CAnnotateOutputReader reader(std::move(hooks), raw);
    // Stream M lines go to standard output and every other stream to standard error, whose result
    // is not used here.
    for (fwtest::SServerLine const& l : text.lines)
        if (l.stream == 'M')
            reader.Stdout(l.text.c_str());
        else
            (void)reader.Stderr(l.text.c_str());
    reader.Finish();
    return run;
}

size_t Count(std::vector<std::string> const& v, std::string const& prefix)
{
    size_t n = 0;
    for (std::string const& s : v)
        n += s.starts_with(prefix);
    return n;
}

} // namespace

TEST(OutputReaders, LogShowsFilesWithoutADocumentInFull)
{
    doctest::SHistory const& h = doctest::History();
    ASSERT_TRUE(h.error.empty()) << h.error;
    const fwtest::SServerText log = h.Run({"log", "a.c", "sub/b.txt"});
    ASSERT_EQ(log.status, 0) << log.output;
    const std::vector<std::string> lines = log.Of('M');

    // Quiet mode: a.c has a document, so only a "Logging a.c" line is shown for it, while
    // sub/b.txt, which has none, is shown in full.
    const SRun quiet = ReadLog(lines, "a.c", false);
    EXPECT_EQ(quiet.documents, std::vector<std::string>{"a.c"});
    EXPECT_EQ(Count(quiet.shown, "Logging a.c"), 1u);
    EXPECT_EQ(Count(quiet.shown, "RCS file:"), 1u); // sub/b.txt's only
    EXPECT_EQ(Count(quiet.shown, "Working file: sub/b.txt"), 1u);
    EXPECT_EQ(Count(quiet.shown, "head: "), 1u);
    EXPECT_EQ(Count(quiet.shown, "-----"), 2u); // one before each of sub/b.txt's revisions
    EXPECT_EQ(Count(quiet.shown, "====="), 1u);

    // Raw mode shows both files in full and no "Logging" line, yet a.c still gets its document.
    const SRun raw = ReadLog(lines, "a.c", true);
    EXPECT_EQ(raw.documents, std::vector<std::string>{"a.c"});
    EXPECT_EQ(Count(raw.shown, "Logging"), 0u);
    EXPECT_EQ(Count(raw.shown, "RCS file:"), 2u);
    EXPECT_EQ(Count(raw.shown, "head: "), 2u);
    EXPECT_EQ(Count(raw.shown, "====="), 2u);

    // Output cut short: the open file's document is dropped.
    std::vector<std::string> cut(lines.begin(), lines.begin() + 12);
    // With the output cut after 12 lines, no document reaches the done hook, since its log never
    // ended.
    EXPECT_TRUE(ReadLog(cut, "a.c", false).documents.empty());
}

TEST(OutputReaders, AnnotateShowsFilesWithoutADocumentInFull)
{
    doctest::SHistory const& h = doctest::History();
    ASSERT_TRUE(h.error.empty()) << h.error;
    const fwtest::SServerText text = h.Run({"annotate", "a.c", "sub/b.txt"});
    ASSERT_EQ(text.status, 0) << text.output;

    // Quiet annotate shows one line for a.c, which has a document, then the header and the single
    // annotated line of sub/b.txt.
    const SRun quiet = ReadAnnotate(text, "a.c", false);
    EXPECT_EQ(quiet.documents, std::vector<std::string>{"a.c"});
    ASSERT_EQ(quiet.shown.size(), 3u);
    EXPECT_EQ(quiet.shown[0], "Annotating a.c");
    EXPECT_EQ(quiet.shown[1], "Annotations for sub/b.txt");
    EXPECT_TRUE(quiet.shown[2].starts_with("1.1 ") && quiet.shown[2].ends_with("): hello")) << quiet.shown[2];

    const SRun raw = ReadAnnotate(text, "a.c", true);
    EXPECT_EQ(raw.documents, std::vector<std::string>{"a.c"});
    EXPECT_EQ(Count(raw.shown, "Annotating"), 0u);
    EXPECT_EQ(Count(raw.shown, "Annotations for"), 2u);
    // In raw mode both files are shown in full: five lines start with a revision number beginning
    // "1.".
    EXPECT_EQ(Count(raw.shown, "1."), 5u);
}
