/*
 * Builds the update, checkout-into-sandbox and retrieve jobs, and enters the three commands into
 * the session table. Each Obey function asks CCommander::BaseCommand whether the form with options
 * was chosen. Only then does it ask the matching UpdateHooks dialog, and without one it returns.
 * The Make...Job functions gather lines in a vector. JobOf sets the prune option, adds the lines
 * and lets the typers hook fill the job's typers. Start then runs a CCVSUpdate thread in the mode
 * of the operation. Defaults come from the cvsOption hook.
 */
#include "operations/UpdateOptions.h"

#include "engine/CVSJob.h"
#include "foundation/CommandNumbers.h"
#include "foundation/Log.h"
#include "operations/CVSUpdate.h"
#include "platform/framework/Commander.h"
#include "sandbox/CVSVInfTree.h"
#include "session/CVSSession.h"
#include "session/SessionCommandTable.h"
#include "typers/FileTyper.h"

namespace {

bool HasControlByte(std::string const& s)
{
    // Refuses the same bytes as the request checks elsewhere: 0x00 to 0x1F and 0x7F.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

void AddKeyword(std::vector<std::string>& lines, unsigned char keyword)
{
    // Default, any, and codes above kKWStringsOnly_KK send nothing. So does an option text that
    // does not begin with '-'.
    if (keyword == kKWDefault || keyword == kKWAny || keyword > kKWStringsOnly_KK)
        return;
    CString const k = KeywordSubstOption(keyword, false);
    if (k.Length() > 0 && k[0] == '-')
        lines.push_back(std::string("Argument ") + k.c_str() + "\n");
}

std::unique_ptr<CCVSJob> JobOf(std::vector<std::string> const& lines, bool prune)
{
    auto job = std::make_unique<CCVSJob>();
    // The prune option is set on the job before any line is added.
    job->SetOption(CCVSJob::kPruneEmptyFolders, prune);
    for (auto const& line : lines)
        if (!job->AddLine(CString(line.c_str())))
            return nullptr;
    // Without a typers hook, the job keeps the typers it was made with.
    if (UpdateHooks().typers)
        UpdateHooks().typers(job->Typers());
    return job;
}

bool Preference(unsigned short option)
{
    // An unset hook gives false, so prune and create-folders default to off.
    return UpdateHooks().cvsOption && UpdateHooks().cvsOption(option);
}

SUpdateChoice Defaults(bool checkout)
{
    SUpdateChoice c;
    c.prune = Preference(0);
    // A checkout never gets create-folders from the preferences; its job carries "-d ." itself.
    c.createFolders = !checkout && Preference(1);
    return c;
}

// A null job, from any Make...Job, returns false and starts no thread.
bool Start(CCVSSession& session, std::unique_ptr<CCVSJob> job, unsigned short mode)
{
    if (!job)
        return false;
    auto* thread = new CCVSUpdate(&session, job.release(), session.OperationProfile(), mode);
    thread->Resume();
    return true;
}

// The selected files (the session has marked them in its tree).
std::vector<CCVSVInfTree*> SelectedFiles(CCVSSession& session)
{
    std::vector<CCVSVInfTree*> files;
    if (!session.Top())
        return files;
    TPtrArray<CCVSVInfTree> nodes;
    // Only the non-folder nodes of the flattened tree are kept.
    session.Top()->Flatten(nodes, true, false);
    for (int i = 0; i < nodes.Count(); ++i)
        if (!nodes[i]->IsDir())
            files.push_back(nodes[i]);
    return files;
}

void ObeyUpdate(CCVSSession& session, long command)
{
    bool option = false;
    // BaseCommand writes into `option`, which selects the form with options.
    CCommander::BaseCommand(command, &option);
    SUpdateChoice choice = Defaults(false);
    // In the form with options, a missing dialog or Cancel returns without starting. The plain
    // form starts at once with the defaults.
    if (option && (!UpdateHooks().updateDialog || !UpdateHooks().updateDialog(session, choice)))
        return;
    StartUpdate(session, choice);
}

void ObeyCheckout(CCVSSession& session, long command)
{
    bool option = false;
    CCommander::BaseCommand(command, &option);
    SUpdateChoice choice = Defaults(true);
    if (option && (!UpdateHooks().checkoutDialog || !UpdateHooks().checkoutDialog(session, choice)))
        return;
    StartCheckoutInSandbox(session, choice);
}

void ObeyRetrieve(CCVSSession& session, long command)
{
    bool option = false;
    CCommander::BaseCommand(command, &option);
    std::vector<CCVSVInfTree*> const files = SelectedFiles(session);
    if (files.empty())
        return;
    if (option) {
        // The form with options works only on exactly one file; otherwise nothing happens.
        if (files.size() != 1 || !UpdateHooks().retrieveDialog)
            return;
        // A null revision becomes the empty string, which MakeRetrieveJob refuses.
        std::string revision = files[0]->mRevision.c_str() ? files[0]->mRevision.c_str() : "";
        unsigned char keyword = 0;
        if (!UpdateHooks().retrieveDialog(session, revision, keyword))
            return;
        StartRetrieve(session, revision, keyword);
        return;
    }
    // Each file is fetched at its own revision: one request carries one
    // revision, so the quick form takes files that share it.
    std::string const revision = files[0]->mRevision.c_str() ? files[0]->mRevision.c_str() : "";
    // For example, files at 1.3 and 1.4 alert and retrieve nothing; two files at 1.3 go as one
    // request.
    for (CCVSVInfTree* f : files)
        if (std::string(f->mRevision.c_str() ? f->mRevision.c_str() : "") != revision) {
            GAlert(kAlertStop, "The selected files are at different revisions. Please retrieve files of one "
                               "revision at a time.");
            return;
        }
    // Keyword 0 is the default, so no keyword option is sent.
    StartRetrieve(session, revision, 0);
}

} // namespace

SUpdateHooks& UpdateHooks()
{
    static SUpdateHooks hooks;
    return hooks;
}

std::unique_ptr<CCVSJob> MakeUpdateJob(SUpdateChoice const& choice, bool checkout)
{
    std::vector<std::string> lines;
    // Pretending puts these two global options ahead of every argument.
    if (choice.pretend) {
        lines.emplace_back("Global_option -n\n");
        lines.emplace_back("Global_option -l\n");
    }
    AddKeyword(lines, choice.keyword);
    // TagDateLines appends the tag and date lines. When it fails, no job is made.
    if (!TagDateLines(choice.tagDate, lines))
        return nullptr;
    if (!choice.recursive)
        lines.emplace_back("Argument -l\n");
    // A checkout always sends "-d ." into the sandbox. An update sends "-d" only when
    // createFolders is set.
    if (checkout) {
        lines.emplace_back("Argument -d\n");
        lines.emplace_back("Argument .\n");
    } else if (choice.createFolders) {
        lines.emplace_back("Argument -d\n");
    }
    // A pretended run changes nothing on disk: no folder is pruned either.
    return JobOf(lines, choice.prune && !choice.pretend);
}

std::unique_ptr<CCVSJob> MakeRetrieveJob(std::string const& revision, unsigned char keyword)
{
    // Refuses an empty revision, an added file's "0", and a removed file's "-1.3", which would
    // also read as an option. It also refuses a revision holding a control byte.
    if (revision.empty() || revision == "0" || revision[0] == '-' || HasControlByte(revision))
        return nullptr;
    std::vector<std::string> lines;
    AddKeyword(lines, keyword);
    lines.emplace_back("Argument -r\n");
    lines.push_back("Argument " + revision + "\n");
    return JobOf(lines, false);
}

bool StartUpdate(CCVSSession& session, SUpdateChoice const& choice)
{
    std::unique_ptr<CCVSJob> job = MakeUpdateJob(choice, false);
    if (!job)
        return false;
    // The job is built before the question, so a bad tag or date fails without asking. Only answer
    // 1 goes on.
    if (choice.discard &&
        GAlert(kAlertCaution, "You have chosen to discard local file modifications in the following CVS Update "
                              "operation. Are you sure you want to proceed?") != 1)
        return false;
    // Mode mDiscardModified when discarding, otherwise 0.
    return Start(session, std::move(job), choice.discard ? CCVSUpdate::mDiscardModified : 0);
}

bool StartCheckoutInSandbox(CCVSSession& session, SUpdateChoice const& choice)
{
    // Works on a copy, so the caller's choice is unchanged. Discard and createFolders are cleared
    // for the checkout.
    SUpdateChoice c = choice;
    c.discard = false;
    c.createFolders = false;
    return Start(session, MakeUpdateJob(c, true), CCVSUpdate::mCheckoutMode);
}

bool StartRetrieve(CCVSSession& session, std::string const& revision, unsigned char keyword)
{
    return Start(session, MakeRetrieveJob(revision, keyword), CCVSUpdate::mRetrieveMode);
}

void EnterUpdateCommands(CSessionCommandTable& table)
{
    // Each function is entered with the signature (session, command).
    table.Enter(kCmdUpdate, ObeyUpdate);
    table.Enter(kCmdCheckoutSelection, ObeyCheckout);
    table.Enter(kCmdRetrieve, ObeyRetrieve);
}
