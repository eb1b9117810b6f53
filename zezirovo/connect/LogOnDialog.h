// Log On: the project form logs the user on to a project through the
// project library, allows four tries and can add a newcomer as a member;
// the server form only collects the name and password for a server project.
#pragma once

#include <string>

#include "framework/Dialog.h"
#include "projectlib/ProjectLibrary.h"

// What the two forms share on template 106: the name (at first the
// system's user name) and the password, read back without trailing blanks,
// and the Help button.
class LogOnForm : public fw::Dialog {
 public:
  std::string m_strUserName;
  std::string m_strPassword;

 protected:
  LogOnForm();
  bool OnCommand(int id, int code, HWND control) override;
  void DoDataExchange(fw::DataExchange& dx) override;
};

class LogOnDialog : public LogOnForm {
 public:
  explicit LogOnDialog(HWND parent = nullptr);

  // Runs the dialog for `dadorer`. A non-empty user name replaces the
  // system's user name in the edit. captionId: the string that starts the
  // caption (0: "Log On - "). Returns the logged-on user (owned by the
  // project) or none.
  ScmUser* Run(ScmDadorer* dadorer, const std::string& userName, UINT captionId);

  ScmDadorer* m_pDadorer = nullptr;
  ScmUser* m_pUser = nullptr;
  int m_nFailures = 0;
  UINT m_nCaptionId = 0;

  // The tries a user gets before the dialog gives up.
  static constexpr int kMaxTries = 4;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  // The newcomer path; true when it ended the dialog.
  bool OfferMembership();
  HWND m_hParent;
};

class ServerLogOnDialog : public LogOnForm {
 public:
  // `pending`: the server project being opened (its description and name
  // form the caption); read under the session lock.
  explicit ServerLogOnDialog(const ScmServerDadorer* pending, HWND parent = nullptr);

  // Runs the dialog modally; on IDOK the caller reads the two texts.
  INT_PTR Run();

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  const ScmServerDadorer* m_pPending;
  HWND m_hParent;
};

// The user logs on to `dadorer` through the Log On dialog (no owner);
// returns the user or none.
ScmUser* LogOnForDadorer(ScmDadorer* dadorer, const std::string& userName);

// The name of the user logged on to the system; empty when unknown.
std::string SystemUserName();
