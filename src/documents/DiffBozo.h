#pragma once
// A line document built from the normal-form output of the server's diff
// ("L1,L2cR1,R2" instructions followed by "< ", "---" and "> " lines).
//
// The document counts the data lines each instruction announces and hands
// every data line to AddDiffDataLine, which subclasses override (the resource
// diff decodes RBL lines there). It also keeps what a reader needs to judge
// whether the output it got is the whole diff: the "diff" title line, the
// "retrieving revision" lines, data lines still owed by the last instruction,
// error lines the operation saw for this file and the server's final answer.
//
// Without full context each hunk starts with a separator ("*****" and the
// instruction line). With full context the document is the whole new file:
// the context file (the working file, or the fetched second revision) is
// copied around the changes, its lines that the diff replaces are skipped
// (they arrive as "> " lines), and the removed lines stand where they were.
// A diff that decoded no instruction (a binary file: "Binary files ...
// differ") gets no context at all, so it leaves an empty document.

#include "documents/SimpleLineBozo.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

class CDiffBozo : public CSimpleLineBozo {
public:
    CDiffBozo(unsigned short tabWidth, FSSpec const* saveSpec) : CSimpleLineBozo(tabWidth, saveSpec) {}
    // With `fullContext` the file at `contextPath` (its data fork, lines
    // ending in CR or LF) is read for the lines around the changes; when it
    // cannot be opened the document shows the changes alone.
    CDiffBozo(bool fullContext, unsigned short tabWidth, FSSpec const* saveSpec, std::string const& contextPath);
    ~CDiffBozo() override;
    CDiffBozo(CDiffBozo const&) = delete;
    CDiffBozo& operator=(CDiffBozo const&) = delete;

    // One line of the server's output for this file (without its LF).
    void AddDiffLine(std::string_view line);
    // The operation saw an error line ("E ...") while this file's diff was open.
    void NoteErrorLine() { ++mErrorLines; }
    // The server's final answer for the request: true for "ok" and for the
    // "error" that only says differences were found.
    void NoteFinalResponse(bool ok) { mFinalResponse = ok ? kFinalOK : kFinalFailed; }

    // Copies the rest of the context file (with full context and at least one
    // instruction), then marks the first and last highlighted lines.
    void Finish() override;

    // Reads an instruction line; false when the line is none (nothing changes then).
    bool DecodeDiffInstruction(std::string_view line);

    // What was seen so far.
    bool HasTitle() const { return mHasTitle; }
    unsigned long RetrievingLines() const { return mRetrievingLines; }
    unsigned long ExpectedDiffLines() const { return mExpectedDiffLines; }
    unsigned long OutputLines() const { return mOutputLines; }
    unsigned long ErrorLines() const { return mErrorLines; }
    unsigned long Instructions() const { return mInstructions; }
    bool FullContext() const { return mFullContext; }
    bool FinalOK() const { return mFinalResponse == kFinalOK; }
    bool FinalSeen() const { return mFinalResponse != kFinalNone; }

protected:
    // One data line (with its "< ", "> " or "---" start).
    virtual void AddDiffDataLine(std::string_view line);
    // A new hunk begins; `instruction` is its instruction line.
    virtual void AddSeparator(std::string_view instruction);

private:
    // Adds context lines up to the current instruction, or (toEnd) all the rest.
    void CopyFileSection(bool toEnd);
    // The next line of the context file, at most 255 bytes kept; false at its end.
    bool ReadContextLine(std::string& line);

    enum { kFinalNone, kFinalOK, kFinalFailed };
    bool mFullContext = false;
    std::FILE* mOrigFile = nullptr;
    unsigned long mOrigLinesRead = 0;
    unsigned long mInstructions = 0;
    char mCmd = 0;
    unsigned long mL1 = 0, mL2 = 0, mR1 = 0, mR2 = 0;
    unsigned long mExpectedDiffLines = 0;
    unsigned long mRetrievingLines = 0;
    unsigned long mOutputLines = 0;
    unsigned long mErrorLines = 0;
    int mFinalResponse = kFinalNone;
    bool mHasTitle = false;
};
