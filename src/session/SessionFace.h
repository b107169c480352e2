#pragma once
// The window of a session as the session sees it: a small interface, so
// that the session's rules run, and are tested, without a window system
// (the session never includes a window). The application's side is
// CSessionHost.

#include <vector>

class CCVSVInfTree;

class CSessionFace {
public:
    virtual ~CSessionFace() = default;
    // The nodes of the selected rows.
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
