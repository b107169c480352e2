#pragma once
// Scanning a sandbox folder into the tree, and the disk side of the tree's
// hooks (information files, view settings, edit base copies).

#include "foundation/String.h"
#include "sandbox/CVSVInfTree.h"
#include "sandbox/VInfTreeHooks.h"

#include <cstdint>
#include <functional>
#include <string>

// The display ignore filters of the file typers sit above this library: the
// program hands them in here (true: leave the item out). None by default.
using ScanIgnoreFilter = std::function<bool(CString const& name, unsigned long type, unsigned long creator)>;
void SetScanIgnoreFilter(ScanIgnoreFilter filter);

// The hooks the tree calls for its disk work. The program installs one of
// these (or of a class derived from it for the windows' part).
class CSandboxDiskHooks : public CVInfTreeHooks {
public:
    void SaveDir(CCVSVInfTree* folder, bool recursive, bool onlyUnsaved) override;
    bool HasOwnInfoFile(CCVSVInfTree* folder) override;
    void StoreExpanded(CCVSVInfTree* folder) override;
    void StoreFilter(CCVSVInfTree* folder) override;
    bool ModifiedRelativeToBase(CCVSVInfTree const* file) override;
};

// A new tree for the sandbox folder at `path`: a root "_" standing for the
// folder that holds it, with the sandbox's folder node, filled from disk and
// counted. `ok` false when an information file could not be used. Null when
// the folder cannot be found.
CCVSVInfTree* NewSandboxTree(std::string const& path, bool& ok);

// Rescans the sandbox of `oldRoot`: unsaved folders are saved first, the old
// tree is thinned and filled into a new one that keeps what the session knew
// (selection, touch, result files, ...). The old tree is destroyed (its memory
// given back on a thread of its own); the new root is returned (null and
// `oldRoot` destroyed when the folder is gone).
CCVSVInfTree* RescanSandboxTree(CCVSVInfTree* oldRoot, bool& ok);

// Returns once every tree that rescans replaced has been freed.
void WaitForReplacedTrees();

// The sandbox folder node of a root.
CCVSVInfTree* SandboxTop(CCVSVInfTree* root);
