// The user sheet in both of its uses: a new project's administrator and a
// user added at log on; its initial states, its checks in order, and what it
// stores.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ProjectFixture.h"
#include "UiDriver.h"
#include "properties/ScmUserPS.h"
#include "res/properties_res.h"

namespace {

constexpr int kApplyButton = 0x3021;  // the system sheet's Apply button

// Gives the name the sheet is expected to fill in when the record has none. The buffer takes 63
// characters and the terminator; if the call fails, the result is empty.
std::string SystemUser() {
  char name[64] = {};
  DWORD size = sizeof name;
  return GetUserNameA(name, &size) ? std::string(name) : std::string();
}

class UserSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fw::SetLibraryInstance(GetModuleHandleA(nullptr));
    fw::SetResourceInstance(nullptr);
  }
  // Runs the sheet for `record`; `act` drives it with the sheet and its page.
  INT_PTR RunSheet(NewUserInfo& record, bool security, bool newAdmin,
                   const std::function<void(ui::Driver&, ui::Window&, ui::Window&)>& act) {
    // No project is passed, so whether passwords are in use comes from the argument to ShowNewUser
    // below.
    ScmUserPS sheet(nullptr, nullptr);
    ui::Driver driver;
    // The handler must be in place before ShowNewUser, which returns only after the sheet closes.
    // Each test's act therefore ends by pressing OK or Cancel.
    driver.Expect(ui::Match::Caption("New User"), [&](ui::Window& w) {
      ui::Window page = dlgtest::CurrentPage(w);
      act(driver, w, page);
    });
    INT_PTR result = sheet.ShowNewUser(&record, security, newAdmin);
    driver.Verify();
    return result;
  }
  // Presses OK and expects the warning `message` with the focus on `focusId`.
  static void ExpectRefusal(ui::Driver& driver, ui::Window& sheet, ui::Window& page,
                            const std::string& message, int focusId) {
    // Set by the box's handler, which runs inside the click on OK below. The expectation has to be
    // registered first, since the click does not come back until the box is answered.
    bool shown = false;
    driver.Expect(
        ui::Match::Box(message).WithCaption(dlgtest::kAppTitle).WithIcon(ui::BoxIcon::Exclamation),
        [&](ui::Window& box) {
          shown = true;
          EXPECT_EQ(box.MessageText(), message);
          box.Answer(IDOK);
        });
    sheet.Click(IDOK);
    EXPECT_TRUE(shown) << message;
    // A refusal must keep the sheet open, so that a test can correct one field and press OK again
    // in the same sheet.
    EXPECT_TRUE(sheet.IsOpen()) << message;
    EXPECT_EQ(page.FocusedId(), focusId) << message;
  }
};

TEST_F(UserSheetTest, NewAdministratorWithAGivenName) {
  NewUserInfo record;
  record.m_strName = "Boss";
  // 7 is neither 0 nor 1, so a sheet that wrote its check box back into the record would be
  // noticed.
  record.m_nAdministrator = 7;  // the sheet leaves the flags alone
  INT_PTR result =
      RunSheet(record, true, true, [&](ui::Driver&, ui::Window& sheet, ui::Window& page) {
        dlgtest::Shot(sheet, "user-sheet");
        EXPECT_FALSE(sheet.Visible(kApplyButton));
        // OffCentre adds the horizontal and vertical distances, so 4 pixels is the allowance for
        // both together.
        EXPECT_LE(dlgtest::OffCentre(sheet.Handle()), 4);
        EXPECT_EQ(page.Text(IDC_USERPP_NAME), "Boss");
        EXPECT_FALSE(page.Enabled(IDC_USERPP_NAME));
        // Only the edit is disabled for a given administrator name; in the log on use the label is
        // disabled as well.
        EXPECT_TRUE(page.Enabled(IDC_USERPP_NAME_LABEL));
        EXPECT_TRUE(page.Checked(IDC_USERPP_ADMINISTRATOR));
        EXPECT_FALSE(page.Checked(IDC_USERPP_FORCE_CHANGE));
        EXPECT_FALSE(page.Enabled(IDC_USERPP_ADMINISTRATOR));
        EXPECT_FALSE(page.Enabled(IDC_USERPP_FORCE_CHANGE));
        for (int id : {IDC_USERPP_PASSWORD_LABEL, IDC_USERPP_PASSWORD, IDC_USERPP_CONFIRM_LABEL,
                       IDC_USERPP_CONFIRM})
          EXPECT_TRUE(page.Enabled(id)) << id;
        // The limits on typing match the maximum lengths named in the refusals: 32 for the user
        // name, 50 for the full name.
        EXPECT_EQ(SendMessageA(page.Item(IDC_USERPP_NAME), EM_GETLIMITTEXT, 0, 0), 32);
        for (int id : {IDC_USERPP_FULL_NAME, IDC_USERPP_PASSWORD, IDC_USERPP_CONFIRM})
          EXPECT_EQ(SendMessageA(page.Item(id), EM_GETLIMITTEXT, 0, 0), 50) << id;
        // The outer spaces are dropped on storing, so the record gets "The Boss".
        page.Type(IDC_USERPP_FULL_NAME, "  The Boss  ");
        page.Type(IDC_USERPP_PASSWORD, "secret1");
        page.Type(IDC_USERPP_CONFIRM, "secret1");
        sheet.Click(IDOK);
      });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(record.m_strName, "Boss");
  EXPECT_EQ(record.m_strMailName, "The Boss");
  EXPECT_EQ(record.m_strPassword, "secret1");
  EXPECT_EQ(record.m_nAdministrator, 7);
  EXPECT_EQ(record.m_nForcePasswordChange, 0);
}

