// Log On against real projects: the two forms' captions and controls, the
// four tries, and a newcomer who joins the project and can log on again.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ProjectFixture.h"
#include "UiDriver.h"
#include "connect/LogOnDialog.h"
#include "properties/HelpTopics.h"
#include "res/connect_res.h"
#include "res/properties_res.h"

namespace {

// The help handler is a plain function and can't carry a pointer to the fixture, so its calls land
// in this file-level list. SetUp empties it, otherwise calls from an earlier test would be counted
// again.
std::vector<std::pair<HWND, DWORD>> s_help;
void RecordHelp(HWND owner, DWORD context) {
  s_help.push_back({owner, context});
}

class LogOnTest : public dlgtest::ProjectTest {
 protected:
  void SetUp() override {
    dlgtest::ProjectTest::SetUp();
    s_help.clear();
    SetHelpHandler(RecordHelp);
  }
  // Takes the recorder out before the base class closes the session and removes the folder, so no
  // help request outside a test body reaches s_help.
  void TearDown() override {
    SetHelpHandler(nullptr);
    dlgtest::ProjectTest::TearDown();
  }
  // Expects the Log On dialog and runs `act` on it.
  void ExpectLogOn(ui::Driver& driver, const std::function<void(ui::Window&)>& act) {
    // The driver runs the handler later, when the dialog is up, and by then the std::function made
    // for the call is gone. The inner lambda therefore holds its own copy of `act`. What `act`
    // itself captures by reference must still live until the dialog has closed.
    driver.Expect(ui::Match::Template(IDD_LOG_ON), [act](ui::Window& w) { act(w); });
  }
};

TEST_F(LogOnTest, SecureProjectAsksForThePasswordAndLogsOn) {
  ScmDadorer* dadorer = MakeProject("Accounts", true);
  ui::Driver driver;
  // Registered before the log on starts, because that call is modal and returns only when the
  // handler has closed the dialog.
  ExpectLogOn(driver, [&](ui::Window& w) {
    dlgtest::Shot(w, "log-on");
    EXPECT_EQ(w.Caption(), "Log On - Accounts");
    EXPECT_EQ(w.Text(IDC_LOGON_USER_NAME), "Admin");
    EXPECT_TRUE(w.Visible(IDC_LOGON_PASSWORD));
    EXPECT_TRUE(w.Enabled(IDC_LOGON_PASSWORD_LABEL));
    // The name is already filled in, so the focus starts on the first thing still missing, the
    // password.
    EXPECT_EQ(w.FocusedId(), IDC_LOGON_PASSWORD);
    EXPECT_EQ(w.DefaultButton(), IDOK);
    EXPECT_EQ(w.ButtonTexts(), std::vector<std::string>({"OK", "Cancel", "Help"}));
    EXPECT_EQ(SendMessageA(w.Item(IDC_LOGON_USER_NAME), EM_GETLIMITTEXT, 0, 0), 32);
    EXPECT_EQ(SendMessageA(w.Item(IDC_LOGON_PASSWORD), EM_GETLIMITTEXT, 0, 0), 32);
    EXPECT_LE(dlgtest::OffCentre(w.Handle()), 4);
    // Trailing blanks are not part of the name or the password.
    w.Type(IDC_LOGON_USER_NAME, "admin   ");
    w.Type(IDC_LOGON_PASSWORD, "secret1  ");
    w.Click(IDOK);
  });
  ScmUser* user = LogOnForDadorer(dadorer, "Admin");
  driver.Verify();
  ASSERT_NE(user, nullptr);
  // The name was typed as "admin" while the project's user is "Admin": the lookup ignores case,
  // and so does this comparison.
  EXPECT_STRCASEEQ(user->EntityName().c_str(), "Admin");
  EXPECT_TRUE(sink.errors.empty());
}

TEST_F(LogOnTest, ProjectWithoutSecurityShowsOnlyTheName) {
  ScmDadorer* dadorer = MakeProject("Open Book", false);
  ui::Driver driver;
  ExpectLogOn(driver, [&](ui::Window& w) {
    EXPECT_EQ(w.Caption(), "Log On - Open Book");
    EXPECT_FALSE(w.Visible(IDC_LOGON_PASSWORD));
    // Both states matter: a control that is merely hidden can still respond to its access key, so
    // the password and its label must be disabled as well.
    EXPECT_FALSE(w.Enabled(IDC_LOGON_PASSWORD));
    EXPECT_FALSE(w.Visible(IDC_LOGON_PASSWORD_LABEL));
    EXPECT_FALSE(w.Enabled(IDC_LOGON_PASSWORD_LABEL));
    EXPECT_EQ(w.FocusedId(), IDC_LOGON_USER_NAME);
    // Help opens the dialog's own topic of the help file.
    w.Click(ID_HELP);
    // Checked fatally because the next two lines read the first entry, which an empty list doesn't
    // have.
    ASSERT_EQ(s_help.size(), 1u);
    EXPECT_EQ(s_help[0].first, w.Handle());
    EXPECT_EQ(s_help[0].second, 0x806AE146u);  // (0x8000 + 106) * 0x10000 + 57670
    w.Click(IDOK);
  });
  ScmUser* user = LogOnForDadorer(dadorer, "Admin");
  driver.Verify();
  ASSERT_NE(user, nullptr);
  EXPECT_STRCASEEQ(user->EntityName().c_str(), "Admin");
}

TEST_F(LogOnTest, ThreeRejectedTriesLeaveItOpenTheFourthClosesIt) {
  ScmDadorer* dadorer = MakeProject("Ledger", true);
  // A prompt cancelled before this log on began does not end it.
  sink.answer = kScmAnswerCancel;
  ProductNotify.Ask("Overwrite Unit1.pas?", kScmButtonsYesNoCancel, kScmAnswerNo);
  // Proves the starting condition: a Cancel is really left over in the return code. Without it the
  // test would pass without trying the case at all.
  ASSERT_EQ(ProductNotify.ReturnCode(), kScmAnswerCancel);
  ui::Driver driver;
  LogOnDialog dialog;
  ExpectLogOn(driver, [&](ui::Window& w) {
    // The name stays "Admin" and only the password changes, so the count goes 1, 2, 3 while the
    // dialog stays open and the focus returns to the name each time.
    for (int tries = 1; tries <= 3; ++tries) {
      w.Type(IDC_LOGON_PASSWORD, "wrong" + std::to_string(tries));
      w.Click(IDOK);
      EXPECT_EQ(dialog.m_nFailures, tries);
      EXPECT_TRUE(IsWindowVisible(w.Handle()));
      EXPECT_EQ(w.FocusedId(), IDC_LOGON_USER_NAME);
    }
    // The fourth rejection ends the dialog by itself.
    w.Type(IDC_LOGON_PASSWORD, "wrong4");
    w.Click(IDOK);
    EXPECT_EQ(dialog.m_nFailures, 4);
    // IsWindowVisible is false for a hidden window and for one already destroyed, so this holds
    // however far the closing has got inside the click.
    EXPECT_FALSE(IsWindowVisible(w.Handle()));
  });
  ScmUser* user = dialog.Run(dadorer, "Admin", 0);
  driver.Verify();
  EXPECT_EQ(user, nullptr);
  EXPECT_EQ(dialog.m_nFailures, 4);
  // Each rejection was the project library's own report, not a question.
  EXPECT_EQ(sink.errors.size(), 4u);
}

TEST_F(LogOnTest, ANewcomerWhoDeclinesCountsAFailure) {
  ScmDadorer* dadorer = MakeProject("Ledger", true);
  ui::Driver driver;
  ExpectLogOn(driver, [&](ui::Window& w) {
    w.Type(IDC_LOGON_USER_NAME, "newbie");
    w.Type(IDC_LOGON_PASSWORD, "whatever");
    // Nested expectation: the question comes up while OK is still being handled, so it has to be
    // registered before that click.
    driver.Expect(
        ui::Match::Box("newbie is not a member of this project. Do you want to add this new user?")
            .WithCaption(dlgtest::kAppTitle)
            .WithIcon(ui::BoxIcon::Question),
        [](ui::Window& box) {
          EXPECT_EQ(box.ButtonIds(), std::vector<int>({IDYES, IDNO}));
          box.Answer(IDNO);
        });
    w.Click(IDOK);
    EXPECT_TRUE(w.IsOpen());
    EXPECT_EQ(w.FocusedId(), IDC_LOGON_USER_NAME);
    w.Click(IDCANCEL);
  });
  LogOnDialog dialog;
  EXPECT_EQ(dialog.Run(dadorer, "", 0), nullptr);
  driver.Verify();
  // Declining the question costs one try, just like a wrong password. The Cancel click that
  // follows adds nothing, so the count stays at 1.
  EXPECT_EQ(dialog.m_nFailures, 1);
  EXPECT_EQ(dadorer->FindUser("newbie"), nullptr);
}

// Unlike declining the question, which leaves Log On open for another try, cancelling the sheet
// ends the whole log on. The handler never clicks Cancel on Log On itself, and the call still
// returns null.
TEST_F(LogOnTest, ANewcomerWhoCancelsTheSheetEndsTheDialog) {
  ScmDadorer* dadorer = MakeProject("Ledger", false);
  ui::Driver driver;
  ExpectLogOn(driver, [&](ui::Window& w) {
    w.Type(IDC_LOGON_USER_NAME, "newbie");
    driver.ExpectMessageBox("is not a member of this project", IDYES);
    driver.Expect(ui::Match::Caption("New User"), [](ui::Window& sheet) { sheet.Click(IDCANCEL); });
    w.Click(IDOK);
  });
  EXPECT_EQ(LogOnForDadorer(dadorer, ""), nullptr);
  driver.Verify();
  EXPECT_EQ(dadorer->FindUser("newbie"), nullptr);
}

TEST_F(LogOnTest, ANewcomerJoinsLogsOnAndCanLogOnAgain) {
  ScmDadorer* dadorer = MakeProject("Ledger", true);
  ui::Driver driver;
  ExpectLogOn(driver, [&](ui::Window& w) {
    w.Type(IDC_LOGON_USER_NAME, "newbie  ");
    // This password plays no part in joining. The one entered on the sheet, "joined1", becomes the
    // member's password, as the second log on below shows.
    w.Type(IDC_LOGON_PASSWORD, "ignored");
    driver.ExpectMessageBox("newbie is not a member of this project", IDYES);
    driver.Expect(ui::Match::Caption("New User"), [](ui::Window& sheet) {
      ui::Window page = dlgtest::CurrentPage(sheet);
      // The sheet receives the name with its trailing blanks already removed, and locks it, so the
      // new member can't end up under another name than the one asked about.
      EXPECT_EQ(page.Text(IDC_USERPP_NAME), "newbie");
      EXPECT_FALSE(page.Enabled(IDC_USERPP_NAME));
      EXPECT_TRUE(page.Enabled(IDC_USERPP_PASSWORD));
      page.Type(IDC_USERPP_FULL_NAME, "New Bie");
      page.Type(IDC_USERPP_PASSWORD, "joined1");
      page.Type(IDC_USERPP_CONFIRM, "joined1");
      sheet.Click(IDOK);
    });
    w.Click(IDOK);
  });
  ScmUser* user = LogOnForDadorer(dadorer, "");
  driver.Verify();
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->EntityName(), "newbie");
  EXPECT_EQ(user->MailName(), "New Bie");
  // A successful log on also makes the newcomer the project's current user, not merely the return
  // value.
  EXPECT_EQ(dadorer->CurrentUser(), user);

