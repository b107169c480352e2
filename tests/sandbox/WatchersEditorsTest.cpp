/*
 * Tests watcher and editor flag words, the trimming Unedit does when a user's edit ends, and the
 * gathering of a folder's watchers and editors into sortable lists. The helpers below copy plain
 * values into owning arrays and wrap them in new list objects owned by the caller. Unedit takes
 * such a list and returns it trimmed, or nullptr once nothing is left, so each call's result
 * replaces the old pointer.
 */
#include "sandbox/WatchersEditors.h"
#include "sandbox/CVSVInfTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each watcher is copied to the heap so the owning array can hold it.
CWatchersList* Watchers(std::vector<SWatcher> const& ws, unsigned flags)
{
    TPtrArray<SWatcher> a(kPArrOwning);
    for (SWatcher const& w : ws)
        a.append(new SWatcher(w));
    return new CWatchersList(a, flags);
}

CEditorsList* Editors(std::vector<SEditor> const& es)
{
    TPtrArray<SEditor> a(kPArrOwning);
    for (SEditor const& e : es)
        a.append(new SEditor(e));
    return new CEditorsList(a);
}

} // namespace

TEST(WatchersEditors, FlagWords)
{
    SWatcher w;
    // Flags are set by name; an unknown name returns false and changes nothing.
    EXPECT_TRUE(w.SetFlag("tunedit", true));
    EXPECT_TRUE(w.SetFlag("edit", true));
    EXPECT_FALSE(w.SetFlag("none", true));
    CString s;
    // With every bit in the mask both names print as "edit tunedit"; a mask keeps only the flags
    // it covers, and a mask matching none gives "".
    w.FlagsToCString(~0ul, s);
    EXPECT_STREQ(s.c_str(), "edit tunedit");
    w.FlagsToCString(SWatcher::kPermanent, s);
    EXPECT_STREQ(s.c_str(), "edit");
    w.FlagsToCString(SWatcher::kCommit, s);
    EXPECT_STREQ(s.c_str(), "");
    w.SetFlag(SWatcher::kEdit, false);
    EXPECT_EQ(w.mFlags, SWatcher::kTUnedit);
}

// A user's edit ends: their temporary watches go, a permanent one stays, and
// a watcher left without any flag leaves the list (and with it the by-me bit).
TEST(WatchersEditors, UneditTrimsTheLists)
{
    CWatchersList* list =
        Watchers({{"me", SWatcher::kTEdit | SWatcher::kTCommit}, {"you", SWatcher::kTEdit | SWatcher::kCommit}},
                 CWatchersList::kWatchedByMe | CWatchersList::kWatchedByOthers);
    // "you" loses the temporary kTEdit but keeps kCommit, so the list flags stay as they were.
    list = Unedit(list, "you");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->Count(), 2u);
    EXPECT_EQ((*list)[1]->mFlags, SWatcher::kCommit);
    EXPECT_EQ(list->Flags(), unsigned(CWatchersList::kWatchedByMe | CWatchersList::kWatchedByOthers));
    list = Unedit(list, "me");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->Count(), 1u);
    EXPECT_STREQ((*list)[0]->mUser.c_str(), "you");
    EXPECT_EQ(list->Flags(), unsigned(CWatchersList::kWatchedByOthers));
    list = Unedit(list, "you"); // a permanent watch only: stays
    ASSERT_TRUE(list);
    delete list;
    // A watcher whose only flag was temporary leaves, and an empty list comes back as nullptr.
    EXPECT_EQ(Unedit(Watchers({{"me", SWatcher::kTEdit}}, CWatchersList::kWatchedByMe), "me"), nullptr);

    CEditorsList* editors = Editors({{"me", "d", "h", "/f"}, {"you", "d", "h", "/f"}, {"me", "d2", "h2", "/g"}});
    // Every entry of the user goes, here both of "me", leaving the entry of "you".
    editors = Unedit(editors, "me");
    ASSERT_TRUE(editors);
    ASSERT_EQ(editors->Count(), 1u);
    EXPECT_EQ(Unedit(editors, "you"), nullptr);
}

// The views' lists: every watcher and editor of the CVS part of a subtree;
// a file edited here that has no editors list shows this user.
TEST(WatchersEditors, CollectAndSort)
{
    CCVSVInfTree top("top", nullptr);
    top.Contents()->mCVSRoot = "/cvs";
    top.Contents()->mCVSRepository = "mod";
    CCVSVInfTree* a = top.CreateFile("a");
    CCVSVInfTree* b = top.CreateFile("b");
    CCVSVInfTree* c = top.CreateFile("c");
    CCVSVInfTree* loose = top.CreateFile("loose"); // not under CVS
    for (CCVSVInfTree* f : {a, b, c})
        f->mRevision = "1.1";
    a->TellWatchers(Watchers({{"zed", SWatcher::kEdit}, {"amy", SWatcher::kTCommit | SWatcher::kCommit}}, 2));
    b->TellWatchers(Watchers({{"amy", SWatcher::kUnedit}}, 2));
    loose->TellWatchers(Watchers({{"amy", SWatcher::kUnedit}}, 2));
    b->TellEditors(Editors({{"zed", "2 Jan", "h1", "/z"}, {"amy", "1 Jan", "h2", "/a"}}));
    c->mBaseRevision = "1.1";

    TPtrArray<SWatcherAndNode> watchers(kPArrOwning | kPArrSorted);
    // The file not under CVS is skipped; the sorted array orders entries by file, then user.
    top.CollectWatchers(watchers);
    ASSERT_EQ(watchers.Count(), 3);
    auto wkey = [&](int i) {
        return std::string(watchers[i]->mNode->mName.c_str()) + ":" + watchers[i]->mUser.c_str();
    };
    EXPECT_EQ(wkey(0) + " " + wkey(1) + " " + wkey(2), "a:amy a:zed b:amy");

    TPtrArray<SWatcherAndNode> byTemp(kPArrOwning);
    top.CollectWatchers(byTemp);
    byTemp.do_sort(SWatcherSortByTemp::QSort);
    EXPECT_STREQ(byTemp[2]->mUser.c_str(), "amy"); // the only temporary flags
    EXPECT_EQ(byTemp[0]->mNode, a);                // 0 and 0: by file, then user
    EXPECT_STREQ(byTemp[0]->mUser.c_str(), "zed");

    TPtrArray<SEditorAndNode> editors(kPArrOwning);
    // b's two editors are gathered, and c, which has a base revision but no editors list, is shown
    // as the given user and host with date "?".
    top.CollectEditors(editors, "me", "here");
    ASSERT_EQ(editors.Count(), 3);
    editors.do_sort(SEditorSortByDate::QSort);
    std::vector<std::string> dates;
    for (SEditorAndNode* e : editors)
        dates.push_back(std::string(e->mDate.c_str()) + "/" + e->mUser.c_str() + "@" + e->mHost.c_str());
    EXPECT_EQ(dates, (std::vector<std::string>{"1 Jan/amy@h2", "2 Jan/zed@h1", "?/me@here"}));
    // By user "amy" comes first, and the last entry is zed's edit of b.
    editors.do_sort(SEditorSortByUser::QSort);
    EXPECT_STREQ(editors[0]->mUser.c_str(), "amy");
    EXPECT_EQ(editors[2]->mNode, b);
}
