// Trash, delete, copy and move of whole items, with the user's answers scripted.
#include "FsFixture.h"

#include "filesystem/FSItemOperations.h"
#include "filesystem/FreedesktopTrash.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace fstest;

namespace {

// A fixture that points HOME and XDG_DATA_HOME at a second scratch folder, so trashed items land
// under mHome/data/Trash (the freedesktop layout under XDG_DATA_HOME) and never in the real trash
// of whoever runs the tests.
class ItemOperations : public FsFixture {
protected:
    // The base SetUp runs first so the console is installed and the scratch root resolved. The old
    // values are saved before they are overwritten, so TearDown can put back exactly what was
    // there, including "not set".
    void SetUp() override
    {
        FsFixture::SetUp();
        Save("HOME", mOldHome);
        Save("XDG_DATA_HOME", mOldData);
        setenv("HOME", mHome.path().c_str(), 1);
        setenv("XDG_DATA_HOME", (mHome / "data").c_str(), 1);
    }
    // Undoes SetUp in reverse order: the environment first, then the base fixture.
    void TearDown() override
    {
        Restore("HOME", mOldHome);
        Restore("XDG_DATA_HOME", mOldData);
        FsFixture::TearDown();
    }
    // The flag in the pair tells an unset variable apart from one set to an empty string. The
    // value is copied at once, because a later setenv may invalidate the pointer getenv returned.
    static void Save(char const* name, std::pair<bool, std::string>& slot)
    {
        char const* v = getenv(name);
        slot = {v != nullptr, v ? v : ""};
    }
    static void Restore(char const* name, std::pair<bool, std::string> const& slot)
    {
        if (slot.first)
            setenv(name, slot.second.c_str(), 1);
        else
            unsetenv(name);
    }
    // Where trashed items themselves end up, next to the info records the trash keeps for them.
    std::string TrashFiles() const { return mHome / "data/Trash/files"; }
    std::string TrashList() const
    {
        // The environment is set again inside the command so the tool reads the same scratch
        // trash. stderr is merged into the result so a failure shows up in the assertion message.
        // The tests search each line for a space, the original path and a newline.
        return RunShell("HOME=" + Quote(mHome.path()) + " XDG_DATA_HOME=" + Quote(mHome / "data") + " trash-list 2>&1");
    }
    // The location of a folder as the operations take it: its own location.
    FSSpec Folder(std::string const& rel)
    {
        // DirID resolves the folder to its directory ID. GetDirLocation turns that ID back into a
        // spec that names the folder itself, which the copy and move calls expect for both source
        // and target folders.
        FSSpec spec;
        EXPECT_EQ(noErr, GetDirLocation(DirID(rel), &spec)) << rel;
        return spec;
    }

