// The option forms of log, status and annotate and the watch and edit/unedit
// dialogs: the request lines a choice becomes, and what the real server
// makes of them when the commands run on a sandbox with a scripted dialog.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "InfoScene.h"
#include "documents/AnnotationBozo.h"
#include "documents/LogBozo.h"
#include "engine/CVSJob.h"
#include "foundation/CommandNumbers.h"
#include "operations/InfoOptions.h"
#include "sandbox/WatchersEditors.h"

using namespace fwtest;

namespace {

// Collects the job's request lines in order as plain strings, so whole sequences can be compared
// with one EXPECT_EQ. A null job gives an empty vector, because the loop condition tests job
// before calling UsedLines.
std::vector<std::string> LinesOf(CCVSJob const* job)
{
    std::vector<std::string> out;
    for (int i = 0; job && i < job->UsedLines(); ++i)
        out.emplace_back(job->AskLine(i).c_str());
    return out;
}

using Lines = std::vector<std::string>;

// Each choice is turned into a job by its Make function, and the job's lines are compared with the
// expected request lines. Defaults produce no lines for log and annotate, "-v" for status, and all
// three "-a" actions for watch.
TEST(InfoOptions, JobLinesOfTheChoices)
{
    SLogChoice log;
    log.recursive = false;
    log.tags = false;
    log.comments = false;
    // The blanks around the range are expected to be cut, so " 1.2:1.4 " is sent as "Argument
    // -r1.2:1.4". The date and user values are glued to their options the same way.
    log.revisions = " 1.2:1.4 ";
    log.dates = "2026-01-01<2026-02-01";
    log.users = "anne,bob";
    // A date revision is expected as "-D" and the date in two separate Arguments, and a tag as
    // "-r" and its name. recentIfMissing adds "-f", and recursive=false adds "-l".
    SAnnotateChoice byDate;
    byDate.revision = "2026-01-01 12:00";
    byDate.byDate = true;
    byDate.recursive = false;
    byDate.recentIfMissing = true;
    SAnnotateChoice byTag;
    byTag.revision = "rel1";
    // Removing with only commit chosen, not recursive, is expected as "-l -a commit". The remove
    // verb itself is not among this job's lines.
    SWatchChoice commitOnly{
        .action = EWatchAction::kRemove, .edit = false, .unedit = false, .commit = true, .recursive = false};
    // Adding with no action chosen must still send an action, the single "-a none", rather than
    // nothing.
    SWatchChoice none{.action = EWatchAction::kAdd, .edit = false, .unedit = false, .commit = false};
    // The on action is expected to carry no "-a" lines at all, only the "-l" from recursive=false.
    SWatchChoice on{.action = EWatchAction::kOn, .recursive = false};

    struct Case {
        char const* what;
        std::unique_ptr<CCVSJob> job;
        Lines lines;
    };
    Case const cases[] = {
        {"log defaults", MakeLogJob({}), {}},
        {"log: every option; values glued to their option, blanks around them cut",
         MakeLogJob(log),
         {"Argument -l\n", "Argument -N\n", "Argument -h\n", "Argument -r1.2:1.4\n",
          "Argument -d2026-01-01<2026-02-01\n", "Argument -wanne,bob\n"}},
        {"status defaults", MakeStatusJob({}), {"Argument -v\n"}},
        {"status without tags, not recursive", MakeStatusJob({.recursive = false, .tags = false}), {"Argument -l\n"}},
        {"annotate defaults", MakeAnnotateJob({}), {}},
        {"annotate by date",
         MakeAnnotateJob(byDate),
         {"Argument -l\n", "Argument -f\n", "Argument -D\n", "Argument 2026-01-01 12:00\n"}},
        {"annotate by tag", MakeAnnotateJob(byTag), {"Argument -r\n", "Argument rel1\n"}},
        {"annotate's log pass", MakeAnnotateLogJob(byDate), {"Argument -l\n"}},
        {"watch defaults: all three actions",
         MakeWatchJob({}),
         {"Argument -a\n", "Argument edit\n", "Argument -a\n", "Argument unedit\n", "Argument -a\n",
          "Argument commit\n"}},
        {"watch remove commit, not recursive",
         MakeWatchJob(commitOnly),
         {"Argument -l\n", "Argument -a\n", "Argument commit\n"}},
        {"watch add without any action", MakeWatchJob(none), {"Argument -a\n", "Argument none\n"}},
        {"watch on takes no actions", MakeWatchJob(on), {"Argument -l\n"}},
    };
    // SCOPED_TRACE puts the case's text into every failure message. ASSERT_NE stops at a null job,
    // whose LinesOf result would otherwise read as an empty list.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.job, nullptr);
        EXPECT_EQ(LinesOf(c.job.get()), c.lines);
    }
    // With withLog off, MakeAnnotateLogJob returns null, so annotate has no log pass. byDate keeps
    // the default and gets a log job holding just its "-l".
    SAnnotateChoice noLog;
    noLog.withLog = false;
    EXPECT_EQ(MakeAnnotateLogJob(noLog), nullptr);

