#pragma once
// The responses a client thread understands, in one table: it gives both the
// "Valid-responses" request of the handshake and the dispatch of the response
// loop, so that the server is never promised a response the loop cannot take
// nor the loop left with one it never announced.
//
// A name the table does not hold (or holds without a handler) is logged as
// unexpected and the conversation goes on.

#include <span>
#include <string>
#include <string_view>

#include "foundation/String.h"

class CCVSClientThread;

// What a response is to the loop.
enum EResponseFlags : unsigned {
    // Ends a command of the conversation ("ok", "error").
    kResponseFinal = 1u << 0,
    // Changes the sandbox tree or carries a file.
    kResponseTree = 1u << 1,
    // Text for the log or the operation ("M", "E").
    kResponseText = 1u << 2,
    // Belongs to the handshake only; inside the loop it is unexpected.
    kResponseHandshake = 1u << 3,
};

struct SResponseKind {
    char const* name;
    // True when the conversation is finished. Null: announced, but not taken
    // in the response loop.
    bool (CCVSClientThread::*handler)(CString const& name, CString const& args);
    unsigned flags;
};

// Every response, in the order the "Valid-responses" request names them.
std::span<SResponseKind const> ResponseTable();
// The entry of `name`, or null.
SResponseKind const* FindResponse(std::string_view name);
// "Valid-responses ok error ...\n", generated from the table.
std::string ValidResponsesRequest();
