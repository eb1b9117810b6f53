// The user page: name, full name and, when the project uses security, the
// password typed twice.
#pragma once

#include <string>

#include "properties/ScmPropertyPage.h"

class ScmUserPS;

class ScmUserPP : public ScmPropertyPage {
 public:
  ScmUserPP();

  void StorePage() override;

  std::string m_strUserName;
  std::string m_strFullName;
  std::string m_strPassword;
  std::string m_strConfirm;
  int m_nAdministrator = 0;
  int m_nForcePasswordChange = 0;

  // The longest texts the page takes.
  static constexpr size_t kMaxUserName = 32;
  static constexpr size_t kMaxFullName = 50;
  static constexpr size_t kMaxPassword = 50;
  static constexpr size_t kMinPassword = 6;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(fw::DataExchange& dx) override;

 private:
  ScmUserPS* UserSheet() const;
};
