#include "documents/DiffBozo.h"

#include <string>

namespace {

// A decimal number at `at`; false when there is no digit or it is too long.
bool ReadNumber(std::string_view line, size_t& at, unsigned long& value)
{
    size_t const start = at;
    value = 0;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
        if (at - start >= 9)
            return false;
        value = value * 10 + static_cast<unsigned long>(line[at] - '0');
        ++at;
    }
    return at > start;
}

// L[,L2]: a missing second number equals the first.
bool ReadRange(std::string_view line, size_t& at, unsigned long& a, unsigned long& b)
{
    if (!ReadNumber(line, at, a))
        return false;
    b = a;
    if (at < line.size() && line[at] == ',') {
        ++at;
        if (!ReadNumber(line, at, b))
            return false;
    }
    return true;
}

std::string Text(std::string_view line)
{
    std::string text(line.substr(0, 255));
    for (char& c : text)
        if (c == 0)
            c = ' ';
    return text;
}

} // namespace

CDiffBozo::CDiffBozo(bool fullContext, unsigned short tabWidth, FSSpec const* saveSpec, std::string const& contextPath)
    : CSimpleLineBozo(tabWidth, saveSpec), mFullContext(fullContext)
{
    // Without its context file the document shows the changes alone.
    if (mFullContext)
        mOrigFile = std::fopen(contextPath.c_str(), "rb");
    mFullContext = mOrigFile != nullptr;
}

CDiffBozo::~CDiffBozo()
{
    if (mOrigFile)
        std::fclose(mOrigFile);
}

bool CDiffBozo::ReadContextLine(std::string& line)
{
    line.clear();
    if (!mOrigFile)
        return false;
    int c = std::getc(mOrigFile);
    if (c == EOF)
        return false;
    // Every CR and every LF ends a line, as the file was numbered when it
    // went to the server (its CRs became LFs) or came from it.
    while (c != EOF && c != '\r' && c != '\n') {
        if (line.size() < 255)
            line.push_back(c == 0 ? ' ' : static_cast<char>(c));
        c = std::getc(mOrigFile);
    }
    ++mOrigLinesRead;
    return true;
}

void CDiffBozo::CopyFileSection(bool toEnd)
{
    std::string line;
    if (toEnd) {
        while (ReadContextLine(line))
            AddLine(kLinePlain, line.c_str());
        return;
    }
    // 'a' and 'c': the context up to the new lines, which are passed over
    // (they come as "> " lines); 'd': the context up to the line after
    // which the removed lines stood.
    unsigned long const upTo = mCmd == 'd' ? mR1 : mR2;
    while (mOrigLinesRead < upTo && ReadContextLine(line))
        if (mCmd == 'd' || mOrigLinesRead < mR1)
            AddLine(kLinePlain, line.c_str());
}

void CDiffBozo::AddDiffLine(std::string_view line)
{
    ++mOutputLines;
    if (mExpectedDiffLines > 0) {
        if (line.starts_with("> ") || line.starts_with("< ") || line == "---") {
            --mExpectedDiffLines;
            if (!(mFullContext && line == "---"))
                AddDiffDataLine(line);
        }
        // Anything else (a remark about a missing final newline) is not counted.
        return;
    }
    if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
        DecodeDiffInstruction(line);
    } else if (line.starts_with("retrieving")) {
        ++mRetrievingLines;
    } else if (line.starts_with("diff")) {
        std::string title = Text(line);
        title[0] = 'D';
        if (mRetrievingLines == 1) {
            size_t const space = title.rfind(' ');
            if (space != std::string::npos)
                title.resize(space);
        }
        SetTitle(CString(title.c_str()));
        mHasTitle = true;
    }
}

bool CDiffBozo::DecodeDiffInstruction(std::string_view line)
{
    size_t at = 0;
    unsigned long l1, l2, r1, r2;
    if (!ReadRange(line, at, l1, l2) || at >= line.size())
        return false;
    char const cmd = line[at++];
    if ((cmd != 'a' && cmd != 'c' && cmd != 'd') || !ReadRange(line, at, r1, r2) || at != line.size())
        return false;
    if (l2 < l1 || r2 < r1)
        return false;
    mCmd = cmd;
    mL1 = l1, mL2 = l2, mR1 = r1, mR2 = r2;
    switch (cmd) {
    case 'a':
        mExpectedDiffLines = r2 - r1 + 1;
        break;
    case 'd':
        mExpectedDiffLines = l2 - l1 + 1;
        break;
    default:
        mExpectedDiffLines = (l2 - l1 + 1) + (r2 - r1 + 1) + 1;
        break;
    }
    ++mInstructions;
    if (mFullContext)
        CopyFileSection(false);
    else
        AddSeparator(line);
    return true;
}

void CDiffBozo::AddDiffDataLine(std::string_view line)
{
    if (line == "---") {
        AddLine(kLinePlain, "---");
        return;
    }
    AddLine(line[0] == '>' ? kLineAdded : kLineRemoved, Text(line.substr(2)).c_str());
}

void CDiffBozo::AddSeparator(std::string_view instruction)
{
    AddLine(kLinePlain, "*****");
    AddLine(kLinePlain, Text(instruction).c_str());
}

void CDiffBozo::Finish()
{
    if (mFullContext && mInstructions > 0)
        CopyFileSection(true);
    MarkFirstLast();
}
