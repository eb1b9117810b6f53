#include "connect/ConnectionRecordTrust.h"

#include "connect/ServerConnections.h"
#include "framework/CriticalSection.h"

bool ConnectionRecordTrust::TrustNewServer(const ScmServerConnection&, const std::string&,
                                           std::string&) {
  // The user made the record in the Remote Servers dialog and chose it:
  // its first key is trusted, and shown there from then on.
  return true;
}

std::string ConnectionRecordTrust::HowToAcceptKey(const ScmServerConnection&, const std::string&) {
  return "in Remote Servers, choose Modify for this server and check \"Forget the signing "
         "key\"; the next connection then trusts the key it shows";
}

void ConnectionRecordTrust::Pinned(const ScmServerConnection& server) {
  bool changed = false;
  {
    fw::LockGuard guard(SessionLock);
    ServerConnectionMap& list = ServerConnections();
    auto found = list.find(server.ServerDescription());
    if (found == list.end())
      return;
    ScmServerConnection& record = *found->second;
    if (record.ServerName() != server.ServerName() ||
        record.ServerProtocol() != server.ServerProtocol() ||
        record.ServerEndpoint() != server.ServerEndpoint())
      return;  // the record was changed meanwhile: it is another server now
    // A key the record does not hold yet is taken; one it holds is never
    // replaced from here (only the user forgets it).
    if (record.ServerKeyFingerprint().empty() && !server.ServerKeyFingerprint().empty()) {
      record.SetServerKeyFingerprint(server.ServerKeyFingerprint());
      changed = true;
    }
    std::map<std::string, int> pins = record.ProjectPins();
    for (const auto& [project, flags] : server.ProjectPins()) {
      int& held = pins[project];
      if ((held | flags) != held) {
        held |= flags;
        changed = true;
      }
    }
    record.SetProjectPins(pins);
  }
  if (changed)
    SaveServerConnections();
}

void InstallServerTrust() {
  static ConnectionRecordTrust trust;
  ScmSetServerTrust(&trust);
}
