#pragma once
// The part of an operation that reads log output: every working file the
// sandbox holds gets a log document, which becomes the file node's log
// document once its log is complete. The log and annotate operations share it.

#include <functional>
#include <memory>

#include "documents/LogOutput.h"

class CCVSVInfTree;

class CCVSLogMixin {
public:
    using FindNode = std::function<CCVSVInfTree*(CString const& path)>;
    // `changed` is called whenever a node got a new log document.
    CCVSLogMixin(FindNode find, std::function<void()> changed, bool skipWithoutRevisions, unsigned short tabWidth = 4,
                 bool rawOutput = false);
    ~CCVSLogMixin();
    CCVSLogMixin(CCVSLogMixin const&) = delete;
    CCVSLogMixin& operator=(CCVSLogMixin const&) = delete;

    void LogProcessStdout(CString const& line);
    // The end of the output: a log left open is dropped.
    void LogFinish();

private:
    FindNode mFind;
    std::function<void()> mChanged;
    unsigned short mTabWidth;
    CCVSVInfTree* mCurrentFileNode = nullptr;
    std::unique_ptr<CLogOutputReader> mReader;
};
