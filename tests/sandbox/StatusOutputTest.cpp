/*
 * Checks how the status-output reader turns the lines of a "cvs status" report into needs-update
 * marks on sandbox nodes. The first test runs a real CVS server through the shared rig and builds
 * a changed working copy. It then feeds the report to CStatusOutputReader over a sandbox tree
 * built to match. The other tests check the helpers StatusNeedsUpdate and
 * DissectRepositoryPathLine one line at a time.
 */
#include "sandbox/StatusOutput.h"

#include "CvsRig.h"
#include "ServerText.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

namespace {

// Root "_" holding the CVS folder "top" for repository `module`, with a
// subfolder "sub".
struct SSandbox {
    // Both folders record the same root. The subfolder's repository is the module path plus
    // "/sub", so the reader can map repository paths onto sub.
    explicit SSandbox(std::string const& root, std::string const& module)
    {
        top = new CCVSVInfTree("top", nullptr);
        MakeCVS(top, root, module);
        sub = new CCVSVInfTree("sub", top);
        top->Contents()->mChildren.insert(sub);
        MakeCVS(sub, root, module + "/sub");
    }
    ~SSandbox() { delete top; }
    static void MakeCVS(CCVSVInfTree* folder, std::string const& root, std::string const& repository)
    {
        folder->Contents()->mCVSRoot = root.c_str();
        folder->Contents()->mCVSRepository = repository.c_str();
        // Nodes are cleared of the lost flag so that the reader treats them as present.
        folder->mLost = 0;
    }
    // The initial needsUpdate is set opposite to the expected outcome for each reported file, so
    // the test only passes if the reader actually writes the flag.
    CCVSVInfTree* File(char const* path, bool needsUpdate)
    {
        CCVSVInfTree* f = top->CreateFile(path);
        f->mRevision = "1.1";
        f->mLost = 0;
        f->mNeedsUpdate = needsUpdate;
        return f;
    }
    CCVSVInfTree* top;
    CCVSVInfTree* sub;
};

} // namespace

// The report of a real server on a sandbox where one file changed in the
// repository, one here, one was removed from the repository (it is in the
// Attic now) and one was only added: the marks follow the reported status.
TEST(StatusOutput, MarksWhatTheServerReports)
{
    fwtest::CvsRig& rig = fwtest::CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    ASSERT_TRUE(rig.AddModule("statm", {{"a.c", "a\n"}, {"c.txt", "c\n"}, {"gone.c", "g\n"}, {"sub/b.txt", "b\n"}}));
    // There are two checkouts of the same module: changes committed from "theirs" make "mine" out
    // of date, while the edits in "mine" stay uncommitted.
    const std::string mine = rig.NewFolder("statm-mine");
    const std::string theirs = rig.NewFolder("statm-theirs");
    auto cvs = [&](std::vector<std::string> args, std::string const& cwd) {
        fwtest::SServerText t = fwtest::ServerText(rig.Repo(), args, cwd);
        EXPECT_EQ(t.status, 0) << t.output;
        return t;
    };
    cvs({"checkout", "statm"}, mine);
    cvs({"checkout", "statm"}, theirs);
    ASSERT_TRUE(fwtest::WriteFile(theirs + "/statm/a.c", "a2\n"));
    std::filesystem::remove(theirs + "/statm/gone.c");
    // The file is deleted from the working copy before "cvs remove", which CVS requires, so the
    // commit moves gone.c into the Attic.
    cvs({"remove", "gone.c"}, theirs + "/statm");
    cvs({"commit", "-m", "their change"}, theirs + "/statm");
    ASSERT_TRUE(fwtest::WriteFile(mine + "/statm/sub/b.txt", "b mine\n"));
    ASSERT_TRUE(fwtest::WriteFile(mine + "/statm/new.c", "n\n"));
    cvs({"add", "new.c"}, mine + "/statm");
    // Status is taken once, and each pass of the loop below reads the same report again.
    const fwtest::SServerText status = cvs({"status", "-v"}, mine + "/statm");

    // The root as the sandbox records it, with and without a trailing slash.
    for (std::string root : {rig.Repo(), rig.Repo() + "/"}) {
        SCOPED_TRACE(root);
        SSandbox s(root, "statm");
        CCVSVInfTree* a = s.File("a.c", false);
        CCVSVInfTree* c = s.File("c.txt", true);
        CCVSVInfTree* gone = s.File("gone.c", false);
        CCVSVInfTree* added = s.File("new.c", true);
        CCVSVInfTree* b = s.File("sub/b.txt", true);
        // The reader is given the root string exactly as the sandbox records it, so the version
        // with a trailing slash must still match the repository paths in the report.
        CStatusOutputReader reader(s.top, root.c_str());
        std::vector<std::string> marked;
        for (std::string const& l : status.Of('M'))
            if (CCVSVInfTree* n = reader.Line(l.c_str()))
                marked.push_back(n->mName.c_str());
        // Exactly four nodes (a.c, c.txt, gone.c and sub/b.txt) must come back from Line.
        EXPECT_EQ(marked.size(), 4u) << status.output;
        EXPECT_TRUE(a->mNeedsUpdate);
        EXPECT_FALSE(c->mNeedsUpdate);
        EXPECT_TRUE(gone->mNeedsUpdate);
        EXPECT_TRUE(added->mNeedsUpdate); // not reported on: left as it was
        EXPECT_FALSE(b->mNeedsUpdate);
        // Reading status must not mark the subfolder's contents as saved.
        EXPECT_FALSE(s.sub->Contents()->mSaved);
    }
}

