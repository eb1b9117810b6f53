// The server's own records, in <root>/corvid-server.db: which projects it
// hosts (and where each project file lies), and each member's SCRAM
// verifier, keyed by the user name folded as the engine folds it. The password of a user is never
// stored here or anywhere on the server; only the salted StoredKey and ServerKey.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "remote/Scram.h"
#include "store/Repository.h"

struct sqlite3;

namespace dadorer {
class Repository;
}

namespace corvid::server {

// A request the server refuses, with a text for the user.
class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HostedProject {
  std::int64_t id = 0;
  std::string name;
  std::string fileName;        // the name the creator gave the project file
  std::filesystem::path path;  // where the project file lies on the server
  bool encrypt = false;
  std::string description;  // kept here so that a listing opens no project
};

// A ticket the server issued: whose it is, the verifier of its secret, and
// until when it is taken (seconds since 1970).
struct TicketRecord {
  std::int64_t project = 0;
  std::string user;
  dadorer::remote::ScramVerifier verifier;
  std::int64_t expires = 0;
};

class Catalog {
 public:
  explicit Catalog(const std::filesystem::path& root);
  ~Catalog();
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;

  const std::filesystem::path& Root() const { return root_; }

  std::vector<HostedProject> Projects();
  std::optional<HostedProject> FindProject(const std::string& name);
  // Refusal when the name is not acceptable or already taken.
  void CheckNewName(const std::string& name);
  // A fresh folder under the root for a project being made, named by
  // nothing the client sent; no record names it yet.
  std::filesystem::path NewProjectFolder();
  // Records a project that is complete on disk (its file at `path`) and its
  // first user's verifier, in one transaction: the record appears with a
  // whole project or not at all. Refusal when the name was taken meanwhile.
  HostedProject CommitProject(const std::string& name, const std::string& fileName, bool encrypt,
                              const std::string& description, const std::string& creator,
                              const std::filesystem::path& path, const std::string& user,
                              const dadorer::remote::ScramVerifier& v);
  // Removes a project's record (its verifiers with it); the folder is the
  // caller's.
  void RemoveProject(std::int64_t id);
  // Removes folders of creations that never reached the catalog (a server
  // killed half way), once they are older than `age` (a creation may be
  // running in another process).
  void RemoveOrphanFolders(std::chrono::seconds age);
  void SetProjectEncrypt(std::int64_t id, bool encrypt);
  void SetProjectDescription(std::int64_t id, const std::string& description);
  // How many projects clients at `creator` (an address) have made.
  std::int64_t ProjectsCreatedBy(const std::string& creator);
  // How many projects clients in `network` (as NetworkOf gives it) have made.
  std::int64_t ProjectsCreatedIn(const std::string& network);

  std::optional<dadorer::remote::ScramVerifier> FindVerifier(std::int64_t project,
                                                             const std::string& user);
  void SetVerifier(std::int64_t project, const std::string& user,
                   const dadorer::remote::ScramVerifier& v);
  void RemoveVerifier(std::int64_t project, const std::string& user);

  // Tickets. A new password (SetVerifier) or a removed user ends the user's
  // tickets; FindTicket gives none for an expired one.
  void AddTicket(const std::string& id, const TicketRecord& ticket);
  std::optional<TicketRecord> FindTicket(const std::string& id);
  void RemoveTicket(const std::string& id);

  // A verifier that looks real for a user who is not there, the same one
  // every time for a name, so that the log on does not tell who exists.
  dadorer::remote::ScramVerifier DecoyVerifier(const std::string& project, const std::string& user);

  // Checks a project name: 1 to 64 characters, no control characters, no
  // leading or trailing blank. Returns the reason, or empty when fine.
  static std::string CheckProjectName(const std::string& name);

 private:
  void Exec(const char* sql);
  std::filesystem::path root_;
  sqlite3* db_ = nullptr;
  std::mutex mutex_;
  std::string secret_;
};

}  // namespace corvid::server
