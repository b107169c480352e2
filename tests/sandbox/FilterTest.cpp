/*
 * Tests CCVSVInfFilter, which shows or hides nodes of a sandbox tree. A filter holds a mode, a way
 * of combining criteria, a set of criterion bits and a pattern. It is stored as text through
 * ToString and FromString, described for people by ToReadableString, and applied to one node at a
 * time by FilterNode. The node test builds a small tree for each case and sets one file field to
 * meet each criterion.
 */
#include "sandbox/CVSVInfFilter.h"

#include "sandbox/CVSVInfTree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using F = CCVSVInfFilter;

TEST(Filter, StoredFormsReadBack)
{
    // A distinct starting filter, so each refused text can be seen to leave the filter as it was.
    const F before(F::kModeHide, F::kCombineAnd, F::kLost, "before");
    // Stored text is four comma-ended hexadecimal fields: a zero first field, then mode,
    // combination and criteria, with the pattern after them. Mode 3, combination 2 and criterion
    // bits outside kAllCriteria (0x07dfffff), such as 0x00200000 or 0x08000000, are refused.
    struct {
        std::string text;
        long length; // -1: up to the NUL
        bool ok;
        F expected;
    } const cases[] = {
        // What this version writes.
        {"00000000,00000001,00000003,00000000,", -1, true, F(1, 0, 3, "")},
        {"00000000,00000002,00000041,00000001,*.c,v", -1, true, F(2, 1, 0x41, "*.c,v")},
        {"00000000,00000000,00000000,00000000,", -1, true, F()},
        {"00000000,00000001,07dfffff,00000001,a", -1, true, F(1, 1, F::kAllCriteria, "a")},
        // Hexadecimal of any case and width up to 8.
        {"0,1,0000000A,0,", -1, true, F(1, 0, 0xA, "")},
        // Other versions are not guessed at.
        {"00000001,00000001,00000003,00000000,", -1, false, before},
        {"ffffffff,00000001,00000003,00000000,", -1, false, before},
        // Missing parts.
        {"", -1, false, before},
        {"00000000,00000001,", -1, false, before},
        {"00000000,00000001,00000003,00000000", -1, false, before},
        // Not numbers of ours.
        {" 0000000,00000001,00000003,00000000,", -1, false, before},
        {"00000000,-0000001,00000003,00000000,", -1, false, before},
        {"00000000,0x000001,00000003,00000000,", -1, false, before},
        {"00000000,000000001,00000003,00000000,", -1, false, before},
        {"00000000,,00000003,00000000,", -1, false, before},
        // Values this program does not know.
        {"00000000,00000003,00000003,00000000,", -1, false, before},
        {"00000000,00000001,00000003,00000002,", -1, false, before},
        {"00000000,00000001,00200000,00000000,", -1, false, before},
        {"00000000,00000001,08000000,00000000,", -1, false, before},
        // The length read is the resource's: nothing past it counts.
        {"00000000,00000001,00000003,00000000,abc", 36, true, F(1, 0, 3, "")},
        {"00000000,00000001,00000003,00000000,abc", 38, true, F(1, 0, 3, "ab")},
        {"00000000,00000001,00000003,00000000,abc", 35, false, before},
        {std::string("0,1,3,0,ab\0cd", 13), 13, true, F(1, 0, 3, "ab")},
    };
    for (auto const& c : cases) {
        F f = before;
        // An exact-size copy without a NUL, so that reading past the length shows under ASan.
        const size_t n = c.length < 0 ? c.text.size() : size_t(c.length);
        std::vector<char> bytes(c.text.begin(), c.text.begin() + long(n));
        // Rows with length -1 use the NUL-ended overload. The rest read exactly n bytes: 36 covers
        // the four fields and gives an empty pattern, 38 adds "ab", 35 cuts the last comma and
        // fails, and a NUL inside the length ends the pattern at "ab".
        const bool ok = c.length < 0 ? f.FromString(c.text.c_str()) : f.FromString(bytes.data(), n);
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(f, c.expected) << c.text;
        if (c.ok) {
            F back;
            // Every accepted filter must read back equal from what ToString writes.
            EXPECT_TRUE(back.FromString(f.ToString().c_str()));
            EXPECT_EQ(back, f) << c.text;
        }
    }
    // Each number is written as eight zero-padded hexadecimal digits.
    EXPECT_EQ(F(1, 0, 3, "").ToString(), "00000000,00000001,00000003,00000000,");
    // A null string is refused.
    EXPECT_FALSE(F().FromString(nullptr));
}

