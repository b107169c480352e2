/*
 * Sets up a gtest fixture that swaps the program's global console, alert sink, tree disk hooks,
 * session host and XDG_DATA_HOME for per-test objects in SetUp, saving the old values and putting
 * them back in TearDown. CFakeFace attaches itself to a session when constructed. On each
 * SelectedNodes call it resolves its path strings against whatever tree the session currently has,
 * and it counts the refills, status changes and front requests the session sends it. CFakeHost
 * answers the session's questions from public fields that a test sets beforehand. Open hands the
 * session a factory that makes one CFakeFace per new session, kept in mFaces. FaceOf casts back to
 * CFakeFace, so it holds only for sessions opened that way.
 */
#pragma once
// What a session test needs around it: a scratch sandbox, the log and a
// scripted alert sink, the tree's disk hooks, the freedesktop Trash in the
// scratch folder, and stand-ins for the window (a selection by path) and the
// application (profiles and the answers of its dialogs).

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "SandboxBuilder.h"
#include "ScratchFolder.h"
#include "foundation/Log.h"
#include "sandbox/CVSVInfTree.h"
#include "sandbox/Scan.h"
#include "session/CVSSession.h"

namespace fwtest {

// The window: remembers the selection as paths relative to the sandbox, so
// that it survives a rescan the way the real window's does.
class CFakeFace : public CSessionFace {
public:
    // Registers with the session at once, so the session has its face before Open returns; the
    // pointer is kept so the destructor can detach it again.
    explicit CFakeFace(CCVSSession& s) : mSession(&s) { s.SetFace(this); }
    ~CFakeFace() override
    {
        // mSession is null once SessionGone has run, so a face that outlives its session does not
        // call into it.
        if (mSession)
            mSession->SetFace(nullptr);
    }
    std::vector<CCVSVInfTree*> SelectedNodes() const override
    {
        std::vector<CCVSVInfTree*> out;
        // Without a session or a tree the selection is simply empty.
        if (!mSession || !mSession->Top())
            return out;
        for (auto const& p : selected) {
            // An empty path means the sandbox's own row (Top). Other paths are looked up afresh on
            // every call, so they are found again in a tree that a rescan replaced. Paths that are
            // not found are skipped: {"a.c", "gone.c"} gives one node.
            CCVSVInfTree* n = p.empty() ? mSession->Top() : mSession->Top()->FindFile(CString(p.c_str()));
            if (n)
                out.push_back(n);
        }
        return out;
    }
    // replaced true counts a rescan (a new tree), false only a redisplay; tests compare rescans
    // before and after a command.
    void Refill(bool replaced) override { (replaced ? rescans : redisplays)++; }
    void StatusChanged() override { ++statusChanges; }
    void ExposeAndSelect(CCVSVInfTree* node) override { exposed = node; }
    void BringToFront() override { ++fronted; }
    void SessionGone() override
    {
        gone = true;
        // Dropping the pointer keeps the destructor from calling SetFace on a session that is
        // being deleted; gone lets a test see that the session closed.
        mSession = nullptr;
    }
    void OpenResultWindow(SResultWindow& window) override { opened.push_back(window.title); }

    std::vector<std::string> selected;
    std::vector<std::string> opened; // the titles of the result windows asked for
    int rescans = 0, redisplays = 0, statusChanges = 0, fronted = 0;
    CCVSVInfTree* exposed = nullptr;
    bool gone = false;

private:
    CCVSSession* mSession;
};

class CFakeHost : public CSessionHost {
public:
    CFakeHost() : profiles(kPArrOwning) {}
    CLoginProfileList& Profiles() override { return profiles; }
    bool PromptConnectionOrPassword(unsigned short index, bool alwaysAsk, bool) override
    {
        ++prompts;
        // duringPrompt lets a test change the profile list while the dialog is open. The answer is
        // whether the index still lies in the list, so index 0 with an emptied list gives false.
        if (duringPrompt)
            duringPrompt();
        return index < profiles.Count();
    }
    bool ConfirmTrash() const override { return confirmTrash; }
    bool RerootDialog(CCVSSession& s, unsigned short& chosen) override
    {
        // Records the index the session preselected. A negative rerootChoice means Cancel and
        // leaves chosen untouched; otherwise chosen is overwritten without a range check, so a
        // test can feed an index such as 9 that is past the list.
        preselected = chosen;
        if (rerootChoice < 0)
            return false;
        chosen = static_cast<unsigned short>(rerootChoice);
        return true;
    }
    bool FilterDialog(CCVSVInfFilter&) override { return false; }
    void OpenItems(std::vector<std::string> const& paths) override { opened = paths; }
    void RevealItem(std::string const& path) override { revealed = path; }

