#pragma once
// Who watches and who edits a file, as the server last reported it. A file
// node of the sandbox tree owns at most one list of each; null means nothing
// is known (an empty answer is stored as null too).

#include "foundation/String.h"
#include "foundation/Log.h"
#include "foundation/PtrArray.h"

#include <utility>

// One watch of one user on one file. Flags: 1 edit, 2 commit, 4 unedit
// (permanent), 8 tedit, 16 tcommit, 32 tunedit (temporary, end with the edit).
struct SWatcher {
    enum : unsigned long {
        kEdit = 1,
        kCommit = 2,
        kUnedit = 4,
        kTEdit = 8,
        kTCommit = 16,
        kTUnedit = 32,
        kPermanent = kEdit | kCommit | kUnedit,
        kTemporary = kTEdit | kTCommit | kTUnedit
    };

    CString mUser;
    unsigned long mFlags = 0;

    // Sets or clears the flag of one action word ("edit" ... "tunedit");
    // other words change nothing. Returns whether the word was known.
    bool SetFlag(char const* word, bool on);
    void SetFlag(unsigned long bits, bool on);
    // The words of the flags in mask that are set, in the order edit, commit,
    // unedit, tedit, tcommit, tunedit, one space apart; empty when none.
    void FlagsToCString(unsigned long mask, CString& out) const;
    // For user: clears the temporary flags and tells whether none is left.
    bool Unedit(char const* user);
};

// One editor of one file, as the server printed it.
struct SEditor {
    CString mUser;
    CString mDate;
    CString mHost;
    CString mDir;

    // Whether this is an editor of user.
    bool Unedit(char const* user) const;
};

// A compact read-only list made from a TPtrArray, whose elements are moved in
// (the array is left empty). The count sits in the upper 28 bits of a word
// whose lower 4 bits are flags for the owner.
template <class T>
class THelperList {
public:
    explicit THelperList(TPtrArray<T>& from, unsigned flags = 0)
    {
        const unsigned long n = static_cast<unsigned long>(from.Count());
        mWord = (n << 4) | (flags & 0xF);
        mItems = n ? new T[n] : nullptr;
        for (unsigned long i = 0; i < n; ++i)
            mItems[i] = std::move(*from[static_cast<int>(i)]);
        from.clear();
    }
    ~THelperList() { delete[] mItems; }
    THelperList(THelperList const&) = delete;
    THelperList& operator=(THelperList const&) = delete;

    unsigned long Count() const { return mWord >> 4; }
    unsigned Flags() const { return static_cast<unsigned>(mWord & 0xF); }
    void SetFlags(unsigned flags) { mWord = (mWord & ~0xFul) | (flags & 0xF); }
    T const* operator[](unsigned long i) const
    {
        if (!FW_CHECK_MSG(i < Count(), "!(inIndex < mCount)"))
            return nullptr;
        return &mItems[i];
    }

    T const* begin() const { return mItems; }
    T const* end() const { return mItems + Count(); }

private:
    unsigned long mWord = 0;
    T* mItems = nullptr;
};

// Flag bits: 1 the session's user watches the file, 2 someone else does.
class CWatchersList : public THelperList<SWatcher> {
public:
    enum : unsigned { kWatchedByMe = 1, kWatchedByOthers = 2 };
    using THelperList<SWatcher>::THelperList;
};

class CEditorsList : public THelperList<SEditor> {
public:
    using THelperList<SEditor>::THelperList;
};

// The list without user's temporary watches: a watcher left without flags
// goes, and with it the list's by-me bit. Returns the list, or null (the list
// deleted) when nothing is left.
CWatchersList* Unedit(CWatchersList* list, char const* user);
// The list without user's edits; null (the list deleted) when nothing is left.
CEditorsList* Unedit(CEditorsList* list, char const* user);

// ---- What the editors and watchers views list ---------------------------------------

class CCVSVInfTree;

// A file node with the full path of its folder.
struct SNode {
    CCVSVInfTree* mNode = nullptr;
    CString mFolder;
};

struct SWatcherAndNode : SWatcher, SNode {};
struct SEditorAndNode : SEditor, SNode {};

// View orders: file name, then user, then the flags as a number.
int parr_compare(SWatcherAndNode& a, SWatcherAndNode& b);
// File name, then user, host, folder on the editor's machine, date.
int parr_compare(SEditorAndNode& a, SEditorAndNode& b);

// One column each, falling back to parr_compare when the column is equal.
// Compare gives negative, 0 or positive; QSort takes two slots of a TPtrArray
// (for its do_sort).
template <class Self, class T>
struct TViewOrder {
    static int QSort(void const* a, void const* b)
    {
        return Self::Compare(**static_cast<T const* const*>(a), **static_cast<T const* const*>(b));
    }
};

struct SWatcherSortByUser : TViewOrder<SWatcherSortByUser, SWatcherAndNode> {
    static int Compare(SWatcherAndNode const& a, SWatcherAndNode const& b);
};
// The permanent flags as a number.
struct SWatcherSortByPersis : TViewOrder<SWatcherSortByPersis, SWatcherAndNode> {
    static int Compare(SWatcherAndNode const& a, SWatcherAndNode const& b);
};
// The temporary flags as a number.
struct SWatcherSortByTemp : TViewOrder<SWatcherSortByTemp, SWatcherAndNode> {
    static int Compare(SWatcherAndNode const& a, SWatcherAndNode const& b);
};
struct SWatcherSortByFolder : TViewOrder<SWatcherSortByFolder, SWatcherAndNode> {
    static int Compare(SWatcherAndNode const& a, SWatcherAndNode const& b);
};
struct SWatcherSortByFile : TViewOrder<SWatcherSortByFile, SWatcherAndNode> {
    static int Compare(SWatcherAndNode const& a, SWatcherAndNode const& b);
};
struct SEditorSortByUser : TViewOrder<SEditorSortByUser, SEditorAndNode> {
    static int Compare(SEditorAndNode const& a, SEditorAndNode const& b);
};
struct SEditorSortByDate : TViewOrder<SEditorSortByDate, SEditorAndNode> {
    static int Compare(SEditorAndNode const& a, SEditorAndNode const& b);
};
struct SEditorSortByMachine : TViewOrder<SEditorSortByMachine, SEditorAndNode> {
    static int Compare(SEditorAndNode const& a, SEditorAndNode const& b);
};
struct SEditorSortByFolder : TViewOrder<SEditorSortByFolder, SEditorAndNode> {
    static int Compare(SEditorAndNode const& a, SEditorAndNode const& b);
};
struct SEditorSortByFile : TViewOrder<SEditorSortByFile, SEditorAndNode> {
    static int Compare(SEditorAndNode const& a, SEditorAndNode const& b);
};
