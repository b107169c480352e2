#pragma once
// The order in which a folder's list shows its children, for one of the nine
// sort criteria of the list's columns (the sign of the criterion gives the
// direction: positive ascending, negative descending).
//
//   1 flags         folders first; files by their flag word
//   2 name          the folder's own child order (byte order); nothing sorted
//   3 name          case-insensitive; folders and files mixed
//   4 format        folders first; files under CVS by storage format, then
//                   files outside CVS
//   5 size          files first: lost ones, then by data plus resource fork
//                   size; then folders by their number of entries
//   6 date          folders first; lost files, then by modification date
//   7 revision      folders first; no revision, then strcmp of revisions
//   8 keyword       folders first; no option, then strcmp of options
//   9 tag or date   empty first, then strcmp; folders and files alike
//
// Sorting is stable in both directions: children that compare equal keep the
// folder's name order, and descending is the reverse of the comparison, not
// of the whole list. Sizes are added and compared in 64 bits.

#include <cstddef>
#include <vector>

class CCVSVInfTree;

class CCVSVInfSorter {
public:
    CCVSVInfSorter(CCVSVInfTree* folder, short criterion);

    // The child at a position of the order; null at or past the end.
    CCVSVInfTree* operator[](unsigned long position) const;
    unsigned long Count() const { return mCount; }

    // The comparison of criterion 1 and 3 to 9: negative, 0 or positive.
    static int Compare(short criterion, CCVSVInfTree const* a, CCVSVInfTree const* b);

private:
    CCVSVInfTree* mFolder = nullptr;
    unsigned long mCount = 0;
    short mCriterion = 2;
    bool mAscending = true;
    std::vector<CCVSVInfTree*> mOrder; // empty when the folder's order is used
};
