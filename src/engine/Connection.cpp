// The connection of a client thread: the transport of the login method,
// password-server authentication, the handshake, and the end of the
// conversation.

#include <cstring>
#include <string>
#include <new>

#include "engine/CVSClientThread.h"
#include "engine/ConversationFailures.h"
#include "engine/EngineErrors.h"
#include "engine/ResponseTable.h"
#include "engine/WipeSecret.h"
#include "transport/ExecHosePipe.h"
#include "transport/HosePipe.h"
#include "transport/Scramble.h"
#include "transport/TCPHosePipe.h"
#include "transport/ThrottledHosePipe.h"

namespace {

char const kAccessDenied[] = "CVS access denied for \xD2%s\xD3. Please check login profile details.";
char const kAccessGranted[] = "CVS access granted for \xD2%s\xD3.";

bool HasControlChar(CString const& s)
{
    for (char const* p = s.c_str(); p && *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// "cvs [pserver aborted]: <why>" or "cvs pserver: <why>": what the password
// server program prints when it gives up before the protocol has begun.
bool IsServerProgramMessage(std::string const& line)
{
    std::size_t const program = line.find(' ');
    if (program == 0 || program == std::string::npos)
        return false;
    std::string const rest = line.substr(program + 1);
    for (char const* command : {"[pserver aborted]: ", "pserver: "})
        if (rest.rfind(command, 0) == 0)
            return true;
    return false;
}

} // namespace

void CCVSClientThread::Converse()
{
    if (!ProfileFieldsSafe())
        return;
    MakeTransport();
    // A Stop given before the transport existed reaches it now.
    if (mHosePipe && mStopRequested.load())
        mHosePipe->AbortThreadOperation();
    if (!mHosePipe || !mHosePipe->OK()) {
        if (mStopRequested.load()) {
            mAborted = true;
            NoteUserAbort();
        }
        return;
    }
    if (mLoginProfile.HaveThroughputLimit())
        mHosePipe = std::make_unique<CThrottledHosePipe>(mHosePipe.release(), mLoginProfile.ThroughputLimit());

    CString info = mLoginProfile.InfoString();
    GLogStatusPrintf("Connecting \xD2%s\xD3\xC9", info.c_str());
    YieldBaton();

    bool broken = true;
    try {
        // Three steps, each of which may end the conversation: the password
        // server's exchange, what its reply means, and the handshake.
        if (AcceptAuthReply(ExchangePserverAuth()) && Handshake())
            ExecuteCVSCommand();
        broken = false;
    } catch (CHoseException const& e) {
        ReportFailure(e.Code());
    } catch (std::bad_alloc const&) {
        ReportFailure(-108); // out of memory
    } catch (std::exception const&) {
        ReportFailure(-1);
    }
    // What the server had already brought is on disk: its entries must be
    // too, or a broken conversation leaves files the sandbox does not know
    // and a rerun finds them in the way. (A conversation that ends as it
    // should has saved them with its last responses.)
    if (broken && mVInfBase) {
        try {
            FlushStuff(true);
        } catch (...) {
        }
    }
}

bool CCVSClientThread::ProfileFieldsSafe()
{
    // Every one of these goes on the wire or onto a command line; a line feed
    // in any of them would add requests or arguments of its own.
    if (!mLoginProfile.WireFieldsClean() || HasControlChar(AskRoot()) || HasControlChar(AskUser()) ||
        HasControlChar(AskPassword()) || HasControlChar(AskHost()) || HasControlChar(mLoginProfile.CVSCommand())) {
        GLogPrintf(kLogSerious, "Login profile \xD2%s\xD3 holds a control character; nothing was sent.",
                   mLoginProfile.Description().c_str());
        return false;
    }
    return true;
}

std::unique_ptr<CHosePipe> CCVSClientThread::TransportOfItsOwn()
{
    return nullptr;
}

void CCVSClientThread::MakeTransport()
{
    CLoginProfile const& p = mLoginProfile;
    unsigned short timeout = p.TimeOut();
    if (auto own = TransportOfItsOwn()) {
        mHosePipe = std::move(own);
        mConnectStart = std::chrono::steady_clock::now();
        return;
    }
    switch (p.LoginMethod()) {
    case kLoginPserver: {
        // Published before it connects, so that a Stop reaches the name
        // look-up and the connect.
        auto* tcp = new CTCPHosePipe(AskHost(), p.Port(), timeout, false, CTCPHosePipe::Deferred{});
        mHosePipe.reset(tcp);
        if (mStopRequested.load())
            tcp->AbortThreadOperation();
        tcp->Open();
        break;
    }
    case kLoginRSH:
        mHosePipe = MakeRSHHosePipe(AskHost(), AskUser(), timeout, p.CVSCommand());
        break;
    case kLoginLocal:
        mHosePipe = MakeLocalHosePipe(timeout, p.CVSCommand());
        break;
    case kLoginSSH1:
    case kLoginSSH2:
        mHosePipe = MakeSSHHosePipe(p.LoginMethod() == kLoginSSH1 ? "-1" : "-2", AskHost(), p.Port(), AskUser(),
                                    AskPassword(), timeout, p.CVSCommand());
        break;
    case kLoginRSHPassive:
        GLogPrintf(kLogSerious, "Login method not supported in Mac OS X version of Fennelwright.");
        GLogPrintf(kLogSerious, kAccessDenied, p.InfoString().c_str());
        break;
    default:
        FW_FAIL("Bad login method.");
        break;
    }
    mConnectStart = std::chrono::steady_clock::now();
}

std::string CCVSClientThread::ExchangePserverAuth()
{
    // Only the password server asks; the other methods are logged in by the
    // time the server program runs.
    if (mLoginProfile.LoginMethod() != kLoginPserver)
        return "I LOVE YOU";
    mAuthenticating = true;
    Send("BEGIN AUTH REQUEST\n");
    SendLine("", AskRoot());
    SendLine("", AskUser());
    CString password = AskPassword();
    char* scrambled = scramble(password.c_str());
    if (password.Buffer())
        WipeSecret(password.Buffer(), static_cast<std::size_t>(password.Length()));
    try {
        Send(scrambled);
    } catch (...) {
        WipeSecret(scrambled, std::strlen(scrambled));
        delete[] scrambled;
        throw;
    }
    WipeSecret(scrambled, std::strlen(scrambled));
    delete[] scrambled;
    Send("\nEND AUTH REQUEST\n");

    unsigned long len = 0;
    char stop = ReceiveShortLine(255, len);
    if (stop == 0 && len < 255) // the server closed without a word
        ThrowHoseCode(kHoseRemoteOrderlyDisconnect);
    mAuthenticating = false;
    return std::string(mLineBuffer.data(), len);
}

bool CCVSClientThread::AcceptAuthReply(std::string reply)
{
    CString info = mLoginProfile.InfoString();
    bool pserver = mLoginProfile.LoginMethod() == kLoginPserver;
    if (reply == "I LOVE YOU") {
        if (pserver)
            GLogPrintf(kLogInfo, kAccessGranted, info.c_str());
        return true;
    }
    if (reply == "I HATE YOU") {
        GLogPrintf(kLogSerious, kAccessDenied, info.c_str());
        StartDisconnect();
        return false;
    }
    bool told = false;
    if (reply.compare(0, 2, "E ") == 0) {
        GLogPrintf(kLogSerious, "%s", reply.c_str() + 2);
        told = true;
        // The reason often follows ("E Fatal error, aborting." and then
        // "error 0 <user>: no such user"): show it too.
        reply = ReadAuthenticationTail();
    }
    if (reply.compare(0, 6, "error ") == 0) {
        // "error <code> <text>": the server refused the login.
        std::size_t text = reply.find(' ', 6);
        GLogPrintf(kLogError, "%s", text == std::string::npos ? reply.c_str() : reply.c_str() + text + 1);
        if (!told)
            GLogPrintf(kLogSerious, kAccessDenied, info.c_str());
    } else if (reply == "I HATE YOU") {
        if (!told)
            GLogPrintf(kLogSerious, kAccessDenied, info.c_str());
    } else if (told) {
        if (!reply.empty())
            GLogPrintf(kLogError, "%s", reply.c_str());
    } else if (IsServerProgramMessage(reply)) {
        // The server program refused before the protocol began (a root it
        // does not serve): its words are the reason.
        GLogPrintf(kLogError, "%s", reply.c_str());
        GLogPrintf(kLogSerious, kAccessDenied, info.c_str());
    } else {
        // Neither a grant nor a refusal: say so once, with what was said,
        // rather than blame the login profile.
        GLogPrintf(kLogSerious, "CVS server on connection \xD2%s\xD3 answered the login with \xD2%s\xD3.", info.c_str(),
                   reply.c_str());
    }
    StartDisconnect();
    return false;
}

bool CCVSClientThread::Handshake()
{
    CString info = mLoginProfile.InfoString();
    bool pserver = mLoginProfile.LoginMethod() == kLoginPserver;
    Send(ValidResponsesRequest().c_str());
    Send("valid-requests\n");

    // Skip the server's list of valid requests. A list that never ends must
    // neither keep the main thread (and the user's Stop) waiting nor go on
    // for ever (cvs 1.12.13 lists about 1.3 KB).
    constexpr std::size_t kMaxRequestList = 1024 * 1024;
    std::size_t listed = 0;
    for (;;) {
        unsigned long len = 0;
        char stop = ReceiveShortLine(60, len);
        if (stop != 0 || len == 0)
            break;
        listed += len;
        if (listed > kMaxRequestList) {
            GLogPrintf(kLogError, "A response from the CVS server is longer than %lu bytes.",
                       static_cast<unsigned long>(kMaxRequestList));
            ThrowHoseCode(kCVSErrUnexpectedResponse);
        }
        if (!UpdateYieldAndCheckAbort())
            return false;
    }
    unsigned long len = 0;
    ReceiveShortLine(60, len);
    std::string answer(mLineBuffer.data(), len);
    if (answer != "ok") {
        GLogPrintf(kLogError, "CVS server says \xD2%s\xD3", answer.c_str());
        if (pserver)
            GLogPrintf(kLogSerious, "CVS server is not responding as expected.");
        else
            GLogPrintf(kLogSerious, kAccessDenied, info.c_str());
        StartDisconnect();
        return false;
    }
    short method = mLoginProfile.LoginMethod();
    if (method == kLoginRSH || method == kLoginRSHPassive)
        GLogPrintf(kLogInfo, kAccessGranted, info.c_str());
    GLogStatusPrintf("Connected \xD2%s\xD3.", info.c_str());
    return true;
}

std::string CCVSClientThread::ReadAuthenticationTail()
{
    // Further "E" lines are logged; the first other line is returned ("" when
    // the server has closed the connection).
    for (int lines = 0; lines < 20; ++lines) {
        unsigned long len = 0;
        char stop = 0;
        try {
            stop = ReceiveShortLine(255, len);
        } catch (CHoseException const& e) {
            if (e.Code() == kHoseRemoteOrderlyDisconnect || e.Code() == kHoseRemoteDisconnect)
                return {};
            throw;
        }
        if (stop == 0 && len < 255)
            return {};
        std::string line(mLineBuffer.data(), len);
        if (line.compare(0, 2, "E ") != 0)
            return line;
        GLogPrintf(kLogError, "%s", line.c_str() + 2);
    }
    return {};
}

void CCVSClientThread::ReportFailure(std::int32_t code)
{
    if (code == kHoseOperationAborted && mStopRequested.load()) {
        // The user's Stop cancelled what the thread was waiting for.
        mAborted = true;
        NoteUserAbort();
        mAuthenticating = false;
        return;
    }
    CString info = mLoginProfile.InfoString();
    if (code == kHoseRemoteOrderlyDisconnect)
        AcceptRemoteDisconnect();
    else
        GLogPrintf(kLogSerious, "%s", ConversationFailureText(code, info.c_str()).c_str());
    if (mAuthenticating && (code == kHoseRemoteOrderlyDisconnect || code == kHoseRemoteDisconnect)) {
        // A password server that does not serve the root closes the
        // connection without a word.
        GLogPrintf(kLogSerious, kAccessDenied, info.c_str());
    }
    mAuthenticating = false;
}

void CCVSClientThread::StartDisconnect()
{
    if (mDisconnecting)
        return;
    mDisconnecting = true;
    if (mHosePipe)
        mHosePipe->AbortThreadOperation();
}

void CCVSClientThread::AcceptRemoteDisconnect()
{
    if (mHosePipe)
        mHosePipe->AcceptRemoteDisconnect();
    GLogPrintf(kLogSerious, "CVS server initiated orderly disconnect.");
}

void CCVSClientThread::EndConversation()
{
    DiscardSends();
    mDisconnecting = true;
    if (!mHosePipe)
        return;
    try {
        UpdateStatus(true);
    } catch (...) {
    }
    try {
        mHosePipe.reset();
    } catch (CHoseException const& e) {
        GLogPrintf(kLogSerious, "Ooops... CCVSClientThread::CloseNet() failed. [error = %ld]",
                   static_cast<long>(e.Code()));
    } catch (...) {
        GLogPrintf(kLogSerious, "Ooops... CCVSClientThread::CloseNet() failed. [error = %ld]", -1L);
    }
}