    CLoginProfileList profiles;
    // What the login dialog does to the list meanwhile.
    std::function<void()> duringPrompt;
    bool confirmTrash = true;
    int rerootChoice = -1;
    int prompts = 0;
    // Stays 0xFFFF until RerootDialog runs, so a test can tell whether the dialog was reached.
    unsigned short preselected = 0xFFFF;
    std::vector<std::string> opened;
    std::string revealed;
};

class SessionScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mScratch.Ok());
        mOldConsole = gConsoleP;
        gConsoleP = &mConsole;
        mOldSink = SetAlertSink(&mAlerts);
        mOldHooks = SetVInfTreeHooks(&mHooks);
        CCVSSession::SetHost(&mHost);
        // Whether the variable existed is kept apart from its value, so TearDown can unset it
        // again when it was absent.
        char const* old = std::getenv("XDG_DATA_HOME");
        mOldData = old ? old : "";
        mHadData = old != nullptr;
        // Puts the freedesktop Trash under the scratch folder; the trash tests read it back from
        // data/Trash.
        setenv("XDG_DATA_HOME", (mScratch / "data").c_str(), 1);
    }
    void TearDown() override
    {
        // Deleting a session takes it out of Sessions(), so deleting back() each time empties the
        // list. This runs first, while the host, hooks and sink the sessions were opened with are
        // still installed.
        while (!CCVSSession::Sessions().empty())
            delete CCVSSession::Sessions().back();
        CCVSSession::SetHost(nullptr);
        SetVInfTreeHooks(mOldHooks);
        SetAlertSink(mOldSink);
        gConsoleP = mOldConsole;
        if (mHadData)
            setenv("XDG_DATA_HOME", mOldData.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

    // Every sandbox path in the tests is built here, relative to the scratch folder.
    std::string P(std::string const& rel) const { return mScratch / rel; }

    // The profile that serves the builder's default connection.
    void AddMatchingProfile(std::string const& description = "main")
    {
        // Appended at the end, so its index equals the number of profiles that were in the list
        // before the call.
        auto* p = new CLoginProfile;
        p->SetDescription(description.c_str());
        p->SetHost("h");
        p->SetUser("u");
        p->SetRoot("/cvs");
        p->SetPassword("pw");
        mHost.profiles.append(p);
    }

    CCVSSession* Open(std::string const& path)
    {
        // The lambda runs only when a new session is created. Reopening an item of an already open
        // sandbox therefore adds no face, and a refused folder returns null and adds none.
        return CCVSSession::OpenItem(path, nullptr,
                                     [this](CCVSSession& s) { mFaces.push_back(std::make_unique<CFakeFace>(s)); });
    }
    CFakeFace& FaceOf(CCVSSession* s) { return *static_cast<CFakeFace*>(s->Face()); }

    // The text of the latest alert shown, or an empty string when none has been shown.
    std::string LastAlert() const { return mAlerts.Shown().empty() ? std::string() : mAlerts.Shown().back().second; }

    CScratchFolder mScratch{"fw-session"};
    CConsole mConsole;
    CScriptedAlertSink mAlerts{1};
    CSandboxDiskHooks mHooks;
    CFakeHost mHost;
    std::vector<std::unique_ptr<CFakeFace>> mFaces;

private:
    CConsole* mOldConsole = nullptr;
    CAlertSink* mOldSink = nullptr;
    CVInfTreeHooks* mOldHooks = nullptr;
    std::string mOldData;
    bool mHadData = false;
};

} // namespace fwtest
