// The responses of a client thread: the response loop and the default
// handlers.

#include <algorithm>

#include "engine/CVSClientThread.h"
#include "engine/EngineErrors.h"
#include "transport/HosePipe.h"

bool CCVSClientThread::ProcessResponses()
{
    if (mConversationOver)
        return true;
    return ReadResponsesUntil(0);
}

bool CCVSClientThread::AwaitCommandResponses()
{
    if (mConversationOver)
        return false;
    // The last command's responses are read after the requests, as the
    // conversation's end.
    if (mExpectedFinalResponses <= 1)
        return true;
    FlushSends();
    if (ReadResponsesUntil(mExpectedFinalResponses - 1) && mExpectedFinalResponses > 0 && !mAborted)
        return true;
    mConversationOver = true;
    return false;
}

bool CCVSClientThread::ReadResponsesUntil(int remaining)
{
    // True when the final responses have come down to `remaining` while the
    // conversation goes on; with `remaining` 0 the last dispatch result.
    std::vector<char> name(100 + 1);
    std::vector<char> args(static_cast<std::size_t>(mLoginProfile.BufferSize()) + 1);
    bool finished = false;
    // A conversation that breaks here throws; the thread then still saves
    // the entries of the files that arrived (Converse).
    while (!finished && (remaining == 0 || mExpectedFinalResponses > remaining) && UpdateYieldAndCheckAbort()) {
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
    if (remaining == 0)
        return finished;
    return !finished && mExpectedFinalResponses <= remaining;
}

bool CCVSClientThread::ProcessSingleResponse(CString const& name, CString const& args)
{
    SResponseKind const* kind = FindResponse(name.c_str() ? name.c_str() : "");
    if (kind && kind->handler)
        return (this->*kind->handler)(name, args);
    GLogPrintf(kLogWarning, "Unexpected response and arguments:");
    GLogPrintf(kLogWarning, "%s: %s", name.c_str(), args.c_str());
    return false;
}

bool CCVSClientThread::OnOK(CString const&, CString const&)
{
    if (--mExpectedFinalResponses <= 0) {
        HandleOK("OK.");
        return true;
    }
    return false;
}

bool CCVSClientThread::OnError(CString const&, CString const& args)
{
    // A subclass may take an error as an expected outcome (a diff that
    // found differences); the conversation then goes on to the next
    // final response like after "ok".
    if (HandleError(args))
        return --mExpectedFinalResponses <= 0;
    return true;
}

bool CCVSClientThread::OnMode(CString const&, CString const& args)
{
    mModeText = args;
    return false;
}

bool CCVSClientThread::OnStdout(CString const&, CString const& args)
{
    return ProcessStdout(args);
}

bool CCVSClientThread::OnStderr(CString const&, CString const& args)
{
    return ProcessStderr(args);
}

bool CCVSClientThread::OnFlush(CString const&, CString const&)
{
    return false;
}

bool CCVSClientThread::ProcessStdout(CString const& text)
{
    GLogCString(kLogInfo, text.IsNull() ? CString("") : text);
    return false;
}

bool CCVSClientThread::ProcessStderr(CString const& text)
{
    GLogCString(kLogNotable, text.IsNull() ? CString("") : text);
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
        GLogPrintf(kLogNotable, "%s", text.c_str());
    return true;
}
