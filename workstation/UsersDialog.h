// The project's users, for an administrator: add one, reset a password,
// give or take the administrator's right.
#pragma once

#include <dadorer/Dadorer.h>

#include "framework/Dialog.h"

class UsersDialog : public fw::Dialog {
 public:
  UsersDialog(ScmDadorer* dadorer, ScmUser* administrator);

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int id, int code, HWND control) override;
  bool OnNotify(int id, NMHDR* header, LRESULT& result) override;

 private:
  void Fill(const std::string& select);
  ScmUser* SelectedUser();
  void AddUser();
  void ResetPassword();
  void ToggleAdministrator();
  ScmDadorer* m_pDadorer;
  ScmUser* m_pAdministrator;
};
