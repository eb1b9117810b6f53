/*
 * Holds passwords in memory by locator and user name, with one lock around each access to the map.
 * Stored text is overwritten with zeros before it is replaced or dropped.
 */
#include "session/CredentialCache.h"

#include <windows.h>

#include "support/AnsiText.h"

namespace {

void Wipe(std::string& secret) {
  // SecureZeroMemory is used because the compiler may remove an ordinary fill of memory that is
  // not read again.
  if (!secret.empty())
    SecureZeroMemory(secret.data(), secret.size());
  secret.clear();
}

}  // namespace

PasswordCache::~PasswordCache() {
  Clear();
}

PasswordCache::Key PasswordCache::MakeKey(const std::string& locator, const std::string& userName) {
  // Both parts are lowered, so "Ann" and "ANN" share one entry.
  return Key(LowerText(locator), LowerText(userName));
}

bool PasswordCache::Lookup(const std::string& locator, const std::string& userName,
                           std::string& password) {
  fw::LockGuard guard(m_lock);
  auto it = m_passwords.find(MakeKey(locator, userName));
  if (it == m_passwords.end())
    return false;
  password = it->second;
  return true;
}

void PasswordCache::Store(const std::string& locator, const std::string& userName,
                          const std::string& password) {
  fw::LockGuard guard(m_lock);
  // A new key gets an empty slot here, for which Wipe has nothing to overwrite.
  std::string& slot = m_passwords[MakeKey(locator, userName)];
  Wipe(slot);
  slot = password;
}

void PasswordCache::Clear() {
  fw::LockGuard guard(m_lock);
  for (auto& entry : m_passwords)
    Wipe(entry.second);
  m_passwords.clear();
}
