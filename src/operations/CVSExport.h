#pragma once
// Export of a module from the application: the checkout's conversation with
// the command "export", recording nothing. The files arrive as a checkout
// brings them, but no entry goes into the tree and no sandbox information is
// written, so the folder is not a sandbox afterwards.

#include "operations/CVSCheckout.h"

class CCVSExport : public CCVSCheckout {
public:
    CCVSExport(CCVSJob* job, CLoginProfile const& profile, std::string const& destination, CCVSThreadBreaker* breaker);

    void SendCommand() override;
    // Nothing of an export is recorded: no entry in the tree, no sandbox
    // information on disk, and a removal forgets nothing (there is nothing).
    void FlushCVSTree() override {}
    void UpdateCVS(CString const& /*localPath*/) override {}
    int UpdateCVS(CString const& localPath, CString const& repositoryDir, CString const& storage,
                  CString const& revision, CString const& conflict, CString const& options, CString const& tag,
                  unsigned long cvsDate, CRBLResolverBase* resolver) override;
    OSErr RemoveFile(CString const& localPath, CString const& repositoryDir, bool deleteFile) override;
};
