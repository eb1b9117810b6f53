// The details of a user about to join a project, as the user sheet fills
// them; the caller adds the user with these values.
#pragma once

#include <string>

struct NewUserInfo {
  std::string m_strName;
  std::string m_strMailName;
  std::string m_strPassword;
  // Handed to AddUser as they are; the user sheet leaves them alone.
  int m_nAdministrator = 0;
  int m_nForcePasswordChange = 0;
};
