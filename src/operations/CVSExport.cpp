#include "operations/CVSExport.h"

CCVSExport::CCVSExport(CCVSJob* job, CLoginProfile const& profile, std::string const& destination,
                       CCVSThreadBreaker* breaker)
    : CCVSCheckout(job, profile, destination, breaker)
{
}

void CCVSExport::SendCommand()
{
    Send("export\n");
}

int CCVSExport::UpdateCVS(CString const&, CString const&, CString const&, CString const&, CString const&,
                          CString const&, CString const&, unsigned long, CRBLResolverBase* resolver)
{
    // A resolver of resource conflicts is handed over with the entry; with
    // no entry to keep it, it goes.
    delete resolver;
    return 0;
}

OSErr CCVSExport::RemoveFile(CString const&, CString const&, bool)
{
    return noErr;
}
