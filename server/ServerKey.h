// The server's long-term identity: an Ed25519 key pair made at the first
// start and kept in the root as "server.key" (readable by the server's own
// account only). Clients pin its public half on first contact; the server
// signs every handshake with it, so an impostor without the file cannot
// pass for this server.
#pragma once

#include <filesystem>
#include <string>

#include "remote/Crypto.h"

namespace corvid::server {

class ServerKey {
 public:
  // Reads the root's key, making and saving one when there is none yet.
  // A damaged key file is an error (std::runtime_error): it is never
  // replaced silently, as every client pinned the key it held.
  static ServerKey LoadOrCreate(const std::filesystem::path& root);
  // Reads the root's key; std::runtime_error when there is none.
  static ServerKey Load(const std::filesystem::path& root);
  static std::filesystem::path FileOf(const std::filesystem::path& root);

  const std::string& PublicKey() const { return pair_.publicKey; }
  std::string Fingerprint() const { return dadorer::remote::KeyFingerprint(pair_.publicKey); }
  std::string Sign(std::string_view message) const {
    return dadorer::remote::Ed25519Sign(pair_, message);
  }

  ServerKey(ServerKey&&) = default;
  ~ServerKey();

 private:
  ServerKey() = default;
  dadorer::remote::Ed25519KeyPair pair_;
};

}  // namespace corvid::server
