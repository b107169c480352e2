#pragma once
// What a result window needs of a session, served by the session itself: the
// file's node, whether an operation runs, and the commands a result window
// hands over on its file (a diff with the log window's two revisions).

#include "ui/results/InfoWindowSession.h"

class CCVSSession;

class CSessionResultsLink : public CInfoWindowSession {
public:
    explicit CSessionResultsLink(CCVSSession& session) : mSession(session) {}

    bool HasNoThreads() const override;
    CCVSVInfTree* FindNode(CLongFSSpec const& file) override;
    bool ObeyFileCommand(long command, CLongFSSpec const& file, std::string const& rev1,
                         std::string const& rev2) override;
    CWindow* SandboxWindow() const override;

private:
    CCVSSession& mSession;
};
