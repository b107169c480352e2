/*
 * Checks the checkout and export choices and turns them into request lines. HasControlByte guards
 * each typed text, and TagDateLines builds the tag and date panel's lines. CheckCheckoutChoice
 * applies the rules in a fixed order, and MakeCheckoutJob runs those checks again before it
 * assembles the job. TagDateValuesOK and TagDateEnabling serve the dialogs that share the panel.
 */
#include "operations/CheckoutOptions.h"

#include "engine/CVSJob.h"
#include "engine/RepositoryNames.h"
#include "typers/FileTyper.h"

namespace {

// Bytes 0x80 and up pass because of the unsigned char; tab, CR and LF are all below 0x20 and are
// refused.
bool HasControlByte(std::string const& s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// For example, Arg("-r") gives "Argument -r\n"; the value is not checked here.
std::string Arg(std::string const& value)
{
    return "Argument " + value + "\n";
}

} // namespace

bool TagDateLines(STagDateChoice const& choice, std::vector<std::string>& lines)
{
    // Lines collect here and join `lines` only at the end, so a refusal leaves the caller's vector
    // as it was.
    std::vector<std::string> add;
    switch (choice.mode) {
    case ETagDateMode::kNone:
        break;
    case ETagDateMode::kMerge:
        // A single revision is accepted: revision1 "rel1" with an empty revision2 gives "Argument
        // -j\n", "Argument rel1\n".
        if (choice.revision1.empty() && choice.revision2.empty())
            return false;
        for (std::string const* rev : {&choice.revision1, &choice.revision2}) {
            if (rev->empty())
                continue;
            if (HasControlByte(*rev))
                return false;
            add.push_back(Arg("-j"));
            add.push_back(Arg(*rev));
        }
        break;
    case ETagDateMode::kTag:
    case ETagDateMode::kDate:
        // A leading "-" is not refused here; only empty text and control bytes are.
        if (choice.tagOrDate.empty() || HasControlByte(choice.tagOrDate))
            return false;
        add.push_back(Arg(choice.mode == ETagDateMode::kTag ? "-r" : "-D"));
        add.push_back(Arg(choice.tagOrDate));
        if (choice.recentIfMissing)
            add.push_back(Arg("-f"));
        break;
    case ETagDateMode::kResetSticky:
        add.push_back(Arg("-A"));
        break;
    // Reached only for a mode value cast from an int outside the five enumerators.
    default:
        return false;
    }
    lines.insert(lines.end(), add.begin(), add.end());
    return true;
}

bool TagDateValuesOK(STagDateChoice const& choice)
{
    std::vector<std::string> ignored;
    if (!TagDateLines(choice, ignored))
        return false;
    // Example: merge with only revision1 "rel1" passes TagDateLines but fails here; every other
    // mode is judged by TagDateLines alone.
    return choice.mode != ETagDateMode::kMerge || (!choice.revision1.empty() && !choice.revision2.empty());
}

STagDateEnabling TagDateEnabling(ETagDateMode mode)
{
    STagDateEnabling e;
    // The "most recent" box is enabled together with the text field, never on its own.
    if (mode == ETagDateMode::kTag || mode == ETagDateMode::kDate)
        e.tagOrDate = e.recentIfMissing = true;
    if (mode == ETagDateMode::kMerge)
        e.revisions = true;
    return e;
}

ECheckoutRefusal CheckCheckoutChoice(SCheckoutChoice const& choice)
{
    // A module beginning with "-" would be read by the server as an option.
    if (choice.module.empty() || choice.module[0] == '-' || HasControlByte(choice.module))
        return ECheckoutRefusal::kNoModule;
    if (choice.destination.empty())
        return ECheckoutRefusal::kNoDestination;
    // The folder to create is a path below the destination, nothing else.
    if (!choice.folderName.empty() && (!IsSafeLocalPath(choice.folderName) || choice.folderName == "."))
        return ECheckoutRefusal::kBadFolderName;
    // This includes the rule that a merge needs both revisions.
    if (!TagDateValuesOK(choice.tagDate))
        return ECheckoutRefusal::kBadTagDate;
    // The server exports nothing without a tag or date.
    if (choice.exportOnly && choice.tagDate.mode != ETagDateMode::kTag && choice.tagDate.mode != ETagDateMode::kDate)
        return ECheckoutRefusal::kBadTagDate;
    return ECheckoutRefusal::kAccepted;
}

std::string CheckoutRefusalMessage(ECheckoutRefusal refusal, bool exportOnly)
{
    switch (refusal) {
    case ECheckoutRefusal::kAccepted:
        return {};
    case ECheckoutRefusal::kNoModule:
        return "Please specify a module.";
    case ECheckoutRefusal::kNoDestination:
        return std::string("Please specify a local folder to ") + (exportOnly ? "export" : "check out") + " to.";
    case ECheckoutRefusal::kBadFolderName:
        return "The name of the folder to create must be a relative path without \".\" or \"..\".";
    case ECheckoutRefusal::kBadTagDate:
        return "Tag(s) or date(s) are not specified correctly.";
    }
    // Reached only for a refusal value outside the enumerators.
    return {};
}

std::unique_ptr<CCVSJob> MakeCheckoutJob(SCheckoutChoice const& choice)
{
    // The job re-runs every check, so a caller cannot get a job for a refused choice.
    if (CheckCheckoutChoice(choice) != ECheckoutRefusal::kAccepted)
        return nullptr;
    std::vector<std::string> lines;
    // "-d" and its folder come first; an empty name sends nothing at all.
    if (!choice.folderName.empty()) {
        lines.push_back(Arg("-d"));
        lines.push_back(Arg(choice.folderName));
    }
    if (!choice.recursive)
        lines.push_back(Arg("-l"));
    // Only codes in range, other than default and any, are sent, and only when their option text
    // begins with "-".
    if (choice.keyword != kKWDefault && choice.keyword != kKWAny && choice.keyword <= kKWStringsOnly_KK) {
        CString k = KeywordSubstOption(choice.keyword, false);
        if (k.Length() > 0 && k[0] == '-')
            lines.push_back(Arg(k.c_str()));
    }
    // The choice has already passed this check inside CheckCheckoutChoice, so a false result here
    // is a second guard.
    if (!TagDateLines(choice.tagDate, lines))
        return nullptr;
    // The module is the last argument, after every option.
    lines.push_back(Arg(choice.module));

    auto job = std::make_unique<CCVSJob>();
    // Pruning is set as a job option, not as a request line.
    job->SetOption(CCVSJob::kPruneEmptyFolders, choice.prune);
    for (auto const& line : lines)
        if (!job->AddLine(CString(line.c_str())))
            return nullptr;
    return job;
}

char const* CheckoutCommandWord(bool exportOnly)
{
    return exportOnly ? "export" : "co";
}
