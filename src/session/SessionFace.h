#pragma once
// What a session needs from above it. The window that shows a session is a
// CSessionFace; the application is the CSessionHost of every session. Both
// are small interfaces so that the session's rules run, and are tested,
// without a window system: the session never includes a window or the
// application.

#include <string>
#include <vector>

#include "settings/LoginProfile.h"

class CCVSSession;
class CCVSVInfTree;
class CCVSVInfFilter;

// The window of one session.
class CSessionFace {
public:
    virtual ~CSessionFace() = default;
    // The selected rows' nodes, in row order.
    virtual std::vector<CCVSVInfTree*> SelectedNodes() const = 0;
    // A rescan is about to replace every node: whatever still points at the
    // old ones notes what it needs of them now.
    virtual void TreeWillBeReplaced() {}
    // The tree changed (`replaced`: a rescan put new nodes in place of the
    // old ones). Show it again: expansion as the folders say, the rows whose
    // nodes are marked selected selected.
    virtual void Refill(bool replaced) = 0;
    // The counts, the connection or the filter changed.
    virtual void StatusChanged() = 0;
    // Shows the node (expanding the folders above it), selects only it and
    // scrolls to it.
    virtual void ExposeAndSelect(CCVSVInfTree* node) = 0;
    virtual void BringToFront() = 0;
    // The session is going away: the window closes without asking.
    virtual void SessionGone() = 0;
};

// The application as the sessions see it.
class CSessionHost {
public:
    virtual ~CSessionHost() = default;
    virtual CLoginProfileList& Profiles() = 0;
    // Asks for a missing password (or the whole login); whether the profile at
    // index is complete afterwards. The list may have been edited meanwhile.
    virtual bool PromptConnectionOrPassword(unsigned short index, bool alwaysAsk, bool passwordOnly) = 0;
    // The "Confirm Trash" preference.
    virtual bool ConfirmTrash() const = 0;
    // The re-root dialog for the session: `chosen` comes in preselected and
    // goes out chosen; false on Cancel.
    virtual bool RerootDialog(CCVSSession& session, unsigned short& chosen) = 0;
    // The filter dialog; false on Cancel.
    virtual bool FilterDialog(CCVSVInfFilter& filter) = 0;
    // The desktop opens the files / shows the item in its file manager.
    virtual void OpenItems(std::vector<std::string> const& paths) = 0;
    virtual void RevealItem(std::string const& path) = 0;
};
