/*
 * Checks the text forms of elapsed seconds and byte counts, then of a whole transfer summary,
 * which adds wire byte counts in parentheses and the compression level only once compressed is
 * set.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/TransferStatistics.h"

TEST(TransferStatistics, ElapsedAndByteCounts)
{
    struct {
        unsigned long seconds;
        char const* text;
    } const elapsed[] = {
        {0, "0 seconds"},     {1, "1 second"},         {59, "59 seconds"},     {60, "1:00 minute"},
        {61, "1:01 minutes"}, {3599, "59:59 minutes"}, {3600, "1:00:00 hour"}, {3661, "1:01:01 hours"},
    };
    for (auto const& c : elapsed)
        EXPECT_EQ(FormatElapsed(c.seconds), c.text) << c.seconds;
    EXPECT_EQ(FormatByteCount(8192), "8192");
    // 8192 is the largest count shown as plain bytes; 8193 already shows as 8K, and 1048576 stays
    // in K as 1024K.
    EXPECT_EQ(FormatByteCount(8193), "8K");
    EXPECT_EQ(FormatByteCount(1048576), "1024K");

    STransferCounts c;
    c.sent = 120;
    c.received = 9000;
    c.elapsed = 61;
    EXPECT_EQ(FormatTransferStatistics(c), "120 bytes sent, 8K bytes received, 1:01 minutes elapsed");
    c.compressed = true;
    c.wireSent = 80;
    c.wireReceived = 2100;
    c.level = 6;
    EXPECT_EQ(FormatTransferStatistics(c),
              "120 (80) bytes sent, 8K (2100) bytes received, 1:01 minutes elapsed, compression level 6");
}
