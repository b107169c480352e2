// Writes a file's resource fork as RBL text.
//
// The text, lines ending in LF alone:
//   "!RBLFnwr"                    the magic line
//   "#"
//   "*VER:0000"                   the format version, 0
//   "*TC:<type>:<creator>"        eight lowercase hex digits each
// and then, per resource in table order (RBLResourceTable.h), a line "#" and
// the resource's line. So the header is 43 bytes, and a fork without
// resources is the header alone. The "#" lines keep the line merge of two
// neighbouring changed resources apart. The data fork, Finder flags, dates
// and comments are not part of it.
//
// The whole text is built in memory before anything is sent, so that the
// length announced to the server is the length of what follows, whatever
// happens to the file meanwhile.
#pragma once

#include "foundation/String.h"
#include "platform/MacTypes.h"

#include <string>
#include <utility>

class CResourceFile;
struct FSSpec;

inline constexpr char kRBLMagic[] = "!RBLFnwr\n";
constexpr size_t kRBLMagicLength = 9;
constexpr size_t kRBLHeaderLength = 43;

class CRBLWriter {
public:
    // `shownName` is the file as the user sees it (Mac Roman), for messages.
    explicit CRBLWriter(CString shownName) : mShownName(std::move(shownName)) {}

    // Reads the file's type, creator and resource fork and encodes them. On
    // failure the reason is logged at level 3 and the text is empty: nothing
    // is to be sent.
    bool EncodeFile(FSSpec const& file);

    // Encodes a fork held in memory, with the file's type and creator.
    bool Encode(OSType type, OSType creator, CResourceFile const& fork);

    std::string const& Text() const { return mText; }
    std::string TakeText() { return std::move(mText); }

private:
    char const* Shown() const { return mShownName.c_str() ? mShownName.c_str() : ""; }

    CString mShownName;
    std::string mText;
};
