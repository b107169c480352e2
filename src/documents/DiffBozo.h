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
// The full-context form (the working file copied around the changes) belongs
// to the diff operation and is added with it; this base shows the changes with
// a separator per hunk.

#include "documents/SimpleLineBozo.h"

#include <cstddef>
#include <string_view>

class CDiffBozo : public CSimpleLineBozo {
public:
    CDiffBozo(unsigned short tabWidth, FSSpec const* saveSpec) : CSimpleLineBozo(tabWidth, saveSpec) {}

    // One line of the server's output for this file (without its LF).
    void AddDiffLine(std::string_view line);
    // The operation saw an error line ("E ...") while this file's diff was open.
    void NoteErrorLine() { ++mErrorLines; }
    // The server's final answer for the request: true for "ok" and for the
    // "error" that only says differences were found.
    void NoteFinalResponse(bool ok) { mFinalResponse = ok ? kFinalOK : kFinalFailed; }

    // Marks the first and last highlighted lines.
    void Finish() override;

    // Reads an instruction line; false when the line is none (nothing changes then).
    bool DecodeDiffInstruction(std::string_view line);

    // What was seen so far.
    bool HasTitle() const { return mHasTitle; }
    unsigned long RetrievingLines() const { return mRetrievingLines; }
    unsigned long ExpectedDiffLines() const { return mExpectedDiffLines; }
    unsigned long OutputLines() const { return mOutputLines; }
    unsigned long ErrorLines() const { return mErrorLines; }
    bool FinalOK() const { return mFinalResponse == kFinalOK; }
    bool FinalSeen() const { return mFinalResponse != kFinalNone; }

protected:
    // One data line (with its "< ", "> " or "---" start).
    virtual void AddDiffDataLine(std::string_view line);
    // A new hunk begins; `instruction` is its instruction line.
    virtual void AddSeparator(std::string_view instruction);

private:
    enum { kFinalNone, kFinalOK, kFinalFailed };
    char mCmd = 0;
    unsigned long mL1 = 0, mL2 = 0, mR1 = 0, mR2 = 0;
    unsigned long mExpectedDiffLines = 0;
    unsigned long mRetrievingLines = 0;
    unsigned long mOutputLines = 0;
    unsigned long mErrorLines = 0;
    int mFinalResponse = kFinalNone;
    bool mHasTitle = false;
};
