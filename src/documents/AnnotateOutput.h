#pragma once
// Reads the output of the annotate command. Each file's annotation begins on
// standard error and goes on on standard output:
//
//   E                                    (empty)
//   E Annotations for sub/b.c
//   E ***************
//   M 1.1          (alice    13-Dec-26): text
//
// The owner decides through hooks where a file's annotation goes: `open`
// gives a document for a path (null when the file is not in the sandbox; its
// lines are then only shown), `done` takes a finished document. A document
// without lines (a binary file the server skipped, an empty file) is dropped
// and never handed to `done`, so nothing refers to a document that was never
// saved. `show` gets what goes to the message log at level 0.

#include "documents/AnnotationBozo.h"

#include <functional>
#include <memory>

class CAnnotateOutputReader {
public:
    struct SHooks {
        std::function<std::unique_ptr<CAnnotationBozo>(CString const& path)> open;
        std::function<void(std::unique_ptr<CAnnotationBozo> document, CString const& path)> done;
        std::function<void(char const* text)> show;
    };

    CAnnotateOutputReader(SHooks hooks, bool rawOutput);
    ~CAnnotateOutputReader() = default;
    CAnnotateOutputReader(CAnnotateOutputReader const&) = delete;
    CAnnotateOutputReader& operator=(CAnnotateOutputReader const&) = delete;

    void Stdout(char const* line);
    // True when the line began a file's annotation; other lines are the
    // owner's to handle as usual (they are shown here only in raw mode).
    bool Stderr(char const* line);
    // The final answer: the open document is finished.
    void Finish();

    // Standard output lines that were not annotated lines of a document.
    unsigned long BadLines() const { return mBadLines; }

private:
    void Show(char const* text);

    SHooks mHooks;
    bool mRaw;
    std::unique_ptr<CAnnotationBozo> mDocument;
    CString mPath;
    unsigned long mBadLines = 0;
};
