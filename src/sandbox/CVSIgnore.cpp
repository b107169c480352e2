// The ".cvsignore" patterns of a folder. Every non-empty line (ended by LF,
// CR or the end of the file) is one pattern exactly as written: no splitting
// at blanks, no comments, no "!" reset, no built-in patterns. The patterns
// only keep items out that the information file does not list.
#include "foundation/Log.h"
#include "foundation/TextUtils.h"
#include "sandbox/CVSVInfTree.h"
#include "sandbox/InfoFile.h"

#include <string>

namespace {
constexpr size_t kMaxPatternLine = 255;
}

void CDirData::ReadCVSIgnoreText(char const* text, size_t length)
{
    if (!FW_CHECK_MSG(mCVSIgnore.Count() == 0, "!(!mCVSIgnore[0])"))
        return;
    size_t pos = 0;
    while (pos < length) {
        size_t end = pos;
        while (end < length && text[end] != '\n' && text[end] != '\r')
            ++end;
        if (end - pos > kMaxPatternLine) {
            GLogPrintf(kLogError, "Line too long in \xD2.cvsignore\xD3.");
            return;
        }
        if (end > pos)
            mCVSIgnore.append(new CString(text + pos, static_cast<int>(end - pos)));
        pos = end + 1;
    }
}

void CDirData::ReadCVSIgnore(FSSpec* file)
{
    if (!FW_CHECK(file))
        return;
    std::string path, text;
    OSErr err = FSpGetPath(*file, path);
    if (err == noErr)
        err = ReadWholeFile(path, text);
    if (err != noErr) {
        GLogPrintf(kLogError, "Couldn't open \xD2.cvsignore\xD3. [error = %hd]", err);
        return;
    }
    ReadCVSIgnoreText(text.data(), text.size());
}

bool CDirData::IgnoreFile(CString const& name) const
{
    return IgnoreFile(name.IsNull() ? "" : name.c_str());
}

bool CDirData::IgnoreFile(char const* n) const
{
    for (CString* pattern : mCVSIgnore)
        if (fw::fnmatch(pattern->c_str(), n, 0) == 0)
            return true;
    return false;
}
