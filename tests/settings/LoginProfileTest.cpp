/*
 * Checks the login profile: its defaults and the values it derives from the method and port
 * settings, and its binary record, covering export, validating import and conversion from the
 * older layout. Further tests cover lookup of a sandbox's profile in a sorted list and the editor
 * functions that turn typed fields into a profile and back. Records are made with Export and then
 * edited byte by byte. The offsets touched are those of the exported header: version at 1, buffer
 * size at 2–3 (big-endian), method at 9, compression level at 11, throughput limit at 12–13 and
 * flag bits at 14. Refusals are checked by a part of their text and by the profile staying as it
 * was.
 */
#include "settings/LoginProfile.h"

#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Keeps embedded NULs, so a literal built with an explicit length compares with Export's bytes.
std::vector<unsigned char> Bytes(std::string const& s)
{
    return std::vector<unsigned char>(s.begin(), s.end());
}

// Starts from the new-profile defaults checked below and sets only the four connection texts.
CLoginProfile Pserver(char const* description, char const* host, char const* root = "/cvsroot",
                      char const* user = "anon")
{
    CLoginProfile p;
    p.SetDescription(description);
    p.SetHost(host);
    p.SetRoot(root);
    p.SetUser(user);
    return p;
}

TEST(LoginProfile, NewProfileDefaultsAndDerivedValues)
{
    CLoginProfile p;
    EXPECT_EQ(p.LoginMethod(), kLoginPserver);
    EXPECT_STREQ(p.LoginTypeString(), "Pserver");
    EXPECT_EQ(p.Port(false), 2401);
    EXPECT_TRUE(p.UseDefaultPort());
    EXPECT_EQ(p.BufferSize(), 4000);
    EXPECT_EQ(p.TimeOut(), 20);
    EXPECT_EQ(p.PasswordMode(), kPasswordPrefs);
    EXPECT_FALSE(p.HaveThroughputLimit());
    EXPECT_EQ(p.CompressionLevel(), 0);
    EXPECT_EQ(p.CVSCommand(false), "cvs");
    // A Pserver profile in kPasswordPrefs mode is incomplete until it has a password.
    EXPECT_FALSE(p.ConnectionComplete()); // needs a password

    p = Pserver("x", "cvs.example.org");
    p.SetPort(3000);
    // With the default port on, the stored 3000 is ignored and the info string shows Pserver's
    // 2401.
    EXPECT_EQ(p.InfoString(), "anon@cvs.example.org:2401:/cvsroot");
    p.SetUseDefaultPort(false);
    EXPECT_EQ(p.InfoString(), "anon@cvs.example.org:3000:/cvsroot");
    p.SetLoginMethod(kLoginSSH2);
    p.SetUseDefaultPort(true);
    // Port(false) gives the effective port, SSH2's default 22. Port(true) gives the stored 3000.
    EXPECT_EQ(p.Port(false), 22);
    EXPECT_EQ(p.Port(true), 3000);

    p.SetLoginMethod(kLoginLocal);
    p.SetRoot("/r");
    p.SetUseDefaultPort(false);
    // Local reports port 0 even with a custom port chosen, and its info string drops user and
    // host.
    EXPECT_EQ(p.Port(false), 0);
    EXPECT_EQ(p.InfoString(), "local:/r");
    // Local's default command is a full path, unlike Pserver's plain "cvs". Local needs no
    // password, so the profile is already complete.
    EXPECT_EQ(p.CVSCommand(false), "/usr/bin/cvs");
    EXPECT_TRUE(p.ConnectionComplete());
    p.SetUseDefaultCVSCommand(false);
    p.SetCVSCommand("/opt/cvs");
    EXPECT_EQ(p.CVSCommand(false), "/opt/cvs");
    p.SetCVSCommand("");
    // An empty custom command falls back to the method's default.
    EXPECT_EQ(p.CVSCommand(false), "/usr/bin/cvs");
    p.SetLoginMethod(9);
    // A method outside the known set gets a marker text instead of a type name.
    EXPECT_STREQ(p.LoginTypeString(), "***bad login type***");

    // The free InfoString takes port 0 as Local and ignores host and user.
    EXPECT_EQ(InfoString("h", 0, "/r", "u"), "local:/r");
    EXPECT_EQ(InfoString("h", 22, "/r", "u"), "u@h:22:/r");
}

