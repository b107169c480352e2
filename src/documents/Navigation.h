#pragma once
// Stepping through a line document: from the top line of a window to the
// next or previous run of marked lines, so that the run comes to stand one
// line below the top (one line of context above it).
//
// Two kinds of mark: highlighted lines (IsHilit: the changes of a diff, the
// markers of a conflict, the revisions of a log) for Next and Previous, and
// lines that begin with something other than a space (the start of a block,
// such as a hunk's instruction line) for the block commands.

#include "documents/Bozo.h"
#include "documents/LockableBozo.h"

enum class ENavigation { kNextHilit, kPreviousHilit, kNextBlock, kPreviousBlock };

// The line that should become the top line when stepping from `top` (the
// current top line). Forwards past the last run the result is the last line;
// backwards before the first run it is 0. An empty document gives 0.
template <class LINEINFO>
long NavigationTarget(CBozo<LINEINFO>& doc, long top, ENavigation how)
{
    StBozoLocker lock(doc);
    const long count = long(doc.NumLines());
    const bool blocks = how == ENavigation::kNextBlock || how == ENavigation::kPreviousBlock;
    auto marked = [&](long i) {
        return blocks ? doc.LineTextStartsWithNonSpace(static_cast<unsigned long>(i))
                      : doc.IsHilit(static_cast<unsigned long>(i));
    };
    if (count <= 0)
        return 0;
    if (top < 0)
        top = -1;
    if (top >= count)
        top = count - 1;
    if (how == ENavigation::kNextHilit || how == ENavigation::kNextBlock) {
        long i = top + 1;
        while (i < count && marked(i))
            ++i;
        while (i < count && !marked(i))
            ++i;
        if (i >= count)
            return count - 1;
        return i > 0 ? i - 1 : 0;
    }
    long i = top < 0 ? 0 : top;
    while (i >= 0 && !marked(i))
        --i;
    while (i >= 0 && marked(i))
        --i;
    return i > 0 ? i : 0;
}

// The vertical scroll position that puts `target` at the top: target times
// the line height, but not past the end of the image and never below 0.
inline long NavigationScrollPosition(long target, long lineHeight, long imageHeight, long frameHeight)
{
    long pos = target * lineHeight;
    if (pos > imageHeight - frameHeight)
        pos = imageHeight - frameHeight;
    return pos < 0 ? 0 : pos;
}

// The top line that shows the first highlighted run with one line of context
// (0 when the run starts at the top or there is none).
template <class LINEINFO>
long FirstHilitTarget(CBozo<LINEINFO>& doc)
{
    StBozoLocker lock(doc);
    const unsigned long count = doc.NumLines();
    for (unsigned long i = 0; i < count; ++i)
        if (doc.IsHilit(i))
            return i > 0 ? long(i) - 1 : 0;
    return 0;
}
