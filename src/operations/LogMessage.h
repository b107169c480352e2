#pragma once
// A log message as the server takes it: "Argument -m" followed by its lines,
// the first as "Argument", every later one in the continuation form
// "Argumentx". Commit, add and import share it.
//
// A message arrives as the dialog gives it, with CR, LF or CR LF line ends
// (a pasted text may mix them); each of them ends a line, so no line break
// ever reaches the wire inside an argument. A NUL byte would cut the request
// short on the server's side, so a message holding one is refused.

#include <string>

#include "foundation/String.h"

class CCVSJob;

// Whether the message may be sent: it has a line with something other than
// blanks (spaces, tabs), no line begins with "-", and it holds no NUL. When
// `what` is not empty ("commit", "add", ...), a failure is told to the user.
bool CheckComment(std::string const& text, char const* what);

// Appends "-m" and the message's lines to the job; false, adding nothing,
// when CheckComment fails. Trailing blanks are cut from each line, leading
// ones stay. Empty lines travel as a single space, and only when a non-empty
// line follows. Each non-empty line is converted to the repository's
// encoding (`encoding`, the comment preference; none: unchanged).
bool AddComment(CCVSJob& job, std::string const& text, char const* what, long encoding);

// Whether `text` may go into a request line as it is: no CR, LF or NUL.
bool IsRequestSafe(std::string const& text);
