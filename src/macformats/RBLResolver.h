#pragma once
// The resolver of one file's resource conflicts.
//
// When an update merges repository changes into a locally changed file stored
// as RBL, the server's line merge may leave conflict sections in the text,
// each a set of whole resource lines per side. The resolver settles them per
// resource, in two phases.
//
// Phase 1 runs while the merged text is read (it is the reader's receiver):
// resources outside conflicts and the working copy's side go into the new
// file (the engine's temporary file, which later replaces the working file),
// the repository's side into a second resource file beside it, the "repo"
// file ("name-repo.ext"). Every resource of the repo file is an open conflict.
// A conflict in which the working copy's side has no version of that resource
// is settled at once by moving the repository's version over.
//
// Phase 2 runs when conflicts are left: the resolver stays with the file's
// node in the sandbox tree, the diff of the file's old and new base revision
// is fed to its resource diff document (DiffDocument()), and the node lets it
// resolve (CRBLResolverBase::ResolveConflicts). A conflict whose resource the
// diff does not show is the working copy's change alone: the working copy's
// version stays. One whose working version equals the old base and whose
// repository version equals the new base is the repository's change alone:
// that version goes in. What is left is offered to the user resource by
// resource (keep the working copy's version, take the repository's, or
// decide later); anything not decided stays open. The diff's part only runs when
// the diff arrived whole (the server said so, every line decoded, no hunk was
// cut short); otherwise it settles nothing, since a missing diff looks
// exactly like "nothing changed" and would throw the repository's side away.
// It works on copies of both files and exchanges them back at the end. When
// the conflict field is cleared, the node marks its folder unsaved and saves
// its information file through the tree's hooks (CCVSVInfTree::
// ResolveRBLConflicts, VInfTreeHooks().SaveDir); the resolver itself never
// touches the information file.
//
// What happened is written to a conflict description file beside the file
// ("name-desc.ext", UTF-8 text), made on the first entry; it stays. The repo
// file and the backup of the old working copy are deleted once no conflict is
// left. A read that fails (Abandon) deletes every file this resolver made.
//
// Every name the resolver gives is made unique in the folder, and files are
// created under a temporary name first and renamed, which never replaces
// anything. The lists of resources are kept in a strict order (unsigned type,
// then ID), not in the order of RBL lines, which is not transitive.

#include "foundation/String.h"
#include "macformats/RBLDiffBozo.h"
#include "macformats/RBLReader.h"
#include "macformats/RBLResourceTable.h"
#include "platform/MacFiles.h"
#include "platform/ResourceFile.h"
#include "sandbox/VInfTreeHooks.h"

#include <cstdarg>
#include <memory>
#include <vector>

class CRBLResolver : public CRBLReceiver, public CRBLResolverBase {
public:
    // File indices.
    enum : short { kRepoFile = 0, kWorkFile = 1, kBackupFile = 2, kDescFile = 3, kNumSpecs = 4 };

    // `path`: the file's path as shown to the user (its last component is the
    // working file's name); `target`: the file being written, in the working
    // file's folder.
    CRBLResolver(CString const& path, FSSpec const& target, CString const& oldRevision, CString const& newRevision);
    // Closes the files (writing what was changed).
    ~CRBLResolver() override;
    CRBLResolver(CRBLResolver const&) = delete;
    CRBLResolver& operator=(CRBLResolver const&) = delete;

    // ---- Phase 1 (from the reader)
    bool SetTypeCreator(short side, OSType type, OSType creator) override;
    bool AddResource(short side, uint8_t attributes, std::vector<uint8_t>&& data, OSType type, int16_t id,
                     unsigned char const* name) override;
    // After the last line: makes the file being written even when the text
    // held no resource for it, settles the conflicts the working copy's side
    // has no version for, and writes both files. false on a failure (the
    // transfer fails).
    bool ResolveConflicts();
    // Closes the files (exchanging phase-2 copies back). With conflicts left
    // logs them and returns false; otherwise deletes the repo file and the
    // backup, clears `conflictField` and returns true.
    bool WrapUpConflicts(CString& conflictField);
    // The read failed: closes everything without writing and deletes the files
    // this resolver made.
    void Abandon();
    // The engine's backup of the old working copy (after the file was replaced).
    void SetBackupSpec(FSSpec const& backup);

