/*
 * Runs the session commands tag and release. Tag asks the installed CTagDialogs for a choice, then
 * starts a CCVSTag thread on the job MakeTagJob builds. Release first checks the names of the
 * selected folders, then collects the release items into a job. It asks for confirmation with an
 * alert, naming the count of modified files, and starts a CCVSRelease thread. The dialog object is
 * a file-level pointer set through SetTagDialogs; while it is null, tag does nothing.
 */
#include "operations/TagReleaseCommands.h"

#include <memory>

#include "engine/CVSJob.h"
#include "engine/RequestText.h"
#include "foundation/CommandNumbers.h"
#include "foundation/Log.h"
#include "foundation/TextUtils.h"
#include "operations/CVSRelease.h"
#include "session/CVSSession.h"
#include "session/SessionCommandTable.h"

namespace {

// Not owned here: SetTagDialogs only stores the pointer, so whoever installs it keeps it alive.
// Null until installed.
CTagDialogs* sDialogs = nullptr;

// A selected folder whose name would break the request line it goes in.
bool NamesFit(CCVSVInfTree* node)
{
    // Walks the whole tree depth first. Files always pass, and unselected folders are still
    // searched below. The first selected folder whose name IsUNIXName refuses alerts and stops the
    // walk.
    if (!node || !node->IsDir())
        return true;
    // A null name is checked as the empty string.
    if (node->mSelected && !IsUNIXName(node->mName.c_str() ? node->mName.c_str() : "")) {
        GAlert(kAlertStop, "The folder name \xD2%s\xD3 holds a control character; it cannot be released.",
               ShownRequestText(node->mName).c_str());
        return false;
    }
    CDirData* dir = node->Contents();
    for (int i = 0; dir && i < dir->mChildren.Count(); ++i)
        if (!NamesFit(dir->mChildren[i]))
            return false;
    return true;
}

void Tag(CCVSSession& session)
{
    if (!sDialogs)
        return;
    STagChoice choice;
    if (sDialogs->TagDialog(session, choice))
        StartTag(session, choice);
}

} // namespace

void SetTagDialogs(CTagDialogs* dialogs)
{
    sDialogs = dialogs;
}

CTagDialogs* TagDialogs()
{
    return sDialogs;
}

bool StartTag(CCVSSession& session, STagChoice const& choice)
{
    std::unique_ptr<CCVSJob> job = MakeTagJob(choice);
    if (!job)
        return false;
    auto* thread = new CCVSTag(&session, job.release(), session.OperationProfile());
    thread->Resume();
    return true;
}

bool StartRelease(CCVSSession& session)
{
    // Names are checked before any job is built, so a bad name alerts and nothing starts.
    CCVSVInfTree* top = session.Top();
    if (!top || !NamesFit(top))
        return false;
    auto job = std::make_unique<CCVSJob>();
    CCVSVInfTree* baseDir = nullptr;
    // Fills the job and sets baseDir, and returns the count of modified files. If baseDir stays
    // null, the function returns false without an alert.
    unsigned long const modified = CollectReleaseItems(top, baseDir, *job);
    if (!baseDir)
        return false;
    // For example, 1 gives "There is 1 modified file" and 3 gives "There are 3 modified files".
    // Zero gives the plain question.
    short const answer =
        modified > 0 ? GAlert(kAlertOKCancel,
                              "There %s %lu modified file%s that would be deleted, if you continue. Release anyway?",
                              modified == 1 ? "is" : "are", modified, modified == 1 ? "" : "s")
                     : GAlert(kAlertOKCancel, "Are you sure you want to release the selected items?");
    // Only answer 1 goes on; any other answer starts nothing.
    if (answer != 1)
        return false;
    auto* thread = new CCVSRelease(&session, job.release(), session.OperationProfile());
    thread->Resume();
    return true;
}

void EnterTagReleaseCommands(CSessionCommandTable& table)
{
    // The command's long argument is ignored by both entries.
    table.Enter(kCmdTag, [](CCVSSession& s, long) { Tag(s); });
    table.Enter(kCmdRelease, [](CCVSSession& s, long) { StartRelease(s); });
}
