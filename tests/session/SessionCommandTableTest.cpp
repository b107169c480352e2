#include <gtest/gtest.h>

#include <vector>

#include "foundation/CommandNumbers.h"
#include "session/CVSSession.h"
#include "session/SessionCommandTable.h"

namespace {

// The root of the chain: records what reached it.
class CRecordingRoot : public CCommander {
public:
    bool ObeyCommand(long command, void*) override
    {
        obeyed.push_back(command);
        return true;
    }
    void FindCommandStatus(long command, SCommandStatus& status) override
    {
        asked.push_back(command);
        status.enabled = false;
    }
    std::vector<long> obeyed;
    std::vector<long> asked;
};

TEST(SessionCommandTableTest, EnteredCommandsReachTheirFunctionsAndTheRestGoUpTheChain)
{
    CSessionCommandTable table;
    std::vector<long> updates;
    CCVSSession* seen = nullptr;
    table.Enter(kCmdUpdate, [&](CCVSSession& s, long command) {
        seen = &s;
        updates.push_back(command);
    });
    CRecordingRoot root;
    CCVSSession session(table, &root);

    EXPECT_TRUE(session.ObeyCommand(kCmdUpdate, nullptr));
    // The option variant uses the base command's entry and keeps its number.
    EXPECT_TRUE(session.ObeyCommand(kCmdUpdate + 100, nullptr));
    EXPECT_EQ(updates, (std::vector<long>{kCmdUpdate, kCmdUpdate + 100}));
    EXPECT_EQ(seen, &session);
    EXPECT_TRUE(root.obeyed.empty());

    EXPECT_TRUE(session.ObeyCommand(kCmdCommit, nullptr));
    EXPECT_EQ(root.obeyed, (std::vector<long>{kCmdCommit}));
}

TEST(SessionCommandTableTest, StatusComesFromTheEntryAndDefaultsToEnabled)
{
    CSessionCommandTable table;
    table.Enter(kCmdUpdate, {});
    table.Enter(kCmdDiff, {}, [](CCVSSession&, long command, SCommandStatus& status) {
        status.enabled = command == kCmdDiff;
        status.name = "Diff Selection";
    });
    CRecordingRoot root;
    CCVSSession session(table, &root);

    SCommandStatus update;
    session.FindCommandStatus(kCmdUpdate, update);
    EXPECT_TRUE(update.enabled);

    SCommandStatus diff;
    session.FindCommandStatus(kCmdDiff, diff);
    EXPECT_TRUE(diff.enabled);
    EXPECT_EQ(diff.name, "Diff Selection");
    SCommandStatus diffOption;
    session.FindCommandStatus(kCmdDiff + 100, diffOption);
    EXPECT_FALSE(diffOption.enabled);
    EXPECT_TRUE(root.asked.empty());

    SCommandStatus log;
    log.enabled = true;
    session.FindCommandStatus(kCmdLog, log);
    EXPECT_FALSE(log.enabled);
    EXPECT_EQ(root.asked, (std::vector<long>{kCmdLog}));
}

TEST(SessionCommandTableTest, EnteringACommandAgainReplacesItsEntry)
{
    CSessionCommandTable table;
    int first = 0;
    int second = 0;
    table.Enter(kCmdStatus, [&](CCVSSession&, long) { ++first; });
    table.Enter(kCmdStatus, [&](CCVSSession&, long) { ++second; });
    CCVSSession session(table);
    EXPECT_TRUE(session.ObeyCommand(kCmdStatus, nullptr));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(table.Has(kCmdStatus));
    EXPECT_FALSE(table.Has(kCmdLog));
}

} // namespace
