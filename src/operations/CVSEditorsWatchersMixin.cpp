/*
 * Wraps the output readers of the editors and watchers commands. Each reader collects one file's
 * list and passes it, finished, to a callback. Hand resolves that file below the working base and
 * gives the node ownership of the list. Lines reach the reader one by one, a null text as "", and
 * Finish closes the list still open.
 */
#include "engine/CVSClientThread.h"
#include "operations/CVSEditorsMixin.h"
#include "operations/CVSWatchersMixin.h"
#include "sandbox/CVSVInfTree.h"

namespace {

// Gives the node at `file` (below the working base) its new list; the list
// is deleted when the file is not in the sandbox.
template <class List>
void Hand(CCVSClientThread& thread, CString const& file, List* list, bool (CCVSVInfTree::*tell)(List*))
{
    // The list is owned here until a node takes it. When the file is not found or is a folder, it
    // is deleted on return.
    std::unique_ptr<List> owned(list);
    CCVSVInfTree* node = thread.VInfBase() ? thread.VInfBase()->FindFile(file) : nullptr;
    if (!node || node->IsDir())
        return;
    (node->*tell)(owned.release());
    // Records the node so the changed list is kept and shown.
    thread.UpdateCVS(file);
}

} // namespace

CCVSEditorsMixin::CCVSEditorsMixin(CCVSClientThread& thread)
    : mReader(std::make_unique<CEditorsOutputReader>(
          [&thread](CString const& file, CEditorsList* list) { Hand(thread, file, list, &CCVSVInfTree::TellEditors); }))
{
}

void CCVSEditorsMixin::ProcessEditorsLine(CString const& line)
{
    mReader->Line(line.c_str() ? line.c_str() : "");
}

void CCVSEditorsMixin::FinishPendingEditorsList()
{
    mReader->Finish();
}

CCVSWatchersMixin::CCVSWatchersMixin(CCVSClientThread& thread, CString const& me)
    : mReader(std::make_unique<CWatchersOutputReader>(me, [&thread](CString const& file, CWatchersList* list) {
          Hand(thread, file, list, &CCVSVInfTree::TellWatchers);
      }))
{
}

void CCVSWatchersMixin::ProcessWatchersLine(CString const& line)
{
    mReader->Line(line.c_str() ? line.c_str() : "");
}

void CCVSWatchersMixin::FinishPendingWatchersList()
{
    mReader->Finish();
}
