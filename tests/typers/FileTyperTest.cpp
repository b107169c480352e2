/*
 * Checks the file typer model through what it does: the comma-separated text line, the older
 * binary record, merging two typers, and the CFileTyperSet lookups, where the first matching typer
 * decides and fixed defaults answer otherwise. A text line holds a version, a kind word, options,
 * eight characters of creator and type codes, and then the name pattern. The tests also cover
 * reading whole blocks of lines that contain comments and blank lines, the all-or-nothing paste
 * path with its alerts, typers made for dropped files, the editor's field check, and the default
 * typer text shipped with the program.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "foundation/Log.h"
#include "platform/MacTypes.h"
#include "typers/FileTyper.h"

namespace {

// Turns a CString into a std::string for gtest comparisons and failure output; a null string
// becomes "<null>", so it never compares equal to an empty pattern.
std::string Str(CString const& s)
{
    return s.IsNull() ? std::string("<null>") : std::string(s.c_str());
}

// One expected parse: the input line and the fields it should give. The kind values used here are
// 1 (I), 2 (D), 3 (I+D), 8 (Import), 16 (Export) and 24 (Im + Ex). The other fields are checked
// only when the kind is not kFTMalformed.
struct ParseCase {
    char const* line;
    unsigned short kind; // kFTMalformed: must be refused
    unsigned char storage, keyword, lineStyle;
    unsigned long creator, type;
    char const* pattern;
};

TEST(FileTyperText, ParsesLinesToFieldsOrRefusesThem)
{
    // Worked example of the layout: in "2,Filter,D,MPS TEXT*.c" the eight characters after the
    // kind fields split into creator 'MPS ' and type 'TEXT', "****" stands for 0, and the rest,
    // "*.c", is the pattern. Translator lines carry line style, keyword option and storage before
    // the codes. "Mac OS" reads as 0 and an empty or unknown style as 1; -kkv reads as 1, -ko as
    // 3, -kb as 4; ASG reads as 1 and RBL as 2.
    const ParseCase cases[] = {
        {"2,Filter,I+D,********.DS_Store", 3, 0, 0, 1, 0, 0, ".DS_Store"},
        {"2,Filter,D,MPS TEXT*.c", 2, 0, 0, 1, FourCC("MPS "), FourCC("TEXT"), "*.c"},
        {"2,Im + Ex,Unix,,DF,*********.txt", 24, 0, 0, 1, 0, 0, "*.txt"},
        {"2,Im + Ex,Mac OS,-kkv,DF,*********", 24, 0, 1, 0, 0, 0, "*"},
        {"2,Import,,-ko,RBL,****rsrc*", 8, 2, 3, 1, 0, FourCC("rsrc"), "*"},
        {"2,Export,Unix,,,RSEDrsrc*.rsrc", 16, 0, 0, 1, FourCC("RSED"), FourCC("rsrc"), "*.rsrc"},
        {" \t\n2,Im + Ex,,-kb,ASG,********x", 24, 1, 4, 1, 0, 0, "x"}, // leading white space skipped
        // Commas inside the pattern or the codes belong to them.
        {"2,Im + Ex,Unix,,DF,*********,v", 24, 0, 0, 1, 0, 0, "*,v"},
        {"2,Filter,I,********Foo, Bar.rsrc", 1, 0, 0, 1, 0, 0, "Foo, Bar.rsrc"},
        {"2,Import,,-kb,DF,a,b,c,d,*", 8, 0, 4, 1, FourCC("a,b,"), FourCC("c,d,"), "*"},
        // Empty pattern: the text form may carry one.
        {"2,Filter,I,********", 1, 0, 0, 1, 0, 0, ""},
        // Unparsable options read as the defaults; display-only "any" codes and
        // DOS are not kept in a stored typer.
        {"2,Import,,bogus,XYZ,********a", 8, 0, 0, 1, 0, 0, "a"},
        {"2,Import,,*,*,********a", 8, 0, 0, 1, 0, 0, "a"},
        {"2,Export,weird,,,********a", 16, 0, 0, 1, 0, 0, "a"},
        {"2,Export,DOS,,,********a", 16, 0, 0, 1, 0, 0, "a"},
        // Malformed lines.
        {"1,Filter,I,********a", kFTMalformed},
        {"2,I,********a", kFTMalformed},             // filter kind without "Filter"
        {"2,Filter,Import,********a", kFTMalformed}, // a filter line needs I, D or I+D
        {"2,Filter,X,********a", kFTMalformed},
        {"2,Im + Ex,Unix,,DF,*******", kFTMalformed}, // fewer than eight characters left
        {"2,Im + Ex,Unix,,DF", kFTMalformed},
        {"2,Bogus,Unix,,DF,********a", kFTMalformed},
        {"2,Filter,I,********a\nb", kFTMalformed}, // a line break inside
        {"garbage", kFTMalformed},
        {"", kFTMalformed},
        {"2", kFTMalformed},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.line);
        // The constructor parses the line, and a refused line leaves mKind at kFTMalformed. The
        // codes are taken by position, so "2,Import,,-kb,DF,a,b,c,d,*" gives creator "a,b,", type
        // "c,d," and pattern "*". A line with fewer than eight characters after the option fields
        // cannot be read.
        CFileTyper t{CString(c.line)};
        EXPECT_EQ(t.mKind, c.kind);
        // A malformed line has no meaningful fields to compare, so only its kind is checked.
        if (c.kind == kFTMalformed)
            continue;
        EXPECT_EQ(t.mStorage, c.storage);
        EXPECT_EQ(t.mKeyword, c.keyword);
        EXPECT_EQ(t.mLineStyle, c.lineStyle);
        EXPECT_EQ(t.mCreator, c.creator);
        EXPECT_EQ(t.mType, c.type);
        EXPECT_EQ(Str(t.mPattern), c.pattern);
    }
}

TEST(FileTyperText, ExportsAndReadsBackEveryKind)
{
    // Each typer is paired with the exact line ExportToString must produce; that line is then
    // parsed back and exported again, to show the text form is stable.
    struct {
        CFileTyper typer;
        char const* text;
    } const cases[] = {
        {CFileTyper(CString("*.c"), 0, 0, kFTFileFilter), "2,Filter,I+D,*********.c"},
        {CFileTyper(CString("a,b"), FourCC("MPS "), FourCC("TEXT"), kFTImportFilter), "2,Filter,I,MPS TEXTa,b"},
        {CFileTyper(CString("*.txt"), 0, 0, kSFDataFork, kKWDefault, kLSUnix, kFTImExportTranslator),
         "2,Im + Ex,Unix,,DF,*********.txt"},
        // Binary and resource files get no line style in the text form.
        {CFileTyper(CString("*.r"), 0, FourCC("rsrc"), kSFResByLine, kKWOldValue, kLSMacOS, kFTImExportTranslator),
         "2,Im + Ex,,-ko,RBL,****rsrc*.r"},
        {CFileTyper(CString("*.png"), 0, 0, kSFDataFork, kKWBinary, kLSMacOS, kFTImExportTranslator),
         "2,Im + Ex,,-kb,DF,*********.png"},
        {CFileTyper(CString("x"), FourCC("ttxt"), 0, kSFAppleSingle, kKWValueOnly, kLSMacOS, kFTImportTranslator),
         "2,Import,,-kv,ASG,ttxt****x"},
        {CFileTyper(CString("x"), 0, 0, kSFDataFork, kKWDefault, kLSMacOS, kFTExportTranslator),
         "2,Export,Mac OS,,,********x"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Str(c.typer.ExportToString()), c.text);
        CFileTyper back{c.typer.ExportToString()};
        EXPECT_EQ(back.mKind, c.typer.mKind);
        EXPECT_EQ(Str(back.mPattern), Str(c.typer.mPattern));
        EXPECT_EQ(back.mType, c.typer.mType);
        EXPECT_EQ(back.mCreator, c.typer.mCreator);
        // Exporting the parsed typer again must give the same text, even where fields were left
        // blank, as on the binary and resource lines whose line style is not written.
        EXPECT_EQ(Str(back.ExportToString()), c.text);
        // Storage and keyword are written only for kinds with the import bit; an Export line
        // leaves those fields blank, so they are compared only for import kinds. Line style is not
        // compared, because a blank style reads back as Unix, as checked below.
        if (back.mKind & kFTImportTranslator) {
            EXPECT_EQ(back.mStorage, c.typer.mStorage);
            EXPECT_EQ(back.mKeyword, c.typer.mKeyword);
        }
    }
    // A binary "Im + Ex" typer reads back with line style Unix.
    CFileTyper back{CString("2,Im + Ex,,-kb,DF,*********.png")};
    EXPECT_EQ(back.mLineStyle, kLSUnix);

    // Exporting a malformed typer gives an error text, not an empty or null string.
    CFileTyper bad{CString("nonsense")};
    EXPECT_EQ(Str(bad.ExportToString()), "Malformed file typer cannot be converted to string.");
}

TEST(FileTyperText, BlocksSkipCommentsAndCountMalformedLines)
{
    // Each block comes with the number of malformed lines FileTypersFromString should report and
    // the patterns it should append, in order.
    struct {
        char const* text;
        int malformed;
        std::vector<std::string> patterns;
    } const cases[] = {
        {"2,Filter,I,********a\n2,Filter,I,********b\n", 0, {"a", "b"}},
        // CR separates when there is any; a CR LF block reads like a CR block.
        {"# Fennelwright Ignore Filters\r\n2,Filter,I,********a\r\n# comment\r\n\r\n2,Filter,D,********b\r\n",
         0,
         {"a", "b"}},
        {"# Fennelwright Translators\r2,Filter,I,********a\rjunk\r2,Filter,I,****\r2,Filter,I,********c",
         2,
         {"a", "c"}},
        {"", 0, {}},
        {"\n\n   \n", 0, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // The list owns its typers; the preloaded "kept" entry shows that reading appends and
        // never clears.
        TPtrArray<CFileTyper> out(kPArrOwning);
        out.append(new CFileTyper(CString("kept"), 0, 0, kFTImportFilter));
        // Lines starting with '#' and blank or white-space-only lines are skipped without being
        // counted. In the third block, "junk" and "2,Filter,I,****" (too short for the codes) give
        // a count of 2, and the last line is still read although nothing ends it.
        EXPECT_EQ(FileTypersFromString(out, CString(c.text)), c.malformed);
        // ASSERT ends the test on a wrong count, so the index loop below never reads past the end.
        ASSERT_EQ(out.Count(), int(c.patterns.size()) + 1);
        EXPECT_EQ(Str(out[0]->mPattern), "kept"); // what was there stays
        for (size_t i = 0; i < c.patterns.size(); ++i)
            EXPECT_EQ(Str(out[int(i) + 1]->mPattern), c.patterns[i]);
    }
}

TEST(FileTyperText, StoredAndClipboardFormsReadBack)
{
    // Both typers have Unix line style, but the binary one (-kb) is written with a blank style, as
    // the expected text shows.
    TPtrArray<CFileTyper> list(kPArrOwning);
    list.append(new CFileTyper(CString("*,v"), 0, 0, kSFDataFork, kKWBinary, kLSUnix, kFTImExportTranslator));
    list.append(new CFileTyper(CString("*"), 0, 0, kSFDataFork, kKWDefault, kLSUnix, kFTImExportTranslator));

    // The stored form ends each line with LF; the clipboard form starts with a '#' header line and
    // ends each line with CR.
    CString stored = FileTypersToString(list);
    EXPECT_EQ(Str(stored), "2,Im + Ex,,-kb,DF,*********,v\n2,Im + Ex,Unix,,DF,*********\n");
    CString clip = FileTypersToClipboard(list, false);
    EXPECT_EQ(Str(clip), "# Fennelwright Translators\r2,Im + Ex,,-kb,DF,*********,v\r2,Im + Ex,Unix,,DF,*********\r");
    // The display text turns each comma into a space, the pattern's own comma included, so "*,v"
    // shows as " v" after the codes, and the blank line style leaves two spaces; this form does
    // not keep the pattern's comma.
    EXPECT_EQ(Str(FileTyperDisplayText(*list[0])), "2 Im + Ex  -kb DF ********* v");

    // Both forms read back with no malformed lines, and the pattern with its comma and the -kb
    // keyword come through unchanged.
    for (CString const& text : {stored, clip}) {
        TPtrArray<CFileTyper> back(kPArrOwning);
        EXPECT_EQ(FileTypersFromString(back, text), 0);
        ASSERT_EQ(back.Count(), 2);
        EXPECT_EQ(Str(back[0]->mPattern), "*,v");
        EXPECT_EQ(back[0]->mKeyword, kKWBinary);
    }
}

TEST(FileTyperBinary, ReadsAndWritesTheOlderRecord)
{
    // Kind nibble 0 is an export translator; its line style is in bits 3-2.
    const unsigned char exportRec[] = {'C', 'W', 'I', 'E', 'T', 'E', 'X', 'T', 0x24, 0x00 | (0 << 2),
                                       0,   0,   '*', '.', 'c', 0};
    // As the expected fields show, the record holds the creator in bytes 0 to 3, the type in bytes
    // 4 to 7, and a NUL-terminated pattern from byte 12 on.
    CFileTyper ex(exportRec, sizeof exportRec);
    EXPECT_EQ(ex.mKind, kFTExportTranslator);
    EXPECT_EQ(ex.mLineStyle, kLSMacOS);
    EXPECT_EQ(ex.mStorage, kSFDataFork); // import fields are not taken for an export typer
    EXPECT_EQ(ex.mCreator, FourCC("CWIE"));
    EXPECT_EQ(ex.mType, FourCC("TEXT"));
    EXPECT_EQ(Str(ex.mPattern), "*.c");

    // Same layout, with creator 0, type 'rsrc' and pattern "*"; the option bytes make an import
    // translator with RBL storage, -ko and Unix line style.
    const unsigned char importRec[] = {0, 0, 0, 0, 'r', 's', 'r', 'c', 0x23, 0x80, 0, 0, '*', 0};
    CFileTyper im(importRec, sizeof importRec);
    EXPECT_EQ(im.mKind, kFTImportTranslator);
    EXPECT_EQ(im.mStorage, kSFResByLine);
    EXPECT_EQ(im.mKeyword, kKWOldValue);
    EXPECT_EQ(im.mLineStyle, kLSUnix);

    // Round trip through the writer for the kinds the record can hold.
    for (auto const& t : {ex, im, CFileTyper(CString("x"), 0, FourCC("APPL"), kFTDisplayFilter)}) {
        auto bin = t.ExportToBinary();
        ASSERT_FALSE(bin.empty());
        CFileTyper back(bin.data(), bin.size());
        EXPECT_EQ(Str(back.ExportToString()), Str(t.ExportToString()));
    }
    // "Im + Ex" has no binary form.
    CScriptedAlertSink sink;
    StAlertSink st(&sink);
    EXPECT_TRUE(CFileTyper(CString("x"), 0, 0, 0, 0, 1, kFTImExportTranslator).ExportToBinary().empty());

    // Truncated or unterminated records, unknown kinds and wild codes.
    const unsigned char noNul[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 'a', 'b'};
    // The pattern bytes have no NUL within the given size, so the record is refused.
    EXPECT_TRUE(CFileTyper(noNul, sizeof noNul).IsMalformed());
    // Only the first 12 bytes are passed, which leaves no room for a pattern or its NUL.
    EXPECT_TRUE(CFileTyper(importRec, 12).IsMalformed());
    // A null buffer of size 0 is refused.
    EXPECT_TRUE(CFileTyper(nullptr, 0).IsMalformed());
    const unsigned char oddKind[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x50, 0, 0, 0};
    // An unknown kind code makes the whole record malformed.
    EXPECT_TRUE(CFileTyper(oddKind, sizeof oddKind).IsMalformed());
    const unsigned char wild[] = {0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x8C, 0, 0, 'a', 0};
    // Out-of-range storage and keyword codes do not make the record malformed; they read as the
    // data fork and the default keyword option.
    CFileTyper w(wild, sizeof wild);
    EXPECT_EQ(w.mStorage, kSFDataFork);
    EXPECT_EQ(w.mKeyword, kKWDefault);
}

TEST(FileTyperMeltIn, MergesOnlySamePatternTypeAndCreator)
{
    // An export-only typer for "*.c" with type 'TEXT'; each typer melted into it differs from it
    // in type or in kind.
    CFileTyper base(CString("*.c"), 0, FourCC("TEXT"), kSFDataFork, kKWDefault, kLSMacOS, kFTExportTranslator);
    CFileTyper otherType(CString("*.c"), 0, FourCC("BINA"), kSFAppleSingle, kKWBinary, kLSUnix, kFTImportTranslator);
    // Same pattern but a different type: MeltIn refuses, and base keeps its kind.
    EXPECT_FALSE(base.MeltIn(otherType));
    EXPECT_EQ(base.mKind, kFTExportTranslator);

    CFileTyper imp(CString("*.c"), 0, FourCC("TEXT"), kSFAppleSingle, kKWBinary, kLSUnix, kFTImportTranslator);
    // Same pattern, type and creator: the kinds combine, export 16 plus import 8 giving Im + Ex,
    // and the import fields come from the typer melted in.
    EXPECT_TRUE(base.MeltIn(imp));
    EXPECT_EQ(base.mKind, kFTImExportTranslator);
    EXPECT_EQ(base.mStorage, kSFAppleSingle);
    EXPECT_EQ(base.mKeyword, kKWBinary);
    EXPECT_EQ(base.mLineStyle, kLSMacOS); // other has no export bit

    CFileTyper f1(CString("x"), 0, 0, kFTImportFilter), f2(CString("x"), 0, 0, kFTDisplayFilter);
    // Two filters combine the same way: import filter 1 and display filter 2 give file filter 3.
    EXPECT_TRUE(f1.MeltIn(f2));
    EXPECT_EQ(f1.mKind, kFTFileFilter);
}

TEST(FileTyperSet, FirstMatchDecidesWithFixedDefaults)
{
    CFileTyperSet set;
    // Empty lists: the fixed defaults.
    EXPECT_EQ(set.ImportStorageFormat(CString("a"), 0, 0), kSFDataFork);
    EXPECT_EQ(set.ImportKeywordOption(CString("a"), 0, 0), kKWDefault);
    EXPECT_EQ(set.ExportLineStyle(CString("a")), kLSMacOS);
    EXPECT_EQ(set.ExportFileType(CString("a")), FourCC("TEXT"));
    EXPECT_EQ(set.ExportFileCreator(CString("a")), FourCC("CWIE"));
    EXPECT_FALSE(set.IgnoreFile(3, CString("a"), 0, 0));

    // Seven lines split into five translators and two ignore filters, and each lookup below takes
    // the first fitting line in this order.
    EXPECT_EQ(set.AddFromText(CString("2,Export,Unix,,,ttxtTEXT*.exp\n"
                                      "2,Import,,-kb,ASG,R*chAPPL*\n"
                                      "2,Import,,-ko,RBL,*********.imp\n"
                                      "2,Im + Ex,Mac OS,-kkv,DF,*********.imp\n"
                                      "2,Im + Ex,Unix,-kk,DF,*********\n"
                                      "2,Filter,D,*********.o\n"
                                      "2,Filter,I,****TEXT*.tmp\n")),
              0);
    ASSERT_EQ(set.mTranslators.Count(), 5);
    ASSERT_EQ(set.mIgnoreFilters.Count(), 2);

    // Export-only never decides an import, import-only never an export.
    EXPECT_EQ(set.ImportKeywordOption(CString("a.exp"), 0, 0), kKWStringsOnly_KK);
    // The Export line fits first and gives type 'TEXT' and creator 'ttxt'.
    EXPECT_EQ(set.ExportFileType(CString("a.exp")), FourCC("TEXT"));
    EXPECT_EQ(set.ExportFileCreator(CString("a.exp")), FourCC("ttxt"));
    EXPECT_EQ(set.ImportStorageFormat(CString("a.imp"), 0, 0), kSFResByLine);
    EXPECT_EQ(set.ExportLineStyle(CString("a.imp")), kLSMacOS); // the Im + Ex after the import-only one
    // Type and creator must both fit when set; export ignores them.
    EXPECT_EQ(set.ImportStorageFormat(CString("tool"), FourCC("APPL"), FourCC("R*ch")), kSFAppleSingle);
    // With creator 'ttxt' the ASG import no longer fits, so the catch-all line gives the data
    // fork.
    EXPECT_EQ(set.ImportStorageFormat(CString("tool"), FourCC("APPL"), FourCC("ttxt")), kSFDataFork);
    EXPECT_EQ(set.ExportLineStyle(CString("tool")), kLSUnix);
    EXPECT_EQ(set.ExportFileType(CString("tool")), 0u); // "any" gives 0: no type
    // Name matching compares ASCII without regard to case.
    EXPECT_EQ(set.ImportStorageFormat(CString("A.IMP"), 0, 0), kSFResByLine);

    EXPECT_TRUE(set.IgnoreFile(2, CString("x.o"), 0, 0));
    EXPECT_FALSE(set.IgnoreFile(1, CString("x.o"), 0, 0)); // display filter only
    EXPECT_TRUE(set.IgnoreFile(1, CString("x.tmp"), FourCC("TEXT"), 0));
    EXPECT_FALSE(set.IgnoreFile(1, CString("x.tmp"), FourCC("BINA"), 0));

    // Copies are deep.
    CFileTyperSet copy(set);
    // Clearing the original must leave the copy's typers untouched.
    set.Clear();
    EXPECT_EQ(copy.mTranslators.Count(), 5);
    EXPECT_EQ(copy.ImportStorageFormat(CString("a.imp"), 0, 0), kSFResByLine);
}

TEST(FileTyperSet, OutOfRangeCodesNeverReachAddOrImport)
{
    // Typers built in code (not read from text) can carry display-only codes.
    CScriptedAlertSink sink;
    StAlertSink st(&sink);
    CFileTyperSet set;
    // Appending to mTranslators directly bypasses text parsing, so the any and undefined codes
    // reach the lookups; storage and keyword fall back to the defaults, and the undefined line
    // style reads as Unix.
    set.mTranslators.append(new CFileTyper(CString("*"), 0, 0, kSFAny, kKWAny, kLSUndefined, kFTImExportTranslator));
    EXPECT_EQ(set.ImportStorageFormat(CString("a"), 0, 0), kSFDataFork);
    EXPECT_EQ(set.ImportKeywordOption(CString("a"), 0, 0), kKWDefault);
    EXPECT_EQ(set.ExportLineStyle(CString("a")), kLSUnix);
}

TEST(FileTyperPaste, AllOrNothingAndMismatchedKindsDropped)
{
    CScriptedAlertSink sink;
    StAlertSink st(&sink);

    TPtrArray<CFileTyper> out(kPArrOwning);
    // One bad line makes the whole paste fail: nothing is appended, and a single alert gives the
    // count of malformed lines, the short "2,Filter,I," line included.
    EXPECT_FALSE(
        TypersForPaste(out, CString("2,Filter,I,********a\rbad line\r2,Filter,I,\r"), true, ETyperSource::kClipboard));
    EXPECT_EQ(out.Count(), 0);
    ASSERT_EQ(sink.Shown().size(), 1u);
    EXPECT_EQ(sink.Shown()[0].second, "There were 2 malformed items in the clipboard. Nothing at all is pasted.");

    // Forget clears the recorded alerts, so each step checks only its own; the wording follows the
    // source, clipboard or drag, and whether the count is one or more.
    sink.Forget();
    EXPECT_FALSE(TypersForPaste(out, CString("x"), false, ETyperSource::kDrag));
    ASSERT_EQ(sink.Shown().size(), 1u);
    EXPECT_EQ(sink.Shown()[0].second, "There was 1 malformed item in this drag. The whole drag is ignored.");

    sink.Forget();
    // With true, only filter lines are taken here; with false, translator lines are taken (below).
    // Lines of the other sort are dropped without an alert, and the '#' header line is skipped.
    EXPECT_TRUE(
        TypersForPaste(out,
                       CString("# Fennelwright Translators\r2,Filter,I,********a\r"
                               "2,Im + Ex,Unix,,DF,********b\r2,Filter,D,********c\r2,Export,Unix,,,********d\r"),
                       true, ETyperSource::kClipboard));
    ASSERT_EQ(out.Count(), 2);
    EXPECT_EQ(Str(out[0]->mPattern), "a");
    EXPECT_EQ(Str(out[1]->mPattern), "c");
    EXPECT_TRUE(sink.Shown().empty());

    // Unknown option codes are pasted with the defaults, and flagged.
    TPtrArray<CFileTyper> more(kPArrOwning);
    EXPECT_TRUE(TypersForPaste(more, CString("2,Im + Ex,Unix,-kq,XYZ,********a\r2,Im + Ex,,-kb,DF,********b\r"), false,
                               ETyperSource::kClipboard));
    ASSERT_EQ(more.Count(), 2);
    // mOptionsDefaulted marks a typer whose unknown codes (-kq, XYZ) were replaced by the data
    // fork and the default keyword option.
    EXPECT_TRUE(more[0]->mOptionsDefaulted);
    EXPECT_EQ(more[0]->mStorage, kSFDataFork);
    EXPECT_EQ(more[0]->mKeyword, kKWDefault);
    EXPECT_FALSE(more[1]->mOptionsDefaulted); // an empty line style is normal for binary files
}

TEST(FileTyperPaste, DroppedFilesAndEditorRules)
{
    struct {
        unsigned long type;
        unsigned char storage, keyword;
    } const drops[] = {
        {FourCC("TEXT"), kSFDataFork, kKWDefault},
        {FourCC("rsrc"), kSFResByLine, kKWOldValue},
        {FourCC("RSRC"), kSFResByLine, kKWOldValue},
        {FourCC("APPL"), kSFDataFork, kKWBinary},
        {0, kSFDataFork, kKWBinary},
    };
    for (auto const& d : drops) {
        // Storage and keyword come from the type: 'TEXT' gives the data fork and the default
        // keyword, 'rsrc' or 'RSRC' gives RBL with -ko, and any other type, 0 included, gives the
        // data fork with -kb. In each case here the line style is Unix and the creator is kept.
        CFileTyper t = TyperForDroppedFile(CString("f"), d.type, FourCC("ABCD"), false);
        EXPECT_EQ(t.mKind, kFTImExportTranslator);
        EXPECT_EQ(t.mStorage, d.storage);
        EXPECT_EQ(t.mKeyword, d.keyword);
        EXPECT_EQ(t.mLineStyle, kLSUnix);
        EXPECT_EQ(t.mCreator, FourCC("ABCD"));
    }
    // With the last argument true, a file filter is made instead, and the type is kept.
    CFileTyper f = TyperForDroppedFile(CString("f"), FourCC("TEXT"), 0, true);
    EXPECT_EQ(f.mKind, kFTFileFilter);
    EXPECT_EQ(f.mType, FourCC("TEXT"));

    // The code fields accept "*" and a four-character code such as "TEXT", but not "**" or
    // "TEXTS"; the pattern must be non-empty and a single line.
    EXPECT_TRUE(TyperEditorAccepts(CString("*"), CString("TEXT"), CString("*.c")));
    EXPECT_FALSE(TyperEditorAccepts(CString("**"), CString("TEXT"), CString("*.c")));
    EXPECT_FALSE(TyperEditorAccepts(CString("*"), CString("TEXTS"), CString("*.c")));
    EXPECT_FALSE(TyperEditorAccepts(CString("*"), CString("*"), CString("")));
    EXPECT_FALSE(TyperEditorAccepts(CString("*"), CString("*"), CString("a\nb")));
}

TEST(FileTyperDefaults, ShippedTextReadsWholeAndSuitsLinux)
{
    CString text = DefaultTyperText();
    // The copy built into the program is the shipped file.
    std::ifstream in(FW_RESOURCES_DIR "/default-typers.txt", std::ios::binary);
    std::stringstream disk;
    disk << in.rdbuf();
    ASSERT_EQ(Str(text), disk.str());

    CFileTyperSet set;
    // The shipped text must have no malformed lines, and it must give both translators and ignore
    // filters.
    EXPECT_EQ(set.AddFromText(text), 0);
    EXPECT_GT(set.mTranslators.Count(), 0);
    EXPECT_GT(set.mIgnoreFilters.Count(), 0);

    struct {
        char const* name;
        unsigned long type;
        unsigned char storage, keyword;
    } const imports[] = {
        {"main.c", 0, kSFDataFork, kKWDefault},
        {"notes", FourCC("TEXT"), kSFDataFork, kKWDefault},
        {"logo.PNG", 0, kSFDataFork, kKWBinary},
        {"archive.tar.gz", 0, kSFDataFork, kKWBinary},
        {"Dialogs.rsrc", FourCC("rsrc"), kSFResByLine, kKWOldValue},
        {"Tool", FourCC("APPL"), kSFAppleSingle, kKWBinary},
    };
    // Name matching ignores case, so "logo.PNG" is treated as binary.
    for (auto const& c : imports) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(set.ImportStorageFormat(CString(c.name), c.type, 0), c.storage);
        EXPECT_EQ(set.ImportKeywordOption(CString(c.name), c.type, 0), c.keyword);
    }
    // Received text files get Unix line ends and no type or creator (no sidecar).
    EXPECT_EQ(set.ExportLineStyle(CString("main.c")), kLSUnix);
    EXPECT_EQ(set.ExportFileType(CString("main.c")), 0u);
    EXPECT_EQ(set.ExportFileCreator(CString("main.c")), 0u);
    EXPECT_EQ(set.ExportFileType(CString("logo.png")), 0u);
    EXPECT_EQ(set.ExportFileType(CString("Dialogs.rsrc")), FourCC("rsrc"));
    // ".DS_Store" is hidden from display, while "a.c~" matches only an import filter: it is
    // ignored for import (1) but not hidden (2).
    EXPECT_TRUE(set.IgnoreFile(2, CString(".DS_Store"), 0, 0));
    EXPECT_TRUE(set.IgnoreFile(1, CString("a.c~"), 0, 0));
    EXPECT_FALSE(set.IgnoreFile(2, CString("a.c~"), 0, 0));
}

} // namespace
