#include "UsersDialog.h"

#include "ListViews.h"
#include "PromptDialogs.h"
#include "Workstation.h"
#include "framework/CriticalSection.h"
#include "framework/EntryFrame.h"
#include "framework/MessageBoxes.h"
#include "session/Globals.h"

UsersDialog::UsersDialog(ScmDadorer* dadorer, ScmUser* administrator)
    : fw::Dialog(IDD_WS_USERS), m_pDadorer(dadorer), m_pAdministrator(administrator) {}

bool UsersDialog::OnInitDialog() {
  lv::Setup(GetItem(IDC_WS_USER_LIST), {{"User", 150}, {"Administrator", 90}, {"Mail", 90}});
  Fill(std::string());
  EnableItem(IDC_WS_TOGGLE_ADMIN, false);
  EnableItem(IDC_WS_RESET_PASSWORD, false);
  return true;
}

void UsersDialog::Fill(const std::string& select) {
  HWND list = GetItem(IDC_WS_USER_LIST);
  ListView_DeleteAllItems(list);
  try {
    fw::LockGuard guard(SessionLock);
    for (ScmUser* user : m_pDadorer->Users()) {
      int row = lv::AddRow(
          list, {user->EntityName(), user->IsAdministrator() ? "yes" : "", user->MailName()},
          reinterpret_cast<LPARAM>(user));
      if (lstrcmpiA(user->EntityName().c_str(), select.c_str()) == 0)
        lv::Select(list, row);
    }
  } catch (...) {
    fw::ReportCurrentException();
  }
}

ScmUser* UsersDialog::SelectedUser() {
  std::vector<int> rows = lv::Selected(GetItem(IDC_WS_USER_LIST));
  if (rows.empty()) {
    fw::WarningBox("Select a user first.");
    return nullptr;
  }
  return reinterpret_cast<ScmUser*>(lv::Param(GetItem(IDC_WS_USER_LIST), rows[0]));
}

bool UsersDialog::OnNotify(int id, NMHDR* header, LRESULT& result) {
  if (id != IDC_WS_USER_LIST || header->code != LVN_ITEMCHANGED)
    return false;
  // The button says what a press does to the selected user.
  std::vector<int> rows = lv::Selected(GetItem(IDC_WS_USER_LIST));
  auto* user = rows.empty()
                   ? nullptr
                   : reinterpret_cast<ScmUser*>(lv::Param(GetItem(IDC_WS_USER_LIST), rows[0]));
  SetItemText(IDC_WS_TOGGLE_ADMIN,
              user && user->IsAdministrator() ? "Make &Member" : "Make &Administrator");
  EnableItem(IDC_WS_TOGGLE_ADMIN, user != nullptr);
  EnableItem(IDC_WS_RESET_PASSWORD, user != nullptr);
  result = 0;
  return true;
}

bool UsersDialog::OnCommand(int id, int code, HWND) {
  if (code != BN_CLICKED)
    return false;
  switch (id) {
    case IDC_WS_ADD_USER:
      AddUser();
      return true;
    case IDC_WS_RESET_PASSWORD:
      ResetPassword();
      return true;
    case IDC_WS_TOGGLE_ADMIN:
      ToggleAdministrator();
      return true;
  }
  return false;
}

void UsersDialog::AddUser() {
  NewUserPrompt prompt;
  if (prompt.DoModal(m_hWnd) != IDOK)
    return;
  try {
    fw::LockGuard guard(SessionLock);
    m_pDadorer->AddUser(&ProductNotify, m_pAdministrator, prompt.m_strName, prompt.m_strPassword,
                        prompt.m_bAdministrator ? 1 : 0, 0, 0);
  } catch (...) {
    fw::ReportCurrentException();
    return;
  }
  Fill(prompt.m_strName);
}

void UsersDialog::ResetPassword() {
  ScmUser* user = SelectedUser();
  if (!user)
    return;
  TextPrompt prompt("Reset Password", "The new password of " + user->EntityName() + ":", true,
                    "Type the new password.", true);
  if (prompt.DoModal(m_hWnd) != IDOK)
    return;
  try {
    fw::LockGuard guard(SessionLock);
    user->SetPassword(&ProductNotify, m_pAdministrator, prompt.m_strText);
  } catch (...) {
    fw::ReportCurrentException();
    return;
  }
  fw::PlainBox("The password of " + user->EntityName() + " is reset.");
}

void UsersDialog::ToggleAdministrator() {
  ScmUser* user = SelectedUser();
  if (!user)
    return;
  std::string name = user->EntityName();
  try {
    fw::LockGuard guard(SessionLock);
    user->SetAdministrator(&ProductNotify, m_pAdministrator, user->IsAdministrator() ? 0 : 1);
  } catch (...) {
    fw::ReportCurrentException();
  }
  Fill(name);
}
