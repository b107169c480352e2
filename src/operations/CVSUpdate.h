#pragma once
// The session's update thread: update the selection, check it out again into
// the sandbox, or retrieve a revision of the selected files beside them.
//
// - Update ("update"): the selection's states go out as usual; in discard
//   mode every file is reported unchanged, so that the server sends a fresh
//   copy of each file with a newer revision, replacing the local changes.
// - Checkout ("co"): one command per selected item, all in one conversation,
//   each answered before the next goes out. The argument is the item's
//   repository path (the folder's own, or its folder's and the file name),
//   also for a selected folder that is the working base, so that the server
//   knows what to check out; "-d" names the local folder it goes to (the
//   folder itself, or the file's folder), relative to the working base. A
//   single "co" of several paths would put them below the base under their
//   repository paths ("./mod/sub"), and commands that share the folder "."
//   would share the server's record of its entries.
// - Retrieve ("update -r rev"): every file is reported lost, so that the
//   server sends it whole; it is written under a name of its own beside the
//   working file ("a-1.4.c"), the sandbox entry left as it was.
//
// A pretended run ("-n") leaves the disk as it was, backups included.
//
// At its end the session drops deleted nodes and shows the list again. When
// a merge left resource conflicts in RBL files, the resource-conflict diff
// (CCVSDiff) follows on the same session: it starts from the main loop after
// this thread is gone and its refresh is done, so that it never runs on a
// tree the refresh replaces.

#include <string>
#include <vector>

#include "session/CVSClientSessThread.h"

// Whether a file in CVS is on disk with another modification date than the
// one it was last brought in line with (edited since the last scan, too).
// Asked of every file a conversation sends: each folder is looked up once.
class CChangedSinceScan {
public:
    CChangedSinceScan() = default;
    CChangedSinceScan(CChangedSinceScan const&) = delete;
    CChangedSinceScan& operator=(CChangedSinceScan const&) = delete;
    ~CChangedSinceScan();

    bool operator()(CCVSVInfTree* node);

private:
    long mFolderID = 0; // the folder last looked up (IDs are never reused)
    int mFolderFd = -1; // it, open; -1 when it could not be found
};

class CCVSUpdate : public CCVSClientSessThread {
public:
    enum : unsigned short {
        mRetrieveMode = 1,
        mCheckoutMode = 2,
        mDiscardModified = 4,
    };

    // Takes ownership of the job.
    CCVSUpdate(CCVSSession* session, CCVSJob* job, CLoginProfile const& profile, unsigned short mode);
    // Hands RBL files left with resource conflicts over to the
    // resource-conflict diff, once this thread has ended and the session's
    // window is refreshed.
    ~CCVSUpdate() override;

    unsigned short Mode() const { return mMode; }

    void SendCommand() override;
    bool SendRequests(CCVSJob* job, char* command) override;
    bool ProcessSingleResponse(CString const& name, CString const& args) override;

protected:
    bool WrapupSendRequests() override;
    void SendArgument(CCVSVInfTree* node, CString const& path, bool whole) override;
    bool LostFile(CCVSVInfTree* node) override;
    bool ModifiedFile(CCVSVInfTree* node) override;

private:
    // The selected items a checkout brings back, top-most first.
    void CollectCheckoutItems(CCVSVInfTree* node, std::vector<CCVSVInfTree*>& items) const;
    // The local path of `node` relative to the working base ("." for the base).
    CString BasePath(CCVSVInfTree const* node) const;
    bool SendCheckoutItem(CCVSVInfTree* item);

    unsigned short mMode;
    CCVSVInfTree* mItem = nullptr; // the item of the checkout command being sent
    bool mPretend = false; // "-n": the server reports, nothing on disk changes
    CChangedSinceScan mChangedSinceScan;
};