TEST(LoginProfile, ExportWritesTheRecordByteForByteAndImportReadsItBack)
{
    CLoginProfile p = Pserver("anon@cvs.example.org", "cvs.example.org");
    p.SetPassword("secret");
    const std::vector<unsigned char> bytes = p.Export();
    // A 16-byte header is followed by six NUL-terminated strings: description, host, root, user,
    // password and an empty sixth. That makes 21 + 16 + 9 + 5 + 7 + 1 = 59 bytes, 75 in all.
    const std::string expected = std::string("\x00\x01\x0f\xa0\x00\x14\x09\x61\x00\x00\x00\x00\x00\x00\x4c\x00", 16) +
                                 std::string("anon@cvs.example.org\0cvs.example.org\0/cvsroot\0anon\0secret\0\0", 59);
    ASSERT_EQ(bytes.size(), 75u);
    EXPECT_EQ(bytes, Bytes(expected));

    CLoginProfile q;
    ASSERT_TRUE(q.Import(bytes.data(), bytes.size()));
    // Re-exporting the imported profile gives the same bytes, so nothing in the record is lost on
    // import.
    EXPECT_EQ(q.Export(), bytes);
    EXPECT_EQ(q.Password(), "secret");

    // Only mode 2 writes the password; bits 10 and 11 are forced for an empty
    // command and for Local.
    for (short mode : {kPasswordNone, kPasswordAsk, kPasswordKeychain}) {
        // In the other modes the password is left out of the record; the imported profile has no
        // stored password but keeps the mode.
        p.SetPasswordMode(mode);
        auto other = p.Export();
        EXPECT_EQ(std::string(other.begin(), other.end()).find("secret"), std::string::npos) << mode;
        CLoginProfile r;
        ASSERT_TRUE(r.Import(other.data(), other.size()));
        EXPECT_TRUE(r.StoredPassword().Empty());
        EXPECT_EQ(r.PasswordMode(), mode);
    }
    CLoginProfile local = Pserver("l", "");
    local.SetLoginMethod(kLoginLocal);
    local.SetUseDefaultPort(false);
    local.SetUseDefaultCVSCommand(false);
    auto lb = local.Export();
    // Local forces both flags under mask 0x0C, although default port and default command were
    // switched off.
    EXPECT_EQ(lb[14] & 0x0C, 0x0C);
    CLoginProfile custom = Pserver("c", "h");
    custom.SetLoginMethod(kLoginSSH2);
    custom.SetUseDefaultPort(false);
    custom.SetPort(2222);
    custom.SetUseDefaultCVSCommand(false);
    custom.SetCVSCommand("/usr/local/bin/cvs");
    custom.SetHaveThroughputLimit(true);
    custom.SetThroughputLimit(5000);
    custom.SetCompressionLevel(6);
    auto cb = custom.Export();
    // With a custom port, a non-empty custom command and the limit on, 0x10 is set and both flags
    // under 0x0C are clear.
    EXPECT_EQ(cb[14] & 0x1C, 0x10);
    CLoginProfile back;
    ASSERT_TRUE(back.Import(cb.data(), cb.size()));
    EXPECT_EQ(back.Port(false), 2222);
    EXPECT_EQ(back.CVSCommand(false), "/usr/local/bin/cvs");
    EXPECT_EQ(back.ThroughputLimit(), 5000);
    EXPECT_TRUE(back.HaveThroughputLimit());
    EXPECT_EQ(back.CompressionLevel(), 6);
    // Custom port, command, limit and level survive import, and re-export matches byte for byte.
    EXPECT_EQ(back.Export(), cb);
}

