// What the sandbox window shows, byte for byte (Mac Roman): marks, cells,
// folder summaries and status fields.

#include <gtest/gtest.h>

#include <fstream>

#include "SessionScene.h"
#include "platform/MacFiles.h"
#include "session/SessionTexts.h"

using namespace fwtest;

namespace {

class SessionTextsTest : public SessionScene {
protected:
    // Paths are relative to the sandbox's top folder.
    CCVSVInfTree* Node(CCVSSession* s, char const* path) { return s->Top()->FindFile(CString(path)); }
    void GiveResult(CCVSVInfTree* node, short which, std::string const& name)
    {
        // Writes a small file into the scratch folder and attaches it to the node as the result of
        // kind which.
        std::ofstream(P(name)) << "r";
        auto* spec = new FSSpec;
        ASSERT_EQ(FSMakeFSSpecFromPath(P(name), spec), noErr);
        node->SetSpec(which, spec);
    }
};

TEST_F(SessionTextsTest, MarksAndCells)
{
    CSandboxBuilder b(P("sb"));
    b.File("a.c", "a\n");
    b.File("m.c", "mm\n", EFileState::kModified, {.revision = "1.4", .options = "-kb", .tag = "Trel-1"});
    b.File("lost.c", "", EFileState::kLost);
    b.File("d.c", "d\n", EFileState::kUpToDate, {.tag = "D2024.01.02.03.04.05"});
    b.File("x.txt", "x\n", EFileState::kUnknown);
    b.File("deep/one.c", "1\n");
    b.File("deep/two.c", "2\n", EFileState::kModified);
    b.File("deep/inner/three.c", "3\n");
    b.File("deep/inner/four.c", "4\n", EFileState::kLost);
    b.Write();
    std::filesystem::create_directories(P("sb/plain"));
    // A nested sandbox with a different root shows up as an Other CVS Folder rather than as part
    // of this tree.
    CSandboxBuilder(P("sb/nested"), {.root = "/other"}).Write();
    CCVSSession* s = Open(P("sb"));
    ASSERT_NE(s, nullptr);

    CCVSVInfTree* m = Node(s, "m.c");
    GiveResult(m, kSpecDiff, "r1");
    GiveResult(m, kSpecLog, "r2");
    GiveResult(m, kSpecAnnotate, "r3");
    // m.c gets all three kinds of result, plus needs-update, a conflict and a base revision, so
    // its marks cell shows many marks at once.
    m->mNeedsUpdate = 1;
    m->mConflict = "!";
    m->mBaseRevision = "1.4";

    // The expected texts are Mac Roman bytes. The leading T or D of a stored sticky tag chooses
    // between Tag and Date and is dropped from the text, so Trel-1 shows as rel-1.
    struct SCase {
        char const* path;
        int column;
        std::string text;
    } const cases[] = {
        {"a.c", kColMarks, ""},
        {"a.c", kColName, "a.c"},
        {"a.c", kColFormat, "DF"},
        {"a.c", kColSize, "2, 0"},
        {"a.c", kColRevision, "1.1"},
        {"a.c", kColKeyword, ""},
        {"a.c", kColSticky, ""},
        {"m.c", kColMarks, "\xC6\xA8@\xA5*CE"},
        {"m.c", kColKeyword, "[-kb]"},
        {"m.c", kColSticky, "Sticky Tag = rel-1"},
        {"m.c", kColRevision, "1.4"},
        {"d.c", kColSticky, "Sticky Date = 2024.01.02.03.04.05"},
        {"lost.c", kColMarks, "L"},
        {"lost.c", kColSize, "-"},
        {"lost.c", kColDate, "-"},
        {"x.txt", kColMarks, "?"},
        {"x.txt", kColFormat, ""},
        {"x.txt", kColKeyword, ""},
        {"plain", kColMarks, "?"},
        {"plain", kColFormat, "Unknown Folder"},
        {"nested", kColMarks, "!"},
        {"nested", kColFormat, "Other CVS Folder"},
        {"deep", kColMarks, "\xA5L"},
        // 2 files here, 4 with the folder below.
        {"deep", kColFormat, "Folder (2/4 files, 1/1 \xA5, 0/1 L)"},
        {"deep/inner", kColFormat, "Folder (2 files, 1 L)"},
    };
    // Every case goes through CellText; the message names the path and the column.
    for (SCase const& c : cases)
        EXPECT_EQ(CellText(Node(s, c.path), c.column), c.text) << c.path << " column " << c.column;
    EXPECT_EQ(RowStyle(Node(s, "a.c")), kStyleNormal);
    EXPECT_EQ(RowStyle(Node(s, "lost.c")), kStyleModified);
    EXPECT_EQ(RowStyle(Node(s, "x.txt")), kStyleOutside);
    // A folder holding changes is drawn bold, and a plain folder is not.
    EXPECT_TRUE(RowBold(Node(s, "deep")));
    EXPECT_FALSE(RowBold(Node(s, "plain")));
    // A date cell: date, then time.
    EXPECT_EQ(CellText(Node(s, "a.c"), kColDate).size(), std::string("2026-12-13, 08:00:00").size());
}

TEST_F(SessionTextsTest, FolderSummaries)
{
    CSandboxBuilder b(P("sb"));
    b.File("only/one.c", "1\n");
    for (int i = 0; i < 3; ++i)
        b.File("mix/f" + std::to_string(i), "f\n");
    for (int i = 0; i < 5; ++i)
        b.File("mix/below/g" + std::to_string(i), "g\n", i == 0 ? EFileState::kModified : EFileState::kUpToDate);
    b.File("mix/new.txt", "?\n", EFileState::kUnknown);
    b.Write();
    CCVSSession* s = Open(P("sb"));
    ASSERT_NE(s, nullptr);
    // A folder with no subfolders shows single counts. Otherwise each count is a pair: the
    // folder's own files, then the files including subfolders. mix has f0 to f2 and new.txt (4),
    // plus 5 below, giving 9.
    EXPECT_EQ(FolderSummary(Node(s, "only")), "Folder (1 file)");
    // Files not under CVS are files too.
    EXPECT_EQ(FolderSummary(Node(s, "mix")), "Folder (4/9 files, 0/1 \xA5, 1/1 ?)");
    EXPECT_EQ(FolderSummary(Node(s, "mix/below")), "Folder (5 files, 1 \xA5)");

    // Status fields.
    EXPECT_EQ(CountText(0), "-");
    EXPECT_EQ(CountText(12), "12");
    // The connection reads user@host:port, then the root.
    EXPECT_EQ(ConnectionText(s->Top()), "u@h:2401, /cvs");
    EXPECT_EQ(FilterText(s->Top()), "off");
    // A 300-character path is shortened so the title comes to 255 bytes, with a marker byte right
    // after the "Sandbox " prefix.
    std::string const longPath(300, 'p');
    std::string const title = SandboxWindowTitle(longPath);
    EXPECT_EQ(title.size(), 255u);
    EXPECT_EQ(title.substr(0, 9), "Sandbox \xC9");
}

TEST_F(SessionTextsTest, ALocalSandboxShowsItsRootAlone)
{
    // An empty user and host with port 0 leave only the root in the connection text.
    CSandboxBuilder(P("sb"), {.root = "/var/cvs", .user = "", .host = "", .port = 0}).Write();
    CCVSSession* s = Open(P("sb"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ConnectionText(s->Top()), "/var/cvs");
}

} // namespace
