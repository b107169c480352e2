/*
 * Tests a shared string pool: equal texts give one pointer holding its own copy with a reference
 * count, and each Delete lowers that count until the string leaves the pool. Deleting a string
 * that is not pooled adds one check failure and changes nothing, and Instance returns the same
 * pool on every call.
 */
#include "documents/StringPool.h"

#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StringPool, EqualStringsShareOneCountedCopy)
{
    CStringPool pool;
    std::string alice = "alice";
    char const* a1 = pool.New(alice.c_str());
    alice[0] = 'A'; // the pool holds its own copy
    char const* a2 = pool.New("alice");
    char const* b = pool.New("bob");
    EXPECT_EQ(a1, a2);
    EXPECT_STREQ(a1, "alice");
    EXPECT_NE(a1, b);
    EXPECT_EQ(pool.Count(), 2);
    EXPECT_EQ(pool.RefCount("alice"), 2u);
    EXPECT_EQ(pool.New(nullptr), nullptr);

    pool.Delete(a1);
    EXPECT_EQ(pool.RefCount("alice"), 1u);
    EXPECT_STREQ(a2, "alice");
    pool.Delete(a2);
    EXPECT_EQ(pool.RefCount("alice"), 0u);
    EXPECT_EQ(pool.Count(), 1);

    // Giving back what is not pooled is a programming error, reported and ignored.
    const unsigned long failures = CheckFailureCount();
    pool.Delete("alice");
    EXPECT_EQ(CheckFailureCount(), failures + 1);
    EXPECT_EQ(pool.Count(), 1);
    pool.Delete(b);
    EXPECT_EQ(pool.Count(), 0);

    EXPECT_EQ(&CStringPool::Instance(), &CStringPool::Instance());
}

} // namespace
