#include "documents/SimpleLineBozo.h"

void CSimpleLineBozo::AddLine(unsigned short type, char const* text)
{
    ExtendLineHeaders();
    // Both blocks have room before the line is counted, so a growth failure
    // leaves no line without text.
    ExtendTextHandle();
    mLines[mUsedLines] = SInfoLine();
    ++mUsedLines;
    SetLine(mUsedLines - 1, type, text);
}

void CSimpleLineBozo::SetLine(unsigned long i, unsigned short type, char const* text)
{
    if (!FW_CHECK(i < mUsedLines) || !FW_CHECK(type <= 7))
        return;
    ExtendTextHandle();
    SInfoLine& line = mLines[i];
    line.SetType(type);
    line.ClearMarks();
    line.SetOffset(mUsedText);
    mText[mUsedText++] = 0;
    AppendText(line.Offset(), text);
}

unsigned short CSimpleLineBozo::LineType(unsigned long i) const
{
    return i < mUsedLines ? mLines[i].Type() : static_cast<unsigned short>(kLineTypeNone);
}