TEST(LoginProfile, ImportRefusesMalformedRecordsAndLeavesTheProfileAlone)
{
    const std::vector<unsigned char> good = Pserver("d", "h").Export();
    // Copies the good record and applies one change, so each case differs from a valid record in
    // one place.
    auto edited = [&](auto change) {
        std::vector<unsigned char> b = good;
        change(b);
        return b;
    };
    // A custom command that starts with a dash; Export writes it as it is, so only Import can
    // refuse it.
    CLoginProfile dashed = Pserver("d", "h");
    dashed.SetLoginMethod(kLoginSSH2);
    dashed.SetUseDefaultCVSCommand(false);
    dashed.SetCVSCommand("-oProxyCommand=touch marker");
    // Each case names the record, its bytes and a part of the refusal text. For example, b[2] = 3
    // and b[3] = 0xFF give 3 × 256 + 255 = 1023, one below the smallest size accepted further
    // down. Popping or pushing a byte breaks the rule that the record ends right after the sixth
    // NUL.
    struct {
        char const* what;
        std::vector<unsigned char> bytes;
        char const* why; // what the refusal says
    } const cases[] = {
        {"empty", {}, "version"},
        {"header only", std::vector<unsigned char>(good.begin(), good.begin() + 16), "texts"},
        {"version 0", edited([](auto& b) { b[1] = 0; }), "version"},
        {"version 2", edited([](auto& b) { b[1] = 2; }), "version"},
        {"last NUL missing", edited([](auto& b) { b.pop_back(); }), "texts"},
        {"bytes after the sixth string", edited([](auto& b) { b.push_back('x'); }), "texts"},
        {"line feed in the root", Pserver("d", "h", "/cvs\nroot").Export(), "control character"},
        {"host starting with a dash", Pserver("d", "-oProxyCommand=x").Export(), "host name begins with"},
        // The values below would reach ssh, the engine and the throttle as
        // they are; the editor never stores them.
        {"command starting with a dash", dashed.Export(), "CVS command begins with"},
        {"buffer size 0", edited([](auto& b) { b[2] = b[3] = 0; }), "buffer size of 0 bytes"},
        {"buffer size 1023", edited([](auto& b) { b[2] = 3, b[3] = 0xFF; }), "buffer size of 1023 bytes"},
        {"throughput limit 0 switched on", edited([](auto& b) { b[12] = b[13] = 0, b[14] |= 0x10; }),
         "throughput limit of 0 bytes"},
        {"unknown login method", edited([](auto& b) { b[9] = 6; }), "login method 6"},
        {"compression level 10", edited([](auto& b) { b[11] = 10; }), "compression level 10"},
    };
    // A profile with other content per case shows that a refused import leaves it alone.
    for (auto const& c : cases) {
        CLoginProfile p = Pserver("keep", "keep.example.org");
        CString why;
        EXPECT_FALSE(p.Import(c.bytes.data(), c.bytes.size(), &why)) << c.what;
        // why may stay null, so c_str is read with an empty fallback.
        EXPECT_NE(std::string(why.c_str() ? why.c_str() : "").find(c.why), std::string::npos)
            << c.what << ": " << why.c_str();
        EXPECT_EQ(p.Description(), "keep") << c.what;
    }
    // The edges the editor accepts are accepted; a limit of 0 that is
    // switched off is no limit.
    for (auto const& change : std::vector<std::function<void(std::vector<unsigned char>&)>>{
             [](auto& b) { b[2] = 4, b[3] = 0; },                  // buffer size 1024
             [](auto& b) { b[2] = b[3] = 0xFF; },                  // buffer size 65535
             [](auto& b) { b[12] = b[13] = 0; },                   // limit 0, off
             [](auto& b) { b[12] = 4, b[13] = 0, b[14] |= 0x10; }, // limit 1024, on
             [](auto& b) { b[9] = kLoginSSH2, b[11] = 9; }}) {     // ssh 2, level 9
        // Accepted edges: sizes 1024 (4 × 256) and 65535, a limit of 0 when off, a limit of 1024
        // when on, and SSH2 with level 9.
        auto bytes = edited(change);
        CLoginProfile p;
        EXPECT_TRUE(p.Import(bytes.data(), bytes.size()));
    }
    // An unknown password mode is taken as "ask when needed".
    auto mode7 = edited([](auto& b) { b[14] |= 0xE0; });
    CLoginProfile p;
    // 0xE0 sets the top three bits of byte 14, giving mode 7. It is not refused but read as
    // kPasswordAsk.
    ASSERT_TRUE(p.Import(mode7.data(), mode7.size()));
    EXPECT_EQ(p.PasswordMode(), kPasswordAsk);
}

