/*
 * Drives the checkout and export dialog the way a user does, through its widgets and the OK
 * button, with alerts going to a recording sink. It checks which tag, date and revision fields
 * each mode enables, the order of refusals on OK, and that a refused dialog stays open. It also
 * checks that a merge needs both revisions, that typed values are remembered even after Cancel,
 * and that MakeCheckoutJob turns the choice into the expected request lines.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "UiScene.h"
#include "engine/CVSJob.h"
#include "foundation/Log.h"
#include "ui/CheckoutDialog.h"

namespace {

// Presses the dialog's OK button, as the user does.
void PressOK(CCheckoutDialog& dlg)
{
    // ASSERT_TRUE in a void helper returns only from the helper, so a missing button box fails the
    // test without a click.
    auto* box = dlg.findChild<QDialogButtonBox*>();
    ASSERT_TRUE(box);
    QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

// Enabled states in a fixed order: date or tag, recent if missing, revision 1, revision 2.
std::vector<bool> Enabled(CTagDatePanel const& p)
{
    return {p.DateOrTag()->isEnabled(), p.RecentIfMissing()->isEnabled(), p.Revision1()->isEnabled(),
            p.Revision2()->isEnabled()};
}

TEST(CheckoutDialog, ModePopupEnablesItsFields)
{
    // Checkout form: the mode popup holds five items, and the export-only tag/date combo is
    // absent.
    CCheckoutDialog dlg(false, {"one", "two"}, {}, false);
    CTagDatePanel& p = *dlg.Panel();
    ASSERT_TRUE(p.Mode());
    EXPECT_EQ(p.TagOrDate(), nullptr);
    EXPECT_EQ(p.Mode()->count(), 5);
    EXPECT_EQ(Enabled(p), (std::vector<bool>{false, false, false, false})); // item 1 at the start
    // Merge enables both revisions, tag and date enable the text and recent-if-missing, and the
    // other items enable nothing; the last two steps show that leaving merge disables the
    // revisions and coming back enables them again.
    struct {
        int item;
        std::vector<bool> enabled;
    } const steps[] = {
        {1, {false, false, true, true}},   // merge
        {2, {true, true, false, false}},   // tag
        {3, {true, true, false, false}},   // date
        {4, {false, false, false, false}}, // reset sticky
        {0, {false, false, false, false}}, {1, {false, false, true, true}},
    };
    for (auto const& s : steps) {
        p.Mode()->setCurrentIndex(s.item);
        EXPECT_EQ(Enabled(p), s.enabled) << "item " << s.item + 1;
    }
}

TEST(CheckoutDialog, ExportAsksForATagOrADate)
{
    // Export form: there is no mode popup and no revision fields, and the tag/date text is enabled
    // from the start; combo index 0 means tag and index 1 means date.
    CCheckoutDialog dlg(true, {"one"}, {}, false);
    CTagDatePanel& p = *dlg.Panel();
    EXPECT_EQ(p.Mode(), nullptr);
    EXPECT_EQ(p.Revision1(), nullptr);
    ASSERT_TRUE(p.TagOrDate());
    EXPECT_TRUE(p.DateOrTag()->isEnabled());
    EXPECT_TRUE(p.RecentIfMissing()->isEnabled());
    p.DateOrTag()->setText("2026-01-05");
    p.TagOrDate()->setCurrentIndex(1);
    EXPECT_EQ(p.Choice().mode, ETagDateMode::kDate);
    p.TagOrDate()->setCurrentIndex(0);
    EXPECT_EQ(p.Choice().mode, ETagDateMode::kTag);
}

// OK with each fault in the order the dialog meets them: the alert says
// what is missing and the dialog stays open; once all is mended, it closes
// and its choice makes the job.
TEST(CheckoutDialog, RefusalsKeepTheDialogOpen)
{
    for (bool exportOnly : {false, true}) {
        SCOPED_TRACE(exportOnly ? "export" : "checkout");
        CScriptedAlertSink alerts;
        StAlertSink installed(&alerts);
        CCheckoutDialog dlg(exportOnly, {"one"}, {}, true);
        dlg.show();
        CTagDatePanel& p = *dlg.Panel();
        if (!exportOnly)
            p.Mode()->setCurrentIndex(2); // by tag: the text is then needed

        // Each step makes one edit and presses OK. The module is checked first, and "-dx" gets the
        // same alert as an empty module. Then come the destination, the folder name, which must
        // not use "..", and finally the tag or date.
        struct {
            std::function<void()> edit;
            char const* alert; // null: accepted
        } const steps[] = {
            {[] {}, "Please specify a module."},
            {[&] { dlg.Module()->setText("-dx"); }, "Please specify a module."},
            {[&] { dlg.Module()->setText("mod"); }, exportOnly ? "Please specify a local folder to export to."
                                                               : "Please specify a local folder to check out to."},
            {[&] {
                 dlg.Destination()->setText("/home/u/work");
                 dlg.FolderName()->setText("../up");
             },
             "The name of the folder to create must be a relative path without \".\" or \"..\"."},
            {[&] { dlg.FolderName()->setText("down"); }, "Tag(s) or date(s) are not specified correctly."},
            {[&] {
                 p.DateOrTag()->setText("rel1");
                 p.RecentIfMissing()->setChecked(true);
             },
             nullptr},
        };
        // Alerts are forgotten before each step, so every check sees only the alert raised by its
        // own OK.
        for (auto const& s : steps) {
            alerts.Forget();
            s.edit();
            PressOK(dlg);
            if (s.alert) {
                ASSERT_EQ(alerts.Shown().size(), 1u);
                EXPECT_EQ(alerts.Shown()[0].second, s.alert);
                EXPECT_TRUE(dlg.isVisible());
            } else {
                EXPECT_TRUE(alerts.Shown().empty());
                EXPECT_FALSE(dlg.isVisible());
                EXPECT_EQ(dlg.result(), QDialog::Accepted);
            }
        }
        // The job asks for the folder name, the tag, the recent-if-missing flag and the module, in
        // that order; this dialog was made with its last argument true, and the job prunes empty
        // folders.
        auto job = MakeCheckoutJob(dlg.Choice());
        ASSERT_TRUE(job);
        std::vector<std::string> lines;
        for (int i = 0; i < job->UsedLines(); ++i)
            lines.push_back(job->AskLine(i).c_str());
        EXPECT_EQ(lines, (std::vector<std::string>{"Argument -d\n", "Argument down\n", "Argument -r\n",
                                                   "Argument rel1\n", "Argument -f\n", "Argument mod\n"}));
        EXPECT_TRUE(job->Option(CCVSJob::kPruneEmptyFolders));
    }
}

TEST(CheckoutDialog, MergeNeedsBothRevisions)
{
    CScriptedAlertSink alerts;
    StAlertSink installed(&alerts);
    // Starting with a remembered module and destination leaves the merge revisions as the only
    // fault.
    CCheckoutDialog dlg(false, {"one"}, {"mod", "", "/home/u/work", 0}, false);
    dlg.show();
    dlg.Panel()->Mode()->setCurrentIndex(1);
    dlg.Panel()->Revision1()->setText("1.1");
    PressOK(dlg);
    ASSERT_EQ(alerts.Shown().size(), 1u);
    EXPECT_EQ(alerts.Shown()[0].second, "Tag(s) or date(s) are not specified correctly.");
    EXPECT_TRUE(dlg.isVisible());
    dlg.Panel()->Revision2()->setText("1.2");
    PressOK(dlg);
    EXPECT_FALSE(dlg.isVisible());
}

// What the user typed is kept, Cancel or not; a pasted line break never
// reaches a request line.
TEST(CheckoutDialog, RemembersItsValuesAndCleansTypedLines)
{
    // The remembered values fill the fields when the dialog opens, and the profile index picks the
    // second profile.
    CCheckoutDialog::SRemembered start{"mod", "co", "/home/u/work", 1};
    CCheckoutDialog dlg(false, {"one", "two"}, start, false);
    EXPECT_EQ(dlg.Module()->text(), "mod");
    EXPECT_EQ(dlg.FolderName()->text(), "co");
    EXPECT_EQ(dlg.Destination()->text(), "/home/u/work");
    EXPECT_EQ(dlg.Profiles()->currentIndex(), 1);
    EXPECT_TRUE(dlg.Recursive()->isChecked());
    EXPECT_FALSE(dlg.Prune()->isChecked());

    dlg.Module()->setText("other");
    dlg.Profiles()->setCurrentIndex(0);
    // Cancel keeps the edits, and Remembered returns them.
    dlg.reject();
    CCheckoutDialog::SRemembered kept = dlg.Remembered();
    EXPECT_EQ(kept.module, "other");
    EXPECT_EQ(kept.profile, 0);

    dlg.Panel()->Mode()->setCurrentIndex(2);
    // The tag text carries a pasted line break and a second command; Choice removes the break, so
    // it cannot start a new request line.
    dlg.Panel()->DateOrTag()->setText(QStringLiteral("rel1\nDirectory /etc"));
    dlg.Keyword()->setCurrentIndex(4);
    dlg.Recursive()->setChecked(false);
    SCheckoutChoice c = dlg.Choice();
    EXPECT_EQ(c.tagDate.tagOrDate.find('\n'), std::string::npos);
    auto job = MakeCheckoutJob(c);
    ASSERT_TRUE(job);
    // With recursion unchecked the job asks for -l, and keyword popup item 4 gives -kb.
    EXPECT_STREQ(job->AskLine(2).c_str(), "Argument -l\n");
    EXPECT_STREQ(job->AskLine(3).c_str(), "Argument -kb\n");
}

} // namespace
