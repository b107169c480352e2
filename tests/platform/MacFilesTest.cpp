/*
 * Exercises the layer that presents a POSIX folder tree through classic Mac file calls: Mac Roman
 * names mapped to UTF-8 disk names, volume and directory IDs, FSSpec locations, and Finder
 * information, resource forks, lock state and dates kept in a "._" sidecar file beside each item.
 * The MacFiles fixture gives each test a fresh scratch folder with a registered directory ID and
 * builds specs and disk paths from names, while the plain helpers read, write and stat files
 * directly to check what the calls left on disk or to change things behind the API's back. Further
 * tests decode and re-encode sidecars in the layout macOS writes, and cover damaged and huge
 * sidecars, fork positioning, the temporary folder and errno mapping.
 */
#include "platform/AppleDouble.h"
#include "ScratchFolder.h"
#include "platform/MacClock.h"
#include "platform/MacFiles.h"
#include "platform/ResourceFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads the whole file in binary mode so NUL and high bytes come through unchanged.
std::string Slurp(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates or truncates the file and writes the bytes directly, bypassing the API; used to plant
// items and sidecars.
void Spit(std::string const& path, std::string const& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Uses lstat so a symbolic link counts as present even when its target is gone.
bool Exists(std::string const& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<uint8_t> Bytes(std::string const& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Whole seconds of the modification time, read from the path itself without following links.
time_t MTime(std::string const& path)
{
    struct stat st;
    ::lstat(path.c_str(), &st);
    return st.st_mtim.tv_sec;
}

// Sets both access and modification time to t on the path itself, not on a link's target.
void SetMTime(std::string const& path, time_t t)
{
    struct timespec ts[2] = {{t, 0}, {t, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

// Each test gets a new scratch folder; SetUp checks it was made and registers it, keeping the
// volume and directory ID that Spec and NewFile default to.
class MacFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mScratch.Ok());
        mRoot = mScratch.Path();
        // Every spec in these tests depends on mDir, so the test stops here if the root cannot be
        // given an ID.
        ASSERT_EQ(GetDirIDFromPath(mRoot, &mVol, &mDir), noErr);
    }

    fwtest::CScratchFolder mScratch{"fw-macfiles"};

    // Builds a spec for macName in dir, or in the scratch root when dir is 0; fnfErr is accepted
    // because a spec may name an item that does not exist yet.
    FSSpec Spec(std::string const& macName, int32_t dir = 0)
    {
        FSSpec s;
        OSErr err = FSMakeFSSpec(mVol, dir ? dir : mDir, macName, &s);
        EXPECT_TRUE(err == noErr || err == fnfErr) << macName << " " << err;
        return s;
    }
    // Creates the item through FSpCreate so type and creator reach the sidecar, then writes data
    // straight to the disk file; empty data leaves the data file empty.
    FSSpec NewFile(std::string const& name, std::string const& data = "", OSType type = 0, OSType creator = 0)
    {
        FSSpec s = Spec(name);
        EXPECT_EQ(FSpCreate(s, creator, type, 0), noErr);
        if (!data.empty())
            Spit(P(name), data);
        return s;
    }
    // Takes a disk name, already in UTF-8, not a Mac name.
    std::string P(std::string const& diskName) const { return mRoot + "/" + diskName; }
    // The sidecar path: the disk name with "._" in front, in the same folder.
    std::string Side(std::string const& diskName) const { return mRoot + "/._" + diskName; }

    std::string mRoot;
    int16_t mVol = 0;
    int32_t mDir = 0;
};

// ---- Names ----------------------------------------------------------------

TEST(MacNames, EveryMacRomanByteRoundTripsThroughTheDiskName)
{
    // Starts at 1 and skips '/', which are refused as name bytes; the letters around each byte
    // keep a lone '.' from forming a reserved name, so every other byte must survive the trip to
    // UTF-8 and back.
    for (int b = 1; b < 256; ++b) {
        if (b == '/')
            continue;
        std::string mac = std::string("n") + char(b) + "x";
        std::string disk, back;
        ASSERT_EQ(MacNameToDisk(mac, disk), noErr) << b;
        ASSERT_EQ(DiskNameToMac(disk, back), noErr) << b;
        EXPECT_EQ(back, mac) << b;
    }
}

TEST(MacNames, DiskNamesWithoutAnExactMacRomanFormAreReported)
{
    struct {
        char const* disk;
        OSErr err;
        char const* mac;
    } cases[] = {
        {"Caf\xC3\xA9", noErr, "Caf\x8E"},                  // NFC e acute
        {"Cafe\xCC\x81", kNameNotMacRoman, ""},             // the same name decomposed (NFD)
        {"\xE6\x97\xA5\xE6\x9C\xAC", kNameNotMacRoman, ""}, // no Mac Roman equivalent
        {"bad\xFF", kNameNotMacRoman, ""},                  // not UTF-8
        {"\xE2\x84\xA6", kNameNotMacRoman, ""},             // ohm sign: Mac Roman's Omega is U+03A9
        {"plain.c", noErr, "plain.c"},
    };
    // Only disk names whose UTF-8 has an exact Mac Roman form are accepted: precomposed é maps,
    // but the same letter written as e plus a combining accent is refused rather than normalized,
    // and no Mac name is produced.
    for (auto const& c : cases) {
        std::string mac;
        EXPECT_EQ(DiskNameToMac(c.disk, mac), c.err) << c.disk;
        EXPECT_EQ(mac, c.mac) << c.disk;
    }
}

// A Mac name is refused if it is empty, "." or "..", holds '/' or NUL, is longer than 255 bytes,
// or grows too long once converted to UTF-8; 255 ASCII bytes still pass.
TEST(MacNames, BadMacNamesAreRefused)
{
    std::string longAscii(256, 'a');
    std::string longOnDisk(200, '\x8E'); // 200 bytes, 400 on disk
    for (std::string const& bad : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                                   std::string("a\0b", 3), longAscii, longOnDisk}) {
        std::string disk;
        EXPECT_EQ(MacNameToDisk(bad, disk), bdNamErr) << bad;
    }
    std::string disk;
    EXPECT_EQ(MacNameToDisk(std::string(255, 'a'), disk), noErr);
    // A colon is allowed and kept as is in the disk name.
    EXPECT_EQ(MacNameToDisk("a:b", disk), noErr);
    EXPECT_EQ(disk, "a:b");
}

// ---- Locations and the directory-ID table ---------------------------------

TEST_F(MacFiles, LocationsResolveToPathsAndBack)
{
    ASSERT_EQ(::mkdir(P("sub").c_str(), 0755), 0);
    FSSpec sub;
    ASSERT_EQ(FSMakeFSSpec(mVol, mDir, "sub", &sub), noErr);
    int32_t subID = 0;
    ASSERT_EQ(FSpGetDirID(sub, nullptr, &subID), noErr);
    FSSpec missing;
    // FSMakeFSSpec reports fnfErr for a missing name yet still fills the spec, so the spec can
    // still be turned into a path.
    EXPECT_EQ(FSMakeFSSpec(mVol, subID, "Caf\x8E.c", &missing), fnfErr);
    std::string path;
    ASSERT_EQ(FSpGetPath(missing, path), noErr);
    // The path carries the name converted to its UTF-8 disk form inside the folder's path.
    EXPECT_EQ(path, P("sub/Caf\xC3\xA9.c"));

    FSSpec fromPath;
    Spit(P("sub/Caf\xC3\xA9.c"), "x");
    // Going the other way, a path resolves to the parent's existing ID and to the Mac Roman form
    // of the name.
    ASSERT_EQ(FSMakeFSSpecFromPath(P("sub/Caf\xC3\xA9.c"), &fromPath), noErr);
    EXPECT_EQ(fromPath.parID, subID);
    EXPECT_EQ(FSpName(fromPath), "Caf\x8E.c");

    // The folder's own location; an empty name denotes the folder itself.
    FSSpec self;
    ASSERT_EQ(FSMakeFSSpec(mVol, subID, "", &self), noErr);
    EXPECT_EQ(self.parID, mDir);
    EXPECT_EQ(FSpName(self), "sub");
    FSSpec root;
    int32_t rootID = 0;
    // The file-system root gets the fixed root ID, and its own location has the special
    // parent-of-root ID as parent.
    ASSERT_EQ(GetDirIDFromPath("/", nullptr, &rootID), noErr);
    EXPECT_EQ(rootID, fsRtDirID);
    ASSERT_EQ(GetDirLocation(rootID, &root), noErr);
    EXPECT_EQ(root.parID, fsRtParID);
}

// An ID is tied to the folder it was given to, not just to its path: a folder moved or replaced
// outside the API leaves its ID stale, and every lookup through it fails with dirNFErr.
TEST_F(MacFiles, AFolderThatMovedOrWasReplacedGivesDirNotFound)
{
    ASSERT_EQ(::mkdir(P("a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(P("b").c_str(), 0755), 0);
    int32_t a = 0, b = 0;
    ASSERT_EQ(GetDirIDFromPath(P("a"), nullptr, &a), noErr);
    ASSERT_EQ(GetDirIDFromPath(P("b"), nullptr, &b), noErr);
    ASSERT_EQ(::rename(P("a").c_str(), P("a2").c_str()), 0); // behind our back
    ASSERT_EQ(::rmdir(P("b").c_str()), 0);
    ASSERT_EQ(::mkdir(P("b").c_str(), 0755), 0); // another folder at the same path
    FSSpec s;
    // Both fail, including b whose path exists again, so the check goes beyond whether the path is
    // still there.
    EXPECT_EQ(FSMakeFSSpec(mVol, a, "x", &s), dirNFErr);
    EXPECT_EQ(FSMakeFSSpec(mVol, b, "x", &s), dirNFErr);
    CDirReader r;
    // A directory reader refuses a stale ID the same way.
    EXPECT_EQ(r.Open(a), dirNFErr);

    // A folder we rename ourselves keeps its ID, and so do the folders in it.
    ASSERT_EQ(::mkdir(P("c").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(P("c/d").c_str(), 0755), 0);
    int32_t c = 0, d = 0;
    ASSERT_EQ(GetDirIDFromPath(P("c"), nullptr, &c), noErr);
    ASSERT_EQ(GetDirIDFromPath(P("c/d"), nullptr, &d), noErr);
    // Renaming through the API updates the table, so c and its child d keep their IDs and resolve
    // to the new paths.
    ASSERT_EQ(FSpRename(Spec("c"), "c2"), noErr);
    std::string path;
    ASSERT_EQ(GetDirPath(c, path), noErr);
    EXPECT_EQ(path, P("c2"));
    ASSERT_EQ(GetDirPath(d, path), noErr);
    EXPECT_EQ(path, P("c2/d"));
}

// ---- Sidecars ---------------------------------------------------------------

TEST_F(MacFiles, SidecarIsWrittenOnlyWhenThereIsSomethingToKeep)
{
    // A file with nothing Mac-specific gets no sidecar.
    FSSpec f = NewFile("plain", "data");
    EXPECT_FALSE(Exists(Side("plain")));

    FInfo fi;
    ASSERT_EQ(FSpGetFInfo(f, &fi), noErr);
    fi.fdType = FourCC("TEXT");
    fi.fdCreator = FourCC("Fnwr");
    ASSERT_EQ(FSpSetFInfo(f, &fi), noErr);
    EXPECT_TRUE(Exists(Side("plain")));
    // Once type and creator return to zero the sidecar holds nothing and is removed.
    fi.fdType = fi.fdCreator = 0;
    ASSERT_EQ(FSpSetFInfo(f, &fi), noErr);
    EXPECT_FALSE(Exists(Side("plain")));

    ASSERT_EQ(FSpWriteResourceFork(f, Bytes("fork")), noErr);
    EXPECT_TRUE(Exists(Side("plain")));
    // An empty fork also removes the sidecar; the lock flag alone is likewise enough to create one
    // and clearing it removes it.
    ASSERT_EQ(FSpWriteResourceFork(f, {}), noErr);
    EXPECT_FALSE(Exists(Side("plain")));

    ASSERT_EQ(FSpSetFLock(f), noErr);
    EXPECT_TRUE(Exists(Side("plain")));
    ASSERT_EQ(FSpRstFLock(f), noErr);
    EXPECT_FALSE(Exists(Side("plain")));

    // Created with a type: the sidecar holds it; the data file stays as written.
    FSSpec typed = NewFile("typed", "", FourCC("APPL"), FourCC("Fnwr"));
    SCatInfo ci;
    ASSERT_EQ(FSpGetCatInfo(typed, &ci), noErr);
    EXPECT_EQ(ci.type, FourCC("APPL"));
    EXPECT_EQ(ci.creator, FourCC("Fnwr"));
    EXPECT_TRUE(ci.hasSidecar);
    // The data file stays empty: type and creator are stored only in the sidecar.
    EXPECT_EQ(Slurp(P("typed")), "");

    // A name too long for a sidecar beside it: metadata fails loudly, and a
    // typed file is not left half made.
    std::string longName(254, 'L');
    // A 254-byte name fits on disk, but its sidecar name would be 256 bytes, past the 255-byte
    // limit the test expects.
    FSSpec lf = NewFile(longName, "x");
    EXPECT_EQ(FSpSetFInfo(lf, &fi), noErr); // all zero: nothing to keep
    fi.fdType = FourCC("TEXT");
    // Once there is something to keep, FSpSetFInfo fails with bdNamErr instead of silently
    // dropping it.
    EXPECT_EQ(FSpSetFInfo(lf, &fi), bdNamErr);
    // Creating a typed item whose sidecar could not exist is refused, and no data file is left
    // behind.
    EXPECT_EQ(FSpCreate(Spec(std::string(255, 'M')), FourCC("Fnwr"), FourCC("TEXT"), 0), bdNamErr);
    EXPECT_FALSE(Exists(P(std::string(255, 'M'))));
}

TEST_F(MacFiles, ResourceWriteSetsDataMTimeButFinderInfoWriteDoesNot)
{
    FSSpec f = NewFile("f", "data");
    time_t old = time(nullptr) - 100000;
    SetMTime(P("f"), old);
    FInfo fi{};
    fi.fdType = FourCC("TEXT");
    ASSERT_EQ(FSpSetFInfo(f, &fi), noErr);
    ASSERT_EQ(FSpSetFLock(f), noErr);
    ASSERT_EQ(FSpRstFLock(f), noErr);
    // Finder information and lock changes touch only the sidecar, so the data file's mtime stays
    // at old.
    EXPECT_EQ(MTime(P("f")), old);

    ASSERT_EQ(FSpWriteResourceFork(f, Bytes("R")), noErr);
    // A resource fork write counts as a change to the item and sets the data file's mtime to now;
    // five seconds of slack.
    EXPECT_GE(MTime(P("f")), time(nullptr) - 5);

    // The same through an open resource fork: written back on close.
    SetMTime(P("f"), old);
    int16_t ref = 0;
    ASSERT_EQ(FSpOpenRF(f, fsRdWrPerm, &ref), noErr);
    long n = 3;
    ASSERT_EQ(FSWrite(ref, &n, "xyz"), noErr);
    // The data file's mtime is not touched until FSClose writes the fork back.
    EXPECT_EQ(MTime(P("f")), old);
    ASSERT_EQ(FSClose(ref), noErr);
    EXPECT_GE(MTime(P("f")), time(nullptr) - 5);
    std::vector<uint8_t> rsrc;
    ASSERT_EQ(FSpReadFork(f, true, rsrc), noErr);
    EXPECT_EQ(rsrc, Bytes("xyz"));

    // The modification date is the data file's mtime in Mac seconds.
    SCatInfo ci;
    ASSERT_EQ(FSpGetCatInfo(f, &ci), noErr);
    EXPECT_EQ(ci.modDate, fw::MacSecondsFromUnix(MTime(P("f"))));
    // dataLength 4 is "data"; rsrcLength 3 is the fork written through the open reference.
    EXPECT_EQ(ci.rsrcLength, 3u);
    EXPECT_EQ(ci.dataLength, 4u);
}

TEST_F(MacFiles, DatesRoundTrip)
{
    FSSpec f = NewFile("f", "x");
    uint32_t create = fw::MacSecondsFromUnix(1000000000), mod = fw::MacSecondsFromUnix(1100000000),
             backup = fw::MacSecondsFromUnix(1200000000);
    // The modification date is also written to the data file's mtime, so Unix 1100000000 shows up
    // on disk, while all three dates read back in Mac seconds.
    ASSERT_EQ(FSpSetCatDates(f, &create, &mod, &backup), noErr);
    SCatInfo ci;
    ASSERT_EQ(FSpGetCatInfo(f, &ci), noErr);
    EXPECT_EQ(ci.createDate, create);
    EXPECT_EQ(ci.modDate, mod);
    EXPECT_EQ(ci.backupDate, backup);
    EXPECT_EQ(MTime(P("f")), 1100000000);
}

TEST_F(MacFiles, RenameMoveAndDeleteCarryTheSidecar)
{
    ASSERT_EQ(::mkdir(P("dest").c_str(), 0755), 0);
    FSSpec f = NewFile("f", "data", FourCC("TEXT"), FourCC("Fnwr"));
    ASSERT_EQ(FSpWriteResourceFork(f, Bytes("fork")), noErr);

    // Renaming carries the sidecar along: the fork reads back under g and nothing is left under
    // either old name.
    ASSERT_EQ(FSpRename(f, "g"), noErr);
    EXPECT_FALSE(Exists(P("f")));
    EXPECT_FALSE(Exists(Side("f")));
    FSSpec g = Spec("g");
    std::vector<uint8_t> rsrc;
    ASSERT_EQ(FSpReadFork(g, true, rsrc), noErr);
    EXPECT_EQ(rsrc, Bytes("fork"));

    // Moving into dest takes the sidecar with it, to dest/._g, and the creator survives.
    ASSERT_EQ(FSpCatMove(g, Spec("dest")), noErr);
    EXPECT_FALSE(Exists(Side("g")));
    EXPECT_TRUE(Exists(P("dest/._g")));
    int32_t dest = 0;
    ASSERT_EQ(FSpGetDirID(Spec("dest"), nullptr, &dest), noErr);
    FSSpec moved = Spec("g", dest);
    FInfo fi;
    ASSERT_EQ(FSpGetFInfo(moved, &fi), noErr);
    EXPECT_EQ(fi.fdCreator, FourCC("Fnwr"));

    // Deleting removes both the item and its sidecar.
    ASSERT_EQ(FSpDelete(moved), noErr);
    EXPECT_FALSE(Exists(P("dest/g")));
    EXPECT_FALSE(Exists(P("dest/._g")));

    // A stale sidecar at the new name belongs to nothing and is not inherited.
    FSSpec h = NewFile("h", "h");
    Spit(Side("k"), "stale");
    ASSERT_EQ(FSpRename(h, "k"), noErr);
    SCatInfo ci;
    ASSERT_EQ(FSpGetCatInfo(Spec("k"), &ci), noErr);
    EXPECT_FALSE(ci.hasSidecar);
}

TEST_F(MacFiles, RenamesMovesAndCreatesNeverReplace)
{
    ASSERT_EQ(::mkdir(P("dest").c_str(), 0755), 0);
    FSSpec a = NewFile("a", "A");
    NewFile("b", "B");
    Spit(P("dest/a"), "D");
    // Each call that meets an existing name returns dupFNErr; even an empty folder counts as
    // occupying the name, and every file keeps its contents.
    EXPECT_EQ(FSpRename(a, "b"), dupFNErr);
    EXPECT_EQ(FSpCatMove(a, Spec("dest")), dupFNErr);
    EXPECT_EQ(FSpCreate(Spec("b"), 0, 0, 0), dupFNErr);
    ASSERT_EQ(::mkdir(P("emptydir").c_str(), 0755), 0);
    EXPECT_EQ(FSpRename(a, "emptydir"), dupFNErr);
    EXPECT_EQ(Slurp(P("a")), "A");
    EXPECT_EQ(Slurp(P("b")), "B");
    EXPECT_EQ(Slurp(P("dest/a")), "D");

    // A folder cannot move into itself.
    ASSERT_EQ(::mkdir(P("dest/inner").c_str(), 0755), 0);
    int32_t dest = 0;
    ASSERT_EQ(FSpGetDirID(Spec("dest"), nullptr, &dest), noErr);
    // Moving dest into its own child inner is refused with badMovErr.
    EXPECT_EQ(FSpCatMove(Spec("dest"), Spec("inner", dest)), badMovErr);
}

TEST_F(MacFiles, ExchangeSwapsContentsAndKeepsIdentity)
{
    FSSpec a = NewFile("a", "aaa", FourCC("AAAA"), FourCC("aaaa"));
    FSSpec b = NewFile("b", "bbbbb", FourCC("BBBB"), FourCC("bbbb"));
    ASSERT_EQ(FSpWriteResourceFork(a, Bytes("RA")), noErr);
    ::chmod(P("a").c_str(), 0600);
    ::chmod(P("b").c_str(), 0644);
    NewFile("c", "ccc"); // no sidecar at all

    // Exchange swaps data and resource forks but keeps each name's Finder information and
    // permissions: a now holds b's data and no fork, b holds a's data and fork RA, and a stays at
    // mode 0600.
    ASSERT_EQ(FSpExchangeFiles(a, b), noErr);
    EXPECT_EQ(Slurp(P("a")), "bbbbb");
    EXPECT_EQ(Slurp(P("b")), "aaa");
    std::vector<uint8_t> ra, rb;
    ASSERT_EQ(FSpReadFork(a, true, ra), noErr);
    ASSERT_EQ(FSpReadFork(b, true, rb), noErr);
    EXPECT_TRUE(ra.empty());
    EXPECT_EQ(rb, Bytes("RA"));
    FInfo fa, fb;
    ASSERT_EQ(FSpGetFInfo(a, &fa), noErr);
    ASSERT_EQ(FSpGetFInfo(b, &fb), noErr);
    EXPECT_EQ(fa.fdType, FourCC("AAAA"));
    EXPECT_EQ(fb.fdType, FourCC("BBBB"));
    struct stat st;
    ::stat(P("a").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // With c, which had no sidecar, b's fork still moves across, so c gains a sidecar for the fork
    // alone.
    ASSERT_EQ(FSpExchangeFiles(b, Spec("c")), noErr);
    EXPECT_EQ(Slurp(P("c")), "aaa");
    std::vector<uint8_t> rc;
    ASSERT_EQ(FSpReadFork(Spec("c"), true, rc), noErr);
    EXPECT_EQ(rc, Bytes("RA"));
    FInfo fc;
    ASSERT_EQ(FSpGetFInfo(Spec("c"), &fc), noErr);
    EXPECT_EQ(fc.fdType, 0u); // Finder information stays with the name
}

TEST_F(MacFiles, LockedItemsRefuseWritesRenamesDeletesAndExchanges)
{
    FSSpec f = NewFile("f", "data");
    FSSpec other = NewFile("other", "o");
    ASSERT_EQ(FSpSetFLock(f), noErr);
    int16_t ref = 0;
    // A locked file refuses every opening for writing and every change with fLckdErr, and neither
    // file involved is altered.
    EXPECT_EQ(FSpOpenDF(f, fsRdWrPerm, &ref), fLckdErr);
    EXPECT_EQ(FSpOpenDF(f, fsWrPerm, &ref), fLckdErr);
    EXPECT_EQ(FSpOpenRF(f, fsRdWrPerm, &ref), fLckdErr);
    EXPECT_EQ(FSpWriteResourceFork(f, Bytes("x")), fLckdErr);
    EXPECT_EQ(FSpRename(f, "g"), fLckdErr);
    EXPECT_EQ(FSpDelete(f), fLckdErr);
    EXPECT_EQ(FSpExchangeFiles(other, f), fLckdErr);
    EXPECT_EQ(Slurp(P("f")), "data");
    EXPECT_EQ(Slurp(P("other")), "o");

    // "Whatever it allows" opens a locked file for reading only.
    ASSERT_EQ(FSpOpenDF(f, fsCurPerm, &ref), noErr);
    long one = 1;
    // fsCurPerm opened the locked file read-only, so a write through it fails with wrPermErr.
    EXPECT_EQ(FSWrite(ref, &one, "x"), wrPermErr);
    EXPECT_EQ(FSClose(ref), noErr);

    // Reading still works.
    ASSERT_EQ(FSpOpenDF(f, fsRdPerm, &ref), noErr);
    char buf[8];
    long n = sizeof buf;
    // Asking for 8 bytes from a 4-byte file returns the 4 read and eofErr.
    EXPECT_EQ(FSRead(ref, &n, buf), eofErr);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(FSClose(ref), noErr);

    ASSERT_EQ(::mkdir(P("d").c_str(), 0755), 0);
    // Folders can be locked too; a locked folder cannot be deleted until it is unlocked.
    ASSERT_EQ(FSpSetFLock(Spec("d")), noErr);
    EXPECT_EQ(FSpDelete(Spec("d")), fLckdErr);
    ASSERT_EQ(FSpRstFLock(Spec("d")), noErr);
    EXPECT_EQ(FSpDelete(Spec("d")), noErr);

    ASSERT_EQ(FSpRstFLock(f), noErr);
    EXPECT_EQ(FSpDelete(f), noErr);
}

TEST_F(MacFiles, DestructiveCallsRefuseTheEmptyNameAndReservedNames)
{
    ASSERT_EQ(::mkdir(P("d").c_str(), 0755), 0);
    int32_t d = 0;
    ASSERT_EQ(FSpGetDirID(Spec("d"), nullptr, &d), noErr);
    FSSpec self;
    self.vRefNum = mVol;
    self.parID = d; // empty name: the folder itself
    int16_t ref = 0;
    // Every destructive call on a folder's own spec returns paramErr, and the folder is still
    // there afterwards.
    EXPECT_EQ(FSpDelete(self), paramErr);
    EXPECT_EQ(FSpRename(self, "e"), paramErr);
    EXPECT_EQ(FSpCatMove(self, Spec("")), paramErr);
    EXPECT_EQ(FSpOpenDF(self, fsRdWrPerm, &ref), paramErr);
    EXPECT_EQ(FSpExchangeFiles(self, self), paramErr);
    EXPECT_EQ(FSpCreate(self, 0, 0, 0), paramErr);
    EXPECT_TRUE(Exists(P("d")));

    // "._" names belong to the sidecars.
    FSSpec f = NewFile("f", "x", FourCC("TEXT"), FourCC("Fnwr"));
    // Names starting with "._" are refused for new items, renames and opening, so they cannot
    // collide with sidecars.
    EXPECT_EQ(FSpCreate(Spec("._x"), 0, 0, 0), bdNamErr);
    EXPECT_EQ(FSpRename(f, "._g"), bdNamErr);
    EXPECT_EQ(FSpOpenDF(Spec("._f"), fsRdWrPerm, &ref), bdNamErr);
    EXPECT_EQ(FSpDelete(Spec("._f")), bdNamErr); // its item is there
    EXPECT_TRUE(Exists(Side("f")));
    Spit(Side("gone"), "orphan");
    EXPECT_EQ(FSpDelete(Spec("._gone")), noErr); // an orphan may go

    // A folder holding only orphaned sidecars (ours, invisible) can be
    // deleted; anything else keeps it.
    ASSERT_EQ(::mkdir(P("o").c_str(), 0755), 0);
    int32_t o = 0;
    ASSERT_EQ(FSpGetDirID(Spec("o"), nullptr, &o), noErr);
    FSSpec x;
    (void)FSMakeFSSpec(mVol, o, "x", &x);
    // Creating with a type writes o/._x; unlinking o/x outside the API then leaves that sidecar
    // orphaned.
    ASSERT_EQ(FSpCreate(x, FourCC("Fnwr"), FourCC("TEXT"), 0), noErr);
    ASSERT_EQ(::unlink(P("o/x").c_str()), 0); // behind our back: "._x" is orphaned
    Spit(P("o/._junk"), "not a sidecar");
    // The "._junk" file is not a valid sidecar, so it makes the folder count as in use; nothing is
    // removed, and only after junk goes does the folder delete together with its orphan.
    EXPECT_EQ(FSpDelete(Spec("o")), fBsyErr);
    EXPECT_TRUE(Exists(P("o/._x")));
    ASSERT_EQ(::unlink(P("o/._junk").c_str()), 0);
    EXPECT_EQ(FSpDelete(Spec("o")), noErr);
    EXPECT_FALSE(Exists(P("o")));
}

TEST_F(MacFiles, SymbolicLinksAreFilesAndNeverFollowed)
{
    fwtest::CScratchFolder outsideFolder("fw-outside");
    ASSERT_TRUE(outsideFolder.Ok());
    std::string outside = outsideFolder.Path();
    Spit(outside + "/precious", "keep");
    // link points to a folder outside the scratch area and flink to a file there, so following
    // either would reach data the test must not touch.
    ASSERT_EQ(::symlink(outside.c_str(), P("link").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/precious").c_str(), P("flink").c_str()), 0);

    SCatInfo ci;
    ASSERT_EQ(FSpGetCatInfo(Spec("link"), &ci), noErr);
    EXPECT_EQ(ci.kind, ENodeKind::kSymlink);
    EXPECT_FALSE(ci.isFolder);
    int32_t id = 0;
    // A link to a folder is not a folder, so no directory ID is given through it.
    EXPECT_EQ(FSpGetDirID(Spec("link"), nullptr, &id), errFSNotAFolder);
    int16_t ref = 0;
    // Opening a link's data fork, even for reading, or writing its resource fork is refused with
    // notAFileErr.
    EXPECT_EQ(FSpOpenDF(Spec("flink"), fsRdPerm, &ref), notAFileErr);
    EXPECT_EQ(FSpOpenDF(Spec("flink"), fsRdWrPerm, &ref), notAFileErr);
    EXPECT_EQ(FSpWriteResourceFork(Spec("flink"), Bytes("x")), notAFileErr);

    // Deleting removes only the links; the target file keeps its contents.
    EXPECT_EQ(FSpDelete(Spec("link")), noErr);
    EXPECT_EQ(FSpDelete(Spec("flink")), noErr);
    EXPECT_FALSE(Exists(P("link")));
    EXPECT_EQ(Slurp(outside + "/precious"), "keep");
}

TEST_F(MacFiles, FifosAreReportedAndNeverBlock)
{
    ASSERT_EQ(::mkfifo(P("pipe").c_str(), 0644), 0);
    SCatInfo ci;
    ASSERT_EQ(FSpGetCatInfo(Spec("pipe"), &ci), noErr);
    EXPECT_EQ(ci.kind, ENodeKind::kSpecial);
    int16_t ref = 0;
    // A FIFO is refused with notAFileErr both when opened and when its fork is read whole, so the
    // test finishes instead of waiting for a writer.
    EXPECT_EQ(FSpOpenDF(Spec("pipe"), fsRdPerm, &ref), notAFileErr);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(FSpReadFork(Spec("pipe"), false, bytes), notAFileErr);
}

TEST_F(MacFiles, ListingHidesSidecarsAndReportsWhatCannotBeUsed)
{
    NewFile("typed", "x", FourCC("TEXT"), FourCC("Fnwr"));
    ASSERT_EQ(FSpWriteResourceFork(Spec("typed"), Bytes("12345")), noErr);
    Spit(P("Caf\xC3\xA9"), "nfc");
    Spit(P("Cafe\xCC\x81"), "nfd");
    Spit(Side("orphan"), "x");
    ASSERT_EQ(::mkdir(P("sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("/", P("rootlink").c_str()), 0);
    ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0644), 0);

    CDirReader r;
    ASSERT_EQ(r.Open(mDir), noErr);
    std::map<std::string, SDirEntry> seen;
    std::vector<std::string> unusable;
    SDirEntry e;
    // Next returns noErr for a usable entry, another error for one that cannot be used while still
    // filling its diskName, and errFSNoMoreItems at the end.
    for (OSErr err; (err = r.Next(e)) != errFSNoMoreItems;) {
        if (err == noErr)
            seen[e.macName] = e;
        else
            unusable.push_back(e.diskName);
    }
    // Only the decomposed name is unusable; its precomposed twin is listed under its Mac Roman
    // name.
    EXPECT_EQ(unusable, std::vector<std::string>{"Cafe\xCC\x81"});
    // Six entries: typed, the precomposed name, ._orphan, sub, rootlink and fifo; ._typed is
    // hidden because its item exists, while the orphan is listed as an ordinary entry.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_FALSE(seen.count("._typed"));
    EXPECT_TRUE(seen.count("._orphan"));
    EXPECT_TRUE(seen.count("Caf\x8E"));
    EXPECT_EQ(seen["typed"].info.type, FourCC("TEXT"));
    // The fork length of 5 comes from the sidecar while listing.
    EXPECT_EQ(seen["typed"].info.rsrcLength, 5u);
    EXPECT_EQ(seen["sub"].info.kind, ENodeKind::kFolder);
    EXPECT_EQ(seen["rootlink"].info.kind, ENodeKind::kSymlink);
    EXPECT_EQ(seen["fifo"].info.kind, ENodeKind::kSpecial);
}

// Sidecars are matched with their items by exact name within the listing.
TEST_F(MacFiles, ListingMatchesSidecarsByExactName)
{
    // Items a, ab, ._c, the precomposed name, ._ and .cvsignore; then sidecars for a, b, c and the
    // precomposed name, where "._c" is the same file already planted as an item.
    for (char const* name : {"a", "ab", "._c", "Caf\xC3\xA9", "._", ".cvsignore"})
        Spit(P(name), "x");
    for (char const* item : {"a", "b", "c", "Caf\xC3\xA9"})
        Spit(Side(item), "not read: only listed");
    // "._._c" is the sidecar of the item "._c".
    Spit(P("._._c"), "x"); // the sidecar of "._c", which is listed

    // ._a and ._._c are hidden because their items are listed, ._b stays as an orphan since b is
    // absent, and ._c is an item in its own right since c is absent.
    std::set<std::string> expected{"a", "ab", "._b", "._c", "Caf\xC3\xA9", "._", ".cvsignore"};
    // A few sidecars are matched one by one, many through a sorted index.
    for (int many = 0; many < 2; ++many) {
        SCOPED_TRACE(many);
        if (many) {
            // The second pass adds 12 items each with a sidecar, so the same expectations hold
            // when matching goes through the sorted index.
            for (int i = 0; i < 12; ++i) {
                const std::string name = "m" + std::to_string(i);
                Spit(P(name), "x");
                Spit(Side(name), "x");
                expected.insert(name);
            }
        }
        CDirReader r;
        ASSERT_EQ(r.Open(mDir), noErr);
        std::set<std::string> seen;
        SDirEntry e;
        for (OSErr err; (err = r.Next(e)) != errFSNoMoreItems;)
            if (err == noErr) {
                seen.insert(e.diskName);
                // An entry has a sidecar exactly when "._" plus its name exists: ._c has one, ab,
                // ._, ._b and .cvsignore do not, and every other name was given one.
                const bool withSidecar = e.diskName == "._c" || (e.diskName[0] != '.' && e.diskName != "ab");
                EXPECT_EQ(e.info.hasSidecar, withSidecar) << e.diskName;
            }
        EXPECT_EQ(seen, expected);
        // Lists answers for any disk name met in the listing, hidden sidecars such as ._a
        // included, but not for a prefix of a name.
        EXPECT_TRUE(r.Lists(".cvsignore"));
        EXPECT_TRUE(r.Lists("._a"));
        EXPECT_FALSE(r.Lists(".cvsignor"));
    }
}

// A folder met in a listing gets the ID its path has; opening it for reading
// checks that the path still leads to it.
TEST_F(MacFiles, FoldersLocatedFromAListing)
{
    ASSERT_EQ(::mkdir(P("sub").c_str(), 0755), 0);
    Spit(P("sub/f"), "x");
    int fd = -1;
    // Opens the root by ID and path into a descriptor the caller owns; OpenFd lists from it, and
    // the check after Close shows Close left it open.
    ASSERT_EQ(OpenFolderForReading(mDir, mRoot, &fd), noErr);
    CDirReader r;
    ASSERT_EQ(r.OpenFd(fd, mDir, mVol), noErr);
    SDirEntry e;
    ASSERT_EQ(r.Next(e), noErr);
    EXPECT_EQ(e.diskName, "sub");
    int16_t vol = 0;
    int32_t sub = 0;
    // Gives sub an ID from its path and listing entry; it must match what GetDirIDFromPath returns
    // later, on the same volume.
    ASSERT_EQ(RegisterListedFolder(P("sub"), e, &vol, &sub), noErr);
    EXPECT_EQ(r.Next(e), errFSNoMoreItems);
    r.Close();
    // F_GETFD succeeds only on an open descriptor, and the result shows it was opened
    // close-on-exec.
    EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC); // still open: the caller's
    ::close(fd);
    int16_t vol2 = 0;
    int32_t sub2 = 0;
    ASSERT_EQ(GetDirIDFromPath(P("sub"), &vol2, &sub2), noErr);
    EXPECT_EQ(sub, sub2);
    EXPECT_EQ(vol, vol2);
    SDirEntry file;
    file.info.isFolder = false;
    // An entry not marked as a folder is refused with errFSNotAFolder.
    EXPECT_EQ(RegisterListedFolder(P("sub/f"), file, &vol, &sub), errFSNotAFolder);

    // Another folder now at the path.
    ASSERT_EQ(::rename(P("sub").c_str(), P("old").c_str()), 0);
    ASSERT_EQ(::mkdir(P("sub").c_str(), 0755), 0);
    // The ID still belongs to the moved folder, so opening it at the old path fails with dirNFErr
    // and leaves fd at -1, while the new path works.
    EXPECT_EQ(OpenFolderForReading(sub, P("sub"), &fd), dirNFErr);
    EXPECT_EQ(fd, -1);
    ASSERT_EQ(OpenFolderForReading(sub, P("old"), &fd), noErr);
    ::close(fd);
}

// ---- Damaged sidecars --------------------------------------------------

TEST_F(MacFiles, ACorruptSidecarIsReportedAndNeverOverwritten)
{
    FSSpec f = NewFile("f", "data");
    std::string garbage = std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + std::string(16, '\0') +
                          std::string("\x00\x01\x00\x00\x00\x02\x00\x00\x00\x20\xFF\xFF\xFF\xFF", 14);
    // These bytes do not decode as a valid sidecar.
    Spit(Side("f"), garbage);

    SCatInfo ci;
    ASSERT_EQ(FSpGetCatInfo(f, &ci), noErr); // the item itself stays usable
    EXPECT_EQ(ci.rsrcLength, 0u);
    std::string why;
    // The check explains the damage in why; reads and writes that need the sidecar return ioErr,
    // and the file is left exactly as planted.
    EXPECT_EQ(FSpCheckSidecar(f, &why), ioErr);
    EXPECT_FALSE(why.empty());
    std::vector<uint8_t> rsrc;
    EXPECT_EQ(FSpReadFork(f, true, rsrc), ioErr);
    FInfo fi{};
    fi.fdType = FourCC("TEXT");
    EXPECT_EQ(FSpSetFInfo(f, &fi), ioErr);
    EXPECT_EQ(FSpWriteResourceFork(f, Bytes("x")), ioErr);
    EXPECT_EQ(Slurp(Side("f")), garbage);

    // An empty sidecar (cut short by a crash) holds nothing to lose.
    Spit(Side("f"), "");
    // So an empty sidecar passes the check and is simply replaced on the next write.
    EXPECT_EQ(FSpCheckSidecar(f), noErr);
    ASSERT_EQ(FSpSetFInfo(f, &fi), noErr);
    ASSERT_EQ(FSpGetFInfo(f, &fi), noErr);
    EXPECT_EQ(fi.fdType, FourCC("TEXT"));

    // A resource fork that is not a resource file.
    FSSpec g = NewFile("g", "");
    // Storing the bytes works; only reading them as a resource file fails, with mapReadErr.
    ASSERT_EQ(FSpWriteResourceFork(g, Bytes("this is not a resource map at all")), noErr);
    CResourceFile rf;
    EXPECT_EQ(FSpReadResourceFile(g, rf, &why), mapReadErr);
}

// A sidecar as macOS writes it on foreign volumes: filler "Mac OS X", a Finder
// information entry with an extended-attribute block, the resource fork last,
// and an entry we do not know (a comment).
std::vector<uint8_t> MacOSSidecar()
{
    std::vector<uint8_t> b;
    // Numbers are appended most significant byte first.
    auto u32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(uint8_t(v >> s));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
    };
    auto str = [&](std::string const& s) { b.insert(b.end(), s.begin(), s.end()); };
    // Header: 3 entries -> data at 26 + 36 = 62.
    u32(0x00051607);
    u32(0x00020000);
    str("Mac OS X        ");
    u16(3);
    // Finder info at 62: 32 bytes, pad to 96, ATTR header (36) at 96, one entry
    // "com.apple.test" (11 + 15 = 26, rounded to 28) at 132, data "hello" at 160.
    uint32_t fiOff = 62, attrAt = 96, valueAt = 160, fiEnd = 165; // the attribute entry is at 132
    // Descriptors are id, offset, length; entry 9 is the Finder information, whose length runs
    // past its 32 bytes through the attribute block to 165.
    u32(9);
    u32(fiOff);
    u32(fiEnd - fiOff);
    u32(4);
    u32(fiEnd);
    u32(7); // comment "comment" at 165..172
    u32(2);
    u32(fiEnd + 7);
    u32(4); // resource fork "RSRC"
    // The first eight Finder information bytes are type and creator, as FSpGetFInfo reads them
    // back.
    str("TEXTttxt");
    u16(0x0100);
    u16(0);
    u16(0);
    u16(0);
    // Zero-fill the rest of the 32 bytes, then pad to 96, where the attribute header starts.
    b.resize(fiOff + 32, 0);
    b.resize(attrAt, 0);
    // The ATTR header records offsets from the start of the file (fiEnd and valueAt), which is why
    // they must change when the entry moves.
    u32(0x41545452);
    u32(0);
    u32(fiEnd);
    u32(valueAt);
    u32(5);
    u32(0);
    u32(0);
    u32(0);
    u16(0);
    u16(1);
    // The single attribute entry: its value's absolute offset 160 and length 5, then the name
    // length 15 and the NUL-terminated name.
    u32(valueAt);
    u32(5);
    u16(0);
    b.push_back(15);
    str(std::string("com.apple.test") + '\0');
    // Pad so the three payloads land at 160, 165 and 172, matching the descriptors.
    b.resize(valueAt, 0);
    str("hello");
    str("comment");
    str("RSRC");
    return b;
}

TEST(AppleDouble, MacOSLayoutReadsAndRewritesWithUnknownEntriesAndAttributes)
{
    std::vector<uint8_t> in = MacOSSidecar();
    CAppleDouble ad;
    std::string why;
    ASSERT_TRUE(ad.Decode(in.data(), in.size(), &why)) << why;
    uint8_t fi[32];
    ad.GetFinderInfo(fi);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fi), 8), "TEXTttxt");
    EXPECT_EQ(ad.ResourceFork(), Bytes("RSRC"));
    EXPECT_FALSE(ad.IsEmpty());

    // Adding the lock and dates moves the Finder information entry: the
    // attribute block's file offsets must move with it.
    ad.SetLocked(true);
    ad.SetDates(1000, 2000, CAppleDouble::kUnknownDate);
    std::vector<uint8_t> out;
    ad.Encode(out);
    CAppleDouble back;
    ASSERT_TRUE(back.Decode(out.data(), out.size(), &why)) << why;
    EXPECT_TRUE(back.Locked());
    EXPECT_EQ(back.CreateDate(), 1000);
    ASSERT_NE(back.Find(CAppleDouble::kComment), nullptr);
    EXPECT_EQ(back.Find(CAppleDouble::kComment)->bytes, Bytes("comment"));
    EXPECT_EQ(std::memcmp(back.Filler(), "Mac OS X        ", 16), 0);
    // Follow the attribute entry's absolute offset to its value.
    auto const* fie = back.Find(CAppleDouble::kFinderInfo);
    ASSERT_NE(fie, nullptr);
    uint32_t fiOff = 0;
    // The descriptor table starts at 26 with 12-byte descriptors; the loop reads five of them and
    // takes the offset of entry 9.
    for (size_t i = 0; i < 5; ++i) {
        uint8_t const* d = out.data() + 26 + 12 * i;
        if (((d[0] << 24) | (d[1] << 16) | (d[2] << 8) | d[3]) == 9)
            fiOff = (d[4] << 24) | (d[5] << 16) | (d[6] << 8) | d[7];
    }
    // The attribute block follows the 32 Finder information bytes, rounded up to a multiple of 4;
    // at offset 62 that would be 94 rounded to 96.
    size_t attrAt = fiOff + 32;
    while (attrAt % 4)
        ++attrAt;
    ASSERT_EQ(std::string(reinterpret_cast<char const*>(out.data() + attrAt), 4), "ATTR");
    // The first attribute entry begins 36 bytes after the ATTR header and opens with its value's
    // offset from the start of the file.
    size_t entryAt = attrAt + 36;
    uint32_t valueOff = (out[entryAt] << 24) | (out[entryAt + 1] << 16) | (out[entryAt + 2] << 8) | out[entryAt + 3];
    ASSERT_LE(valueOff + 5, out.size());
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(out.data() + valueOff), 5), "hello");
    // The resource fork is written last.
    EXPECT_EQ(std::string(out.end() - 4, out.end()), "RSRC");
}

TEST_F(MacFiles, MacOSSidecarSurvivesChangesThroughTheStandIn)
{
    FSSpec f = NewFile("doc", "text");
    std::vector<uint8_t> side = MacOSSidecar();
    Spit(Side("doc"), std::string(side.begin(), side.end()));
    FInfo fi;
    // Type and creator are read from the Finder information entry of the macOS layout.
    ASSERT_EQ(FSpGetFInfo(f, &fi), noErr);
    EXPECT_EQ(fi.fdType, FourCC("TEXT"));
    EXPECT_EQ(fi.fdCreator, FourCC("ttxt"));
    fi.fdCreator = FourCC("Fnwr");
    ASSERT_EQ(FSpSetFInfo(f, &fi), noErr);
    ASSERT_EQ(FSpSetFLock(f), noErr);
    // After a creator change and a lock, the rewritten sidecar still has the comment, the fork and
    // the attribute bytes beyond 32 in its Finder information entry.
    std::string now = Slurp(Side("doc"));
    CAppleDouble ad;
    ASSERT_TRUE(ad.Decode(reinterpret_cast<uint8_t const*>(now.data()), now.size()));
    EXPECT_NE(ad.Find(CAppleDouble::kComment), nullptr);
    EXPECT_EQ(ad.ResourceFork(), Bytes("RSRC"));
    EXPECT_GT(ad.Find(CAppleDouble::kFinderInfo)->bytes.size(), 32u);
}

// The 286-byte resource fork macOS puts into every sidecar it writes: a
// header (data and map at 256, no data, a 30-byte map), the blank notice, and
// a map with no types.
std::vector<uint8_t> MacOSBlankFork()
{
    std::vector<uint8_t> f = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x1e};
    std::string notice = "This resource fork intentionally left blank   ";
    f.insert(f.end(), notice.begin(), notice.end());
    // Pad the header area to 256, where the map starts.
    f.resize(256, 0);
    std::vector<uint8_t> map = {0, 0,    1, 0,    0,    0,   1, 0, 0, 0, 0, 0, 0, 0, 0, 0x1e, // header copy
                                0, 0,    0, 0,    0,    0,   0, 0, // handle, file ref, attributes
                                0, 0x1c, 0, 0x1e, 0xff, 0xff};     // type list, name list, no types
    f.insert(f.end(), map.begin(), map.end());
    return f;
}

// A whole "._" file as macOS writes it on a foreign disk: 4096 bytes, the
// Finder information (3760 bytes with an ATTR block holding no attributes)
// at 0x32, then the blank resource fork at 0xEE2.
std::vector<uint8_t> MacOSForeignSidecar()
{
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(uint8_t(v >> s));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
    };
    u32(0x00051607);
    u32(0x00020000);
    std::string filler = "Mac OS X        ";
    b.insert(b.end(), filler.begin(), filler.end());
    u16(2);
    // Two descriptors: Finder information at 0x32 for 0xEB0 bytes, ending at 0xEE2, and the fork
    // at 0xEE2 for 0x11E bytes, ending exactly at 4096.
    u32(9);
    u32(0x32);
    u32(0xEB0);
    u32(2);
    u32(0xEE2);
    u32(0x11E);
    std::string fi = "TEXTttxt";
    b.insert(b.end(), fi.begin(), fi.end());
    u16(0x0100);
    // The 32 Finder information bytes end at 0x52; pad to 0x54 for the ATTR header.
    b.resize(0x54, 0);
    u32(0x41545452);
    u32(0);
    u32(0xEE2);
    u32(0x78);
    u32(0);
    u32(0);
    u32(0);
    u32(0);
    u16(0);
    u16(0);
    // Zero-fill the rest of the Finder information entry up to the fork.
    b.resize(0xEE2, 0);
    std::vector<uint8_t> fork = MacOSBlankFork();
    b.insert(b.end(), fork.begin(), fork.end());
    return b;
}

TEST(AppleDouble, TheBlankForkIsNoForkAndTheMacOSLayoutIsKept)
{
    std::vector<uint8_t> in = MacOSForeignSidecar();
    ASSERT_EQ(in.size(), 4096u);
    ASSERT_EQ(MacOSBlankFork().size(), 286u);
    CAppleDouble ad;
    std::string why;
    ASSERT_TRUE(ad.Decode(in.data(), in.size(), &why)) << why;
    EXPECT_TRUE(ad.ResourceFork().empty());
    EXPECT_EQ(ad.ResourceForkLength(), 0u);
    std::vector<uint8_t> out;
    ad.Encode(out);
    EXPECT_EQ(out, in);     // entry order, filler and ATTR block as they were
    ad.SetResourceFork({}); // writing no fork keeps the blank one
    ad.Encode(out);
    EXPECT_EQ(out, in);
    // With nothing else in it, a blank fork leaves nothing worth keeping.
    uint8_t zero[32] = {};
    CAppleDouble bare;
    bare.SetFinderInfo(zero);
    bare.SetResourceFork(MacOSBlankFork());
    EXPECT_TRUE(bare.ResourceFork().empty());
    EXPECT_TRUE(bare.IsEmpty());
}

TEST_F(MacFiles, AMacOSSidecarWithTheBlankForkReadsWithoutAForkAndKeepsItsLayout)
{
    FSSpec f = NewFile("doc", "text");
    std::vector<uint8_t> side = MacOSForeignSidecar();
    Spit(Side("doc"), std::string(side.begin(), side.end()));

    SCatInfo ci;
    ASSERT_EQ(FSpGetCatInfo(f, &ci), noErr);
    EXPECT_EQ(ci.type, FourCC("TEXT"));
    EXPECT_EQ(ci.rsrcLength, 0u);
    std::vector<uint8_t> rsrc;
    ASSERT_EQ(FSpReadFork(f, true, rsrc), noErr);
    EXPECT_TRUE(rsrc.empty());
    int16_t ref = 0;
    // The fork still opens, reporting a length of 0.
    ASSERT_EQ(FSpOpenRF(f, fsRdPerm, &ref), noErr);
    long eof = -1;
    EXPECT_EQ(GetEOF(ref, &eof), noErr);
    EXPECT_EQ(eof, 0);
    (void)FSClose(ref);
    CDirReader dir;
    ASSERT_EQ(dir.Open(mDir), noErr);
    SDirEntry e;
    ASSERT_EQ(dir.Next(e), noErr);
    EXPECT_EQ(e.diskName, "doc");
    EXPECT_EQ(e.info.rsrcLength, 0u);
    CResourceFile rf; // as a resource file it is an empty one
    EXPECT_EQ(FSpReadResourceFile(f, rf), noErr);
    EXPECT_EQ(rf.Count(), 0u);

    // A change through the stand-in rewrites it in the same layout.
    FInfo fi;
    ASSERT_EQ(FSpGetFInfo(f, &fi), noErr);
    fi.fdCreator = FourCC("Fnwr");
    ASSERT_EQ(FSpSetFInfo(f, &fi), noErr);
    std::vector<uint8_t> want = side;
    // The expected file is the original with only the creator, four bytes into the Finder
    // information at 0x32, replaced.
    std::memcpy(want.data() + 0x32 + 4, "Fnwr", 4);
    std::string now = Slurp(Side("doc"));
    EXPECT_EQ(std::vector<uint8_t>(now.begin(), now.end()), want);
    // Writing an empty fork keeps the blank one, so the file stays byte for byte the same.
    ASSERT_EQ(FSpWriteResourceFork(f, {}), noErr);
    now = Slurp(Side("doc"));
    EXPECT_EQ(std::vector<uint8_t>(now.begin(), now.end()), want);
}

// Sidecars whose size is a claim: a 1 TiB sparse file, an entry claiming
// half a gigabyte, a large resource fork.
TEST_F(MacFiles, HugeSidecarsAreReadInBoundedPieces)
{
    // Header with a zero 16-byte filler and the entry count; descriptors begin right after, at 26.
    auto header = [](uint16_t count) {
        std::string h = std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + std::string(16, '\0');
        h += char(count >> 8);
        h += char(count);
        return h;
    };
    auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    // Writes head, then extends the sidecar to 1 TiB without allocating blocks, so its size says
    // nothing about real content.
    auto sparse = [&](std::string const& name, std::string const& head) {
        Spit(Side(name), head);
        ASSERT_EQ(::truncate(Side(name).c_str(), off_t(1) << 40), 0);
    };
    FSSpec empty = NewFile("empty", "e");
    sparse("empty", header(0));
    FSSpec big = NewFile("bigentry", "b");
    // One entry 9 at 38, just past its descriptor at 26 + 12, claiming 512 MiB.
    sparse("bigentry", header(1) + be32(9) + be32(38) + be32(512u << 20));
    FSSpec fork = NewFile("bigfork", "f");
    // Finder information at 50 (26 + 2 × 12) for 32 bytes, then the fork at 82 claiming 0xFFFFFF00
    // bytes that the sparse tail supplies as zeros.
    sparse("bigfork", header(2) + be32(9) + be32(50) + be32(32) + be32(2) + be32(82) + be32(0xFFFFFF00u) + "TEXTttxt");

    SCatInfo ci;
    ASSERT_EQ(FSpGetCatInfo(empty, &ci), noErr);
    EXPECT_TRUE(ci.hasSidecar);
    // A sidecar with no entries is valid however large the file is.
    EXPECT_EQ(FSpCheckSidecar(empty), noErr);
    ASSERT_EQ(FSpGetCatInfo(big, &ci), noErr); // the item stays usable...
    std::string why;
    EXPECT_EQ(FSpCheckSidecar(big, &why), ioErr); // ...and the damage is told
    // The claimed entry size is rejected as too large rather than read into memory.
    EXPECT_NE(why.find("too large"), std::string::npos) << why;
    ASSERT_EQ(FSpGetCatInfo(fork, &ci), noErr);
    EXPECT_EQ(ci.type, FourCC("TEXT"));
    EXPECT_EQ(ci.rsrcLength, 0xFFFFFF00u);
    std::vector<uint8_t> rsrc;
    EXPECT_EQ(FSpReadFork(fork, true, rsrc), ioErr); // not held in memory
    int16_t ref = 0;
    ASSERT_EQ(FSpOpenRF(fork, fsRdPerm, &ref), noErr); // read in place instead
    long eof = 0;
    EXPECT_EQ(GetEOF(ref, &eof), noErr);
    EXPECT_EQ(eof, 0xFFFFFF00L);
    char buf[16] = {1};
    long count = 16;
    // Reading from the sparse region yields zeros; buf[0] started at 1 to prove it was
    // overwritten.
    EXPECT_EQ(FSRead(ref, &count, buf), noErr);
    EXPECT_EQ(count, 16);
    EXPECT_EQ(buf[0], 0);
    (void)FSClose(ref);

    std::map<std::string, uint64_t> listed;
    CDirReader dir;
    ASSERT_EQ(dir.Open(mDir), noErr);
    SDirEntry e;
    while (dir.Next(e) != errFSNoMoreItems)
        listed[e.diskName] = e.info.rsrcLength;
    // The listing reports fork lengths without reading forks: 0 for the damaged and the empty
    // sidecar, the claimed length for bigfork.
    EXPECT_EQ(listed, (std::map<std::string, uint64_t>{{"bigentry", 0}, {"bigfork", 0xFFFFFF00u}, {"empty", 0}}));

    // A real fork of a few megabytes survives a change of the Finder
    // information and reads back whole, through both ways.
    FSSpec g = NewFile("g", "g", FourCC("TEXT"), FourCC("ttxt"));
    // 3 MiB of a pattern that varies with each byte and each 4 KiB block, so shifted or misplaced
    // pieces do not compare equal.
    std::vector<uint8_t> bytes(3u << 20);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + i / 4096);
    ASSERT_EQ(FSpWriteResourceFork(g, bytes), noErr);
    FInfo fi;
    ASSERT_EQ(FSpGetFInfo(g, &fi), noErr);
    fi.fdFlags = 0x0100;
    // Changing the Finder information rewrites the sidecar, and the large fork must be carried
    // over intact.
    ASSERT_EQ(FSpSetFInfo(g, &fi), noErr);
    ASSERT_EQ(FSpReadFork(g, true, rsrc), noErr);
    EXPECT_TRUE(rsrc == bytes);
    ASSERT_EQ(FSpOpenRF(g, fsRdPerm, &ref), noErr);
    std::vector<uint8_t> streamed(bytes.size() + 10);
    count = long(streamed.size());
    // Asking for 10 bytes more than the fork holds returns all of it with eofErr.
    EXPECT_EQ(FSRead(ref, &count, streamed.data()), eofErr);
    EXPECT_EQ(size_t(count), bytes.size());
    streamed.resize(size_t(count));
    EXPECT_TRUE(streamed == bytes);
    (void)FSClose(ref);
    // Exchanging carries the deferred forks across.
    FSSpec h = NewFile("h", "h");
    ASSERT_EQ(FSpExchangeFiles(g, h), noErr);
    ASSERT_EQ(FSpReadFork(h, true, rsrc), noErr);
    EXPECT_TRUE(rsrc == bytes);
    ASSERT_EQ(FSpReadFork(g, true, rsrc), noErr);
    EXPECT_TRUE(rsrc.empty());
}

TEST(AppleDouble, DamagedInputIsRefused)
{
    std::vector<uint8_t> good = MacOSSidecar();
    // Copies good with bytes overwritten at a given offset.
    auto with = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
        return b;
    };
    // Offsets 0 and 4 are the first two header words, 24 the entry count, 26 + 4 the first
    // descriptor's offset, 26 + 12 the second descriptor's id made a duplicate 9, and 26 + 12 + 8
    // its length.
    struct {
        char const* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"AppleSingle magic", with(0, {0x00, 0x05, 0x16, 0x00})},
        {"unknown version", with(4, {0x00, 0x03, 0x00, 0x00})},
        {"too many entries", with(24, {0xFF, 0xFF})},
        {"entry past the end", with(26 + 12 + 8, {0x7F, 0xFF, 0xFF, 0xFF})},
        {"offset past the end", with(26 + 4, {0xFF, 0xFF, 0xFF, 0x00})},
        {"entry twice", with(26 + 12, {0, 0, 0, 9})},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1)},
    };
    for (auto const& c : cases) {
        CAppleDouble ad;
        std::string why;
        EXPECT_FALSE(ad.Decode(c.bytes.data(), c.bytes.size(), &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        // For every case a failed decode explains itself and leaves no entries behind.
        EXPECT_TRUE(ad.Entries().empty()) << c.what;
    }
}

// ---- Forks and the temporary folder ------------------------------------

TEST_F(MacFiles, ForkPositioningAndLengths)
{
    FSSpec f = NewFile("f", "0123456789");
    int16_t ref = 0;
    ASSERT_EQ(FSpOpenDF(f, fsRdWrPerm, &ref), noErr);
    long eof = 0;
    ASSERT_EQ(GetEOF(ref, &eof), noErr);
    EXPECT_EQ(eof, 10);
    // Three bytes back from the 10-byte end, so an 8-byte read gets "789" and eofErr.
    ASSERT_EQ(SetFPos(ref, fsFromLEOF, -3), noErr);
    char buf[8] = {};
    long n = 8;
    EXPECT_EQ(FSRead(ref, &n, buf), eofErr);
    EXPECT_EQ(std::string(buf, size_t(n)), "789");
    // Position 11 lies beyond the 10-byte end and is refused.
    EXPECT_EQ(SetFPos(ref, fsFromStart, 11), eofErr);
    // Truncate to 4 and write at 4, giving "0123ab" on disk.
    ASSERT_EQ(SetEOF(ref, 4), noErr);
    ASSERT_EQ(SetFPos(ref, fsFromStart, 4), noErr);
    n = 2;
    ASSERT_EQ(FSWrite(ref, &n, "ab"), noErr);
    ASSERT_EQ(FSClose(ref), noErr);
    EXPECT_EQ(Slurp(P("f")), "0123ab");
    // The reference number is no longer valid once closed.
    EXPECT_EQ(FSClose(ref), rfNumErr);

    // One writer at a time for a resource fork.
    int16_t r1 = 0, r2 = 0;
    ASSERT_EQ(FSpOpenRF(f, fsRdWrPerm, &r1), noErr);
    EXPECT_EQ(FSpOpenRF(f, fsRdWrPerm, &r2), opWrErr);
    ASSERT_EQ(FSClose(r1), noErr);
    EXPECT_FALSE(Exists(Side("f"))); // nothing was written
}

TEST_F(MacFiles, TemporaryFolderIsPrivate)
{
    // Saves XDG_CACHE_HOME so it can be restored at the end.
    std::string saved = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
    bool had = std::getenv("XDG_CACHE_HOME") != nullptr;
    ::setenv("XDG_CACHE_HOME", (mRoot + "/cache").c_str(), 1);
    ASSERT_EQ(::mkdir(P("cache").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(P("cache/fennelwright").c_str(), 0755), 0); // too open: tightened
    int16_t vol = 0;
    int32_t id = 0;
    // The temporary folder is tmp inside the app folder under the cache home, and both folders end
    // up at mode 0700.
    ASSERT_EQ(FindTemporaryFolder(&vol, &id), noErr);
    std::string path;
    ASSERT_EQ(GetDirPath(id, path), noErr);
    EXPECT_EQ(path, P("cache/fennelwright/tmp"));
    struct stat st;
    ::stat(P("cache/fennelwright").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link planted in place of our folder is refused.
    ::setenv("XDG_CACHE_HOME", (mRoot + "/cache2").c_str(), 1);
    ASSERT_EQ(::mkdir(P("cache2").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(P("cache/fennelwright").c_str(), P("cache2/fennelwright").c_str()), 0);
    EXPECT_NE(FindTemporaryFolder(&vol, &id), noErr);
    if (had)
        ::setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");
}

TEST(MacErrors, ErrnoMapsToTheResultCodesCallersExpect)
{
    struct {
        int err;
        OSErr code;
    } cases[] = {{ENOENT, fnfErr},    {EEXIST, dupFNErr},    {EACCES, permErr},        {EPERM, permErr},
                 {EROFS, wPrErr},     {ENOSPC, dskFulErr},   {ENAMETOOLONG, bdNamErr}, {ENOTEMPTY, fBsyErr},
                 {ENOTDIR, dirNFErr}, {EISDIR, notAFileErr}, {EXDEV, diffVolErr},      {EMFILE, tmfoErr},
                 {EIO, ioErr}};
    // Each errno value maps to the code listed; EACCES and EPERM both give permErr.
    for (auto const& c : cases)
        EXPECT_EQ(OSErrFromErrno(c.err), c.code) << c.err;
}

} // namespace
