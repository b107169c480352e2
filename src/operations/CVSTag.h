#pragma once
// Tag of the selection: sets, moves or deletes a tag on the repository
// revisions of the selected items, or makes a branch there. The thread is a
// plain session thread: the selection's states, then "tag". The server tags
// the repository revisions, whatever the working files hold, so the window
// needs nothing but a status refresh afterwards.

#include <memory>
#include <string>

#include "session/CVSClientSessThread.h"

struct STagChoice {
    enum EKind { kTag, kBranch, kDelete };
    EKind kind = kTag;
    bool force = false; // move a tag that exists (sent also when deleting)
    bool recursive = true;
    std::string name;         // Mac Roman
    std::string fromRevision; // tag the revision or tag given instead of the sandbox's; empty: none
    std::string fromDate;     // tag the revisions of this date; empty: none
};

// The tag's job lines; null when the choice cannot go to the server (a
// missing or improper tag name, a revision or date with a line break), the
// user having been told.
std::unique_ptr<CCVSJob> MakeTagJob(STagChoice const& choice);

class CCVSTag : public CCVSClientSessThread {
public:
    CCVSTag(CCVSSession* session, CCVSJob* job, CLoginProfile const& profile)
        : CCVSClientSessThread(session, job, profile)
    {
    }
    void SendCommand() override { Send("tag\n"); }
};