    EXPECT_EQ(WatchSubcommand(EWatchAction::kOff), std::string("off"));
    // Edit and commit are expected as "EC", in that order. A remove action gives "" even though
    // the default fields are left as they are.
    EXPECT_EQ(EditWatches({.action = EWatchAction::kAdd, .edit = true, .unedit = false, .commit = true}), "EC");
    EXPECT_EQ(EditWatches({.action = EWatchAction::kRemove}), "");
    // These expectations fix WatchNotificationsEnabled's result for three argument pairs: remove
    // with true, remove with false, and on with false.
    EXPECT_FALSE(WatchNotificationsEnabled(EWatchAction::kRemove, true));
    EXPECT_TRUE(WatchNotificationsEnabled(EWatchAction::kRemove, false));
    EXPECT_FALSE(WatchNotificationsEnabled(EWatchAction::kOn, false));
}

// A text with a line break would put requests of its own on the wire: the
// job is refused and the user told.
TEST(InfoOptions, TextsThatWouldBreakARequestAreRefused)
{
    // StAlertSink sends alerts to the scripted sink for this scope, so the three refusals can be
    // counted and their texts read.
    CScriptedAlertSink alerts;
    StAlertSink sink(&alerts);
    SLogChoice log;
    // A newline in the users text would begin a new request line on the wire, so the whole job is
    // expected to be refused.
    log.users = "anne\nArgument -x";
    EXPECT_EQ(MakeLogJob(log), nullptr);
    SAnnotateChoice annotate;
    // The length 5 keeps the embedded NUL in the string. A plain literal would stop at "1.2" and
    // not test the NUL at all.
    annotate.revision = std::string("1.2\0x", 5);
    EXPECT_EQ(MakeAnnotateJob(annotate), nullptr);
    // A carriage return on its own is refused as well, not only a full line break.
    annotate.revision = "1.2\r";
    EXPECT_EQ(MakeAnnotateJob(annotate), nullptr);
    ASSERT_EQ(alerts.Shown().size(), 3u);
    // The alert is expected to show the refused text with its line break replaced by "?".
    EXPECT_NE(alerts.Shown()[0].second.find("anne?Argument -x"), std::string::npos) << alerts.Shown()[0].second;
}

class InfoOptionsTest : public InfoScene {
protected:
    // Resets InfoHooks to a default SInfoHooks, so dialog, output and tab hooks set by one test do
    // not carry into the next. This runs before the base TearDown.
    void TearDown() override
    {
        InfoHooks() = SInfoHooks();
        InfoScene::TearDown();
    }

    // A module with a.c at 1.1 to 1.3 (tagged rel1 at 1.2) and sub/b.c.
    std::string Prepare(std::string const& module)
    {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function. On
        // failure the function returns "", and callers ASSERT that the result is not empty.
        EXPECT_TRUE(mRig.Ok()) << mRig.Error();
        EXPECT_TRUE(mRig.AddModule(module, {{"a.c", "one\n"}, {"sub/b.c", "b\n"}}));
        std::string const work = CheckOut(module, module + "-work");
        if (work.empty())
            return {};
        // The work copy commits a.c as 1.2 ("one two"), tags it rel1, then commits 1.3 with three
        // lines. The last commit message holds a tab, which the log test uses to check tab
        // expansion.
        std::ofstream(work + "/a.c") << "one\ntwo\n";
        Cvs({"commit", "-m", "second", "a.c"}, work);
        Cvs({"tag", "rel1", "a.c"}, work);
        std::ofstream(work + "/a.c") << "one\ntwo\nthree\n";
        Cvs({"commit", "-m", "ab\tc", "a.c"}, work);
        // The sandbox is a second checkout. The "-work" folder stays free for committing changes
        // from outside, as the status test does.
        return CheckOut(module, module + "-sb");
    }

