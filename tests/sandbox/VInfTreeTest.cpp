/*
 * Tests the sandbox tree of folder and file nodes: path lookup, creation, edits that report errors
 * through errno, selection queries, filtering, ownership of temporary files, disk-backed
 * operations such as Mkdir and pruning, and resolver and hook callbacks. Each test builds a small
 * tree with STree, whose root "_" holds the CVS folder "top". Files are added through
 * top->CreateFile, and folders are inserted into their parent's children by hand. Tests that touch
 * the disk pair the tree with a CScratch folder and tie folder nodes to it through Locate. Tests
 * that use hooks install a local CRecordingHooks and reset the hooks to nullptr before returning,
 * so no pointer to the destroyed object stays set.
 */
#include "sandbox/CVSVInfTree.h"
#include "ScratchFolder.h"

#include "foundation/Log.h"
#include "foundation/TextUtils.h"
#include "platform/MacFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A scratch folder on disk, removed at the end.
class CScratch {
public:
    // mFolder is declared before mPath, so it is built first and mPath can read mFolder.Path()
    // here; reordering the two fields would read an unbuilt object.
    CScratch() : mFolder("fw-vinf"), mPath(mFolder.Path()) {}
    std::string const& Path() const { return mPath; }
    // With folder true, every missing parent is created as well. With folder false, a one-byte
    // file is written, and its parent folder must already exist because std::ofstream creates
    // none. Either way the full path is returned.
    std::string Make(std::string const& rel, bool folder = true) const
    {
        const std::string p = mPath + "/" + rel;
        if (folder)
            fs::create_directories(p);
        else
            std::ofstream(p) << "x";
        return p;
    }

private:
    fwtest::CScratchFolder mFolder;
    std::string mPath;
};

// Points a folder node at a folder on disk.
void Locate(CCVSVInfTree* node, std::string const& path)
{
    int16_t vRefNum = 0;
    int32_t dirID = 0;
    // ASSERT_EQ inside a void helper returns only from Locate, so the calling test keeps running
    // after a failed lookup; the streamed path names the folder that failed.
    ASSERT_EQ(GetDirIDFromPath(path, &vRefNum, &dirID), noErr) << path;
    node->SetMacFolder(vRefNum, dirID);
}

// Root "_" holding the CVS folder "top" (root /cvs, repository "mod").
struct STree {
    // Only top gets CVS settings; the root stays a plain folder, which later tests rely on when
    // they expect the root to be refused or skipped.
    STree()
    {
        root = new CCVSVInfTree("_", nullptr);
        top = new CCVSVInfTree("top", root);
        root->Contents()->mChildren.insert(top);
        MakeCVS(top, "mod");
    }
    // Only root is deleted; nodes made by Folder and File are never deleted one by one, so their
    // lifetime rests on root's destructor.
    ~STree() { delete root; }

    // mLost is cleared because a freshly created node starts lost, as CreateFileAndEntryLines
    // shows; without this every folder would count as lost.
    static void MakeCVS(CCVSVInfTree* folder, char const* repository)
    {
        CDirData* d = folder->Contents();
        d->mCVSRoot = "/cvs";
        d->mCVSRepository = repository;
        d->mCVSUser = "anon";
        d->mCVSHost = "h";
        folder->mLost = 0;
    }
    // SplitPath gives the parent part and the last name, e.g. "a/b" gives "a" and "b", and "a"
    // gives "" and "a", which FindFile resolves to top. The parent must already be in the tree. A
    // CVS folder gets repository "mod/" plus its path, e.g. "mod/a/b"; with cvs false it has no
    // CVS settings.
    CCVSVInfTree* Folder(CString const& path, bool cvs = true)
    {
        CString dir, name;
        SplitPath(path, dir, name);
        CCVSVInfTree* parent = top->FindFile(dir);
        auto* node = new CCVSVInfTree(name, parent);
        parent->Contents()->mChildren.insert(node);
        if (cvs)
            MakeCVS(node, (std::string("mod/") + path.c_str()).c_str());
        return node;
    }
    // An empty revision makes a file that is not under CVS, as the "stranger" and ".DS_Store"
    // nodes below use; mLost is cleared for the same reason as in MakeCVS.
    CCVSVInfTree* File(CString const& path, char const* revision = "1.1")
    {
        CCVSVInfTree* f = top->CreateFile(path);
        f->mRevision = revision;
        f->mLost = 0;
        return f;
    }

    CCVSVInfTree* root;
    CCVSVInfTree* top;
};

