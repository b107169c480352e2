#pragma once
// What a view offers to incremental search: the text of its rows (counted
// from 1), where its rows begin and end, and a way to show what was found.
// A list offers one row per item, a text view one row per line.

#include <string>
#include <string_view>

class CKeyFindTarget {
public:
    virtual ~CKeyFindTarget() = default;

    // The text of a row (Mac Roman); false before the first and after the
    // last row. The text stays valid until the next call.
    virtual bool GetText(long row, std::string_view& text) = 0;
    // The first (forwards) or last row of the whole list.
    virtual long BorderRow(bool forwards) = 0;
    // The first or last row that is visible now.
    virtual long ScreenBorderRow(bool forwards) { return BorderRow(forwards); }
    // Where a search should start when the view has a text selection: its
    // row, its column (from 1) and its text. False when the view has none.
    virtual bool SelectionStart(long& row, long& column, std::string& text) { return false; }
    virtual void ScrollToRow(long row) = 0;
    // Highlights `length` bytes at row and column; row 0 removes the highlight.
    virtual void HiliteFound(long row, long column, long length) = 0;
};
