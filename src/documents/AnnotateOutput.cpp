/*
 * Routes annotate output. A standard error header line finishes the previous file and opens a
 * document for the new path. Later standard output lines go into that document, or are shown when
 * no document is open or a line fails to parse.
 */
#include "documents/AnnotateOutput.h"

#include "foundation/Log.h"

#include <cstring>

CAnnotateOutputReader::CAnnotateOutputReader(SHooks hooks, bool rawOutput) : mHooks(std::move(hooks)), mRaw(rawOutput)
{
}

void CAnnotateOutputReader::Show(char const* text)
{
    if (mHooks.show)
        mHooks.show(text);
}

void CAnnotateOutputReader::Stdout(char const* line)
{
    if (!line)
        return;
    if (!mDocument) {
        Show(line);
        return;
    }
    if (mRaw)
        Show(line);
    if (!mDocument->AddLine(line)) {
        ++mBadLines;
        if (!mRaw)
            Show(line);
    }
}

bool CAnnotateOutputReader::Stderr(char const* line)
{
    if (!line)
        return false;
    if (mRaw)
        Show(line);
    if (std::strncmp(line, "Annotations for", 15) != 0)
        return false;
    // The previous file is finished first, so done receives the old document together with the old
    // path.
    Finish();
    // "Annotations for " is 16 bytes, so "Annotations for sub/b.c" gives "sub/b.c". A line no
    // longer than that prefix gives an empty path.
    mPath = std::strlen(line) > 16 ? line + 16 : "";
    mDocument = mHooks.open ? mHooks.open(mPath) : nullptr;
    if (!mRaw)
        Show(mDocument ? FormatCString("Annotating %s", mPath.c_str()).c_str() : line);
    return true;
}

void CAnnotateOutputReader::Finish()
{
    std::unique_ptr<CAnnotationBozo> document = std::move(mDocument);
    if (document && document->NumLines() > 0 && mHooks.done)
        mHooks.done(std::move(document), mPath);
    mPath = CString();
}
