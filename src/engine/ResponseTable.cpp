#include "engine/ResponseTable.h"

#include "engine/CVSClientThread.h"

std::span<SResponseKind const> ResponseTable()
{
    using T = CCVSClientThread;
    static SResponseKind const kTable[] = {
        {"ok", &T::OnOK, kResponseFinal},
        {"error", &T::OnError, kResponseFinal},
        {"Valid-requests", nullptr, kResponseHandshake},
        {"Checked-in", &T::OnTree, kResponseTree},
        {"New-entry", &T::OnTree, kResponseTree},
        {"Updated", &T::OnTree, kResponseTree},
        {"Created", &T::OnTree, kResponseTree},
        {"Update-existing", &T::OnTree, kResponseTree},
        {"Merged", &T::OnTree, kResponseTree},
        {"Removed", &T::OnTree, kResponseTree},
        {"Remove-entry", &T::OnTree, kResponseTree},
        {"Copy-file", &T::OnTree, kResponseTree},
        {"Set-static-directory", &T::OnTree, kResponseTree},
        {"Clear-static-directory", &T::OnTree, kResponseTree},
        {"Set-sticky", &T::OnTree, kResponseTree},
        {"Clear-sticky", &T::OnTree, kResponseTree},
        {"Notified", &T::OnTree, kResponseTree},
        {"Mode", &T::OnMode, 0},
        {"M", &T::OnStdout, kResponseText},
        {"E", &T::OnStderr, kResponseText},
        {"F", &T::OnFlush, 0},
    };
    return kTable;
}

SResponseKind const* FindResponse(std::string_view name)
{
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
