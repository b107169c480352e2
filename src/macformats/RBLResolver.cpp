/*
 * Builds and reconciles the two resource files of a merge conflict and logs what it does to a
 * description file. The resolver receives resource lines as a CRBLReceiver and keeps two resource
 * files. Lines from the repository's side of a conflict go into the repo file; all other lines go
 * into the work file. Phase 1 writes these files while the text arrives and moves over repo
 * resources that have no working counterpart. Phase 2 runs on temporary copies of both files: it
 * settles conflicts from diff information and then from the user's answers, and exchanges the
 * copies with the real files. Each file slot has its own spec, open file, dirty flag and sorted
 * resource list, and all of these must stay in step.
 */
#include "macformats/RBLResolver.h"

#include "filesystem/FileSystemUtils.h"
#include "foundation/Log.h"
#include "foundation/TextUtils.h"
#include "macformats/RBLCodec.h"
#include "platform/MacRoman.h"
#include "sandbox/CVSVInfTree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The strict order of the resolver's lists.
bool Before(SResourceDescriptor const& a, SResourceDescriptor const& b)
{
    // Orders by type, then by ID. The lists are kept sorted and free of duplicates by this order,
    // which the binary searches below depend on.
    return a.mType != b.mType ? a.mType < b.mType : a.mIndex < b.mIndex;
}

