/*
 * Checks that CCVSVInfSorter orders the children of a CVS folder correctly for criteria 1 to 9,
 * ascending and (with the negated criterion) descending. It also checks the 64-bit size comparison
 * and what happens with unknown criteria or a file in place of a folder. Each test builds its own
 * SFolder fixture. Order() reads the sorter by index until it returns null.
 */
#include "sandbox/CVSVInfSorter.h"

#include "foundation/Log.h"
#include "sandbox/CVSVInfTree.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A CVS folder with two subfolders and six files that differ in every sorted
// property, with ties where stability shows.
struct SFolder {
    SFolder()
    {
        // The root "_" exists only so that "top", which carries the CVS root and repository, has a
        // parent; only root is deleted on teardown.
        root = new CCVSVInfTree("_", nullptr);
        top = new CCVSVInfTree("top", root);
        root->Contents()->mChildren.insert(top);
        top->Contents()->mCVSRoot = "/cvs";
        top->Contents()->mCVSRepository = "mod";
        Folder("Sub")->mTag = "Tb";
        // The files in Sub are created through top's CreateFile by path, so they belong to Sub and
        // must not show up among top's eight sorted children.
        File("Sub/x", "1.1", 0, 0, "");
        File("Sub/y", "1.1", 0, 0, "");
        Folder("sub2");
        // name      revision size                     date         options storage tag
        File("B.c", "1.10", (uint64_t(1) << 32) + 1, 300, "-kb", kStorageRBL)->mTag = "T1";
        // Its rsrc size of 5 and its CVS date differing from its mod date set a.c apart under the
        // size and modified criteria.
        CCVSVInfTree* a = File("a.c", "1.9", 10, 0xF0000000, "", kStorageDataFork);
        a->mRsrcSize = 5;
        a->mCVSDate = 1; // modified
        File("c.c", "1.3", uint64_t(1) << 31, 300, "-ko", kStorageAppleSingle)->mConflict = "merge";
        // Both lost files have revisions and sizes that tie with other entries, so their places
        // show whether the sort keeps ties in folder order.
        File("d.c", "1.1", 0, 0, "")->mLost = 1;
        File("e.c", "1.2", 0, 0, "-kb")->mLost = 1;
        File("new.txt", "", 15, 5, "");
    }
    ~SFolder() { delete root; }

    CCVSVInfTree* Folder(char const* name)
    {
        auto* node = new CCVSVInfTree(name, top);
        top->Contents()->mChildren.insert(node);
        return node;
    }
    // A zero date leaves both dates as the node was created with them; a nonzero date sets the mod
    // date and the CVS date equal, so the file does not read as modified.
    CCVSVInfTree* File(char const* path, char const* revision, uint64_t size, unsigned long date, char const* options,
                       unsigned char storage = kStorageDataFork)
    {
        CCVSVInfTree* f = top->CreateFile(path);
        f->mRevision = revision;
        f->mLost = 0;
        f->mDataSize = size;
        if (date)
            f->mModDate = f->mCVSDate = date;
        f->mOptions = options;
        f->mStorage = storage;
        return f;
    }

    // The result lists the child names separated by single spaces, such as "Sub sub2 B.c", which
    // makes a wrong order easy to read in a failure message.
    std::string Order(short criterion) const
    {
        CCVSVInfSorter sorter(top, criterion);
        std::string names;
        for (unsigned long i = 0; sorter[i]; ++i)
            names += (i ? " " : "") + std::string(sorter[i]->mName.c_str());
        return names;
    }

    CCVSVInfTree* root;
    CCVSVInfTree* top;
};

