/*
 * Drives the login-profile editor model without a window. The editor is filled from a sorted,
 * owning profile list and works on its own copy. Edits go through Fields() and are stored into
 * that copy, and CopyFromTable hands the result back. New and Choose store the shown controls
 * first and refuse with an alert when those are invalid. A prompt form, built with true, only lets
 * the password change.
 */
#include "settings/LoginProfileEditor.h"

#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Made on the heap because the owning list that SAppList inserts it into takes it over.
CLoginProfile* Profile(char const* description, char const* host, short method = kLoginPserver)
{
    auto* p = new CLoginProfile;
    p->SetDescription(description);
    p->SetHost(host);
    p->SetRoot("/cvsroot");
    p->SetUser("anon");
    p->SetLoginMethod(method);
    return p;
}

struct SAppList {
    // The sorted list orders descriptions ignoring case, so Alpha, beta and gamma sit at 0, 1 and
    // 2 whatever the insert order.
    SAppList() : list(kPArrOwning | kPArrSorted)
    {
        list.insert(Profile("beta", "b.example.org"));
        list.insert(Profile("Alpha", "a.example.org"));
        list.insert(Profile("gamma", "g.example.org", kLoginSSH2));
    }
    CLoginProfileList list;
};

TEST(LoginProfileEditorModel, EditsStayInTheCopyUntilCopiedOut)
{
    SAppList app;
    CLoginProfileEditor editor;
    // Index 1 shows beta, and its fields fill the controls.
    editor.FillTable(app.list, 1);
    EXPECT_EQ(editor.ShownProfile()->Description(), "beta");
    EXPECT_EQ(editor.Fields().host, "b.example.org");
    EXPECT_EQ(editor.PopupItems(), (std::vector<CString>{"Alpha", "beta", "gamma"}));

    // Renaming re-sorts the list; the shown index follows the profile.
    CString alert;
    editor.Fields().description = "zulu";
    ASSERT_TRUE(editor.StoreCurrentProfile(alert)) << alert.c_str();
    // In the editor's copy beta becomes zulu and sorts after gamma (Alpha, gamma, zulu), so the
    // shown index moves from 1 to 2.
    EXPECT_EQ(editor.Shown(), 2);
    EXPECT_EQ(editor.ShownProfile()->Description(), "zulu");
    EXPECT_EQ(app.list[1]->Description(), "beta"); // the application's list is untouched

    // New takes the controls; the previous profile keeps what it had.
    editor.Fields().description = "new one";
    editor.Fields().host = "n.example.org";
    // New turns the current controls into a fourth profile, while zulu keeps its stored fields.
    ASSERT_TRUE(editor.New(alert)) << alert.c_str();
    EXPECT_EQ(editor.List().Count(), 4);
    EXPECT_EQ(editor.ShownProfile()->Description(), "new one");
    // Refused controls discard the new profile.
    editor.Fields().description = "";
    // The empty description is refused, so the count stays at 4 and the shown profile stays the
    // same.
    EXPECT_FALSE(editor.New(alert));
    EXPECT_EQ(editor.List().Count(), 4);
    EXPECT_EQ(editor.ShownProfile()->Description(), "new one");

    // Choosing another profile stores the shown one first; a refusal keeps it.
    EXPECT_FALSE(editor.Choose(0, alert));
    // Choose(0) failed because the controls still held the empty description, so the shown profile
    // did not change.
    EXPECT_EQ(editor.ShownProfile()->Description(), "new one");
    editor.Fields().description = "new one";
    ASSERT_TRUE(editor.Choose(0, alert));
    EXPECT_EQ(editor.ShownProfile()->Description(), "Alpha");

    // Deleting Alpha leaves gamma, new one and zulu, and the shown index falls to 0.
    ASSERT_TRUE(editor.Delete());
    EXPECT_EQ(editor.List().Count(), 3);
    EXPECT_EQ(editor.Shown(), 0);

    CLoginProfileList out(kPArrOwning | kPArrSorted);
    // out receives the editor's profiles in sorted order: gamma, new one, zulu.
    editor.CopyFromTable(out);
    ASSERT_EQ(out.Count(), 3);
    EXPECT_EQ(out[0]->Description(), "gamma");
    EXPECT_EQ(out[2]->Description(), "zulu");
}

TEST(LoginProfileEditorModel, PasswordPromptFormOnlyTakesThePassword)
{
    SAppList app;
    // true builds the password prompt, which refuses delete, new and choose and enables only the
    // password control.
    CLoginProfileEditor prompt(true);
    prompt.FillTable(app.list, 0);
    CString alert;
    EXPECT_FALSE(prompt.CanDelete());
    EXPECT_FALSE(prompt.Delete());
    EXPECT_FALSE(prompt.New(alert));
    EXPECT_FALSE(prompt.Choose(2, alert));
    EXPECT_EQ(prompt.Shown(), 0);
    EXPECT_FALSE(prompt.Enabling().description);
    EXPECT_TRUE(prompt.Enabling().password);
    prompt.Fields().password = "typed";
    ASSERT_TRUE(prompt.StoreCurrentProfile(alert));
    // Storing from the prompt sets the password of the shown profile.
    EXPECT_EQ(prompt.ShownProfile()->Password(), "typed");

    CLoginProfileEditor single;
    CLoginProfileList one(kPArrOwning | kPArrSorted);
    one.insert(Profile("only", "h"));
    // A list holding a single profile does not offer Delete.
    single.FillTable(one, kNoProfile);
    EXPECT_FALSE(single.CanDelete());
}

TEST(LoginProfileEditorModel, MethodChangeAndLoginTest)
{
    SAppList app;
    CLoginProfileEditor editor;
    editor.FillTable(app.list, 0);
    editor.Fields().useDefaultPort = false;
    // Switching to Local turns the default-port choice back on, and the switch to SSH2 then keeps
    // it on.
    editor.MethodChanged(kLoginLocal);
    EXPECT_TRUE(editor.Fields().useDefaultPort);
    editor.MethodChanged(kLoginSSH2);
    EXPECT_TRUE(editor.Fields().useDefaultPort); // the profile uses the default port

    CString alert;
    CLoginProfile tested;
    editor.Fields().method = kLoginPserver;
    editor.Fields().password = "";
    // Pserver with an empty password is incomplete, so the login test is refused with this alert.
    EXPECT_FALSE(editor.PrepareTest(tested, alert));
    EXPECT_EQ(alert, "Login data incomplete. Please correct fields first.");

    CConsole console;
    CConsole* old = gConsoleP;
    // The console is swapped in around PrepareTest to catch its one log entry, and it is restored
    // before the assertions.
    gConsoleP = &console;
    editor.Fields().password = "secret";
    EXPECT_TRUE(editor.PrepareTest(tested, alert));
    gConsoleP = old;
    EXPECT_EQ(tested.Password(), "secret");
    ASSERT_EQ(console.Count(), 1u);
    EXPECT_EQ(console.EntryText(0).rfind("Testing login for", 0), 0u);
    // The logged line must not show the password.
    EXPECT_EQ(console.EntryText(0).find("secret"), std::string::npos);
}

} // namespace
