// The request lines of update, checkout into the sandbox and retrieve.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/CVSJob.h"
#include "operations/UpdateOptions.h"

namespace {

// Copies each used line of the job, in order, into plain strings so a whole request sequence
// compares in one EXPECT_EQ; a job with no lines gives an empty vector, as in the defaults case.
std::vector<std::string> LinesOf(CCVSJob const& job)
{
    std::vector<std::string> out;
    for (int i = 0; i < job.UsedLines(); ++i)
        out.emplace_back(job.AskLine(i).c_str());
    return out;
}

} // namespace

TEST(UpdateOptions, JobLinesInTheirOrder)
{
    struct Case {
        char const* what;
        SUpdateChoice choice;
        bool checkout;
        // The exact request lines expected, each ending in its own newline; prune is the expected
        // state of the job's prune-empty-folders option.
        std::vector<std::string> lines;
        bool prune;
    };
    SUpdateChoice everything;
    everything.pretend = true;
    everything.keyword = 1; // -kkv
    everything.tagDate.mode = ETagDateMode::kTag;
    everything.tagDate.tagOrDate = "rel-1";
    everything.tagDate.recentIfMissing = true;
    everything.recursive = false;
    everything.createFolders = true;
    everything.prune = true;
    SUpdateChoice merge;
    merge.tagDate.mode = ETagDateMode::kMerge;
    merge.tagDate.revision1 = "1.2";
    merge.prune = true;
    merge.createFolders = true;
    // Every case checks the lines in their order; the checkout case expects the merge case's lines
    // followed by "Argument .".
    std::vector<Case> const cases = {
        {"defaults", {}, false, {}, false},
        {"everything; pretend never prunes",
         everything,
         false,
         {"Global_option -n\n", "Global_option -l\n", "Argument -kkv\n", "Argument -r\n", "Argument rel-1\n",
          "Argument -f\n", "Argument -l\n", "Argument -d\n"},
         false},
        {"merge with one revision, create folders",
         merge,
         false,
         {"Argument -j\n", "Argument 1.2\n", "Argument -d\n"},
         true},
        {"checkout: into the sandbox's own folder, no create folders",
         merge,
         true,
         {"Argument -j\n", "Argument 1.2\n", "Argument -d\n", "Argument .\n"},
         true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // The job is tested as a pointer: an empty result means the choice could not be turned
        // into lines.
        auto job = MakeUpdateJob(c.choice, c.checkout);
        ASSERT_TRUE(job);
        EXPECT_EQ(LinesOf(*job), c.lines);
        EXPECT_EQ(job->Option(CCVSJob::kPruneEmptyFolders), c.prune);
    }

    // The panel cannot make its lines: no job.
    SUpdateChoice bad;
    // Date mode with no date at all gives no job; a date holding a line break is refused too,
    // since each request line ends at its own newline.
    bad.tagDate.mode = ETagDateMode::kDate;
    EXPECT_FALSE(MakeUpdateJob(bad, false));
    bad.tagDate.tagOrDate = "today\nci";
    EXPECT_FALSE(MakeUpdateJob(bad, false));
}

TEST(UpdateOptions, RetrieveTakesOnlyARevisionTheServerCanFetch)
{
    auto job = MakeRetrieveJob("1.4", 0);
    ASSERT_TRUE(job);
    EXPECT_EQ(LinesOf(*job), (std::vector<std::string>{"Argument -r\n", "Argument 1.4\n"}));
    // A second argument of 3 instead of 0 adds "Argument -ko" ahead of the revision lines.
    job = MakeRetrieveJob("rel-1", 3);
    ASSERT_TRUE(job);
    EXPECT_EQ(LinesOf(*job), (std::vector<std::string>{"Argument -ko\n", "Argument -r\n", "Argument rel-1\n"}));
    // Empty, an added file's "0", a removed file's "-1.3", a line break.
    for (char const* rev : {"", "0", "-1.3", "1.4\nci"})
        EXPECT_FALSE(MakeRetrieveJob(rev, 0)) << rev;
}
