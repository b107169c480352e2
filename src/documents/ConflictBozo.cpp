/*
 * Reads a merged file into the line document one line at a time, typing each line as a conflict
 * marker or plain text; Finish later marks the first and last markers.
 */
#include "documents/ConflictBozo.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

bool CConflictBozo::IsMarkerLine(char const* text, size_t length)
{
    if (length >= 8 && (std::memcmp(text, "<<<<<<< ", 8) == 0 || std::memcmp(text, ">>>>>>> ", 8) == 0))
        return true;
    return length == 7 && std::memcmp(text, "=======", 7) == 0;
}

bool CConflictBozo::CheckForConflicts()
{
    int16_t refNum = 0;
    if (FSpOpenDF(mConflicted, fsRdPerm, &refNum) != noErr)
        return true;
    std::vector<char> bytes;
    long eof = 0;
    OSErr err = GetEOF(refNum, &eof);
    // An empty file adds no lines and reports no conflicts.
    if (err == noErr && eof > 0) {
        bytes.resize(size_t(eof));
        long count = eof;
        err = FSRead(refNum, &count, bytes.data());
        if (err == noErr && count != eof)
            err = eofErr;
    }
    (void)FSClose(refNum);
    if (err != noErr)
        return true;

    bool found = false;
    std::string line;
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        size_t end = i;
        while (end < n && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        const size_t length = std::min<size_t>(end - i, kMaxLineLength);
        line.assign(bytes.data() + i, length);
        // A NUL inside a line would end the stored text early; it shows as a space.
        for (char& c : line)
            if (c == '\0')
                c = ' ';
        // The marker test takes the untruncated length, so "=======" followed by more text counts
        // as plain.
        const bool marker = IsMarkerLine(line.data(), end - i);
        found = found || marker;
        AddLine(marker ? kLineConflictMarker : kLinePlain, line.c_str());
        // A CR directly followed by LF is one break, and a final break adds no empty line after
        // it.
        if (end < n && bytes[end] == '\r' && end + 1 < n && bytes[end + 1] == '\n')
            ++end;
        i = end + 1;
    }
    return found;
}
