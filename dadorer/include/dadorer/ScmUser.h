// A member of a project.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dadorer/ScmEntity.h"

class ScmDadorer;
class ScmNotify;

namespace dadorer::api {
struct UserState;
struct ProjectState;
}  // namespace dadorer::api

class ScmUser : public ScmEntity {
 public:
  ~ScmUser() override;

  std::string EntityName() const override;

  // The clear password given to Login or AddUser in this process (empty for
  // a user who has not logged on here). It lives in memory only.
  std::string Password() const;
  // Overwrites and forgets that password, for a program that will not need
  // it again once logged on (a server connection keeps only the hashed
  // password it reconnects with).
  void WipePassword();

  std::string MailName() const;
  // actingUser: who makes the change (none: the project's current user).
  void SetMailName(ScmNotify* notify, ScmUser* actingUser, const std::string& mailName);

  bool IsAdministrator() const;
  void SetAdministrator(ScmNotify* notify, ScmUser* actingUser, int administrator);
  bool ForcePasswordChange() const;
  void SetForcePasswordChange(ScmNotify* notify, ScmUser* actingUser, int force);

  // Sets a new password. A user may change their own; an administrator any.
  void SetPassword(ScmNotify* notify, ScmUser* actingUser, const std::string& newPassword);

  ScmDadorer* Dadorer() const { return m_pDadorer; }
  std::int64_t Id() const;

 protected:
  void CommitPending() override;
  void DiscardPending() override;

 private:
  friend class ScmDadorer;
  friend struct dadorer::api::UserState;
  friend struct dadorer::api::ProjectState;
  ScmUser(ScmDadorer* dadorer, std::unique_ptr<dadorer::api::UserState> state);

  ScmDadorer* m_pDadorer;
  std::unique_ptr<dadorer::api::UserState> m_state;
};