TEST(VInfTree, FindFileWalksPaths)
{
    STree t;
    CCVSVInfTree* a = t.Folder("a");
    CCVSVInfTree* b = t.File("a/b");
    // "." and empty segments are skipped and ".." climbs to the parent. A step below a file fails,
    // so "a/b/." and "a/b/../b" give nullptr because b is a file. ".." from top reaches root, and
    // one more step fails.
    struct {
        char const* path;
        CCVSVInfTree* expected;
    } const cases[] = {
        {"", t.top},        {".", t.top},         {"./.", t.top},
        {"a", a},           {"a/b", b},           {"a/b/.", nullptr},
        {"a/./b", b},       {"a//b", b},          {"a/b/../b", nullptr},
        {"a/../a/b", b},    {"..", t.root},       {"../..", nullptr},
        {"a/b/c", nullptr}, {"missing", nullptr}, {"a/missing", nullptr},
    };
    for (auto const& c : cases)
        EXPECT_EQ(t.top->FindFile(c.path), c.expected) << c.path;
    // The root has no parent, so ".." from it finds nothing.
    EXPECT_EQ(t.root->FindFile(".."), nullptr);
}

// Names compare as raw bytes, not case-insensitively or by locale: "B" precedes "a", and the name
// whose first byte is above 0x7F comes after "z". Insertion order does not matter: "0first" is
// added last but listed first.
TEST(VInfTree, ChildrenStayInByteOrder)
{
    STree t;
    for (char const* name : {"a", "\xE9t\xE9", "z", "B"})
        t.File(name);
    t.File("0first");
    std::vector<std::string> names;
    for (CCVSVInfTree* child : t.top->Contents()->mChildren)
        names.push_back(child->mName.c_str());
    EXPECT_EQ(names, (std::vector<std::string>{"0first", "B", "a", "z", "\xE9t\xE9"}));
}

TEST(VInfTree, CreateFileAndEntryLines)
{
    STree t;
    // errno is cleared before each failing call so a stale value cannot make the check pass.
    errno = 0;
    EXPECT_EQ(t.top->CreateFile("nofolder/x"), nullptr);
    EXPECT_EQ(errno, ENOTDIR);
    // Both "." and "" name no new item, so they give kVInfNoSuchItem rather than ENOTDIR.
    for (char const* bad : {".", ""}) {
        errno = 0;
        EXPECT_EQ(t.top->CreateFile(bad), nullptr) << bad;
        EXPECT_EQ(errno, kVInfNoSuchItem) << bad;
    }

    // Adding a child marks the folder's contents unsaved. A new node starts lost and passing the
    // filter. Asking for an existing name returns the same node and leaves mSaved untouched.
    t.top->Contents()->mSaved = 1;
    CCVSVInfTree* n = t.top->CreateFile("n");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->mParent, t.top);
    EXPECT_EQ(t.top->Contents()->mSaved, 0);
    EXPECT_EQ(n->mLost, 1);
    EXPECT_EQ(n->mFilterPassed, 1);
    t.top->Contents()->mSaved = 1;
    EXPECT_EQ(t.top->CreateFile("n"), n);
    EXPECT_EQ(t.top->Contents()->mSaved, 1);

    n->mRevision = "1.2";
    // The entry line is "/name/revision/conflict/options/tag"; empty fields leave adjacent
    // slashes, e.g. "/n/1.2///".
    EXPECT_EQ(n->CVSEntry(), "/n/1.2///");
    // On success the call returns 0 and replaces revision, conflict text, options and tag
    // together, as the next entry line shows.
    ASSERT_EQ(
        t.top->AddCVSInfoFile("n", "a", "1.3", "Result of merge", "-kb", "Tbranch", "", 42, true, 0, false, nullptr),
        0);
    EXPECT_EQ(n->CVSEntry(), "/n/1.3/Result of merge/-kb/Tbranch");
    EXPECT_EQ(n->mStorage, kStorageAppleSingle);
    EXPECT_EQ(n->mCVSDate, 42u);
    EXPECT_EQ(n->mNeedsUpdate, 1);
    EXPECT_EQ(t.top->Contents()->mSaved, 1); // a changed entry alone does not mark the folder
    // A path whose folder is missing makes AddCVSInfoFile return 1, not -1 as the other edits do.
    EXPECT_EQ(t.top->AddCVSInfoFile("nofolder/x", "", "1.1", "", "", "", "", 0, false, 0, false, nullptr), 1);
}

