// Password hashes: "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>". The
// record names its algorithm and count, so the count can be raised later and
// old hashes still verify.
#pragma once

#include <string>

namespace dadorer::password {

constexpr unsigned kDefaultIterations = 600000;

// Initialises libgcrypt once per process (thread-safe).
void EnsureCrypto();

// The password of a user who never logs on to the project file itself (a
// server's member, whose log on the server checks): no hash is computed for
// it and no password matches the record it gets. It holds a NUL, which no
// typed password does.
inline const std::string kNoLocalPassword("\0no local password", 18);

// A new salted hash of `password` with the current iteration count.
std::string Hash(const std::string& password);
// Whether `password` matches `record` (constant-time comparison). A record
// in an unknown form never matches.
bool Verify(const std::string& password, const std::string& record);
// Whether the record uses fewer iterations than the current count.
bool NeedsRehash(const std::string& record);

}  // namespace dadorer::password
