// Status, editors and watchers of a selection through the session, against
// the real server: the marks and lists land on the file nodes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include "InfoScene.h"
#include "foundation/CommandNumbers.h"
#include "sandbox/WatchersEditors.h"

using namespace fwtest;

namespace {

class StatusTest : public InfoScene {
protected:
    // A module with three files; in another checkout b.c is changed in the
    // repository, and the sandbox changes a.c locally (still at the head).
    std::string Prepare(std::string const& module)
    {
        EXPECT_TRUE(mRig.Ok()) << mRig.Error();
        EXPECT_TRUE(mRig.AddModule(module, {{"a.c", "a\n"}, {"b.c", "b\n"}, {"sub/c.c", "c\n"}}));
        std::string const top = CheckOut(module, module + "-sb");
        std::string const other = CheckOut(module, module + "-other");
        if (top.empty() || other.empty())
            return {};
        std::ofstream(other + "/b.c") << "b2\n";
        std::string out;
        EXPECT_EQ(mRig.Cvs({"commit", "-m", "b2", "b.c"}, other, &out), 0) << out;
        std::ofstream(top + "/a.c", std::ios::app) << "local\n";
        struct timespec const later[2] = {{0, UTIME_NOW}, {::time(nullptr) + 60, 0}};
        ::utimensat(AT_FDCWD, (top + "/a.c").c_str(), later, 0);
        return top;
    }
};

TEST_F(StatusTest, MarksWhatChangedInTheRepositoryAndPassesOverLocalChanges)
{
    std::string const top = Prepare("statmod");
    ASSERT_FALSE(top.empty());
    CCVSSession* s = OpenSandbox(top);
    ASSERT_NE(s, nullptr) << LastAlert();
    ASSERT_EQ(s->Top()->NumModified(true), 1u);
    for (long command : {kCmdStatus, kCmdServerStatus}) {
        s->Top()->FindFile("a.c")->TellNeedsUpdate(true); // a stale mark goes
        ASSERT_TRUE(Run(s, command, {""})) << command;
        // The locally modified file at the head must not abort the report.
        ExpectNoMessageAbove(kLogNotable);
        EXPECT_EQ(s->Top()->FindFile("b.c")->mNeedsUpdate, 1) << command;
        EXPECT_EQ(s->Top()->FindFile("a.c")->mNeedsUpdate, 0) << command;
        EXPECT_EQ(s->Top()->FindFile("sub/c.c")->mNeedsUpdate, 0) << command;
        EXPECT_EQ(ReadFile(top + "/a.c"), "a\nlocal\n") << "the file itself is untouched";
    }
}

TEST_F(StatusTest, EditorsAndWatchersListsAreFilledOnTheNodes)
{
    std::string const top = Prepare("ewmod");
    ASSERT_FALSE(top.empty());
    std::string const other = P("ewmod-other");
    Cvs({"watch", "add", "-a", "edit", "-a", "commit", "b.c"}, other);
    Cvs({"edit", "sub/c.c"}, other);
    CCVSSession* s = OpenSandbox(top);
    ASSERT_NE(s, nullptr) << LastAlert();
    CString const me = s->AskEffectiveUser();

    auto check = [&](long command, bool editors, bool watchers) {
        ASSERT_TRUE(Run(s, command, {""})) << command;
        ExpectNoMessageAbove(kLogNotable);
        CCVSVInfTree* b = s->Top()->FindFile("b.c");
        CCVSVInfTree* c = s->Top()->FindFile("sub/c.c");
        EXPECT_EQ(s->Top()->FindFile("a.c")->Editors(), nullptr);
        EXPECT_EQ(s->Top()->FindFile("a.c")->Watchers(), nullptr);
        if (editors) {
            ASSERT_NE(c->Editors(), nullptr) << command;
            ASSERT_EQ(c->Editors()->Count(), 1u);
            EXPECT_STREQ((*c->Editors())[0]->mUser.c_str(), me.c_str());
            EXPECT_EQ(b->Editors(), nullptr);
        }
        if (watchers) {
            ASSERT_NE(b->Watchers(), nullptr) << command;
            ASSERT_EQ(b->Watchers()->Count(), 1u);
            EXPECT_EQ((*b->Watchers())[0]->mFlags, 1ul | 2ul);
            EXPECT_TRUE(b->Watched(true)); // the same user, from another checkout
            EXPECT_FALSE(b->Watched(false));
            // The edit's temporary watches.
            ASSERT_NE(c->Watchers(), nullptr);
            EXPECT_EQ((*c->Watchers())[0]->mFlags, 8ul | 16ul | 32ul);
        }
    };
    check(kCmdEditors, true, false);
    check(kCmdWatchers, false, true);
    // The server status asks for both in the same connection.
    s->Top()->FindFile("b.c")->TellWatchers(nullptr);
    s->Top()->FindFile("sub/c.c")->TellEditors(nullptr);
    check(kCmdServerStatus, true, true);
    EXPECT_EQ(s->Top()->FindFile("b.c")->mNeedsUpdate, 1);

    // Once the edit is given up, the editors run drops the stale list.
    Cvs({"unedit", "sub/c.c"}, other);
    ASSERT_TRUE(Run(s, kCmdEditors, {"sub/c.c"}));
    EXPECT_EQ(s->Top()->FindFile("sub/c.c")->Editors(), nullptr);
}

} // namespace