TEST_F(UserSheetTest, NewAdministratorWithoutANameGetsTheSystemUserEditable) {
  NewUserInfo record;
  INT_PTR result =
      RunSheet(record, false, true, [&](ui::Driver& driver, ui::Window& sheet, ui::Window& page) {
        EXPECT_EQ(page.Text(IDC_USERPP_NAME), SystemUser());
        EXPECT_TRUE(page.Enabled(IDC_USERPP_NAME));
        // Without security the password stays out of it.
        for (int id : {IDC_USERPP_PASSWORD_LABEL, IDC_USERPP_PASSWORD, IDC_USERPP_CONFIRM_LABEL,
                       IDC_USERPP_CONFIRM})
          EXPECT_FALSE(page.Enabled(id)) << id;
        // Spaces alone count as no name, because the name is trimmed before it is checked.
        page.Type(IDC_USERPP_NAME, "   ");
        ExpectRefusal(driver, sheet, page, "User name required.", IDC_USERPP_NAME);
        // Text put in past the edits' limits is still refused.
        page.Type(IDC_USERPP_NAME, std::string(33, 'n'));
        // 33 characters is one over the maximum.
        ExpectRefusal(driver, sheet, page, "User name too long. Maximum length is 32 characters.",
                      IDC_USERPP_NAME);
        // Passes both name checks, so the next refusal is for the full name, still empty. The name
        // is stored as "carol".
        page.Type(IDC_USERPP_NAME, " carol ");
        ExpectRefusal(driver, sheet, page, "Full name required.", IDC_USERPP_FULL_NAME);
        page.Type(IDC_USERPP_FULL_NAME, std::string(51, 'f'));
        ExpectRefusal(driver, sheet, page,
                      "User full name too long. Maximum length is 50 characters.",
                      IDC_USERPP_FULL_NAME);
        page.Type(IDC_USERPP_FULL_NAME, "Carol C.");
        sheet.Click(IDOK);
      });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(record.m_strName, "carol");
  EXPECT_EQ(record.m_strMailName, "Carol C.");
  // With security off, an empty password is accepted and the minimum length does not apply.
  EXPECT_EQ(record.m_strPassword, "");
}

TEST_F(UserSheetTest, UserAddedAtLogOnKeepsTheNameWhateverTheRecordHolds) {
  // The empty name makes the sheet fill in the system user. Unlike for a new administrator, the
  // edit stays disabled even then.
  for (const char* name : {"newbie", ""}) {
    SCOPED_TRACE(name);
    NewUserInfo record;
    record.m_strName = name;
    RunSheet(record, true, false, [&](ui::Driver&, ui::Window& sheet, ui::Window& page) {
      if (*name)
        dlgtest::Shot(sheet, "user-sheet-log-on");
      EXPECT_FALSE(page.Enabled(IDC_USERPP_NAME));
      EXPECT_FALSE(page.Enabled(IDC_USERPP_NAME_LABEL));
      EXPECT_FALSE(page.Checked(IDC_USERPP_ADMINISTRATOR));
      EXPECT_EQ(page.Text(IDC_USERPP_NAME), *name ? std::string(name) : SystemUser());
      sheet.Click(IDCANCEL);
    });
  }
}

