#pragma once
// The part of an operation that reads the output of the watchers command and
// gives each file node the watchers the server listed (null when none); the
// session's user counts as "me".

#include <memory>

#include "sandbox/EditorsWatchersOutput.h"

class CCVSClientThread;

class CCVSWatchersMixin {
public:
    CCVSWatchersMixin(CCVSClientThread& thread, CString const& me);

    void ProcessWatchersLine(CString const& line);
    void FinishPendingWatchersList();

private:
    std::unique_ptr<CWatchersOutputReader> mReader;
};
