#pragma once
// The part of an operation that reads the output of the editors command and
// gives each file node the editors the server listed (null when none).

#include <memory>

#include "sandbox/EditorsWatchersOutput.h"

class CCVSClientThread;

class CCVSEditorsMixin {
public:
    explicit CCVSEditorsMixin(CCVSClientThread& thread);

    void ProcessEditorsLine(CString const& line);
    // Closes the file being read (at the command's final answer).
    void FinishPendingEditorsList();

private:
    std::unique_ptr<CEditorsOutputReader> mReader;
};
