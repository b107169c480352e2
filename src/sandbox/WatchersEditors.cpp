/*
 * Edits and orders the watchers and editors lists held by sandbox file nodes, and gathers them
 * into rows for the watchers and editors views. A table of flag words converts between watch words
 * and SWatcher bits in both directions. The Unedit functions take ownership of a node's list and
 * return its replacement, or null when nothing is left. Each view order compares its own column
 * first and falls back to the full parr_compare order. The Collect methods walk a subtree and add
 * one row per list entry, tagged with its node and folder path.
 */
#include "sandbox/WatchersEditors.h"

#include "filesystem/FileSystemUtils.h"
#include "sandbox/CVSVInfTree.h"

#include <cstring>

namespace {

struct SFlagWord {
    char const* word;
    unsigned long bit;
};

// FlagsToCString writes the words in the order of this table, whatever their bit values.
constexpr SFlagWord kFlagWords[] = {{"edit", SWatcher::kEdit},       {"commit", SWatcher::kCommit},
                                    {"unedit", SWatcher::kUnedit},   {"tedit", SWatcher::kTEdit},
                                    {"tcommit", SWatcher::kTCommit}, {"tunedit", SWatcher::kTUnedit}};

int Cmp(CString const& a, CString const& b)
{
    return std::strcmp(a.IsNull() ? "" : a.c_str(), b.IsNull() ? "" : b.c_str());
}

int Cmp(unsigned long a, unsigned long b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

CString const& FileName(SNode const& n)
{
    // Rows without a node sort by an empty name, which comes before any non-empty file name.
    static CString const none("");
    return n.mNode ? n.mNode->mName : none;
}

bool SameUser(CString const& a, char const* user)
{
    // A null user or a null stored name never matches, so nothing is removed for them.
    return user && !a.IsNull() && std::strcmp(a.c_str(), user) == 0;
}

} // namespace

bool SWatcher::SetFlag(char const* word, bool on)
{
    // Only exact, case-sensitive words from the table are accepted. Any other word leaves the
    // flags as they are and returns false.
    if (!word)
        return false;
    for (SFlagWord const& f : kFlagWords)
        if (std::strcmp(word, f.word) == 0) {
            SetFlag(f.bit, on);
            return true;
        }
    return false;
}

void SWatcher::SetFlag(unsigned long bits, bool on)
{
    if (on)
        mFlags |= bits;
    else
        mFlags &= ~bits;
}

void SWatcher::FlagsToCString(unsigned long mask, CString& out) const
{
    // Only bits that are set both in the flags and in mask produce words.
    out = "";
    for (SFlagWord const& f : kFlagWords)
        if (mFlags & mask & f.bit)
            out.append(f.word, " ");
}

bool SWatcher::Unedit(char const* user)
{
    if (!SameUser(mUser, user))
        return false;
    // Only temporary watches end with the edit. The watcher is dropped only when no other flag
    // remains, so a permanent commit watch keeps it.
    mFlags &= ~kTemporary;
    return mFlags == 0;
}

bool SEditor::Unedit(char const* user) const
{
    return SameUser(mUser, user);
}

CWatchersList* Unedit(CWatchersList* list, char const* user)
{
    if (!list)
        return nullptr;
    TPtrArray<SWatcher> kept(kPArrOwning);
    unsigned flags = list->Flags();
    for (SWatcher const& w : *list) {
        // Each entry is copied because the old list is deleted below, whatever the outcome.
        auto* copy = new SWatcher(w);
        if (copy->Unedit(user)) {
            delete copy;
            // Dropping any watcher of this user clears the list's watched-by-me flag.
            flags &= ~CWatchersList::kWatchedByMe;
        } else {
            kept.append(copy);
        }
    }
    delete list;
    // The caller gets a new list, or null when no watcher is left; the pointer that was passed in
    // is no longer valid.
    return kept.Count() ? new CWatchersList(kept, flags) : nullptr;
}

CEditorsList* Unedit(CEditorsList* list, char const* user)
{
    if (!list)
        return nullptr;
    TPtrArray<SEditor> kept(kPArrOwning);
    for (SEditor const& e : *list)
        if (!e.Unedit(user))
            kept.append(new SEditor(e));
    // When no editor matched, the original list is returned unchanged, and the copies in kept are
    // freed with kept.
    if (static_cast<unsigned long>(kept.Count()) == list->Count())
        return list;
    delete list;
    // Otherwise the new list starts with flags 0, and null means no editors are left.
    return kept.Count() ? new CEditorsList(kept, 0) : nullptr;
}

// ---- View orders --------------------------------------------------------------------

int parr_compare(SWatcherAndNode& a, SWatcherAndNode& b)
{
    // The full order is file name, then user, then flag bits; entries equal on all three compare
    // equal.
    if (int c = Cmp(FileName(a), FileName(b)))
        return c;
    if (int c = Cmp(a.mUser, b.mUser))
        return c;
    return Cmp(a.mFlags, b.mFlags);
}

int parr_compare(SEditorAndNode& a, SEditorAndNode& b)
{
    // Editors compare by file, user, host, mDir and date, each as text.
    if (int c = Cmp(FileName(a), FileName(b)))
        return c;
    if (int c = Cmp(a.mUser, b.mUser))
        return c;
    if (int c = Cmp(a.mHost, b.mHost))
        return c;
    if (int c = Cmp(a.mDir, b.mDir))
        return c;
    return Cmp(a.mDate, b.mDate);
}

namespace {

template <class T, class Column>
int ByColumn(T const& a, T const& b, Column column)
{
    // The chosen column decides first, and equal columns fall back to the full order, so ties
    // within a column break the same way in every view. The const_cast is there only because
    // parr_compare takes non-const references.
    if (int c = Cmp(column(a), column(b)))
        return c;
    return parr_compare(const_cast<T&>(a), const_cast<T&>(b));
}

CString const& User(SEditor const& x)
{
    return x.mUser;
}
CString const& User(SWatcher const& x)
{
    return x.mUser;
}

} // namespace

int SWatcherSortByUser::Compare(SWatcherAndNode const& a, SWatcherAndNode const& b)
{
    return ByColumn(a, b, [](SWatcherAndNode const& x) -> CString const& { return User(x); });
}

int SWatcherSortByPersis::Compare(SWatcherAndNode const& a, SWatcherAndNode const& b)
{
    // Only the kPermanent bit is compared, so the rows split into two groups, each ordered by the
    // full comparison.
    return ByColumn(a, b, [](SWatcherAndNode const& x) { return x.mFlags & SWatcher::kPermanent; });
}

int SWatcherSortByTemp::Compare(SWatcherAndNode const& a, SWatcherAndNode const& b)
{
    return ByColumn(a, b, [](SWatcherAndNode const& x) { return x.mFlags & SWatcher::kTemporary; });
}

int SWatcherSortByFolder::Compare(SWatcherAndNode const& a, SWatcherAndNode const& b)
{
    return ByColumn(a, b, [](SWatcherAndNode const& x) -> CString const& { return x.mFolder; });
}

int SWatcherSortByFile::Compare(SWatcherAndNode const& a, SWatcherAndNode const& b)
{
    return ByColumn(a, b, [](SWatcherAndNode const& x) -> CString const& { return FileName(x); });
}

int SEditorSortByUser::Compare(SEditorAndNode const& a, SEditorAndNode const& b)
{
    return ByColumn(a, b, [](SEditorAndNode const& x) -> CString const& { return User(x); });
}

int SEditorSortByDate::Compare(SEditorAndNode const& a, SEditorAndNode const& b)
{
    // Dates are compared as text, character by character, not as points in time.
    return ByColumn(a, b, [](SEditorAndNode const& x) -> CString const& { return x.mDate; });
}

int SEditorSortByMachine::Compare(SEditorAndNode const& a, SEditorAndNode const& b)
{
    return ByColumn(a, b, [](SEditorAndNode const& x) -> CString const& { return x.mHost; });
}

int SEditorSortByFolder::Compare(SEditorAndNode const& a, SEditorAndNode const& b)
{
    return ByColumn(a, b, [](SEditorAndNode const& x) -> CString const& { return x.mFolder; });
}

int SEditorSortByFile::Compare(SEditorAndNode const& a, SEditorAndNode const& b)
{
    return ByColumn(a, b, [](SEditorAndNode const& x) -> CString const& { return FileName(x); });
}

// ---- Collecting for the views ---------------------------------------------------------

namespace {

CString FolderPath(CCVSVInfTree const* file)
{
    CString path("");
    // A node without a parent gives an empty path.
    if (CCVSVInfTree const* folder = file->Parent())
        PathNameFromVolAndDir(folder->VRefNum(), folder->DirID(), path, 1);
    return path;
}

} // namespace

void CCVSVInfTree::CollectWatchers(TPtrArray<SWatcherAndNode>& out)
{
    if (!InCVS())
        return;
    // A node with contents is a folder, so only its descendants add rows and the folder itself
    // never does.
    if (mContents) {
        for (CCVSVInfTree* child : mContents->mChildren)
            child->CollectWatchers(out);
        return;
    }
    CWatchersList const* watchers = Watchers();
    if (!watchers)
        return;
    const CString folder = FolderPath(this);
    for (SWatcher const& w : *watchers) {
        auto* item = new SWatcherAndNode;
        static_cast<SWatcher&>(*item) = w;
        item->mNode = this;
        item->mFolder = folder;
        // A sorted output array gets each row inserted in order; otherwise rows are appended in
        // the order of the walk.
        out.IsSorted() ? (void)out.insert(item) : (void)out.append(item);
    }
}

void CCVSVInfTree::CollectEditors(TPtrArray<SEditorAndNode>& out, CString const& user, CString const& host)
{
    if (!InCVS())
        return;
    if (mContents) {
        for (CCVSVInfTree* child : mContents->mChildren)
            child->CollectEditors(out, user, host);
        return;
    }
    CEditorsList const* editors = Editors();
    // A file with no fetched editors list and no edit in progress adds nothing.
    if (!editors && mBaseRevision.Empty())
        return;
    const CString folder = FolderPath(this);
    auto add = [&](SEditor const& e) {
        auto* item = new SEditorAndNode;
        static_cast<SEditor&>(*item) = e;
        item->mNode = this;
        item->mFolder = folder;
        out.IsSorted() ? (void)out.insert(item) : (void)out.append(item);
    };
    if (editors) {
        for (SEditor const& e : *editors)
            add(e);
        return;
    }
    // A file being edited whose editors list has not been fetched, as after DoEdit drops it, gets
    // one row built from the given user and host, with "?" as its second field.
    add(SEditor{user, "?", host, folder});
}