TEST(VInfTree, EditsReportTheirErrors)
{
    STree t;
    CCVSVInfTree* plain = t.Folder("plain", false);
    CCVSVInfTree* f = t.File("f");

    errno = 0;
    // A missing folder on the way gives ENOTDIR, while a missing last item gives ENOENT.
    EXPECT_EQ(t.top->Unlink("nofolder/x"), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(t.top->Unlink("missing"), -1);
    EXPECT_EQ(errno, ENOENT);

    EXPECT_EQ(t.top->MarkCVSFileDirty("missing", false), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(t.root->MarkCVSFileDirty("", false), -1);
    EXPECT_EQ(errno, ENOTDIR);
    // A folder without CVS settings is refused with kVInfNotCVSFolder.
    EXPECT_EQ(t.top->MarkCVSFileDirty("plain", true), -1);
    EXPECT_EQ(errno, kVInfNotCVSFolder);
    t.top->Contents()->mSaved = 1;
    // Dirtying a file marks its folder's contents unsaved.
    EXPECT_EQ(t.top->MarkCVSFileDirty("f", false), 0);
    EXPECT_EQ(t.top->Contents()->mSaved, 0);

    EXPECT_EQ(t.top->SetStatic("plain", true), -1);
    EXPECT_EQ(errno, kVInfNotCVSFolder);
    // An unsaved folder still records the new value.
    ASSERT_EQ(t.top->SetStatic("", true), 0);
    EXPECT_EQ(t.top->Contents()->mStatic, 1);
    t.top->Contents()->mSaved = 1;
    // Setting the value it already holds leaves the folder marked saved.
    ASSERT_EQ(t.top->SetStatic("", true), 0);
    EXPECT_EQ(t.top->Contents()->mSaved, 1); // unchanged value

    // A folder's tag marks it only when it changes; a file's tag never does.
    ASSERT_EQ(t.top->TagFileOrDir("", ""), 0);
    EXPECT_EQ(t.top->Contents()->mSaved, 1);
    ASSERT_EQ(t.top->TagFileOrDir("", "Tv1"), 0);
    EXPECT_EQ(t.top->Contents()->mSaved, 0);
    t.top->Contents()->mSaved = 1;
    ASSERT_EQ(t.top->TagFileOrDir("f", "Tv1"), 0);
    EXPECT_EQ(f->mTag, "Tv1");
    EXPECT_EQ(t.top->Contents()->mSaved, 1);
    EXPECT_EQ(t.top->TagFileOrDir("missing", "T"), -1);

    // Type and creator apply only to files, so a folder gives EISDIR.
    EXPECT_EQ(plain->TellTypeCreator(1, 2), -1);
    EXPECT_EQ(errno, EISDIR);
    ASSERT_EQ(f->TellTypeCreator(0x54455854, 0), 0);
    // A zero argument leaves that field alone: the type set by the first call survives this call,
    // which sets only the creator.
    f->TellTypeCreator(0, 0x74747874);
    EXPECT_EQ(f->mType, 0x54455854u);
    EXPECT_EQ(f->mCreator, 0x74747874u);

    // CheckFailureCount counts failed internal checks. Here "r" and "" give storage 2, "d" gives 0
    // and "a" gives 1. "x" leaves storage at 2 and adds exactly one failed check.
    const unsigned long checks = CheckFailureCount();
    struct {
        char const* letter;
        unsigned char expected;
    } const letters[] = {{"r", 2}, {"", 2}, {"x", 2}, {"d", 0}, {"a", 1}};
    for (auto const& l : letters) {
        f->TellEncoding(l.letter);
        EXPECT_EQ(f->mStorage, l.expected) << l.letter;
    }
    EXPECT_EQ(CheckFailureCount(), checks + 1); // "x" is a programming error

    EXPECT_EQ(t.top->UnLose("missing"), -1);
    EXPECT_EQ(t.top->MarkDeleted("missing", true), -1);
    // Unlinking a folder node takes it out of the tree, so FindFile no longer sees it.
    EXPECT_EQ(t.top->Unlink("plain"), 0);
    EXPECT_EQ(t.top->FindFile("plain"), nullptr);
}

TEST(VInfTree, MkdirMakesNodesForFoldersOnDisk)
{
    CScratch disk;
    disk.Make("top/sub/deeper");
    STree t;
    Locate(t.top, disk.Path() + "/top");

    errno = 0;
    // "" and ".." name no new item; the remaining arguments are repository, root, user, host and
    // port.
    EXPECT_EQ(t.top->Mkdir("", "mod/x", "/cvs", "u", "h", 2401), -1);
    EXPECT_EQ(errno, kVInfNoSuchItem);
    EXPECT_EQ(t.top->Mkdir("..", "mod/x", "/cvs", "u", "h", 2401), -1);
    EXPECT_EQ(t.top->Mkdir("missing/x", "", "", "", "", 0), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(t.top->Mkdir("absent", "", "", "", "", 0), -1);
    // The node is made only for a folder that exists on disk, so a name with no folder there gives
    // fnfErr.
    EXPECT_EQ(errno, fnfErr); // the folder must exist on disk

    t.top->Contents()->mSaved = 1;
    // Success marks both the parent and the new folder unsaved, leaves the new folder not lost,
    // stores the port and ties the node to the folder on disk.
    ASSERT_EQ(t.top->Mkdir("sub", "mod/sub", "/cvs", "u", "h", 2402), 0);
    CCVSVInfTree* sub = t.top->FindFile("sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->IsCVSDir());
    EXPECT_EQ(sub->mLost, 0);
    EXPECT_EQ(sub->CVSPort(), 2402);
    EXPECT_EQ(t.top->Contents()->mSaved, 0);
    EXPECT_EQ(sub->Contents()->mSaved, 0); // it needs an information file of its own
    std::string path;
    ASSERT_EQ(GetDirPath(static_cast<int32_t>(sub->DirID()), path), noErr);
    // Both paths go through fs::canonical, so different spellings of the same folder, such as one
    // reached through a symbolic link, still compare equal.
    EXPECT_EQ(fs::canonical(path), fs::canonical(disk.Path() + "/top/sub"));

    // An existing CVS folder keeps its settings.
    ASSERT_EQ(t.top->Mkdir("sub", "other/repo", "/elsewhere", "x", "y", 1), 0);
    EXPECT_EQ(sub->CVSRepository(), "mod/sub");
    EXPECT_EQ(sub->CVSRoot(), "/cvs");

    // "a/." only stores the settings of a.
    ASSERT_EQ(t.top->Mkdir("sub/deeper", "", "", "", "", 0), 0);
    CCVSVInfTree* deeper = t.top->FindFile("sub/deeper");
    ASSERT_NE(deeper, nullptr);
    EXPECT_FALSE(deeper->IsCVSDir());
    ASSERT_EQ(t.top->Mkdir("sub/deeper/.", "mod/sub/deeper", "/cvs", "u", "h", 2401), 0);
    EXPECT_TRUE(deeper->IsCVSDir());
    EXPECT_EQ(deeper->Contents()->mChildren.Count(), 0);
}

TEST(VInfTree, FindHighestSelection)
{
    STree t;
    t.Folder("a");
    t.Folder("a/b");
    t.Folder("a/c");
    CCVSVInfTree* inB = t.File("a/b/f");
    CCVSVInfTree* inC = t.File("a/c/g");

    // The result is the lowest node holding every selected node. With none selected it is nullptr;
    // with one file selected it is that file's folder "a/b"; with files under a/b and a/c it is
    // "a"; with top selected it is top.
    EXPECT_EQ(t.top->FindHighestSelection(), nullptr);
    inB->mSelected = 1;
    EXPECT_EQ(t.top->FindHighestSelection(), t.top->FindFile("a/b"));
    inC->mSelected = 1;
    EXPECT_EQ(t.top->FindHighestSelection(), t.top->FindFile("a"));
    t.top->UnselectAll();
    t.top->mSelected = 1;
    EXPECT_EQ(t.top->FindHighestSelection(), t.top);
    t.top->UnselectAll();
    // Propagation selects a's descendants but not its ancestors, so top stays unselected.
    t.top->FindFile("a")->PropagateSelection(true);
    EXPECT_EQ(inB->mSelected, 1);
    EXPECT_EQ(inC->mSelected, 1);
    EXPECT_EQ(t.top->mSelected, 0);
}

TEST(VInfTree, SelectionQueries)
{
    STree t;
    CCVSVInfTree* a = t.Folder("a");
    CCVSVInfTree* modified = t.File("a/m");
    // File leaves the CVS date unset, so any other modification date makes the file modified.
    modified->mModDate = 5; // differs from the CVS date
    CCVSVInfTree* clean = t.File("a/c");
    CCVSVInfTree* stranger = t.File("a/s", "");

    modified->mSelected = 1;
    a->mSelected = 1;
    bool ok = true;
    unsigned long counts[2] = {};
    // Both selected nodes are counted, a and m, but ok turns false because the folder a fails
    // kSelIsFile.
    EXPECT_EQ(t.top->GetCVSSelection(kSelIsFile | kSelModified, ok, counts), 2u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(counts[0], 1u);
    EXPECT_EQ(counts[1], 1u);

    ok = true;
    EXPECT_EQ(modified->CountNodeProperties(kSelIsFile | kSelModified, ok, nullptr), 1u);
    EXPECT_TRUE(ok);
    // A file with no revision counts only when kSelCountNonCVS asks for files that are not under
    // CVS.
    EXPECT_EQ(stranger->CountNodeProperties(kSelIsFile, ok, nullptr), 0u);
    EXPECT_EQ(stranger->CountNodeProperties(kSelIsFile | kSelCountNonCVS, ok, nullptr), 1u);

    // Below a selected folder every file counts.
    EXPECT_EQ(t.top->CountFilesInSelection(0, false), 3u);
    EXPECT_EQ(t.top->CountFilesInSelection(kSelModified, false), 1u);
    EXPECT_EQ(t.top->CountFilesInSelection(kSelModifiedRelativeToBase, false), 0u);

    CString list;
    // Only selected nodes are listed, by name, joined with ", " in tree order.
    EXPECT_EQ(t.top->GetCVSSelectionList(list), 2u);
    EXPECT_EQ(list, "a, m");

    TPtrArray<CCVSVInfTree> flat;
    // Five entries: top, a and the three files.
    t.top->Flatten(flat, false, true);
    EXPECT_EQ(flat.Count(), 5);
    TPtrArray<CCVSVInfTree> selectedOnly;
    t.top->Flatten(selectedOnly, true, false);
    ASSERT_EQ(selectedOnly.Count(), 1); // the children of a selected folder are skipped
    EXPECT_EQ(selectedOnly[0], a);

    EXPECT_EQ(modified->FlagWord(), kFlagModified);
    EXPECT_EQ(stranger->FlagWord(), kFlagNotInCVS);
    // Lost and conflict bits combine in one flag word.
    clean->mLost = 1;
    clean->mConflict = "x";
    EXPECT_EQ(clean->FlagWord(), kFlagLost | kFlagConflict);
    EXPECT_EQ(t.top->CountModified(), 1u);

    // With false only selected files are touched; with true every CVS file is, and the file with
    // no revision never is.
    t.top->TouchTree(false); // only the selected file
    EXPECT_EQ(modified->mTouched, 1);
    EXPECT_EQ(clean->mTouched, 0);
    EXPECT_EQ(stranger->mTouched, 0);
    t.top->TouchTree(true);
    EXPECT_EQ(clean->mTouched, 1);
    EXPECT_EQ(stranger->mTouched, 0); // not under CVS
}

TEST(VInfTree, NeedsUpdateOfAnEditedFile)
{
    STree t;
    CCVSVInfTree* f = t.File("f", "1.3");
    struct {
        char const* base;
        bool needsUpdate;
        unsigned char baseNeedsUpdate;
    } const cases[] = {
        {"1.2", true, 1}, {"1.3", true, 1}, {"1.4", true, 0}, {"1.2", false, 0}, {"", true, 0}, {"1.2.2.1", true, 0},
    };
    for (auto const& c : cases) {
        f->mBaseRevision = c.base;
        f->mBaseNeedsUpdate = 0;
        f->TellNeedsUpdate(c.needsUpdate);
        EXPECT_EQ(f->mNeedsUpdate, c.needsUpdate ? 1 : 0);
        EXPECT_EQ(f->mBaseNeedsUpdate, c.baseNeedsUpdate) << c.base << " " << c.needsUpdate;
    }
    f->mBaseRevision = "1.2";
    f->TellNeedsUpdate(true);
    f->TellNeedsUpdate(false);
    EXPECT_EQ(f->mBaseNeedsUpdate, 1); // never cleared here
}

TEST(VInfTree, PruneEmptyFoldersOnDisk)
{
    CScratch disk;
    // Each CVS.sandboxinfo here is made as a folder, since Make's second argument defaults to
    // true.
    disk.Make("top/empty/CVS.sandboxinfo");
    disk.Make("top/empty/.DS_Store", false);
    disk.Make("top/tracked/CVS.sandboxinfo");
    disk.Make("top/tracked/.DS_Store", false);
    disk.Make("top/full/CVS.sandboxinfo");
    disk.Make("top/full/keep.c", false);
    disk.Make("top/CVS.sandboxinfo");

    // "empty" holds only an untracked .DS_Store node, "tracked" holds one under CVS, and "full"
    // holds keep.c on disk with no node, so only "empty" may go.
    STree t;
    Locate(t.top, disk.Path() + "/top");
    for (char const* name : {"empty", "tracked", "full"}) {
        CCVSVInfTree* f = t.Folder(name);
        Locate(f, disk.Path() + "/top/" + name);
    }
    CCVSVInfTree* dsStore = t.File("empty/.DS_Store", "");
    t.File("tracked/.DS_Store", "1.1");

    // With the second argument true only selected folders are considered, and nothing is selected.
    EXPECT_EQ(t.top->PruneEmptyFolders(1, true), 0u); // nothing selected
    // The top folder is protected by depth 1.
    EXPECT_EQ(t.top->PruneEmptyFolders(1, false), 3u);
    EXPECT_FALSE(fs::exists(disk.Path() + "/top/empty"));
    EXPECT_TRUE(t.top->FindFile("empty")->mDeleted);
    EXPECT_TRUE(dsStore->mDeleted);
    EXPECT_TRUE(fs::exists(disk.Path() + "/top/tracked/.DS_Store"));
    EXPECT_TRUE(fs::exists(disk.Path() + "/top/full/keep.c"));
    EXPECT_TRUE(fs::exists(disk.Path() + "/top"));
    EXPECT_FALSE(t.top->mDeleted);

    t.top->RemoveDeletedNodes();
    EXPECT_EQ(t.top->FindFile("empty"), nullptr);
    EXPECT_NE(t.top->FindFile("tracked"), nullptr);
}

TEST(VInfTree, WeedOutKeepsWhatARescanCarriesOver)
{
    STree t;
    CCVSVInfTree* sub = t.Folder("sub");
    t.File("plain");
    t.File("sub/plain");
    t.File("selected")->mSelected = 1;
    t.File("rbl")->mStorage = kStorageRBL;
    TPtrArray<SWatcher> watchers(kPArrOwning);
    watchers.append(new SWatcher{"someone", 1});
    t.File("watched")->TellWatchers(new CWatchersList(watchers, CWatchersList::kWatchedByOthers));
    t.Folder("stranger", false);
    t.top->Contents()->mSaved = 1;

    // Plain files and non-CVS folders are dropped; CVS folders, selected files, RBL-stored files
    // and watched files stay, and every remaining folder is marked unsaved.
    t.top->WeedOut();
    for (char const* kept : {"sub", "selected", "rbl", "watched"})
        EXPECT_NE(t.top->FindFile(kept), nullptr) << kept;
    for (char const* gone : {"plain", "sub/plain", "stranger"})
        EXPECT_EQ(t.top->FindFile(gone), nullptr) << gone;
    EXPECT_EQ(t.top->Contents()->mSaved, 0);
    EXPECT_EQ(sub->Contents()->mSaved, 0);
    // The watch list survives with its kWatchedByOthers flag, so Watched(false) is true and
    // Watched(true) is false.
    EXPECT_TRUE(t.top->FindFile("watched")->Watched(false));
    EXPECT_FALSE(t.top->FindFile("watched")->Watched(true));
}

// Records each hook call: saved folders, closed slot numbers, and counts of stored filters and
// expanded states.
class CRecordingHooks : public CVInfTreeHooks {
public:
    void SaveDir(CCVSVInfTree* folder, bool recursive, bool onlyUnsaved) override { saved.push_back(folder); }
    void CloseSlotWindow(CCVSVInfTree* node, short which) override { closed.push_back(which); }
    void StoreFilter(CCVSVInfTree* folder) override { ++filtersStored; }
    void StoreExpanded(CCVSVInfTree* folder) override { ++expandedStored; }
    std::vector<CCVSVInfTree*> saved;
    std::vector<short> closed;
    int filtersStored = 0;
    int expandedStored = 0;
};

TEST(VInfTree, TemporaryFilesBelongToTheirNode)
{
    CScratch disk;
    CRecordingHooks hooks;
    SetVInfTreeHooks(&hooks);
    // Each FSSpec is allocated here and handed to a node, which then answers for the file it
    // names.
    auto tempFile = [&](char const* name) {
        auto* spec = new FSSpec;
        EXPECT_EQ(FSMakeFSSpecFromPath(disk.Make(name, false), spec), noErr);
        return spec;
    };
    {
        STree t;
        CCVSVInfTree* f = t.File("f");
        FSSpec* diff = tempFile("diff1");
        EXPECT_TRUE(f->SetSpec(kSpecDiff, diff));
        // Passing the spec the slot already holds is no change and keeps the file. Replacing it
        // deletes the old file and closes the slot's window through CloseSlotWindow.
        EXPECT_FALSE(f->SetSpec(kSpecDiff, diff)); // the same file stays
        EXPECT_TRUE(fs::exists(disk.Path() + "/diff1"));
        EXPECT_TRUE(f->SetSpec(kSpecDiff, tempFile("diff2")));
        EXPECT_FALSE(fs::exists(disk.Path() + "/diff1"));
        EXPECT_EQ(hooks.closed, std::vector<short>{kSpecDiff});

        // A file already gone is fine.
        FSSpec* log = tempFile("log");
        f->SetSpec(kSpecLog, log);
        fs::remove(disk.Path() + "/log");
        EXPECT_TRUE(f->SetSpec(kSpecLog, nullptr));

        // The folder form finds the file by name; an unknown name changes nothing and returns
        // false.
        EXPECT_TRUE(t.top->SetSpec(kSpecAnnotate, "f", tempFile("annotate")));
        EXPECT_FALSE(t.top->SetSpec(kSpecAnnotate, "missing", nullptr));
        EXPECT_EQ(f->Spec(7), nullptr);
        EXPECT_EQ(f->FlagWord(), kFlagHasDiff);

        f->SetSpec(kSpecFetched, tempFile("fetched"));
        f->mSelected = 1;
        // Only the annotate slot of selected nodes is cleared; the diff file stays.
        EXPECT_TRUE(t.top->ClearSelectedStuff(false, false, kSpecAnnotate));
        EXPECT_FALSE(fs::exists(disk.Path() + "/annotate"));
        EXPECT_TRUE(fs::exists(disk.Path() + "/diff2"));
    } // the node's destructor deletes the rest
    EXPECT_FALSE(fs::exists(disk.Path() + "/diff2"));
    EXPECT_FALSE(fs::exists(disk.Path() + "/fetched"));
    SetVInfTreeHooks(nullptr);
}

class CFakeResolver : public CRBLResolverBase {
public:
    // The flag lets the test see when the node deletes its resolver.
    explicit CFakeResolver(bool* destroyed) : mDestroyed(destroyed) {}
    ~CFakeResolver() override { *mDestroyed = true; }
    bool ResolveConflicts(CCVSVInfTree* node) override
    {
        node->mConflict = "";
        return true;
    }
    void DiffRevisions(CString& older, CString& newer) const override
    {
        older = "1.2";
        newer = "1.3";
    }

private:
    bool* mDestroyed;
};

TEST(VInfTree, ResolverAndViewState)
{
    CRecordingHooks hooks;
    SetVInfTreeHooks(&hooks);
    STree t;
    bool destroyed = false;
    // The conflict text together with a resolver makes the file show up in GetRBLConflictList,
    // even when called from the root.
    ASSERT_EQ(t.top->AddCVSInfoFile("r", "r", "1.3", "conflict", "", "", "", 0, false, 0, false,
                                    new CFakeResolver(&destroyed)),
              0);
    TPtrArray<CCVSVInfTree> conflicts;
    t.root->GetRBLConflictList(conflicts);
    ASSERT_EQ(conflicts.Count(), 1);
    CString older, newer;
    EXPECT_TRUE(conflicts[0]->ResolverDiffRevisions(older, newer));
    EXPECT_EQ(older, "1.2");
    t.top->Contents()->mSaved = 1;
    // Resolving deletes the resolver, saves the file's folder through the SaveDir hook and leaves
    // that folder unsaved.
    EXPECT_EQ(conflicts[0]->ResolveRBLConflicts(), 1);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(conflicts[0]->Resolver(), nullptr);
    EXPECT_EQ(hooks.saved, std::vector<CCVSVInfTree*>{t.top});
    EXPECT_EQ(t.top->Contents()->mSaved, 0);

    t.top->Contents()->mSaved = 1;
    // Storing the expanded state it already holds calls no hook; a change calls StoreExpanded once
    // and marks the folder unsaved.
    t.top->TellExpanded(true); // unchanged
    EXPECT_EQ(hooks.expandedStored, 0);
    t.top->TellExpanded(false);
    EXPECT_EQ(hooks.expandedStored, 1);
    EXPECT_EQ(t.top->Contents()->mSaved, 0);
    const CCVSVInfFilter f(CCVSVInfFilter::kModeShow, CCVSVInfFilter::kCombineOr, CCVSVInfFilter::kModified, "");
    t.top->TellFilter(f);
    // The same filter twice stores once, and the root, not being a CVS folder, stores none.
    t.top->TellFilter(f);
    EXPECT_EQ(hooks.filtersStored, 1);
    EXPECT_EQ(t.top->Filter(), f);
    t.root->TellFilter(f); // not a CVS folder
    EXPECT_EQ(hooks.filtersStored, 1);
    SetVInfTreeHooks(nullptr);
}

TEST(VInfTree, FilterFilesRecordsVisibility)
{
    STree t;
    CCVSVInfTree* sub = t.Folder("sub");
    CCVSVInfTree* modified = t.File("sub/m");
    modified->mModDate = 1;
    CCVSVInfTree* both = t.File("sub/b");
    both->mModDate = 1;
    both->mConflict = "c";
    CCVSVInfTree* clean = t.File("c");

    using F = CCVSVInfFilter;
    bool all = true;
    // With kCombineAnd a file must be both modified and in conflict, so only "both" passes, and
    // all turns false.
    t.top->FilterFiles(F(F::kModeShow, F::kCombineAnd, F::kModified | F::kConflict, ""), all, nullptr);
    EXPECT_FALSE(all);
    EXPECT_EQ(modified->mFilterPassed, 0);
    EXPECT_EQ(both->mFilterPassed, 1);
    EXPECT_EQ(clean->mFilterPassed, 0);
    EXPECT_EQ(sub->mFilterPassed, 1); // a visible child keeps its folder visible
    EXPECT_FALSE(sub->AllFilterPassed());

    // Hiding folders hides only folders without a visible file.
    all = true;
    // With only kFolders in the mask the unchanged file "clean" now passes as well.
    t.top->FilterFiles(F(F::kModeHide, F::kCombineOr, F::kFolders, ""), all, nullptr);
    EXPECT_EQ(sub->mFilterPassed, 1);
    EXPECT_EQ(clean->mFilterPassed, 1);
    CCVSVInfTree* empty = t.Folder("empty");
    all = true;
    t.top->FilterFiles(F(F::kModeHide, F::kCombineOr, F::kFolders, ""), all, nullptr);
    EXPECT_EQ(empty->mFilterPassed, 0);
    all = true;
    // The third argument names a node kept visible whatever the filter says.
    t.top->FilterFiles(F(F::kModeHide, F::kCombineOr, F::kFolders, ""), all, empty);
    EXPECT_EQ(empty->mFilterPassed, 1); // the node to keep

    all = true;
    EXPECT_TRUE(t.top->FilterFiles(F(), all, nullptr));
    EXPECT_TRUE(all);

    // The stored form keeps a pattern with commas.
    F pattern(F::kModeShow, F::kCombineAnd, F::kPattern | 1, "*.c,v");
    // Fixed-width fields come first and the pattern last, so commas inside the pattern survive a
    // round trip.
    EXPECT_EQ(pattern.ToString(), "00000000,00000001,00000041,00000001,*.c,v");
    F back;
    ASSERT_TRUE(back.FromString(pattern.ToString().c_str()));
    EXPECT_EQ(back, pattern);
    F unchanged = back;
    // A string too short to parse returns false and leaves the filter as it was.
    EXPECT_FALSE(back.FromString("00000000,00000001,"));
    EXPECT_EQ(back, unchanged);
}

TEST(VInfTree, FoldersAreFoundByLocation)
{
    CScratch disk;
    disk.Make("top/sub");
    disk.Make("elsewhere");
    STree t;
    Locate(t.top, disk.Path() + "/top");
    CCVSVInfTree* sub = t.Folder("sub");
    Locate(sub, disk.Path() + "/top/sub");
    CCVSVInfTree* f = t.File("sub/f");

    CLongFSSpec spec;
    ASSERT_EQ(f->LongFileFSSpec(spec), noErr);
    // A match also selects the node it finds.
    EXPECT_EQ(t.top->FindNode(spec, false), f);
    EXPECT_EQ(f->mSelected, 1);
    f->mSelected = 0;
    EXPECT_TRUE(t.top->MarkFSSpecSelected(spec));
    EXPECT_EQ(f->mSelected, 1);
    spec.mName = "absent";
    EXPECT_EQ(t.top->FindNode(spec, false), nullptr);
    // For a name not in the tree, the second argument makes FindNode return the folder holding it
    // instead of nullptr.
    EXPECT_EQ(t.top->FindNode(spec, true), sub);

    CCVSVInfTree other("x", nullptr);
    Locate(&other, disk.Path() + "/top/sub");
    // True when the other node points at a folder this tree covers; a file node never
    // cross-references.
    EXPECT_TRUE(t.top->CrossRefs(&other));
    Locate(&other, disk.Path() + "/elsewhere");
    EXPECT_FALSE(t.top->CrossRefs(&other));
    EXPECT_FALSE(f->CrossRefs(&other));

    FSSpec onDisk;
    // The node alone is not enough: FileFSSpec needs the file on disk.
    EXPECT_EQ(f->FileFSSpec(onDisk), fnfErr); // not on disk
    disk.Make("top/sub/f", false);
    EXPECT_EQ(f->FileFSSpec(onDisk), noErr);
    EXPECT_EQ(FSpName(onDisk), "f");
}

TEST(VInfTree, PasswordAndRerootReachOnlyCVSFolders)
{
    STree t;
    CCVSVInfTree* sub = t.Folder("sub");
    CCVSVInfTree* plain = t.Folder("plain", false);
    CCVSVInfTree* deep = t.Folder("plain/deep");
    // The password reaches CVS folders only and stops at a plain folder, so the CVS folder "deep"
    // below "plain" keeps none; Reroot stops the same way.
    t.top->SetCVSPassword("pw");
    EXPECT_EQ(sub->CVSPassword(), "pw");
    EXPECT_EQ(plain->CVSPassword(), "");
    EXPECT_EQ(deep->CVSPassword(), ""); // below a folder that is not under CVS
    t.top->Reroot("/new", "u2", "h2", 2402);
    EXPECT_EQ(sub->CVSRoot(), "/new");
    EXPECT_EQ(sub->CVSPort(), 2402);
    EXPECT_EQ(deep->CVSRoot(), "/cvs");

    CCVSVInfTree* emptydir = t.Folder("alias");
    emptydir->Contents()->mCVSRepository = "CVSROOT/Emptydir";
    EXPECT_TRUE(emptydir->HasVirtRepository());
    EXPECT_FALSE(sub->HasVirtRepository());

    // The array is kept sorted by repository, so a key built from a repository string finds the
    // matching folder.
    TPtrArray<CCVSVInfDirAndRepoDir> byRepo(kPArrOwning | kPArrSorted);
    byRepo.insert(new CCVSVInfDirAndRepoDir(sub));
    byRepo.insert(new CCVSVInfDirAndRepoDir(t.top));
    CCVSVInfDirAndRepoDir key(CString("mod/sub"));
    const int i = byRepo.find(&key);
    ASSERT_GE(i, 0);
    EXPECT_EQ(byRepo[i]->mNode, sub);
}

} // namespace
