// The project's members: their records, the log on (a password is kept only
// as its verifier, raised to the current count while the clear password is
// at hand) and the checks every operation makes of who acts.
//
// Invariants: user names are unique, compared case-blind (name_key); a
// project keeps at least one administrator; when security is on, only an
// administrator changes another user, a user's rights or another user's
// password.
#include "store/LocalRepositoryImpl.h"

#include "store/Password.h"
#include "text/Text.h"

namespace dadorer::local {

using text::FoldKey;
using text::NowSeconds;

std::vector<UserRecord> LocalRepository::ReadUsers() {
  sql::Stmt st(*m_db,
               "SELECT id, name, mail_name, administrator, force_password_change "
               "FROM users ORDER BY id");
  std::vector<UserRecord> out;
  while (st.Step())
    out.push_back(UserFrom(st));
  return out;
}

UserRecord LocalRepository::Authenticate(const std::string& name, const std::string& password) {
  std::string hash;
  UserRecord u = UserWithVerifier(name, hash);
  if (!ReadProject().useSecurity)
    return u;
  if (!password::Verify(password, hash))
    Refuse(kScmErrBadPassword, "Invalid password for user \"" + u.name + "\".");
  if (password::NeedsRehash(hash)) {
    // Raise the stored count to the current one while the clear password
    // is at hand. A failure here does not fail the log on.
    try {
      std::string fresh = password::Hash(password);
      sql::WriteTx tx(*m_db);
      sql::Stmt(*m_db, "UPDATE users SET password_hash = ? WHERE id = ?")
          .Bind(1, fresh)
          .Bind(2, u.id)
          .Run();
      tx.Commit();
    } catch (ScmException* e) {
      e->Release();
    }
  }
  return u;
}

UserRecord LocalRepository::UserWithVerifier(const std::string& name, std::string& verifier) {
  sql::ReadTx rtx(*m_db);
  sql::Stmt st(*m_db,
               "SELECT id, name, mail_name, administrator, force_password_change, "
               "password_hash FROM users WHERE name_key = ?");
  st.Bind(1, FoldKey(text::Trim(name)));
  if (!st.Step())
    Refuse(kScmErrNotMember, "User \"" + text::Trim(name) + "\" is not a member of this project.");
  UserRecord u = UserFrom(st);
  verifier = st.Text(5);
  return u;
}

UserRecord LocalRepository::AddUser(const Actor* acting, const std::string& nameIn,
                                    const std::string& pw, bool administrator, bool force) {
  std::string name = text::Trim(nameIn);
  ValidateUserName(name);
  std::string hash = password::Hash(pw);  // slow: outside the transaction
  sql::WriteTx tx(*m_db);
  ProjectRecord p = ReadProject();
  if (acting) {
    RequireMember(*acting);
    if (p.useSecurity)
      RequireAdmin(*acting, "add users");
    if (administrator && !IsAdmin(acting->userId) && p.useSecurity)
      RequireAdmin(*acting, "make administrators");
  } else if (administrator) {
    Refuse(kScmErrAccessDenied, "A user joining at log on cannot be made an administrator.");
  }
  {
    sql::Stmt st(*m_db, "SELECT 1 FROM users WHERE name_key = ?");
    st.Bind(1, FoldKey(name));
    if (st.Step())
      Refuse(kScmErrDuplicate, "User \"" + name + "\" is already a member of this project.");
  }
  sql::Stmt(*m_db,
            "INSERT INTO users(name, name_key, mail_name, password_hash, administrator, "
            "force_password_change, created) VALUES(?,?,?,?,?,?,?)")
      .Bind(1, name)
      .Bind(2, FoldKey(name))
      .Bind(3, "")
      .Bind(4, hash)
      .Bind(5, administrator)
      .Bind(6, force)
      .Bind(7, NowSeconds())
      .Run();
  UserRecord u;
  u.id = m_db->LastInsertId();
  u.name = name;
  u.administrator = administrator;
  u.forcePasswordChange = force;
  Actor who = acting ? *acting : Actor{u.id, u.name};
  Audit(who, "add user", name, administrator ? "administrator" : "");
  Touch(Change::User, u.id);
  tx.Commit();
  return u;
}

void LocalRepository::WriteUser(const Actor& actor, const UserRecord& u) {
  sql::WriteTx tx(*m_db);
  RequireMember(actor);
  UserRecord old = LoadUser(u.id);
  bool self = actor.userId == u.id;
  bool secure = ReadProject().useSecurity;
  if (secure && !self)
    RequireAdmin(actor, "change another user");
  if ((u.administrator != old.administrator || u.forcePasswordChange != old.forcePasswordChange) &&
      secure)
    RequireAdmin(actor, "change a user's rights");
  if (old.administrator && !u.administrator && CountAdmins() <= 1)
    Refuse(kScmErrInvalidArgument, "The project's last administrator cannot lose the right.");
  sql::Stmt(*m_db,
            "UPDATE users SET mail_name=?, administrator=?, force_password_change=? WHERE id=?")
      .Bind(1, u.mailName)
      .Bind(2, u.administrator)
      .Bind(3, u.forcePasswordChange)
      .Bind(4, u.id)
      .Run();
  Audit(actor, "change user", old.name, "");
  Touch(Change::User, u.id);
  tx.Commit();
}

void LocalRepository::SetPassword(const Actor& actor, std::int64_t userId, const std::string& pw) {
  std::string hash = password::Hash(pw);
  sql::WriteTx tx(*m_db);
  RequireMember(actor);
  UserRecord u = LoadUser(userId);
  if (actor.userId != userId && ReadProject().useSecurity)
    RequireAdmin(actor, "set another user's password");
  sql::Stmt(*m_db, "UPDATE users SET password_hash=?, force_password_change=0 WHERE id=?")
      .Bind(1, hash)
      .Bind(2, userId)
      .Run();
  Audit(actor, "set password", u.name, "");
  Touch(Change::User, userId);
  tx.Commit();
}

UserRecord LocalRepository::UserFrom(sql::Stmt& st) {
  UserRecord u;
  u.id = st.Int(0);
  u.name = st.Text(1);
  u.mailName = st.Text(2);
  u.administrator = st.Int(3) != 0;
  u.forcePasswordChange = st.Int(4) != 0;
  return u;
}

UserRecord LocalRepository::LoadUser(std::int64_t id) {
  sql::Stmt st(
      *m_db,
      "SELECT id, name, mail_name, administrator, force_password_change FROM users WHERE id = ?");
  st.Bind(1, id);
  if (!st.Step())
    Refuse(kScmErrNotFound, "The user is not a member of this project.");
  return UserFrom(st);
}

bool LocalRepository::IsAdmin(std::int64_t userId) {
  sql::Stmt st(*m_db, "SELECT administrator FROM users WHERE id = ?");
  st.Bind(1, userId);
  return st.Step() && st.Int(0) != 0;
}

std::int64_t LocalRepository::CountAdmins() {
  sql::Stmt st(*m_db, "SELECT count(*) FROM users WHERE administrator <> 0");
  st.Step();
  return st.Int(0);
}

void LocalRepository::RequireMember(const Actor& actor) {
  sql::Stmt st(*m_db, "SELECT 1 FROM users WHERE id = ?");
  st.Bind(1, actor.userId);
  if (!actor.userId || !st.Step())
    Refuse(kScmErrAccessDenied, "Log on to the project first.");
}

void LocalRepository::RequireAdmin(const Actor& actor, const std::string& what) {
  if (!IsAdmin(actor.userId))
    Refuse(kScmErrAccessDenied, "Only an administrator may " + what + ".");
}

void LocalRepository::RequireAdminWithSecurity(const Actor& actor, const std::string& what) {
  if (ReadProject().useSecurity)
    RequireAdmin(actor, what);
}

void LocalRepository::ValidateUserName(const std::string& name) {
  if (name.empty())
    Refuse(kScmErrInvalidArgument, "User name required.");
  if (name.size() > 64)
    Refuse(kScmErrInvalidArgument, "User name too long.");
  for (unsigned char c : name)
    if (c < 0x20)
      Refuse(kScmErrInvalidArgument, "A user name cannot hold control characters.");
}

}  // namespace dadorer::local
