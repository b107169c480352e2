/*
 * Checks CSimpleLineBozo's saved file byte by byte, that a 200000-line document survives a save
 * and load, that damaged files are refused with kBozoDamagedErr leaving an empty but usable
 * document, and that Save leaves no partial file. Save writes nothing for an empty document,
 * throws rather than replace an existing file, and leaves no file when the disk fills. Load errors
 * arrive as CBozoError, and LoadCode turns them into plain return codes.
 */
#include "documents/SimpleLineBozo.h"

#include "DocScratch.h"
#include "platform/BigEndian.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

using doctest::CScratch;
using doctest::ReadBytes;
using doctest::WriteBytes;

namespace {

std::string Text(unsigned char const* s)
{
    return s ? std::string(reinterpret_cast<char const*>(s + 1), s[0]) : std::string("<none>");
}

OSErr LoadCode(CSimpleLineBozo& doc, FSSpec const& spec)
{
    try {
        doc.Load(spec);
        return noErr;
    } catch (CBozoError const& e) {
        return e.Code();
    }
}

TEST(BozoFile, ASavedDocumentHasTheBigEndianLayout)
{
    CScratch disk;
    const FSSpec spec = disk.Spec("doc");
    CSimpleLineBozo doc(0, &spec);
    doc.AddLine(CSimpleLineBozo::kLineAdded, "ab");
    doc.AddLine(CSimpleLineBozo::kLinePlain, "c");
    doc.AddLine(CSimpleLineBozo::kLineConflictMarker, "defg");
    doc.MarkFirstLast();
    doc.Save();

    // Each record is offset << 5 with flags in the low bits: 0x0C is 8 (first mark) plus type 4,
    // and 0xB6 is 5 << 5 = 160 plus 16 (last mark) plus type 6. The text holds length-prefixed
    // strings, 3 + 2 + 5 = 10 bytes.
    const std::vector<uint8_t> expected = {0, 0,   0,   0,                     // title length
                                           0, 0,   0,   3,    0,   0, 0,   10, // lines, text bytes
                                           0, 0,   0,   0x0C,                  // offset 0, first mark, type 4
                                           0, 0,   0,   0x60,                  // offset 3, type 0
                                           0, 0,   0,   0xB6,                  // offset 5, last mark, type 6
                                           2, 'a', 'b', 1,    'c', 4, 'd', 'e', 'f', 'g'};
    EXPECT_EQ(ReadBytes(disk.Path("doc")), expected);

    CSimpleLineBozo back(0, nullptr);
    back.Load(spec);
    ASSERT_EQ(back.NumLines(), 3u);
    // A loaded document allocates exactly its line count and text size.
    EXPECT_EQ(back.NumAllocatedLines(), 3u);
    EXPECT_EQ(back.TextSize(), 10u);
    EXPECT_EQ(Text(back.LineText(2)), "defg");
    EXPECT_EQ(back.LineType(0), CSimpleLineBozo::kLineAdded);
    EXPECT_TRUE(back.LineInfo(0)->FirstHilit());
    EXPECT_TRUE(back.LineInfo(2)->LastHilit());
    // A loaded document grows on from its exact sizes.
    back.AddLine(0, "more");
    EXPECT_EQ(Text(back.LineText(3)), "more");
    EXPECT_EQ(Text(back.LineText(1)), "c");
}

TEST(BozoFile, A200000LineDocumentRoundTripsAndDamagedCopiesAreRefused)
{
    CScratch disk;
    const FSSpec spec = disk.Spec("big");
    CSimpleLineBozo doc(4, &spec);
    doc.SetTitle("diff -r1.1 -r1.2 big.c");
    const unsigned long kLines = 200000;
    for (unsigned long i = 0; i < kLines; ++i)
        doc.AddLine(static_cast<unsigned short>(i % 8),
                    ("line\t" + std::to_string(i) + std::string(i % 300, 'x')).c_str());
    doc.SetLine(7, 4, "replaced");
    doc.MarkFirstLast();
    doc.Save();

    CSimpleLineBozo back(0, nullptr);
    back.Load(spec);
    ASSERT_EQ(back.NumLines(), kLines);
    EXPECT_EQ(back.Title(), "diff -r1.1 -r1.2 big.c");
    EXPECT_EQ(back.UsedText(), doc.UsedText());
    for (unsigned long i = 0; i < kLines; ++i) {
        ASSERT_EQ(Text(back.LineText(i)), Text(doc.LineText(i))) << i;
        ASSERT_EQ(back.LineInfo(i)->mWord, doc.LineInfo(i)->mWord) << i;
    }

    const std::vector<uint8_t> good = ReadBytes(disk.Path("big"));
    // The 22-character title follows its 4-byte length; the line count and text size take the next
    // 8 bytes, then come 4 bytes per record, then the text.
    const size_t titleEnd = 4 + 22;
    const size_t records = titleEnd + 8;
    const size_t text = records + 4 * kLines;
    const uint32_t textSize = doc.UsedText();
    struct {
        char const* what;
        std::function<void(std::vector<uint8_t>&)> alter;
    } const cases[] = {
        {"cut by one byte", [](auto& b) { b.pop_back(); }},
        {"cut in the records", [&](auto& b) { b.resize(records + 10); }},
        {"cut in the header", [](auto& b) { b.resize(11); }},
        {"empty", [](auto& b) { b.clear(); }},
        {"one byte more", [](auto& b) { b.push_back(0); }},
        {"negative title length", [](auto& b) { fw::be::Put32(b.data(), 0xFFFFFFF0u); }},
        {"title length past the end", [](auto& b) { fw::be::Put32(b.data(), 0x7FFFFFFFu); }},
        {"NUL in the title", [](auto& b) { b[6] = 0; }},
        {"one line more", [&](auto& b) { fw::be::Put32(b.data() + titleEnd, kLines + 1); }},
        {"huge line count", [&](auto& b) { fw::be::Put32(b.data() + titleEnd, 0xFFFFFFFFu); }},
        {"text size one less", [&](auto& b) { fw::be::Put32(b.data() + titleEnd + 4, textSize - 1); }},
        {"a record past the text", [&](auto& b) { fw::be::Put32(b.data() + records + 4 * 500, textSize << 5); }},
        {"a string running past the text",
         [&](auto& b) {
             fw::be::Put32(b.data() + records + 4 * 9, (textSize - 2) << 5);
             b[text + textSize - 2] = 2;
         }},
    };
    // Each damaged load starts from a document holding a line, showing that a refused load also
    // clears what was there and that the document takes new lines afterwards.
    for (auto const& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.alter(bytes);
        WriteBytes(disk.Path("damaged"), bytes);
        CSimpleLineBozo damaged(0, nullptr);
        damaged.AddLine(0, "left over");
        EXPECT_EQ(LoadCode(damaged, disk.Spec("damaged")), kBozoDamagedErr) << c.what;
        EXPECT_EQ(damaged.NumLines(), 0u) << c.what;
        EXPECT_EQ(damaged.LineText(0), nullptr) << c.what;
        damaged.AddLine(0, "usable again");
        EXPECT_EQ(Text(damaged.LineText(0)), "usable again") << c.what;
    }
    // The last string ending exactly at the end of the text is whole.
    std::vector<uint8_t> edge = good;
    // A length byte of 1 at textSize - 2 puts the string's only character at textSize - 1, the
    // last text byte, so this load succeeds.
    fw::be::Put32(edge.data() + records + 4 * 9, (textSize - 2) << 5);
    edge[text + textSize - 2] = 1;
    WriteBytes(disk.Path("edge"), edge);
    EXPECT_EQ(LoadCode(back, disk.Spec("edge")), noErr);
    EXPECT_EQ(Text(back.LineText(9)).size(), 1u);
}

TEST(BozoFile, SaveNeverLeavesAPartialFile)
{
    CScratch disk;
    // Nothing to save: no file.
    const FSSpec none = disk.Spec("none");
    CSimpleLineBozo empty(0, &none);
    empty.Save();
    EXPECT_FALSE(std::filesystem::exists(disk.Path("none")));

    // A file in the way is kept as it is.
    WriteBytes(disk.Path("taken"), {1, 2, 3});
    const FSSpec taken = disk.Spec("taken");
    CSimpleLineBozo doc(0, &taken);
    // Save refuses to replace an existing file: it throws dupFNErr and leaves the old bytes
    // untouched.
    doc.AddLine(0, "x");
    try {
        doc.Save();
        FAIL() << "saved over a file";
    } catch (CBozoError const& e) {
        EXPECT_EQ(e.Code(), dupFNErr);
    }
    EXPECT_EQ(ReadBytes(disk.Path("taken")), (std::vector<uint8_t>{1, 2, 3}));

    // A full disk: a child process may write only 4 KB.
    const FSSpec full = disk.Spec("full");
    // Buffers are flushed before fork so the child cannot write the parent's pending output a
    // second time.
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // With SIGXFSZ ignored, writing past the 4096-byte limit fails with an error instead of
        // killing the child; 2000 strings of 45 characters plus a length byte need 92000 text
        // bytes.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        CSimpleLineBozo big(0, &full);
        for (int i = 0; i < 2000; ++i)
            big.AddLine(0, "a line that takes some room in the text block");
        // Exit 0 only when Save threw an error code, 2 when it threw noErr, 1 when it did not
        // throw; _exit skips the test framework's exit handlers in the child.
        int code = 1;
        try {
            big.Save();
        } catch (CBozoError const& e) {
            code = e.Code() != noErr ? 0 : 2;
        }
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not fail";
    // The failed save leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(disk.Path("full")));

    // A missing file does not load.
    CSimpleLineBozo missing(0, nullptr);
    // A file that does not exist loads with fnfErr rather than kBozoDamagedErr.
    EXPECT_EQ(LoadCode(missing, disk.Spec("absent")), fnfErr);
}

} // namespace