// Builds an older-layout record. It has an 18-byte header: port big-endian at 6–7, method at 9,
// buffer size 4096 and limit 2048 written as high bytes at 2 and 12, time-out 20 at 5 and flags at
// 16. Seven NUL-terminated strings follow.
std::vector<unsigned char> V0Record(unsigned short port, unsigned short method, unsigned char flags)
{
    std::vector<unsigned char> r(18, 0);
    r[6] = static_cast<unsigned char>(port >> 8);
    r[7] = static_cast<unsigned char>(port);
    r[9] = static_cast<unsigned char>(method);
    r[2] = 4096 >> 8;  // buffer size
    r[12] = 2048 >> 8; // throughput limit
    r[5] = 20;         // time-out
    r[16] = flags;
    // The description comes first and the password fifth; two more strings follow the five the
    // test reads back.
    for (char const* s : {"old", "host", "/root", "user", "pw", "unused", "also unused"}) {
        r.insert(r.end(), s, s + std::strlen(s));
        r.push_back(0);
    }
    return r;
}

TEST(LoginProfile, OlderRecordsAreConverted)
{
    // Per case: the old port, method and flags, and what the converted profile must show. Flag
    // 0x80 gives kPasswordPrefs and 0x40 turns the limit on. The default-port choice stays on for
    // RSH on 514, Pserver on 2401 and Local, and goes off for RSH on 22.
    struct {
        unsigned short port, method;
        unsigned char flags;
        bool useDefaultPort;
        short mode;
        bool throttle;
    } const cases[] = {
        {514, kLoginRSH, 0x80, true, kPasswordPrefs, false},
        {22, kLoginRSH, 0x40, false, kPasswordNone, true},
        {2401, kLoginPserver, 0xC0, true, kPasswordPrefs, true},
        {7, kLoginLocal, 0, true, kPasswordNone, false},
    };
    for (auto const& c : cases) {
        auto v0 = V0Record(c.port, c.method, c.flags);
        CString description;
        // Conversion returns the new record and hands the description out separately.
        auto v1 = ConvertLoginProfileFromV0ToV1(v0.data(), v0.size(), description);
        ASSERT_TRUE(v1) << c.port;
        EXPECT_EQ(description, "old");
        CLoginProfile p;
        ASSERT_TRUE(p.Import(v1->data(), v1->size()));
        EXPECT_EQ(p.UseDefaultPort(), c.useDefaultPort) << c.port;
        // The old port is kept whatever the default-port choice, even 7 for Local.
        EXPECT_EQ(p.Port(true), c.port);
        EXPECT_EQ(p.PasswordMode(), c.mode);
        EXPECT_EQ(p.HaveThroughputLimit(), c.throttle);
        EXPECT_TRUE(p.UseDefaultCVSCommand());
        // Converted profiles use the default command with an empty custom one.
        EXPECT_TRUE(p.CVSCommand(true).Empty());
        EXPECT_EQ(p.Host(), "host");
        EXPECT_EQ(p.TimeOut(), 20);
        EXPECT_EQ(p.StoredPassword(), "pw");
    }
    CString description;
    auto v0 = V0Record(2401, 0, 0);
    // Without its last NUL the old record is refused.
    v0.pop_back();
    EXPECT_FALSE(ConvertLoginProfileFromV0ToV1(v0.data(), v0.size(), description));
    // A length of 10, shorter than the 18-byte header, is refused too.
    EXPECT_FALSE(ConvertLoginProfileFromV0ToV1(v0.data(), 10, description));
    auto v1 = Pserver("d", "h").Export();
    // A record already in the new layout comes back unchanged.
    auto same = ConvertLoginProfileFromV0ToV1(v1.data(), v1.size(), description);
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, v1);
}

