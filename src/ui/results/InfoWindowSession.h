#pragma once
// What a result window needs of the session its file belongs to. The session
// window implements it; a window without one (a session that went away)
// keeps only its own commands.

#include <string>

class CCVSVInfTree;
class CLongFSSpec;
class CWindow;

class CInfoWindowSession {
public:
    virtual ~CInfoWindowSession() = default;
    // Whether no operation of the session runs.
    virtual bool HasNoThreads() const = 0;
    // The node of a file in the session's tree; null when it has none.
    virtual CCVSVInfTree* FindNode(CLongFSSpec const& file) = 0;
    // Hands a sandbox command on to the session to act on `file` alone
    // instead of the sandbox window's selection; a diff also gets the two
    // revisions (empty: none). Whether the session took it.
    virtual bool ObeyFileCommand(long command, CLongFSSpec const& file, std::string const& rev1,
                                 std::string const& rev2) = 0;
    // The sandbox window; result windows are listed right below it.
    virtual CWindow* SandboxWindow() const { return nullptr; }
};
