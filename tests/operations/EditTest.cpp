// Edit, unedit and watch of a selection through the session, against the
// real server: what the server records, and the base copy kept here.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <fstream>

#include "InfoScene.h"
#include "foundation/CommandNumbers.h"
#include "platform/MacFiles.h"
#include "sandbox/WatchersEditors.h"

using namespace fwtest;

namespace {

class EditTest : public InfoScene {};

std::string SpecPath(FSSpec const& spec)
{
    std::string path;
    return FSpGetPath(spec, path) == noErr ? path : std::string();
}

bool Writable(std::string const& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
}

// Edits a.c twice per round and then unedits it. The base copy, the write bit, the server's
// editors list and the sandbox's modified count are checked after each step.
TEST_F(EditTest, EditKeepsABaseCopyAndUneditPutsItBack)
{
    ASSERT_TRUE(mRig.Ok()) << mRig.Error();
    ASSERT_TRUE(mRig.AddModule("editmod", {{"a.c", "original\n"}, {"b.c", "b\n"}}));
    std::string const top = CheckOut("editmod", "sb");
    // The second checkout asks the server for editors from another working copy, so the answer
    // comes from the server and not from this sandbox's files.
    std::string const other = CheckOut("editmod", "other");
    ASSERT_FALSE(top.empty() || other.empty());
    CCVSSession* s = OpenSandbox(top);
    ASSERT_NE(s, nullptr) << LastAlert();
    std::string editors;

    // Running the whole cycle twice shows that a file can be edited again after an unedit has
    // restored it.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(Run(s, kCmdEdit, {"a.c"}));
        ExpectNoMessageAbove(kLogNotable);
        CCVSVInfTree* a = s->Top()->FindFile("a.c");
        EXPECT_FALSE(a->mBaseRevision.Empty()) << round;
        FSSpec base;
        ASSERT_EQ(a->MakeBaseFileFSSpec(base), noErr);
        EXPECT_EQ(ReadFile(SpecPath(base)), "original\n");
        EXPECT_TRUE(Writable(top + "/a.c"));
        // Only the selected file gets a base revision; b.c, in the same folder, stays without one.
        EXPECT_TRUE(s->Top()->FindFile("b.c")->mBaseRevision.Empty());
        // The server knows, with this user and the edit's temporary watches.
        ASSERT_EQ(mRig.Cvs({"editors", "a.c"}, other, &editors), 0) << editors;
        // An editors line starts with the file name, a tab, the user and a tab, so matching that
        // prefix ties the entry to this session's user.
        EXPECT_NE(editors.find("a.c\t" + std::string(s->AskEffectiveUser().c_str()) + "\t"), std::string::npos)
            << editors;

        // A second edit keeps the first base copy.
        std::ofstream(top + "/a.c") << "changed\n";
        // The access time is set to now and the modification time to 60 s ahead in round 0 and 120
        // s in round 1. The change is then seen even within the same second as the checkout, and
        // the second round differs from the first.
        struct timespec const later[2] = {{0, UTIME_NOW}, {::time(nullptr) + 60 * (round + 1), 0}};
        ::utimensat(AT_FDCWD, (top + "/a.c").c_str(), later, 0);
        ASSERT_TRUE(Run(s, kCmdEdit, {"a.c"}));
        // The second edit must not refresh the base copy from the changed file. It still holds the
        // checked-out text.
        EXPECT_EQ(ReadFile(SpecPath(base)), "original\n");

        // Unediting a changed file asks first (the sink goes on), then puts the base copy back.
        EXPECT_FALSE(s->RebuildView()); // the window's rescan sees the change
        // The count is taken here so that exactly one new alert can be charged to the unedit's
        // question.
        size_t const alerts = mAlerts.Shown().size();
        ASSERT_TRUE(Run(s, kCmdUnedit, {"a.c"}));
        EXPECT_EQ(mAlerts.Shown().size(), alerts + 1);
        ExpectNoMessageAbove(kLogNotable);
        a = s->Top()->FindFile("a.c");
        EXPECT_TRUE(a->mBaseRevision.Empty());
        EXPECT_EQ(ReadFile(top + "/a.c"), "original\n");
        // Zero modified files means the restored text and time are what the window records, not
        // the changed state from before.
        EXPECT_EQ(s->Top()->NumModified(true), 0u) << "the window shows the file as it is now";
        ASSERT_EQ(mRig.Cvs({"editors", "a.c"}, other, &editors), 0) << editors;
        // After the unedit the server lists no editors at all for a.c, not even other users'
        // entries.
        EXPECT_EQ(editors, "");
    }
}

TEST_F(EditTest, QuickWatchAddAndRemoveReachTheServer)
{
    ASSERT_TRUE(mRig.Ok()) << mRig.Error();
    ASSERT_TRUE(mRig.AddModule("watchmod", {{"a.c", "a\n"}}));
    std::string const top = CheckOut("watchmod", "sb");
    ASSERT_FALSE(top.empty());
    CCVSSession* s = OpenSandbox(top);
    ASSERT_NE(s, nullptr) << LastAlert();
    // Before any watch is added, fetching the watchers leaves the file with no list.
    ASSERT_TRUE(Run(s, kCmdWatchers, {"a.c"}));
    EXPECT_EQ(s->Top()->FindFile("a.c")->Watchers(), nullptr);

    ASSERT_TRUE(Run(s, kCmdWatchAdd, {"a.c"}));
    ExpectNoMessageAbove(kLogNotable);
    ASSERT_TRUE(Run(s, kCmdWatchers, {"a.c"}));
    CWatchersList const* w = s->Top()->FindFile("a.c")->Watchers();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->Count(), 1u);
    // One watcher is expected, carrying the three flag bits that the quick watch sets together.
    EXPECT_EQ((*w)[0]->mFlags, 1ul | 2ul | 4ul);

    ASSERT_TRUE(Run(s, kCmdWatchRemove, {"a.c"}));
    // The remove alone clears the cached list, before any new fetch, so no out-of-date watcher
    // stays shown.
    EXPECT_EQ(s->Top()->FindFile("a.c")->Watchers(), nullptr) << "the stale list is dropped";
    ASSERT_TRUE(Run(s, kCmdWatchers, {"a.c"}));
    EXPECT_EQ(s->Top()->FindFile("a.c")->Watchers(), nullptr);
}

} // namespace
