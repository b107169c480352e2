// The sandbox window's side of the result windows: opening them for its
// session, standing for the session in them, handing them on, and the
// inspector's focus.

#include "ui/CVSSessionWindow.h"

#include <QEvent>
#include <QTimer>
#include <QTreeView>

#include "app/CVSClientApp.h"
#include "documents/AnnotationBozo.h"
#include "documents/LogBozo.h"
#include "documents/SimpleLineBozo.h"
#include "foundation/CommandNumbers.h"
#include "sandbox/CVSVInfTree.h"
#include "session/CVSSession.h"
#include "ui/CVSSessionView.h"
#include "ui/Inspector.h"
#include "ui/results/AnnotateWindow.h"
#include "ui/results/InfoWindow.h"
#include "ui/results/LogWindow.h"

namespace {

// Takes the document out of the request as its own type; null when it is
// not of that type.
template <class DOC>
std::unique_ptr<DOC> TakeAs(SResultWindow& window)
{
    // The cast runs on the raw pointer first, so on a type mismatch the request still owns its
    // document. Only after a match does release hand ownership to the returned pointer.
    auto* doc = dynamic_cast<DOC*>(window.document.get());
    if (!doc)
        return nullptr;
    (void)window.document.release();
    return std::unique_ptr<DOC>(doc);
}

} // namespace

bool CCVSSessionWindow::SelectResultWindow(short kind, CLongFSSpec const& file)
{
    // Looks for an open result window of this kind for this file. When one exists it is brought
    // forward and true reports the find; otherwise nothing changes.
    CInfoWindow* w = CInfoWindow::FindWindow({file, kind, nullptr});
    if (!w)
        return false;
    w->SelectWindow();
    return true;
}

void CCVSSessionWindow::OpenResultWindow(SResultWindow& window)
{
    // Without a session or a document nothing opens and the request is left as it was.
    if (!mSession || !window.document)
        return;
    CInfoWindow* w = nullptr;
    // Each kind needs its own document type; diff and conflicts share the line window. A kind or
    // document that does not match leaves w null, which FW_CHECK reports, and the request keeps
    // its document because TakeAs released nothing.
    switch (window.kind) {
    case kWindowLog:
        if (auto doc = TakeAs<CLogBozo>(window))
            w = CLogWindow::Create(window.file, this, std::move(doc), window.title, mSession);
        break;
    case kWindowAnnotation:
        if (auto doc = TakeAs<CAnnotationBozo>(window))
            w = CAnnotateWindow::Create(window.file, this, std::move(doc), window.title, mSession);
        break;
    case kWindowDiff:
    case kWindowConflicts:
        if (auto doc = TakeAs<CSimpleLineBozo>(window))
            w = CInfoWindow::Create<SInfoLine>(window.kind, window.file, this, std::move(doc), window.title, mSession);
        break;
    default:
        break;
    }
    if (!FW_CHECK(w != nullptr))
        return;
    // Closing the window deletes it, so no result window outlives its closing.
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->SelectWindow();
    // Scrolling to the first difference happens only for diff and conflicts windows, only with an
    // app, and only when the diffScrollMode preference is nonzero.
    bool const toFirst = (window.kind == kWindowDiff || window.kind == kWindowConflicts) && gAppP &&
                         gAppP->Prefs().mValues.diffScrollMode != 0;
    if (toFirst) {
        // Once the view has its size, so that the first difference can be the top line.
        QPointer<CInfoWindow> guard(w);
        QTimer::singleShot(0, w, [guard] {
            if (guard)
                guard->View()->GoToFirstDifference();
        });
    }
}

std::vector<CInfoWindow*> CCVSSessionWindow::ResultWindows() const
{
    std::vector<CInfoWindow*> out;
    // Scans every window and keeps only the info windows whose session is this window, in the
    // order AllWindows gives.
    for (CWindow* w : CWindow::AllWindows())
        if (auto* info = dynamic_cast<CInfoWindow*>(w); info && info->Session() == this)
            out.push_back(info);
    return out;
}

