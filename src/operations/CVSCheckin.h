#pragma once
// Commit, add and remove: the session operations that change the repository.
//
// Commit sends the selection's states and the contents of what changed, then
// "ci". A forced commit and one to a new revision number make the server
// read every selected file, changed or not, so those send all contents.
//
// Add names the selected items that are not in CVS yet (or were removed and
// come back). Each new file is announced with the keyword option it gets
// ("Kopt") and sent in the storage format it gets; both come from the add
// dialog or, per file, from the file typers. New folders are recorded as CVS
// folders only when the conversation ended with "ok" and the server said it
// put that folder under version control: it answers "ok" also when it
// refused a folder (with an error line), and before the end the repository
// may not hold them yet.
//
// Remove sends the selection's states (a file already deleted from disk
// goes as its entry only) and "remove"; the sandbox is rescanned after it.

#include <string>
#include <vector>

#include "foundation/PtrArray.h"
#include "session/CVSClientSessThread.h"
#include "typers/FileTyperTestEntry.h"

class CCVSCheckin : public CCVSClientSessThread {
public:
    // `sendAll`: forced or renumbered commit.
    CCVSCheckin(CCVSSession* session, CCVSJob* job, CLoginProfile const& profile, bool sendAll);
    void SendCommand() override { Send("ci\n"); }
    bool ModifiedFile(CCVSVInfTree* node) override;
    bool DiscardBaseInfo(CString const& localPath) override;

private:
    bool mSendAll;
};

class CCVSRemove : public CCVSClientSessThread {
public:
    CCVSRemove(CCVSSession* session, CCVSJob* job, CLoginProfile const& profile);
    void SendCommand() override { Send("remove\n"); }
    // The server refuses a file still on disk with a message line only and
    // then says "ok": the refusal is shown as the error it is.
    bool ProcessStderr(CString const& text) override;
};

// Storage code that asks the file typers per file, and keyword code likewise.
constexpr unsigned short kAddStorageByTyper = 4;
constexpr unsigned short kAddKeywordByTyper = 8;

class CCVSAdd : public CCVSClientSessThread {
public:
    CCVSAdd(CCVSSession* session, CCVSJob* job, CLoginProfile const& profile, unsigned short storage,
            unsigned short keyword);
    void SendCommand() override { Send("add\n"); }
    bool WrapupSendRequests() override;
    bool HandleOK(CString const& text) override;
    bool ProcessStdout(CString const& text) override;
    void PostprocessCVSCommand() override;

private:
    std::vector<std::string> mFoldersTaken;
    unsigned short mStorage;
    unsigned short mKeyword;
    unsigned long mFoldersSent = 0;
    bool mServerOK = false;
};

// Why an item to add cannot go to the repository (kFTSkip...): a reserved
// name ("._" sidecars, "CVS"), a name with a non-ASCII or control character
// or a "/", a folder holding sandbox information of its own.
unsigned char AddSkipReason(CCVSVInfTree* node);

// The check list of an add: every selected item of `base` that would be
// added, with the storage format and keyword option it gets (the codes, or
// per file the typers' choice for 4 and 8), its forks' sizes, type and
// creator, and why an item is left out.
void AddItemsTest(CCVSVInfTree* base, CFileTyperSet const& typers, unsigned short storage, unsigned short keyword,
                  TPtrArray<CFileTyperTestEntry>& results);
