/*
 * Checks the readers that turn what the server prints for the editors and watchers commands into
 * one CEditorsList or CWatchersList per file. Each reader is fed lines one at a time through Line,
 * then Finish. It hands each finished list to a callback that takes ownership of it. One test
 * drives a real server through the shared CVS rig with a second user and then gives the lists to a
 * CCVSVInfTree file node. The others feed hand-written lines to show which lines are dropped and
 * how watcher action words become flags.
 */
#include "sandbox/EditorsWatchersOutput.h"
#include "sandbox/CVSVInfTree.h"

#include "CvsRig.h"
#include "ServerText.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Maps each file name to the list the reader handed over, with the unique_ptr as owner.
template <class List>
using Results = std::map<std::string, std::unique_ptr<List>>;

Results<CEditorsList> ReadEditors(std::vector<std::string> const& lines)
{
    Results<CEditorsList> out;
    // The callback adopts each list. The check fails if a file is reported twice, because reset
    // would otherwise quietly free the earlier list.
    CEditorsOutputReader reader([&](CString const& file, CEditorsList* list) {
        EXPECT_EQ(out.count(file.c_str()), 0u) << file.c_str();
        out[file.c_str()].reset(list);
    });
    for (std::string const& l : lines)
        reader.Line(l.c_str());
    // Called after the last line, so the final file's list is closed and handed over as well.
    reader.Finish();
    return out;
}

Results<CWatchersList> ReadWatchers(std::vector<std::string> const& lines, char const* me)
{
    Results<CWatchersList> out;
    // Like ReadEditors, but the reader also takes the current user's name, which decides whether a
    // watcher counts as by me or by others.
    CWatchersOutputReader reader(me, [&](CString const& file, CWatchersList* list) {
        EXPECT_EQ(out.count(file.c_str()), 0u) << file.c_str();
        out[file.c_str()].reset(list);
    });
    for (std::string const& l : lines)
        reader.Line(l.c_str());
    reader.Finish();
    return out;
}

// Joins the users in list order with commas, for example "me,bob".
std::string Users(CEditorsList const* list)
{
    std::string s;
    for (SEditor const& e : *list)
        s += std::string(s.empty() ? "" : ",") + e.mUser.c_str();
    return s;
}

} // namespace

// Two users edit and watch files of a real sandbox (the second one is told
// apart by the name the server takes from LOGNAME, which it honours for the
// super-user only); what the editors and watchers commands print comes back
// as one list per file, with the by-me and by-others bits.
TEST(EditorsWatchersOutput, ReadsWhatTheServerReportsForTwoUsers)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a second editor needs the server to take LOGNAME, which it does for root only";
    fwtest::CvsRig& rig = fwtest::CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    ASSERT_TRUE(rig.AddModule("ewout", {{"a.c", "a\n"}, {"sub/b.txt", "b\n"}, {"c.txt", "c\n"}}));
    const std::string work = rig.NewFolder("ewout");
    const std::string sandbox = work + "/ewout";
    // Runs one server command in cwd with extra environment entries, expects exit status 0 and
    // returns the captured text.
    auto run = [&](std::vector<std::string> args, std::string const& cwd, std::vector<std::string> env = {}) {
        fwtest::SServerText t = fwtest::ServerText(rig.Repo(), args, cwd, env);
        EXPECT_EQ(t.status, 0) << t.output;
        return t;
    };
    // The current login name, which the watchers reader compares against to set the by-me bit.
    const std::string me = getpwuid(geteuid())->pw_name;
    run({"checkout", "ewout"}, work);
    run({"watch", "add", "-a", "edit", "-a", "commit", "a.c"}, sandbox);
    run({"edit", "a.c"}, sandbox);
    run({"edit", "-a", "commit", "a.c"}, sandbox, {"LOGNAME=bob"});
    run({"watch", "add", "-a", "unedit", "sub/b.txt"}, sandbox, {"LOGNAME=bob"});

    const fwtest::SServerText editorsText = run({"editors"}, sandbox);
    // Only the lines tagged M carry the report. a.c lists me first, then bob.
    Results<CEditorsList> editors = ReadEditors(editorsText.Of('M'));
    ASSERT_EQ(editors.size(), 1u) << editorsText.output;
    CEditorsList const* a = editors["a.c"].get();
    ASSERT_TRUE(a);
    EXPECT_EQ(Users(a), me + ",bob");
    EXPECT_EQ((*a)[1]->mDir.c_str(), sandbox);
    EXPECT_FALSE((*a)[0]->mDate.Empty());
    EXPECT_FALSE((*a)[0]->mHost.Empty());

    const fwtest::SServerText watchersText = run({"watchers"}, sandbox);
    Results<CWatchersList> watchers = ReadWatchers(watchersText.Of('M'), me.c_str());
    ASSERT_EQ(watchers.size(), 2u) << watchersText.output;
    CWatchersList const* wa = watchers["a.c"].get();
    CWatchersList const* wb = watchers["sub/b.txt"].get();
    ASSERT_TRUE(wa && wb);
    // a.c carries both bits and b.txt only by-others. On a.c, the first entry holds edit, commit
    // and the temporary bit, and the second holds only the temporary commit flag.
    EXPECT_EQ(wa->Flags(), unsigned(CWatchersList::kWatchedByMe | CWatchersList::kWatchedByOthers));
    EXPECT_EQ(wb->Flags(), unsigned(CWatchersList::kWatchedByOthers));
    ASSERT_EQ(wa->Count(), 2u);
    EXPECT_EQ((*wa)[0]->mFlags, SWatcher::kEdit | SWatcher::kCommit | SWatcher::kTemporary);
    EXPECT_EQ((*wa)[1]->mFlags, SWatcher::kTCommit);
    EXPECT_EQ((*wb)[0]->mFlags, SWatcher::kUnedit);

    // The lists on the tree: a.c is edited here too, and still by others.
    CCVSVInfTree top("ewout", nullptr);
    top.Contents()->mCVSRoot = rig.Repo().c_str();
    top.Contents()->mCVSRepository = "ewout";
    CCVSVInfTree* file = top.CreateFile("a.c");
    file->mRevision = "1.1";
    file->mBaseRevision = "1.1";
    // release hands each list's ownership to the node, so the map no longer frees it.
    file->TellEditors(editors["a.c"].release());
    file->TellWatchers(watchers["a.c"].release());
    EXPECT_TRUE(file->EditedByOthers());
    EXPECT_TRUE(file->Watched(true));
    EXPECT_TRUE(file->Watched(false));
    file->mBaseRevision = "";
    EXPECT_TRUE(file->EditedByOthers());
    file->TellEditors(nullptr);
    EXPECT_FALSE(file->EditedByOthers());
}

