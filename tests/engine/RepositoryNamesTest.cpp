#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CvsRig.h"
#include "engine/RepositoryNames.h"

namespace {

using namespace std::string_literals;

// Repository names as cvs 1.12.13 sends them (captured with CVS_CLIENT_LOG
// from a checkout, a commit, "edit"/"unedit", "co -d one mod/sub/b.c", and
// the "RCS file:" and "Repository revision:" lines of log and status), and
// names a hostile server could send instead.
struct NameCase {
    char const* name;
    char const* root;
    std::optional<std::string> want; // nullopt: refused
};

TEST(RepositoryNames, RelativeToTheRootWhateverFormTheServerUses)
{
    NameCase const cases[] = {
        // Relative to the root: what every file and folder response carries.
        {"mod/a.c", "/srv/repo", "mod/a.c"},          // Created / Checked-in / Update-existing
        {"mod/", "/srv/repo", "mod/"},                // Clear-sticky mod/
        {"mod/sub/", "/srv/repo", "mod/sub/"},        // Set-static-directory one/
        {"mod/sub/b.c", "/srv/repo", "mod/sub/b.c"},  // Created one/
        {"module/sub/f.c", "/cvs", "module/sub/f.c"}, // longer than the root: not cut at its length
        {"a.c", "/srv/repo", "a.c"},                  // a file at the root's own level
        {"./", "/srv/repo", "./"},                    // the root folder itself
        {".", "/srv/repo", "./"},
        {"./mod//sub/./b.c", "/srv/repo", "mod/sub/b.c"},
        {"mod/.", "/srv/repo", "mod/"},
        // Absolute below the root: "Notified", "RCS file:", "Repository revision:".
        {"/srv/repo/mod/a.c", "/srv/repo", "mod/a.c"},
        {"/srv/repo/mod/a.c,v", "/srv/repo", "mod/a.c,v"},
        {"/srv/repo/mod/Attic/gone.c,v", "/srv/repo", "mod/Attic/gone.c,v"},
        {"/srv/repo/mod/a.c", "/srv/repo/", "mod/a.c"}, // profile root with a final "/"
        {"/srv/repo/mod/a.c", "/srv/repo//", "mod/a.c"},
        {"/srv/repo/mod/", "/srv/repo/", "mod/"},
        {"/srv/repo/", "/srv/repo", "./"},
        {"/srv/repo", "/srv/repo", "./"},
        {"/srv/repo//mod/a.c", "/srv/repo", "mod/a.c"},
        {"/x/mod/a.c", "/", "x/mod/a.c"}, // a repository at "/"
        // Names with spaces and Mac Roman bytes pass untouched.
        {"mod/My File \x8A.txt", "/srv/repo", "mod/My File \x8A.txt"},
        // Refused: outside the root, climbing, or carrying control bytes.
        {"/etc/passwd", "/srv/repo", std::nullopt},
        {"/srv/repo2/mod/a.c", "/srv/repo", std::nullopt}, // a prefix, not a parent
        {"/srv/rep", "/srv/repo", std::nullopt},
        {"/srv/repo/../etc/passwd", "/srv/repo", std::nullopt},
        {"../etc/passwd", "/srv/repo", std::nullopt},
        {"mod/../../x", "/srv/repo", std::nullopt},
        {"mod/..", "/srv/repo", std::nullopt},
        {"..", "/srv/repo", std::nullopt},
        {"", "/srv/repo", std::nullopt},
        {"mod/a\rb.c", "/srv/repo", std::nullopt},
        {"mod/a\x7F.c", "/srv/repo", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " | root " + c.root);
        EXPECT_EQ(RelativeRepositoryName(c.name, c.root), c.want);
    }
}

TEST(RepositoryNames, RefusesANameWithAnEmbeddedNul)
{
    EXPECT_EQ(RelativeRepositoryName("mod/a\0/../../etc/passwd"s, "/srv/repo"), std::nullopt);
    EXPECT_EQ(RelativeRepositoryName("mod/a.c"s, "/srv/repo\0/x"s), std::nullopt);
}

TEST(RepositoryNames, OnlySafeLocalPathsReachTheDisk)
{
    struct {
        std::string path;
        bool safe;
    } const cases[] = {
        {".", true}, // the working base itself
        {"a.c", true},
        {"mod/sub/b.c", true},
        {"My File \x8A.txt", true},
        {".#a.c.1.1", true}, // the backup name of "Copy-file"
        {".cvsignore", true},
        {"a..b", true},
        {"", false},
        {"/etc/passwd", false},
        {"mod/../../etc", false},
        {"..", false},
        {"mod/..", false},
        {"./a.c", false}, // normalise before checking
        {"mod/./a.c", false},
        {"mod//a.c", false},
        {"mod/", false},
        {"._a.c", false}, // an AppleDouble sidecar
        {"mod/._a.c", false},
        {"._", false},
        {"a\nb", false},
        {"a\tb", false},
        {"a\x7F", false},
        {"a\0b"s, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsSafeLocalPath(c.path), c.safe);
    }
}

TEST(RepositoryNames, ALocalNameIsOneComponent)
{
    EXPECT_TRUE(IsSafeLocalName("a.c"));
    EXPECT_TRUE(IsSafeLocalName(".#a.c.1.2"));
    for (std::string bad : {""s, "."s, ".."s, "._x"s, "a/b"s, "/a"s, "a\0"s, "a\x01"s})
        EXPECT_FALSE(IsSafeLocalName(bad)) << bad;
}

// The names of a live conversation: check out (one file of it with "-d",
// too) and "edit" through the client/server code path of the cvs command
// line program, and take every response's repository name from its protocol
// log. Each must resolve, and a file's local folder plus its name must be
// where the cvs client put it.
TEST(RepositoryNames, EveryNameOfARealConversationResolves)
{
    fwtest::CvsRig& rig = fwtest::CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    ASSERT_TRUE(rig.AddModule("rnames", {{"a.c", "a\n"}, {"deep/er/b c.txt", "b\n"}}));
    std::string work = rig.NewFolder("rnames");
    std::string log = work + "/proto";
    std::vector<std::string> env = fwtest::CvsRig::ServerEnvironment();
    env.push_back("CVS_CLIENT_LOG=" + log);

    for (std::string root : {rig.Repo(), rig.Repo() + "/"}) {
        SCOPED_TRACE(root);
        std::string out;
        auto cvs = [&](std::vector<std::string> args, std::string const& cwd) {
            args.insert(args.begin(), {"cvs", "-f", "-d", ":fork:" + root});
            std::filesystem::remove(log + ".out");
            int rc = fwtest::RunProgram(args, cwd, &out, env);
            EXPECT_EQ(rc, 0) << out;
            return fwtest::ReadFile(log + ".out");
        };
        std::filesystem::remove_all(work + "/rnames");
        std::filesystem::remove_all(work + "/one");
        std::string conversation = cvs({"checkout", "rnames"}, work);
        conversation += cvs({"checkout", "-d", "one", "rnames/deep/er/b c.txt"}, work);
        conversation += cvs({"edit", "a.c"}, work + "/rnames");

        std::istringstream in(conversation);
        std::string line;
        int files = 0, folders = 0, notified = 0;
        while (std::getline(in, line)) {
            size_t space = line.find(' ');
            std::string response = line.substr(0, space);
            if (response != "Created" && response != "Clear-sticky" && response != "Set-static-directory" &&
                response != "Clear-static-directory" && response != "Notified")
                continue;
            std::string localDir = line.substr(space + 1);
            std::string name;
            ASSERT_TRUE(std::getline(in, name));
            auto rel = RelativeRepositoryName(name, root);
            ASSERT_TRUE(rel) << line << " / " << name;
            EXPECT_EQ(rel->rfind("rnames/", 0), 0u) << *rel;
            if (response == "Notified") {
                ++notified;
                EXPECT_EQ(*rel, "rnames/a.c");
            } else if (rel->back() == '/') {
                ++folders;
            } else {
                ++files;
                std::string path = localDir + rel->substr(rel->rfind('/') + 1);
                if (path.rfind("./", 0) == 0)
                    path.erase(0, 2);
                EXPECT_TRUE(IsSafeLocalPath(path)) << path;
                EXPECT_TRUE(std::filesystem::is_regular_file(work + "/" + path)) << path;
            }
        }
        EXPECT_EQ(files, 3);
        EXPECT_GE(folders, 3);
        EXPECT_EQ(notified, 1);
    }
}

} // namespace
