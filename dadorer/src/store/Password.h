// Password hashes: "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>". The
// record names its algorithm and count, so the count can be raised later and
// old hashes still verify.
#pragma once

#include <string>

namespace dadorer::password {

constexpr unsigned kDefaultIterations = 600000;

// Initialises libgcrypt once per process (thread-safe).
void EnsureCrypto();

// A new salted hash of `password` with the current iteration count.
std::string Hash(const std::string& password);
// Whether `password` matches `record` (constant-time comparison). A record
// in an unknown form never matches.
bool Verify(const std::string& password, const std::string& record);
// Whether the record uses fewer iterations than the current count.
bool NeedsRehash(const std::string& record);

}  // namespace dadorer::password
