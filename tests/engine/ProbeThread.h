#pragma once
// A minimal operation for the tests of the client thread, and what they read
// back from its log.

#include <string>
#include <vector>

#include "ThreadScene.h"
#include "engine/CVSClientThread.h"
#include "engine/CVSJob.h"

namespace fwtest {

// A minimal operation: sends the job's lines and a command, and may take
// "error" as an expected outcome of one of several commands.
class CProbeThread : public CCVSClientNonSessThread {
public:
    CProbeThread(CCVSJob* job, CLoginProfile const& profile, CCVSThreadBreaker* breaker, std::string command,
                 int finals = 1, bool errorsExpected = false)
        : CCVSClientNonSessThread(job, profile, "/tmp", breaker), mCommand(std::move(command)), mFinals(finals),
          mErrorsExpected(errorsExpected)
    {
    }

    bool SendRequests(CCVSJob*, char*) override
    {
        for (int i = 0; !Job()->AskLine(i).IsNull(); ++i)
            Send(Job()->AskLine(i));
        SendCommand();
        return true;
    }
    void SendCommand() override { Send(mCommand.c_str()); }
    void ExecuteCVSCommand() override
    {
        mExpectedFinalResponses = mFinals;
        CCVSClientNonSessThread::ExecuteCVSCommand();
    }
    bool HandleError(CString const& text) override
    {
        CCVSClientNonSessThread::HandleError(text);
        return mErrorsExpected;
    }

private:
    std::string mCommand;
    int mFinals;
    bool mErrorsExpected;
};

inline CCVSJob* Job(std::vector<std::string> const& lines)
{
    auto* job = new CCVSJob;
    for (auto const& l : lines)
        job->AddLine(l.c_str());
    return job;
}

// The statistics line the thread logs at its end, or "".
inline std::string StatisticsLine(ThreadScene const& scene)
{
    for (auto const& e : scene.Entries())
        if (e.size() > 2 && e.front() == '[' && e.back() == ']' && e.find(" bytes sent, ") != std::string::npos)
            return e;
    return {};
}

} // namespace fwtest
