// What this process has learnt about a server's projects, so that a later
// answer nobody authenticated cannot weaken it: that a project (or a whole
// server) wants encrypted transmissions, and that the server proved at log
// on that it knows the project's users. The clear answer to "does this
// project want encryption?" and the log on reply's "security is off" come
// before the server has proved anything; a man in the middle can forge both.
// Once either was seen, the client keeps to it for the rest of the process.
#pragma once

#include <string>

namespace dadorer::remote {

struct ServerAddress;

class ProjectMemory {
 public:
  // An empty project stands for every project on the server.
  static void RememberEncryption(const ServerAddress& server, const std::string& project);
  static bool EncryptionRequired(const ServerAddress& server, const std::string& project);
  static void RememberProof(const ServerAddress& server, const std::string& project);
  static bool ProofExpected(const ServerAddress& server, const std::string& project);
  // The fingerprint of the key a server proved first in this process.
  static void RememberKey(const ServerAddress& server, const std::string& fingerprint);
  static std::string PinnedKey(const ServerAddress& server);
  // For tests that play several servers on one address in turn.
  static void ForgetAllForTests();
};

}  // namespace dadorer::remote
