// Passwords of successful log ons, kept in memory for the life of the process
// so that logging on again to the same project as the same user is silent.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "framework/CriticalSection.h"

class PasswordCache {
 public:
  PasswordCache() = default;
  ~PasswordCache();
  PasswordCache(const PasswordCache&) = delete;
  PasswordCache& operator=(const PasswordCache&) = delete;

  // Locator and user name compare without regard to case.
  bool Lookup(const std::string& locator, const std::string& userName, std::string& password);
  void Store(const std::string& locator, const std::string& userName, const std::string& password);
  // Forgets every password.
  void Clear();

 private:
  // Locator and user name are kept apart in the key (not joined by a
  // separator that either may contain), each in lower case.
  using Key = std::pair<std::string, std::string>;
  static Key MakeKey(const std::string& locator, const std::string& userName);

  fw::CriticalSection m_lock;
  std::map<Key, std::string> m_passwords;
};
