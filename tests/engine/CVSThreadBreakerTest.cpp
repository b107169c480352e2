/*
 * Tests the breaker's thread count and abort status: two waits and two finishes bring the count
 * back to zero, the abort holds while one thread remains and reverts to run when the last one
 * finishes, and the status hook is called four times over these calls. One finish too many and an
 * unknown status value each add one check failure and change nothing.
 */
#include <gtest/gtest.h>

#include "engine/CVSThreadBreaker.h"
#include "foundation/Log.h"

TEST(CVSThreadBreaker, CountsThreadsAndResetsTheAbort)
{
    CCVSThreadBreaker breaker;
    int hookCalls = 0;
    CCVSThreadBreaker::SetCommandStatusHook([&] { ++hookCalls; });
    breaker.WaitForThread();
    breaker.WaitForThread();
    breaker.TellCVSOperationStatus(CCVSThreadBreaker::kAbort);
    breaker.ThreadFinished();
    EXPECT_FALSE(breaker.HasNoThreads());
    EXPECT_EQ(breaker.CVSOperationStatus(), CCVSThreadBreaker::kAbort);
    breaker.ThreadFinished();
    EXPECT_TRUE(breaker.HasNoThreads());
    EXPECT_EQ(breaker.CVSOperationStatus(), CCVSThreadBreaker::kRun);
    EXPECT_EQ(hookCalls, 4);

    unsigned long checks = CheckFailureCount();
    breaker.ThreadFinished(); // one too many: refused, count stays 0
    breaker.TellCVSOperationStatus(7);
    EXPECT_EQ(CheckFailureCount(), checks + 2);
    EXPECT_TRUE(breaker.HasNoThreads());
    EXPECT_EQ(breaker.CVSOperationStatus(), CCVSThreadBreaker::kRun);
    // The hook captures the local counter by reference, so it is cleared before the counter goes
    // out of scope.
    CCVSThreadBreaker::SetCommandStatusHook(nullptr);
}
