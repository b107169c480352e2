#pragma once
// Checks of what goes into a request line. A name, path, repository or tag
// read from the disk or from an information file must not end the line it is
// sent in early: a line feed in a file name would make the rest of the name a
// request of its own.

#include <string>

#include "foundation/String.h"

// Whether the text holds a byte below 0x20 (NUL, TAB, LF, CR, ...).
bool HasControlByte(CString const& text);

// The text as a log entry may show it: bytes below 0x20 as "?".
std::string ShownRequestText(CString const& text);

// Whether a file or folder name can be sent as one path component: not
// empty, not "." or "..", no control byte and no "/". Logs why not at level 3.
bool RequestNameFits(CString const& name);
