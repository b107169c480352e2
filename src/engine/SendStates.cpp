// Describing the selected part of a sandbox to the server: the folders with
// their repositories, the files' entries and states, the arguments, and the
// frame around them (see the comment in CVSClientThread.h).

#include <cstring>
#include <string>
#include <string_view>

#include "engine/CVSClientThread.h"
#include "engine/RequestText.h"
#include "foundation/TextUtils.h"

namespace {

// The repository line and the sticky tag of a CVS folder.
bool RequestFolderFields(CCVSVInfTree* folder, CString const& localPath)
{
    // Root, repository and tag each go out as text on a request line, so any byte below 0x20, a
    // newline above all, would break the line framing. The folder is refused before any of its
    // requests are sent.
    if (HasControlByte(folder->CVSRoot()) || HasControlByte(folder->CVSRepository()) || HasControlByte(folder->mTag)) {
        GLogPrintf(kLogError,
                   "The repository or tag of folder \xD2%s\xD3 cannot be sent to the CVS server [it holds "
                   "a control character].",
                   ShownRequestText(localPath).c_str());
        return false;
    }
    return true;
}

} // namespace

// A null string counts as holding no control byte.
bool HasControlByte(CString const& text)
{
    for (char const* p = text.c_str(); p && *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20)
            return true;
    return false;
}

// Turns each byte below 0x20 into '?' so that a refused name can be shown in the log; a null
// string gives an empty one.
std::string ShownRequestText(CString const& text)
{
    std::string out(text.c_str() ? text.c_str() : "");
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20)
            c = '?';
    return out;
}

bool RequestNameFits(CString const& name)
{
    // Refuses empty names, names IsUNIXName rejects, and the path steps '.' and '..'.
    if (name.Empty() || !IsUNIXName(name.c_str()) || name == "." || name == "..") {
        GLogPrintf(kLogError,
                   "Name \xD2%s\xD3 cannot be sent to the CVS server [it holds a control character or \xD2/\xD3].",
                   ShownRequestText(name).c_str());
        return false;
    }
    return true;
}

void CCVSClientThread::PrepareSendRequests()
{
    FW_CHECK_MSG(mVInfBase, "!(mVInfBase)");
    Send("UseUnchanged\n");
}

bool CCVSClientThread::WrapupSendRequests()
{
    // The walk starts at the base with an empty prefix, so the base itself is sent as '.', and
    // with inherit on, so a selected folder carries all its descendants.
    bool ok = SendStatesArguments(mVInfBase, CString(""), false, true);
    if (!ok)
        return false;
    // After the walk, the last Directory sent may be a subfolder. This resets it to the base, with
    // the base's repository line, before the command goes out.
    Send("Directory .\n");
    SendLine("", mVInfBase->CVSRoot() + "/" + mVInfBase->CVSRepository());
    return true;
}

bool CCVSClientThread::SendSandboxRequests(CCVSJob* job, char const* command)
{
    // Without a CVS folder to stand in there is nothing the server could
    // take the states relative to (a selection outside every CVS folder).
    if (!mVInfBase || !mVInfBase->IsCVSDir()) {
        GLogPrintf(kLogError, "The selection lies in no CVS folder; nothing was sent to CVS server \xD2%s\xD3.",
                   AskHost().c_str());
        return false;
    }
    PrepareSendRequests();
    // A job passed in is used instead of the thread's own. Its lines are sent in order until
    // AskLine gives a null string.
    CCVSJob* lines = job ? job : mJob.get();
    if (lines)
        for (int i = 0; !lines->AskLine(i).IsNull(); ++i)
            Send(lines->AskLine(i));
    if (!WrapupSendRequests())
        return false;
    if (command)
        Send(command);
    else
        SendCommand();
    return true;
}

void CCVSClientThread::SendArgument(CCVSVInfTree* node, CString const& path, bool whole)
{
    // For folders, `path` is already the full local path; for files, the prefix ends in '/' or is
    // empty, and the node's name is appended.
    if (whole)
        SendLine("Argument ", path);
    else
        SendLine("Argument ", path + node->mName);
}

bool CCVSClientThread::LostFile(CCVSVInfTree* node)
{
    return node->mLost != 0 && node->InCVS();
}

bool CCVSClientThread::ModifiedFile(CCVSVInfTree* node)
{
    return node->IsModified();
}

