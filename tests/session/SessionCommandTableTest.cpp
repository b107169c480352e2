// The table through which the operations give the session their commands:
// the session's selection rule comes first, an entry's status function may
// then say more, and a later entry for a number replaces the earlier one.

#include <gtest/gtest.h>

#include "SessionScene.h"
#include "foundation/CommandNumbers.h"
#include "session/SessionCommandTable.h"

using namespace fwtest;

namespace {

class SessionCommandTableTest : public SessionScene {
protected:
    CCVSSession* OpenOne()
    {
        CSandboxBuilder b(P("sb"));
        b.File("a.c", "a\n");
        b.Write();
        AddMatchingProfile();
        CCVSSession* s = Open(P("sb"));
        if (s)
            s->SetCommandTable(&mTable);
        return s;
    }
    CSessionCommandTable mTable;
};

TEST_F(SessionCommandTableTest, AnEntrysStatusRefinesWhatTheSelectionAllows)
{
    mTable.Enter(kCmdDiff, {}, [](CCVSSession&, long command, SCommandStatus& status) {
        status.enabled = command == kCmdDiff;
        status.name = "Diff Selection";
    });
    CCVSSession* s = OpenOne();
    ASSERT_NE(s, nullptr);
    SCommandStatus none;
    s->FindCommandStatus(kCmdDiff, none);
    EXPECT_FALSE(none.enabled); // nothing selected: the entry is not asked
    EXPECT_TRUE(none.name.empty());

    FaceOf(s).selected = {"a.c"};
    SCommandStatus diff, variant;
    s->FindCommandStatus(kCmdDiff, diff);
    s->FindCommandStatus(kCmdDiff + 100, variant);
    EXPECT_TRUE(diff.enabled);
    EXPECT_EQ(diff.name, "Diff Selection");
    EXPECT_FALSE(variant.enabled);
}

TEST_F(SessionCommandTableTest, EnteringACommandAgainReplacesItsEntry)
{
    int first = 0, second = 0;
    mTable.Enter(kCmdStatus, [&](CCVSSession&, long) { ++first; });
    mTable.Enter(kCmdStatus, [&](CCVSSession&, long) { ++second; });
    EXPECT_TRUE(mTable.Has(kCmdStatus));
    EXPECT_FALSE(mTable.Has(kCmdLog));
    CCVSSession* s = OpenOne();
    ASSERT_NE(s, nullptr);
    FaceOf(s).selected = {"a.c"};
    EXPECT_TRUE(s->ObeyCommand(kCmdStatus, nullptr));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

} // namespace
