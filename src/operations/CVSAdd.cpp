/*
 * Adds selected items of the working base folder to CVS. AddSkipReason and the file typers decide
 * which items qualify and with which storage format and keyword option. AddItemsTest lists that
 * outcome without sending anything. WrapupSendRequests sends either files or folders, never both
 * at once. ProcessStdout collects the folders the server reports as taken, and
 * PostprocessCVSCommand keeps only those selected before saving the base folder's information.
 */
#include "operations/CVSAdd.h"

#include <algorithm>
#include <string>

#include "engine/RequestText.h"
#include "foundation/Log.h"
#include "typers/FileTyper.h"

CCVSAdd::CCVSAdd(CCVSSession* session, CCVSJob* job, CLoginProfile const& profile, unsigned short storage,
                 unsigned short keyword)
    : CCVSClientSessThread(session, job, profile), mStorage(storage), mKeyword(keyword)
{
    // Becomes kViewRescan in WrapupSendRequests once any folder is sent.
    mViewUpdateKind = kViewDropDeleted;
}

namespace {

bool ToBeAdded(CCVSVInfTree const* node)
{
    // Selected, and either not in CVS or a file whose revision begins with '-'. A folder already
    // in CVS never qualifies.
    return node->mSelected && (!node->InCVS() || (!node->IsDir() && node->mRevision.c_str()[0] == '-'));
}

} // namespace

unsigned char AddSkipReason(CCVSVInfTree* node)
{
    std::string const name = node->mName.c_str() ? node->mName.c_str() : "";
    if (name.empty())
        return kFTSkipBadName;
    // Only printable ASCII without '/' passes: "Read Me" does, while a name holding a control byte
    // or a byte of 0x7F or above does not.
    for (unsigned char c : name)
        if (c < 0x20 || c >= 0x7F || c == '/')
            return kFTSkipBadName;
    if (name.starts_with("._") || name == "CVS" || name == "." || name == "..")
        return kFTSkipReservedName;
    if (node->IsDir() && VInfTreeHooks().HasOwnInfoFile(node))
        return kFTSkipSandbox;
    return kFTSkipNone;
}

void AddItemsTest(CCVSVInfTree* base, CFileTyperSet const& typers, unsigned short storage, unsigned short keyword,
                  TPtrArray<CFileTyperTestEntry>& results)
{
    CDirData* dir = base ? base->Contents() : nullptr;
    for (int i = 0; dir && i < dir->mChildren.Count(); ++i) {
        CCVSVInfTree* node = dir->mChildren[i];
        if (!ToBeAdded(node))
            continue;
        FSSpec spec{};
        SCatInfo info;
        // When the spec or catalog info cannot be had, a default SCatInfo stands in and the item
        // is still listed.
        if (node->FileFSSpec(spec) != noErr || FSpGetCatInfo(spec, &info) != noErr)
            info = SCatInfo();
        bool const folder = node->IsDir();
        // Folders get 0 for both values. Files take the fixed choice, or, when the choice is by
        // typer, the typers' answer from name, type and creator.
        unsigned short const s = folder ? 0
                                 : storage == kAddStorageByTyper
                                     ? typers.ImportStorageFormat(node->mName, info.type, info.creator)
                                     : storage;
        unsigned short const k = folder ? 0
                                 : keyword == kAddKeywordByTyper
                                     ? typers.ImportKeywordOption(node->mName, info.type, info.creator)
                                     : keyword;
        // Skipped candidates are listed too, with their reason, so the test shows what the real
        // add would refuse.
        results.append(new CFileTyperTestEntry(spec, node->mName, static_cast<unsigned long>(info.rsrcLength),
                                               static_cast<unsigned long>(info.dataLength), info.type, info.creator,
                                               static_cast<unsigned char>(s), static_cast<unsigned char>(k), folder,
                                               AddSkipReason(node)));
    }
}

