/*
 * Builds the tag job from the user's choice. The name, and any revision or date, are checked
 * first; a failed check brings an alert and a null job. The lines then go in a fixed order: -l,
 * -F, -b or -d, -r with its value, -D with its value, and the tag name last.
 */
#include "operations/CVSTag.h"

#include "engine/CVSJob.h"
#include "foundation/Log.h"
#include "foundation/TextUtils.h"
#include "operations/LogMessage.h"

namespace {

void AddArgument(CCVSJob& job, std::string const& text)
{
    job.AddLine(CString(("Argument " + text + "\n").c_str()));
}

// A revision, tag or date placed in a request line of its own.
bool FitForArgument(std::string const& text)
{
    // Rejecting a leading '-' keeps a revision or date from being read as an option.
    return IsRequestSafe(text) && !text.empty() && text.front() != '-';
}

} // namespace

std::unique_ptr<CCVSJob> MakeTagJob(STagChoice const& choice)
{
    if (choice.name.empty() || !IsProperTag(choice.name.c_str())) {
        GAlert(kAlertStop,
               "\xD2%s\xD3 is not a valid tag name: it must begin with a letter and hold only letters, digits, "
               "\xD2-\xD3 and \xD2_\xD3.",
               IsRequestSafe(choice.name) ? choice.name.c_str() : "");
        return nullptr;
    }
    // Revision and date get the same check; an empty one means it was not given.
    for (std::string const* from : {&choice.fromRevision, &choice.fromDate})
        if (!from->empty() && !FitForArgument(*from)) {
            GAlert(kAlertStop, "The revision or date to tag cannot begin with \xD2-\xD3 or hold a line break.");
            return nullptr;
        }
    auto job = std::make_unique<CCVSJob>();
    if (!choice.recursive)
        job->AddLine("Argument -l\n");
    if (choice.force)
        job->AddLine("Argument -F\n");
    // kBranch and kDelete exclude each other; kTag adds no flag.
    if (choice.kind == STagChoice::kBranch)
        job->AddLine("Argument -b\n");
    else if (choice.kind == STagChoice::kDelete)
        job->AddLine("Argument -d\n");
    if (!choice.fromRevision.empty()) {
        job->AddLine("Argument -r\n");
        AddArgument(*job, choice.fromRevision);
    }
    if (!choice.fromDate.empty()) {
        job->AddLine("Argument -D\n");
        AddArgument(*job, choice.fromDate);
    }
    // Example: a non-recursive branch "rel_1" from revision 1.4 gives the Argument lines -l, -b,
    // -r, 1.4 and rel_1.
    AddArgument(*job, choice.name);
    return job;
}
