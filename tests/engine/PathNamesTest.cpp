/*
 * Checks ServerPathToLocal against a table. Each row pairs the local folder and repository name a
 * response carries with the expected local path, repository folder and folder flag, or with a null
 * path where the call must return nothing. Every row runs against the root "/srv/repo/". The loop
 * requires a result exactly when a path is expected, then compares its three fields.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/PathNames.h"

TEST(PathNames, ResponsesPointBelowTheWorkingBase)
{
    struct {
        char const* localDir;
        char const* repositoryName;
        char const* path; // null: refused
        char const* repositoryDir;
        bool folder;
    } const cases[] = {
        // What cvs 1.12.13 sends: names relative to the root.
        {"./", "mod/a.c", "a.c", "mod", false},
        {"sub/", "mod/sub/a.c", "sub/a.c", "mod/sub", false},
        {"mod/", "mod/", "mod", "mod", true},
        {"./", "mod/", ".", "mod", true},
        {"./", "a.c", "a.c", ".", false},
        // Absolute below the root ("Notified", older servers).
        {"sub/", "/srv/repo/module/sub/file.c", "sub/file.c", "module/sub", false},
        {"./", "/srv/repo/module/", ".", "module", true},
        {"./", "/srv/repo/", ".", ".", true},
        // Spellings that normalise.
        {"", "mod/a.c", "a.c", "mod", false},
        {"./sub//deep/", "mod/./sub/deep/x", "sub/deep/x", "mod/sub/deep", false},
        {"sub", "mod/sub/a.c", "sub/a.c", "mod/sub", false},
        // Refused: out of the base, out of the root, names kept for sidecars,
        // names that are no file.
        {"/etc/", "mod/passwd", nullptr, nullptr, false},
        {"../", "mod/a.c", nullptr, nullptr, false},
        {"sub/../../", "mod/a.c", nullptr, nullptr, false},
        {"./", "mod/../../a.c", nullptr, nullptr, false},
        {"./", "/srv/repo2/mod/a.c", nullptr, nullptr, false},
        {"./", "/etc/passwd", nullptr, nullptr, false},
        {"./", "mod/._a.c", nullptr, nullptr, false},
        {"._sub/", "mod/a.c", nullptr, nullptr, false},
        {"./", "mod/a\x01.c", nullptr, nullptr, false},
        {"s\tb/", "mod/a.c", nullptr, nullptr, false},
        {"./", "", nullptr, nullptr, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.localDir) + " | " + c.repositoryName);
        // With this root, "/srv/repo2/mod/a.c" begins with the same characters as the root but
        // lies beside it, which is why that row expects a refusal.
        auto const p = ServerPathToLocal(c.localDir, c.repositoryName, "/srv/repo/");
        // ASSERT rather than EXPECT: a wrong accept or refuse ends the test, so the dereferences
        // below never run on an empty result.
        ASSERT_EQ(p.has_value(), c.path != nullptr);
        if (!p)
            continue;
        EXPECT_EQ(p->localPath, c.path);
        EXPECT_EQ(p->repositoryDir, c.repositoryDir);
        EXPECT_EQ(p->folder, c.folder);
    }
}
