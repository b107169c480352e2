#pragma once
// One step of an incremental search: the text typed so far and where it was
// found (row and column, both counted from 1), linked to the step before. The
// steps of a running search form a stack; Backspace returns to the step
// before.

#include <memory>
#include <string>

class CFindIncrement {
public:
    CFindIncrement(std::string text, long row, long column, std::unique_ptr<CFindIncrement> previous)
        : mText(std::move(text)), mRow(row), mColumn(column), mPrevious(std::move(previous))
    {
    }

    std::string const& Text() const { return mText; }
    long Row() const { return mRow; }
    long Column() const { return mColumn; }
    CFindIncrement const* Previous() const { return mPrevious.get(); }
    // Unlinks and returns the step before.
    std::unique_ptr<CFindIncrement> TakePrevious() { return std::move(mPrevious); }

private:
    std::string mText; // Mac Roman, folded as the search's case rule says
    long mRow;
    long mColumn;
    std::unique_ptr<CFindIncrement> mPrevious;
};