// Lines without the expected fields are passed over; a line that does not
// begin with TAB always ends the file above.
TEST(EditorsWatchersOutput, PassesOverMalformedLines)
{
    // The well-formed lines are file, user, date, host and folder, separated by TABs. A line
    // starting with TAB adds an editor to the file above it.
    struct {
        char const* what;
        std::vector<std::string> lines;
        std::map<std::string, std::string> expected; // file -> users ("" for a null list)
    } const cases[] = {
        {"continuation without a file", {"\tu\td\th\t/f"}, {}},
        {"line without TAB ends the file", {"a\tu\td\th\t/f", "junk", "\tv\td\th\t/f"}, {{"a", "u"}}},
        {"too few fields", {"a\tu\td\th"}, {{"a", ""}}},
        {"a field after the folder", {"a\tu\td\th\t/f\textra", "\tv\td\th\t/f"}, {{"a", "v"}}},
        {"empty user", {"a\t\td\th\t/f"}, {{"a", ""}}},
        {"empty line", {"", "\t"}, {}},
        {"two files", {"a\tu\td\th\t/f", "b\tv\td\th\t/f", "\tw\td\th\t/f"}, {{"a", "u"}, {"b", "v,w"}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // "too few fields" and "empty user" still open the file but leave its list null. "a field
        // after the folder" drops that line but keeps the continuation v.
        Results<CEditorsList> got = ReadEditors(c.lines);
        std::map<std::string, std::string> users;
        // A null list becomes "", so the expected table can tell a file reported with no usable
        // entry from a file never reported.
        for (auto const& [file, list] : got)
            users[file] = list ? Users(list.get()) : "";
        EXPECT_EQ(users, c.expected);
    }
}

TEST(EditorsWatchersOutput, WatchersFlagsFromActionWords)
{
    // A watcher line is file, user, then action words. Only the lower-case words in these cases
    // set flags, so all, EDIT and an empty word add nothing. A user equal to the reader's me sets
    // kWatchedByMe; any other user sets kWatchedByOthers.
    struct {
        char const* line;
        unsigned long flags;
        unsigned listFlags;
    } const cases[] = {
        {"a\tme\tedit\ttcommit", SWatcher::kEdit | SWatcher::kTCommit, CWatchersList::kWatchedByMe},
        {"a\tme\tall\tedit", SWatcher::kEdit, CWatchersList::kWatchedByMe},
        {"a\tyou\tunedit\ttunedit\ttedit\tcommit",
         SWatcher::kUnedit | SWatcher::kTUnedit | SWatcher::kTEdit | SWatcher::kCommit,
         CWatchersList::kWatchedByOthers},
        {"a\tyou", 0, CWatchersList::kWatchedByOthers},
        {"a\tme\tEDIT\t", 0, CWatchersList::kWatchedByMe},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.line);
        Results<CWatchersList> got = ReadWatchers({c.line}, "me");
        ASSERT_TRUE(got["a"]);
        EXPECT_EQ((*got["a"])[0]->mFlags, c.flags);
        EXPECT_EQ(got["a"]->Flags(), c.listFlags);
    }
    // The flags start over with each file.
    Results<CWatchersList> two = ReadWatchers({"a\tme\tedit", "b\tyou\tedit"}, "me");
    EXPECT_EQ(two["b"]->Flags(), unsigned(CWatchersList::kWatchedByOthers));
}
