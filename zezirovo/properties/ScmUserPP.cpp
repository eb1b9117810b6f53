/*
 * Collects a new user's name, full name and, with security on, a password. OnInitDialog takes the
 * name from the sheet's record and enables controls by the sheet's flags, DoDataExchange trims and
 * checks the input when saving, and StorePage copies the result into the record. The sheet must
 * have its mode, flags and record set before the page is initialised, as ScmUserPS::ShowNewUser
 * does.
 */
#include "properties/ScmUserPP.h"

#include <windows.h>

#include "connect/LogOnDialog.h"
#include "framework/DataExchange.h"
#include "properties/ScmUserPS.h"
#include "res/properties_res.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string TrimRight(std::string text) {
  while (!text.empty() && IsBlank(text.back()))
    text.pop_back();
  return text;
}

// Trims the right end first, then skips blanks on the left: "  Ann " becomes "  Ann", first stops
// at 2 and "Ann" is returned. Text of blanks alone is already empty by then, so first stays 0 and
// substr is still valid.
std::string Trim(std::string text) {
  text = TrimRight(std::move(text));
  size_t first = 0;
  while (first < text.size() && IsBlank(text[first]))
    ++first;
  return text.substr(first);
}

}  // namespace

ScmUserPP::ScmUserPP() : ScmPropertyPage(IDD_USER_PAGE) {}

ScmUserPS* ScmUserPP::UserSheet() const {
  return static_cast<ScmUserPS*>(GetSheet());
}

bool ScmUserPP::OnInitDialog() {
  ScmUserPS* sheet = UserSheet();
  // In other modes, or without a record, this setup is skipped and the controls just show the
  // members.
  if (sheet && GetMode() == ScmPropertySheet::kModeNewUser && sheet->m_pNewUser) {
    m_strUserName = sheet->m_pNewUser->m_strName;
    if (m_strUserName.empty())
      m_strUserName = SystemUserName();
    else
      EnableItem(IDC_USERPP_NAME, false);  // a name given by the caller stays

    // Neither box can be changed by the user in this mode, and StorePage does not copy their
    // values to the record.
    EnableItem(IDC_USERPP_ADMINISTRATOR, false);
    EnableItem(IDC_USERPP_FORCE_CHANGE, false);

    bool security = sheet->m_bUseSecurity;
    for (int id : {IDC_USERPP_PASSWORD_LABEL, IDC_USERPP_PASSWORD, IDC_USERPP_CONFIRM_LABEL,
                   IDC_USERPP_CONFIRM})
      EnableItem(id, security);
    if (!sheet->m_bNewDadorerAdmin) {
      // A user joining at log on keeps the name they logged on with.
      EnableItem(IDC_USERPP_NAME_LABEL, false);
      EnableItem(IDC_USERPP_NAME, false);
    }
    SendItemMessage(IDC_USERPP_NAME, EM_LIMITTEXT, kMaxUserName);
    SendItemMessage(IDC_USERPP_FULL_NAME, EM_LIMITTEXT, kMaxFullName);
    SendItemMessage(IDC_USERPP_PASSWORD, EM_LIMITTEXT, kMaxPassword);
    SendItemMessage(IDC_USERPP_CONFIRM, EM_LIMITTEXT, kMaxPassword);
    // Must come before UpdateData, which brings these values to the two boxes.
    if (sheet->m_bNewDadorerAdmin) {
      m_nAdministrator = 1;
      m_nForcePasswordChange = 0;
    }
  }
  UpdateData(false);
  return true;
}

void ScmUserPP::DoDataExchange(fw::DataExchange& dx) {
  ScmUserPS* sheet = UserSheet();
  bool security = sheet && sheet->m_bUseSecurity;
  dx.Text(IDC_USERPP_NAME, m_strUserName);
  dx.Text(IDC_USERPP_FULL_NAME, m_strFullName);
  // Without security the password edits are neither read nor checked, so an empty password does
  // not stop the user from pressing OK.
  if (security) {
    dx.Text(IDC_USERPP_PASSWORD, m_strPassword);
    dx.Text(IDC_USERPP_CONFIRM, m_strConfirm);
  }
  if (dx.Saving()) {
    // Trimming comes before the checks, so a name of blanks alone counts as missing and outer
    // blanks do not count towards the 32 and 50 character limits.
    m_strUserName = Trim(m_strUserName);
    m_strFullName = Trim(m_strFullName);
    if (m_strUserName.empty())
      dx.Fail(IDC_USERPP_NAME, "User name required.");
    if (m_strUserName.size() > kMaxUserName)
      dx.Fail(IDC_USERPP_NAME, "User name too long. Maximum length is 32 characters.");
    if (m_strFullName.empty())
      dx.Fail(IDC_USERPP_FULL_NAME, "Full name required.");
    if (m_strFullName.size() > kMaxFullName)
      dx.Fail(IDC_USERPP_FULL_NAME, "User full name too long. Maximum length is 50 characters.");
    if (security) {
      // Leading blanks are kept as part of the password. Both texts lose their trailing blanks, so
      // "abcdef " and "abcdef" still match.
      m_strPassword = TrimRight(m_strPassword);
      m_strConfirm = TrimRight(m_strConfirm);
      const char* tooShort = "Password is too short. Minimum length is 6 characters.";
      if (m_strPassword.empty())
        dx.Fail(IDC_USERPP_PASSWORD, tooShort);
      if (m_strPassword != m_strConfirm)
        dx.Fail(IDC_USERPP_PASSWORD, "Password was not confirmed.");
      // Five matching characters fail here and six pass; the length is the one left after
      // trimming.
      if (m_strPassword.size() < kMinPassword)
        dx.Fail(IDC_USERPP_PASSWORD, tooShort);
      // The edits take no more than this; the check covers text put there
      // by other means. The message names the limit that applies.
      if (m_strPassword.size() > kMaxPassword)
        dx.Fail(IDC_USERPP_PASSWORD, "Password is too long. Maximum length is 50 characters.");
    }
  }
  dx.Check(IDC_USERPP_ADMINISTRATOR, m_nAdministrator);
  dx.Check(IDC_USERPP_FORCE_CHANGE, m_nForcePasswordChange);
}

void ScmUserPP::StorePage() {
  ScmUserPS* sheet = UserSheet();
  if (!sheet || GetMode() != ScmPropertySheet::kModeNewUser || !sheet->m_pNewUser)
    return;
  sheet->m_pNewUser->m_strName = m_strUserName;
  sheet->m_pNewUser->m_strPassword = m_strPassword;
  // The full name typed on the page is what the record carries as m_strMailName.
  sheet->m_pNewUser->m_strMailName = m_strFullName;
}