bool CCVSClientThread::SendFileInfo(CCVSVInfTree* node, CString const& prefix, bool sendAll)
{
    // The entry goes out piece by piece: "Entry /name/revision/conflict/options/tag".
    CString const* const fields[5] = {&node->mName, &node->mRevision, &node->mConflict, &node->mOptions,
                                      &node->mTag};
    std::string_view parts[5];
    for (int i = 0; i < 5; ++i) {
        if (HasControlByte(*fields[i])) {
            GLogPrintf(kLogError,
                       "The entry of file \xD2%s\xD3 cannot be sent to the CVS server [it holds a control "
                       "character].",
                       ShownRequestText(prefix + node->mName).c_str());
            return false;
        }
        parts[i] = fields[i]->c_str() ? fields[i]->c_str() : "";
    }
    // An Argument is sent only for a node that is selected itself, not for one that takes part
    // only through an ancestor's sendAll.
    if (!sendAll && node->mSelected)
        SendArgument(node, prefix, false);
    SendPieces({"Entry /", parts[0], "/", parts[1], "/", parts[2], "/", parts[3], "/", parts[4], "\n"});
    // A lost file sends only its Entry, with neither Modified nor Unchanged.
    if (LostFile(node))
        return true;
    if (ModifiedFile(node))
        return SendModified(node);
    SendLine("Unchanged ", node->mName);
    return true;
}

bool CCVSClientThread::SendStatesArguments(CCVSVInfTree* node, CString const& prefix, bool sendAll, bool inherit)
{
    if (!FW_CHECK_MSG(node, "!(inVInf)"))
        return false;
    // A node takes part when it is selected itself or is covered by an ancestor's selection.
    bool const takesPart = sendAll || node->mSelected != 0;

    if (!node->InCVS()) {
        // A folder outside CVS is passed over with all it holds.
        if (node->IsDir() || !takesPart)
            return true;
        if (!RequestNameFits(node->mName))
            return false;
        SendLine("Questionable ", node->mName);
        return true;
    }

    if (!node->IsDir()) {
        if (!takesPart)
            return true;
        // A walk over thousands of files lets the windows have their turn
        // (and hears a Stop).
        if (!UpdateYieldAndCheckAbort())
            return false;
        if (!FW_CHECK_MSG(!prefix.Empty(), "!(!inLocalFolderPrefix.Empty())"))
            return false;
        if (!RequestNameFits(node->mName))
            return false;
        // For example, prefix "." gives "" and the argument "foo.c", while prefix "src" gives
        // "src/" and the argument "src/foo.c".
        CString const localPrefix = prefix == "." ? CString("") : prefix + "/";
        return SendFileInfo(node, localPrefix, sendAll);
    }

    CString localPath;
    // An empty prefix marks the root of the walk, which is '.'. A child of '.' is sent by its bare
    // name ("src"), and deeper folders are joined with '/' ("src/lib").
    if (prefix.Empty())
        localPath = ".";
    else if (!RequestNameFits(node->mName))
        return false;
    else if (prefix == ".")
        localPath = node->mName;
    else
        localPath = prefix + "/" + node->mName;
    if (!RequestFolderFields(node, localPath))
        return false;

    // The root folder itself is never sent as an argument.
    if (!sendAll && node->mSelected && localPath != ".")
        SendArgument(node, localPath, true);
    SendLine("Directory ", localPath);
    SendLine("", node->CVSRoot() + "/" + node->CVSRepository());
    if (node->Contents()->mStatic)
        Send("Static-directory\n");
    if (!node->mTag.Empty())
        SendLine("Sticky ", node->mTag);

    // With inherit on, a selected folder makes every descendant take part. Without it, only the
    // direct children of a selected folder do, and a grandchild takes part only if its own parent
    // is selected.
    bool const childSendAll = inherit ? (sendAll || node->mSelected != 0) : node->mSelected != 0;
    TPtrArray<CCVSVInfTree>& children = node->Contents()->mChildren;
    // Files go first, then subfolders, because a file's Entry relates to the latest Directory
    // line, and a subfolder's Directory line would replace this folder's.
    for (bool folders : {false, true})
        for (int i = 0; i < children.Count(); ++i) {
            CCVSVInfTree* child = children[i];
            if (child->IsDir() != folders)
                continue;
            // Any refusal stops the whole walk, and SendSandboxRequests then sends no command.
            if (!SendStatesArguments(child, localPath, childSendAll, inherit))
                return false;
        }
    return true;
}
