#include "Crypto.h"

#include <gcrypt.h>

#include <cstring>
#include <mutex>
#include <stdexcept>

namespace dadorer::remote {
namespace {

void Check(gcry_error_t err, const char* what) {
  if (err)
    throw std::runtime_error(std::string(what) + ": " + gcry_strerror(err));
}

const unsigned char* U(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

void InitCrypto() {
  static std::once_flag once;
  // If the set-up throws, std::call_once leaves the flag unset and the next caller tries again.
  std::call_once(once, [] {
    // A host program may have initialised libgcrypt already; its settings are then left alone.
    if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      if (!gcry_check_version(GCRYPT_VERSION))
        throw std::runtime_error("libgcrypt is older than the one the library was built with");
      // Has to come before the line that declares the initialisation finished.
      gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
      gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
  });
}

std::string RandomBytes(std::size_t n) {
  InitCrypto();
  std::string out(n, '\0');
  if (n)
    gcry_randomize(out.data(), n, GCRY_STRONG_RANDOM);
  return out;
}

std::string Sha256(std::string_view data) {
  InitCrypto();
  std::string out(32, '\0');
  gcry_md_hash_buffer(GCRY_MD_SHA256, out.data(), data.data(), data.size());
  return out;
}

std::string HmacSha256(std::string_view key, std::string_view data) {
  InitCrypto();
  gcry_md_hd_t h = nullptr;
  Check(gcry_md_open(&h, GCRY_MD_SHA256, GCRY_MD_FLAG_HMAC), "HMAC");
  gcry_error_t err = gcry_md_setkey(h, key.data(), key.size());
  if (err) {
    // Check throws, so the handle must be closed first.
    gcry_md_close(h);
    Check(err, "HMAC key");
  }
  gcry_md_write(h, data.data(), data.size());
  // The digest lies in memory owned by the handle, so it is copied out before the close.
  std::string out(reinterpret_cast<const char*>(gcry_md_read(h, GCRY_MD_SHA256)), 32);
  gcry_md_close(h);
  return out;
}

std::string Pbkdf2Sha256(std::string_view password, std::string_view salt, unsigned iterations,
                         std::size_t length) {
  InitCrypto();
  std::string out(length, '\0');
  // An empty passphrase is legal for a project without security; libgcrypt
  // wants a valid pointer either way.
  static const char empty = 0;
  Check(
      gcry_kdf_derive(password.empty() ? &empty : password.data(), password.size(), GCRY_KDF_PBKDF2,
                      GCRY_MD_SHA256, salt.data(), salt.size(), iterations, length, out.data()),
      "PBKDF2");
  return out;
}

// Extracts a key from the secret and salt, then expands it in blocks of 32 bytes, each computed
// from the previous block, the info and a counter. A length of 40 takes two rounds, and the 64
// bytes are cut to 40.
std::string Hkdf(std::string_view secret, std::string_view salt, std::string_view info,
                 std::size_t length) {
  // The counter is a single byte starting at 1, so 255 blocks, or 8160 bytes, are the most it can
  // number.
  if (length > 255 * 32)
    throw std::invalid_argument("HKDF length");
  std::string prk = HmacSha256(salt.empty() ? std::string(32, '\0') : std::string(salt), secret);
  std::string out, t;
  for (std::uint8_t i = 1; out.size() < length; ++i) {
    std::string block = t;
    block.append(info);
    block.push_back(static_cast<char>(i));
    t = HmacSha256(prk, block);
    out += t;
  }
  Wipe(prk);
  out.resize(length);
  return out;
}

bool EqualSecrets(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  // Differences are gathered over the whole length instead of stopping at the first one, so the
  // time taken does not tell where the strings differ. Only a difference in length returns early.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

X25519KeyPair X25519Generate() {
  InitCrypto();
  X25519KeyPair kp;
  kp.secret = RandomBytes(32);
  // The usual X25519 clamping: the low three bits are cleared, the top bit is cleared and the one
  // below it set. A last byte of FF becomes 7F, and 00 becomes 40.
  kp.secret[0] = static_cast<char>(kp.secret[0] & 248);
  kp.secret[31] = static_cast<char>((kp.secret[31] & 127) | 64);
  // The curve's base point, whose coordinate is 9 with the low byte first.
  unsigned char base[32] = {9};
  kp.publicKey.assign(32, '\0');
  Check(
      gcry_ecc_mul_point(GCRY_ECC_CURVE25519, reinterpret_cast<unsigned char*>(kp.publicKey.data()),
                         U(kp.secret), base),
      "X25519");
  return kp;
}

std::string X25519Shared(std::string_view secret, std::string_view peerPublic) {
  InitCrypto();
  if (secret.size() != 32 || peerPublic.size() != 32)
    throw std::runtime_error("X25519: a key is not 32 bytes");
  std::string out(32, '\0');
  Check(gcry_ecc_mul_point(GCRY_ECC_CURVE25519, reinterpret_cast<unsigned char*>(out.data()),
                           U(secret), U(peerPublic)),
        "X25519");
  // A point of small order gives zero whatever our secret is, so the result would be no secret at
  // all.
  if (EqualSecrets(out, std::string(32, '\0')))
    throw std::runtime_error("X25519: the peer sent a key of small order");
  return out;
}

namespace {

// The bytes of one named value of an S-expression (an opaque MPI as
// libgcrypt keeps EdDSA values); empty when it is missing.
std::string Token(gcry_sexp_t sexp, const char* name) {
  gcry_sexp_t t = gcry_sexp_find_token(sexp, name, 0);
  if (!t)
    return {};
  std::size_t n = 0;
  const char* data = gcry_sexp_nth_data(t, 1, &n);
  std::string out = data ? std::string(data, n) : std::string();
  gcry_sexp_release(t);
  return out;
}

// A point as libgcrypt may write it with its 0x40 "compressed" prefix.
std::string Plain32(std::string s) {
  if (s.size() == 33 && static_cast<unsigned char>(s[0]) == 0x40)
    s.erase(0, 1);
  return s;
}

}  // namespace

Ed25519KeyPair Ed25519Generate() {
  InitCrypto();
  gcry_sexp_t params = nullptr, key = nullptr;
  Check(gcry_sexp_build(&params, nullptr, "(genkey (ecc (curve Ed25519)(flags eddsa)))"),
        "Ed25519");
  gcry_error_t err = gcry_pk_genkey(&key, params);
  gcry_sexp_release(params);
  Check(err, "Ed25519");
  Ed25519KeyPair kp;
  kp.secret = Token(key, "d");
  kp.publicKey = Plain32(Token(key, "q"));
  gcry_sexp_release(key);
  if (kp.secret.size() != 32 || kp.publicKey.size() != 32)
    throw std::runtime_error("Ed25519: libgcrypt made a key of an unexpected form");
  return kp;
}

std::string Ed25519Sign(const Ed25519KeyPair& key, std::string_view message) {
  InitCrypto();
  if (key.secret.size() != 32 || key.publicKey.size() != 32)
    throw std::invalid_argument("Ed25519: a key is not 32 bytes");
  gcry_sexp_t sk = nullptr, data = nullptr, sig = nullptr;
  Check(
      gcry_sexp_build(&sk, nullptr, "(private-key (ecc (curve Ed25519)(flags eddsa)(q %b)(d %b)))",
                      32, key.publicKey.data(), 32, key.secret.data()),
      "Ed25519");
  gcry_error_t err =
      gcry_sexp_build(&data, nullptr, "(data (flags eddsa)(hash-algo sha512)(value %b))",
                      static_cast<int>(message.size()), message.data());
  if (!err)
    err = gcry_pk_sign(&sig, data, sk);
  gcry_sexp_release(sk);
  gcry_sexp_release(data);
  Check(err, "Ed25519 signing");
  std::string r = Token(sig, "r"), s = Token(sig, "s");
  gcry_sexp_release(sig);
  if (r.size() != 32 || s.size() != 32)
    throw std::runtime_error("Ed25519: libgcrypt made a signature of an unexpected form");
  return r + s;
}

bool Ed25519Verify(std::string_view publicKey, std::string_view message,
                   std::string_view signature) {
  InitCrypto();
  if (publicKey.size() != 32 || signature.size() != 64)
    return false;
  gcry_sexp_t pk = nullptr, data = nullptr, sig = nullptr;
  gcry_error_t err = gcry_sexp_build(
      &pk, nullptr, "(public-key (ecc (curve Ed25519)(flags eddsa)(q %b)))", 32, publicKey.data());
  if (!err)
    err = gcry_sexp_build(&data, nullptr, "(data (flags eddsa)(hash-algo sha512)(value %b))",
                          static_cast<int>(message.size()), message.data());
  if (!err)
    err = gcry_sexp_build(&sig, nullptr, "(sig-val (eddsa (r %b)(s %b)))", 32, signature.data(), 32,
                          signature.data() + 32);
  if (!err)
    err = gcry_pk_verify(sig, data, pk);
  gcry_sexp_release(pk);
  gcry_sexp_release(data);
  gcry_sexp_release(sig);
  return !err;
}

std::string KeyFingerprint(std::string_view publicKey) {
  std::string b64 = Base64Encode(Sha256(publicKey));
  while (!b64.empty() && b64.back() == '=')
    b64.pop_back();
  return "SHA256:" + b64;
}

namespace {

// Returns a handle ready for the data, which the caller must close. The additional data goes in
// here because it must precede the message.
gcry_cipher_hd_t OpenAead(std::string_view key, std::string_view nonce, std::string_view aad) {
  InitCrypto();
  if (key.size() != 32 || nonce.size() != 12)
    throw std::invalid_argument("AEAD key or nonce size");
  gcry_cipher_hd_t h = nullptr;
  Check(gcry_cipher_open(&h, GCRY_CIPHER_CHACHA20, GCRY_CIPHER_MODE_POLY1305, 0), "AEAD");
  gcry_error_t err = gcry_cipher_setkey(h, key.data(), key.size());
  if (!err)
    err = gcry_cipher_setiv(h, nonce.data(), nonce.size());
  if (!err)
    err = gcry_cipher_authenticate(h, aad.data(), aad.size());
  if (err) {
    gcry_cipher_close(h);
    Check(err, "AEAD set-up");
  }
  return h;
}

}  // namespace

std::string AeadSeal(std::string_view key, std::string_view nonce, std::string_view aad,
                     std::string_view plain) {
  gcry_cipher_hd_t h = OpenAead(key, nonce, aad);
  std::string out(plain.size() + kAeadTag, '\0');
  // Tells libgcrypt that the next call carries the last, and here the only, piece of data.
  gcry_error_t err = gcry_cipher_final(h);
  if (!err)
    err = gcry_cipher_encrypt(h, out.data(), plain.size(), plain.data(), plain.size());
  if (!err)
    err = gcry_cipher_gettag(h, out.data() + plain.size(), kAeadTag);
  gcry_cipher_close(h);
  Check(err, "AEAD seal");
  return out;
}

// False means too short or not authentic; a key or nonce of the wrong size throws instead.
// "sealed" must not point into "plain", which is cleared first.
bool AeadOpen(std::string_view key, std::string_view nonce, std::string_view aad,
              std::string_view sealed, std::string& plain) {
  plain.clear();
  if (sealed.size() < kAeadTag)
    return false;
  std::size_t n = sealed.size() - kAeadTag;
  gcry_cipher_hd_t h = OpenAead(key, nonce, aad);
  std::string out(n, '\0');
  gcry_error_t err = gcry_cipher_final(h);
  if (!err)
    err = gcry_cipher_decrypt(h, out.data(), n, sealed.data(), n);
  if (!err)
    err = gcry_cipher_checktag(h, sealed.data() + n, kAeadTag);
  gcry_cipher_close(h);
  if (err) {
    // The decryption ran before the tag was checked, so these bytes are unproved and must not
    // reach the caller.
    Wipe(out);
    return false;
  }
  plain = std::move(out);
  return true;
}

static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Encode(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    unsigned v = (U(data)[i] << 16) | (U(data)[i + 1] << 8) | U(data)[i + 2];
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  // One or two bytes are left over. "M" becomes "TQ==" and "Ma" becomes "TWE=".
  if (i < data.size()) {
    unsigned v = U(data)[i] << 16;
    if (i + 1 < data.size())
      v |= U(data)[i + 1] << 8;
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += i + 1 < data.size() ? kB64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Strict: the length must be a multiple of four, and padding may stand only at the very end. Empty
// text decodes to nothing and succeeds. After a failure "out" may hold the groups decoded so far.
bool Base64Decode(std::string_view text, std::string& out) {
  out.clear();
  if (text.size() % 4)
    return false;
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z')
      return c - 'A';
    if (c >= 'a' && c <= 'z')
      return c - 'a' + 26;
    if (c >= '0' && c <= '9')
      return c - '0' + 52;
    if (c == '+')
      return 62;
    if (c == '/')
      return 63;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int a = val(text[i]), b = val(text[i + 1]);
    // Here -2 marks padding and -1 a bad character. In "TQ==" both c and d are -2, so one byte
    // comes out, 77 or "M"; "TQ=A" is refused because a character follows padding.
    int c = text[i + 2] == '=' && last ? -2 : val(text[i + 2]);
    int d = text[i + 3] == '=' && last ? -2 : val(text[i + 3]);
    if (a < 0 || b < 0 || c == -1 || d == -1 || (c == -2 && d != -2))
      return false;
    unsigned v = (a << 18) | (b << 12) | ((c < 0 ? 0 : c) << 6) | (d < 0 ? 0 : d);
    out += static_cast<char>((v >> 16) & 255);
    if (c >= 0)
      out += static_cast<char>((v >> 8) & 255);
    if (d >= 0)
      out += static_cast<char>(v & 255);
  }
  return true;
}

void Wipe(std::string& s) {
  // Writing through a volatile pointer keeps the compiler from dropping stores to memory that is
  // not read again. Copies of the string made elsewhere are not touched.
  volatile char* p = s.data();
  for (std::size_t i = 0; i < s.size(); ++i)
    p[i] = 0;
  s.clear();
}

}  // namespace dadorer::remote