  // Another process's view of the same project file: a real member now.
  ScmDadorer again(nullptr, ProjectFile("Ledger"));
  ScmUser* member = again.FindUser("newbie");
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(member->MailName(), "New Bie");
  // Only the project's first user is made an administrator here; someone who joins through Log On
  // is an ordinary member.
  EXPECT_FALSE(member->IsAdministrator());
  ExpectLogOn(driver, [&](ui::Window& w) {
    EXPECT_EQ(w.Text(IDC_LOGON_USER_NAME), "newbie");
    w.Type(IDC_LOGON_PASSWORD, "joined1");
    w.Click(IDOK);
  });
  ScmUser* back = LogOnForDadorer(&again, "newbie");
  driver.Verify();
  // Success here shows that the password from the sheet was written to the project file, since
  // `again` was opened from that file and shares no objects with the first project.
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->EntityName(), "newbie");
}

TEST_F(LogOnTest, CaptionIdReplacesTheDefaultStart) {
  ScmDadorer* dadorer = MakeProject("Ledger", false);
  ui::Driver driver;
  ExpectLogOn(driver, [&](ui::Window& w) {
    // The two literals join into "New UserLedger": the text of the given id goes directly in front
    // of the project name. The " - " of the usual caption belongs to the default start and goes
    // away with it.
    EXPECT_EQ(w.Caption(),
              "New User"
              "Ledger");
    w.Click(IDCANCEL);
  });
  LogOnDialog dialog;
  EXPECT_EQ(dialog.Run(dadorer, "Admin", IDS_NEW_USER), nullptr);
  driver.Verify();
}

