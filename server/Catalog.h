// The server's own records, in <root>/corvid-server.db: which projects it
// hosts (and where each project file lies), and each member's SCRAM
// verifier, keyed by the user name folded as the engine folds it. The password of a user is never
// stored here or anywhere on the server; only the salted StoredKey and ServerKey.
#pragma once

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

// A lock that is granted in the order it was asked for.
class FairLock {
 public:
  void lock() {
    std::unique_lock<std::mutex> l(m_);
    std::uint64_t ticket = next_++;
    cv_.wait(l, [&] { return serving_ == ticket; });
  }
  void unlock() {
    {
      std::lock_guard<std::mutex> l(m_);
      ++serving_;
    }
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::uint64_t next_ = 0, serving_ = 0;
};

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
  // Reserves a new project's record and folder; Refusal when the name is
  // taken or not acceptable. The project file itself is the caller's.
  HostedProject AddProject(const std::string& name, const std::string& fileName, bool encrypt);
  void RemoveProject(std::int64_t id);
  void SetProjectEncrypt(std::int64_t id, bool encrypt);

  std::optional<dadorer::remote::ScramVerifier> FindVerifier(std::int64_t project,
                                                             const std::string& user);
  void SetVerifier(std::int64_t project, const std::string& user,
                   const dadorer::remote::ScramVerifier& v);
  void RemoveVerifier(std::int64_t project, const std::string& user);

  // A verifier that looks real for a user who is not there, the same one
  // every time for a name, so that the log on does not tell who exists.
  dadorer::remote::ScramVerifier DecoyVerifier(const std::string& project, const std::string& user);

  // The open engine of a hosted project, shared by all its sessions. The
  // server runs one request at a time on a project: sessions queue on its
  // lock in arrival order instead of in the database's busy-wait (which
  // sleeps and makes waiting times long and uneven), and one open project
  // keeps its cache instead of each session rereading what another wrote.
  struct Engine {
    FairLock lock;
    std::unique_ptr<dadorer::Repository> repo;
  };
  // Opens the project on first use; ScmException when it cannot be opened.
  std::shared_ptr<Engine> EngineFor(const HostedProject& project);

  // Checks a project name: 1 to 64 characters, no control characters, no
  // leading or trailing blank. Returns the reason, or empty when fine.
  static std::string CheckProjectName(const std::string& name);

 private:
  void Exec(const char* sql);
  std::filesystem::path root_;
  sqlite3* db_ = nullptr;
  std::mutex mutex_;
  std::string secret_;
  std::mutex engineMutex_;  // opening a project may take a while: not under mutex_
  std::map<std::int64_t, std::shared_ptr<Engine>> engines_;
};

}  // namespace corvid::server
