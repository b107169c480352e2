#pragma once
// A thread for the tests of the response handlers and the file receipt: it
// works in a folder of the test's choice, sends the lines it is given and a
// command, and lets the default handlers take every response.

#include <string>
#include <vector>

#include "ThreadScene.h"
#include "engine/CVSClientThread.h"
#include "engine/CVSJob.h"
#include "sandbox/Scan.h"

namespace fwtest {

class CReceiveThread : public CCVSClientNonSessThread {
public:
    // `lines`: the requests before the command; "@ROOT" in a line stands for
    // the profile's root.
    CReceiveThread(CCVSJob* job, CLoginProfile const& profile, CCVSThreadBreaker* breaker, std::string const& folder,
                   std::vector<std::string> lines, std::string command)
        : CCVSClientNonSessThread(job, profile, folder, breaker), mLines(std::move(lines)), mCommand(std::move(command))
    {
    }

    bool SendRequests(CCVSJob*, char*) override
    {
        std::string const root = AskRoot().c_str();
        for (std::string line : mLines) {
            for (size_t at; (at = line.find("@ROOT")) != std::string::npos;)
                line.replace(at, 5, root);
            Send(line.c_str());
        }
        SendCommand();
        return true;
    }
    void SendCommand() override { Send(mCommand.c_str()); }

    // Works in the sandbox of `root` (read from disk; not owned), its top
    // folder the working base, instead of in a root of its own.
    void WorkIn(CCVSVInfTree* root)
    {
        UseTree(root);
        mInSandbox = true;
    }
    void ChooseWorkingBase() override
    {
        if (mInSandbox)
            mVInfBase = SandboxTop(VInfParent());
        else
            CCVSClientNonSessThread::ChooseWorkingBase();
    }
    // "Updated" is received with these kinds (bits of ReceiveCVSFile) as the
    // operations that fetch or retrieve revisions do; 0: the default.
    unsigned short mUpdatedKinds = 0;
    bool ProcessSingleResponse(CString const& name, CString const& args) override
    {
        if (name != "Updated" || mUpdatedKinds == 0)
            return CCVSClientNonSessThread::ProcessSingleResponse(name, args);
        CString localPath, repositoryDir;
        bool const ok = BuildPathName(args, localPath, repositoryDir, EPathKind::kFile);
        (void)ReceiveCVSFile(localPath, repositoryDir, mUpdatedKinds, ok);
        return false;
    }

private:
    bool mInSandbox = false;
    std::vector<std::string> mLines;
    std::string mCommand;
};

// "co" of a module into `folder`, the way a client asks for it.
inline std::vector<std::string> CheckoutLines(std::string const& module)
{
    return {"Argument " + module + "\n", "Directory .\n", "@ROOT\n"};
}

} // namespace fwtest
