#pragma once
// Import of a local folder that is not under CVS as a new module, with a
// vendor tag and a release tag. The conversation runs without a sandbox,
// against "<root>/<folder name>": the thread walks the folder on disk itself
// and sends every file after its folder's "Directory" request, each in the
// storage format and with the keyword option that the import's choice or,
// per file, the file typers give it. Folders follow depth first.
//
// The same walk without a thread fills the check list the user sees before
// anything is sent: what each file becomes, what is left out and why.
//
// Every text of the choice ends up in a request line; one holding a line
// break or a NUL would let the rest of it pass for requests of its own, so
// such a choice is refused before a connection is made.

#include <memory>
#include <string>

#include "engine/CVSClientThread.h"
#include "foundation/PtrArray.h"
#include "typers/FileTyper.h"
#include "typers/FileTyperTestEntry.h"

// Storage code that asks the file typers per file, and keyword code likewise.
constexpr unsigned short kImportStorageByTyper = 4;
constexpr unsigned short kImportKeywordByTyper = 8;

// What the import dialog asks for. The dialog's texts are kept between its
// uses for the program's run (not saved).
struct SImportChoice {
    std::string folder;      // POSIX path of the folder to import; empty: none chosen
    std::string module;      // Mac Roman, may hold "/"
    std::string vendorTag;   // Mac Roman
    std::string releaseTag;  // Mac Roman
    std::string firstBranch; // empty: the server's default (1.1.1)
    std::string message;     // CR, LF or CR LF line ends
    unsigned short storage = kImportStorageByTyper;
    unsigned short keyword = kImportKeywordByTyper;
};

enum class EImportRefusal {
    kAccepted,
    kNoFolder,
    kNoModule,
    kBadVendorTag,
    kBadReleaseTag,
    kSameTags,
    kBadBranchNumber,
    kUnsafeFolderName,
};

// The first reason, in the order the dialog checks them, why the choice
// cannot be imported (the message is checked apart, by CheckComment).
EImportRefusal CheckImportChoice(SImportChoice const& choice);
// What the user is told for a refusal (Mac Roman).
std::string ImportRefusalMessage(EImportRefusal refusal);

// The import's job: the first-branch option, the server's ignore list
// switched off (the client filters), the message, then module, vendor tag
// and release tag. Null when the choice or the message is refused (the user
// has been told). `encoding` is the comment preference's encoding.
std::unique_ptr<CCVSJob> MakeImportJob(SImportChoice const& choice, long encoding);

class CCVSImport : public CCVSClientNonSessThread {
public:
    // Takes ownership of the job (MakeImportJob's). `folder` is the folder
    // to import; its own name names the repository folder of the requests.
    CCVSImport(CCVSJob* job, CLoginProfile const& profile, std::string const& folder, CCVSThreadBreaker* breaker,
               unsigned short storage, unsigned short keyword);

    bool SendRequests(CCVSJob* job, char* command) override;
    void SendCommand() override { Send("import\n"); }

private:
    std::string mFolder;
    unsigned short mStorage;
    unsigned short mKeyword;
};

// Walks one folder. With a thread it sends the folder's files and then its
// subfolders (each after its "Directory" request) on the thread's transport,
// choosing the formats by the thread's typers; without one it adds a check
// entry per item to `results`, by `typers`. `prefix` is the folder's path
// relative to the import (empty for the import folder when sending),
// `repository` the repository folder of the import folder. False when a
// file could not be sent (the walk stops there).
bool ImportDir(CCVSImport* thread, TPtrArray<CFileTyperTestEntry>* results, CFileTyperSet const& typers,
               unsigned short storage, unsigned short keyword, std::string const& prefix, std::string const& repository,
               short vRefNum, long dirID);

// The check list of an import of `folder`: an entry for the folder itself,
// then one per item below it. False when the folder cannot be read.
bool ImportCheckList(std::string const& folder, CFileTyperSet const& typers, unsigned short storage,
                     unsigned short keyword, TPtrArray<CFileTyperTestEntry>& results);

// The last component of a POSIX path, in Mac Roman ("" when it has none).
std::string ImportFolderName(std::string const& folder);