// The readable text is empty for a filter that is off, has no criteria, or asks only for an empty
// pattern. Otherwise it holds the mode, then the combination padded to the width of AND, then the
// criteria.
TEST(Filter, ReadableForm)
{
    struct {
        F filter;
        char const* readable;
    } const cases[] = {
        {F(0, 0, F::kModified, ""), ""},
        {F(1, 0, 0, "x"), ""},
        {F(1, 1, F::kPattern, ""), ""},
        {F(1, 0, F::kModified | F::kConflict | F::kKeywordB, ""), "SHOW OR  \xA5"
                                                                  "C -kb"},
        {F(1, 1, F::kModified | F::kConflict | F::kKeywordB, ""), "SHOW AND \xA5"
                                                                  "C -kb"},
        {F(2, 0, F::kAllCriteria & ~F::kPattern, ""),
         "HIDE OR  \xA5*CL?\xA8\xC6@+-EeWw DF,ASG,RBL,-kDFLT,-kv,-kk,-ko,-kkv,-kkvl,-kb Folders"},
        {F(2, 1, F::kFolders | F::kPattern, "*.c"), "HIDE AND Folders Pat\xD2*.c\xD3"},
        {F(1, 0, F::kRBL | F::kAppleSingle, ""), "SHOW OR  ASG,RBL"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(std::string(c.filter.ToReadableString().c_str()), c.readable) << c.filter.ToString().c_str();
}

// A CVS folder "top" with one file "f" and one subfolder "sub" not under CVS.
struct SFiles {
    // The file is f.c at revision 1.4, with mLost cleared so it starts present. sub is added to
    // top's children by hand and gets no CVS data.
    SFiles()
    {
        top = new CCVSVInfTree("top", nullptr);
        top->Contents()->mCVSRoot = "/cvs";
        top->Contents()->mCVSRepository = "mod";
        sub = new CCVSVInfTree("sub", top);
        top->Contents()->mChildren.insert(sub);
        file = top->CreateFile("f.c");
        file->mRevision = "1.4";
        file->mLost = 0;
    }
    ~SFiles() { delete top; }
    CCVSVInfTree* top;
    CCVSVInfTree* sub;
    CCVSVInfTree* file;
};

// Each row checks the file and the folder sub. Mode 0 passes everything. Show with OR passes a
// node meeting any criterion, and AND needs all of them. In these rows, hide passes what show
// would not. The default keyword option is neither -kb nor -kkv. The folder meets both kFolders
// and kNotInCVS, and the file meets neither.
TEST(Filter, NodesPassByModeCombinationAndCriteria)
{
    struct {
        char const* what;
        void (*setUp)(CCVSVInfTree* file);
        F filter;
        bool filePasses;
        bool folderPasses;
    } const cases[] = {
        {"off lets everything through", [](CCVSVInfTree* f) {}, F(0, 1, F::kAllCriteria, ""), true, true},
        {"modified", [](CCVSVInfTree* f) { f->mModDate = 7; }, F(1, 0, F::kModified, ""), true, false},
        {"modified and conflict, only modified", [](CCVSVInfTree* f) { f->mModDate = 7; },
         F(1, 1, F::kModified | F::kConflict, ""), false, false},
        {"modified and conflict, both",
         [](CCVSVInfTree* f) {
             f->mModDate = 7;
             f->mConflict = "x";
         },
         F(1, 1, F::kModified | F::kConflict, ""), true, false},
        {"hide lost or added", [](CCVSVInfTree* f) { f->mLost = 1; }, F(2, 0, F::kLost | F::kAdded, ""), false, true},
        {"added", [](CCVSVInfTree* f) { f->mRevision = "0"; }, F(1, 0, F::kAdded, ""), true, false},
        {"removed", [](CCVSVInfTree* f) { f->mRevision = "-1.4"; }, F(1, 0, F::kRemoved, ""), true, false},
        {"-kb", [](CCVSVInfTree* f) { f->mOptions = "-kb"; }, F(1, 0, F::kKeywordB, ""), true, false},
        {"default keyword is not -kb", [](CCVSVInfTree* f) {}, F(1, 0, F::kKeywordB | F::kKeywordKV, ""), false, false},
        {"RBL", [](CCVSVInfTree* f) { f->mStorage = kStorageRBL; }, F(1, 0, F::kRBL, ""), true, false},
        {"pattern", [](CCVSVInfTree* f) {}, F(1, 0, F::kPattern, "*.c"), true, false},
        {"pattern misses", [](CCVSVInfTree* f) {}, F(1, 0, F::kPattern, "*.h"), false, false},
        {"needs update", [](CCVSVInfTree* f) { f->mNeedsUpdate = 1; }, F(1, 0, F::kNeedsUpdate, ""), true, false},
        {"editing", [](CCVSVInfTree* f) { f->mBaseRevision = "1.4"; }, F(1, 0, F::kEditing, ""), true, false},
        {"folders only", [](CCVSVInfTree* f) {}, F(1, 0, F::kFolders, ""), false, true},
        {"hide folders", [](CCVSVInfTree* f) {}, F(2, 0, F::kFolders, ""), true, false},
        {"not under CVS applies to folders", [](CCVSVInfTree* f) {}, F(1, 0, F::kNotInCVS, ""), false, true},
        {"AND of folders and not under CVS", [](CCVSVInfTree* f) {}, F(1, 1, F::kFolders | F::kNotInCVS, ""), false,
         true},
    };
    // A fresh SFiles for each row, so one row's setup never reaches the next.
    for (auto const& c : cases) {
        SFiles t;
        c.setUp(t.file);
        EXPECT_EQ(c.filter.FilterNode(t.file), c.filePasses) << c.what;
        EXPECT_EQ(c.filter.FilterNode(t.sub), c.folderPasses) << c.what;
    }
}

} // namespace