    // ---- Phase 2
    // The document the resource-conflict diff feeds (lines, error lines, the
    // final response, Finish).
    CDiffBozo& DiffDocument() { return mDiff; }
    CRBLDiffBozo& ResourceDiff() { return mDiff; }
    // Copies the repo file and the working file for the work of phase 2.
    bool OpenTempFiles();
    // The diff was seen whole for the two base revisions.
    bool DiffIsComplete() const;
    bool ResolveConflictsUsingDiffInfo();
    // Asks the user about each conflict the diff left open (an alert per
    // resource: the repository's version, the working copy's, or later);
    // false when a chosen move failed.
    bool OfferLeftoverConflicts();
    // The whole of phase 2 for the node; true when its conflict field was cleared.
    bool ResolveConflicts(CCVSVInfTree* node) override;
    void DiffRevisions(CString& older, CString& newer) const override;

    // ---- Shared
    // The working file's name, for the repo file with "-repo", for the
    // description file with "-desc" before the extension, cut to maxLength.
    CString CreateName(short index, unsigned short maxLength = 255) const;
    // A resource of the open file `index`.
    bool GetResource(SResourceDescriptor const& d, short index, std::vector<uint8_t>& data, CString& name,
                     uint8_t& attributes);
    // Moves a resource between the open files 0 and 1 (to -1: removes it).
    bool MoveResource(SResourceDescriptor const& d, short from, short to);
    // Appends to the conflict description file, making it on first use.
    void LogAction(char const* format, ...) __attribute__((format(printf, 2, 3)));

    size_t OpenConflicts() const { return mResources[kRepoFile].size(); }
    std::vector<SResourceDescriptor> const& Resources(short index) const { return mResources[index]; }
    // The location of a file (an empty name while it does not exist).
    FSSpec const& Spec(short index) const { return mSpecs[index]; }
    CString const& Path() const { return mPath; }

private:
    bool HasName(short index) const { return mSpecs[index].name[0] != 0; }
    bool OpenFile(short index);
    bool WriteFile(short index);
    void CloseFiles(bool write);
    void DropTempCopies();
    bool DiffCanResolveConflict(SResourceDescriptor const& d);
    void LogLeftoverConflicts();
    void LogSummary(unsigned long resolved);
    bool OpenDescFile();
    CString FolderPath() const;

    CString mPath;
    CString mFileName; // the working file's own name
    CString mOldRevision, mNewRevision;
    FSSpec mSpecs[kNumSpecs];
    FSSpec mTempSpecs[2];
    std::unique_ptr<CResourceFile> mFiles[2];
    bool mDirty[2] = {false, false};
    bool mCreated[kNumSpecs] = {false, false, false, false};
    OSType mTypes[2] = {0, 0};
    OSType mCreators[2] = {0, 0};
    bool mHaveTypeCreator[2] = {false, false};
    std::vector<SResourceDescriptor> mResources[2];
    int16_t mDescRef = 0;
    CRBLDiffBozo mDiff{8, nullptr};
};

// The end of reading a received RBL text into `resolver` (what the engine does
// after the last byte): a failed read abandons the resolver; otherwise
// ResolveConflicts, a warning when the text had a repository side but the
// server's conflict field is empty, and WrapUpConflicts. The resolver is
// deleted unless conflicts are left, and then stays in `resolver` for the
// file's node.
enum class ERBLReceiveResult { kFailed, kDone, kConflictsLeft };
ERBLReceiveResult FinishRBLReceive(CRBLReader const& reader, bool readOK, std::unique_ptr<CRBLResolver>& resolver,
                                   CString& conflictField);
