// The integration library's trust in servers: a server's signing key is
// pinned on first contact in its connection record (shown in the Remote
// Server dialog, to compare with what "corvid-server admin show-key"
// prints), with what its projects asked for, and the connection file is
// saved. A changed key is refused by the project library; the user accepts
// a new key by forgetting the old one in the Remote Server dialog.
#pragma once

#include "dadorer/ScmServerConnection.h"

class ConnectionRecordTrust : public ScmServerTrust {
 public:
  bool TrustNewServer(const ScmServerConnection& server, const std::string& fingerprint,
                      std::string& refusal) override;
  std::string HowToAcceptKey(const ScmServerConnection& server,
                             const std::string& fingerprint) override;
  // Into the list's record of the same server (its description, address,
  // protocol and endpoint), then the connection file.
  void Pinned(const ScmServerConnection& server) override;
};

// Installs one for the process (the library's load does).
void InstallServerTrust();
