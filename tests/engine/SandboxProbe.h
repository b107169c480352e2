#pragma once
// A sandbox on disk made the way the program makes one (folders and entries
// recorded through the tree's edits, saved as information files, read back
// by a scan), and a client thread that describes a selection of it to a
// server as a session's thread does.

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "CvsRig.h"
#include "ThreadScene.h"
#include "engine/CVSClientThread.h"
#include "engine/CVSJob.h"
#include "platform/MacFiles.h"
#include "sandbox/CVSVInfTree.h"
#include "sandbox/Scan.h"

namespace fwtest {

struct SSandboxFile {
    enum EState { kUnchanged, kModified, kLost, kNotInCVS };
    std::string path; // below the sandbox folder: "sub/a.c"
    std::string contents;
    EState state = kUnchanged;
    std::string revision = "1.1";
    std::string options;
    char storage = 'd';
};

struct SSandboxFolder {
    std::string path;       // below the sandbox folder; "" is the folder itself
    std::string repository; // "" for a folder outside CVS
    bool isStatic = false;
    std::string tag;
};

// The Mac modification date of the item at `path` (0 when it cannot be read).
inline unsigned long MacModDate(std::string const& path)
{
    FSSpec spec;
    SCatInfo info;
    if (FSMakeFSSpecFromPath(path, &spec) != noErr || FSpGetCatInfo(spec, &info) != noErr)
        return 0;
    return info.modDate;
}

// Writes the sandbox folder `dir`/top with its information files and returns
// the scanned tree (a root "_" with the sandbox folder as its child), or null.
// Files get mode 0644.
inline std::unique_ptr<CCVSVInfTree> MakeSandbox(std::string const& dir, std::string const& root,
                                                 std::vector<SSandboxFolder> const& folders,
                                                 std::vector<SSandboxFile> const& files)
{
    std::string const top = dir + "/top";
    for (auto const& f : folders)
        if (::mkdir((top + (f.path.empty() ? "" : "/" + f.path)).c_str(), 0755) != 0)
            return nullptr;
    for (auto const& f : files) {
        if (f.state == SSandboxFile::kLost)
            continue;
        std::string const path = top + "/" + f.path;
        if (!WriteFile(path, f.contents) || ::chmod(path.c_str(), 0644) != 0)
            return nullptr;
    }

    CSandboxDiskHooks hooks;
    CVInfTreeHooks* old = SetVInfTreeHooks(&hooks);
    bool ok = false;
    {
        CCVSVInfTree builder(CString("_"), nullptr);
        int16_t vRefNum = 0;
        int32_t dirID = 0;
        if (GetDirIDFromPath(dir, &vRefNum, &dirID) == noErr) {
            builder.SetMacFolder(vRefNum, dirID);
            ok = true;
            for (auto const& f : folders) {
                if (f.repository.empty())
                    continue;
                CString const path = ("top" + (f.path.empty() ? "" : "/" + f.path)).c_str();
                ok = ok && builder.Mkdir(path, f.repository.c_str(), root.c_str(), "", "", 0) == 0;
                if (f.isStatic)
                    ok = ok && builder.SetStatic(path, true) == 0;
                if (!f.tag.empty())
                    ok = ok && builder.TagFileOrDir(path, f.tag.c_str()) == 0;
            }
            for (auto const& f : files) {
                if (f.state == SSandboxFile::kNotInCVS)
                    continue;
                unsigned long date = f.state == SSandboxFile::kLost ? 5 : MacModDate(top + "/" + f.path);
                if (f.state == SSandboxFile::kModified)
                    date -= 10;
                char const storage[2] = {f.storage, 0};
                ok = ok && builder.AddCVSInfoFile(("top/" + f.path).c_str(), storage, f.revision.c_str(), "",
                                                  f.options.c_str(), "", "", date, false, 0, false, nullptr) == 0;
            }
            if (ok)
                builder.FindFile("top")->SaveDir(true, false);
            else
                ADD_FAILURE() << "the sandbox tree could not be built (errno " << errno << ")";
        }
    }
    std::unique_ptr<CCVSVInfTree> tree;
    if (ok) {
        bool scanned = false;
        tree.reset(NewSandboxTree(top, scanned));
        if (!scanned) {
            ADD_FAILURE() << "the sandbox could not be scanned";
            tree.reset();
        }
    }
    SetVInfTreeHooks(old);
    return tree;
}

// A session's thread in miniature: it works on a sandbox tree it does not
// own, sends the states of the selection and `command`, and records the
// entries the server checks in.
class CSandboxProbe : public CCVSClientThread {
public:
    CSandboxProbe(CCVSJob* job, CLoginProfile const& profile, CCVSThreadBreaker* breaker, CCVSVInfTree* tree,
                  std::string command)
        : CCVSClientThread(job, profile, "", breaker), mCommand(std::move(command))
    {
        breaker->WaitForThread();
        UseTree(tree);
    }
    ~CSandboxProbe() override { Breaker()->ThreadFinished(); }

    bool SendRequests(CCVSJob* job, char* command) override
    {
        if (SendSandboxRequests(job, command))
            return true;
        if (!mCommandDespiteFailure)
            return false;
        // Shows what the server makes of the stream the failed send left.
        SendCommand();
        return true;
    }
    void SendCommand() override { Send(mCommand.c_str()); }
    bool HaveSession() const override { return true; }
    CString AskRoot() override { return LoginProfile().Root(); }
    CString AskUser() override { return LoginProfile().User(); }
    CString AskPassword() override { return LoginProfile().Password(); }
    CString AskHost() override { return LoginProfile().Host(); }
    unsigned short AskPort() override { return LoginProfile().Port(); }

    // Sends the command even when the states could not all be sent.
    bool mCommandDespiteFailure = false;
    // Where the entries of "Checked-in" go (the thread is gone when they are read).
    std::vector<std::string>* mCheckedIn = nullptr;

protected:
    bool ProcessSingleResponse(CString const& name, CString const& args) override
    {
        if (name != "Checked-in" || !mCheckedIn)
            return CCVSClientThread::ProcessSingleResponse(name, args);
        CString localPath, repositoryDir;
        bool const ok = BuildPathName(args, localPath, repositoryDir, EPathKind::kFile);
        CString const entry = ReceiveProtocolLine();
        mCheckedIn->push_back(entry.c_str());
        if (ok)
            CheckedinOrNewentry(localPath, repositoryDir, entry, true);
        return false;
    }

private:
    std::string mCommand;
};

} // namespace fwtest
