/*
 * Checks an import choice, builds its job and runs the import conversation. MakeImportJob refuses
 * a bad choice with an alert. Otherwise it puts the options, message and the three names into the
 * job. SendRequests checks the folder again and sends the top "Directory" with its repository
 * path, the keyword option and the job's lines. It then walks the folder with ImportDir, sends the
 * top "Directory" again and the command. ImportDir also builds the check list when called without
 * a thread, so sending and checking go through the same rules.
 */
#include "operations/CVSImport.h"

#include <vector>

#include "engine/CVSJob.h"
#include "filesystem/FolderIterator.h"
#include "foundation/Log.h"
#include "foundation/TextUtils.h"
#include "operations/LogMessage.h"

namespace {

// The mode sent with every imported file: owner read and write, group and others read.
constexpr char kImportMode[] = "u=rw,g=r,o=r";

bool ProperTag(std::string const& tag)
{
    // An empty tag is refused before IsProperTag sees it.
    return !tag.empty() && IsProperTag(tag.c_str());
}

// A revision number of the form the server takes for -b: digits and dots,
// beginning and ending with a digit.
bool BranchNumber(std::string const& text)
{
    // "1.1.3" is accepted; "1.1.", ".1" and "1.x" are refused.
    if (text.empty() || text.front() == '.' || text.back() == '.')
        return false;
    for (char c : text)
        if (!(c >= '0' && c <= '9') && c != '.')
            return false;
    return true;
}

std::string Join(std::string const& prefix, std::string const& name)
{
    // Join("", "a") gives "a"; Join("src", "a") gives "src/a".
    return prefix.empty() ? name : prefix + "/" + name;
}

// A location the walk found but cannot make is a fault of the walk itself.
bool Located(OSErr err)
{
    if (err == noErr)
        return true;
    // The error goes to FW_ASSERT_VAL, and the caller skips the item.
    FW_ASSERT_VAL(err);
    return false;
}

bool ReservedName(std::string const& name)
{
    // These names are never imported. They appear in the check list as skipped for a reserved
    // name.
    return name == "CVS" || name == "CVS.sandboxinfo";
}

} // namespace

std::string ImportFolderName(std::string const& folder)
{
    int16_t vRefNum = 0;
    int32_t dirID = 0;
    FSSpec spec{};
    // Empty when the path does not lead to a folder; every caller takes empty as a refusal.
    if (GetDirIDFromPath(folder, &vRefNum, &dirID) != noErr || GetDirLocation(dirID, &spec) != noErr)
        return {};
    return FSpName(spec);
}

EImportRefusal CheckImportChoice(SImportChoice const& choice)
{
    // The checks run in a fixed order, and the first failure is the one reported.
    if (choice.folder.empty())
        return EImportRefusal::kNoFolder;
    // A module beginning with '-' is refused as well, since the server could take it for an
    // option.
    if (choice.module.empty() || !IsRequestSafe(choice.module) || choice.module.front() == '-')
        return EImportRefusal::kNoModule;
    if (!ProperTag(choice.vendorTag))
        return EImportRefusal::kBadVendorTag;
    if (!ProperTag(choice.releaseTag))
        return EImportRefusal::kBadReleaseTag;
    if (choice.vendorTag == choice.releaseTag)
        return EImportRefusal::kSameTags;
    if (!choice.firstBranch.empty() && !BranchNumber(choice.firstBranch))
        return EImportRefusal::kBadBranchNumber;
    std::string const name = ImportFolderName(choice.folder);
    // The folder's own name becomes the repository folder, so it must pass IsUNIXName.
    if (name.empty() || !IsUNIXName(name.c_str()))
        return EImportRefusal::kUnsafeFolderName;
    return EImportRefusal::kAccepted;
}

std::string ImportRefusalMessage(EImportRefusal refusal)
{
    switch (refusal) {
    case EImportRefusal::kAccepted:
        return {};
    case EImportRefusal::kNoFolder:
        return "Please specify a local folder to import.";
    case EImportRefusal::kNoModule:
        return "Please specify a module.";
    case EImportRefusal::kBadVendorTag:
        return "Please specify a valid vendor tag.";
    case EImportRefusal::kBadReleaseTag:
        return "Please specify a valid branch tag.";
    case EImportRefusal::kSameTags:
        return "Vendor and branch tags need to be different.";
    case EImportRefusal::kBadBranchNumber:
        return "Please specify a valid first branch number (such as 1.1.3), or none.";
    case EImportRefusal::kUnsafeFolderName:
        return "The folder to import cannot be found, or its name holds a \xD2/\xD3 or a control character.";
    }
    // Reached only for a value outside the enumeration.
    return {};
}