    ScratchDir mHome;
    // Unscripted questions are answered 2. The copy test below relies on this when something is in
    // the way.
    CScriptedAlertSink mAlerts{2};
    // Declared after mAlerts, so it is built after the sink it installs and destroyed before it.
    StAlertSink mSink{&mAlerts};
    std::pair<bool, std::string> mOldHome, mOldData;
};

// Trashing a second item with the same name renames the one already in the trash to "doc 2", and
// the newcomer keeps "doc". The sidecar "._doc" moves and is renamed along with its file.
TEST_F(ItemOperations, TrashFileKeepsSidecarAndRenamesTheOlderItem)
{
    WriteMacFile("doc", "first", "first fork");
    ASSERT_EQ(noErr, TrashFile(Spec("doc")));
    WriteMacFile("doc", "second", "second fork");
    ASSERT_EQ(noErr, TrashFile(Spec("doc")));
    // Neither the file nor its sidecar is left in the scratch folder.
    EXPECT_TRUE(Names("").empty());

    EXPECT_EQ("second", ReadFile(TrashFiles() + "/doc"));
    EXPECT_EQ("first", ReadFile(TrashFiles() + "/doc 2"));
    EXPECT_TRUE(Exists(TrashFiles() + "/._doc"));
    EXPECT_TRUE(Exists(TrashFiles() + "/._doc 2"));
    // The sidecar still belongs to its file inside the trash.
    FSSpec older;
    // Reading the fork through the Mac layer shows that the renamed file still finds its renamed
    // sidecar.
    ASSERT_EQ(noErr, FSMakeFSSpecFromPath(TrashFiles() + "/doc 2", &older));
    std::vector<uint8_t> fork;
    ASSERT_EQ(noErr, FSpReadFork(older, true, fork));
    EXPECT_EQ("first fork", std::string(fork.begin(), fork.end()));

    std::string list = TrashList();
    EXPECT_NE(std::string::npos, list.find(" " + (mRoot / "doc") + "\n")) << list;
    EXPECT_NE(std::string::npos, list.find(" " + (mRoot / "._doc") + "\n")) << list;

    // Restoring from the desktop brings back the file with its resource fork.
    int rc = 0;
    // "echo 0" answers the choice prompt of trash-restore. Each restore runs in mRoot, and the
    // second runs only if the first succeeded, so rc reports both. The sidecar is restored before
    // its file.
    RunShell("cd " + Quote(mRoot.path()) + " && echo 0 | HOME=" + Quote(mHome.path()) + " XDG_DATA_HOME=" +
                 Quote(mHome / "data") + " trash-restore " + Quote(mRoot / "._doc") + " >/dev/null 2>&1 && " +
                 "echo 0 | HOME=" + Quote(mHome.path()) + " XDG_DATA_HOME=" + Quote(mHome / "data") +
                 " trash-restore " + Quote(mRoot / "doc") + " >/dev/null 2>&1",
             &rc);
    EXPECT_EQ(0, rc);
    EXPECT_EQ(2u, Names("").size());
    EXPECT_EQ("second fork", ReadRsrc("doc"));
    // Spec accepts fnfErr, so a missing item reaches TrashFile, which reports fnfErr.
    EXPECT_EQ(fnfErr, TrashFile(Spec("missing")));
}

// Links whose targets lie outside must be handled as links. If they were followed, the file in the
// outside folder would be trashed or deleted.
TEST_F(ItemOperations, LinksToOutsideFoldersAreTrashedAndDeletedAsLinks)
{
    ScratchDir outside;
    ASSERT_TRUE(WriteFile(outside / "keep", "precious"));
    ASSERT_EQ(0, symlink(outside.path().c_str(), (mRoot / "tlink").c_str()));
    EXPECT_EQ(noErr, TrashFile(Spec("tlink")));
    struct stat st;
    // lstat, not stat: the trashed entry must itself be a link.
    ASSERT_EQ(0, lstat((TrashFiles() + "/tlink").c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    MakeDir("tree");
    MakeDir("tree/sub");
    ASSERT_EQ(0, symlink(outside.path().c_str(), (mRoot / "tree/sub/dlink").c_str()));
    ASSERT_EQ(0, symlink(outside.path().c_str(), (mRoot / "dlink").c_str()));
    EXPECT_EQ(noErr, RecursivelyDeleteItem(Spec("tree")));
    EXPECT_EQ(noErr, RecursivelyDeleteItem(Spec("dlink")));
    EXPECT_TRUE(Names("").empty());
    EXPECT_EQ("precious", ReadFile(outside / "keep"));
}

// The tree holds a locked file, a sidecar without its file, a FIFO and a folder with mode 0500.
// Entries of that folder cannot be removed while it has no write permission. RecursivelyDeleteItem
// must still clear all of it.
TEST_F(ItemOperations, RecursiveDeleteEmptiesEverything)
{
    MakeDir("top");
    MakeDir("top/a");
    MakeDir("top/a/b");
    WriteMacFile("top/a/b/locked", "x", "fork");
    ASSERT_EQ(noErr, FSpSetFLock(Spec("top/a/b/locked")));
    Write("top/plain", "p");
    Write("top/a/._orphan", "left over");
    ASSERT_EQ(0, mkfifo((mRoot / "top/a/fifo").c_str(), 0600));
    ASSERT_EQ(0, chmod((mRoot / "top/a/b").c_str(), 0500));

    EXPECT_EQ(noErr, RecursivelyDeleteItem(Spec("top")));
    EXPECT_TRUE(Names("").empty());

    WriteMacFile("single", "x", "fork");
    ASSERT_EQ(noErr, FSpSetFLock(Spec("single")));
    EXPECT_EQ(noErr, RecursivelyDeleteItem(Spec("single")));
    EXPECT_TRUE(Names("").empty());
    // The second delete finds nothing and reports fnfErr.
    EXPECT_EQ(fnfErr, RecursivelyDeleteItem(Spec("single")));
}

// A lookup of a missing item gives the location of its folder with an empty name;
// handing that on must never act on the folder.
TEST_F(ItemOperations, EmptyNameNeverStandsForTheFolder)
{
    MakeDir("keep");
    Write("keep/f", "f");
    FSSpec missing;
    // The lookup fails with fnfErr, yet it still fills in the spec, with the "keep" folder and an
    // empty name.
    ASSERT_EQ(fnfErr, MakeLongFSSpec(mVRefNum, DirID("keep"), CString("gone"), missing));
    EXPECT_EQ("", FSpName(missing));
    // Both calls refuse the empty name with paramErr, and keep/f survives.
    EXPECT_EQ(paramErr, RecursivelyDeleteItem(missing));
    EXPECT_EQ(paramErr, TrashFile(missing));
    EXPECT_EQ("f", ReadFile(mRoot / "keep/f"));
}

TEST_F(ItemOperations, RecursiveDeleteStopsAtTheFirstFailure)
{
    // A name the program cannot spell keeps its folder from being emptied.
    MakeDir("top");
    MakeDir("top/sub");
    Write("top/sub/e\xCC\x81", "nfd");
    Write("top/f", "f");
    // The entry whose name cannot be spelled fails with fBsyErr. top/f is removed anyway, while
    // that entry stays, so sub and top stay too.
    EXPECT_EQ(fBsyErr, RecursivelyDeleteItem(Spec("top")));
    EXPECT_FALSE(Exists(mRoot / "top/f"));
    EXPECT_TRUE(Exists(mRoot / "top/sub/e\xCC\x81"));
}

TEST_F(ItemOperations, OverwriteQuestionDecidesPerItem)
{
    MakeDir("from");
    MakeDir("to");
    Write("from/f", "new");
    Write("to/f", "old");
    FSSpec to = Folder("to");

    struct Case {
        short answer;
        short result;
        char const* content;
    } const cases[] = {{3, kItemStop, "old"}, {2, kItemFailed, "old"}, {1, kItemDone, "new"}};
    for (auto const& c : cases) {
        mAlerts.Answer(c.answer);
        // Forget clears only the record of shown alerts. The answer scripted just before it is
        // still used, so each round sees exactly its own single alert.
        mAlerts.Forget();
        EXPECT_EQ(c.result, CopyFile(Spec("from/f"), to)) << c.answer;
        EXPECT_EQ(c.content, ReadFile(mRoot / "to/f")) << c.answer;
        ASSERT_EQ(1u, mAlerts.Shown().size());
        EXPECT_EQ(kAlertThreeWay, mAlerts.Shown()[0].first);
        EXPECT_NE(std::string::npos, mAlerts.Shown()[0].second.find("already exists in target folder"))
            << mAlerts.Shown()[0].second;
    }
    // The replaced file went to the trash, not away.
    EXPECT_EQ("old", ReadFile(TrashFiles() + "/f"));

    // An item dropped on its own folder: nothing to do, nothing asked.
    mAlerts.Forget();
    // The file is already in the target folder, so the call fails at once and asks nothing.
    EXPECT_EQ(kItemFailed, CopyOrMoveItem(Spec("to/f"), to, 0));
    EXPECT_TRUE(mAlerts.Shown().empty());
}

TEST_F(ItemOperations, CopyFolderCopiesTheWholeTreeWithoutFollowingLinks)
{
    ScratchDir outside;
    ASSERT_TRUE(WriteFile(outside / "big", "outside"));
    MakeDir("src");
    MakeDir("src/sub");
    MakeDir("dst");
    WriteMacFile("src/mac", "data", "fork");
    Write("src/sub/plain", "plain");
    ASSERT_EQ(0, symlink(outside.path().c_str(), (mRoot / "src/sub/link").c_str()));

    // Copying one folder into another creates dst/src. The data, the resource fork and the link
    // are each reproduced there.
    EXPECT_EQ(kItemDone, CopyItem(Folder("src"), Folder("dst")));
    EXPECT_EQ("data", ReadFile(mRoot / "dst/src/mac"));
    EXPECT_EQ("fork", ReadRsrc("dst/src/mac"));
    EXPECT_EQ("plain", ReadFile(mRoot / "dst/src/sub/plain"));
    char target[4096] = {0};
    // readlink does not add a terminator. The zeroed buffer and the size minus one keep the result
    // a C string.
    ASSERT_GT(readlink((mRoot / "dst/src/sub/link").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(outside.path(), std::string(target));
    // Only the two entries exist, so nothing from the link target was pulled into the copy.
    EXPECT_EQ((std::set<std::string>{"plain", "link"}), Names("dst/src/sub"));
    EXPECT_TRUE(Exists(mRoot / "src/mac")); // a copy leaves the source alone

    // Items that could not be copied make the whole copy report failure.
    Write("src/e\xCC\x81", "nfd");
    // dst/src is now in the way. The default answer 2 skips it, and the call reports kItemFailed.
    EXPECT_EQ(kItemFailed, CopyItem(Folder("src"), Folder("dst"))); // in the way: answer 2
    mAlerts.Answer(1);
    // With answer 1 the old copy is replaced. The entry that cannot be spelled still fails, so the
    // call still reports kItemFailed while the rest is copied.
    EXPECT_EQ(kItemFailed, CopyItem(Folder("src"), Folder("dst")));
    EXPECT_EQ("plain", ReadFile(mRoot / "dst/src/sub/plain"));

    // Stop leaves what is in the way as it is.
    mAlerts.Answer(3);
    // Answer 3 ends the copy with kItemStop and leaves the existing copy untouched.
    EXPECT_EQ(kItemStop, CopyItem(Folder("src"), Folder("dst")));
    EXPECT_EQ("plain", ReadFile(mRoot / "dst/src/sub/plain"));
}

TEST_F(ItemOperations, FoldersNeverGoIntoThemselves)
{
    MakeDir("a");
    MakeDir("a/sub");
    Write("a/f", "f");
    // A folder copied into its own subfolder or into itself fails with a stop alert, and nothing
    // is created.
    EXPECT_EQ(kItemFailed, CopyItem(Folder("a"), Folder("a/sub")));
    EXPECT_EQ(kItemFailed, CopyItem(Folder("a"), Folder("a")));
    EXPECT_TRUE(Names("a/sub").empty());
    EXPECT_EQ(kItemFailed, CopyOrMoveItem(Folder("a"), Folder("a/sub"), 0));
    // Three alerts in all: the two copies and the move that CopyOrMoveItem tries.
    ASSERT_EQ(3u, mAlerts.Shown().size());
    EXPECT_EQ(kAlertStop, mAlerts.Shown()[0].first);
    EXPECT_NE(std::string::npos, mAlerts.Shown()[0].second.find("Can not copy folder \xD2"
                                                                "a\xD3 into itself."));
    EXPECT_NE(std::string::npos, mAlerts.Shown()[2].second.find("Can not move folder \xD2"
                                                                "a\xD3 into itself."));
    EXPECT_EQ((std::set<std::string>{"a"}), Names(""));
}

TEST_F(ItemOperations, AMoveIntoItselfTrashesNothingInTheWay)
{
    MakeDir("a");
    MakeDir("a/sub");
    MakeDir("a/sub/a");
    Write("a/sub/a/keep", "keep");
    mAlerts.Answer(1); // would replace what is in the way
    // a/sub/a is already in the way, and answer 1 is scripted to replace it. The into-itself check
    // comes first, so only one alert appears and nothing is trashed.
    EXPECT_EQ(kItemFailed, MoveItem(Folder("a"), Folder("a/sub")));
    ASSERT_EQ(1u, mAlerts.Shown().size());
    EXPECT_EQ(kAlertStop, mAlerts.Shown()[0].first);
    EXPECT_NE(std::string::npos, mAlerts.Shown()[0].second.find("Can not move folder \xD2"
                                                                "a\xD3 into itself."));
    EXPECT_EQ("keep", ReadFile(mRoot / "a/sub/a/keep"));
}

TEST_F(ItemOperations, MoveOnOneVolumeCopyAcrossVolumes)
{
    MakeDir("dst");
    WriteMacFile("m", "move me", "fork");
    // On the same file system the item is moved: the source is gone, and its sidecar followed it.
    EXPECT_EQ(kItemDone, CopyOrMoveItem(Spec("m"), Folder("dst"), 0));
    EXPECT_FALSE(Exists(mRoot / "m"));
    EXPECT_EQ("fork", ReadRsrc("dst/m"));

    struct stat shm, here;
    // The second half needs /dev/shm on a different device than the scratch folder. If it has
    // none, the test is skipped.
    if (stat("/dev/shm", &shm) != 0 || stat(mRoot.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no second file system";
    ScratchDir other("/dev/shm");
    ASSERT_TRUE(WriteFile(other / "far", "far away"));
    FSSpec far;
    ASSERT_EQ(noErr, FSMakeFSSpecFromPath(other / "far", &far));
    // Across file systems the item is copied instead, so the source stays.
    EXPECT_EQ(kItemDone, CopyOrMoveItem(far, Folder("dst"), 0));
    EXPECT_EQ("far away", ReadFile(mRoot / "dst/far"));
    EXPECT_TRUE(Exists(other / "far"));
}

} // namespace
