// SCRAM-SHA-256 log on (RFC 5802, RFC 7677). The server keeps only a salted
// verifier per user (salt, iteration count, StoredKey, ServerKey); the
// password itself never leaves the client, and a recorded exchange does not
// let anyone log on again. When the connection is encrypted, the key
// exchange's transcript hash is sent as channel binding, so a man in the
// middle who ran two key exchanges cannot pass the proof along.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dadorer::remote {

// Verifiers are made with this many rounds, and a client accepts no fewer:
// a server that asks for fewer is not ours, and a proof made with few rounds
// would be cheap to crack for whoever recorded it.
constexpr unsigned kDefaultScramIterations = 10000;
constexpr unsigned kMinScramIterations = kDefaultScramIterations;
constexpr unsigned kMaxScramIterations = 10000000;

struct ScramVerifier {
  std::string salt;  // raw bytes
  unsigned iterations = 0;
  std::string storedKey;  // H(HMAC(SaltedPassword, "Client Key"))
  std::string serverKey;  // HMAC(SaltedPassword, "Server Key")
};

ScramVerifier MakeScramVerifier(std::string_view password,
                                unsigned iterations = kDefaultScramIterations);
// Whether `password` matches `v` (for administration tools; a log on over
// the wire always goes through the exchange below).
bool ScramVerifierMatches(const ScramVerifier& v, std::string_view password);

// Escapes a user name for the SCRAM attribute syntax ("=" and ",").
std::string ScramEscapeName(std::string_view name);
// The reverse; false for a malformed escape.
bool ScramUnescapeName(std::string_view text, std::string& name);

// The client side of one exchange.
class ScramClient {
 public:
  // `binding` is empty for a clear connection, else the key exchange's hash.
  // `nonce` is normally left empty (a fresh random one is made); a fixed
  // one and a lower `minIterations` reproduce published test vectors.
  ScramClient(std::string user, std::string password, std::string binding, std::string nonce = {},
              unsigned minIterations = kMinScramIterations);
  ~ScramClient();
  std::string ClientFirst();
  // The client-final message for the server-first one; throws
  // std::runtime_error when the server's message is malformed or weak.
  std::string ClientFinal(std::string_view serverFirst);
  // Whether the server's final message proves it knows the verifier.
  bool VerifyServerFinal(std::string_view serverFinal) const;

  // The password hashed with the server's salt and rounds (RFC 5802 lets a
  // client keep it in place of the password): after ClientFinal, what a
  // later log on to the same verifier needs. A client made with an empty
  // password and UseSalted uses it, and fails when the server asks for
  // another salt or count (the password was changed meanwhile).
  struct Salted {
    std::string salt;
    unsigned iterations = 0;
    std::string key;
    ~Salted();
  };
  const Salted& SaltedPassword() const { return salted_; }
  void UseSalted(const Salted& salted) { salted_ = salted; }

 private:
  std::string user_, password_, binding_, nonce_, clientFirstBare_;
  Salted salted_;
  std::string serverSignature_;
  unsigned minIterations_;
};

// The server side of one exchange.
class ScramServer {
 public:
  explicit ScramServer(std::string binding) : binding_(std::move(binding)) {}
  // Parses client-first; false when malformed or with a channel-binding
  // choice that does not match this connection. On success `user` is the
  // name the client gave.
  bool ReadClientFirst(std::string_view clientFirst, std::string& user);
  // The server-first message for this verifier (for an unknown user the
  // caller passes a made-up verifier, so that the answer looks the same).
  std::string ServerFirst(const ScramVerifier& v);
  // Checks the proof; on success `serverFinal` is the message to send back.
  bool ReadClientFinal(std::string_view clientFinal, std::string& serverFinal);

 private:
  std::string binding_, gs2Header_, clientNonce_, clientFirstBare_, serverFirst_, nonce_;
  ScramVerifier verifier_;
};

}  // namespace dadorer::remote