std::unique_ptr<CCVSJob> MakeImportJob(SImportChoice const& choice, long encoding)
{
    EImportRefusal const refusal = CheckImportChoice(choice);
    if (refusal != EImportRefusal::kAccepted) {
        GAlert(kAlertStop, "%s", ImportRefusalMessage(refusal).c_str());
        return nullptr;
    }
    auto job = std::make_unique<CCVSJob>();
    // A first branch "1.1.3" adds "Argument -b" then "Argument 1.1.3".
    if (!choice.firstBranch.empty()) {
        job->AddLine("Argument -b\n");
        job->AddLine(CString(("Argument " + choice.firstBranch + "\n").c_str()));
    }
    job->AddLine("Argument -I\n");
    job->AddLine("Argument !\n");
    // When AddComment refuses the message, the job is freed here and null is returned.
    if (!AddComment(*job, choice.message, "import", encoding))
        return nullptr;
    // The three names come last, after all options and the message, in the order module, vendor
    // tag, release tag.
    for (std::string const* text : {&choice.module, &choice.vendorTag, &choice.releaseTag})
        job->AddLine(CString(("Argument " + *text + "\n").c_str()));
    return job;
}

CCVSImport::CCVSImport(CCVSJob* job, CLoginProfile const& profile, std::string const& folder,
                       CCVSThreadBreaker* breaker, unsigned short storage, unsigned short keyword)
    : CCVSClientNonSessThread(job, profile, folder, breaker), mFolder(folder), mStorage(storage), mKeyword(keyword)
{
}

// The job comes from Job(), not from the parameters, which must both be null.
bool CCVSImport::SendRequests(CCVSJob* job, char* command)
{
    FW_CHECK_MSG(!job && !command, "!(!inJob && !inCommand)");
    FW_CHECK_MSG(VInfBase() == VInfParent(), "!(mVInfBase == mVInfParent)");
    int16_t vRefNum = 0;
    int32_t dirID = 0;
    std::string const name = ImportFolderName(mFolder);
    // The folder is checked again against the disk as it is now, since it may have changed since
    // the choice was made.
    if (name.empty() || !IsUNIXName(name.c_str()) || GetDirIDFromPath(mFolder, &vRefNum, &dirID) != noErr) {
        GLogPrintf(kLogError, "The folder to import cannot be found.");
        return false;
    }
    // A root "/cvs" and a folder "/Users/x/Proj" give "/cvs/Proj". A null root gives "/Proj".
    std::string const repository = std::string(AskRoot().c_str() ? AskRoot().c_str() : "") + "/" + name;
    Send("Directory .\n");
    SendLine("", CString(repository.c_str()));
    // A fixed keyword option is sent once for the whole import. Keywords chosen per file go as
    // "Kopt" before each file instead.
    if (mKeyword != 0 && mKeyword != kImportKeywordByTyper)
        SendLine("Argument ", KeywordSubstOption(mKeyword, false));
    // The job's lines are copied up to the first null line.
    if (Job())
        for (int i = 0; !Job()->AskLine(i).IsNull(); ++i)
            Send(Job()->AskLine(i));
    if (!ImportDir(this, nullptr, Typers(), mStorage, mKeyword, std::string(), repository, vRefNum, dirID))
        return false;
    // The walk leaves the last subfolder current, so the top folder is named again before the
    // command.
    Send("Directory .\n");
    SendLine("", CString(repository.c_str()));
    SendCommand();
    return true;
}

