#pragma once
// The session commands tag (1008) and release (1010). The tag dialog is
// asked through CTagDialogs, which the user interface installs, so the
// rules around it run and are tested without a window; the release asks
// only its confirmation, an alert.

#include <string>

#include "operations/CVSTag.h"

class CCVSSession;
class CSessionCommandTable;

class CTagDialogs {
public:
    virtual ~CTagDialogs() = default;
    // Shows the tag dialog with `choice` as it comes in; false on Cancel.
    virtual bool TagDialog(CCVSSession& session, STagChoice& choice) = 0;
};

void SetTagDialogs(CTagDialogs* dialogs);
CTagDialogs* TagDialogs();

void EnterTagReleaseCommands(CSessionCommandTable& table);

// The commands' work once the dialog is answered; false when nothing
// started.
bool StartTag(CCVSSession& session, STagChoice const& choice);
// Collects the selected folders, asks for confirmation (saying how many
// modified files would go) and starts the release.
bool StartRelease(CCVSSession& session);
