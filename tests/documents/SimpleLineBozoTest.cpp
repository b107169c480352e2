/*
 * Tests a line document that keeps each line as a length-prefixed byte string of at most 255 bytes
 * in one growing text block, plus a record per line holding its type, highlight marks and text
 * offset. The cases check how long lines are cut and tabs expanded, the steps in which records and
 * text grow, how first and last highlight marks are set, that a locked document refuses to grow
 * rather than move its storage, and that text growth stops with an error at the record's offset
 * limit.
 */
#include "documents/SimpleLineBozo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Text(unsigned char const* s)
{
    return s ? std::string(reinterpret_cast<char const*>(s + 1), s[0]) : std::string("<none>");
}

std::string Line(CSimpleLineBozo const& doc, unsigned long i)
{
    return Text(doc.LineText(i));
}

TEST(SimpleLineBozo, LinesAreCutAt255BytesAndTabsExpand)
{
    struct {
        unsigned short tabWidth;
        std::string text;
        std::string stored;
    } const cases[] = {
        {0, std::string(300, 'x'), std::string(255, 'x')},
        {0, "a\tb", "a\tb"},
        {4, "a\tb", "a   b"},
        {4, "\tb", "    b"},
        {4, "abcd\t", "abcd    "},
        {8, "ab\t\tc", "ab" + std::string(14, ' ') + "c"},
        {4, std::string(254, 'y') + "\tz", std::string(254, 'y') + " "},
        {0, "", ""},
    };
    // Each case gets a fresh document with its own tab width; width 0 leaves tabs as they are, and
    // any wider text is cut to 255 bytes.
    for (auto const& c : cases) {
        CSimpleLineBozo doc(c.tabWidth, nullptr);
        doc.AddLine(CSimpleLineBozo::kLinePlain, c.text.c_str());
        EXPECT_EQ(Line(doc, 0), c.stored) << "tab width " << c.tabWidth << ", text " << c.text.substr(0, 20);
        // Used text is the stored line plus its length byte, so 255 stored bytes use 256.
        EXPECT_EQ(doc.UsedText(), c.stored.size() + 1);
    }

    // Appending to the last line stops at 255 too, with tabs measured from the
    // line's start.
    CSimpleLineBozo doc(4, nullptr);
    doc.AddLine(0, "ab");
    // Tab stops are measured from the start of the whole line: "abc" ends at column 3, so with
    // width 4 the tab becomes one space.
    doc.AppendToLastLine("c\td");
    EXPECT_EQ(Line(doc, 0), "abc d");
    doc.AppendToLastLine(std::string(400, 'e').c_str());
    EXPECT_EQ(Line(doc, 0).size(), 255u);
    // The 400 extra bytes are cut at 255, and the block holds only that line's 255 bytes plus its
    // length byte.
    EXPECT_EQ(doc.UsedText(), 256u);
}

TEST(SimpleLineBozo, BlocksGrowInTheirStepsAndSetLineLeavesTheOldText)
{
    CSimpleLineBozo doc(0, nullptr);
    // A new document starts with room for 1000 line records and 4000 bytes of text.
    EXPECT_EQ(doc.NumAllocatedLines(), 1000u);
    EXPECT_EQ(doc.TextSize(), 4000u);
    const std::string hundred(100, 'h');
    for (int i = 0; i < 38; ++i)
        doc.AddLine(0, hundred.c_str());
    EXPECT_EQ(doc.UsedText(), 38u * 101);
    EXPECT_EQ(doc.TextSize(), 4000u); // 3737 used before the 38th line: 256 were still free
    // At 38 lines, 3838 of the 4000 bytes are used and only 162 remain, so the 39th line grows the
    // block by another 4000 bytes.
    doc.AddLine(0, hundred.c_str());
    EXPECT_EQ(doc.TextSize(), 8000u);

    // This fills the records to exactly 1000; the next line needs a new step of 1000 records, and
    // the earlier lines must survive the growth.
    for (unsigned long i = doc.NumLines(); i < 1000; ++i)
        doc.AddLine(0, "");
    EXPECT_EQ(doc.NumAllocatedLines(), 1000u);
    doc.AddLine(0, "the 1001st");
    EXPECT_EQ(doc.NumAllocatedLines(), 2000u);
    EXPECT_EQ(Line(doc, 1000), "the 1001st");
    EXPECT_EQ(Line(doc, 0), hundred);

    const uint32_t used = doc.UsedText();
    // The new text goes at the end of the block while the old bytes are not reclaimed, so used
    // text grows by 3 plus the length byte.
    doc.SetLine(3, CSimpleLineBozo::kLineAdded, "new");
    EXPECT_EQ(Line(doc, 3), "new");
    EXPECT_EQ(doc.LineType(3), CSimpleLineBozo::kLineAdded);
    EXPECT_EQ(doc.UsedText(), used + 4); // the old 101 bytes stay behind
    EXPECT_EQ(Line(doc, 2), hundred);
    // Asking past the last line gives a null text and no type, yet still counts as highlighted.
    EXPECT_EQ(doc.LineText(doc.NumLines()), nullptr);
    EXPECT_EQ(doc.LineType(doc.NumLines()), CSimpleLineBozo::kLineTypeNone);
    EXPECT_TRUE(doc.IsHilit(doc.NumLines()));
}

