// A log message as request lines: split on every kind of line end, blanks
// handled, and refused when it would leave "-m" without its text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/CVSJob.h"
#include "operations/LogMessage.h"

namespace {

TEST(LogMessageTest, MessagesBecomeArgumentLines)
{
    struct Case {
        char const* text;
        std::vector<std::string> lines; // empty: refused
    } const cases[] = {
        {"word\r\rsecond\r", {"Argument -m\n", "Argument word\n", "Argumentx  \n", "Argumentx second\n"}},
        {"a\r\nb\nc\rd", {"Argument -m\n", "Argument a\n", "Argumentx b\n", "Argumentx c\n", "Argumentx d\n"}},
        {"\n\nx \t", {"Argument -m\n", "Argument  \n", "Argumentx  \n", "Argumentx x\n"}},
        {" -ok", {"Argument -m\n", "Argument  -ok\n"}},
        {"", {}},
        {" \r\n\t\n", {}},
        {"a\n-b", {}},
        {"-a", {}},
        {"a\r\n-b", {}},
    };
    for (Case const& c : cases) {
        CCVSJob job;
        EXPECT_EQ(AddComment(job, c.text, "", -1), !c.lines.empty()) << c.text;
        std::vector<std::string> got;
        for (int i = 0; i < job.UsedLines(); ++i)
            got.emplace_back(job.AskLine(i).c_str());
        EXPECT_EQ(got, c.lines) << c.text;
    }
    CCVSJob job;
    EXPECT_FALSE(AddComment(job, std::string("a\0b", 3), "", -1));
    EXPECT_EQ(job.UsedLines(), 0);
}

} // namespace
