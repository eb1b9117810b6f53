#include "store/Password.h"

#include <gcrypt.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "dadorer/ScmException.h"
#include "dadorer/ScmTesting.h"
#include "text/Text.h"

namespace dadorer::testing {
namespace {
// 0 means no override: PasswordHashIterations then gives kDefaultIterations.
std::atomic<unsigned> g_iterations{0};
}
void SetPasswordHashIterations(unsigned iterations) {
  g_iterations = iterations;
}
unsigned PasswordHashIterations() {
  unsigned n = g_iterations.load();
  return n ? n : dadorer::password::kDefaultIterations;
}
}  // namespace dadorer::testing

namespace dadorer::password {

namespace {
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr unsigned long kMaxIterations = 100000000;

bool Unhex(const std::string& s, std::vector<unsigned char>& out) {
  std::string bytes;
  if (!text::BytesOfHex(s, bytes))
    return false;
  out.assign(bytes.begin(), bytes.end());
  return true;
}
std::vector<unsigned char> Derive(const std::string& password, const unsigned char* salt,
                                  std::size_t saltLen, unsigned long iterations,
                                  std::size_t outLen) {
  std::vector<unsigned char> out(outLen);
  gcry_error_t err = gcry_kdf_derive(password.data(), password.size(), GCRY_KDF_PBKDF2,
                                     GCRY_MD_SHA256, salt, saltLen, iterations, outLen, out.data());
  if (err)
    ThrowScmException(kScmErrGeneral, "Unable to compute a password hash.", static_cast<long>(err));
  return out;
}
}  // namespace

void EnsureCrypto() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A host program that already uses libgcrypt may have finished its set-up; it is left alone
    // then.
    if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      // libgcrypt wants this call before its other set-up; secure memory must be switched off
      // before initialisation is declared finished.
      gcry_check_version(nullptr);
      gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
      gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
  });
}

std::string Hash(const std::string& password) {
  if (password == kNoLocalPassword)
    return "none";  // a record of no known form: Verify never matches it
  EnsureCrypto();
  unsigned char salt[kSaltBytes];
  gcry_randomize(salt, sizeof salt, GCRY_STRONG_RANDOM);
  unsigned iterations = dadorer::testing::PasswordHashIterations();
  auto dk = Derive(password, salt, sizeof salt, iterations, kHashBytes);
  return "pbkdf2-sha256$" + std::to_string(iterations) + "$" + text::HexOf(salt, sizeof salt) +
         "$" + text::HexOf(dk.data(), dk.size());
}

namespace {
bool Parse(const std::string& record, unsigned long& iterations, std::vector<unsigned char>& salt,
           std::vector<unsigned char>& hash) {
  const std::string prefix = "pbkdf2-sha256$";
  if (record.compare(0, prefix.size(), prefix) != 0)
    return false;
  std::size_t a = prefix.size();
  std::size_t b = record.find('$', a);
  if (b == std::string::npos)
    return false;
  std::size_t c = record.find('$', b + 1);
  if (c == std::string::npos)
    return false;
  std::string count = record.substr(a, b - a);
  // At most nine digits, so strtoul cannot overflow even a 32-bit unsigned long (999999999 is
  // below 4294967295); the range is checked after it.
  if (count.empty() || count.size() > 9 ||
      count.find_first_not_of("0123456789") != std::string::npos)
    return false;
  iterations = std::strtoul(count.c_str(), nullptr, 10);
  if (iterations == 0 || iterations > kMaxIterations)
    return false;
  // The hash part runs to the end of the record, so a further '$' fails in Unhex.
  return Unhex(record.substr(b + 1, c - b - 1), salt) && Unhex(record.substr(c + 1), hash) &&
         !salt.empty() && hash.size() >= 16 && hash.size() <= 64;
}
}  // namespace

bool Verify(const std::string& password, const std::string& record) {
  EnsureCrypto();
  unsigned long iterations = 0;
  std::vector<unsigned char> salt, expected;
  if (!Parse(record, iterations, salt, expected))
    return false;
  // Derives as many bytes as the record holds, so the loop below compares equal lengths.
  auto dk = Derive(password, salt.data(), salt.size(), iterations, expected.size());
  // Collects the differences of all bytes without leaving early, so the time does not tell where
  // the first one is.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < dk.size(); ++i)
    diff |= dk[i] ^ expected[i];
  return diff == 0;
}

bool NeedsRehash(const std::string& record) {
  unsigned long iterations = 0;
  std::vector<unsigned char> salt, hash;
  // A record Parse rejects, "none" included, counts as needing a new hash.
  if (!Parse(record, iterations, salt, hash))
    return true;
  return iterations < dadorer::testing::PasswordHashIterations();
}

}  // namespace dadorer::password
