// How the command line decides about a server's key on first contact, and
// where it keeps what it pinned (the known-servers file). A server named on
// the command line (--server, or CORVID_SERVER) is trusted on first use
// with its fingerprint shown. A server named only by a working folder's
// .corvid file is never trusted silently: the user is asked on a terminal,
// and without one it is refused. --trust FINGERPRINT accepts
// exactly that key, first or new.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "KnownServers.h"
#include "dadorer/ScmServerConnection.h"

namespace corvid {

class ServerTrust : public ScmServerTrust {
 public:
  // `namedBy`: the .corvid file that named the server (empty: the command
  // line did). Installs itself as the library's trust while it lives.
  ServerTrust(std::string knownFile, std::optional<std::string> trust, std::string namedBy,
              std::ostream& err);
  ~ServerTrust() override;
  ServerTrust(const ServerTrust&) = delete;
  ServerTrust& operator=(const ServerTrust&) = delete;

  // The record of `address` ("HOST:PORT") with what is pinned for it.
  ScmServerConnection Record(const ScmServerConnection& parsed) const;

  bool TrustNewServer(const ScmServerConnection& server, const std::string& fingerprint,
                      std::string& refusal) override;
  std::string HowToAcceptKey(const ScmServerConnection& server,
                             const std::string& fingerprint) override;
  void Pinned(const ScmServerConnection& server) override;

 private:
  KnownServers m_known;
  std::optional<std::string> m_trust;
  std::string m_namedBy;
  std::ostream& m_err;
};

}  // namespace corvid
