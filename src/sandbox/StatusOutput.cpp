/*
 * Turns status command output into needs-update marks on sandbox file nodes. StatusNeedsUpdate
 * reads the status word of a "File:" line, and DissectRepositoryPathLine splits a repository line
 * into a revision, a folder relative to the root and a file name. At construction
 * CStatusOutputReader builds a sorted index of the sandbox's CVS folders. Line keeps the flag from
 * each "File:" line and applies it when the next repository line names a file found through that
 * index, so the two lines must arrive in that order.
 */
#include "sandbox/StatusOutput.h"

#include "foundation/TextUtils.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kRepositoryLine = "   Repository revision:";

} // namespace

bool StatusNeedsUpdate(char const* line)
{
    if (!line)
        return false;
    // Example: "File: a.c \tStatus: Needs Patch" leaves "Needs Patch" after the last colon and one
    // space, which gives true. A line with no colon is judged as a whole.
    char const* colon = std::strrchr(line, ':');
    std::string_view status = colon ? colon + 1 : line;
    if (status.starts_with(' '))
        status.remove_prefix(1);
    return status != "Up-to-date" && status != "Locally Modified";
}

bool DissectRepositoryPathLine(char const* text, CString const& root, SStatusRepositoryFile& out)
{
    if (!text)
        return false;
    std::string_view line(text);
    if (!line.starts_with(kRepositoryLine))
        return false;
    line.remove_prefix(kRepositoryLine.size());
    if (!line.starts_with('\t'))
        return false;
    line.remove_prefix(1);
    if (line.starts_with("No revision control file"))
        return false;
    const size_t end = line.find_first_of(" \t");
    // An end of 0 means nothing comes before the first blank; npos means no path follows the
    // revision.
    if (end == 0 || end == std::string_view::npos)
        return false;
    const std::string revision(line.substr(0, end));
    line.remove_prefix(end);
    // find_first_not_of gives npos on an all-blank rest, and min turns that into an empty view,
    // which the ",v" check then rejects.
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (!line.ends_with(",v") || line.size() <= 2)
        return false;
    line.remove_suffix(2);

    std::string_view base(root.IsNull() ? "" : root.c_str());
    while (base.size() > 1 && base.ends_with('/'))
        base.remove_suffix(1);
    if (line.starts_with('/')) {
        // The root's trailing slashes are trimmed, so "/root/" becomes "/root". An absolute path
        // must then continue with "/" right after the root, so "/rootx/a.c,v" is rejected.
        if (base.empty() || !line.starts_with(base) || line.size() <= base.size() || line[base.size()] != '/')
            return false;
        line.remove_prefix(base.size() + 1);
    }
    if (line.empty())
        return false;
    CString dir, name;
    SplitPath(CString(line.data(), int(line.size())), dir, name);
    if (name.Empty())
        return false;
    std::string folder(dir.IsNull() ? "" : dir.c_str());
    if (folder.ends_with('/'))
        folder.pop_back();
    // Example: "/root/mod/Attic/a.c,v" under root "/root" gives folder "mod" and name "a.c"; a
    // file directly in the root's Attic gets an empty folder.
    if (folder == "Attic")
        folder.clear();
    else if (folder.ends_with("/Attic"))
        folder.resize(folder.size() - 6);
    out.mRevision = revision.c_str();
    out.mFolder = folder.c_str();
    out.mName = name;
    return true;
}

CStatusOutputReader::CStatusOutputReader(CCVSVInfTree* top, CString const& root) : mRoot(root)
{
    if (top)
        CollectRepoDirs(top);
}

void CStatusOutputReader::CollectRepoDirs(CCVSVInfTree* folder)
{
    if (!folder->IsDir())
        return;
    if (folder->IsCVSDir())
        mFolders.insert(new CCVSVInfDirAndRepoDir(folder));
    for (CCVSVInfTree* child : folder->Contents()->mChildren)
        CollectRepoDirs(child);
}

CCVSVInfTree* CStatusOutputReader::Line(char const* line)
{
    if (!line)
        return nullptr;
    if (std::strncmp(line, "File:", 5) == 0) {
        mNeedsUpdate = StatusNeedsUpdate(line);
        return nullptr;
    }
    SStatusRepositoryFile file;
    if (!DissectRepositoryPathLine(line, mRoot, file))
        return nullptr;
    // The revision is recorded even when the folder turns out not to be in the sandbox.
    mRecentRevision = file.mRevision;
    CCVSVInfDirAndRepoDir key(file.mFolder);
    const int at = mFolders.find(&key);
    mRecentParentFolderNode = at >= 0 ? mFolders[at]->mNode : nullptr;
    if (!mRecentParentFolderNode)
        return nullptr;
    CCVSVInfTree* node = mRecentParentFolderNode->FindFile(file.mName);
    // Only a file directly inside the indexed folder is marked; a folder or a match at a deeper
    // level returns null.
    if (!node || node->IsDir() || node->mParent != mRecentParentFolderNode)
        return nullptr;
    node->TellNeedsUpdate(mNeedsUpdate);
    (void)mRecentParentFolderNode->MarkCVSFileDirty(file.mName, false);
    return node;
}
