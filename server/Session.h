// One client's conversation with the server after hello: log on, and the
// requests it may make, each checked and run on the project's engine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Catalog.h"
#include "CreateLimiter.h"
#include "EngineCache.h"
#include "GuardedStream.h"
#include "LogOnThrottle.h"
#include "remote/Records.h"
#include "remote/Spool.h"
#include "remote/Wire.h"
#include "store/Repository.h"

namespace corvid::server {

struct ServerOptions;

// Creates a hosted project with its first user (an administrator) whose
// verifier is `v`; `creator` is the client's address (empty for `admin`).
// The project is made whole in a folder of its own before its record is
// written, so a server killed half way leaves no record. Refusal or
// ScmException on failure, with nothing left behind.
HostedProject CreateHostedProject(Catalog& catalog, const std::string& name,
                                  const std::string& fileName, dadorer::ProjectRecord project,
                                  const std::string& userName,
                                  const dadorer::remote::ScramVerifier& v,
                                  const std::string& creator = {});
// Removes a hosted project: its record first (nobody can log on to it from
// then on), then its folder.
void RemoveHostedProject(Catalog& catalog, const HostedProject& project);
// The engine's own password for a hosted user: none (the server's verifier
// decides the log on).
const std::string& HostedUserPassword();

// What the sessions of one server share.
struct SessionContext {
  Catalog& catalog;
  EngineCache& engines;
  LogOnThrottle& throttle;
  CreateLimiter& creates;
  const ServerOptions& options;
  // Bytes of long requests' arguments held in memory, over all sessions.
  FrameBudget& requestMemory;
};

class Session {
 public:
  // `binding`: the key exchange's hash on an encrypted connection, else empty.
  // `address`: the client's address (without its port).
  Session(SessionContext& context, bool encrypted, std::string binding, std::string address)
      : context_(context),
        catalog_(context.catalog),
        options_(context.options),
        encrypted_(encrypted),
        binding_(std::move(binding)),
        address_(std::move(address)) {}

  // The protocol version agreed with the client.
  void SetProtocolVersion(std::uint16_t version) { version_ = version; }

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
  // What the project of a started log on asks for.
  bool PendingSecurity() const;
  bool PendingEncryption() const;

  // One request: the response body (status, then results or the refusal).
  // `refusal` receives the text of a refused request for the log.
  std::string Handle(const std::string& body, std::string& opName, std::string& refusal);
  // The same for a request that came in pieces and waits on the server's
  // disk: a change set is read from there one change at a time.
  std::string HandleSpooled(dadorer::remote::SpoolFile& spool, std::string& opName,
                            std::string& refusal);
  // What follows the answer just made, sent after it as part of it: a
  // revision's content, handed over as the engine gave it rather than
  // copied into the answer. Empty for most answers.
  std::string TakeAnswerTail() { return std::move(answerTail_); }

 private:
  // `args` may be taken apart: a revision's content is moved out of it.
  std::string Dispatch(std::uint16_t op, std::string& args);
  std::string BeforeLogOn(std::uint16_t op, const std::string& args);
  std::string Run(dadorer::Repository& repo, std::uint16_t op, std::string& args);
  // A change set's next change: its code and arguments.
  using NextChange = std::function<std::pair<dadorer::remote::Op, std::string>()>;
  std::string RunSet(dadorer::Repository& repo, const ProjectEngine::AloneFn& alone,
                     std::uint32_t changes, const NextChange& next,
                     const std::function<void()>& end, const std::string& setId);
  std::string InMemorySet(const std::string& args, bool named);
  void CheckSetLength(std::uint32_t changes) const;
  std::string ListProjects();
  std::string CreateProject(const std::string& args);
  std::string RelativeFolder(const std::string& folder) const;

  SessionContext& context_;
  Catalog& catalog_;
  const ServerOptions& options_;
  bool encrypted_;
  std::string binding_;
  std::string address_;
  HostedProject project_;
  std::shared_ptr<ProjectEngine> engine_;
  dadorer::Actor actor_;
  std::uint16_t version_ = dadorer::remote::kMinProtocolVersion;
  // Between the two log on steps.
  struct Pending;
  std::shared_ptr<Pending> pending_;
  std::string answerTail_;
};

}  // namespace corvid::server
