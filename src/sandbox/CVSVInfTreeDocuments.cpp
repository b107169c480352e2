/*
 * Manages what is attached to a sandbox node: temporary file specs in numbered slots, watcher and
 * editor lists, and a pending resource-conflict resolver. SetSpec is the path by which a slot is
 * emptied or replaced, and it deletes the old file from disk before taking the new spec. Resolving
 * conflicts drops the resolver and, when the entry changed, saves the parent folder through the
 * hook.
 */
#include "sandbox/CVSVInfTree.h"

#include "filesystem/FileSystemUtils.h"
#include "filesystem/FSItemOperations.h"
#include "foundation/Log.h"
#include "foundation/TextUtils.h"

#include <cerrno>
#include <cstring>
#include "sandbox/CVSVInfTreePrivate.h"

using namespace fw::vinftree;

// ---- Temporary files, lists, resolver -----------------------------------------------

void CCVSVInfTree::DeleteSpecFile(short which)
{
    FSSpec const& spec = *mAttached->specs[which];
    // A file that is already gone (fnfErr) is not reported; only other failures are logged.
    const OSErr err = FSpDelete(spec);
    if (err != noErr && err != fnfErr)
        GLogPrintf(kLogWarning, "Could not delete the temporary file \xD2%s\xD3. [error = %ld]", FSpName(spec).c_str(),
                   static_cast<long>(err));
    // Every slot except the fetched one also has its window closed through the hook.
    if (which != kSpecFetched)
        VInfTreeHooks().CloseSlotWindow(this, which);
}

FSSpec* CCVSVInfTree::Spec(short which) const
{
    if (!FW_CHECK_MSG(0 <= which && which < eNumSpecs, "!(0 <= inWhich && inWhich < eNumSpecs)"))
        return nullptr;
    return SpecSlot(which);
}

bool CCVSVInfTree::SetSpec(short which, FSSpec* spec)
{
    // eNumSpecs stands for all slots: only a null spec is accepted, every slot is cleared, and the
    // result is true if any slot was filled.
    if (which == eNumSpecs) {
        if (!FW_CHECK_MSG(!spec, "!(!inFSSpec)"))
            return false;
        bool changed = false;
        for (short i = 0; i < eNumSpecs; ++i)
            changed = SetSpec(i, nullptr) || changed;
        return changed;
    }
    if (!FW_CHECK_MSG(0 <= which && which <= eNumSpecs, "!(0 <= inWhich && inWhich <= eNumSpecs)"))
        return false;
    // Setting the spec already held returns false and leaves its file on disk.
    if (spec == SpecSlot(which))
        return false; // the same file: keep it
    SAttached& attached = Attached();
    // The old file is deleted before the slot takes ownership of the new pointer.
    if (attached.specs[which])
        DeleteSpecFile(which);
    attached.specs[which].reset(spec);
    return true;
}

bool CCVSVInfTree::SetSpec(short which, CString const& path, FSSpec* spec)
{
    CCVSVInfTree* node = FindFile(path);
    if (!node)
        return false;
    node->SetSpec(which, spec);
    return true;
}

void CCVSVInfTree::ForgetSpec(short which, bool recursive)
{
    if (mSelected)
        SetSpec(which, nullptr);
    if (recursive && mContents)
        for (CCVSVInfTree* child : mContents->mChildren)
            child->ForgetSpec(which, recursive);
}

bool CCVSVInfTree::ClearSelectedStuff(bool inSelection, bool recursive, unsigned short which)
{
    if (!InCVS())
        return false;
    if (mContents) {
        // In recursive mode a selected folder passes selection to everything beneath it, so an
        // unselected file two levels below is still cleared; otherwise only nodes selected
        // themselves are cleared.
        const bool pass = recursive ? (mSelected || inSelection) : mSelected != 0;
        bool changed = false;
        for (CCVSVInfTree* child : mContents->mChildren)
            changed = child->ClearSelectedStuff(pass, recursive, which) || changed;
        return changed;
    }
    if (!mSelected && !inSelection)
        return false;
    // Index 5 clears the watchers list and 6 the editors list; any other value names a spec slot.
    if (which == 5)
        return TellWatchers(nullptr);
    if (which == 6)
        return TellEditors(nullptr);
    return SetSpec(static_cast<short>(which), nullptr);
}

bool CCVSVInfTree::TellWatchers(CWatchersList* list)
{
    if (list == Watchers())
        return false;
    SAttached& attached = Attached();
    attached.watchers.reset(list);
    return true;
}

bool CCVSVInfTree::TellEditors(CEditorsList* list)
{
    if (list == Editors())
        return false;
    SAttached& attached = Attached();
    attached.editors.reset(list);
    return true;
}

bool CCVSVInfTree::Watched(bool byMe) const
{
    CWatchersList const* watchers = Watchers();
    if (!watchers)
        return false;
    return (watchers->Flags() & (byMe ? CWatchersList::kWatchedByMe : CWatchersList::kWatchedByOthers)) != 0;
}

bool CCVSVInfTree::EditedByOthers() const
{
    CEditorsList const* editors = Editors();
    if (!editors)
        return false;
    // A file edited from this sandbox (base revision set) counts one editor of its own, so only
    // more than one means others. E.g. base revision set and one editor: false; base revision
    // empty and one editor: true.
    return editors->Count() > (mBaseRevision.Empty() ? 0u : 1u);
}

void CCVSVInfTree::GetRBLConflictList(TPtrArray<CCVSVInfTree>& out)
{
    if (Resolver())
        out.append(this);
    if (mContents)
        for (CCVSVInfTree* child : mContents->mChildren)
            child->GetRBLConflictList(out);
}

int CCVSVInfTree::ResolveRBLConflicts()
{
    if (!FW_CHECK(Resolver()))
        return 0;
    const bool entryChanged = mAttached->resolver->ResolveConflicts(this);
    // The resolver is dropped whether or not the entry changed, so each pending resolver is used
    // once.
    if (entryChanged && mParent) {
        mParent->MarkUnsaved();
        VInfTreeHooks().SaveDir(mParent, false, true);
    }
    mAttached->resolver.reset();
    return 1;
}

bool CCVSVInfTree::ResolverDiffRevisions(CString& older, CString& newer) const
{
    older = "";
    newer = "";
    if (!FW_CHECK(Resolver()))
        return false;
    mAttached->resolver->DiffRevisions(older, newer);
    // The outputs are cleared first, so a failed call leaves both empty.
    return FW_CHECK_MSG(!older.Empty() && !newer.Empty(), "!(outOldRev[0] && outNewRev[0])");
}
