#pragma once
// A line document whose lines carry a type (0 to 7). Types above 2 count as
// highlighted, which is what the result windows step through.

#include "documents/Bozo.h"

class CSimpleLineBozo : public CBozo<SInfoLine> {
public:
    enum : unsigned short {
        kLinePlain = 0,
        kLineAdded = 4,          // diff
        kLineRemoved = 5,        // diff
        kLineConflictMarker = 6, // <<<<<<< , =======, >>>>>>>
        kLineTypeNone = 65535    // LineType past the end
    };

    CSimpleLineBozo(unsigned short tabWidth, FSSpec const* saveSpec) : CBozo<SInfoLine>(tabWidth, saveSpec) {}

    // Appends a line of the given type holding (the first 255 bytes of) text.
    void AddLine(unsigned short type, char const* text);
    // Gives line i (which must exist) a new type and a new copy of text; the
    // old text stays in the block, unreferenced.
    void SetLine(unsigned long i, unsigned short type, char const* text);
    unsigned short LineType(unsigned long i) const;
    bool IsHilit(unsigned long i) const override { return LineType(i) > 2; }
};