TEST(LoginProfile, SandboxesFindTheirProfile)
{
    // Sorted ignoring case, the list holds Alpha, local and zeta at 0, 1 and 2.
    CLoginProfileList list(kPArrOwning | kPArrSorted);
    list.insert(new CLoginProfile(Pserver("zeta", "h")));
    list.insert(new CLoginProfile(Pserver("Alpha", "h")));
    CLoginProfile local = Pserver("local", "");
    local.SetLoginMethod(kLoginLocal);
    local.SetRoot("/r");
    list.insert(new CLoginProfile(local));

    // Same host and port: the description that sorts first without case wins.
    unsigned short i = GetConnection(list, "anon", "h", "/cvsroot", 2401);
    // Both zeta and Alpha match anon@h:2401:/cvsroot, and the search returns Alpha, the earlier in
    // list order.
    ASSERT_NE(i, kNoProfile);
    EXPECT_EQ(list[i]->Description(), "Alpha");
    EXPECT_EQ(GetConnection(list, "anon", "h", "/cvsroot", 2402), kNoProfile);
    EXPECT_EQ(GetConnection(list, "other", "h", "/cvsroot", 2401), kNoProfile);
    // User, host and port must all agree, and the host comparison is case-sensitive.
    EXPECT_EQ(GetConnection(list, "anon", "H", "/cvsroot", 2401), kNoProfile); // case matters
    // Local ignores user and host but needs the root and port 0.
    i = GetConnection(list, "whoever", "elsewhere", "/r", 0);
    // Local matches on the root and port 0 alone.
    ASSERT_NE(i, kNoProfile);
    EXPECT_EQ(list[i]->Description(), "local");
    EXPECT_EQ(GetConnection(list, "whoever", "elsewhere", "/r", 2401), kNoProfile);
    // Null and empty are different.
    CLoginProfile nullUser = Pserver("n", "h");
    nullUser.SetUser(CString());
    // A null user matches only a null user, not an empty one.
    EXPECT_TRUE(nullUser.Matches("h", 2401, "/cvsroot", CString()));
    EXPECT_FALSE(nullUser.Matches("h", 2401, "/cvsroot", ""));

    // Index 1 is the Local profile.
    EXPECT_EQ(GetConnectionData(list, 1).Description(), list[1]->Description());
    // kNoProfile, 3 (one past the end) and 500 give a profile with a null description and count as
    // incomplete.
    for (unsigned short bad : {kNoProfile, static_cast<unsigned short>(3), static_cast<unsigned short>(500)}) {
        EXPECT_TRUE(GetConnectionData(list, bad).Description().IsNull()) << bad;
        EXPECT_FALSE(ConnectionComplete(list, bad)) << bad;
    }
    // The Local profile is complete without a password.
    EXPECT_TRUE(ConnectionComplete(list, GetConnection(list, "u", "x", "/r", 0)));
    // Lookup by description is exact in case, unlike the sort.
    EXPECT_EQ(FindProfileByDescription(list, "zeta"), 2);
    EXPECT_EQ(FindProfileByDescription(list, "ZETA"), kNoProfile);

    CLoginProfileList copy(kPArrOwning | kPArrSorted);
    CopyProfileList(list, copy);
    ASSERT_EQ(copy.Count(), 3);
    // The copy holds new objects whose records are identical.
    EXPECT_NE(copy[0], list[0]);
    EXPECT_EQ(copy[0]->Export(), list[0]->Export());
}

