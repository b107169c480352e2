#pragma once
// A file left with text conflicts by a merge, as a line document: every line
// of the file, the conflict markers ("<<<<<<< ", "=======", ">>>>>>> ") typed
// as highlighted lines, so that a window can step from conflict to conflict.

#include "documents/SimpleLineBozo.h"

class CConflictBozo : public CSimpleLineBozo {
public:
    // `document`: where the document would be saved (none when null);
    // `conflicted`: the file to read.
    CConflictBozo(unsigned short tabWidth, FSSpec const* document, FSSpec const& conflicted)
        : CSimpleLineBozo(tabWidth, document), mConflicted(conflicted)
    {
    }

    // Reads the file line by line (LF, CR or CR LF; at most 255 bytes of a
    // line are kept) and adds every line. Whether a marker line was found;
    // true also when the file could not be read, so that a caller never
    // takes an unreadable file for one without conflicts.
    bool CheckForConflicts();
    // Marks the first and last marker lines.
    void Finish() override { MarkFirstLast(); }

    // Whether a line of the file is a conflict marker.
    static bool IsMarkerLine(char const* text, size_t length);

private:
    FSSpec mConflicted;
};