    // Loads the node's Spec(2) into a log document and keeps each line of type 3 that starts with
    // a digit, up to its first ';'. For example, "1.2; ..." gives "1.2". It is empty when there is
    // no node or no Spec(2).
    std::vector<std::string> LogRevisions(CCVSVInfTree* node)
    {
        std::vector<std::string> revisions;
        if (!node || !node->Spec(2))
            return revisions;
        CLogBozo doc(4, nullptr);
        doc.Load(*node->Spec(2));
        for (unsigned long i = 0; i < doc.NumLines(); ++i) {
            std::string const l = LineString(doc, i);
            if (doc.LineType(i) == 3 && !l.empty() && l[0] >= '0' && l[0] <= '9')
                revisions.push_back(l.substr(0, l.find(';')));
        }
        return revisions;
    }

    // True when any console entry contains the text anywhere within it.
    bool ConsoleHas(std::string const& text)
    {
        for (unsigned long i = 0; i < mConsole.Count(); ++i)
            if (mConsole.EntryText(i).find(text) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(InfoOptionsTest, LogWithOptionsShowsWhatTheDialogAskedFor)
{
    std::string const top = Prepare("optlog");
    ASSERT_FALSE(top.empty());
    CCVSSession* s = OpenSandbox(top);
    ASSERT_NE(s, nullptr) << LastAlert();

    SLogChoice next;
    int shown = 0;
    // The hook counts its calls and replaces the offered choice with next, so each run uses
    // whatever next holds at that moment.
    InfoHooks().logDialog = [&](CCVSSession&, SLogChoice& c) {
        ++shown;
        c = next;
        return true;
    };
    InfoHooks().rawOutput = [] { return true; };

    // The revisions of rel1 only, and not below the sandbox folder; the raw
    // output goes to the message log as it came.
    next.revisions = "rel1";
    next.recursive = false;
    // kCmdLog + 100 is the form that calls the dialog hook, and shown becomes 1. The selection ""
    // stands for the sandbox folder.
    ASSERT_TRUE(Run(s, kCmdLog + 100, {""}));
    EXPECT_EQ(shown, 1);
    ExpectNoMessageAbove(kLogNotable);
    EXPECT_EQ(LogRevisions(s->Top()->FindFile("a.c")), (std::vector<std::string>{"1.2"}));
    // Not recursive, so the file in sub gets no log document.
    EXPECT_EQ(s->Top()->FindFile("sub/b.c")->Spec(2), nullptr);
    EXPECT_TRUE(ConsoleHas("revision 1.2"));

    // The header only, with files without revisions skipped: no documents.
    next = {};
    next.comments = false;
    next.skipWithoutRevisions = true;
    ASSERT_TRUE(Run(s, kCmdLog + 100, {""}));
    EXPECT_EQ(s->Top()->FindFile("a.c")->Spec(2), nullptr);
    EXPECT_EQ(s->Top()->FindFile("sub/b.c")->Spec(2), nullptr);

    // The plain command asks nothing and logs everything of every file, its
    // tabs expanded to the preference's width.
    InfoHooks().tabWidth = [] { return static_cast<unsigned short>(8); };
    ASSERT_TRUE(Run(s, kCmdLog, {""}));
    // Plain kCmdLog does not call the dialog hook: shown stays at the 2 reached by the two dialog
    // runs.
    EXPECT_EQ(shown, 2);
    {
        CLogBozo doc(4, nullptr);
        doc.Load(*s->Top()->FindFile("a.c")->Spec(2));
        bool found = false;
        for (unsigned long i = 0; i < doc.NumLines(); ++i)
            found = found || LineString(doc, i) == "ab      c";
        EXPECT_TRUE(found);
    }
    // Every revision is listed newest first, including the import's 1.1.1.1.
    EXPECT_EQ(LogRevisions(s->Top()->FindFile("a.c")), (std::vector<std::string>{"1.3", "1.2", "1.1", "1.1.1.1"}));
    EXPECT_NE(s->Top()->FindFile("sub/b.c")->Spec(2), nullptr);

    // Cancel starts nothing.
    InfoHooks().logDialog = [](CCVSSession&, SLogChoice&) { return false; };
    FaceOf(s).selected = {""};
    // Checked straight after ObeyCommand with no waiting: a cancelled dialog must leave no thread
    // behind.
    s->ObeyCommand(kCmdLog + 100, nullptr);
    EXPECT_TRUE(s->HasNoThreads());
    EXPECT_NE(s->Top()->FindFile("sub/b.c")->Spec(2), nullptr) << "the earlier log stays";
}

TEST_F(InfoOptionsTest, AnnotateAtATagOrDateWithoutTheLogPass)
{
    std::string const top = Prepare("optanno");
    ASSERT_FALSE(top.empty());
    CCVSSession* s = OpenSandbox(top);
    ASSERT_NE(s, nullptr) << LastAlert();
    SAnnotateChoice next;
    std::string offered;
    // Records the revision the dialog was offered before overwriting the choice, so the later test
    // can check what a command's parameters put there.
    InfoHooks().annotateDialog = [&](CCVSSession&, SAnnotateChoice& c) {
        offered = c.revision;
        c = next;
        return true;
    };

    next.revision = "rel1";
    next.withLog = false;
    // At rel1 (1.2), a.c has two lines, and its second line ("two") is expected to come from 1.2.
    // Spec(3) holds the annotation, and Spec(2) stays empty because withLog is off.
    ASSERT_TRUE(Run(s, kCmdAnnotate + 100, {"a.c"}));
    ExpectNoMessageAbove(kLogNotable);
    CCVSVInfTree* a = s->Top()->FindFile("a.c");
    ASSERT_NE(a->Spec(3), nullptr);
    EXPECT_EQ(a->Spec(2), nullptr) << "no log pass";
    {
        CAnnotationBozo doc(4, nullptr, nullptr);
        doc.Load(*a->Spec(3));
        ASSERT_EQ(doc.NumLines(), 2u);
        EXPECT_EQ(doc.LineRevision(1), "1.2");
    }

    // A window sending the command names the revision: the quick form
    // annotates it, the dialog offers it.
    auto lines = [&] {
        CCVSVInfTree* node = s->Top()->FindFile("a.c");
        if (!node->Spec(3))
            return 0ul;
        CAnnotationBozo doc(4, nullptr, nullptr);
        doc.Load(*node->Spec(3));
        return doc.NumLines();
    };
    SCommandParameters params;
    params.rev1 = "1.1";
    FaceOf(s).selected = {"a.c"};
    // The plain command takes rev1 from the parameters and annotates 1.1 without a dialog, so one
    // line is expected.
    ASSERT_TRUE(s->ObeyCommand(kCmdAnnotate, &params));
    ASSERT_TRUE(mLoop.RunUntil([s] { return s->HasNoThreads(); }, std::chrono::seconds(120)));
    EXPECT_EQ(lines(), 1ul);
    next.revision = "";
    // The dialog is offered "1.1" but returns an empty revision, so the head is annotated and
    // three lines are expected.
    ASSERT_TRUE(s->ObeyCommand(kCmdAnnotate + 100, &params));
    ASSERT_TRUE(mLoop.RunUntil([s] { return s->HasNoThreads(); }, std::chrono::seconds(120)));
    EXPECT_EQ(offered, "1.1");
    EXPECT_EQ(lines(), 3ul) << "the dialog's choice counts";

    // A date before the first commit matches nothing: no annotation, and
    // the earlier one is gone. With "-f" the server falls back to a revision
    // it has (cvs 1.12.13 takes the first one of an imported file).
    next = {};
    next.revision = "1999-01-01";
    next.byDate = true;
    for (bool recent : {false, true}) {
        SCOPED_TRACE(recent);
        next.recentIfMissing = recent;
        ASSERT_TRUE(Run(s, kCmdAnnotate + 100, {"a.c"}));
        ExpectNoMessageAbove(kLogNotable);
        // Looked up again on each pass so the checks read the node as it is after this run.
        a = s->Top()->FindFile("a.c");
        EXPECT_NE(a->Spec(2), nullptr) << "the log pass is on by default";
        if (!recent) {
            EXPECT_EQ(a->Spec(3), nullptr);
            continue;
        }
        ASSERT_NE(a->Spec(3), nullptr);
        CAnnotationBozo doc(4, nullptr, nullptr);
        doc.Load(*a->Spec(3));
        ASSERT_EQ(doc.NumLines(), 1u);
        EXPECT_EQ(doc.LineRevision(0), "1.1");
    }
}

TEST_F(InfoOptionsTest, StatusWithoutRecursionOrReportInTheLog)
{
    std::string const top = Prepare("optstat");
    ASSERT_FALSE(top.empty());
    // Both files change in the repository.
    std::string const other = P("optstat-work");
    std::ofstream(other + "/a.c") << "four\n";
    std::ofstream(other + "/sub/b.c") << "b2\n";
    Cvs({"commit", "-m", "both"}, other);
    CCVSSession* s = OpenSandbox(top);
    ASSERT_NE(s, nullptr) << LastAlert();
    // Forces a non-recursive run with no report. Only the top file is then marked as needing an
    // update, and no status text reaches the console.
    InfoHooks().statusDialog = [](CCVSSession&, SStatusChoice& c) {
        c.recursive = false;
        c.logOutput = false;
        return true;
    };
    ASSERT_TRUE(Run(s, kCmdStatus + 100, {""}));
    ExpectNoMessageAbove(kLogNotable);
    EXPECT_EQ(s->Top()->FindFile("a.c")->mNeedsUpdate, 1);
    EXPECT_EQ(s->Top()->FindFile("sub/b.c")->mNeedsUpdate, 0) << "not recursive";
    EXPECT_FALSE(ConsoleHas("Repository revision"));
}

TEST_F(InfoOptionsTest, WatchDialogAddsRemovesAndSwitchesWatching)
{
    ASSERT_TRUE(mRig.Ok()) << mRig.Error();
    ASSERT_TRUE(mRig.AddModule("optwatch", {{"a.c", "a\n"}, {"sub/b.c", "b\n"}}));
    std::string const top = CheckOut("optwatch", "sb");
    ASSERT_FALSE(top.empty());
    CCVSSession* s = OpenSandbox(top);
    ASSERT_NE(s, nullptr) << LastAlert();
    SWatchChoice next;
    bool asEditDialog = true;
    InfoHooks().watchDialog = [&](CCVSSession&, SWatchChoice& c, bool editDialog) {
        asEditDialog = editDialog;
        c = next;
        return true;
    };
    // Gives -1 when the file has no watcher list, -2 when the list does not hold exactly one
    // watcher, and otherwise that watcher's flags.
    auto flags = [&](char const* file) -> long {
        CWatchersList const* w = s->Top()->FindFile(file)->Watchers();
        return w && w->Count() == 1 ? static_cast<long>((*w)[0]->mFlags) : w ? -2 : -1;
    };

    // Commit only, not into sub.
    next = {.action = EWatchAction::kAdd, .edit = false, .unedit = false, .commit = true, .recursive = false};
    // The watch command calls the shared dialog hook with editDialog false.
    ASSERT_TRUE(Run(s, kCmdWatchDialog, {""}));
    EXPECT_FALSE(asEditDialog);
    ExpectNoMessageAbove(kLogNotable);
    // Watchers is run so the lists reflect the server before the flags are read.
    ASSERT_TRUE(Run(s, kCmdWatchers, {""}));
    // a.c gets the value of a commit-only watch. sub/b.c has no list because the choice was not
    // recursive.
    EXPECT_EQ(flags("a.c"), 2);
    EXPECT_EQ(flags("sub/b.c"), -1);

    // Adding and removing edit leaves commit.
    next = {.action = EWatchAction::kAdd, .edit = true, .unedit = false, .commit = false};
    ASSERT_TRUE(Run(s, kCmdWatchDialog, {"a.c"}));
    next.action = EWatchAction::kRemove;
    ASSERT_TRUE(Run(s, kCmdWatchDialog, {"a.c"}));
    ASSERT_TRUE(Run(s, kCmdWatchers, {"a.c"}));
    EXPECT_EQ(flags("a.c"), 2);

    // Watching on: a new checkout gets the file read-only; off again: writable.
    for (auto [action, writable] : {std::pair{EWatchAction::kOn, false}, {EWatchAction::kOff, true}}) {
        next = {.action = action};
        ASSERT_TRUE(Run(s, kCmdWatchDialog, {"a.c"}));
        ExpectNoMessageAbove(kLogNotable);
        // The folder is named after the action's integer value, so the checkouts for on and off do
        // not clash.
        std::string const fresh = "fresh" + std::to_string(static_cast<int>(action));
        Cvs({"checkout", "-d", fresh, "optwatch"}, mScratch.Path());
        struct stat st {};
        ASSERT_EQ(::stat(P(fresh + "/a.c").c_str(), &st), 0);
        EXPECT_EQ((st.st_mode & S_IWUSR) != 0, writable) << static_cast<int>(action);
    }
}

TEST_F(InfoOptionsTest, EditDialogEditsWithTheChosenWatchesAndUneditsAfterAsking)
{
    ASSERT_TRUE(mRig.Ok()) << mRig.Error();
    ASSERT_TRUE(mRig.AddModule("optedit", {{"a.c", "original\n"}, {"sub/b.c", "b\n"}}));
    std::string const top = CheckOut("optedit", "sb");
    ASSERT_FALSE(top.empty());
    CCVSSession* s = OpenSandbox(top);
    ASSERT_NE(s, nullptr) << LastAlert();
    SWatchChoice next;
    // The edit/unedit command must open the shared dialog in edit mode.
    InfoHooks().watchDialog = [&](CCVSSession&, SWatchChoice& c, bool editDialog) {
        EXPECT_TRUE(editDialog);
        c = next;
        return true;
    };

    // Not recursive: the file in sub stays as it is.
    next = {.action = EWatchAction::kAdd, .edit = true, .unedit = false, .commit = true, .recursive = false};
    ASSERT_TRUE(Run(s, kCmdEditUneditDialog, {""}));
    ExpectNoMessageAbove(kLogNotable);
    // The edit gives a.c a base revision. sub/b.c, outside a non-recursive run, has none.
    EXPECT_FALSE(s->Top()->FindFile("a.c")->mBaseRevision.Empty());
    EXPECT_TRUE(s->Top()->FindFile("sub/b.c")->mBaseRevision.Empty());
    ASSERT_TRUE(Run(s, kCmdWatchers, {""}));
    CWatchersList const* w = s->Top()->FindFile("a.c")->Watchers();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ((*w)[0]->mFlags, 8ul | 16ul) << "tedit and tcommit";
    EXPECT_EQ(s->Top()->FindFile("sub/b.c")->Watchers(), nullptr);

    // Unedit of a changed file: declining the question keeps everything.
    std::ofstream(top + "/a.c") << "changed\n";
    // UTIME_NOW leaves the access time as now and sets the modification time 60 s ahead, so the
    // file's time differs from its checkout.
    struct timespec const later[2] = {{0, UTIME_NOW}, {::time(nullptr) + 60, 0}};
    ::utimensat(AT_FDCWD, (top + "/a.c").c_str(), later, 0);
    EXPECT_FALSE(s->RebuildView());
    next = {.action = EWatchAction::kRemove};
    size_t const alerts = mAlerts.Shown().size();
    // Scripts the answer to the single question the unedit asks; exactly one more alert is
    // expected.
    mAlerts.Answer(2);
    ASSERT_TRUE(Run(s, kCmdEditUneditDialog, {"a.c"}));
    ASSERT_EQ(mAlerts.Shown().size(), alerts + 1);
    EXPECT_EQ(ReadFile(top + "/a.c"), "changed\n");
    EXPECT_FALSE(s->Top()->FindFile("a.c")->mBaseRevision.Empty());
    // Going on puts the base copy back.
    ASSERT_TRUE(Run(s, kCmdEditUneditDialog, {"a.c"}));
    ExpectNoMessageAbove(kLogNotable);
    EXPECT_EQ(ReadFile(top + "/a.c"), "original\n");
    EXPECT_TRUE(s->Top()->FindFile("a.c")->mBaseRevision.Empty());
    std::string const other = CheckOut("optedit", "other");
    std::string editors;
    // A separate checkout asks the server with the command-line client. Empty output shows that
    // the unedit reached the server, not only the sandbox.
    ASSERT_EQ(mRig.Cvs({"editors", "a.c"}, other, &editors), 0) << editors;
    EXPECT_EQ(editors, "");
}

} // namespace