// Fields a Pserver profile accepts; each case below spoils one of them.
SLoginProfileFields GoodFields()
{
    SLoginProfileFields f;
    f.description = "work";
    f.host = "cvs.example.org";
    f.root = "/cvsroot";
    f.user = "anon";
    f.password = "pw";
    f.port = "2401";
    f.bufferSize = "4000";
    f.timeOut = "20";
    f.throughputLimit = "0";
    return f;
}

TEST(LoginProfileEditor, StoreFieldsRefusesBadFieldsWithTheirAlert)
{
    CLoginProfileList list(kPArrOwning | kPArrSorted);
    CLoginProfile* other = new CLoginProfile(Pserver("other", "shared.example.org"));
    list.insert(other);

    // Each case edits one field and gives the start of the alert it must raise. kLoginRSHPassive
    // is a method the editor refuses.
    struct {
        char const* alertStart;
        void (*edit)(SLoginProfileFields&);
    } const cases[] = {
        {"Selected login method not supported", [](auto& f) { f.method = kLoginRSHPassive; }},
        {"The host name is invalid because there is at least one TAB", [](auto& f) { f.host = "a b"; }},
        {"The host name is invalid because there is at least one TAB", [](auto& f) { f.host = "a\tb"; }},
        {"The host name is invalid because it begins with", [](auto& f) { f.host = "-oProxyCommand=sh"; }},
        {"Please enter the name of the host", [](auto& f) { f.host = ""; }},
        {"Please enter the name of the host", [](auto& f) { f.method = kLoginSSH2, f.host = ""; }},
        // ssh would take it for an option (custom or not, the field is stored).
        {"The CVS command is invalid because it begins with",
         [](auto& f) {
             f.method = kLoginSSH2;
             f.customCommand = true;
             f.command = "-oProxyCommand=touch marker";
         }},
        {"The CVS command is invalid because it begins with", [](auto& f) { f.command = "-"; }},
        {"The host name must not contain control", [](auto& f) { f.host = "a\nb"; }},
        {"The CVS root must not contain control", [](auto& f) { f.root = "/cvs\nroot"; }},
        {"The user name must not contain control", [](auto& f) { f.user = "anon\nEND AUTH REQUEST"; }},
        {"The password must not contain control", [](auto& f) { f.password = "p\rw"; }},
        {"The CVS command must not contain control", [](auto& f) { f.command = "cvs\x7f"; }},
        {"You have not specified a proper CVS root", [](auto& f) { f.root = "/cvsroot/"; }},
        {"You have not specified a proper CVS root", [](auto& f) { f.root = ""; }},
        {"Transfer buffer size must be inbetween", [](auto& f) { f.bufferSize = "1023"; }},
        {"Transfer buffer size must be inbetween", [](auto& f) { f.bufferSize = "70000"; }}, // not 4464
        {"Throughput limit must be at least 1024",
         [](auto& f) {
             f.haveThroughputLimit = true;
             f.throughputLimit = "1000";
         }},
        {"Port cannot be 0.",
         [](auto& f) {
             f.useDefaultPort = false;
             f.port = "0";
         }},
        {"Port must not be above 65535.",
         [](auto& f) { // not port 1
             // 65537 is 65536 + 1, so the typed number is checked before it could wrap to port 1.
             // The buffer size 70000 likewise is not wrapped to 70000 − 65536 = 4464.
             f.useDefaultPort = false;
             f.port = "65537";
         }},
        {"Port cannot be 0.",
         [](auto& f) {
             // Local with a custom port is refused with the port-0 alert.
             f.method = kLoginLocal;
             f.useDefaultPort = false;
             f.port = "22";
         }},
        {"The login profile description must not be empty", [](auto& f) { f.description = ""; }},
        {"You cannot have multiple login profiles with different login methods for host "
         "\xD2shared.example.org:2401\xD3. "
         "The other profile is \xD2other\xD3.",
         [](auto& f) {
             // Same host and port as "other" under a different method. The alert names host:port
             // and the other profile.
             f.host = "shared.example.org";
             f.method = kLoginSSH2;
             f.useDefaultPort = false;
             f.port = "2401";
         }},
        {"There already is a login profile \xD2other\xD3.", [](auto& f) { f.description = "other"; }},
    };
    for (auto const& c : cases) {
        SLoginProfileFields f = GoodFields();
        c.edit(f);
        CLoginProfile p = Pserver("unchanged", "unchanged");
        const auto before = p.Export();
        CString alert;
        EXPECT_FALSE(StoreFields(f, list, p, alert)) << c.alertStart;
        // rfind at 0 checks that the alert starts with the expected text; a null alert reads as
        // empty.
        EXPECT_EQ(std::string(alert.c_str() ? alert.c_str() : "").rfind(c.alertStart, 0), 0u)
            << c.alertStart << " got: " << (alert.c_str() ? alert.c_str() : "(null)");
        // A refusal leaves the target profile byte for byte as it was.
        EXPECT_EQ(p.Export(), before);
    }

    // Storing a profile over itself does not count as a duplicate, and a
    // description that differs only in case is another profile.
    CString alert;
    SLoginProfileFields f = RetrieveFields(*other);
    // The list's own profile keeps its own description without counting as a duplicate.
    EXPECT_TRUE(StoreFields(f, list, *other, alert)) << alert.c_str();
    CLoginProfile fresh;
    f.description = "OTHER";
    // "OTHER" is accepted although it differs from "other" only in case.
    EXPECT_TRUE(StoreFields(f, list, fresh, alert)) << alert.c_str();
    // The Local method needs no host; a dash inside a command is harmless.
    f = GoodFields();
    f.description = "local";
    f.method = kLoginLocal;
    f.host = "";
    f.customCommand = true;
    f.command = "/opt/cvs-1.12/bin/cvs-wrapper";
    f.useDefaultPort = true;
    // Local with no host and a command with inner dashes is accepted; only a leading dash is
    // refused.
    EXPECT_TRUE(StoreFields(f, list, fresh, alert)) << alert.c_str();
}

