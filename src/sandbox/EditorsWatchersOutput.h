#pragma once
// Readers of the output of the editors and watchers commands, one line of
// standard output at a time (without its LF):
//
//   editors:   "a.c\tuser\tdate\thost\tfolder"     watchers:   "a.c\tuser\tedit\ttcommit"
//              "\tother\tdate\thost\tfolder"                   "\tother\tcommit"
//
// A line that begins with TAB adds to the file above; any other line ends that
// file, and starts the next one when it holds a TAB (the text before it is the
// file's path, as the server names it relative to the working folder). Lines
// without the expected fields are passed over silently. Each completed file is
// handed to the owner's callback with its list, or null when no line of it
// was usable; the callback takes the list over.

#include "foundation/String.h"
#include "sandbox/WatchersEditors.h"

#include <functional>

class CEditorsOutputReader {
public:
    using FileDone = std::function<void(CString const& file, CEditorsList* list)>;

    explicit CEditorsOutputReader(FileDone done) : mDone(std::move(done)) {}
    ~CEditorsOutputReader() = default;
    CEditorsOutputReader(CEditorsOutputReader const&) = delete;
    CEditorsOutputReader& operator=(CEditorsOutputReader const&) = delete;

    void Line(char const* line);
    // Hands over the file being read, if any (at the command's final answer).
    void Finish();

private:
    FileDone mDone;
    CString mFileName;
    TPtrArray<SEditor> mEditors{kPArrOwning};
};

class CWatchersOutputReader {
public:
    using FileDone = std::function<void(CString const& file, CWatchersList* list)>;

    // me: the session's user, whose watches set the list's by-me bit.
    CWatchersOutputReader(CString const& me, FileDone done) : mMe(me), mDone(std::move(done)) {}
    ~CWatchersOutputReader() = default;
    CWatchersOutputReader(CWatchersOutputReader const&) = delete;
    CWatchersOutputReader& operator=(CWatchersOutputReader const&) = delete;

    void Line(char const* line);
    void Finish();

private:
    CString mMe;
    FileDone mDone;
    CString mFileName;
    TPtrArray<SWatcher> mWatchers{kPArrOwning};
    unsigned mFlags = 0;
};
