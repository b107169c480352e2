/*
 * Forwards each CInfoWindowSession call to the CCVSSession it was built on; the link holds only a
 * reference, so that session must outlive it.
 */
#include "ui/results/SessionResultsLink.h"

#include "platform/framework/Window.h"
#include "session/CVSSession.h"

bool CSessionResultsLink::HasNoThreads() const
{
    return mSession.HasNoThreads();
}

CCVSVInfTree* CSessionResultsLink::FindNode(CLongFSSpec const& file)
{
    return mSession.FindNode(file, false);
}

bool CSessionResultsLink::ObeyFileCommand(long command, CLongFSSpec const& file, std::string const& rev1,
                                          std::string const& rev2)
{
    return mSession.ObeyFileCommand(command, file, rev1, rev2);
}

CWindow* CSessionResultsLink::SandboxWindow() const
{
    // Yields null when the session's face is not a CWindow.
    return dynamic_cast<CWindow*>(mSession.Face());
}
