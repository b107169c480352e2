// fw_op_driver: runs one operation of the program in a process of its own,
// the way the application runs it (the client thread beside a main loop, a
// session with its commands for a sandbox), for tests that kill the process
// or take its disk away in the middle.
//
//   fw_op_driver PROFILE checkout DEST MODULE     checks MODULE out into DEST
//   fw_op_driver PROFILE update SANDBOX            updates the whole sandbox
//   fw_op_driver PROFILE commit SANDBOX MESSAGE    commits the whole sandbox
//
// PROFILE is "--local ROOT" or "--pserver HOST PORT ROOT USER PASSWORD".
// Every log entry is written to standard output as it is made ("LEVEL text"),
// with "ENDED" at the end of the operation. Exit status: 0 when the operation
// ended, 2 for bad arguments, 3 when it did not end within two minutes.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/CVSThreadBreaker.h"
#include "foundation/CommandNumbers.h"
#include "foundation/Log.h"
#include "operations/CVSCheckout.h"
#include "operations/ChangeCommands.h"
#include "operations/CheckoutOptions.h"
#include "operations/SessionCommands.h"
#include "operations/UpdateOptions.h"
#include "platform/MainLoop.h"
#include "sandbox/Scan.h"
#include "session/CVSSession.h"
#include "session/SessionCommandTable.h"
#include "session/SessionFace.h"
#include "session/SessionHost.h"

namespace {

// Writes every entry as it is made, so that a killed driver has told what it
// got to.
class CPrintingConsole : public CConsoleListener {
public:
    explicit CPrintingConsole(CConsole& console) : mConsole(console) { console.SetListener(this); }
    ~CPrintingConsole() override { mConsole.SetListener(nullptr); }
    void LinesChanged(unsigned long) override { Print(); }
    void Refresh() override { Print(); }
    void StatusChanged(unsigned char const*) override {}

private:
    void Print()
    {
        for (; mPrinted < mConsole.Count(); ++mPrinted) {
            short level = 0;
            mConsole.AskEntry(mPrinted, &level);
            std::printf("%d %s\n", level, mConsole.EntryText(mPrinted).c_str());
        }
        std::fflush(stdout);
    }

    CConsole& mConsole;
    unsigned long mPrinted = 0;
};

// The window: the whole sandbox is selected.
class CWholeSandbox : public CSessionFace {
public:
    explicit CWholeSandbox(CCVSSession& s) : mSession(&s) { s.SetFace(this); }
    ~CWholeSandbox() override
    {
        if (mSession)
            mSession->SetFace(nullptr);
    }
    std::vector<CCVSVInfTree*> SelectedNodes() const override
    {
        if (!mSession || !mSession->Top())
            return {};
        return {mSession->Top()};
    }
    void Refill(bool) override {}
    void StatusChanged() override {}
    void ExposeAndSelect(CCVSVInfTree*) override {}
    void BringToFront() override {}
    void SessionGone() override { mSession = nullptr; }

private:
    CCVSSession* mSession;
};

class CHost : public CSessionHost {
public:
    explicit CHost(CLoginProfile const& p) : mProfiles(kPArrOwning) { mProfiles.append(new CLoginProfile(p)); }
    CLoginProfileList& Profiles() override { return mProfiles; }
    bool PromptConnectionOrPassword(unsigned short index, bool, bool) override { return index < mProfiles.Count(); }
    bool ConfirmTrash() const override { return false; }
    bool RerootDialog(CCVSSession&, unsigned short&) override { return false; }
    bool FilterDialog(CCVSVInfFilter&) override { return false; }
    void OpenItems(std::vector<std::string> const&) override {}
    void RevealItem(std::string const&) override {}

private:
    CLoginProfileList mProfiles;
};

class CCommitDialogs : public CChangeDialogs {
public:
    explicit CCommitDialogs(std::string message) : mMessage(std::move(message)) {}
    bool CommitDialog(CCVSSession&, SCommitChoice& choice) override
    {
        choice.message = mMessage;
        return true;
    }
    bool AddDialog(CCVSSession&, SAddChoice&) override { return false; }
    bool RemoveDialog(CCVSSession&, bool&) override { return false; }

private:
    std::string mMessage;
};

int Usage()
{
    std::fprintf(stderr, "usage: fw_op_driver (--local ROOT | --pserver HOST PORT ROOT USER PASSWORD)\n"
                         "                    (checkout DEST MODULE | update SANDBOX | commit SANDBOX MESSAGE)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> a(argv + 1, argv + argc);
    CLoginProfile profile;
    profile.SetDescription("driver");
    profile.SetTimeOut(20);
    size_t at = 0;
    if (a.size() >= 2 && a[0] == "--local") {
        profile.SetLoginMethod(kLoginLocal);
        profile.SetRoot(a[1].c_str());
        profile.SetPasswordMode(kPasswordNone);
        at = 2;
    } else if (a.size() >= 6 && a[0] == "--pserver") {
        profile.SetLoginMethod(kLoginPserver);
        profile.SetHost(a[1].c_str());
        profile.SetUseDefaultPort(false);
        profile.SetPort(static_cast<unsigned short>(std::atoi(a[2].c_str())));
        profile.SetRoot(a[3].c_str());
        profile.SetUser(a[4].c_str());
        profile.SetPasswordMode(kPasswordPrefs);
        profile.SetPassword(a[5].c_str());
        at = 6;
    } else {
        return Usage();
    }
    if (a.size() < at + 2)
        return Usage();
    std::string const op = a[at];

    CHeadlessMainLoop loop; // first: this thread is the main thread
    CConsole console;
    CPrintingConsole printing(console);
    gConsoleP = &console;
    CScriptedAlertSink alerts(1);
    StAlertSink alertScope(&alerts);
    CSandboxDiskHooks hooks;
    SetVInfTreeHooks(&hooks);
    CHost host(profile);
    CCVSSession::SetHost(&host);
    EnterSessionCommands(SessionCommands());
    // Updates create the folders that are new in the repository, as the
    // preference the users keep on does.
    UpdateHooks().cvsOption = [](unsigned short option) { return option == 1; };
    auto const limit = std::chrono::minutes(2);

    bool ended = false;
    if (op == "checkout" && a.size() == at + 3) {
        SCheckoutChoice c;
        c.module = a[at + 2];
        c.destination = a[at + 1];
        CCVSThreadBreaker breaker;
        (new CCVSCheckout(MakeCheckoutJob(c).release(), profile, c.destination, &breaker))->Resume();
        ended = loop.RunUntil([&] { return breaker.HasNoThreads(); }, limit);
    } else if ((op == "update" && a.size() == at + 2) || (op == "commit" && a.size() == at + 3)) {
        CCommitDialogs dialogs(op == "commit" ? a[at + 2] : std::string());
        SetChangeDialogs(&dialogs);
        std::unique_ptr<CWholeSandbox> face;
        CCVSSession* s = CCVSSession::OpenItem(
            a[at + 1], nullptr, [&](CCVSSession& opened) { face = std::make_unique<CWholeSandbox>(opened); });
        if (!s) {
            std::printf("NOT OPENED\n");
            return 1;
        }
        s->ObeyCommand(op == "commit" ? kCmdCommit : kCmdUpdate, nullptr);
        ended = loop.RunUntil([s] { return s->HasNoThreads(); }, limit);
        delete s;
        SetChangeDialogs(nullptr);
    } else {
        return Usage();
    }
    std::printf(ended ? "ENDED\n" : "DID NOT END\n");
    std::fflush(stdout);
    CCVSSession::SetHost(nullptr);
    gConsoleP = nullptr;
    return ended ? 0 : 3;
}
