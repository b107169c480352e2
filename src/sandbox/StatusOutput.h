#pragma once
// Reads the output of the status command and sets the needs-update mark of
// the files it reports. Two lines of each file's report count:
//
//   File: a.c              \tStatus: Needs Patch
//      Repository revision:\t1.3\t/root/mod/a.c,v
//
// Every status but "Up-to-date" and "Locally Modified" means the file needs an
// update. The repository path names the file: the server prints it with the
// root in front; a path without a leading "/" is taken as relative to the root
// already; a path elsewhere is passed over. A file in the "Attic" belongs to
// the folder above it. A file the repository does not have ("No revision
// control file") and folders that are not in the sandbox are passed over.

#include "foundation/String.h"
#include "foundation/PtrArray.h"
#include "sandbox/CVSVInfTree.h"

// Whether a "File:" line reports a file that needs an update.
bool StatusNeedsUpdate(char const* line);

struct SStatusRepositoryFile {
    CString mRevision;
    CString mFolder; // relative to the root, the Attic left out
    CString mName;
};

// Reads a "   Repository revision:" line; false when it names no file of the
// repository under root.
bool DissectRepositoryPathLine(char const* line, CString const& root, SStatusRepositoryFile& out);

class CStatusOutputReader {
public:
    // top: the sandbox folder whose CVS folders the report can name; root:
    // the sandbox's repository root.
    CStatusOutputReader(CCVSVInfTree* top, CString const& root);
    ~CStatusOutputReader() = default;
    CStatusOutputReader(CStatusOutputReader const&) = delete;
    CStatusOutputReader& operator=(CStatusOutputReader const&) = delete;

    // One line of standard output. Returns the file node it marked, if any.
    CCVSVInfTree* Line(char const* line);

    // The revision of the last repository line read.
    CString const& RecentRevision() const { return mRecentRevision; }

private:
    void CollectRepoDirs(CCVSVInfTree* folder);

    CString mRoot;
    TPtrArray<CCVSVInfDirAndRepoDir> mFolders{kPArrOwning | kPArrSorted};
    CString mRecentRevision;
    CCVSVInfTree* mRecentParentFolderNode = nullptr;
    bool mNeedsUpdate = false;
};
