// The commit and add dialogs: what they start with and what they give back.

#include "UiScene.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "ui/AddDialog.h"
#include "ui/CommitDialog.h"

TEST(CommitDialog, TheRevisionFollowsTheChoiceAndStaysOneLine)
{
    // The revision field is enabled only while new revision is chosen.
    CCommitDialog dlg({.message = "start"}, "1 item selected");
    EXPECT_EQ(dlg.MessageView()->toPlainText(), QStringLiteral("start"));
    EXPECT_FALSE(dlg.Revision()->isEnabled());
    dlg.NewRevision()->setChecked(true);
    EXPECT_TRUE(dlg.Revision()->isEnabled());
    // Choice drops line breaks from the revision text, so it stays a single line.
    dlg.Revision()->setText(QStringLiteral("2.0\nArgument x"));
    dlg.MessageView()->setPlainText(QStringLiteral("one\ntwo \u00e9"));
    SCommitChoice const c = dlg.Choice();
    EXPECT_TRUE(c.newRevision);
    EXPECT_FALSE(c.force);
    EXPECT_EQ(c.revision.find('\n'), std::string::npos);
    // The message comes back in Mac Roman, with é as byte 0x8E.
    EXPECT_EQ(c.message, "one\ntwo \x8E"); // Mac Roman inside
    // Choosing force disables the revision field again.
    dlg.Force()->setChecked(true);
    EXPECT_FALSE(dlg.Revision()->isEnabled());
}

TEST(AddDialog, PopupsGiveTheCodes)
{
    // The popups start on the given codes, and Choice returns the code behind each selected item:
    // 4 and 8 for the last items.
    CAddDialog dlg({.message = "m", .storage = 1, .keyword = 4}, "2 items selected");
    SAddChoice c = dlg.Choice();
    EXPECT_EQ(c.storage, 1);
    EXPECT_EQ(c.keyword, 4);
    dlg.Storage()->setCurrentIndex(dlg.Storage()->count() - 1);
    dlg.Keyword()->setCurrentIndex(dlg.Keyword()->count() - 1);
    c = dlg.Choice();
    EXPECT_EQ(c.storage, 4);
    EXPECT_EQ(c.keyword, 8);
}
