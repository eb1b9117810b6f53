// The workstation's small prompts: a text (a comment, a reason, a password),
// the revision a check-out takes, a server project to open, a new user.
#pragma once

#include <dadorer/ScmTypes.h>

#include <string>
#include <vector>

#include "framework/Dialog.h"

class TextPrompt : public fw::Dialog {
 public:
  // `required`: an empty text is refused with `requiredMessage`.
  TextPrompt(const std::string& caption, const std::string& prompt, bool required,
             const std::string& requiredMessage = std::string(), bool password = false);
  std::string m_strText;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  std::string m_caption, m_prompt, m_requiredMessage;
  bool m_required, m_password;
};

class CheckOutPrompt : public fw::Dialog {
 public:
  explicit CheckOutPrompt(const std::string& prompt);
  // 0 the tip, 1 by label, 2 as of a date, 3 as of a change set.
  int m_nChoice = 0;
  std::string m_strLabel;
  std::int64_t m_nSet = 0;
  ScmDateTime m_date;  // in UTC, from the local time typed

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  bool OnCommand(int id, int code, HWND control) override;

 private:
  void EnableEdits();
  std::string m_prompt;
};

// Reads "YYYY-MM-DD" or "YYYY-MM-DD HH:MM[:SS]" in local time into UTC.
bool ParseLocalDate(const std::string& text, ScmDateTime& utc);

class ServerProjectPrompt : public fw::Dialog {
 public:
  explicit ServerProjectPrompt(std::vector<std::string> servers);
  std::string m_strServer, m_strProject;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  std::vector<std::string> m_servers;
};

class NewUserPrompt : public fw::Dialog {
 public:
  NewUserPrompt();
  std::string m_strName, m_strPassword;
  bool m_bAdministrator = false;

 protected:
  void OnOK() override;
};
