/*
 * Turns log command output into one document per file through a small state machine driven by
 * Line. An RCS line is held until its file opens, a "Working file:" line asks the open hook for a
 * document, and later lines go to the document, to show, or both. The 77-'=' line hands the
 * document to done through FinishFile, while Finish drops whatever is still open when output ends.
 */
#include "documents/LogOutput.h"

#include "foundation/Log.h"

#include <cstring>
#include <string>

namespace {

bool StartsWith(char const* line, char const* prefix)
{
    return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

const std::string kFileEnd(77, '=');
const std::string kRevisionSeparator(28, '-');

} // namespace

CLogOutputReader::CLogOutputReader(SHooks hooks, bool skipWithoutRevisions, bool rawOutput)
    : mHooks(std::move(hooks)), mSkipWithoutRevisions(skipWithoutRevisions), mRaw(rawOutput)
{
}

void CLogOutputReader::Show(char const* text)
{
    if (!mHooks.show)
        return;
    if (mHooks.convert)
        mHooks.show(mHooks.convert(text).c_str());
    else
        mHooks.show(text);
}

void CLogOutputReader::Line(char const* line)
{
    if (!line)
        return;
    // Lines of a file with a document are shown only in raw mode; otherwise the single "Logging"
    // line stands for them.
    const bool quiet = mDocument && !mRaw;
    if (!mOpen && StartsWith(line, "RCS file:")) {
        mRCSLine = line;
        return;
    }
    if (!mOpen && StartsWith(line, "Working file:")) {
        // 14 is the length of "Working file: "; a line no longer than that gives an empty name.
        mWorkingFile = std::strlen(line) > 14 ? line + 14 : "";
        mOpen = true;
        mDocument = mHooks.open ? mHooks.open(mWorkingFile) : nullptr;
        if (mDocument && !mRaw)
            Show(FormatCString("Logging %s", mWorkingFile.c_str()).c_str());
        if (!mDocument || mRaw) {
            // The held RCS line is shown just before its Working file line, and only for files
            // whose lines are shown.
            if (!mRCSLine.IsNull())
                Show(mRCSLine.c_str());
            Show(line);
        }
        mRCSLine = CString();
        return;
    }
    // Only a line of exactly 77 '=' ends the file.
    if (line == kFileEnd) {
        if (!quiet)
            Show("=====");
        FinishFile();
        return;
    }
    // The separator is never added to the document.
    if (line == kRevisionSeparator) {
        if (!quiet)
            Show("-----");
        return;
    }
    if (mDocument)
        mDocument->AddLogLine(line);
    if (!quiet)
        Show(line);
}

void CLogOutputReader::FinishFile()
{
    // Moving out leaves mDocument null whether or not done takes it; a document that is not worth
    // keeping is freed when this function returns.
    std::unique_ptr<CLogBozo> document = std::move(mDocument);
    mOpen = false;
    if (document && document->NumLines() > 0 && (!mSkipWithoutRevisions || document->SawRevision()) && mHooks.done)
        mHooks.done(std::move(document), mWorkingFile);
    mWorkingFile = CString();
}

void CLogOutputReader::Finish()
{
    mDocument.reset();
    mOpen = false;
    mWorkingFile = CString();
    mRCSLine = CString();
}
