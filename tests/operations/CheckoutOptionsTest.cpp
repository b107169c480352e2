/*
 * Tests the helpers that turn a checkout or export choice into CVS request lines. The tag/date
 * panel is checked for the "Argument" lines it appends, whether its values pass and which fields
 * each mode enables. Whole choices are checked for the job they build, the order of its lines, the
 * refusal the checks return and the message for that refusal. Tables give the exact lines for each
 * case, with newlines included. The last test pipes a job's lines, behind a Root, Valid-responses
 * and Directory handshake, into a real "cvs server" and searches its answer for the files it
 * created.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CvsRig.h"
#include "engine/CVSJob.h"
#include "operations/CheckoutOptions.h"
#include "typers/FileTyper.h"

namespace {

using Lines = std::vector<std::string>;

// Copies the job's lines, from index 0 up to UsedLines(), into plain strings so whole jobs compare
// with EXPECT_EQ; each line is kept as AskLine gives it, trailing newline included.
Lines JobLines(CCVSJob const& job)
{
    Lines out;
    for (int i = 0; i < job.UsedLines(); ++i)
        out.push_back(job.AskLine(i).c_str());
    return out;
}

// Builds a panel in field order: mode, the tag or date text, the recent flag (sent as "-f" in the
// cases below), then the two merge revisions; the defaults leave everything empty.
STagDateChoice Panel(ETagDateMode mode, std::string text = {}, bool recent = false, std::string r1 = {},
                     std::string r2 = {})
{
    return STagDateChoice{mode, std::move(text), recent, std::move(r1), std::move(r2)};
}

TEST(CheckoutOptions, PanelLinesByMode)
{
    // made is what TagDateLines returns and lines what it appends; valuesOK is what
    // TagDateValuesOK returns, which can differ, as in a merge with one revision that makes lines
    // but is refused.
    struct {
        STagDateChoice panel;
        bool made;
        Lines lines;
        bool valuesOK;
    } const cases[] = {
        {Panel(ETagDateMode::kNone), true, {}, true},
        {Panel(ETagDateMode::kTag, "rel1"), true, {"Argument -r\n", "Argument rel1\n"}, true},
        {Panel(ETagDateMode::kTag, "rel1", true), true, {"Argument -r\n", "Argument rel1\n", "Argument -f\n"}, true},
        {Panel(ETagDateMode::kDate, "2026-01-05 12:00", true),
         true,
         {"Argument -D\n", "Argument 2026-01-05 12:00\n", "Argument -f\n"},
         true},
        {Panel(ETagDateMode::kResetSticky, "ignored", true), true, {"Argument -A\n"}, true},
        {Panel(ETagDateMode::kNone, "ignored", true, "1.1"), true, {}, true},
        {Panel(ETagDateMode::kMerge, "", false, "1.1", "1.3"),
         true,
         {"Argument -j\n", "Argument 1.1\n", "Argument -j\n", "Argument 1.3\n"},
         true},
        // One revision makes lines, but the dialogs refuse it.
        {Panel(ETagDateMode::kMerge, "", false, "1.1"), true, {"Argument -j\n", "Argument 1.1\n"}, false},
        {Panel(ETagDateMode::kMerge, "", false, "", "br1"), true, {"Argument -j\n", "Argument br1\n"}, false},
        // Nothing to send where something is needed.
        {Panel(ETagDateMode::kMerge, "rel1"), false, {}, false},
        {Panel(ETagDateMode::kTag, ""), false, {}, false},
        {Panel(ETagDateMode::kDate, "", true), false, {}, false},
        // A line break would put a request of its own onto the wire.
        {Panel(ETagDateMode::kTag, "rel1\nDirectory /etc"), false, {}, false},
        {Panel(ETagDateMode::kMerge, "", false, "1.1", "1.2\r"), false, {}, false},
        {Panel(static_cast<ETagDateMode>(6), "rel1"), false, {}, false},
    };
    for (auto const& c : cases) {
        // Several rows share a mode, so the three texts are traced as well to tell a failing row
        // apart.
        SCOPED_TRACE(static_cast<int>(c.panel.mode));
        SCOPED_TRACE(c.panel.tagOrDate + "|" + c.panel.revision1 + "|" + c.panel.revision2);
        // The list starts with a line already in it, so the check below shows that TagDateLines
        // appends after existing lines and adds nothing when it returns false.
        Lines lines{"Argument -d\n"};
        EXPECT_EQ(TagDateLines(c.panel, lines), c.made);
        Lines want{"Argument -d\n"};
        want.insert(want.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(lines, want); // nothing added on failure, appended otherwise
        EXPECT_EQ(TagDateValuesOK(c.panel), c.valuesOK);
    }
}

TEST(CheckoutOptions, FieldsEnabledByMode)
{
    // Flattens a mode's enabling into tagOrDate, recentIfMissing and revisions so each row
    // compares as one vector; in the rows below only kMerge enables the revisions, and only kTag
    // and kDate enable the text and the recent flag.
    auto e = [](ETagDateMode m) {
        STagDateEnabling x = TagDateEnabling(m);
        return std::vector<bool>{x.tagOrDate, x.recentIfMissing, x.revisions};
    };
    EXPECT_EQ(e(ETagDateMode::kNone), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(e(ETagDateMode::kMerge), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(e(ETagDateMode::kTag), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(e(ETagDateMode::kDate), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(e(ETagDateMode::kResetSticky), (std::vector<bool>{false, false, false}));
}

// A small choice the checks accept: module and destination are set, and an export also gets the
// tag HEAD, since the refusal cases show that an export with no tag, or with "-A", is refused.
SCheckoutChoice Choice(bool exportOnly = false)
{
    SCheckoutChoice c;
    c.exportOnly = exportOnly;
    c.module = "mod";
    c.destination = "/home/u/work";
    if (exportOnly)
        c.tagDate = Panel(ETagDateMode::kTag, "HEAD");
    return c;
}

TEST(CheckoutOptions, JobLinesInTheirOrder)
{
    // Sets every option so one job shows the full order: "-d" and its value, "-l", the keyword,
    // the tag lines with "-f", and the module last.
    SCheckoutChoice all = Choice();
    all.folderName = "my co";
    all.recursive = false;
    all.prune = true;
    all.keyword = kKWBinary;
    all.tagDate = Panel(ETagDateMode::kTag, "rel1", true);
    all.module = "mod/sub";

    SCheckoutChoice plain = Choice();
    SCheckoutChoice anyKeyword = Choice();
    anyKeyword.keyword = kKWAny; // "decide per file" is no option for the server
    SCheckoutChoice exported = Choice(true);
    exported.tagDate = Panel(ETagDateMode::kDate, "1 day ago");

    struct {
        char const* what;
        SCheckoutChoice choice;
        Lines lines;
        // Pruning sends no argument; it is checked as the job's kPruneEmptyFolders option instead.
        bool prune;
    } const cases[] = {
        {"everything",
         all,
         {"Argument -d\n", "Argument my co\n", "Argument -l\n", "Argument -kb\n", "Argument -r\n", "Argument rel1\n",
          "Argument -f\n", "Argument mod/sub\n"},
         true},
        {"plain", plain, {"Argument mod\n"}, false},
        {"keyword any", anyKeyword, {"Argument mod\n"}, false},
        {"export by date", exported, {"Argument -D\n", "Argument 1 day ago\n", "Argument mod\n"}, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto job = MakeCheckoutJob(c.choice);
        ASSERT_TRUE(job);
        EXPECT_EQ(JobLines(*job), c.lines);
        EXPECT_EQ(job->Option(CCVSJob::kPruneEmptyFolders), c.prune);
    }
    // The command word is not among the job's lines; the caller sends it after them, as Converse
    // does.
    EXPECT_STREQ(CheckoutCommandWord(false), "co");
    EXPECT_STREQ(CheckoutCommandWord(true), "export");
}

TEST(CheckoutOptions, RefusalsInTheDialogsOrder)
{
    // Takes the choice by value, lets the lambda edit that copy and returns it, so every row
    // starts from a fresh Choice().
    auto with = [](SCheckoutChoice c, auto edit) {
        edit(c);
        return c;
    };
    struct {
        char const* what;
        SCheckoutChoice choice;
        ECheckoutRefusal refusal;
    } const cases[] = {
        {"no module",
         with(Choice(),
              [](auto& c) {
                  // The destination is cleared as well, yet the refusal is kNoModule, so the
                  // module is checked before the destination.
                  c.module.clear();
                  c.destination.clear();
              }),
         ECheckoutRefusal::kNoModule},
        {"module read as an option", with(Choice(), [](auto& c) { c.module = "-dfoo"; }), ECheckoutRefusal::kNoModule},
        {"module with a line break", with(Choice(), [](auto& c) { c.module = "mod\nco"; }),
         ECheckoutRefusal::kNoModule},
        {"no destination",
         with(Choice(),
              [](auto& c) {
                  // A tag mode with no text would be kBadTagDate on its own; kNoDestination still
                  // wins, so the destination is checked before the panel.
                  c.destination.clear();
                  c.tagDate.mode = ETagDateMode::kTag;
              }),
         ECheckoutRefusal::kNoDestination},
        {"folder name absolute", with(Choice(), [](auto& c) { c.folderName = "/tmp/x"; }),
         ECheckoutRefusal::kBadFolderName},
        {"folder name climbing", with(Choice(), [](auto& c) { c.folderName = "../x"; }),
         ECheckoutRefusal::kBadFolderName},
        {"folder name dot", with(Choice(), [](auto& c) { c.folderName = "."; }), ECheckoutRefusal::kBadFolderName},
        {"folder name sidecar", with(Choice(), [](auto& c) { c.folderName = "a/._b"; }),
         ECheckoutRefusal::kBadFolderName},
        {"tag empty", with(Choice(), [](auto& c) { c.tagDate = Panel(ETagDateMode::kTag); }),
         ECheckoutRefusal::kBadTagDate},
        {"merge half", with(Choice(), [](auto& c) { c.tagDate = Panel(ETagDateMode::kMerge, "", false, "1.1"); }),
         ECheckoutRefusal::kBadTagDate},
        {"export without a tag", with(Choice(true), [](auto& c) { c.tagDate = Panel(ETagDateMode::kNone); }),
         ECheckoutRefusal::kBadTagDate},
        {"export with -A", with(Choice(true), [](auto& c) { c.tagDate = Panel(ETagDateMode::kResetSticky); }),
         ECheckoutRefusal::kBadTagDate},
        {"folder name deeper", with(Choice(), [](auto& c) { c.folderName = "a/b c"; }), ECheckoutRefusal::kAccepted},
        // The value of "-d" is never read as an option.
        {"folder name with a dash", with(Choice(), [](auto& c) { c.folderName = "-x"; }), ECheckoutRefusal::kAccepted},
        {"checkout without a tag", Choice(), ECheckoutRefusal::kAccepted},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // A job is built exactly when the check accepts; for every refused row MakeCheckoutJob
        // returns nullptr.
        EXPECT_EQ(CheckCheckoutChoice(c.choice), c.refusal);
        EXPECT_EQ(MakeCheckoutJob(c.choice) != nullptr, c.refusal == ECheckoutRefusal::kAccepted);
    }
    // The second argument picks between checkout and export wording where the message has two
    // forms, as kNoDestination shows.
    EXPECT_EQ(CheckoutRefusalMessage(ECheckoutRefusal::kNoModule, false), "Please specify a module.");
    EXPECT_EQ(CheckoutRefusalMessage(ECheckoutRefusal::kNoDestination, false),
              "Please specify a local folder to check out to.");
    EXPECT_EQ(CheckoutRefusalMessage(ECheckoutRefusal::kNoDestination, true),
              "Please specify a local folder to export to.");
    EXPECT_EQ(CheckoutRefusalMessage(ECheckoutRefusal::kBadTagDate, true),
              "Tag(s) or date(s) are not specified correctly.");
}

// The lines as the real server reads them: each job goes to "cvs server"
// behind the handshake and "Directory ." that the thread sends, and the
// answer must end in "ok" with the files where the options put them.
std::string Converse(fwtest::CvsRig& rig, CCVSJob const& job, bool exportOnly, std::string const& cwd)
{
    // What a client sends before the job: Root, the responses it can take, a Valid-requests
    // request, and "Directory ." with the repository path on the next line; the job's Argument
    // lines and the command word follow.
    std::string in = "Root " + rig.Repo() + "\n" +
                     "Valid-responses ok error Valid-requests Checked-in New-entry Updated Created "
                     "Update-existing Merged Removed Remove-entry Copy-file Set-static-directory "
                     "Clear-static-directory Set-sticky Clear-sticky Notified Mode M E F\n" +
                     "Directory .\n" + rig.Repo() + "\n";
    for (auto const& line : JobLines(job))
        in += line;
    in += std::string(CheckoutCommandWord(exportOnly)) + "\n";
    // The requests are written to a file in cwd, and the shell feeds that file to the server as
    // its input, so the server reads the whole stream and then end of file; "-f" keeps cvs from
    // reading a .cvsrc.
    std::string script = cwd + "/requests";
    fwtest::WriteFile(script, in);
    std::string out;
    fwtest::RunProgram({"sh", "-c", "exec cvs -f server < requests"}, cwd, &out, fwtest::CvsRig::ServerEnvironment());
    return out;
}

TEST(CheckoutOptions, TheRealServerTakesTheLines)
{
    fwtest::CvsRig& rig = fwtest::CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    // One file at the top and one in sub, so a checkout with "-l" shows up as b.c missing from the
    // answer.
    ASSERT_TRUE(rig.AddModule("colines", {{"a.c", "a\n"}, {"sub/b.c", "b\n"}}));
    std::string cwd = rig.NewFolder("colines");

    SCheckoutChoice shallow = Choice();
    shallow.module = "colines";
    shallow.folderName = "my co";
    shallow.recursive = false;
    shallow.keyword = kKWBinary;
    shallow.tagDate = Panel(ETagDateMode::kTag, "start", true);

    SCheckoutChoice merged = Choice();
    merged.module = "colines";
    merged.tagDate = Panel(ETagDateMode::kMerge, "", false, "start", "HEAD");

    SCheckoutChoice reset = Choice();
    reset.module = "colines";
    reset.tagDate = Panel(ETagDateMode::kResetSticky);

    SCheckoutChoice exported = Choice(true);
    exported.module = "colines";
    exported.folderName = "exp";
    exported.tagDate = Panel(ETagDateMode::kDate, "2100-01-01");

    // expect holds pieces that must appear in the server's answer and absent holds names that must
    // not; in the shallow case b.c must be absent because "-l" stops at the top folder.
    struct {
        char const* what;
        SCheckoutChoice choice;
        std::vector<std::string> expect;
        std::vector<std::string> absent;
    } const cases[] = {
        {"-d -l -kb -r -f", shallow, {"Created my co/\ncolines/a.c\n/a.c/1.1.1.1//-kb/Tstart\n"}, {"b.c"}},
        {"-j -j", merged, {"Created colines/\ncolines/a.c\n", "Created colines/sub/\ncolines/sub/b.c\n"}, {}},
        {"-A", reset, {"Created colines/sub/\ncolines/sub/b.c\n"}, {}},
        {"export -D", exported, {"Created exp/\ncolines/a.c\n", "Created exp/sub/\ncolines/sub/b.c\n"}, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto job = MakeCheckoutJob(c.choice);
        ASSERT_TRUE(job);
        std::string out = Converse(rig, *job, c.choice.exportOnly, cwd);
        // Takes the last three bytes, or the whole answer when it is shorter, so a short or empty
        // answer fails the comparison instead of making substr throw.
        EXPECT_EQ(out.substr(out.size() >= 3 ? out.size() - 3 : 0), "ok\n") << out;
        for (auto const& e : c.expect)
            EXPECT_NE(out.find(e), std::string::npos) << e << "\n---\n" << out;
        for (auto const& a : c.absent)
            EXPECT_EQ(out.find(a), std::string::npos) << a << "\n---\n" << out;
    }
}

} // namespace