TEST_F(UserSheetTest, CancelAfterEditingStoresNothing) {
  NewUserInfo record;
  record.m_strName = "dave";
  record.m_strMailName = "old mail";
  INT_PTR result =
      RunSheet(record, true, false, [&](ui::Driver&, ui::Window& sheet, ui::Window& page) {
        // These entries would pass every check, so only Cancel can be why the record stays
        // unchanged.
        page.Type(IDC_USERPP_FULL_NAME, "Dave D.");
        page.Type(IDC_USERPP_PASSWORD, "secret1");
        page.Type(IDC_USERPP_CONFIRM, "secret1");
        sheet.Click(IDCANCEL);
      });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(record.m_strName, "dave");
  EXPECT_EQ(record.m_strMailName, "old mail");
  EXPECT_EQ(record.m_strPassword, "");
}

// One pair of entries and its outcome. Where refusal is set, stored is null and not read; where
// refusal is null, stored is the password the record must hold.
struct PasswordCase {
  const char* password;
  const char* confirmation;
  const char* refusal;  // null: accepted
  const char* stored;
};

TEST_F(UserSheetTest, PasswordChecks) {
  const char* kShort = "Password is too short. Minimum length is 6 characters.";
  const char* kNotConfirmed = "Password was not confirmed.";
  // Trailing spaces are dropped from both entries before they are compared and measured: "abcde "
  // and "abcde     " match, but leave 5 characters and are too short. Leading spaces count, so "
  // abcdef" is stored with all 8 characters. Case matters in the comparison.
  const PasswordCase cases[] = {
      {"", "", kShort, nullptr},
      {"abcde", "abcde", kShort, nullptr},
      {"abcdef", "abcdeF", kNotConfirmed, nullptr},
      // The confirmation is compared before the length is.
      {"abc", "abd", kNotConfirmed, nullptr},
      {"abcdef", "abcdef ", nullptr, "abcdef"},
      {"abcdef", "abcdef", nullptr, "abcdef"},
      {"abcdef   ", "abcdef", nullptr, "abcdef"},
      {"  abcdef", "  abcdef", nullptr, "  abcdef"},
      {"abcde ", "abcde     ", kShort, nullptr},
  };
  // The refusals in one sheet, one after the other; then each accepted
  // password in a sheet of its own.
  NewUserInfo refused;
  refused.m_strName = "erin";
  INT_PTR result =
      RunSheet(refused, true, false, [&](ui::Driver& driver, ui::Window& sheet, ui::Window& page) {
        // The full name is checked before the password, so it must be filled in for the password
        // refusals to be reached.
        page.Type(IDC_USERPP_FULL_NAME, "Erin E.");
        for (const PasswordCase& c : cases) {
          // An accepted pair would close the sheet and end the run before the remaining refusals
          // were tried.
          if (!c.refusal)
            continue;
          // The quotes make trailing spaces visible in a failure message.
          SCOPED_TRACE(std::string("\"") + c.password + "\" / \"" + c.confirmation + "\"");
          page.Type(IDC_USERPP_PASSWORD, c.password);
          page.Type(IDC_USERPP_CONFIRM, c.confirmation);
          // The focus goes to the password edit for both kinds of refusal, even when it is the
          // confirmation that differs.
          ExpectRefusal(driver, sheet, page, c.refusal, IDC_USERPP_PASSWORD);
        }
        sheet.Click(IDCANCEL);
      });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(refused.m_strPassword, "");

  for (const PasswordCase& c : cases) {
    if (c.refusal)
      continue;
    SCOPED_TRACE(std::string("\"") + c.password + "\" / \"" + c.confirmation + "\"");
    // A new record for each pair, so a password stored by an earlier round cannot satisfy the
    // check below.
    NewUserInfo record;
    record.m_strName = "frank";
    INT_PTR accepted =
        RunSheet(record, true, false, [&](ui::Driver&, ui::Window& sheet, ui::Window& page) {
          page.Type(IDC_USERPP_FULL_NAME, "Frank F.");
          page.Type(IDC_USERPP_PASSWORD, c.password);
          page.Type(IDC_USERPP_CONFIRM, c.confirmation);
          sheet.Click(IDOK);
        });
    EXPECT_EQ(accepted, IDOK);
    EXPECT_EQ(record.m_strPassword, c.stored);
  }
}

// The sheet reads the project's security setting when it is given one.
class UserSheetProjectTest : public dlgtest::ProjectTest {};

TEST_F(UserSheetProjectTest, SecurityComesFromTheProject) {
  ScmDadorer* open = MakeProject("Open", false);
  ScmDadorer* secure = MakeProject("Secure", true);
  EXPECT_FALSE(ScmUserPS(nullptr, open).m_bUseSecurity);
  EXPECT_TRUE(ScmUserPS(nullptr, secure).m_bUseSecurity);
  // Without a project the setting starts as off.
  EXPECT_FALSE(ScmUserPS(nullptr, nullptr).m_bUseSecurity);
}

}  // namespace
