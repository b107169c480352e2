/*
 * Exercises CPreferences against real files in a scratch folder per test. It covers first start,
 * round trips through SavePreferences and Startup, conversion of older formats, and refusal to
 * touch damaged, newer, FIFO or unwritable files. The helpers read and write raw bytes and
 * CResourceFile images, so a test can plant resources directly, start a fresh CPreferences on the
 * same path, and inspect its public members and the file left on disk. Alerts go to a scripted
 * sink held by the fixture, so each test can count the messages shown. Every test that builds a
 * CPreferences calls Startup on it before anything else.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "settings/Preferences.h"
#include "ScratchFolder.h"
#include "foundation/Log.h"

namespace fs = std::filesystem;

namespace {

// The three resource types the tests inspect directly. kConf holds the version at id -1 and
// numbered values such as TabWidth at id 7. kCfgL holds one login profile per id. kCfgT holds
// translator records of an older format, which an update removes.
constexpr OSType kConf = FourCC("Conf");
constexpr OSType kCfgL = FourCC("CfgL");
constexpr OSType kCfgT = FourCC("CfgT");

// Converts to std::string so gtest can compare and print the value; a null CString prints as
// "<null>", which keeps it apart from an empty string in failure output.
std::string Str(CString const& s)
{
    return s.IsNull() ? std::string("<null>") : std::string(s.c_str());
}

// Reads the whole file as bytes. A missing file gives an empty vector, because the stream's buffer
// is not open and the iterator starts at end of stream.
std::vector<uint8_t> ReadBytes(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    // The braces build the default end-of-stream iterator, so the copy runs to the end of the
    // file.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(std::string const& path, std::vector<uint8_t> const& bytes)
{
    // Makes the parent folders so a test can plant a file before CPreferences has created its
    // folder; trunc drops any earlier, longer contents.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ASSERT_EQ in a void helper only returns from this helper, not from the calling test, so a failed
// encode is reported and nothing is written.
void WriteResources(std::string const& path, CResourceFile const& rf)
{
    std::vector<uint8_t> bytes;
    ASSERT_EQ(rf.Encode(bytes), noErr);
    WriteBytes(path, bytes);
}

// EXPECT_EQ records a failed decode but still returns rf, so callers must assert on what Get
// finds.
CResourceFile ReadResources(std::string const& path)
{
    CResourceFile rf;
    auto bytes = ReadBytes(path);
    EXPECT_EQ(rf.Decode(bytes.data(), bytes.size()), noErr);
    return rf;
}

// Two bytes, high byte first: 4 gives {0, 4} and 0x0100 gives {1, 0}.
std::vector<uint8_t> BE16(int v)
{
    return {uint8_t(v >> 8), uint8_t(v)};
}

// A byte string with its terminating NUL, the form of the format 0 fields planted below; "" gives
// just {0}.
std::vector<uint8_t> CStr(char const* s)
{
    std::vector<uint8_t> v(s, s + std::strlen(s));
    v.push_back(0);
    return v;
}

// Every test gets its own folder; nothing else is written.
class PreferencesTest : public ::testing::Test {
protected:
    // mPath lies two folders below the scratch folder and does not exist yet, so Startup must
    // create both the folders and the file.
    void SetUp() override
    {
        ASSERT_TRUE(mScratch.Ok());
        mDir = mScratch.Path();
        mPath = mDir + "/config/fennelwright/Fennelwright";
    }

    fwtest::CScratchFolder mScratch{"fw-prefs"};

    // Lists the preferences folder sorted, so tests can compare exact vectors and the plain name
    // sorts before any longer name that starts with it. It throws filesystem_error if the folder
    // is missing.
    std::vector<std::string> FilesInFolder() const
    {
        std::vector<std::string> names;
        for (auto const& e : fs::directory_iterator(fs::path(mPath).parent_path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string mDir;
    std::string mPath;
    CScriptedAlertSink mAlerts;
    // mAlerts is declared before mQuiet, so it is built before its address is taken and outlives
    // mQuiet. The alerts Startup raises are then recorded in mAlerts.
    StAlertSink mQuiet{&mAlerts};
};

TEST_F(PreferencesTest, DefaultPathFollowsXdg)
{
    // The environment is process-wide and outlives this test, so the old value is saved and
    // restored below.
    char const* old = getenv("XDG_CONFIG_HOME");
    std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
    EXPECT_EQ(CPreferences::DefaultPath(), "/x/cfg/fennelwright/Fennelwright");
    setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored
    // The fallback ends in .config under the home folder; rfind only checks that the suffix
    // appears somewhere.
    EXPECT_NE(CPreferences::DefaultPath().rfind("/.config/fennelwright/Fennelwright"), std::string::npos);
    // Restores the earlier state, unsetting the variable if it was not set before.
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

TEST_F(PreferencesTest, FirstStartWritesThePrivateDefaults)
{
    CPreferences prefs(mPath);
    // With no file present, Startup succeeds and shows no alert.
    EXPECT_TRUE(prefs.Startup());
    EXPECT_TRUE(mAlerts.Shown().empty());

    struct stat st;
    ASSERT_EQ(stat(mPath.c_str(), &st), 0);
    // The file is readable and writable only by its owner, and the folder is open only to its
    // owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(fs::path(mPath).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"Fennelwright"}); // no temporary left

    // Built-in defaults for a first start, with exactly one login profile.
    EXPECT_EQ(prefs.mValues.tabWidth, 4);
    EXPECT_EQ(prefs.mValues.commentCopyMode, 1);
    EXPECT_EQ(prefs.mValues.iconSize, 16);
    EXPECT_EQ(prefs.mValues.splashTime, 300);
    EXPECT_EQ(prefs.mValues.commentTextEncoding, -1);
    EXPECT_TRUE(prefs.SearchDirection());
    EXPECT_EQ(prefs.mProfiles.Count(), 1);

    // The loaded typers are compared with a set built from the shipped text through their string
    // form, so both order and fields must match.
    CFileTyperSet shipped;
    shipped.AddFromText(DefaultTyperText());
    EXPECT_EQ(Str(FileTypersToString(prefs.mTypers.mTranslators)), Str(FileTypersToString(shipped.mTranslators)));
    EXPECT_EQ(Str(FileTypersToString(prefs.mTypers.mIgnoreFilters)), Str(FileTypersToString(shipped.mIgnoreFilters)));

    CResourceFile rf = ReadResources(mPath);
    ASSERT_NE(rf.Get(kConf, -1), nullptr);
    // The version resource holds format 4, the format this code writes; other tests plant 0, 2 and
    // 3 as older and 5 as newer.
    EXPECT_EQ(rf.Get(kConf, -1)->data, BE16(4));
    ASSERT_NE(rf.Get(kConf, 7), nullptr);
    EXPECT_EQ(rf.Get(kConf, 7)->name, "TabWidth");
    EXPECT_NE(rf.Get(kCfgL, 0), nullptr);
    EXPECT_EQ(rf.Get(kCfgT, 1), nullptr); // no older-format runs in a new file
}

TEST_F(PreferencesTest, EverythingSurvivesASaveAndAReload)
{
    {
        // The block ends this object's life before a second one reads the path, so every value
        // checked below must come from disk.
        CPreferences prefs(mPath);
        ASSERT_TRUE(prefs.Startup());
        prefs.mValues.tabWidth = 8;
        prefs.mValues.commentCopyMode = 0;
        prefs.mValues.iconSize = 12;
        prefs.mValues.commentTextEncoding = 0x0500;
        prefs.SearchDirection(false);
        prefs.SetCVSOption(1, true);
        prefs.mTypers.Clear();
        // Each line is one typer. The reload expects the patterns *,v and "a, b", which shows that
        // a comma inside a pattern survives.
        prefs.mTypers.AddFromText(CString("2,Im + Ex,,-kb,DF,*********,v\n2,Filter,D,********a, b\n"));
        prefs.mProfiles.clear();
        auto* p = new CLoginProfile;
        p->SetDescription(CString("anon@cvs.example.org"));
        p->SetHost(CString("cvs.example.org"));
        p->SetRoot(CString("/cvsroot"));
        p->SetUser(CString("anon"));
        p->SetPassword(CString("secret"));
        prefs.mProfiles.insert(p);
        ASSERT_TRUE(prefs.SavePreferences());
        // PutSetting and SaveComment come after SavePreferences and nothing is saved later, so
        // each must write the file itself.
        ASSERT_TRUE(prefs.PutSetting(kSettingLastProfile, 3));
        // The comment holds a high byte and a carriage return, and both must come back unchanged.
        ASSERT_TRUE(prefs.SaveComment(std::string("Fixed the \x8E"
                                                  "clair.\rSecond line")));
    }
    CPreferences again(mPath);
    ASSERT_TRUE(again.Startup());
    EXPECT_EQ(again.mValues.tabWidth, 8);
    EXPECT_EQ(again.mValues.commentCopyMode, 0);
    EXPECT_EQ(again.mValues.iconSize, 12);
    EXPECT_EQ(again.mValues.commentTextEncoding, 0x0500);
    EXPECT_FALSE(again.SearchDirection());
    EXPECT_FALSE(again.CVSOption(0));
    EXPECT_TRUE(again.CVSOption(1));
    ASSERT_EQ(again.mTypers.mTranslators.Count(), 1);
    EXPECT_EQ(Str(again.mTypers.mTranslators[0]->mPattern), "*,v");
    ASSERT_EQ(again.mTypers.mIgnoreFilters.Count(), 1);
    EXPECT_EQ(Str(again.mTypers.mIgnoreFilters[0]->mPattern), "a, b");
    ASSERT_EQ(again.mProfiles.Count(), 1);
    EXPECT_EQ(Str(again.mProfiles[0]->Password()), "secret");
    EXPECT_EQ(again.GetSetting(kSettingLastProfile, 0), 3);
    // A setting that was never stored returns the default passed by the caller.
    EXPECT_EQ(again.GetSetting(kSettingInspectorTab, 1), 1);
    EXPECT_EQ(again.LoadComment().value_or("<none>"), "Fixed the \x8E"
                                                      "clair.\rSecond line");
    // Saving nullopt removes the comment, so a later load finds none.
    EXPECT_TRUE(again.SaveComment(std::nullopt));
    EXPECT_FALSE(again.LoadComment().has_value());
}

TEST_F(PreferencesTest, StoredValuesAreReadCarefully)
{
    CPreferences first(mPath);
    ASSERT_TRUE(first.Startup());
    CResourceFile rf = ReadResources(mPath);
    rf.Put(kConf, 1000, "CVS Command Option", BE16(0x0100)); // only the low byte counts
    rf.Put(kConf, 1001, "CVS Command Option", BE16(0x0001));
    // A stored search option of 1 reads as SearchDirection false; the default is true.
    rf.Put(kConf, 15, "Search Options", BE16(1));
    rf.Put(kConf, 7, "TabWidth", {0, 0, 9});            // wrong size: the default
    rf.Put(FourCC("GSet"), 2, "Setting", {1, 2});       // wrong size: the default
    rf.Put(kCfgL, 1, "Login Profile", {0, 9, 1, 2, 3}); // unreadable profile record
    // Two filter lines, of which only one loads, as counted below. After saving, the file holds
    // the first line, then the appended filter, then the second line, so a line that cannot be
    // read keeps its text and its place.
    std::string filters = "2,Filter,I,********a\n2,Filter,Q,********b\n";
    rf.Put(kConf, 21, "Ignore Filters", std::vector<uint8_t>(filters.begin(), filters.end()));
    WriteResources(mPath, rf);

    CPreferences prefs(mPath);
    ASSERT_TRUE(prefs.Startup());
    EXPECT_FALSE(prefs.CVSOption(0));
    EXPECT_TRUE(prefs.CVSOption(1));
    EXPECT_FALSE(prefs.SearchDirection());
    EXPECT_EQ(prefs.mValues.tabWidth, 4);
    // The setting record of the wrong size gives the caller's default rather than a partial value.
    EXPECT_EQ(prefs.GetSetting(kSettingLastProfile, 7), 7);
    // The unreadable record at id 1 is not counted; only the profile from the first start remains.
    EXPECT_EQ(prefs.mProfiles.Count(), 1);
    ASSERT_EQ(prefs.mTypers.mIgnoreFilters.Count(), 1);
    // What could not be read is written back, not lost.
    prefs.mTypers.mIgnoreFilters.append(new CFileTyper(CString("c"), 0, 0, kFTDisplayFilter));
    ASSERT_TRUE(prefs.SavePreferences());
    CResourceFile after = ReadResources(mPath);
    ASSERT_NE(after.Get(kCfgL, 1), nullptr);
    // The unreadable profile record is written back with its bytes unchanged.
    EXPECT_EQ(after.Get(kCfgL, 1)->data, (std::vector<uint8_t>{0, 9, 1, 2, 3}));
    auto const& f = after.Get(kConf, 21)->data;
    EXPECT_EQ(std::string(f.begin(), f.end()), "2,Filter,I,********a\n2,Filter,D,********c\n2,Filter,Q,********b\n");

    // A remembered profile index past the list names the first profile.
    ASSERT_TRUE(prefs.PutSetting(kSettingLastProfile, 5));
    EXPECT_EQ(prefs.LastProfileIndex(), 0);
}

// A hand-edited or damaged profile is refused with the reason; the other
// profiles load and the refused record is written back as it was.
TEST_F(PreferencesTest, ProfilesTheEditorWouldRefuseAreNotUsed)
{
    CPreferences first(mPath);
    ASSERT_TRUE(first.Startup());
    CResourceFile rf = ReadResources(mPath);
    // Builds a valid SSH2 profile, lets change alter it, and returns the exported bytes that
    // Startup will read.
    auto profile = [](char const* description, auto change) {
        CLoginProfile p;
        p.SetDescription(description);
        p.SetHost("cvs.example.org");
        p.SetRoot("/cvsroot");
        p.SetUser("anna");
        p.SetLoginMethod(kLoginSSH2);
        change(p);
        return p.Export();
    };
    std::vector<uint8_t> const dashed = profile("dashed", [](CLoginProfile& p) {
        p.SetUseDefaultCVSCommand(false);
        p.SetCVSCommand("-oProxyCommand=touch /tmp/marker");
    });
    std::vector<uint8_t> const noBuffer = profile("no buffer", [](CLoginProfile& p) { p.SetBufferSize(0); });
    std::vector<uint8_t> const noThroughput = profile("no throughput", [](CLoginProfile& p) {
        p.SetHaveThroughputLimit(true);
        p.SetThroughputLimit(0);
    });
    rf.Put(kCfgL, 0, "Login Profile", dashed);
    rf.Put(kCfgL, 1, "Login Profile", profile("good", [](CLoginProfile&) {}));
    rf.Put(kCfgL, 2, "Login Profile", noBuffer);
    rf.Put(kCfgL, 3, "Login Profile", noThroughput);
    WriteResources(mPath, rf);

    // The global console is swapped so the refusal messages can be read. It is restored before
    // ASSERT_TRUE, so a failed assertion cannot leave gConsoleP pointing at this local.
    CConsole console;
    CConsole* const oldConsole = gConsoleP;
    gConsoleP = &console;
    CPreferences prefs(mPath);
    bool const started = prefs.Startup();
    gConsoleP = oldConsole;
    ASSERT_TRUE(started);
    // Of the four records, only the one at id 1 passes the checks.
    ASSERT_EQ(prefs.mProfiles.Count(), 1);
    EXPECT_EQ(Str(prefs.mProfiles[0]->Description()), "good");
    std::string log;
    for (unsigned long i = 0; i < console.Count(); ++i)
        log += console.EntryText(i) + "\n";
    // Each message names the record's id and the reason it was refused.
    for (char const* why : {"Login profile 0 of the preferences cannot be used; it is kept as it is but not used. "
                            "The CVS command begins with \xD2-\xD3.",
                            "Login profile 2 of the preferences cannot be used; it is kept as it is but not used. "
                            "Its transfer buffer size of 0 bytes is not between 1024 and 65535 bytes.",
                            "Login profile 3 of the preferences cannot be used; it is kept as it is but not used. "
                            "Its throughput limit of 0 bytes per second is below 1024 bytes per second."})
        EXPECT_NE(log.find(why), std::string::npos) << why << "\nin:\n" << log;

    ASSERT_TRUE(prefs.SavePreferences());
    CResourceFile after = ReadResources(mPath);
    std::vector<std::vector<uint8_t>> kept;
    // After the save, the three refused records sit at ids 1 to 3 in their original order, byte
    // for byte.
    for (int16_t id = 1; id <= 3; ++id)
        if (auto* r = after.Get(kCfgL, id))
            kept.push_back(r->data);
    EXPECT_EQ(kept, (std::vector<std::vector<uint8_t>>{dashed, noBuffer, noThroughput}));
}

TEST_F(PreferencesTest, DamagedFilesAreSetAsideNeverOverwritten)
{
    CPreferences good(mPath);
    ASSERT_TRUE(good.Startup());
    std::vector<uint8_t> valid = ReadBytes(mPath);
    // The first half of a valid file.
    std::vector<uint8_t> truncated(valid.begin(), valid.begin() + static_cast<long>(valid.size() / 2));
    // Bytes that are not a resource file at all.
    std::vector<uint8_t> garbage = {'h', 'e', 'l', 'l', 'o', '\n'};
    std::vector<uint8_t> badMap = valid;
    badMap[7] ^= 0x40; // map offset points past the end
    CResourceFile rf = ReadResources(mPath);
    // A file that decodes but whose version resource has three bytes instead of two.
    rf.Put(kConf, -1, "Version", {0, 4, 0}); // a version resource of the wrong size
    std::vector<uint8_t> badVersion;
    ASSERT_EQ(rf.Encode(badVersion), noErr);
    // Each round starts with no folder, so files left by the previous round are not counted.
    for (auto const& bytes : {truncated, garbage, badMap, badVersion}) {
        fs::remove_all(fs::path(mPath).parent_path());
        WriteBytes(mPath, bytes);
        mAlerts.Forget();

        CPreferences prefs(mPath);
        // Startup fails with exactly one alert and keeps the defaults in memory.
        EXPECT_FALSE(prefs.Startup());
        ASSERT_EQ(mAlerts.Shown().size(), 1u);
        EXPECT_NE(mAlerts.Shown()[0].second.find("could not be read"), std::string::npos);
        EXPECT_EQ(prefs.mValues.tabWidth, 4);
        EXPECT_GT(prefs.mTypers.mTranslators.Count(), 0);
        // The damaged file is kept byte for byte beside a fresh one.
        auto names = FilesInFolder();
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0], "Fennelwright");
        // rfind with position 0 tests for a prefix: the damaged file is renamed to this name plus
        // a suffix.
        EXPECT_EQ(names[1].rfind("Fennelwright.unreadable-", 0), 0u);
        EXPECT_EQ(ReadBytes(fs::path(mPath).parent_path() / names[1]), bytes);
        // The fresh file written in place of the damaged one starts without trouble.
        CPreferences fresh(mPath);
        EXPECT_TRUE(fresh.Startup());
    }
}

TEST_F(PreferencesTest, AFifoAtThePathNeitherBlocksNorIsReplaced)
{
    fs::create_directories(fs::path(mPath).parent_path());
    ASSERT_EQ(mkfifo(mPath.c_str(), 0600), 0);
    CPreferences prefs(mPath);
    // Startup runs on another thread, so an open that blocks on the FIFO shows up as a timeout
    // instead of hanging the test.
    auto started = std::async(std::launch::async, [&] { return prefs.Startup(); });
    if (started.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        do { // let each blocked open go, so that the test itself ends
            // A nonblocking open for writing succeeds only while a reader waits, and that releases
            // the reader; with no reader it fails and the loop tries again.
            int unblock = open(mPath.c_str(), O_WRONLY | O_NONBLOCK);
            if (unblock >= 0)
                close(unblock);
        } while (started.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready);
        FAIL() << "start-up blocked on the FIFO";
    }
    EXPECT_FALSE(started.get());
    ASSERT_EQ(mAlerts.Shown().size(), 1u);
    EXPECT_NE(mAlerts.Shown()[0].second.find("not a plain file"), std::string::npos);
    EXPECT_EQ(prefs.mValues.tabWidth, 4);
    EXPECT_GT(prefs.mTypers.mTranslators.Count(), 0);
    // Saving is refused as well, so the FIFO is neither opened for writing nor replaced.
    EXPECT_FALSE(prefs.SavePreferences());
    struct stat st;
    // lstat inspects the path itself, so it is shown to still be the FIFO.
    ASSERT_EQ(lstat(mPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"Fennelwright"});
}

TEST_F(PreferencesTest, NewerFilesAreLeftAlone)
{
    CPreferences first(mPath);
    ASSERT_TRUE(first.Startup());
    CResourceFile rf = ReadResources(mPath);
    // Version 5 is above the format this code writes, so the whole file is left alone.
    rf.Put(kConf, -1, "Version", BE16(5));
    rf.Put(kConf, 7, "TabWidth", BE16(2));
    rf.Put(FourCC("NeWr"), 0, "Something new", {1, 2, 3});
    WriteResources(mPath, rf);
    std::vector<uint8_t> before = ReadBytes(mPath);

    CPreferences prefs(mPath);
    EXPECT_FALSE(prefs.Startup());
    ASSERT_EQ(mAlerts.Shown().size(), 1u);
    EXPECT_NE(mAlerts.Shown()[0].second.find("newer version"), std::string::npos);
    EXPECT_EQ(prefs.mValues.tabWidth, 4); // the defaults for this run
    // After this refusal every write call returns false, and the file bytes stay as they were.
    EXPECT_FALSE(prefs.Writable());
    EXPECT_FALSE(prefs.SavePreferences());
    EXPECT_FALSE(prefs.PutSetting(1, 2));
    EXPECT_FALSE(prefs.SaveComment(std::string("x")));
    EXPECT_FALSE(prefs.PutResource(FourCC("WGeo"), 1, "Window Geometry", std::vector<uint8_t>(8, 1)));
    EXPECT_EQ(ReadBytes(mPath), before);
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"Fennelwright"});
}

TEST_F(PreferencesTest, AFailedSaveLeavesThePreviousFileWhole)
{
    CPreferences prefs(mPath);
    ASSERT_TRUE(prefs.Startup());
    std::vector<uint8_t> before = ReadBytes(mPath);

    // Make the new file larger than the file size limit lets us write.
    for (int i = 0; i < 200; ++i)
        prefs.mTypers.mIgnoreFilters.append(
            new CFileTyper(CString(("pattern-number-" + std::to_string(i)).c_str()), 0, 0, kFTImportFilter));
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit lim = old;
    // The limit is only a little above the current size, and the 200 added filters push the
    // encoded file past it.
    lim.rlim_cur = before.size() + 64;
    // SIGXFSZ would end the process by default, so it is ignored and the oversized write fails
    // with an error instead.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    bool saved = prefs.SavePreferences();
    // The limit and the handler are restored before any assertion, so a failure cannot leave them
    // changed for later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadBytes(mPath), before);
    // No temporary file is left behind after the failed write.
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"Fennelwright"});
    EXPECT_TRUE(prefs.SavePreferences()); // and works again once there is room
    EXPECT_NE(ReadBytes(mPath), before);
}

TEST_F(PreferencesTest, AFormat0FileIsUpdatedNotReplaced)
{
    // Only a user, a server and a root, and one old translator.
    CResourceFile rf;
    rf.Add(kConf, 3, "User", CStr("joe"));
    rf.Add(kConf, 4, "Server", CStr("cvs.example.org"));
    rf.Add(kConf, 8, "Root", CStr("/home/cvs"));
    // The old translator record is a four-character type, then a four-character creator, then the
    // NUL-terminated pattern, as checked at 450-451.
    std::vector<uint8_t> old = {'T', 'E', 'X', 'T', 'M', 'P', 'S', ' '};
    for (char c : std::string("*.p"))
        old.push_back(uint8_t(c));
    old.push_back(0);
    rf.Add(kConf, 100, "Translator", old);
    WriteResources(mPath, rf);
    std::vector<uint8_t> original = ReadBytes(mPath);

    CPreferences prefs(mPath);
    EXPECT_TRUE(prefs.Startup());
    ASSERT_EQ(prefs.mProfiles.Count(), 1);
    CLoginProfile const& p = *prefs.mProfiles[0];
    // With no description stored, one is built from the user, the server and the root.
    EXPECT_EQ(Str(p.Description()), "joe@cvs.example.org, /home/cvs");
    EXPECT_EQ(Str(p.Host()), "cvs.example.org");
    EXPECT_EQ(Str(p.User()), "joe");
    EXPECT_EQ(Str(p.Root()), "/home/cvs");
    EXPECT_EQ(p.LoginMethod(), kLoginPserver);
    EXPECT_EQ(p.Port(true), 2401);
    EXPECT_TRUE(p.UseDefaultPort());
    EXPECT_EQ(p.TimeOut(), 20);
    EXPECT_EQ(p.BufferSize(), 4096);
    EXPECT_EQ(prefs.mValues.splashTime, 300);
    EXPECT_EQ(prefs.mValues.tabWidth, 4);

    // The user's translator ends the list; the defaults come first.
    ASSERT_GT(prefs.mTypers.mTranslators.Count(), 1);
    CFileTyper const& last = *prefs.mTypers.mTranslators[prefs.mTypers.mTranslators.Count() - 1];
    EXPECT_EQ(Str(last.mPattern), "*.p");
    EXPECT_EQ(last.mKind, kFTExportTranslator);
    EXPECT_EQ(last.mType, FourCC("TEXT"));
    EXPECT_EQ(last.mCreator, FourCC("MPS "));
    EXPECT_GT(prefs.mTypers.mIgnoreFilters.Count(), 0);

    CResourceFile now = ReadResources(mPath);
    // The file is rewritten as format 4, with the old numbered values and the translator record
    // removed.
    EXPECT_EQ(now.Get(kConf, -1)->data, BE16(4));
    EXPECT_EQ(now.Get(kConf, 3), nullptr);
    EXPECT_EQ(now.Get(kConf, 100), nullptr);
    EXPECT_EQ(now.CountResources(kCfgT), 0u);
    // The original file is kept beside it, byte for byte, under the .v0.bak suffix.
    EXPECT_EQ(ReadBytes(mPath + ".v0.bak"), original);
}

TEST_F(PreferencesTest, AnUpdateWhoseBackupCannotBeWrittenChangesNothing)
{
    CResourceFile rf;
    rf.Add(kConf, 3, "User", CStr("joe"));
    rf.Add(kConf, 4, "Server", CStr("cvs.example.org"));
    rf.Add(kConf, 8, "Root", CStr("/home/cvs"));
    WriteResources(mPath, rf);
    std::vector<uint8_t> original = ReadBytes(mPath);
    // The file must be larger than the 64-byte limit set below, so writing either the update or a
    // backup would be cut short.
    ASSERT_GT(original.size(), 64u);

    // The disk takes only the first bytes of any file written.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 64;
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    {
        CPreferences prefs(mPath);
        // The result is not checked; only what is left on disk matters here.
        prefs.Startup();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    // The failed backup stops the update before anything is written, and no partial backup
    // remains.
    EXPECT_EQ(ReadBytes(mPath), original);
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"Fennelwright"});
}

TEST_F(PreferencesTest, Format3TranslatorsMeltIntoTheDefaults)
{
    // Exports a typer in the older binary record form, which the kCfgT resources hold.
    auto bin = [](CFileTyper const& t) { return t.ExportToBinary(); };
    CResourceFile rf;
    rf.Add(kConf, -1, "Version", BE16(3));
    rf.Add(kConf, 7, "TabWidth", BE16(3));
    // User translators 0-1, gap, default translators 3-4, gap, filters 6.
    rf.Add(kCfgT, 0, "File Translation",
           bin(CFileTyper(CString("*.c"), 0, FourCC("TEXT"), kSFDataFork, kKWKeyValue, 1, kFTImportTranslator)));
    rf.Add(kCfgT, 1, "File Translation",
           bin(CFileTyper(CString("*.z"), 0, 0, kSFDataFork, kKWBinary, 1, kFTImportTranslator)));
    rf.Add(kCfgT, 3, "File Translation",
           bin(CFileTyper(CString("*.h"), 0, 0, kSFDataFork, 0, kLSUnix, kFTExportTranslator)));
    rf.Add(kCfgT, 4, "File Translation",
           bin(CFileTyper(CString("*.c"), 0, FourCC("TEXT"), kSFDataFork, 0, kLSMacOS, kFTExportTranslator)));
    rf.Add(kCfgT, 6, "File Translation", bin(CFileTyper(CString("*.o"), 0, 0, kFTImportFilter)));
    WriteResources(mPath, rf);

    CPreferences prefs(mPath);
    ASSERT_TRUE(prefs.Startup());
    EXPECT_EQ(prefs.mValues.tabWidth, 3);
    // The two *.c records merge into one entry marked Im + Ex, keeping the import's keyword mode
    // and the export's Mac OS line setting, and *.o moves to the ignore filters.
    EXPECT_EQ(Str(FileTypersToString(prefs.mTypers.mTranslators)), "2,Export,Unix,,,*********.h\n"
                                                                   "2,Im + Ex,Mac OS,-kkv,DF,****TEXT*.c\n"
                                                                   "2,Import,,-kb,DF,*********.z\n");
    EXPECT_EQ(Str(FileTypersToString(prefs.mTypers.mIgnoreFilters)), "2,Filter,I,*********.o\n");
    // The older translator records are removed once they have been merged.
    EXPECT_EQ(ReadResources(mPath).CountResources(kCfgT), 0u);
}

TEST_F(PreferencesTest, Format2ProfilesAreConverted)
{
    // An older profile record: fields at 2-12, flags byte at 16 (password
    // saved), seven strings from 18.
    std::vector<uint8_t> v0 = {0, 0, 0x10, 0, 0, 30, 0x09, 0x61, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0};
    for (char const* s : {"old", "host", "/root", "me", "pw", "", ""}) {
        auto c = CStr(s);
        v0.insert(v0.end(), c.begin(), c.end());
    }
    CResourceFile rf;
    rf.Add(kConf, -1, "Version", BE16(2));
    rf.Add(kConf, 7, "TabWidth", BE16(4));
    rf.Add(kCfgL, 0, "Login Profile", v0);
    rf.Add(kCfgL, 1, "Login Profile", {0, 0, 1}); // cannot be converted
    WriteResources(mPath, rf);

    CPreferences prefs(mPath);
    ASSERT_TRUE(prefs.Startup());
    ASSERT_EQ(prefs.mProfiles.Count(), 1);
    // The converted record supplies the description and the saved password.
    EXPECT_EQ(Str(prefs.mProfiles[0]->Description()), "old");
    EXPECT_EQ(Str(prefs.mProfiles[0]->Password()), "pw");
    EXPECT_EQ(prefs.mProfiles[0]->TimeOut(), 30);
    EXPECT_EQ(prefs.mValues.splashTime, 300); // not set by a format 2 file: the default
    // The record that could not be converted is still there.
    EXPECT_NE(ReadResources(mPath).Get(kCfgL, 1), nullptr);
}

TEST_F(PreferencesTest, ALinkedFileIsReadAndReplacedWhereItPoints)
{
    std::string target = mDir + "/dotfiles/Fennelwright";
    {
        // A preferences file at another location, saved with tabWidth 6.
        CPreferences elsewhere(target);
        ASSERT_TRUE(elsewhere.Startup());
        elsewhere.mValues.tabWidth = 6;
        ASSERT_TRUE(elsewhere.SavePreferences());
    }
    fs::create_directories(fs::path(mPath).parent_path());
    // The expected path is made a symbolic link to that file.
    fs::create_symlink(target, mPath);
    CPreferences prefs(mPath);
    ASSERT_TRUE(prefs.Startup());
    EXPECT_EQ(prefs.mValues.tabWidth, 6);
    prefs.mValues.tabWidth = 7;
    ASSERT_TRUE(prefs.SavePreferences());
    // The save replaces the file the link points to and leaves the link itself in place.
    EXPECT_TRUE(fs::is_symlink(mPath));
    CPreferences viaTarget(target);
    ASSERT_TRUE(viaTarget.Startup());
    // Reading the target directly shows the value saved through the link.
    EXPECT_EQ(viaTarget.mValues.tabWidth, 7);
}

TEST_F(PreferencesTest, WindowResourcesAndSettingsKeepOtherResources)
{
    CPreferences prefs(mPath);
    ASSERT_TRUE(prefs.Startup());
    std::vector<uint8_t> rect = {0, 10, 0, 20, 1, 0, 2, 0};
    // A resource of a type CPreferences does not itself use is stored under its own id.
    ASSERT_TRUE(prefs.PutResource(FourCC("WGeo"), 5, "Window Geometry", rect));
    ASSERT_TRUE(prefs.PutSetting(kSettingInspectorTab, -2));
    // A full save afterwards must keep the resource and the setting written just before it.
    ASSERT_TRUE(prefs.SavePreferences());
    EXPECT_EQ(prefs.GetResource(FourCC("WGeo"), 5).value_or(std::vector<uint8_t>{}), rect);
    // An id that was never stored gives nullopt.
    EXPECT_FALSE(prefs.GetResource(FourCC("WGeo"), 6).has_value());
    // Negative setting values come back unchanged.
    EXPECT_EQ(prefs.GetSetting(kSettingInspectorTab, 1), -2);
}

} // namespace
