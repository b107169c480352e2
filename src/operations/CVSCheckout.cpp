/*
 * Checkout thread that sends "co" and, after the base class has handled each response, counts the
 * responses that carry file contents and reports new files and newly received bytes to the
 * breaker. FlushCVSTree asks each CVS folder directly below the destination to save its sandbox
 * information.
 */
#include "operations/CVSCheckout.h"

#include <cstring>

#include "transport/HosePipe.h"

namespace {

// The responses that bring a file's contents.
bool CarriesFile(CString const& name)
{
    char const* n = name.c_str();
    // A null name never counts as a file response.
    if (!n)
        return false;
    for (char const* r : {"Created", "Updated", "Update-existing", "Merged"})
        if (std::strcmp(n, r) == 0)
            return true;
    return false;
}

} // namespace

CCVSCheckout::CCVSCheckout(CCVSJob* job, CLoginProfile const& profile, std::string const& destination,
                           CCVSThreadBreaker* breaker)
    : CCVSClientNonSessThread(job, profile, destination, breaker)
{
}

void CCVSCheckout::SendCommand()
{
    Send("co\n");
}

bool CCVSCheckout::ProcessSingleResponse(CString const& name, CString const& args)
{
    bool const finished = CCVSClientNonSessThread::ProcessSingleResponse(name, args);
    // This runs after the base handler, so the byte count already includes the file just read.
    ReportProgress(CarriesFile(name));
    return finished;
}

void CCVSCheckout::ReportProgress(bool newFile)
{
    if (newFile)
        ++mFiles;
    CHosePipe* pipe = HosePipe();
    // Without a pipe, the count stays at the last reported value, so only a new file is reported.
    // Example: with 1000 bytes reported and 1500 now received, AddProgress(0, 500) is called; a
    // count below the reported one adds 0 bytes.
    unsigned long const received = pipe ? pipe->ReceivedBytes() : mReportedBytes;
    if (Breaker() && (newFile || received != mReportedBytes))
        Breaker()->AddProgress(newFile ? 1 : 0, received >= mReportedBytes ? received - mReportedBytes : 0);
    mReportedBytes = received;
}

void CCVSCheckout::FlushCVSTree()
{
    CDirData* top = VInfParent() ? VInfParent()->Contents() : nullptr;
    if (!top)
        return;
    for (int i = 0; i < top->mChildren.Count(); ++i)
        if (top->mChildren[i]->IsCVSDir())
            top->mChildren[i]->SaveDir(true, true);
}
