/*
 * Commit thread that marks the view to drop deleted entries and, with `sendAll`, treats every file
 * as modified so that its contents go out.
 */
#include "operations/CVSCheckin.h"

#include "foundation/Log.h"
#include "session/CVSSession.h"

CCVSCheckin::CCVSCheckin(CCVSSession* session, CCVSJob* job, CLoginProfile const& profile, bool sendAll)
    : CCVSClientSessThread(session, job, profile), mSendAll(sendAll)
{
    mViewUpdateKind = kViewDropDeleted;
}

bool CCVSCheckin::ModifiedFile(CCVSVInfTree* node)
{
    return mSendAll || CCVSClientSessThread::ModifiedFile(node);
}

bool CCVSCheckin::DiscardBaseInfo(CString const& localPath)
{
    CCVSVInfTree* node = VInfBase() ? VInfBase()->FindFile(localPath) : nullptr;
    // If the local path has no node, the check fails and the call reports false; otherwise it
    // reports whether the node's discard for the effective user returned noErr.
    if (!FW_CHECK_MSG(node, "!(node)"))
        return false;
    return node->DiscardBaseInfo(Session()->AskEffectiveUser()) == noErr;
}
