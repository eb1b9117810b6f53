#include "Scram.h"

#include <stdexcept>
#include <vector>

#include "Crypto.h"

namespace dadorer::remote {
namespace {

constexpr std::string_view kBindingName = "corvid-x25519";

// Gives "n,," for an empty binding, else "p=corvid-x25519,,". Each end builds the header from its
// own binding, so the two agree only when both see the connection alike.
std::string Gs2Header(std::string_view binding) {
  return binding.empty() ? std::string("n,,") : "p=" + std::string(kBindingName) + ",,";
}

// The result has the length of `a`; a longer `b` is cut off and a shorter one leaves the tail of
// `a` unchanged.
std::string Xor(std::string_view a, std::string_view b) {
  std::string out(a);
  for (std::size_t i = 0; i < out.size() && i < b.size(); ++i)
    out[i] ^= b[i];
  return out;
}

// Splits "a=...,b=..." into its attributes, in order.
std::vector<std::pair<char, std::string>> Attributes(std::string_view msg) {
  std::vector<std::pair<char, std::string>> out;
  std::size_t pos = 0;
  // The "<=" gives a trailing comma one more, empty part, so "r=x," is refused as a whole, as is
  // an empty message.
  while (pos <= msg.size()) {
    std::size_t comma = msg.find(',', pos);
    std::string_view part =
        msg.substr(pos, comma == std::string_view::npos ? msg.npos : comma - pos);
    // Only the second character is tested for "=", so a value may hold more of them, as Base64
    // padding does: "s=QUI=" gives 's' and "QUI=".
    if (part.size() < 2 || part[1] != '=')
      return {};
    out.emplace_back(part[0], std::string(part.substr(2)));
    if (comma == std::string_view::npos)
      break;
    pos = comma + 1;
  }
  return out;
}

bool PrintableNonce(std::string_view n) {
  if (n.empty())
    return false;
  // Bytes from 0x80 up fail whether char is signed (below 0x21) or unsigned (above 0x7e).
  for (char c : n)
    if (c < 0x21 || c > 0x7e || c == ',')
      return false;
  return true;
}

std::string MakeNonce() {
  return Base64Encode(RandomBytes(24));
}

}  // namespace

ScramVerifier MakeScramVerifier(std::string_view password, unsigned iterations) {
  ScramVerifier v;
  v.salt = RandomBytes(16);
  v.iterations = iterations;
  std::string salted = Pbkdf2Sha256(password, v.salt, iterations);
  // Storing the hash of the client key lets the server check a proof without being able to make
  // one.
  v.storedKey = Sha256(HmacSha256(salted, "Client Key"));
  v.serverKey = HmacSha256(salted, "Server Key");
  Wipe(salted);
  return v;
}

// Derives storedKey again from the password and the saved salt. A default-made verifier has 0
// iterations and matches nothing.
bool ScramVerifierMatches(const ScramVerifier& v, std::string_view password) {
  if (v.iterations < 1)
    return false;
  std::string salted = Pbkdf2Sha256(password, v.salt, v.iterations);
  bool ok = EqualSecrets(Sha256(HmacSha256(salted, "Client Key")), v.storedKey);
  Wipe(salted);
  return ok;
}

// Without this a comma in a name would start a new attribute: "a,b=c" becomes "a=2Cb=3Dc".
std::string ScramEscapeName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '=')
      out += "=3D";
    else if (c == ',')
      out += "=2C";
    else
      out += c;
  }
  return out;
}

bool ScramUnescapeName(std::string_view text, std::string& name) {
  name.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ',')
      return false;
    if (text[i] != '=') {
      name += text[i];
      continue;
    }
    // An "=" at the very end yields an empty piece here and is refused. The hex digits must be
    // upper case, so "=2c" fails too.
    std::string_view esc = text.substr(i + 1, 2);
    if (esc == "3D")
      name += '=';
    else if (esc == "2C")
      name += ',';
    else
      return false;
    i += 2;
  }
  return true;
}

ScramClient::ScramClient(std::string user, std::string password, std::string binding,
                         std::string nonce, unsigned minIterations)
    : user_(std::move(user)),
      password_(std::move(password)),
      binding_(std::move(binding)),
      nonce_(std::move(nonce)),
      minIterations_(minIterations) {}

ScramClient::~ScramClient() {
  Wipe(password_);
}

ScramClient::Salted::~Salted() {
  Wipe(key);
}

std::string ScramClient::ClientFirst() {
  if (nonce_.empty())
    nonce_ = MakeNonce();
  // Kept without the header, because the signed text starts with this bare part; the header is
  // covered later through "c=".
  clientFirstBare_ = "n=" + ScramEscapeName(user_) + ",r=" + nonce_;
  return Gs2Header(binding_) + clientFirstBare_;
}