TEST(Sorter, EveryCriterionInBothDirections)
{
    SFolder f;
    struct {
        short criterion;
        char const* ascending;
        char const* descending;
    } const cases[] = {
        {1, "Sub sub2 B.c a.c c.c new.txt d.c e.c", "d.c e.c new.txt c.c a.c B.c Sub sub2"},
        {2, "B.c Sub a.c c.c d.c e.c new.txt sub2", "sub2 new.txt e.c d.c c.c a.c Sub B.c"},
        {3, "a.c B.c c.c d.c e.c new.txt Sub sub2", "sub2 Sub new.txt e.c d.c c.c B.c a.c"},
        {4, "Sub sub2 a.c d.c e.c c.c B.c new.txt", "new.txt B.c c.c a.c d.c e.c Sub sub2"},
        // Sizes of 2 GiB and 4 GiB + 1 against 15 bytes: a 32-bit difference gets these wrong.
        {5, "d.c e.c a.c new.txt c.c B.c sub2 Sub", "Sub sub2 B.c c.c a.c new.txt d.c e.c"},
        // Dates are unsigned: 0xF0000000 is the latest.
        {6, "Sub sub2 d.c e.c new.txt B.c c.c a.c", "a.c B.c c.c new.txt d.c e.c Sub sub2"},
        {7, "Sub sub2 new.txt d.c B.c e.c c.c a.c", "a.c c.c e.c B.c d.c new.txt Sub sub2"},
        {8, "Sub sub2 a.c d.c new.txt B.c e.c c.c", "c.c B.c e.c a.c d.c new.txt Sub sub2"},
        {9, "a.c c.c d.c e.c new.txt sub2 B.c Sub", "Sub B.c a.c c.c d.c e.c new.txt sub2"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(f.Order(c.criterion), c.ascending) << "criterion " << c.criterion;
        // Descending is not simply the ascending list reversed: the folders Sub and sub2 stay in
        // front of the files or behind them in both directions for several criteria.
        EXPECT_EQ(f.Order(static_cast<short>(-c.criterion)), c.descending) << "criterion " << -c.criterion;
    }
}

TEST(Sorter, SizesCompareInSixtyFourBits)
{
    SFolder f;
    CCVSVInfTree* small = f.top->FindFile("a.c");
    CCVSVInfTree* big = f.top->FindFile("B.c");
    struct {
        uint64_t a, b;
        int expected;
    } const cases[] = {
        {0, 0, 0},
        {1, uint64_t(1) << 31, -1},
        {uint64_t(1) << 32, 0, 1}, // a 32-bit field would read 0
        {(uint64_t(1) << 32) + 5, 5, 1},
        {~uint64_t(0) >> 1, (~uint64_t(0) >> 1) - 1, 1},
    };
    for (auto const& c : cases) {
        // Rsrc sizes are zeroed so that only the data sizes decide the result of criterion 5.
        small->mDataSize = c.a;
        small->mRsrcSize = 0;
        big->mDataSize = c.b;
        big->mRsrcSize = 0;
        EXPECT_EQ(CCVSVInfSorter::Compare(5, small, big), c.expected) << c.a << " vs " << c.b;
        // Swapping the operands must negate the result, so Compare has to give exactly -1, 0 or 1.
        EXPECT_EQ(CCVSVInfSorter::Compare(5, big, small), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(Sorter, UnknownCriteriaAndFilesKeepTheFolderOrder)
{
    SFolder f;
    const unsigned long failures = CheckFailureCount();
    // An unknown criterion falls back to the order of criterion 2, keeping its direction.
    EXPECT_EQ(f.Order(10), f.Order(2));
    EXPECT_EQ(f.Order(-10), f.Order(-2));
    CCVSVInfSorter ofFile(f.top->FindFile("a.c"), 3);
    EXPECT_EQ(ofFile[0], nullptr);
    // The two unknown-criterion sorters and the file sorter together must raise the check failure
    // count by exactly three.
    EXPECT_EQ(CheckFailureCount(), failures + 3);
    CCVSVInfSorter sorter(f.top, 3);
    EXPECT_EQ(sorter.Count(), 8u);
    // Indexing one past the last of the eight children gives null, and Order() relies on that to
    // stop.
    EXPECT_EQ(sorter[8], nullptr);
}

} // namespace
