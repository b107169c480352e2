// The session's client thread against the real cvs server (local method):
// it works on the session's tree with the sandbox's connection, counts in
// the session's breaker and has the session refresh as it ends.

#include <gtest/gtest.h>

#include "CvsRig.h"
#include "SessionScene.h"
#include "engine/CVSJob.h"
#include "platform/MainLoop.h"
#include "session/CVSClientSessThread.h"

using namespace fwtest;

namespace {

class CNoopThread : public CCVSClientSessThread {
public:
    CNoopThread(CCVSSession* s, CLoginProfile const& p, short viewKind) : CCVSClientSessThread(s, new CCVSJob, p)
    {
        mViewUpdateKind = viewKind;
    }
    void SendCommand() override { Send("noop\n"); }
};

class SessionThreadTest : public SessionScene {
protected:
    CHeadlessMainLoop mLoop;
};

TEST_F(SessionThreadTest, TheThreadUsesTheSandboxAndRefreshesTheSessionAtItsEnd)
{
    CvsRig& rig = CvsRig::Shared();
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    ASSERT_TRUE(rig.AddModule("sessmod", {{"a.c", "a\n"}}));
    CSandboxBuilder b(P("sb"), {.root = rig.Repo(), .user = "", .host = "", .port = 0, .module = "sessmod"});
    b.File("a.c", "a\n");
    b.Write();
    CCVSSession* s = Open(P("sb"));
    ASSERT_NE(s, nullptr);
    CFakeFace& face = FaceOf(s);

    // The profile's root is not the sandbox's: the thread must not use it.
    CLoginProfile profile;
    profile.SetLoginMethod(kLoginLocal);
    profile.SetRoot("/nowhere");
    profile.SetPasswordMode(kPasswordNone);
    for (int round = 0; round < 3; ++round) {
        bool const rescanAsked = round == 1;
        s->Top()->mSelected = 1;
        int const rescans = face.rescans;
        int const status = face.statusChanges;
        auto* t = new CNoopThread(
            s, profile, round == 2 ? CCVSClientSessThread::kViewRescan : CCVSClientSessThread::kViewStatusOnly);
        EXPECT_EQ(s->RunningThreads(), 1);
        t->Resume();
        if (rescanAsked) {
            EXPECT_TRUE(s->RebuildView()); // waits for the end
        }
        ASSERT_TRUE(mLoop.RunUntil([s] { return s->HasNoThreads(); }, std::chrono::seconds(60)));
        EXPECT_EQ(face.rescans, rescans + (round == 0 ? 0 : 1)) << round;
        EXPECT_GT(face.statusChanges, status);
        EXPECT_FALSE(s->RebuildPending());
        for (unsigned long i = 0; i < mConsole.Count(); ++i) {
            short level = 0;
            mConsole.AskEntry(i, &level);
            EXPECT_LT(level, kLogError) << mConsole.EntryText(i);
        }
    }
}

} // namespace
