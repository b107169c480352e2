/*
 * Runs the diff command. ObeyDiff takes the revisions a window handed to the session and, for the
 * form with options, lets the installed dialog change them. StartDiff builds the jobs with
 * MakeDiffJobs and starts a CCVSDiff thread. StartResourceConflictDiff is a separate entry: it
 * selects the RBL files left with resource conflicts and starts a diff over exactly those files.
 */
#include "operations/DiffOptions.h"

#include <vector>

#include "engine/CVSJob.h"
#include "foundation/CommandNumbers.h"
#include "foundation/Log.h"
#include "operations/CVSDiff.h"
#include "operations/InfoOptions.h"
#include "operations/UpdateOptions.h"
#include "platform/framework/Commander.h"
#include "sandbox/CVSVInfTree.h"
#include "session/CVSSession.h"
#include "session/SessionCommandTable.h"
#include "typers/FileTyper.h"

namespace {

// A revision or date goes out as an argument of its own: it must not break
// the request line or read as an option.
bool Sendable(std::string const& s)
{
    // An empty string passes, since nothing is sent for it later.
    if (!s.empty() && s[0] == '-')
        return false;
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

bool Add(CCVSJob& job, std::string const& line)
{
    return job.AddLine(CString(line.c_str()));
}

void ObeyDiff(CCVSSession& session, long command)
{
    bool option = false;
    CCommander::BaseCommand(command, &option);
    SDiffChoice choice;
    if (SCommandParameters const* params = session.CommandParameters()) {
        choice.rev1 = params->rev1;
        choice.rev2 = params->rev2;
    }
    // Missing dialog and Cancel both end the command; the plain form runs with the handed
    // revisions and the defaults.
    if (option && (!DiffHooks().diffDialog || !DiffHooks().diffDialog(session, choice)))
        return;
    StartDiff(session, choice);
}

} // namespace

SDiffHooks& DiffHooks()
{
    static SDiffHooks hooks;
    return hooks;
}

bool MakeDiffJobs(SDiffChoice const& choice, SDiffJobs& out)
{
    // `out` is reset first, so a refusal leaves no jobs behind.
    out = SDiffJobs{};
    std::string rev1 = choice.rev1, rev2 = choice.rev2;
    bool date1 = choice.rev1IsDate, date2 = choice.rev2IsDate;
    // Only the second given moves up: rev1 "" and rev2 "1.4" become rev1 "1.4" and rev2 "", so
    // there is no base pass.
    if (rev1.empty()) {
        rev1 = rev2, date1 = date2;
        rev2.clear();
    }
    if (!Sendable(rev1) || !Sendable(rev2)) {
        GAlert(kAlertStop, "Tag(s) or date(s) are not specified correctly.");
        return false;
    }
    auto diff = std::make_unique<CCVSJob>();
    auto base = std::make_unique<CCVSJob>();
    bool ok = true;
    // Whitespace options go to the diff job only; keyword and "-l" go to both jobs.
    if (choice.ignoreBlankLines)
        ok = ok && Add(*diff, "Argument --ignore-blank-lines\n");
    if (choice.ignoreSpaceChange)
        ok = ok && Add(*diff, "Argument --ignore-space-change\n");
    if (choice.ignoreAllSpace)
        ok = ok && Add(*diff, "Argument --ignore-all-space\n");
    if (choice.keyword != kKWDefault && choice.keyword != kKWAny && choice.keyword <= kKWStringsOnly_KK) {
        CString const k = KeywordSubstOption(choice.keyword, false);
        if (k.Length() > 0 && k[0] == '-')
            for (CCVSJob* job : {diff.get(), base.get()})
                ok = ok && Add(*job, std::string("Argument ") + k.c_str() + "\n");
    }
    if (!choice.recursive)
        for (CCVSJob* job : {diff.get(), base.get()})
            ok = ok && Add(*job, "Argument -l\n");
    // `ok` is chained with &&, so after the first failed AddLine no later line is added.
    auto addRevision = [&](std::string const& text, bool date, bool toBase) {
        if (text.empty())
            return;
        std::vector<CCVSJob*> jobs = {diff.get()};
        if (toBase)
            jobs.push_back(base.get());
        for (CCVSJob* job : jobs)
            ok = ok && Add(*job, date ? "Argument -D\n" : "Argument -r\n") && Add(*job, "Argument " + text + "\n");
    };
    // Example: rev1 "1.3", rev2 "1.4" gives the diff "-r 1.3 -r 1.4" and the base pass "-r 1.4".
    addRevision(rev1, date1, false);
    addRevision(rev2, date2, true);
    if (!ok)
        return false;
    if (UpdateHooks().typers)
        UpdateHooks().typers(base->Typers());
    // With one revision or none, the base job is not moved out and is freed on return.
    out.retrieveBase = !rev2.empty();
    out.diff = std::move(diff);
    if (out.retrieveBase)
        out.base = std::move(base);
    return true;
}

bool StartDiff(CCVSSession& session, SDiffChoice const& choice)
{
    SDiffJobs jobs;
    if (!MakeDiffJobs(choice, jobs))
        return false;
    auto* thread =
        new CCVSDiff(&session, jobs.diff.release(), jobs.base.release(), session.OperationProfile(), choice.fullContext,
                     jobs.retrieveBase, false, {}, DocumentTabWidth(), RawServerOutput());
    thread->Resume();
    return true;
}

bool StartResourceConflictDiff(CCVSSession& session, CLoginProfile const& profile)
{
    // Without a top or root node there is nothing to search, so no thread starts.
    if (!session.Top() || !session.Root())
        return false;
    TPtrArray<CCVSVInfTree> list;
    session.Top()->GetRBLConflictList(list);
    if (list.Count() == 0)
        return false;
    std::vector<CCVSVInfTree*> files;
    // The whole tree is deselected first, so that exactly the conflicted files end up selected.
    session.Root()->UnselectAll();
    for (int i = 0; i < list.Count(); ++i) {
        list[i]->mSelected = 1;
        files.push_back(list[i]);
    }
    // An empty diff job and no base job; the conflicted files are handed over as a list.
    auto* thread = new CCVSDiff(&session, new CCVSJob, nullptr, profile, false, false, true, std::move(files),
                                DocumentTabWidth(), RawServerOutput());
    thread->Resume();
    return true;
}

void EnterDiffCommands(CSessionCommandTable& table)
{
    table.Enter(kCmdDiff, ObeyDiff);
}