// The server form checks nothing against a project. It returns the button and leaves the name and
// password in its members for the caller to use.
TEST_F(LogOnTest, ServerFormNamesTheServerProjectAndOnlyCollects) {
  ScmServerConnection connection;
  connection.SetServerDescription("Main server");
  ScmServerDadorer pending("Accounts", "Accounts.cvp", connection);
  ServerLogOnDialog dialog(&pending);
  ui::Driver driver;
  ExpectLogOn(driver, [&](ui::Window& w) {
    dlgtest::Shot(w, "server-log-on");
    EXPECT_EQ(w.Caption(), "Log On - [Main server] Accounts");
    EXPECT_EQ(w.FocusedId(), IDC_LOGON_PASSWORD);
    EXPECT_TRUE(w.Visible(IDC_LOGON_PASSWORD));
    EXPECT_EQ(SendMessageA(w.Item(IDC_LOGON_USER_NAME), EM_GETLIMITTEXT, 0, 0), 32);
    EXPECT_EQ(SendMessageA(w.Item(IDC_LOGON_PASSWORD), EM_GETLIMITTEXT, 0, 0), 32);
    w.Type(IDC_LOGON_USER_NAME, "remote user ");
    w.Type(IDC_LOGON_PASSWORD, "pass word  ");
    w.Click(IDOK);
  });
  EXPECT_EQ(dialog.Run(), IDOK);
  driver.Verify();
  EXPECT_EQ(dialog.m_strUserName, "remote user");
  // Only trailing blanks are cut: "pass word  " becomes "pass word", with the inner blank kept.
  EXPECT_EQ(dialog.m_strPassword, "pass word");
}

}  // namespace