std::string ScramClient::ClientFinal(std::string_view serverFirst) {
  auto attrs = Attributes(serverFirst);
  if (attrs.size() < 3 || attrs[0].first != 'r' || attrs[1].first != 's' || attrs[2].first != 'i')
    throw std::runtime_error("malformed log on challenge from the server");
  const std::string& nonce = attrs[0].second;
  if (nonce.size() <= nonce_.size() || nonce.compare(0, nonce_.size(), nonce_) != 0 ||
      !PrintableNonce(nonce))
    throw std::runtime_error("the server's log on challenge does not answer this client");
  std::string salt;
  if (!Base64Decode(attrs[1].second, salt) || salt.empty())
    throw std::runtime_error("malformed salt in the server's log on challenge");
  unsigned long iterations = 0;
  try {
    std::size_t used = 0;
    iterations = std::stoul(attrs[2].second, &used);
    if (used != attrs[2].second.size())
      iterations = 0;
  } catch (...) {
    iterations = 0;
  }
  // Too few rounds would make the proof cheap to attack; too many would let
  // a server hold the client's processor.
  if (iterations < minIterations_ || iterations > kMaxScramIterations)
    throw std::runtime_error("the server asks for " + std::to_string(iterations) +
                             " rounds of password hashing, outside " +
                             std::to_string(minIterations_) + " to " +
                             std::to_string(kMaxScramIterations) +
                             "; it may not be the real server, so the log on was stopped");

  std::string withoutProof = "c=" + Base64Encode(Gs2Header(binding_) + binding_) + ",r=" + nonce;
  std::string authMessage = clientFirstBare_ + "," + std::string(serverFirst) + "," + withoutProof;
  std::string salted;
  if (password_.empty() && !salted_.key.empty()) {
    if (salted_.salt != salt || salted_.iterations != iterations)
      throw std::runtime_error(
          "the user's password was changed on the server since the log on: log on again");
    salted = salted_.key;
  } else {
    salted = Pbkdf2Sha256(password_, salt, static_cast<unsigned>(iterations));
    salted_.salt = salt;
    salted_.iterations = static_cast<unsigned>(iterations);
    salted_.key = salted;
  }
  std::string clientKey = HmacSha256(salted, "Client Key");
  std::string storedKey = Sha256(clientKey);
  std::string proof = Xor(clientKey, HmacSha256(storedKey, authMessage));
  serverSignature_ = HmacSha256(HmacSha256(salted, "Server Key"), authMessage);
  Wipe(salted);
  Wipe(clientKey);
  return withoutProof + ",p=" + Base64Encode(proof);
}

// False until ClientFinal has succeeded, because only that sets serverSignature_.
bool ScramClient::VerifyServerFinal(std::string_view serverFinal) const {
  if (serverFinal.substr(0, 2) != "v=" || serverSignature_.empty())
    return false;
  std::string sig;
  if (!Base64Decode(serverFinal.substr(2), sig))
    return false;
  return EqualSecrets(sig, serverSignature_);
}

bool ScramServer::ReadClientFirst(std::string_view clientFirst, std::string& user) {
  gs2Header_ = Gs2Header(binding_);
  // A client that could bind but says it did not ("y,,") or binds to a
  // channel we do not have is refused: that is a downgrade.
  if (clientFirst.substr(0, gs2Header_.size()) != gs2Header_)
    return false;
  clientFirstBare_ = std::string(clientFirst.substr(gs2Header_.size()));
  auto attrs = Attributes(clientFirstBare_);
  if (attrs.size() < 2 || attrs[0].first != 'n' || attrs[1].first != 'r')
    return false;
  // `user` is written before the nonce is checked, so it counts only when the method returns true.
  if (!ScramUnescapeName(attrs[0].second, user) || user.empty())
    return false;
  if (!PrintableNonce(attrs[1].second))
    return false;
  clientNonce_ = attrs[1].second;
  return true;
}

// Needs a successful ReadClientFirst, which supplies the first half of the nonce. The verifier is
// copied, so the proof is checked against the one whose salt was sent.
std::string ScramServer::ServerFirst(const ScramVerifier& v) {
  verifier_ = v;
  nonce_ = clientNonce_ + MakeNonce();
  serverFirst_ =
      "r=" + nonce_ + ",s=" + Base64Encode(v.salt) + ",i=" + std::to_string(v.iterations);
  return serverFirst_;
}

bool ScramServer::ReadClientFinal(std::string_view clientFinal, std::string& serverFinal) {
  if (serverFirst_.empty())
    return false;
  // The proof comes last and is not part of the signed text, so the message is cut at the last
  // ",p=".
  std::size_t p = clientFinal.rfind(",p=");
  if (p == std::string_view::npos)
    return false;
  std::string withoutProof(clientFinal.substr(0, p));
  auto attrs = Attributes(withoutProof);
  if (attrs.size() < 2 || attrs[0].first != 'c' || attrs[1].first != 'r')
    return false;
  std::string cbind;
  if (!Base64Decode(attrs[0].second, cbind) || cbind != gs2Header_ + binding_)
    return false;
  if (attrs[1].second != nonce_)
    return false;
  std::string proof;
  // The length must be that of a SHA-256 result, as Xor takes its output length from the proof.
  if (!Base64Decode(clientFinal.substr(p + 3), proof) || proof.size() != 32)
    return false;
  std::string authMessage = clientFirstBare_ + "," + serverFirst_ + "," + withoutProof;
  std::string clientKey = Xor(proof, HmacSha256(verifier_.storedKey, authMessage));
  bool ok = EqualSecrets(Sha256(clientKey), verifier_.storedKey);
  Wipe(clientKey);
  if (!ok)
    return false;
  serverFinal = "v=" + Base64Encode(HmacSha256(verifier_.serverKey, authMessage));
  return true;
}

}  // namespace dadorer::remote
