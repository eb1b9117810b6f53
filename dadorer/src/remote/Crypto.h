// The primitives the server protocol is made of, all from libgcrypt:
// SHA-256, HMAC, HKDF, PBKDF2, X25519 and ChaCha20-Poly1305, plus the
// system's strong random source. Internal to the remote layer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace dadorer::remote {

using Key32 = std::array<std::uint8_t, 32>;

// Initialises libgcrypt once per process (safe to call from any thread, and
// harmless when another part of the library has initialised it already).
void InitCrypto();

std::string RandomBytes(std::size_t n);
std::string Sha256(std::string_view data);
std::string HmacSha256(std::string_view key, std::string_view data);
std::string Pbkdf2Sha256(std::string_view password, std::string_view salt, unsigned iterations,
                         std::size_t length = 32);
// RFC 5869 with SHA-256.
std::string Hkdf(std::string_view secret, std::string_view salt, std::string_view info,
                 std::size_t length);
// Constant-time comparison of two secrets of any length.
bool EqualSecrets(std::string_view a, std::string_view b);

// An ephemeral X25519 key pair (RFC 7748).
struct X25519KeyPair {
  std::string secret;     // 32 bytes, clamped
  std::string publicKey;  // 32 bytes, little-endian u coordinate
};
X25519KeyPair X25519Generate();
// The shared secret; throws std::runtime_error for an all-zero result (a
// small-order point sent by a peer that wants a predictable key).
std::string X25519Shared(std::string_view secret, std::string_view peerPublic);

// Ed25519 signatures (RFC 8032): a server's long-term identity. The secret
// is kept with its public half (32 bytes each); a signature is 64 bytes.
struct Ed25519KeyPair {
  std::string secret;     // 32 bytes
  std::string publicKey;  // 32 bytes
};
Ed25519KeyPair Ed25519Generate();
std::string Ed25519Sign(const Ed25519KeyPair& key, std::string_view message);
// False for a bad signature, a key of the wrong size or one that is no point.
bool Ed25519Verify(std::string_view publicKey, std::string_view message,
                   std::string_view signature);
// How people see a public key: "SHA256:" and the unpadded base64 of its
// SHA-256, as ssh shows host keys.
std::string KeyFingerprint(std::string_view publicKey);

// ChaCha20-Poly1305 (RFC 8439): a 32-byte key, a 12-byte nonce. Seal returns
// ciphertext followed by the 16-byte tag; Open returns false when the tag
// does not match (and leaves `plain` empty).
constexpr std::size_t kAeadTag = 16;
std::string AeadSeal(std::string_view key, std::string_view nonce, std::string_view aad,
                     std::string_view plain);
bool AeadOpen(std::string_view key, std::string_view nonce, std::string_view aad,
              std::string_view sealed, std::string& plain);

// Base64 (RFC 4648, with padding), for the SCRAM messages.
std::string Base64Encode(std::string_view data);
// False on any character outside the alphabet or a bad length.
bool Base64Decode(std::string_view text, std::string& out);

// Overwrites a secret before its memory is given back.
void Wipe(std::string& s);

}  // namespace dadorer::remote
