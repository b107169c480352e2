// Locations, folder iteration, unique names, paths, permissions and fork copies
// on real files with their sidecars.
#include "FsFixture.h"

#include "filesystem/FileClosers.h"
#include "filesystem/FileSystemUtils.h"
#include "platform/AppleDouble.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace fstest;

namespace {

// Adds nothing to FsFixture; the tests use its scratch root, its volume and folder numbers and its
// file helpers.
class FileSystemUtils : public FsFixture {};

TEST_F(FileSystemUtils, OpenPathCreatesFoldersOnTheWay)
{
    FSSpec out;
    // A missing final item gives fnfErr, yet folders a and b before it are created; leading ./
    // steps are passed over here, although a ./ after a name is refused in the next test.
    EXPECT_EQ(fnfErr, OpenPath(mVRefNum, mDirID, "././a/b/c.txt", &out));
    struct stat st;
    ASSERT_EQ(0, lstat((mRoot / "a/b").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The result names folder b itself (empty name) for the caller to create in.
    EXPECT_EQ(DirID("a/b"), out.parID);
    EXPECT_EQ("", FSpName(out));

    Write("a/b/c.txt", "x");
    EXPECT_EQ(noErr, OpenPath(mVRefNum, mDirID, "a/b/c.txt", &out));
    EXPECT_EQ("c.txt", FSpName(out));
    EXPECT_EQ(DirID("a/b"), out.parID);
    // A null result spec is accepted when only the result code is wanted.
    EXPECT_EQ(noErr, OpenPath(mVRefNum, mDirID, "a", nullptr));
}

TEST_F(FileSystemUtils, OpenPathRefusesWhatLeadsElsewhere)
{
    MakeDir("d");
    // Each path steps up, repeats a separator, starts at the root, uses . after a name, is empty,
    // ends in a slash or names a sidecar; each must give 1.
    for (char const* path : {"../x", "d/../../x", "a//b", "/etc/x", "d/./x", ".", "", "d/", "._x", "d/._x/y"}) {
        FSSpec out;
        EXPECT_EQ(1, OpenPath(mVRefNum, mDirID, path, &out)) << path;
    }
    // The refused paths created nothing besides d.
    EXPECT_EQ((std::set<std::string>{"d"}), Names(""));
    EXPECT_TRUE(Names("d").empty());
    EXPECT_NE(std::string::npos, Logged(2).find("Invalid path component \xD2..\xD3")) << Logged();
}

TEST_F(FileSystemUtils, OpenPathNeverGoesThroughLinksFilesOrFifos)
{
    ScratchDir outside;
    ASSERT_EQ(0, symlink(outside.path().c_str(), (mRoot / "link").c_str()));
    Write("file", "data");
    ASSERT_EQ(0, mkfifo((mRoot / "fifo").c_str(), 0600));

    // A link is refused even as a middle component, so nothing is made in the folder it points to;
    // a file or FIFO in the middle cannot be replaced by a folder.
    for (char const* path : {"link/x/y", "link/y", "file/b", "fifo/b"}) {
        FSSpec out;
        EXPECT_EQ(1, OpenPath(mVRefNum, mDirID, path, &out)) << path;
    }
    EXPECT_NE(std::string::npos, Logged(3).find("File \xD2link\xD3 is in the way. Can't create folder in its place."));
    EXPECT_NE(std::string::npos, Logged(3).find("File \xD2"
                                                "fifo\xD3 is in the way."));
    // The link's target folder is still empty.
    EXPECT_EQ("", RunShell("ls -A " + Quote(outside.path())));
    // As the last component a FIFO is only named, never opened.
    FSSpec out;
    EXPECT_EQ(noErr, OpenPath(mVRefNum, mDirID, "fifo", &out));
}

TEST_F(FileSystemUtils, FolderIteratorDeliversUsableItemsAndPassesOverTheRest)
{
    WriteMacFile("mac", "0123456789", "resource bytes");
    ASSERT_EQ(noErr, FSpSetFLock(Spec("mac")));
    Write("plain", "abc");
    MakeDir("sub");
    ScratchDir outside;
    ASSERT_EQ(0, symlink(outside.path().c_str(), (mRoot / "link").c_str()));
    ASSERT_EQ(0, mkfifo((mRoot / "fifo").c_str(), 0600));
    Write("._orphan", "not ours");
    Write("broken", "b");
    Write("._broken", std::string("\x00\x05\x16\x07\x00\x02\x00\x00garbage", 15)); // a corrupt sidecar
    Write("e\xCC\x81", "decomposed");                                              // NFD: no exact Mac Roman name
    Write("\xE6\x97\xA5", "kanji");                                                // outside Mac Roman

    // Items are keyed by name; any result other than kItem or kNoMore counts as unreadable.
    std::map<std::string, CFITObject> items;
    int unreadable = 0;
    {
        CFolderIterator it(mVRefNum, mDirID);
        CFITObject obj;
        for (short r; (r = it.Next(obj)) != CFolderIterator::kNoMore;) {
            if (r == CFolderIterator::kItem)
                items[obj.name] = obj;
            else
                ++unreadable;
        }
        // Once the end is reached, Next keeps returning kNoMore.
        EXPECT_EQ(CFolderIterator::kNoMore, it.Next(obj));
    }
    // The orphan sidecar, the FIFO and the two names without a Mac Roman form are not delivered;
    // the link and the file with a corrupt sidecar are.
    ASSERT_EQ((std::set<std::string>{"mac", "plain", "sub", "link", "broken"}), [&] {
        std::set<std::string> s;
        for (auto& [k, v] : items)
            s.insert(k);
        return s;
    }());
    EXPECT_EQ(3, unreadable); // the FIFO and the two names

    CFITObject const& mac = items["mac"];
    EXPECT_EQ(FourCC("TEXT"), mac.type);
    EXPECT_EQ(FourCC("Fnwr"), mac.creator);
    EXPECT_EQ(10u, mac.dataLength);
    EXPECT_EQ(14u, mac.rsrcLength);
    // The lock set through FSpSetFLock above shows up in the item.
    EXPECT_EQ(1, mac.locked);
    EXPECT_EQ(0, mac.isFolder);
    unsigned long date = 0;
    EXPECT_EQ(noErr, GetModificationDate(Spec("mac"), date));
    // modDate agrees with what GetModificationDate reports for the same file.
    EXPECT_EQ(date, mac.modDate);
    // A file with no sidecar has type 0 and an empty resource fork.
    EXPECT_EQ(0u, items["plain"].type);
    EXPECT_EQ(0u, items["plain"].rsrcLength);
    EXPECT_EQ(1, items["sub"].isFolder);
    // broken is still delivered with its data length, and its corrupt sidecar is logged.
    EXPECT_EQ(1u, items["broken"].dataLength);
    EXPECT_NE(std::string::npos, Logged(3).find("\xD2"
                                                "broken\xD3 cannot be read"))
        << Logged();
    // The link to a folder is not reported as a folder.
    EXPECT_EQ(0, items["link"].isFolder);
    // Each of the two unconvertible names gives its own log entry.
    EXPECT_EQ(2u, [&] {
        std::string l = Logged(3);
        size_t n = 0;
        for (size_t p = 0; (p = l.find("can't convert Unicode name", p)) != std::string::npos; ++p)
            ++n;
        return n;
    }());
}

TEST_F(FileSystemUtils, FolderIteratorRefillsAndEnds)
{
    MakeDir("empty");
    {
        // An empty folder ends on the first call.
        CFolderIterator it(mVRefNum, DirID("empty"));
        CFITObject obj;
        EXPECT_EQ(CFolderIterator::kNoMore, it.Next(obj));
    }
    MakeDir("many");
    // All 41 distinct names must come through, however the iterator reads them in.
    for (int i = 0; i < 41; ++i)
        Write("many/f" + std::to_string(i), "");
    CFolderIterator it(mVRefNum, DirID("many"));
    CFITObject obj;
    std::set<std::string> seen;
    while (it.Next(obj) == CFolderIterator::kItem)
        seen.insert(obj.name);
    EXPECT_EQ(41u, seen.size());
    EXPECT_EQ(CFolderIterator::kNoMore, it.Next(obj));
}

TEST_F(FileSystemUtils, UniqueAndTemporaryNames)
{
    CString name("x");
    // A free name is kept unchanged.
    EXPECT_EQ(noErr, MakeUniqueInFolder(mVRefNum, mDirID, name));
    EXPECT_STREQ("x", name.c_str());
    Write("x", "");
    Write("x 2", "");
    // x and x 2 are taken, so the next candidate, x 3, is chosen.
    EXPECT_EQ(noErr, MakeUniqueInFolder(mVRefNum, mDirID, name));
    EXPECT_STREQ("x 3", name.c_str());

    FSSpec spec = Spec("x");
    // kNewSpecUnique gives the same free name, x 3, in the same folder.
    CreateNewFSSpec(spec, kNewSpecUnique);
    EXPECT_EQ("x 3", FSpName(spec));
    EXPECT_EQ(mDirID, spec.parID);

    spec = Spec("x");
    // The cryptic form gives a name starting with the prefix, in the same folder, and nothing with
    // that name exists on disk.
    CreateNewFSSpec(spec, kNewSpecCryptic);
    EXPECT_EQ(0u, FSpName(spec).rfind("Fennel.", 0));
    EXPECT_EQ(mDirID, spec.parID);
    EXPECT_FALSE(Exists(mRoot / FSpName(spec)));

    // The temporary folder is private to the user.
    ScratchDir cache;
    // XDG_CACHE_HOME is saved and pointed at a scratch folder so the temporary folder lands there;
    // it is set back at the end.
    std::string old = getenv("XDG_CACHE_HOME") ? getenv("XDG_CACHE_HOME") : "";
    setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    spec = Spec("x");
    CreateNewFSSpec(spec, kNewSpecInTempFolder);
    std::string path;
    EXPECT_EQ(noErr, FSpGetPath(spec, path));
    EXPECT_EQ(0u, path.rfind(cache.path() + "/fennelwright/", 0)) << path;
    struct stat st;
    // The folder holding the temporary spec must have mode 0700.
    ASSERT_EQ(0, stat(path.substr(0, path.rfind('/')).c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    if (old.empty())
        unsetenv("XDG_CACHE_HOME");
    else
        setenv("XDG_CACHE_HOME", old.c_str(), 1);
}

TEST_F(FileSystemUtils, PathsAndLocations)
{
    MakeDir("sub");
    int32_t sub = DirID("sub");
    CString out;
    // true gives the full POSIX path, false only the folder's own name.
    PathNameFromVolAndDir(mVRefNum, sub, out, true);
    EXPECT_EQ(mRoot / "sub", std::string(out.c_str()));
    PathNameFromVolAndDir(mVRefNum, sub, out, false);
    EXPECT_STREQ("sub", out.c_str());
    Write("sub/f", "");
    EXPECT_EQ(mRoot / "sub/f", std::string(PosixPathFromFSSpec(Spec("sub/f")).c_str()));
    // A spec for a missing file gives a fixed placeholder text and a log entry.
    EXPECT_STREQ("<invalid path string>", PosixPathFromFSSpec(Spec("sub/none")).c_str());
    EXPECT_NE(std::string::npos, Logged(3).find("Cannot generate POSIX path from FSSpec for file none"));

    // Folders by name: created, found, and told apart from files.
    long made = 0;
    EXPECT_EQ(noErr, LongDirCreate(mVRefNum, mDirID, CString("made"), made));
    // Creating the same name a second time gives dupFNErr.
    EXPECT_EQ(dupFNErr, LongDirCreate(mVRefNum, mDirID, CString("made"), made));
    short v = 0;
    long d = 0;
    EXPECT_EQ(noErr, GetFolderVolAndDir(mVRefNum, mDirID, CString("made"), v, d));
    EXPECT_EQ(made, d);
    EXPECT_TRUE(IsFolder(Spec("made")));
    EXPECT_EQ(fnfErr, GetFolderVolAndDir(mVRefNum, mDirID, CString("none"), v, d));
    // A file under that name is not a folder, so the lookup fails.
    EXPECT_NE(noErr, GetFolderVolAndDir(mVRefNum, sub, CString("f"), v, d));
    EXPECT_FALSE(IsFolder(Spec("sub/f")));

    // A folder that went away yields the empty text.
    ASSERT_EQ(0, system(("rm -r " + Quote(mRoot / "sub")).c_str()));
    PathNameFromVolAndDir(mVRefNum, sub, out, true);
    EXPECT_STREQ("", out.c_str());

    // Long-name locations compare by all three fields, names byte for byte.
    CLongFSSpec a(CString("Abc"), 1, 2), b(CString("Abc"), 1, 2);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == CLongFSSpec(CString("abc"), 1, 2));
    EXPECT_FALSE(a == CLongFSSpec(CString("Abc"), 1, 3));
    // A default-constructed name and an empty one are not equal, while two default ones are.
    EXPECT_FALSE(CLongFSSpec(CString(), 1, 2) == CLongFSSpec(CString(""), 1, 2));
    EXPECT_TRUE(CLongFSSpec(CString(), 1, 2) == CLongFSSpec(CString(), 1, 2));
    // Built from an FSSpec, it takes the spec's name and parent folder.
    CLongFSSpec fromSpec(Spec("none"));
    EXPECT_STREQ("none", fromSpec.mName.c_str());
    EXPECT_EQ(mDirID, fromSpec.mDirID);
}

TEST_F(FileSystemUtils, LongRenameNeverReplaces)
{
    Write("a", "A");
    Write("b", "B");
    // a is read-only; renaming it must still work and keep that mode.
    ASSERT_EQ(0, chmod((mRoot / "a").c_str(), 0444));
    FSSpec a = Spec("a");
    // An existing target gives dupFNErr and b keeps its content.
    EXPECT_EQ(dupFNErr, LongRename(a, CString("b")));
    EXPECT_EQ("B", ReadFile(mRoot / "b"));
    EXPECT_EQ(noErr, LongRename(a, CString("c")));
    // The spec a itself is updated to the new name.
    EXPECT_EQ("c", FSpName(a));
    struct stat st;
    ASSERT_EQ(0, stat((mRoot / "c").c_str(), &st));
    EXPECT_EQ(0444u, st.st_mode & 0777);
}

TEST_F(FileSystemUtils, PermissionsOfFilesAndLinks)
{
    Write("f", "");
    ASSERT_EQ(0, chmod((mRoot / "f").c_str(), 0640));
    // Text form of 0640; the others class, with no rights, shows as o=.
    EXPECT_STREQ("u=rw,g=r,o=", GetAccessPrivileges(Spec("f")).c_str());
    EXPECT_EQ(0, SetAccessPrivilegesBin(Spec("f"), 0600));
    unsigned short mode = 0;
    EXPECT_EQ(0, GetAccessPrivilegesBin(Spec("f"), mode));
    EXPECT_EQ(0600, mode & 0777);

    // Setting a link's permissions never reaches what it points to.
    ASSERT_EQ(0, symlink((mRoot / "f").c_str(), (mRoot / "l").c_str()));
    // The call returns 0 for 0777 on the link, while f keeps 0600.
    EXPECT_EQ(0, SetAccessPrivilegesBin(Spec("l"), 0777));
    struct stat st;
    ASSERT_EQ(0, stat((mRoot / "f").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);

    EXPECT_NE(0, GetAccessPrivilegesBin(Spec("missing"), mode));
    // On failure the mode is set to 0744.
    EXPECT_EQ(0744, mode);
    EXPECT_NE(std::string::npos, Logged(3).find("Failed to read privileges of file missing"));
}

TEST_F(FileSystemUtils, CopyKeepsForksAndMetadata)
{
    WriteMacFile("src", std::string(10000, 'd'), std::string(5000, 'r'));
    FSSpec src = Spec("src");
    // Three distinct dates, so a swap of any two in the copy would be seen.
    uint32_t create = 2000000000u, mod = 2100000000u, backup = 2050000000u;
    ASSERT_EQ(noErr, FSpSetCatDates(src, &create, &mod, &backup));
    ASSERT_EQ(0, chmod((mRoot / "src").c_str(), 0640));
    // Finder flags, extended Finder information and an entry of another kind
    // (a comment) are in the sidecar too.
    FInfo fi;
    FXInfo fxi{};
    ASSERT_EQ(noErr, FSpGetFInfo(src, &fi));
    fi.fdFlags = 0x4400; // custom icon, stationery
    fi.fdLocation = {12, 34};
    fxi.fdIconID = 7;
    fxi.fdXFlags = 0x20;
    fxi.fdPutAway = 99;
    ASSERT_EQ(noErr, FSpSetFinderInfo(src, &fi, &fxi));
    {
        std::string side = ReadFile(mRoot / "._src");
        CAppleDouble ad;
        ASSERT_TRUE(ad.Decode(reinterpret_cast<uint8_t const*>(side.data()), side.size()));
        // The comment entry is added by decoding, extending and re-encoding the sidecar in place.
        ad.Put(CAppleDouble::kComment, {'n', 'o', 't', 'e'});
        std::vector<uint8_t> out;
        ad.Encode(out);
        Write("._src", std::string(out.begin(), out.end()));
    }
    ASSERT_EQ(noErr, FSpSetFLock(src));

    // The copy must bring both forks, type and creator, the three dates, the lock, the POSIX mode,
    // the Finder fields and the extra sidecar entry.
    EXPECT_EQ(noErr, FSpCopyFileLongFSSpec(src, CLongFSSpec(CString("copy"), mVRefNum, mDirID)));
    EXPECT_EQ(std::string(10000, 'd'), ReadFile(mRoot / "copy"));
    EXPECT_EQ(std::string(5000, 'r'), ReadRsrc("copy"));
    SCatInfo info;
    ASSERT_EQ(noErr, FSpGetCatInfo(Spec("copy"), &info));
    EXPECT_EQ(FourCC("TEXT"), info.type);
    EXPECT_EQ(FourCC("Fnwr"), info.creator);
    EXPECT_EQ(create, info.createDate);
    EXPECT_EQ(mod, info.modDate);
    EXPECT_EQ(backup, info.backupDate);
    EXPECT_TRUE(info.locked);
    EXPECT_EQ(0640u, info.mode & 0777);
    FInfo cfi;
    FXInfo cfxi;
    ASSERT_EQ(noErr, FSpGetFinderInfo(Spec("copy"), &cfi, &cfxi));
    EXPECT_EQ(0x4400, cfi.fdFlags);
    EXPECT_EQ(12, cfi.fdLocation.v);
    EXPECT_EQ(7, cfxi.fdIconID);
    EXPECT_EQ(0x20, cfxi.fdXFlags);
    EXPECT_EQ(99, cfxi.fdPutAway);
    {
        std::string side = ReadFile(mRoot / "._copy");
        CAppleDouble ad;
        ASSERT_TRUE(ad.Decode(reinterpret_cast<uint8_t const*>(side.data()), side.size()));
        ASSERT_NE(nullptr, ad.Find(CAppleDouble::kComment));
        EXPECT_EQ((std::vector<uint8_t>{'n', 'o', 't', 'e'}), ad.Find(CAppleDouble::kComment)->bytes);
    }
    // Only the source, the copy and their sidecars: no temporary file is left.
    EXPECT_EQ((std::set<std::string>{"src", "._src", "copy", "._copy"}), Names(""));

    // A plain file stays plain: no sidecar is made for it.
    Write("plain", "p");
    EXPECT_EQ(noErr, FSpCopyFileLongFSSpec(Spec("plain"), CLongFSSpec(CString("plain2"), mVRefNum, mDirID)));
    EXPECT_FALSE(Exists(mRoot / "._plain2"));
    EXPECT_EQ("p", ReadFile(mRoot / "plain2"));

    // The target must be free.
    EXPECT_NE(noErr, FSpCopyFileLongFSSpec(Spec("plain"), CLongFSSpec(CString("copy"), mVRefNum, mDirID)));
    EXPECT_EQ(std::string(10000, 'd'), ReadFile(mRoot / "copy"));
}

TEST_F(FileSystemUtils, FailedForkCopyLeavesNothingBehind)
{
    // A corrupt sidecar: the resource fork cannot be read.
    WriteMacFile("bad", "data", "rsrc");
    // The sidecar is replaced by a short, invalid one.
    ASSERT_TRUE(WriteFile(mRoot / "._bad", std::string("\x00\x05\x16\x07garbage", 11)));
    // A link: it has no data fork to open.
    ASSERT_EQ(0, symlink("/etc/hostname", (mRoot / "link").c_str()));
    // The folder listing before the copies; each failed copy must leave it unchanged, with no
    // partial copy or sidecar.
    std::set<std::string> before = Names("");
    for (char const* name : {"bad", "link"}) {
        EXPECT_NE(noErr, FSpCopyFileLongFSSpec(Spec(name), CLongFSSpec(CString("copy"), mVRefNum, mDirID))) << name;
        EXPECT_EQ(before, Names("")) << name;
    }
    EXPECT_NE(std::string::npos, Logged(3).find("Failed to open")) << Logged();
}

TEST_F(FileSystemUtils, CopyForkOfEmptyResourceForkWritesNothing)
{
    Write("a", "data");
    Write("b", "");
    // a has no resource fork, so the copy succeeds and no sidecar is made for b.
    EXPECT_TRUE(CopyFork(kCopyResourceFork, Spec("b"), Spec("a")));
    EXPECT_FALSE(Exists(mRoot / "._b"));
    // The data fork of a replaces the empty content of b.
    EXPECT_TRUE(CopyFork(kCopyDataFork, Spec("b"), Spec("a")));
    EXPECT_EQ("data", ReadFile(mRoot / "b"));
    unsigned long before = CheckFailureCount();
    // 7 selects neither fork; CopyFork returns false and counts one failed check.
    EXPECT_FALSE(CopyFork(7, Spec("b"), Spec("a")));
    EXPECT_EQ(before + 1, CheckFailureCount());
}

TEST_F(FileSystemUtils, FinderInfoAndClosers)
{
    Write("f", "x");
    // Sets type and creator; the creator is read back through FSpGetFInfo.
    EXPECT_EQ(noErr, SetTypeAndCreator(CString("f"), Spec("f"), FourCC("TEXT"), FourCC("R*ch")));
    FInfo fi;
    ASSERT_EQ(noErr, FSpGetFInfo(Spec("f"), &fi));
    EXPECT_EQ(FourCC("R*ch"), fi.fdCreator);
    // A missing file fails and is logged under the given name.
    EXPECT_NE(noErr, SetTypeAndCreator(CString("gone"), Spec("gone"), 1, 2));
    EXPECT_NE(std::string::npos, Logged(3).find("Failed to read info of \xD2gone\xD3."));

    // Closers close what is open and leave slots marked closed alone.
    short refs[2] = {-1, -1};
    {
        // The closer covers both slots; at scope end it closes refs[0] and sets it back to -1, and
        // leaves refs[1], already -1, alone.
        CFSCloser closer(refs, 2);
        ASSERT_EQ(noErr, FSpOpenDF(Spec("f"), fsRdPerm, &refs[0]));
    }
    EXPECT_EQ(-1, refs[0]);
    FILE* files[2] = {fopen((mRoot / "f").c_str(), "r"), nullptr};
    {
        // At scope end the open FILE is closed and its slot set to null; the null slot is left
        // alone.
        CFILECloser closer(files, 2);
    }
    EXPECT_EQ(nullptr, files[0]);
}

} // namespace
