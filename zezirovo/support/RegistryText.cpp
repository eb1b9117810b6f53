/*
 * Fetches a registry string with one query into a fixed stack buffer, leaving environment
 * references in REG_EXPAND_SZ values unexpanded.
 */
#include "support/RegistryText.h"

namespace {
constexpr DWORD kValueBufferBytes = 260;
}  // namespace

bool ReadRegistryText(HKEY key, const char* valueName, std::string& text) {
  char buf[kValueBufferBytes + 1] = {};
  DWORD size = kValueBufferBytes;
  DWORD type = 0;
  LONG rc = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
    return false;
  std::string value(buf);
  // Catches exactly 260 bytes stored without a terminator; anything longer already failed the
  // query with ERROR_MORE_DATA.
  if (value.size() >= kValueBufferBytes)
    return false;
  text = std::move(value);
  return true;
}
