// The repository of a server project: every operation is one request to
// corvid-server, which runs it on the project it hosts and decides every
// right itself. The client keeps no repository state of its own.
#pragma once

#include <memory>
#include <string>

#include "dadorer/ScmServerConnection.h"
#include "store/Repository.h"

namespace dadorer::remote {

class ClientConnection;
struct ServerAddress;

ServerAddress AddressOf(const ScmServerConnection& connection);

std::unique_ptr<Repository> OpenRemoteRepository(const ScmServerDadorer& serverDadorer,
                                                 const std::string& userName,
                                                 const std::string& password);
std::unique_ptr<Repository> OpenRemoteRepositoryWithTicket(const ScmServerDadorer& serverDadorer,
                                                           const std::string& userName,
                                                           const std::string& ticketId,
                                                           const std::string& secret);
std::unique_ptr<Repository> CreateRemoteRepository(const ScmServerDadorer& serverDadorer,
                                                   const ProjectRecord& project,
                                                   const std::string& userName,
                                                   const std::string& password);
void ListRemoteProjects(const ScmServerConnection& connection,
                        std::vector<std::unique_ptr<ScmServerDadorer>>& out);

// The connection behind a repository made above (for tests that look at
// the bytes or the encryption), or nullptr for another kind of repository.
ClientConnection* ConnectionOf(Repository& repository);

// The SCRAM iteration count for verifiers made from now on in this process
// (0 restores the default). For tests only.
void SetVerifierIterationsForTests(unsigned iterations);

}  // namespace dadorer::remote
