#pragma once
// The window of a session as the session sees it: a small interface, so
// that the session's rules run, and are tested, without a window system
// (the session never includes a window). The application's side is
// CSessionHost.

#include <memory>
#include <string>
#include <vector>

#include "documents/LockableBozo.h"
#include "filesystem/LongFSSpec.h"

class CCVSVInfTree;

// A result window the session asks its window to open: the document of one
// file, which the window takes over.
struct SResultWindow {
    short kind = 0; // kWindowDiff, kWindowConflicts, kWindowLog or kWindowAnnotation
    CLongFSSpec file;
    std::string title; // Mac Roman
    // A CSimpleLineBozo for diffs and conflicts, a CLogBozo for a log, a
    // CAnnotationBozo for an annotation.
    std::unique_ptr<CLockableBozo> document;
};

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

    // Result windows (one per file and kind, wherever they belong).
    // Brings the open one of `kind` for `file` to the front; false when there
    // is none.
    virtual bool SelectResultWindow(short /*kind*/, CLongFSSpec const& /*file*/) { return false; }
    // Opens a result window of this session; it takes the document.
    virtual void OpenResultWindow(SResultWindow& /*window*/) {}
    // The result windows of `from` (a session taken in by this one) are
    // this session's from now on.
    virtual void TakeResultWindows(CSessionFace& /*from*/) {}
};
