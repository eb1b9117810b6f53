#include "PromptDialogs.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "Workstation.h"

namespace {

std::string Trim(std::string text) {
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.pop_back();
  size_t start = text.find_first_not_of(" \t\r\n");
  return start == std::string::npos ? std::string() : text.substr(start);
}

}  // namespace

TextPrompt::TextPrompt(const std::string& caption, const std::string& prompt, bool required,
                       const std::string& requiredMessage, bool password)
    : fw::Dialog(IDD_WS_TEXT),
      m_caption(caption),
      m_prompt(prompt),
      m_requiredMessage(requiredMessage),
      m_required(required),
      m_password(password) {}

bool TextPrompt::OnInitDialog() {
  SetCaption(m_caption);
  SetItemText(IDC_WS_PROMPT, m_prompt);
  if (m_password) {
    // A password is one line and never shown.
    HWND edit = GetItem(IDC_WS_TEXT);
    SetWindowLongA(edit, GWL_STYLE, GetWindowLongA(edit, GWL_STYLE) & ~ES_WANTRETURN);
    SendMessageA(edit, EM_SETPASSWORDCHAR, '*', 0);
  }
  SetItemText(IDC_WS_TEXT, m_strText);
  FocusItem(IDC_WS_TEXT);
  return false;
}

void TextPrompt::OnOK() {
  std::string text = GetItemText(IDC_WS_TEXT);
  if (m_required && Trim(text).empty()) {
    FailValidation(IDC_WS_TEXT, m_requiredMessage);
    return;
  }
  m_strText = m_password ? text : Trim(text);
  EndDialog(IDOK);
}

bool ParseLocalDate(const std::string& text, ScmDateTime& utc) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
  const char* p = text.c_str();
  if (std::sscanf(p, "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3)
    return false;
  p += used;
  if (*p == ' ') {
    used = 0;
    if (std::sscanf(p, " %2d:%2d%n", &h, &mi, &used) != 2)
      return false;
    p += used;
    if (*p == ':') {
      used = 0;
      if (std::sscanf(p, ":%2d%n", &s, &used) != 1)
        return false;
      p += used;
    }
  }
  if (*p != '\0')
    return false;
  if (y < 1970 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 ||
      mi > 59 || s < 0 || s > 59)
    return false;
  std::tm local{};
  local.tm_year = y - 1900;
  local.tm_mon = mo - 1;
  local.tm_mday = d;
  local.tm_hour = h;
  local.tm_min = mi;
  local.tm_sec = s;
  local.tm_isdst = -1;
  std::time_t t = std::mktime(&local);
  if (t == static_cast<std::time_t>(-1) || local.tm_mday != d)
    return false;
  utc = ScmDateTime::FromUnixTime(static_cast<std::int64_t>(t));
  return true;
}

CheckOutPrompt::CheckOutPrompt(const std::string& prompt)
    : fw::Dialog(IDD_WS_CHECKOUT), m_prompt(prompt) {}

bool CheckOutPrompt::OnInitDialog() {
  SetItemText(IDC_WS_PROMPT, m_prompt);
  const int radios[] = {IDC_WS_TIP, IDC_WS_BY_LABEL, IDC_WS_BY_DATE, IDC_WS_BY_SET};
  for (int i = 0; i < 4; ++i)
    CheckItem(radios[i], i == m_nChoice);
  SetItemText(IDC_WS_LABEL, m_strLabel);
  EnableEdits();
  return true;
}

void CheckOutPrompt::EnableEdits() {
  EnableItem(IDC_WS_LABEL, IsItemChecked(IDC_WS_BY_LABEL));
  EnableItem(IDC_WS_DATE, IsItemChecked(IDC_WS_BY_DATE));
  EnableItem(IDC_WS_SET, IsItemChecked(IDC_WS_BY_SET));
}

bool CheckOutPrompt::OnCommand(int id, int code, HWND) {
  if ((id == IDC_WS_TIP || id == IDC_WS_BY_LABEL || id == IDC_WS_BY_DATE || id == IDC_WS_BY_SET) &&
      code == BN_CLICKED) {
    EnableEdits();
    return true;
  }
  return false;
}

void CheckOutPrompt::OnOK() {
  m_nChoice = IsItemChecked(IDC_WS_BY_LABEL)  ? 1
              : IsItemChecked(IDC_WS_BY_DATE) ? 2
              : IsItemChecked(IDC_WS_BY_SET)  ? 3
                                              : 0;
  m_strLabel = Trim(GetItemText(IDC_WS_LABEL));
  if (m_nChoice == 1 && m_strLabel.empty()) {
    FailValidation(IDC_WS_LABEL, "Type the label of the revisions to check out.");
    return;
  }
  if (m_nChoice == 2 && !ParseLocalDate(Trim(GetItemText(IDC_WS_DATE)), m_date)) {
    FailValidation(IDC_WS_DATE, "Type the date as 2027-01-02 or 2027-01-02 17:00.");
    return;
  }
  if (m_nChoice == 3) {
    std::string set = Trim(GetItemText(IDC_WS_SET));
    m_nSet = set.empty() || set.size() > 15 ? 0 : std::atoll(set.c_str());
    if (m_nSet <= 0) {
      FailValidation(IDC_WS_SET, "Type the number of a change set (see Project, Sets and Labels).");
      return;
    }
  }
  EndDialog(IDOK);
}

ServerProjectPrompt::ServerProjectPrompt(std::vector<std::string> servers)
    : fw::Dialog(IDD_WS_SERVER_OPEN), m_servers(std::move(servers)) {}

bool ServerProjectPrompt::OnInitDialog() {
  for (const std::string& server : m_servers)
    AddComboString(IDC_WS_SERVERS, server);
  SendItemMessage(IDC_WS_SERVERS, CB_SETCURSEL, 0, 0);
  return true;
}

void ServerProjectPrompt::OnOK() {
  int index = static_cast<int>(SendItemMessage(IDC_WS_SERVERS, CB_GETCURSEL));
  if (index < 0 || index >= static_cast<int>(m_servers.size())) {
    FailValidation(IDC_WS_SERVERS,
                   "Choose a server. Servers are added in the IDE's Remote Servers dialog.");
    return;
  }
  m_strServer = m_servers[static_cast<size_t>(index)];
  m_strProject = Trim(GetItemText(IDC_WS_SERVER_PROJECT));
  if (m_strProject.empty()) {
    FailValidation(IDC_WS_SERVER_PROJECT, "Type the name of the project on the server.");
    return;
  }
  EndDialog(IDOK);
}

NewUserPrompt::NewUserPrompt() : fw::Dialog(IDD_WS_NEW_USER) {}

void NewUserPrompt::OnOK() {
  m_strName = Trim(GetItemText(IDC_WS_USER_NAME));
  m_strPassword = GetItemText(IDC_WS_USER_PASSWORD);
  m_bAdministrator = IsItemChecked(IDC_WS_USER_ADMIN);
  if (m_strName.empty()) {
    FailValidation(IDC_WS_USER_NAME, "Type the new user's name.");
    return;
  }
  if (m_strPassword.empty()) {
    FailValidation(IDC_WS_USER_PASSWORD, "Type a password for the new user.");
    return;
  }
  EndDialog(IDOK);
}