TEST(LoginProfileEditor, StoreFieldsWritesWhatWasTyped)
{
    CLoginProfileList list(kPArrOwning | kPArrSorted);
    SLoginProfileFields f = GoodFields();
    f.throughputLimit = "30"; // throttling off: still stored, as 60
    f.timeOut = "99999";      // clamped
    f.method = kLoginSSH2;
    f.useDefaultPort = true;
    f.port = "2222";
    f.customCommand = true;
    f.command = "/opt/bin/cvs";
    f.compressionLevel = 3;
    f.passwordMode = kPasswordAsk;
    CLoginProfile p;
    CString alert;
    ASSERT_TRUE(StoreFields(f, list, p, alert)) << alert.c_str();
    // The limit value is stored even though HaveThroughputLimit stays false.
    EXPECT_EQ(p.ThroughputLimit(), 60);
    EXPECT_FALSE(p.HaveThroughputLimit());
    // 99999 is out of the 16-bit range and is clamped to 65535, not wrapped to 99999 − 65536 =
    // 34463.
    EXPECT_EQ(p.TimeOut(), 65535);
    // With the default port on, the typed 2222 is still stored, while the effective port is SSH2's
    // 22.
    EXPECT_EQ(p.Port(true), 2222);
    EXPECT_EQ(p.Port(false), 22);
    EXPECT_EQ(p.CVSCommand(false), "/opt/bin/cvs");
    EXPECT_EQ(p.CompressionLevel(), 3);
    EXPECT_EQ(p.PasswordMode(), kPasswordAsk);
    // In kPasswordAsk mode the typed password is still held by the profile for the run.
    EXPECT_EQ(p.Password(), "pw");
    EXPECT_EQ(p.BufferSize(), 4000);

    // Round trip through the controls.
    SLoginProfileFields back = RetrieveFields(p);
    // RetrieveFields gives back the stored port text and the custom-command switch, so storing
    // them into a new profile reproduces the record.
    EXPECT_EQ(back.port, "2222");
    EXPECT_TRUE(back.customCommand);
    CLoginProfile q;
    ASSERT_TRUE(StoreFields(back, list, q, alert));
    EXPECT_EQ(q.Export(), p.Export());

    // Renaming keeps the list sorted; a new profile is adopted.
    auto* a = new CLoginProfile;
    SLoginProfileFields fa = GoodFields();
    fa.description = "m";
    // StoreProfileIntoList returns the stored profile's sorted index. "m" lands at 0, then "b"
    // goes before it at 0.
    ASSERT_EQ(StoreProfileIntoList(fa, list, a, alert), 0);
    auto* b = new CLoginProfile;
    fa.description = "b";
    ASSERT_EQ(StoreProfileIntoList(fa, list, b, alert), 0);
    fa.description = "z";
    // Renaming b to "z" moves it behind m, to index 1.
    EXPECT_EQ(StoreProfileIntoList(fa, list, b, alert), 1);
    EXPECT_EQ(list[1], b);
    fa.description = "m"; // taken by a
    // A description held by another profile gives -1, and the list keeps 2 entries.
    EXPECT_EQ(StoreProfileIntoList(fa, list, b, alert), -1);
    EXPECT_EQ(list.Count(), 2);
}

