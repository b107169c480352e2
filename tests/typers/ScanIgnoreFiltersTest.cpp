// The display ignore filters of the typers keep unknown items out of a
// scanned sandbox, never items the information file lists.
#include "../sandbox/SandboxDisk.h"

#include "typers/FileTyper.h"

#include <gtest/gtest.h>

using namespace sbtest;

namespace {
class TypedSandbox : public CSandboxTest {};
} // namespace

TEST_F(TypedSandbox, DisplayFiltersHideUnknownItemsOnly)
{
    CFileTyperSet typers;
    ASSERT_EQ(typers.AddFromText("2,Filter,D,****rsrc*\n2,Filter,D,*********.bak\n2,Filter,I,*********.tmp\n"), 0);
    for (char const* f : {"top/res", "top/old.bak", "top/kept.bak", "top/scratch.tmp", "top/plain"})
        Put(P(f), "x");
    TypeCreator("top/res", 0x72737263, 0x3F3F3F3F);
    Info("top", Header9("m", F9("kept.bak", ModDate("top/kept.bak"), "1.1")));
    SetScanIgnoreFilter([&typers](CString const& name, unsigned long type, unsigned long creator) {
        return typers.IgnoreFile(2, name, type, creator);
    });
    CCVSVInfTree* root = Open("top");
    SetScanIgnoreFilter({});
    ASSERT_NE(root, nullptr);
    CCVSVInfTree* t = SandboxTop(root);
    EXPECT_EQ(t->FindFile("res"), nullptr);         // by type
    EXPECT_EQ(t->FindFile("old.bak"), nullptr);     // by name
    EXPECT_NE(t->FindFile("kept.bak"), nullptr);    // listed in the information file
    EXPECT_NE(t->FindFile("scratch.tmp"), nullptr); // an import filter does not hide
    EXPECT_NE(t->FindFile("plain"), nullptr);
    delete root;
}
