/*
 * Holds one static list of response kinds and two lookups over it. FindResponse scans the list by
 * exact name, and ValidResponsesRequest joins every name into the handshake line. Because both
 * read the same array, an entry with a null handler, such as Valid-requests, is still announced,
 * yet the loop treats it as unexpected.
 */
#include "engine/ResponseTable.h"

#include "engine/CVSClientThread.h"

std::span<SResponseKind const> ResponseTable()
{
    using T = CCVSClientThread;
    // Several names share one handler (Checked-in with New-entry, the four file responses), so
    // each handler also receives the name.
    static SResponseKind const kTable[] = {
        {"ok", &T::OnOK, kResponseFinal},
        {"error", &T::OnError, kResponseFinal},
        {"Valid-requests", nullptr, kResponseHandshake},
        {"Checked-in", &T::OnCheckedIn, kResponseTree},
        {"New-entry", &T::OnCheckedIn, kResponseTree},
        {"Updated", &T::OnFile, kResponseTree},
        {"Created", &T::OnFile, kResponseTree},
        {"Update-existing", &T::OnFile, kResponseTree},
        {"Merged", &T::OnFile, kResponseTree},
        {"Removed", &T::OnRemoved, kResponseTree},
        {"Remove-entry", &T::OnRemoved, kResponseTree},
        {"Copy-file", &T::OnCopyFile, kResponseTree},
        {"Set-static-directory", &T::OnFolderState, kResponseTree},
        {"Clear-static-directory", &T::OnFolderState, kResponseTree},
        {"Set-sticky", &T::OnFolderState, kResponseTree},
        {"Clear-sticky", &T::OnFolderState, kResponseTree},
        {"Notified", &T::OnNotified, kResponseTree},
        {"Mode", &T::OnMode, 0},
        {"M", &T::OnStdout, kResponseText},
        {"E", &T::OnStderr, kResponseText},
        {"F", &T::OnFlush, 0},
    };
    return kTable;
}

SResponseKind const* FindResponse(std::string_view name)
{
    // A linear scan where the first match wins, so a duplicate name would shadow the later entry.
    for (SResponseKind const& r : ResponseTable())
        if (name == r.name)
            return &r;
    return nullptr;
}

std::string ValidResponsesRequest()
{
    std::string line = "Valid-responses";
    for (SResponseKind const& r : ResponseTable()) {
        line += ' ';
        line += r.name;
    }
    line += '\n';
    return line;
}
