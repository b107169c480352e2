#include <gtest/gtest.h>

#include <string>

#include "engine/CVSJob.h"
#include "foundation/Log.h"

TEST(CVSJob, LinesAreWholeRequests)
{
    CCVSJob job;
    unsigned long checks = CheckFailureCount();
    EXPECT_TRUE(job.AddLine("Argument -l\n"));
    EXPECT_TRUE(job.AddLine("Argument -r")); // the line feed is supplied
    // A line feed inside a line would put a request of its own on the wire.
    EXPECT_FALSE(job.AddLine("Argument x\nci\n"));
    EXPECT_EQ(CheckFailureCount(), checks + 1);
    ASSERT_EQ(job.UsedLines(), 2);
    EXPECT_TRUE(job.AskLine(0) == "Argument -l\n");
    EXPECT_TRUE(job.AskLine(1) == "Argument -r\n");
    EXPECT_TRUE(job.AskLine(2).IsNull());
    EXPECT_TRUE(job.AskLine(-1).IsNull());
    for (int i = 0; i < 25; ++i)
        job.AddLine("Argument a\n");
    EXPECT_EQ(job.UsedLines(), 27);
}

TEST(CVSJob, OptionBits)
{
    CCVSJob job;
    job.SetOption(0, true);
    job.SetOption(31, true);
    EXPECT_TRUE(job.Option(0));
    EXPECT_TRUE(job.Option(31));
    EXPECT_FALSE(job.Option(1));
    EXPECT_FALSE(job.Option(32));
    job.SetOption(0, false);
    EXPECT_FALSE(job.Option(0));
    EXPECT_EQ(job.Options(), 0x80000000u);
}
