#pragma once
// Add of the selected items that are not in CVS yet (or were removed and
// come back). Each new file is announced with the keyword option it gets
// ("Kopt") and sent in the storage format it gets; both come from the add
// dialog or, per file, from the file typers. New folders are recorded as CVS
// folders only when the conversation ended with "ok" and the server said it
// put that folder under version control: it answers "ok" also when it
// refused a folder (with an error line), and before the end the repository
// may not hold them yet.

#include <string>
#include <vector>

#include "foundation/PtrArray.h"
#include "session/CVSClientSessThread.h"
#include "typers/FileTyperTestEntry.h"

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
