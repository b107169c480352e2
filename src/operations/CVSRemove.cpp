/*
 * Sends "remove" for the selection and has the sandbox rescanned afterwards. The stderr filter
 * logs the server's refusal messages as errors and passes every other line to the base class.
 */
#include "operations/CVSRemove.h"

#include <string_view>

#include "foundation/Log.h"

CCVSRemove::CCVSRemove(CCVSSession* session, CCVSJob* job, CLoginProfile const& profile)
    : CCVSClientSessThread(session, job, profile)
{
    mViewUpdateKind = kViewRescan;
}

bool CCVSRemove::ProcessStderr(CString const& text)
{
    std::string_view const t = text.c_str() ? text.c_str() : "";
    if (t.find("' still in working directory") != std::string_view::npos ||
        (t.find(" exist") != std::string_view::npos && t.ends_with("remove it first"))) {
        GLogCString(kLogError, text);
        return false;
    }
    return CCVSClientSessThread::ProcessStderr(text);
}