TEST(SimpleLineBozo, MarkFirstLastMarksTheHighlightedEnds)
{
    struct {
        std::vector<unsigned short> types;
        long first, last; // -1: no mark anywhere
    } const cases[] = {
        {{0, 1, 2, 0}, -1, -1},
        {{0, 6, 0}, 1, 1},
        {{4, 0, 5, 2, 3, 0}, 0, 4},
        {{}, -1, -1},
    };
    for (auto const& c : cases) {
        CSimpleLineBozo doc(0, nullptr);
        for (unsigned short t : c.types)
            doc.AddLine(t, "x");
        doc.LineInfo(0) ? doc.LineInfo(0)->SetLastHilit() : void(); // a stale mark is cleared
        doc.MarkFirstLast();
        for (unsigned long i = 0; i < doc.NumLines(); ++i) {
            EXPECT_EQ(doc.LineInfo(i)->FirstHilit(), long(i) == c.first) << i;
            EXPECT_EQ(doc.LineInfo(i)->LastHilit(), long(i) == c.last) << i;
            EXPECT_EQ(doc.LineType(i), c.types[i]);
        }
    }
}

TEST(SimpleLineBozo, APinnedDocumentNeverMovesItsStorage)
{
    CSimpleLineBozo doc(0, nullptr);
    for (int i = 0; i < 1000; ++i)
        doc.AddLine(0, "l");
    {
        StBozoLocker outer(doc);
        unsigned char const* first = doc.LineText(0);
        {
            // The inner locker finds the document already locked, so when it ends the document
            // stays locked until the outer one ends.
            StBozoLocker inner(doc); // already pinned: leaves the unpinning to outer
        }
        EXPECT_TRUE(doc.IsLocked());
        try {
            doc.AddLine(0, "the 1001st needs more records");
            FAIL() << "grew while pinned";
        } catch (CBozoError const& e) {
            EXPECT_EQ(e.Code(), memFullErr);
        }
        EXPECT_EQ(doc.NumLines(), 1000u);
        EXPECT_EQ(doc.LineText(0), first);
    }
    EXPECT_FALSE(doc.IsLocked());
    doc.AddLine(0, "now it may grow");
    EXPECT_EQ(doc.NumLines(), 1001u);
}

// A record whose offsets end at 12,000 bytes, to reach the limit quickly.
struct STinyLine : SInfoLine {
    // Lowering the offset limit to 12,000 makes the text block reach it after a few dozen lines of
    // 256 bytes, well under 100.
    static constexpr uint32_t kMaxText = 12000;
};

class CTinyBozo : public CBozo<STinyLine> {
public:
    CTinyBozo() : CBozo<STinyLine>(0, nullptr) {}
    void Add(char const* text)
    {
        // Adds a line the way the document's own code does: make room for one record and for text,
        // point the record at the current end of the text, write a zero length byte, then append
        // the text behind it.
        ExtendLineHeaders();
        ExtendTextHandle();
        mLines[mUsedLines].SetOffset(mUsedText);
        mText[mUsedText++] = 0;
        AppendText(mLines[mUsedLines++].Offset(), text);
    }
};

TEST(SimpleLineBozo, TheTextBlockStopsAtTheOffsetLimitInsteadOfWrapping)
{
    CTinyBozo doc;
    const std::string full(255, 'f');
    unsigned long added = 0;
    try {
        for (; added < 100; ++added)
            doc.Add((std::to_string(added) + full).c_str());
        FAIL() << "passed the limit";
    } catch (CBozoError const& e) {
        EXPECT_EQ(e.Code(), memFullErr);
    }
    // The growth stops with memFullErr instead of going past the limit, and every line added
    // before the throw stays intact.
    EXPECT_LE(doc.TextSize(), STinyLine::kMaxText);
    EXPECT_EQ(doc.NumLines(), added);
    for (unsigned long i = 0; i < added; ++i)
        EXPECT_EQ(Text(doc.LineText(i)), (std::to_string(i) + full).substr(0, 255)) << i;

    // The real records: the largest offset survives the packing.
    SInfoLine line;
    // Type, highlight flag and offset share one record, so setting the largest offset must not
    // disturb the other fields, nor they it.
    line.SetType(5);
    line.SetFirstHilit();
    line.SetOffset(SInfoLine::kMaxText - 1);
    EXPECT_EQ(line.Offset(), SInfoLine::kMaxText - 1);
    EXPECT_EQ(line.Type(), 5);
    EXPECT_TRUE(line.FirstHilit());
    EXPECT_FALSE(line.LastHilit());
}

} // namespace
