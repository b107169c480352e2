/*
 * Turns a sandbox node into the plain texts the inspector shows: the path, the disk name, the
 * lock, the type and creator, a permission string for each class, and the editor and watcher rows.
 * Every value is copied into std::string, so the result holds no pointer into the node. A null
 * node, or one whose file spec cannot be made, gives "-" in every text field and empty lists.
 */
#include "ui/InspectorFields.h"

#include "filesystem/FSNames.h"
#include "filesystem/FileSystemUtils.h"
#include "platform/MacFiles.h"
#include "sandbox/CVSVInfTree.h"
#include "typers/FileTyper.h"

namespace {
std::string Str(CString const& s)
{
    return s.IsNull() ? std::string() : std::string(s.c_str());
}

std::string Permission(unsigned short bits)
{
    // Bits are passed in place, not shifted: group bits 0050 reach PrivsBits2String as 0050. No
    // bits at all, or an empty result, shows "-".
    if (bits == 0)
        return "-";
    const std::string text = Str(PrivsBits2String(bits, 1));
    return text.empty() ? "-" : text;
}

std::string WatchText(unsigned long flags)
{
    static char const* const names[] = {"edit", "commit", "unedit", "tedit", "tcommit", "tunedit"};
    std::string out;
    // Bit i stands for names[i]: flags 5 (bits 0 and 2) give "edit, unedit", and bits from 6 up
    // are ignored.
    for (int i = 0; i < 6; ++i)
        if (flags & (1ul << i))
            out += (out.empty() ? "" : ", ") + std::string(names[i]);
    return out;
}
} // namespace

SInspectorFields InspectorFields(CCVSVInfTree* node)
{
    SInspectorFields f;
    CLongFSSpec spec;
    if (!node || node->LongFileFSSpec(spec) != noErr) {
        f.path = f.shortName = f.lock = f.type = f.creator = f.owner = f.group = f.others = "-";
        return f;
    }
    CString folder;
    PathNameFromVolAndDir(spec.mVRefNum, spec.mDirID, folder, 1);
    f.path = Str(folder) + "/" + Str(spec.mName);
    std::string disk;
    // If the name cannot be turned into a disk name, the Mac name is shown instead.
    f.shortName = MacNameToDisk(Str(spec.mName), disk) == noErr ? disk : Str(spec.mName);
    f.lock = node->mLocked && !node->POSIXLocked() ? "Locked" : "Not Locked";
    if (node->mContents) {
        f.type = "Folder";
        f.creator = "-";
    } else {
        f.type = Str(OSTypeAsString(node->mType, false));
        f.creator = Str(OSTypeAsString(node->mCreator, false));
    }
    FSSpec item;
    unsigned short mode = 0;
    // The mode bits are split into owner, group and others; if either call fails, all three show
    // "-".
    if (node->FileFSSpec(item) == noErr && GetAccessPrivilegesBin(item, mode) == 0) {
        f.owner = Permission(mode & 0700);
        f.group = Permission(mode & 0070);
        f.others = Permission(mode & 0007);
    } else {
        f.owner = f.group = f.others = "-";
    }
    if (CEditorsList const* editors = node->Editors())
        for (unsigned long i = 0; i < editors->Count(); ++i)
            if (SEditor const* e = (*editors)[i])
                f.editors.push_back({Str(e->mUser), Str(e->mDate), Str(e->mHost), Str(e->mDir)});
    if (CWatchersList const* watchers = node->Watchers())
        for (unsigned long i = 0; i < watchers->Count(); ++i)
            if (SWatcher const* w = (*watchers)[i])
                f.watchers.push_back({Str(w->mUser), WatchText(w->mFlags)});
    return f;
}
