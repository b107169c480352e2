#pragma once
// Reads the output of the log command, one line of standard output at a time
// (without its LF), and turns each file's log into a log document:
//
//   RCS file: /root/mod/a.c,v        remembered until it is shown
//   Working file: a.c                starts the file's document
//   head: 1.3 ...                    the document's lines
//   ----------------------------     between revisions: not kept
//   =====...===== (77)               ends the file
//
// The owner decides through hooks where a file's document goes: `open` gives
// a document for a working file (null when the file is not in the sandbox;
// its lines are then only shown), `done` takes a finished document that is
// worth keeping. A document is worth keeping when it has lines and, if files
// without revisions are skipped, saw a revision; others are dropped, so the
// owner never refers to a document that was not saved. `show` gets what goes
// to the message log at level 0: everything for files without a document or
// in raw mode, otherwise a "Logging" line per file.

#include "documents/LogBozo.h"

#include <functional>
#include <memory>

class CLogOutputReader {
public:
    struct SHooks {
        std::function<std::unique_ptr<CLogBozo>(CString const& workingFile)> open;
        std::function<void(std::unique_ptr<CLogBozo> document, CString const& workingFile)> done;
        std::function<void(char const* text)> show;
        // Converts the lines shown (the users' text) when set.
        CLogBozo::TextConverter convert;
    };

    CLogOutputReader(SHooks hooks, bool skipWithoutRevisions, bool rawOutput);
    ~CLogOutputReader() = default;
    CLogOutputReader(CLogOutputReader const&) = delete;
    CLogOutputReader& operator=(CLogOutputReader const&) = delete;

    void Line(char const* line);
    // The end of the output: a file whose closing line never came is dropped.
    void Finish();

    bool DocumentOpen() const { return mOpen; }

private:
    void Show(char const* text);
    void FinishFile();

    SHooks mHooks;
    bool mSkipWithoutRevisions;
    bool mRaw;
    bool mOpen = false; // between "Working file:" and the closing line
    std::unique_ptr<CLogBozo> mDocument;
    CString mWorkingFile;
    CString mRCSLine;
};
