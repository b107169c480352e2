/*
 * Turns a failure code into the log message for a broken conversation or a failed connect. Each
 * function formats into a 256-byte buffer and returns it as a string. Codes without a case of
 * their own fall to a generic message that shows the number.
 */
#include "engine/ConversationFailures.h"

#include "engine/EngineErrors.h"
#include "foundation/Log.h"
#include "transport/HosePipe.h"

std::string ConversationFailureText(std::int32_t code, char const* info)
{
    char buf[256];
    switch (code) {
    case kHoseTimedOut:
        FormatBoundedF(buf, sizeof buf, "Connection \xD2%s\xD3 timed out.", info);
        break;
    case kHoseRemoteDisconnect:
        FormatBoundedF(buf, sizeof buf, "CVS server initiated disconnect on connection \xD2%s\xD3.", info);
        break;
    case kHoseOperationAborted:
        FormatBoundedF(buf, sizeof buf, "CVS server initiated abort on connection \xD2%s\xD3.", info);
        break;
    case kHoseRemoteOrderlyDisconnect:
        // Empty because ReportFailure never shows this text for this code: it logs the orderly
        // disconnect through AcceptRemoteDisconnect instead.
        return {};
    case kCVSErrMainThreadDead:
        // The only message here that leaves out the connection, because it concerns the program
        // and not the server.
        FormatBoundedF(buf, sizeof buf, "Fennelwright's main thread seems dead.");
        break;
    case kCVSErrUnexpectedResponse:
        FormatBoundedF(buf, sizeof buf, "Unexpected response received from CVS server on connection \xD2%s\xD3.", info);
        break;
    // Any other code is shown only by its number. That includes system errors, kCVSErrShortRead
    // and the document codes.
    default:
        FormatBoundedF(buf, sizeof buf, "Exception %ld while executing CVS command on connection \xD2%s\xD3.",
                       static_cast<long>(code), info);
        break;
    }
    return buf;
}

// Here every message prints the code. The port is shown in every case except a host that could not
// be found, where only the name matters.
std::string ConnectFailureText(std::int32_t code, char const* host, unsigned short port)
{
    char buf[256];
    switch (code) {
    case kHoseHostNotFound:
        FormatBoundedF(buf, sizeof buf, "CVS server \xD2%s\xD3 could not be found. [error = %ld]", host,
                       static_cast<long>(code));
        break;
    case kHoseOperationAborted: // the classic "no data" code shares its number
    case kHoseNoAnswer:
        FormatBoundedF(buf, sizeof buf, "CVS server \xD2%s:%hu\xD3 doesn't answer. [error = %ld]", host, port,
                       static_cast<long>(code));
        break;
    default:
        FormatBoundedF(buf, sizeof buf, "Failed to connect to CVS server \xD2%s:%hu\xD3. [error = %ld]", host, port,
                       static_cast<long>(code));
        break;
    }
    return buf;
}