size_t LowerBound(std::vector<SResourceDescriptor> const& list, SResourceDescriptor const& d)
{
    // Binary search for the first entry not before `d`. For the list [(A,1),(A,3),(B,0)] and d =
    // (A,2), the result is 1; for d = (C,0), it is 3, the list size.
    size_t lo = 0, hi = list.size();
    while (lo < hi) {
        size_t const mid = lo + (hi - lo) / 2;
        if (Before(list[mid], d))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

long FindIn(std::vector<SResourceDescriptor> const& list, SResourceDescriptor const& d)
{
    size_t const i = LowerBound(list, d);
    // Returns the position of an exact type and ID match, or -1.
    return i < list.size() && list[i].mType == d.mType && list[i].mIndex == d.mIndex ? long(i) : -1;
}

void InsertInto(std::vector<SResourceDescriptor>& list, SResourceDescriptor const& d)
{
    size_t const i = LowerBound(list, d);
    // An entry that is already present is left alone, so the list never holds the same resource
    // twice.
    if (i < list.size() && list[i].mType == d.mType && list[i].mIndex == d.mIndex)
        return;
    list.insert(list.begin() + long(i), d);
}

void EraseFrom(std::vector<SResourceDescriptor>& list, SResourceDescriptor const& d)
{
    long const i = FindIn(list, d);
    if (i >= 0)
        list.erase(list.begin() + i);
}

std::string Name(FSSpec const& spec)
{
    return FSpName(spec);
}

char const* Plural(unsigned long n)
{
    return n == 1 ? "" : "s";
}

void Pascal(std::string const& s, unsigned char* out)
{
    // Names longer than 255 bytes are cut to fit the length byte, so `out` must hold 256 bytes.
    size_t const n = s.size() > 255 ? 255 : s.size();
    out[0] = uint8_t(n);
    std::memcpy(out + 1, s.data(), n);
}

// The resources of a file, in the resolver's order.
std::vector<SResourceDescriptor> ListOf(CResourceFile const& file)
{
    // Goes through InsertInto, so the list comes out sorted whatever order the file reports its
    // resources in.
    std::vector<SResourceDescriptor> list;
    for (size_t t = 0; t < file.CountTypes(); ++t) {
        OSType const type = file.IndType(t);
        for (size_t i = 0; i < file.CountResources(type); ++i)
            if (CResourceFile::SResource const* r = file.IndResource(type, i))
                InsertInto(list, SResourceDescriptor{r->type, r->id});
    }
    return list;
}

} // namespace

// Null path or revision strings become empty strings, so later c_str() calls and concatenations
// always have text.
CRBLResolver::CRBLResolver(CString const& path, FSSpec const& target, CString const& oldRevision,
                           CString const& newRevision)
    : mPath(path.IsNull() ? CString("") : path), mOldRevision(oldRevision.IsNull() ? CString("") : oldRevision),
      mNewRevision(newRevision.IsNull() ? CString("") : newRevision)
{
    CString dir, name;
    SplitPath(mPath, dir, name);
    // The shown file name is the path's last component, or the target's own name when the path has
    // no last component.
    mFileName = name.Empty() ? CString(Name(target).c_str()) : name;
    // Every slot starts in the target's folder with an empty name. Only the work slot is then
    // given the target itself, so the other slots count as not yet made.
    for (FSSpec& spec : mSpecs) {
        spec.vRefNum = target.vRefNum;
        spec.parID = target.parID;
        spec.name[0] = 0;
    }
    mSpecs[kWorkFile] = target;
    mTempSpecs[0] = mTempSpecs[1] = FSSpec();
}

CRBLResolver::~CRBLResolver()
{
    CloseFiles(true);
    DropTempCopies();
}

CString CRBLResolver::FolderPath() const
{
    CString path;
    PathNameFromVolAndDir(mSpecs[kWorkFile].vRefNum, mSpecs[kWorkFile].parID, path, 1);
    return path;
}

CString CRBLResolver::CreateName(short index, unsigned short maxLength) const
{
    CString name = mFileName;
    // Only the repo and description slots get a framed name. Every other slot, the work slot
    // included, uses the file name as it stands.
    if (index == kRepoFile)
        FrameFileName(CString(""), CString("repo"), name, maxLength);
    else if (index == kDescFile)
        FrameFileName(CString(""), CString("desc"), name, maxLength);
    return name;
}

void CRBLResolver::SetBackupSpec(FSSpec const& backup)
{
    mSpecs[kBackupFile] = backup;
}

void CRBLResolver::DiffRevisions(CString& older, CString& newer) const
{
    older = mOldRevision;
    newer = mNewRevision;
}

// ---- Files --------------------------------------------------------------------------

bool CRBLResolver::OpenFile(short index)
{
    // Files are opened lazily, on the first resource of a side, and at most once each.
    if (mFiles[index])
        return true;
    // The file cannot be created without a type and creator, so a "*TC:" line for this side must
    // come before its first resource.
    if (!mHaveTypeCreator[index]) {
        GLogPrintf(kLogError, "Creator or type info missing for resource file \xD2%s\xD3 [%s].",
                   index == kRepoFile ? CreateName(kRepoFile).c_str() : Name(mSpecs[index]).c_str(), mPath.c_str());
        return false;
    }
    // The repo file gets a name that is unused in the folder, built from the file name.
    if (index == kRepoFile) {
        CString name = CreateName(kRepoFile);
        OSErr const err = MakeUniqueInFolder(mSpecs[index].vRefNum, mSpecs[index].parID, name);
        if (err != noErr) {
            GLogPrintf(kLogError, "Failed to create temporary resource file \xD2%s\xD3 [%s]. [error = %hd]",
                       name.c_str(), mPath.c_str(), err);
            return false;
        }
        FSpSetName(mSpecs[index], name.c_str());
    }
    // The file is made under a cryptic name and renamed only after its resource fork exists. A
    // file under the final name therefore always has a resource fork.
    FSSpec temp = mSpecs[index];
    CreateNewFSSpec(temp, kNewSpecCryptic);
    // Keeps the cryptic name in Pascal form for the `%#s` message below.
    unsigned char tempName[256];
    Pascal(Name(temp), tempName);
    OSErr err = FSpCreate(temp, mCreators[index], mTypes[index], 0);
    bool const made = err == noErr;
    if (err == noErr)
        err = FSpCreateResFile(temp, mCreators[index], mTypes[index], 0);
    if (err == noErr)
        err = FSpRename(temp, Name(mSpecs[index]));
    if (err != noErr) {
        // A half-made file is removed. The repo slot also loses its name, so a later attempt picks
        // a fresh unique name.
        if (made)
            (void)FSpDelete(temp);
        if (index == kRepoFile)
            mSpecs[index].name[0] = 0;
        GLogPrintf(kLogError, "Failed to create temporary resource file \xD2%#s\xD3 [%s]. [error = %hd]", tempName,
                   mPath.c_str(), err);
        return false;
    }
    // From here on, Abandon deletes the file even if reading it back fails.
    mCreated[index] = true;
    auto file = std::make_unique<CResourceFile>();
    err = FSpReadResourceFile(mSpecs[index], *file);
    if (err != noErr) {
        GLogPrintf(kLogError, "Failed to open resource file \xD2%s\xD3 [%s]. [error = %hd]",
                   Name(mSpecs[index]).c_str(), mPath.c_str(), err);
        return false;
    }
    mFiles[index] = std::move(file);
    mDirty[index] = false;
    return true;
}

bool CRBLResolver::WriteFile(short index)
{
    // Nothing happens for a file that is closed or unchanged.
    if (!mFiles[index] || !mDirty[index])
        return true;
    // In phase 2 the temporary copies are set, so writes go there, and the real files change only
    // through the exchange in WrapUpConflicts.
    FSSpec const& spec = mTempSpecs[index].name[0] ? mTempSpecs[index] : mSpecs[index];
    OSErr const err = FSpWriteResourceFile(spec, *mFiles[index]);
    if (err != noErr) {
        GLogPrintf(kLogError, "Failed to %s for file %s. [error = %hd]", "write resource", mPath.c_str(), err);
        return false;
    }
    mDirty[index] = false;
    return true;
}

void CRBLResolver::CloseFiles(bool write)
{
    // Covers the repo and work slots, indices 0 and 1. The description file is only closed, never
    // written here.
    for (short i = 0; i < 2; ++i) {
        if (write)
            WriteFile(i);
        mFiles[i].reset();
        mDirty[i] = false;
    }
    if (mDescRef > 0) {
        (void)FSClose(mDescRef);
        mDescRef = 0;
    }
}

void CRBLResolver::DropTempCopies()
{
    for (FSSpec& temp : mTempSpecs) {
        // An empty name marks a slot with no copy.
        if (temp.name[0] == 0)
            continue;
        OSErr const err = FSpDelete(temp);
        // A copy that is already gone counts as deleted.
        if (err != noErr && err != fnfErr)
            GLogPrintf(kLogError, "Failed to delete %s/%s [%s]. [error = %ld]", FolderPath().c_str(),
                       Name(temp).c_str(), mPath.c_str(), long(err));
        temp.name[0] = 0;
    }
}

void CRBLResolver::Abandon()
{
    // Unsaved changes are dropped, not written.
    CloseFiles(false);
    DropTempCopies();
    // Deletes each file this resolver created. The work slot keeps its name because it holds the
    // target spec, which other code still needs.
    for (short i : {kRepoFile, kWorkFile, kDescFile}) {
        if (!mCreated[i])
            continue;
        OSErr const err = FSpDelete(mSpecs[i]);
        if (err != noErr && err != fnfErr)
            GLogPrintf(kLogError, "Failed to delete \xD2%s\xD3 [%s]. [error = %ld]", Name(mSpecs[i]).c_str(),
                       mPath.c_str(), long(err));
        mCreated[i] = false;
        if (i != kWorkFile)
            mSpecs[i].name[0] = 0;
    }
    mResources[0].clear();
    mResources[1].clear();
}

// ---- Phase 1 ------------------------------------------------------------------------

bool CRBLResolver::SetTypeCreator(short side, OSType type, OSType creator)
{
    // The repository's side sets the repo file, and the local side sets the work file. A line
    // outside any conflict sets both.
    short const index = side == rcvConflictRep ? kRepoFile : kWorkFile;
    mTypes[index] = type;
    mCreators[index] = creator;
    mHaveTypeCreator[index] = true;
    if (side == rcvNoConflict) {
        mTypes[kRepoFile] = type;
        mCreators[kRepoFile] = creator;
        mHaveTypeCreator[kRepoFile] = true;
    }
    return true;
}

bool CRBLResolver::AddResource(short side, uint8_t attributes, std::vector<uint8_t>&& data, OSType type, int16_t id,
                               unsigned char const* name)
{
    // Every side other than the repository's, rcvNoConflict included, fills the work file.
    short const index = side == rcvConflictRep ? kRepoFile : kWorkFile;
    SResourceDescriptor const d{type, id};
    // The duplicate check comes before OpenFile, so a duplicate line never creates a file.
    if (FindIn(mResources[index], d) >= 0) {
        GLogPrintf(kLogError, "Duplicate resource (%s,%hd) \xD2%#s\xD3 in file \xD2%s\xD3 [%s].", TypeChars(type).text,
                   id, name, Name(mSpecs[index]).c_str(), mPath.c_str());
        return false;
    }
    if (!OpenFile(index))
        return false;
    // `name` is length-prefixed; an empty name is passed as nullptr so the resource has no name.
    std::string const text(reinterpret_cast<char const*>(name + 1), name[0]);
    OSErr const err = mFiles[index]->Add(type, id, text.empty() ? nullptr : text.c_str(), std::move(data), attributes);
    if (err != noErr) {
        GLogPrintf(kLogError, "Failed to %s for file %s. [error = %hd]", "add resource", mPath.c_str(), err);
        return false;
    }
    mDirty[index] = true;
    InsertInto(mResources[index], d);
    return true;
}

void CRBLResolver::LogSummary(unsigned long resolved)
{
    // The summary has three forms: all conflicts gone, some resolved, or none resolved.
    if (OpenConflicts() == 0)
        LogAction("All conflicts resolved.\n");
    else if (resolved > 0)
        LogAction("%ld conflict%s resolved.\n", long(resolved), Plural(resolved));
    else
        LogAction("No conflict resolved.\n");
}

bool CRBLResolver::ResolveConflicts()
{
    // The file being written exists even when the text gave it no resource:
    // the engine puts it in place of the working file.
    if (!OpenFile(kWorkFile))
        return false;
    // Collects a failed move without skipping the writes below.
    bool ok = true;
    if (OpenConflicts() > 0) {
        LogAction("\nTrying to resolve conflicts ...\n");
        unsigned long resolved = 0;
        // Walks backwards because MoveResource erases entry i from the repo list, and the entries
        // before it keep their places. With repo [(A,1),(A,2)] and work [(A,1)], (A,2) moves into
        // the work file and (A,1) stays a conflict.
        for (size_t i = OpenConflicts(); i-- > 0;) {
            SResourceDescriptor const d = mResources[kRepoFile][i];
            if (FindIn(mResources[kWorkFile], d) >= 0)
                continue;
            if (!MoveResource(d, kRepoFile, kWorkFile)) {
                ok = false;
                break;
            }
            LogAction("  Conflict (%s,%hd) resolved.\n", TypeChars(d.mType).text, d.mIndex);
            ++resolved;
        }
        LogSummary(resolved);
    }
    // The && stops at the first failed write, so after a failed repo write the work file is not
    // written.
    return WriteFile(kRepoFile) && WriteFile(kWorkFile) && ok;
}

bool CRBLResolver::WrapUpConflicts(CString& conflictField)
{
    // Writes are attempted for both files even if one fails, and only then are the files closed.
    bool ok = true;
    for (short i = 0; i < 2; ++i)
        if (!WriteFile(i))
            ok = false;
    CloseFiles(false);
    // The working file first: should the second exchange fail, a resource
    // moved over is then in both files rather than in none.
    for (short i : {kWorkFile, kRepoFile}) {
        FSSpec& temp = mTempSpecs[i];
        if (temp.name[0] == 0)
            continue;
        // After an earlier failure the real files are left alone, but the copies are still
        // deleted.
        if (ok) {
            OSErr const err = FSpExchangeFiles(temp, mSpecs[i]);
            if (err != noErr) {
                GLogPrintf(kLogError, "Failed to exchange %s/%s and %s/%s. [error = %ld]", FolderPath().c_str(),
                           Name(temp).c_str(), FolderPath().c_str(), Name(mSpecs[i]).c_str(), long(err));
                ok = false;
            }
        }
        // After a successful exchange the copy holds the old contents, so deleting it discards
        // them.
        OSErr const err = FSpDelete(temp);
        if (err != noErr) {
            GLogPrintf(kLogError, "Failed to delete %s/%s [%s]. [error = %ld]", FolderPath().c_str(),
                       Name(temp).c_str(), mPath.c_str(), long(err));
            ok = false;
        }
        temp.name[0] = 0;
    }
    if (!ok)
        return false;
    // With conflicts left, `conflictField` stays as it was and the repo file is kept for the user.
    if (OpenConflicts() > 0) {
        GLogPrintf(kLogWarning, "%lu conflict%s left in file \xD2%s\xD3 [%s].", (unsigned long)OpenConflicts(),
                   Plural(OpenConflicts()), Name(mSpecs[kRepoFile]).c_str(), mPath.c_str());
        return false;
    }
    // When no conflicts remain, the repo file and the backup are no longer needed, so both are
    // deleted and their slots emptied.
    if (HasName(kRepoFile)) {
        GLogPrintf(kLogNotable, "All conflicts resolved in file \xD2%s\xD3.", mPath.c_str());
        for (short i : {kRepoFile, kBackupFile}) {
            if (!HasName(i))
                continue;
            OSErr const err = FSpDelete(mSpecs[i]);
            if (err != noErr && err != fnfErr)
                GLogPrintf(kLogError, "Failed to delete \xD2%s\xD3 [%s]. [error = %ld]", Name(mSpecs[i]).c_str(),
                           mPath.c_str(), long(err));
            mSpecs[i].name[0] = 0;
            mCreated[i] = false;
        }
    }
    // An empty conflict field marks the file as no longer in conflict.
    conflictField = "";
    return true;
}

// ---- Phase 2 ------------------------------------------------------------------------

bool CRBLResolver::OpenTempFiles()
{
    SCatInfo info;
    // Phase 2 needs the repo file that phase 1 left on disk.
    if (!HasName(kRepoFile) || FSpGetCatInfo(mSpecs[kRepoFile], &info) != noErr) {
        GLogPrintf(kLogError, "Failed to open resource file \xD2%s\xD3 [%s]. [error = %hd]",
                   Name(mSpecs[kRepoFile]).c_str(), mPath.c_str(), fnfErr);
        return false;
    }
    // Points the work slot back at the file's own name in the target's folder.
    FSpSetName(mSpecs[kWorkFile], mFileName.c_str());
    for (short i = 0; i < 2; ++i) {
        FSSpec temp = mSpecs[i];
        CreateNewFSSpec(temp, kNewSpecCryptic);
        unsigned char tempName[256];
        Pascal(Name(temp), tempName);
        // Each copy is a fresh file with this slot's type and creator.
        OSErr err = FSpCreate(temp, mCreators[i], mTypes[i], 0);
        bool const made = err == noErr;
        if (err == noErr)
            err = FSpCreateResFile(temp, mCreators[i], mTypes[i], 0);
        if (err != noErr) {
            if (made)
                (void)FSpDelete(temp);
            GLogPrintf(kLogError, "Failed to create resource file \xD2%#s\xD3 [%s]. [error = %hd]", tempName,
                       mPath.c_str(), err);
            DropTempCopies();
            return false;
        }
        // The copy is recorded before the fork copy, so DropTempCopies removes it if the copy
        // fails.
        mTempSpecs[i] = temp;
        // The real file's resource fork is copied into the fresh copy, which is then read back as
        // the working state.
        if (!CopyFork(kCopyResourceFork, temp, mSpecs[i])) {
            DropTempCopies();
            return false;
        }
        auto file = std::make_unique<CResourceFile>();
        err = FSpReadResourceFile(temp, *file);
        if (err != noErr) {
            GLogPrintf(kLogError, "Failed to open resource file \xD2%#s\xD3 [%s]. [error = %hd]", tempName,
                       mPath.c_str(), err);
            CloseFiles(false);
            DropTempCopies();
            return false;
        }
        // What the files hold now counts, not what phase 1 wrote into them.
        mResources[i] = ListOf(*file);
        mFiles[i] = std::move(file);
        mDirty[i] = false;
    }
    return true;
}

bool CRBLResolver::DiffIsComplete() const
{
    CRBLDiffBozo const& d = mDiff;
    // Any error, bad or missing line, or an unfinished diff makes it incomplete.
    if (!d.FinalOK() || d.ErrorLines() > 0 || d.ExpectedDiffLines() > 0 || d.BadLines() > 0)
        return false;
    // A diff with no output counts as complete: it shows no change.
    if (d.OutputLines() == 0)
        return true;
    // "Diff -r<old> -r<new>", perhaps followed by the file's name.
    std::string const title = d.Title().IsNull() ? "" : d.Title().c_str();
    std::string const revisions = "Diff -r" + std::string(mOldRevision.c_str()) + " -r" + mNewRevision.c_str();
    // The title must begin with the revisions and then end or go on with a space. "Diff -r1.2
    // -r1.3 foo" matches; "Diff -r1.2 -r1.30" does not.
    bool const titled = d.HasTitle() && title.starts_with(revisions) &&
                        (title.size() == revisions.size() || title[revisions.size()] == ' ');
    // Without such a title, exactly two retrieving lines also count as complete.
    return titled || d.RetrievingLines() == 2;
}

bool CRBLResolver::DiffCanResolveConflict(SResourceDescriptor const& d)
{
    try {
        std::vector<uint8_t> olderData, newerData, localData, repoData;
        CString olderName, newerName, localName, repoName;
        uint16_t olderAttrs = 0, newerAttrs = 0;
        uint8_t localAttrs = 0, repoAttrs = 0;
        // Resources the diff store does not list are handled by the caller, not here.
        if (!mDiff.Store().HasResource(d.mType, d.mIndex))
            return false;
        mDiff.Store().GetDiffInfo(d.mType, d.mIndex, 0, olderData, olderName, olderAttrs);
        mDiff.Store().GetDiffInfo(d.mType, d.mIndex, 1, newerData, newerName, newerAttrs);
        if (!GetResource(d, kWorkFile, localData, localName, localAttrs) ||
            !GetResource(d, kRepoFile, repoData, repoName, repoAttrs))
            return false;
        // A version the diff does not show (added or deleted between the base
        // revisions) has no unit: its name is empty and cannot match.
        auto unitExists = [&](uint8_t age) {
            for (size_t i = 0; i < mDiff.Store().Count(); ++i) {
                CRBLDiffUnit const& u = mDiff.Store().Unit(i);
                if (u.mType == d.mType && u.mIndex == d.mIndex && u.mAge == age)
                    return true;
            }
            return false;
        };
        // Resolvable only when the working copy is identical to the older revision and the repo
        // version is identical to the newer one, in data, attributes and name alike.
        return unitExists(0) && unitExists(1) && localData == olderData && localAttrs == olderAttrs &&
               localName == olderName && repoData == newerData && repoAttrs == newerAttrs && repoName == newerName;
    } catch (CRBLStoreError const& e) {
        // A store error is logged and counts as unresolvable.
        GLogPrintf(kLogError, "Failed to read the resource diff of \xD2%s\xD3: %s. [error = %hd]", mPath.c_str(),
                   e.what(), e.Code());
        return false;
    }
}

void CRBLResolver::LogLeftoverConflicts()
{
    size_t const n = OpenConflicts();
    // Writes nothing when no conflicts are open.
    if (n == 0)
        return;
    LogAction("\n%ld leftover conflict%s:\n", long(n), Plural(n));
    for (SResourceDescriptor const& d : mResources[kRepoFile])
        LogAction("  Conflict (%s,%hd) not resolved.\n", TypeChars(d.mType).text, d.mIndex);
    LogAction("\n");
    LogAction("File \xD2%s\xD3 contains repository revision %s versions of the conflicting resources.\n",
              Name(mSpecs[kRepoFile]).c_str(), mNewRevision.c_str());
    LogAction("File \xD2%s\xD3 contains the old working copy of the whole file \xD2%s\xD3.\n",
              HasName(kBackupFile) ? Name(mSpecs[kBackupFile]).c_str() : "", mFileName.c_str());
}

bool CRBLResolver::ResolveConflictsUsingDiffInfo()
{
    LogAction("\nTrying to resolve conflicts using diff information ...\n");
    // An incomplete diff leaves every conflict open, but it still returns true so that the user is
    // asked about them next.
    if (!DiffIsComplete()) {
        GLogPrintf(kLogWarning,
                   "The diff of \xD2%s\xD3 between revisions %s and %s did not arrive whole; its resource "
                   "conflicts stay open.",
                   mPath.c_str(), mOldRevision.c_str(), mNewRevision.c_str());
        LogAction("The diff between revisions %s and %s did not arrive whole.\n", mOldRevision.c_str(),
                  mNewRevision.c_str());
        LogSummary(0);
        LogLeftoverConflicts();
        return true;
    }
    bool ok = true;
    unsigned long resolved = 0;
    // Backwards for the same reason as in phase 1: each resolved entry is erased from the repo
    // list.
    for (size_t i = OpenConflicts(); i-- > 0;) {
        SResourceDescriptor const d = mResources[kRepoFile][i];
        bool done = false;
        if (!mDiff.Store().HasResource(d.mType, d.mIndex)) {
            // Unchanged between the base revisions: the change is the working copy's.
            done = MoveResource(d, kRepoFile, -1);
            ok = ok && done;
        } else if (DiffCanResolveConflict(d)) {
            // The working copy kept the old base: the change is the repository's.
            long const k = FindIn(mResources[kWorkFile], d);
            // The match above compared against a working copy, so the work file must hold this
            // resource.
            if (!FW_CHECK_MSG(k != -1, "!(k != -1)")) {
                ok = false;
                break;
            }
            // The working version is removed before the repo version is moved in its place.
            done = MoveResource(d, kWorkFile, -1) && MoveResource(d, kRepoFile, kWorkFile);
            ok = ok && done;
        }
        // Stops at the first failed move. Resources already moved stay moved.
        if (!ok)
            break;
        if (done) {
            LogAction("  Conflict (%s,%hd) resolved.\n", TypeChars(d.mType).text, d.mIndex);
            ++resolved;
        }
    }
    LogSummary(resolved);
    LogLeftoverConflicts();
    return ok;
}

bool CRBLResolver::OfferLeftoverConflicts()
{
    if (OpenConflicts() == 0)
        return true;
    bool ok = true;
    unsigned long resolved = 0;
    for (size_t i = OpenConflicts(); i-- > 0;) {
        SResourceDescriptor const d = mResources[kRepoFile][i];
        short const answer =
            GAlert(kAlertThreeWay,
                   "Resource (%s,%hd) of \xD2%s\xD3 was changed both here and in revision %s. Proceed takes the "
                   "repository's version, Skip keeps yours, Stop leaves the conflicts for later.",
                   TypeChars(d.mType).text, d.mIndex, mPath.c_str(), mNewRevision.c_str());
        // 1 takes the repository's version, 2 keeps the working copy's, and any other answer stops
        // asking.
        if (answer != 1 && answer != 2)
            break;
        // The heading is logged once, just before the first answer is acted on.
        if (resolved == 0)
            LogAction("\nAsking about the leftover conflicts ...\n");
        bool done;
        if (answer == 1)
            done = (FindIn(mResources[kWorkFile], d) < 0 || MoveResource(d, kWorkFile, -1)) &&
                   MoveResource(d, kRepoFile, kWorkFile);
        else
            done = MoveResource(d, kRepoFile, -1);
        if (!done) {
            ok = false;
            break;
        }
        LogAction("  Conflict (%s,%hd) resolved: %s version chosen.\n", TypeChars(d.mType).text, d.mIndex,
                  answer == 1 ? "the repository's" : "the working copy's");
        ++resolved;
    }
    // The summary is written only when an answer changed something.
    if (resolved > 0) {
        LogSummary(resolved);
        LogLeftoverConflicts();
    }
    return ok;
}

bool CRBLResolver::ResolveConflicts(CCVSVInfTree* node)
{
    // Without the copies, phase 2 cannot start and the real files are left untouched.
    if (!OpenTempFiles()) {
        GLogPrintf(kLogWarning, "Resource conflicts of \xD2%s\xD3 stay open.", mPath.c_str());
        return false;
    }
    // If the diff pass fails, the user is not asked, but the copies are still wrapped up.
    if (ResolveConflictsUsingDiffInfo())
        OfferLeftoverConflicts();
    // `node` may be null. Then the conflict field is worked on in a local copy only.
    CString conflict = node ? node->mConflict : CString("");
    if (!WrapUpConflicts(conflict))
        return false;
    if (node) {
        node->mConflict = conflict;
        // The node's conflict field changed, so its cached icon suite reference is dropped.
        node->DropIconSuiteRef();
    }
    return true;
}

// ---- Shared -------------------------------------------------------------------------

bool CRBLResolver::GetResource(SResourceDescriptor const& d, short index, std::vector<uint8_t>& data, CString& name,
                               uint8_t& attributes)
{
    CResourceFile::SResource const* r =
        index >= 0 && index < 2 && mFiles[index] ? mFiles[index]->Get(d.mType, d.mIndex) : nullptr;
    // The returned resource must match exactly, or the lookup counts as not found.
    if (!r || r->type != d.mType || r->id != d.mIndex) {
        GLogPrintf(kLogError, "Failed to %s for file %s. [error = %hd]", "get 1 resource", mPath.c_str(), resNotFound);
        return false;
    }
    data = r->data;
    name = CString(r->name.c_str(), int(r->name.size()));
    attributes = r->attributes;
    return true;
}

bool CRBLResolver::MoveResource(SResourceDescriptor const& d, short from, short to)
{
    // `from` must be the repo or work slot. `to` is -1 to delete only, or the other slot below 2.
    if (!FW_CHECK(from == kRepoFile || from == kWorkFile) || !FW_CHECK(to == -1 || (to != from && to < 2)))
        return false;
    if (!mFiles[from])
        return false;
    if (to != -1) {
        // The working file is made like AddResource makes it.
        if (!OpenFile(to))
            return false;
        std::vector<uint8_t> data;
        CString name;
        uint8_t attributes = 0;
        if (!GetResource(d, from, data, name, attributes))
            return false;
        // Any version already in the destination is replaced.
        mFiles[to]->Remove(d.mType, d.mIndex);
        // The destination gets its copy before the source loses its own. A failure in between
        // leaves the resource in both files rather than in neither.
        OSErr const err =
            mFiles[to]->Add(d.mType, d.mIndex, name.Empty() ? nullptr : name.c_str(), std::move(data), attributes);
        if (err != noErr) {
            GLogPrintf(kLogError, "Failed to %s for file %s. [error = %hd]", "add resource", mPath.c_str(), err);
            return false;
        }
        mDirty[to] = true;
        InsertInto(mResources[to], d);
    }
    OSErr const err = mFiles[from]->Remove(d.mType, d.mIndex);
    if (err != noErr) {
        GLogPrintf(kLogError, "Failed to %s for file %s. [error = %hd]", "remove resource", mPath.c_str(), err);
        return false;
    }
    mDirty[from] = true;
    // The source list loses the entry, which is how a repo-side move closes a conflict.
    EraseFrom(mResources[from], d);
    return true;
}

bool CRBLResolver::OpenDescFile()
{
    // The description file is opened once and then stays open until CloseFiles.
    if (mDescRef > 0)
        return true;
    // When the file was made earlier, for example in phase 1, later entries are appended at its
    // end.
    if (HasName(kDescFile)) { // made earlier: append
        OSErr err = FSpOpenDF(mSpecs[kDescFile], fsRdWrPerm, &mDescRef);
        if (err == noErr)
            err = SetFPos(mDescRef, fsFromLEOF, 0);
        if (err != noErr) {
            if (mDescRef > 0)
                (void)FSClose(mDescRef);
            // Resets the reference so the next call tries to open the file again.
            mDescRef = 0;
            GLogPrintf(kLogError, "Could not create conflict log file \xD2%s\xD3.", Name(mSpecs[kDescFile]).c_str());
            return false;
        }
        return true;
    }
    CString name = CreateName(kDescFile);
    if (MakeUniqueInFolder(mSpecs[kDescFile].vRefNum, mSpecs[kDescFile].parID, name) != noErr)
        return false;
    // The file is made under a cryptic name and then renamed, as in OpenFile.
    FSSpec temp = mSpecs[kDescFile];
    CreateNewFSSpec(temp, kNewSpecCryptic);
    unsigned char tempName[256];
    Pascal(Name(temp), tempName);
    OSErr err = FSpCreate(temp, FourCC("R*ch"), FourCC("TEXT"), 0);
    if (err != noErr) {
        GLogPrintf(kLogError, "Could not create temporary conflict log file \xD2%#s\xD3. [error = %hd]", tempName, err);
        return false;
    }
    err = FSpRename(temp, name.c_str());
    if (err != noErr) {
        (void)FSpDelete(temp);
        GLogPrintf(kLogError, "Could not create temporary conflict log file \xD2%#s\xD3. [error = %hd]", tempName, err);
        return false;
    }
    FSpSetName(mSpecs[kDescFile], name.c_str());
    // Marked as created before opening it, so Abandon deletes it even if the open fails.
    mCreated[kDescFile] = true;
    if (FSpOpenDF(mSpecs[kDescFile], fsRdWrPerm, &mDescRef) != noErr) {
        mDescRef = 0;
        GLogPrintf(kLogError, "Could not create conflict log file \xD2%s\xD3.", name.c_str());
        return false;
    }
    GLogPrintf(kLogError, "Creating conflict description file \xD2%s\xD3 for resource file \xD2%s\xD3.", name.c_str(),
               mPath.c_str());
    // The header names the file and both base revisions. It is converted from Mac Roman to UTF-8,
    // as every entry is.
    std::string const head = "Resource file:     " + std::string(mFileName.c_str()) +
                             "\nOld base revision: " + mOldRevision.c_str() +
                             "\nNew base revision: " + mNewRevision.c_str() + "\n";
    std::string const text = MacRomanToUtf8(head);
    long count = long(text.size());
    // A failed header write is only logged; the file stays open for entries.
    if (FSWrite(mDescRef, &count, text.data()) != noErr)
        GLogPrintf(kLogError, "Failed to write conflict description file \xD2%s\xD3.", name.c_str());
    return true;
}

void CRBLResolver::LogAction(char const* format, ...)
{
    // Each entry creates the description file on first use. When it cannot be made, entries are
    // dropped without a message.
    if (!OpenDescFile())
        return;
    va_list args;
    va_start(args, format);
    char buffer[1024];
    int const n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n <= 0)
        return;
    // vsnprintf returns the untruncated length, so the text is cut to the 1023 bytes that actually
    // fit in the buffer.
    std::string const text = MacRomanToUtf8(std::string_view(buffer, std::min<size_t>(size_t(n), sizeof buffer - 1)));
    long count = long(text.size());
    OSErr const err = FSWrite(mDescRef, &count, text.data());
    if (err != noErr)
        GLogPrintf(kLogError, "Could not write conflict log file \xD2%s\xD3. [error = %hd]",
                   Name(mSpecs[kDescFile]).c_str(), err);
}

// ---- The end of a received text -----------------------------------------------------

ERBLReceiveResult FinishRBLReceive(CRBLReader const& reader, bool readOK, std::unique_ptr<CRBLResolver>& resolver,
                                   CString& conflictField)
{
    // Without a resolver nothing was received.
    if (!resolver)
        return ERBLReceiveResult::kFailed;
    // A failed read or a failed phase 1 deletes every file the resolver made and drops the
    // resolver.
    if (!readOK || reader.Failed() || !resolver->ResolveConflicts()) {
        resolver->Abandon();
        resolver.reset();
        return ERBLReceiveResult::kFailed;
    }
    // The server sent repository-side resources but marked no conflict, so the mismatch is logged.
    if (reader.HadRepositorySide() && conflictField.Empty())
        GLogPrintf(kLogError, "WARNING: conflicts in \xD2%s\xD3, but no flag set by server.", resolver->Path().c_str());
    // When conflicts are left, the resolver is kept for phase 2, and the caller owns it through
    // `resolver`.
    if (resolver->WrapUpConflicts(conflictField)) {
        resolver.reset();
        return ERBLReceiveResult::kDone;
    }
    return ERBLReceiveResult::kConflictsLeft;
}