bool CCVSAdd::WrapupSendRequests()
{
    CCVSVInfTree* base = VInfBase();
    // A placeholder folder takes no additions; nothing is sent for it.
    if (!base || base->HasVirtRepository())
        return false;
    // A fixed keyword option goes once as an argument for all files; options chosen by typer go
    // per file as Kopt lines.
    if (mKeyword != 0 && mKeyword != kAddKeywordByTyper)
        SendLine("Argument ", KeywordSubstOption(mKeyword, false));

    // The items to add are the selected children of the working base that
    // are not in CVS (or removed files coming back), all files or all
    // folders; anything else selected is left alone.
    CDirData* dir = base->Contents();
    bool sentDirectory = false;
    int kind = -1; // 0 files, 1 folders
    // Pass 0 takes files and pass 1 folders, and the first item sent fixes kind. If both are
    // selected, the files go and each folder draws a warning. Folders go only when no file passed
    // the checks, for example when every selected file had a bad name.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; dir && i < dir->mChildren.Count(); ++i) {
            CCVSVInfTree* node = dir->mChildren[i];
            bool const folder = node->IsDir();
            if (folder != (pass == 1) || !ToBeAdded(node))
                continue;
            if (kind >= 0 && kind != pass) {
                GLogPrintf(kLogWarning, "\xD2%s\xD3 is not added: files and folders are added apart.",
                           node->mName.c_str());
                continue;
            }
            switch (AddSkipReason(node)) {
            case kFTSkipNone:
                break;
            case kFTSkipSandbox:
                GLogPrintf(kLogError,
                           "Folder \xD2%s\xD3 contains CVS sandbox info and therefore cannot be added to repository.",
                           node->mName.c_str());
                continue;
            default:
                GLogPrintf(kLogError,
                           "\xD2%s\xD3 cannot be added to the repository: its name is reserved, or has non-ASCII "
                           "characters or a '/' in it.",
                           ShownRequestText(node->mName).c_str());
                continue;
            }
            kind = pass;
            SendLine("Argument ", node->mName);
            CString const repository = base->CVSRoot() + "/" + base->CVSRepository();
            if (!folder) {
                // The base folder's Directory, repository, static and sticky lines are sent once,
                // before the first file.
                if (!sentDirectory) {
                    Send("Directory .\n");
                    SendLine("", repository);
                    if (dir->mStatic)
                        Send("Static-directory\n");
                    if (!base->mTag.Empty())
                        SendLine("Sticky ", base->mTag);
                    sentDirectory = true;
                }
                CFileTyperSet const& typers = Job()->Typers();
                // For each file, a by-typer choice uses the node's own type and creator.
                unsigned short const storage =
                    mStorage == kAddStorageByTyper
                        ? typers.ImportStorageFormat(node->mName, node->mType, node->mCreator)
                        : mStorage;
                unsigned short const keyword =
                    mKeyword == kAddKeywordByTyper
                        ? typers.ImportKeywordOption(node->mName, node->mType, node->mCreator)
                        : mKeyword;
                node->TellEncoding(StorageFormatOption(storage, false));
                if (keyword != 0)
                    SendLine("Kopt ", KeywordSubstOption(keyword, false));
                // A lost file still in CVS sends only its Entry line. Any other file goes through
                // SendModified, and a failure there stops the whole request.
                if (node->mLost && node->InCVS()) {
                    SendLine("Entry ", node->CVSEntry());
                } else if (!SendModified(node)) {
                    return false;
                }
            } else {
                SendLine("Directory ", node->mName);
                SendLine("", repository + "/" + node->mName);
                if (!base->mTag.Empty())
                    SendLine("Sticky ", base->mTag);
                // Counted so that the view is rescanned and the post-processing runs.
                ++mFoldersSent;
            }
        }
    }
    // kind stays -1 when nothing was selected or every candidate was skipped.
    if (kind < 0) {
        GLogPrintf(kLogError, "The selection holds nothing to add to CVS.");
        return false;
    }
    if (mFoldersSent)
        mViewUpdateKind = kViewRescan;
    // The last Directory names the base folder, so the command runs there.
    Send("Directory .\n");
    SendLine("", base->CVSRoot() + "/" + base->CVSRepository());
    return true;
}

bool CCVSAdd::HandleOK(CString const& text)
{
    // Recorded so that PostprocessCVSCommand acts only after the server's ok.
    mServerOK = true;
    return CCVSClientSessThread::HandleOK(text);
}

bool CCVSAdd::ProcessStdout(CString const& text)
{
    // "Directory <root>/<repository>/<name> put under version control"
    std::string line = text.c_str() ? text.c_str() : "";
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    std::string const head = "Directory ";
    std::string const tail = " put under version control";
    // Being longer than head plus tail means the path is not empty. From "Directory /cvs/proj/lib
    // put under version control" only "lib" is kept; a path without '/' is kept whole.
    if (line.size() > head.size() + tail.size() && line.starts_with(head) && line.ends_with(tail)) {
        std::string const path = line.substr(head.size(), line.size() - head.size() - tail.size());
        std::size_t const slash = path.rfind('/');
        mFoldersTaken.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
    }
    // Every line is passed on, whether it matched or not.
    return CCVSClientSessThread::ProcessStdout(text);
}

void CCVSAdd::PostprocessCVSCommand()
{
    CCVSVInfTree* base = VInfBase();
    // Nothing is done after a failure or an abort, or when only files were sent.
    if (mServerOK && mFoldersSent && base && base->Contents() && !Aborted()) {
        // Only the folders the server took become CVS folders.
        CDirData* dir = base->Contents();
        for (int i = 0; i < dir->mChildren.Count(); ++i) {
            CCVSVInfTree* node = dir->mChildren[i];
            // Selected folders not yet in CVS that the server did not report are deselected first,
            // so the calls below see only the folders it took.
            if (node->IsDir() && !node->IsCVSDir() && node->mSelected &&
                std::find(mFoldersTaken.begin(), mFoldersTaken.end(), node->mName.c_str()) == mFoldersTaken.end())
                node->mSelected = 0;
        }
        base->AddCVSInfoDirSelected();
        base->SaveDir(true, false);
    }
    CCVSClientSessThread::PostprocessCVSCommand();
}