TEST(StatusOutput, StatusWords)
{
    struct {
        char const* line;
        bool needsUpdate;
    } const cases[] = {
        {"File: a.c              \tStatus: Up-to-date", false},
        {"File: a.c              \tStatus: Locally Modified", false},
        {"File: a.c              \tStatus: Needs Patch", true},
        {"File: a.c              \tStatus: Needs Merge", true},
        {"File: a.c              \tStatus: Locally Added", true},
        {"File: no file new.c\t\tStatus: Entry Invalid", true},
        {"File: a:b.c            \tStatus: Up-to-date", false},
        {"File:", true},
    };
    // In these cases only "Up-to-date" and "Locally Modified" give false. A colon inside the file
    // name does not disturb the parse, and a bare "File:" line gives true.
    for (auto const& c : cases)
        EXPECT_EQ(StatusNeedsUpdate(c.line), c.needsUpdate) << c.line;
}

TEST(StatusOutput, RepositoryLines)
{
    struct {
        char const* line;
        bool ok;
        char const* revision;
        char const* folder;
        char const* name;
    } const cases[] = {
        {"   Repository revision:\t1.3\t/r/mod/a.c,v", true, "1.3", "mod", "a.c"},
        {"   Repository revision:\t1.3\t/r/mod/sub/Attic/a.c,v", true, "1.3", "mod/sub", "a.c"},
        {"   Repository revision:\t1.3\t/r/Attic/a.c,v", true, "1.3", "", "a.c"},
        {"   Repository revision:\t1.3\tmod/a b.c,v", true, "1.3", "mod", "a b.c"},
        {"   Repository revision:\tNo revision control file", false, "", "", ""},
        {"   Repository revision:\t1.3\t/rx/mod/a.c,v", false, "", "", ""},
        {"   Repository revision:\t1.3\t/other/mod/a.c,v", false, "", "", ""},
        {"   Repository revision:\t1.3\t/r/mod/a.c", false, "", "", ""},
        {"   Repository revision:\t1.3\t/r/,v", false, "", "", ""},
        {"   Repository revision:\t1.3", false, "", "", ""},
        {"   Repository revision:\t\t/r/mod/a.c,v", false, "", "", ""},
        {"   Repository revision: 1.3\t/r/mod/a.c,v", false, "", "", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.line);
        SStatusRepositoryFile f;
        // The root "/r" must be followed by a slash, so "/rx" is rejected, and the path must end
        // in ",v". An Attic component is dropped from the folder, so a root-level Attic gives an
        // empty folder. A relative path is taken as it stands, spaces in the name included. A
        // missing revision, or a space in place of the tab after the label, fails the line.
        ASSERT_EQ(DissectRepositoryPathLine(c.line, "/r", f), c.ok);
        // On failure the fields are left unchecked, since the function gives no promise about them
        // then.
        if (c.ok) {
            EXPECT_STREQ(f.mRevision.c_str(), c.revision);
            EXPECT_STREQ(f.mFolder.c_str(), c.folder);
            EXPECT_STREQ(f.mName.c_str(), c.name);
        }
    }
}