bool ImportDir(CCVSImport* thread, TPtrArray<CFileTyperTestEntry>* results, CFileTyperSet const& typers,
               unsigned short storage, unsigned short keyword, std::string const& prefix, std::string const& repository,
               short vRefNum, long dirID)
{
    // A walk needs a thread or a results list; without both it fails.
    if (!thread && !FW_CHECK_MSG(results, "!(outTestResults)"))
        return false;
    struct SFolder {
        std::string name;
        FSSpec spec;
    };
    // Subfolders are kept aside until all of this folder's files are done, so the files go under
    // this folder's Directory request and not a subfolder's.
    std::vector<SFolder> folders;
    CFolderIterator it(vRefNum, dirID);
    CFITObject item;
    for (;;) {
        short const next = it.Next(item);
        if (next == CFolderIterator::kNoMore)
            break;
        if (next != CFolderIterator::kItem)
            continue;
        // The abort check runs per item; an abort ends the whole walk with false.
        if (thread && !thread->UpdateYieldAndCheckAbort())
            return false;
        std::string const name = item.name;
        std::string const path = Join(prefix, name);
        FSSpec spec{};
        if (!Located(FSMakeFSSpec(vRefNum, static_cast<int32_t>(dirID), name, &spec)))
            continue;
        SCatInfo info;
        // An item gone since the folder was read is skipped without an entry.
        if (FSpGetCatInfo(spec, &info) != noErr)
            continue; // gone since the folder was read
        unsigned char skip = kFTSkipNone;
        if (ReservedName(name))
            skip = kFTSkipReservedName;
        else if (!IsUNIXName(name.c_str()))
            skip = kFTSkipBadName;
        // Reserved or non-UNIX names are never sent; they are only entered, as skipped, in the
        // check list.
        if (skip != kFTSkipNone) {
            if (results)
                results->append(
                    new CFileTyperTestEntry(spec, CString(path.c_str()), 0, 0, 0, 0, 0, 0, info.isFolder, skip));
            continue;
        }
        if (info.isFolder) {
            folders.push_back({name, spec});
            continue;
        }
        CString const macName(name.c_str());
        // A symbolic link has no contents of its own to import.
        bool const ignored =
            typers.IgnoreFile(kFTImportFilter, macName, info.type, info.creator) || info.kind != ENodeKind::kFile;
        // Only when sending are ignored files dropped here. The check list still gets them, marked
        // as filtered.
        if (thread && ignored) {
            if (info.kind != ENodeKind::kFile)
                GLogPrintf(kLogWarning, "\xD2%s\xD3 is not a plain file and is not imported.", path.c_str());
            continue;
        }
        // A keyword of kImportKeywordByTyper (8) or a storage of kImportStorageByTyper (4) is
        // asked of the typers per file. Any other value is used as given.
        unsigned short const k =
            keyword == kImportKeywordByTyper ? typers.ImportKeywordOption(macName, info.type, info.creator) : keyword;
        unsigned short const s =
            storage == kImportStorageByTyper ? typers.ImportStorageFormat(macName, info.type, info.creator) : storage;
        if (results)
            results->append(new CFileTyperTestEntry(
                spec, CString(path.c_str()), static_cast<unsigned long>(info.rsrcLength),
                static_cast<unsigned long>(info.dataLength), info.type, info.creator, static_cast<unsigned char>(s),
                static_cast<unsigned char>(k), false, ignored ? kFTSkipFiltered : kFTSkipNone));
        if (!thread)
            continue;
        CString const option = KeywordSubstOption(k, false);
        // "Kopt" is sent only for a non-zero keyword, just before the file's own request.
        if (k != 0)
            thread->SendLine("Kopt ", option);
        bool sent = false;
        switch (s) {
        case kStorageDataFork:
            sent = thread->SendModifiedDF(spec, macName, CString(kImportMode), option);
            break;
        case kStorageAppleSingle:
            sent = thread->SendModifiedAppleSingle(spec, macName, CString(kImportMode));
            break;
        case kStorageRBL:
            sent = thread->SendModifiedResByLine(spec, macName, CString(kImportMode));
            break;
        // An unknown storage format leaves sent false, so the walk stops with false.
        default:
            FW_FAIL("Unknown storage format in CCVSImport::ImportDir().");
            break;
        }
        if (!sent)
            return false;
    }
    for (SFolder const& f : folders) {
        std::string const path = Join(prefix, f.name);
        // A folder is filtered by name only, with type and creator 0.
        bool const ignored = typers.IgnoreFile(kFTImportFilter, CString(f.name.c_str()), 0, 0);
        if (results)
            results->append(new CFileTyperTestEntry(f.spec, CString(path.c_str()), 0, 0, 0, 0, 0, 0, true,
                                                    ignored ? kFTSkipFiltered : kFTSkipNone));
        if (ignored)
            continue;
        int16_t subVRefNum = 0;
        int32_t subDirID = 0;
        // A subfolder whose directory ID cannot be got is skipped along with its whole content.
        if (!Located(FSpGetDirID(f.spec, &subVRefNum, &subDirID)))
            continue;
        if (thread) {
            // With prefix "" and subfolder "src" this sends "Directory src", then
            // "<repository>/src".
            thread->SendLine("Directory ", CString(path.c_str()));
            thread->SendLine("", CString((repository + "/" + path).c_str()));
        }
        if (!ImportDir(thread, results, typers, storage, keyword, path, repository, subVRefNum, subDirID))
            return false;
    }
    return true;
}

bool ImportCheckList(std::string const& folder, CFileTyperSet const& typers, unsigned short storage,
                     unsigned short keyword, TPtrArray<CFileTyperTestEntry>& results)
{
    // The list starts empty. It gets the folder's own entry first, then the walk's entries, with
    // paths starting at the folder's name. The repository stays empty since nothing is sent.
    results.clear();
    int16_t vRefNum = 0;
    int32_t dirID = 0;
    FSSpec spec{};
    if (GetDirIDFromPath(folder, &vRefNum, &dirID) != noErr || GetDirLocation(dirID, &spec) != noErr)
        return false;
    std::string const name = FSpName(spec);
    results.append(new CFileTyperTestEntry(spec, CString(name.c_str()), 0, 0, 0, 0, 0, 0, true, kFTSkipNone));
    return ImportDir(nullptr, &results, typers, storage, keyword, name, std::string(), vRefNum, dirID);
}
