// Log-ons kept between runs: a user who logged on to a local project with
// the password is let on again, for a while, without it (and without the
// key derivation that makes each password check slow on purpose).
//
// Kept in the user's state folder (the workspace record's), in a folder of
// its own that only the user may read: a random secret made on first use,
// and per project and user a line with the project's identity, its path,
// the user, the expiry and a keyed digest (HMAC-SHA-256 under the secret)
// of all of these and of the password verifier the project holds for the
// user at that moment. No password and nothing that lets anyone log on
// elsewhere is stored: without the secret the line cannot be made or
// changed, and a changed password (a new verifier) or another project file
// at the same path (another identity) leaves it void.
#pragma once

#include <cstdint>
#include <string>

namespace dadorer::logon {

// What a kept log-on is bound to.
struct Binding {
  std::string identity;  // the project's own identity (not its path alone)
  std::string locator;   // the project file's full path
  std::string user;      // the member's name
  std::string verifier;  // the stored password verifier at log-on
};

class KeptLogons {
 public:
  // `stateFolder`: the user's state folder, ending in a separator; empty
  // keeps nothing.
  explicit KeptLogons(std::string stateFolder);

  // Keeps a log-on for `binding` until `seconds` from now (replacing the
  // one kept before). False when nothing could be kept (no state folder, or
  // one that others may read).
  bool Keep(const Binding& binding, std::int64_t seconds);
  // Whether a log-on kept for `binding` holds now: made under this
  // folder's secret, not expired, for this very verifier.
  bool Holds(const Binding& binding) const;
  // Removes what is kept for this project and user; whether there was one.
  bool Forget(const std::string& locator, const std::string& user);

  // Tickets of server projects, per server address, project and user: the
  // ticket's id, its secret and its expiry. The secret is kept as it is:
  // it logs on as this user to that server only, and is protected, as an
  // ssh key is, by the folder's being the user's alone; the server can end
  // it. False (nothing kept or found) without a private folder.
  bool KeepTicket(const std::string& server, const std::string& project, const std::string& user,
                  const std::string& id, const std::string& secret, std::int64_t expires);
  bool FindTicket(const std::string& server, const std::string& project, const std::string& user,
                  std::string& id, std::string& secret) const;
  // Removes the ticket kept for these; its id, empty when there was none.
  std::string ForgetTicket(const std::string& server, const std::string& project,
                           const std::string& user);

 private:
  std::string Folder() const;
  // The folder when it is the user's alone (made so when `make`), else empty.
  std::string PrivateFolder(bool make) const;
  // The secret; made when `make` and there is none yet. Empty when there is
  // none, or when the folder is not the user's alone.
  std::string Secret(bool make) const;

  std::string m_state;
};

}  // namespace dadorer::logon
