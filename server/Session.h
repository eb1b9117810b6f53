// One client's conversation with the server after hello: log on, and the
// requests it may make, each checked and run on the project's engine.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Catalog.h"
#include "store/Repository.h"

namespace corvid::server {

struct ServerOptions;

// Creates a hosted project with its first user (an administrator) whose
// verifier is `v`. Refusal or ScmException on failure, with nothing left
// behind.
HostedProject CreateHostedProject(Catalog& catalog, const std::string& name,
                                  const std::string& fileName, dadorer::ProjectRecord project,
                                  const std::string& userName,
                                  const dadorer::remote::ScramVerifier& v);
// A random password for the engine's own user record (see Session.cpp).
std::string UnusablePassword();

class Session {
 public:
  // `binding`: the key exchange's hash on an encrypted connection, else empty.
  Session(Catalog& catalog, const ServerOptions& options, bool encrypted, std::string binding)
      : catalog_(catalog), options_(options), encrypted_(encrypted), binding_(std::move(binding)) {}

  bool LoggedOn() const { return engine_ != nullptr; }
  const std::string& UserName() const { return actor_.name; }
  const std::string& ProjectName() const { return project_.name; }

  // Log on, in two steps of SCRAM. Each returns the body of the frame to
  // send, or throws LogOnRefused.
  struct LogOnRefused {
    std::uint16_t code;  // remote::ErrorCode
    std::string message;
    std::string logText;  // what the log says (no password, nothing secret)
  };
  std::string StartLogOn(const std::string& body);
  std::string FinishLogOn(const std::string& body);

  // One request: the response body (status, then results or the refusal).
  // `refusal` receives the text of a refused request for the log.
  std::string Handle(const std::string& body, std::string& opName, std::string& refusal);

 private:
  std::string Dispatch(std::uint16_t op, const std::string& args);
  std::string ListProjects();
  std::string CreateProject(const std::string& args);
  std::string RelativeFolder(const std::string& folder) const;

  Catalog& catalog_;
  const ServerOptions& options_;
  bool encrypted_;
  std::string binding_;
  HostedProject project_;
  std::shared_ptr<Catalog::Engine> engine_;
  dadorer::Actor actor_;
  // Between the two log on steps.
  struct Pending;
  std::shared_ptr<Pending> pending_;
};

}  // namespace corvid::server