void CCVSSessionWindow::TakeResultWindows(CSessionFace& from)
{
    auto* other = dynamic_cast<CCVSSessionWindow*>(&from);
    // Takes windows only from a different sandbox window, and only while this one still has a
    // session to hand their commands to.
    if (!other || other == this || !mSession)
        return;
    // Session, super commander and owner all move to this window, so the files these windows hand
    // on now reach this session.
    for (CInfoWindow* w : other->ResultWindows()) {
        w->TellSession(this);
        w->SetSuperCommander(mSession);
        w->TellOwner(this);
    }
}

void CCVSSessionWindow::ReleaseResultWindows(CCommander* newSuper)
{
    // Clears session and owner so handed-on file commands stop, and puts the windows under
    // newSuper.
    for (CInfoWindow* w : ResultWindows()) {
        w->TellSession(nullptr);
        w->SetSuperCommander(newSuper);
        w->TellOwner(nullptr);
    }
}

bool CCVSSessionWindow::HasNoThreads() const
{
    // With no session left there is nothing running, so this counts as no threads.
    return !mSession || mSession->HasNoThreads();
}

CCVSVInfTree* CCVSSessionWindow::FindNode(CLongFSSpec const& file)
{
    return mSession ? mSession->FindNode(file, false) : nullptr;
}

bool CCVSSessionWindow::ObeyFileCommand(long command, CLongFSSpec const& file, std::string const& rev1,
                                        std::string const& rev2)
{
    if (!mSession)
        return false;
    // The file and both revisions travel in the parameters; the revisions are empty when the
    // caller gives none. The result is the session's own answer.
    SCommandParameters params;
    params.SetSpec(file);
    params.rev1 = rev1;
    params.rev2 = rev2;
    return mSession->ObeyCommand(command, &params);
}

void CCVSSessionWindow::ShowFirstSelected(bool conflicts)
{
    // Nothing is shown while the session has threads running.
    if (!mSession || !mSession->HasNoThreads())
        return;
    std::vector<CCVSVInfTree*> const selected = SelectedNodes();
    if (selected.empty())
        return;
    // The row clicked (the current one) when it is selected, else the first.
    CCVSVInfTree* node = selected.front();
    if (CCVSVInfTree* current = mModel->Node(mTree->currentIndex());
        current && std::find(selected.begin(), selected.end(), current) != selected.end())
        node = current;
    bool ok = true;
    // Conflicts need an item in conflict, not lost and data-fork only; a diff needs an item that
    // has a difference.
    unsigned long const mask = conflicts ? kSelConflict | kSelNotLost | kSelDataForkOnly : kSelHasDiff;
    CLongFSSpec spec;
    // Folders, items outside CVS, items without the wanted properties, a failed count (ok false)
    // and items with no file spec all show nothing.
    if (node->IsDir() || !node->InCVS() || node->CountNodeProperties(mask, ok, nullptr) == 0 || !ok ||
        node->LongFileFSSpec(spec) != noErr)
        return;
    ObeyFileCommand(conflicts ? kCmdShowConflicts : kCmdShowDiff, spec, {}, {});
}

void CCVSSessionWindow::TellInspector()
{
    CInspector* inspector = CInspector::Shared();
    if (!inspector)
        return;
    // Exactly one selected item is passed on; none or several pass null, and without a session
    // nothing is selected.
    std::vector<CCVSVInfTree*> const selected = mSession ? SelectedNodes() : std::vector<CCVSVInfTree*>();
    inspector->TellFocusNode(selected.size() == 1 ? selected.front() : nullptr, mSession);
}

void CCVSSessionWindow::changeEvent(QEvent* event)
{
    CMenuWindow::changeEvent(event);
    // The base class handles the event first; the inspector is told only when the window has
    // become the active one.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        TellInspector();
}
