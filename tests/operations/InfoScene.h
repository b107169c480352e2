#pragma once
// Sessions on real checkouts of the test server's modules: the command-line
// client checks a module out, fw-adopt turns the checkout into a sandbox, and
// the session runs the operations' commands on a selection.

#include <filesystem>
#include <string>

#include "CvsRig.h"
#include "SessionScene.h"
#include "operations/SessionCommands.h"
#include "platform/MainLoop.h"
#include "session/SessionCommandTable.h"

namespace fwtest {

class InfoScene : public SessionScene {
protected:
    void SetUp() override
    {
        SessionScene::SetUp();
        EnterSessionCommands(mTable);
    }

    // Checks `module` out into the scratch folder (as `folder`) and makes a
    // sandbox of it. Empty on failure.
    std::string CheckOut(std::string const& module, std::string const& folder)
    {
        std::string out;
        if (mRig.Cvs({"checkout", "-d", folder, module}, mScratch.Path(), &out) != 0) {
            ADD_FAILURE() << out;
            return {};
        }
        std::string const top = P(folder);
        if (std::system(("'" + std::string(FW_ADOPT) + "' '" + top + "'").c_str()) != 0) {
            ADD_FAILURE() << "fw-adopt failed";
            return {};
        }
        return top;
    }

    // Opens the sandbox with a profile for its local root.
    CCVSSession* OpenSandbox(std::string const& top)
    {
        if (mHost.profiles.Count() == 0) {
            auto* p = new CLoginProfile;
            p->SetDescription("local");
            p->SetLoginMethod(kLoginLocal);
            p->SetRoot(mRig.Repo().c_str());
            p->SetPasswordMode(kPasswordNone);
            mHost.profiles.append(p);
        }
        CCVSSession* s = Open(top);
        if (s)
            s->SetCommandTable(&mTable);
        return s;
    }

    // Runs the command on the selection (paths relative to the sandbox; ""
    // is the sandbox folder) and waits for its end.
    bool Run(CCVSSession* s, long command, std::vector<std::string> const& selection)
    {
        FaceOf(s).selected = selection;
        if (!s->ObeyCommand(command, nullptr))
            return false;
        return mLoop.RunUntil([s] { return s->HasNoThreads(); }, std::chrono::seconds(120));
    }

    // No message above `level` was logged.
    void ExpectNoMessageAbove(short level)
    {
        for (unsigned long i = 0; i < mConsole.Count(); ++i) {
            short l = 0;
            mConsole.AskEntry(i, &l);
            EXPECT_LE(l, level) << mConsole.EntryText(i);
        }
    }

    // Runs the command-line client in the folder; its output on failure.
    void Cvs(std::vector<std::string> const& args, std::string const& cwd)
    {
        std::string out;
        ASSERT_EQ(mRig.Cvs(args, cwd, &out), 0) << out;
    }

    CvsRig& mRig = CvsRig::Shared();
    CSessionCommandTable mTable;
    CHeadlessMainLoop mLoop;
};

// A document line as text.
template <class Doc>
std::string LineString(Doc const& doc, unsigned long i)
{
    unsigned char const* t = doc.LineText(i);
    return t ? std::string(reinterpret_cast<char const*>(t + 1), t[0]) : std::string();
}

} // namespace fwtest
