// The responses of a client thread: the response loop and the default
// handlers.

#include <algorithm>

#include "engine/CVSClientThread.h"
#include "engine/EngineErrors.h"
#include "transport/HosePipe.h"

bool CCVSClientThread::ProcessResponses()
{
    std::vector<char> name(100 + 1);
    std::vector<char> args(static_cast<std::size_t>(mLoginProfile.BufferSize()) + 1);
    bool finished = false;
    while (!finished && UpdateYieldAndCheckAbort()) {
        std::size_t nameLen = 0;
        std::size_t argsLen = 0;
        char stop = ReadResponsePart(name, nameLen, ' ', kMaxResponseName, 100);
        if (stop != '\n')
            ReadResponsePart(args, argsLen, '\n', kMaxResponseArgs, mLoginProfile.BufferSize());
        CString n(name.data(), static_cast<int>(nameLen));
        CString a(args.data(), static_cast<int>(argsLen));
        finished = ProcessSingleResponse(n, a);
    }
    UpdateStatus(false);
    FlushStuff(true);
    return finished;
}

bool CCVSClientThread::ProcessSingleResponse(CString const& name, CString const& args)
{
    if (name == "E")
        return ProcessStderr(args);
    if (name == "M")
        return ProcessStdout(args);
    if (name == "F")
        return false;
    if (name == "Mode") {
        mModeText = args;
        return false;
    }
    if (name == "ok") {
        if (--mExpectedFinalResponses <= 0) {
            HandleOK("OK.");
            return true;
        }
        return false;
    }
    if (name == "error") {
        // A subclass may take an error as an expected outcome (a diff that
        // found differences); the conversation then goes on to the next
        // final response like after "ok".
        if (HandleError(args))
            return --mExpectedFinalResponses <= 0;
        return true;
    }
    static char const* const kTreeResponses[] = {
        "Copy-file", "Checked-in", "New-entry", "Set-sticky", "Clear-sticky", "Set-static-directory",
        "Clear-static-directory", "Removed", "Remove-entry", "Updated", "Update-existing", "Created",
        "Merged", "Notified",
    };
    for (char const* r : kTreeResponses)
        if (name == r)
            return ProcessTreeResponse(name, args);
    GLogPrintf(2, "Unexpected response and arguments:");
    GLogPrintf(2, "%s: %s", name.c_str(), args.c_str());
    return false;
}

bool CCVSClientThread::ProcessTreeResponse(CString const& name, CString const& args)
{
    GLogPrintf(2, "Unexpected response and arguments:");
    GLogPrintf(2, "%s: %s", name.c_str(), args.c_str());
    ThrowHoseCode(kCVSErrUnexpectedResponse);
}

bool CCVSClientThread::ProcessStdout(CString const& text)
{
    GLogCString(0, text.IsNull() ? CString("") : text);
    return false;
}

bool CCVSClientThread::ProcessStderr(CString const& text)
{
    GLogCString(1, text.IsNull() ? CString("") : text);
    return false;
}

bool CCVSClientThread::HandleError(CString const& text)
{
    short level = std::clamp<short>(mErrorLevel, 1, 3);
    if (text.Empty() || text == " ")
        GLogPrintf(level, "Failure.");
    else
        GLogPrintf(level, "Failure: %s.", text.c_str());
    return false;
}

bool CCVSClientThread::HandleOK(CString const& text)
{
    if (mErrorLevel > 1)
        GLogPrintf(std::min<short>(mErrorLevel, 3), "Failure.");
    else
        GLogPrintf(1, "%s", text.c_str());
    return true;
}