TEST(LoginProfileEditor, EnablingFollowsMethodAndForm)
{
    SLoginProfileFields f = GoodFields();
    // false is the full editor form. With Pserver defaults, the port field, command and limit stay
    // disabled because their switches are off.
    SLoginProfileEnabling e = EnableOrDisableItems(f, false);
    EXPECT_STREQ(e.defaultPortLabel, "Default: 2401");
    EXPECT_TRUE(e.host && e.portRadios && e.password && e.passwordMode);
    EXPECT_FALSE(e.port || e.customCommand || e.throughputLimit);

    f.method = kLoginLocal;
    // Local disables host, user, port, password and the limit switch, leaving the root and the
    // custom command.
    e = EnableOrDisableItems(f, false);
    EXPECT_STREQ(e.defaultPortLabel, "Default: n/a");
    EXPECT_FALSE(e.host || e.user || e.portRadios || e.password || e.passwordMode || e.haveThroughputLimit);
    EXPECT_TRUE(e.customCommand && e.root);

    f.method = kLoginSSH2;
    f.useDefaultPort = false;
    f.customCommand = true;
    f.haveThroughputLimit = true;
    f.passwordMode = kPasswordNone;
    // kPasswordNone disables the password field but keeps the mode popup.
    e = EnableOrDisableItems(f, false);
    EXPECT_STREQ(e.defaultPortLabel, "Default: 22");
    EXPECT_TRUE(e.port && e.command && e.throughputLimit && e.passwordMode);
    EXPECT_FALSE(e.password);

    f.passwordMode = kPasswordKeychain;
    // true is the password prompt, which with kPasswordKeychain enables the password and none of
    // the checked connection controls.
    e = EnableOrDisableItems(f, true);
    EXPECT_TRUE(e.password);
    EXPECT_FALSE(e.description || e.host || e.port || e.command || e.passwordMode || e.method);
}

} // namespace
