#include "session/BindingStore.h"

#include <windows.h>

#include <algorithm>

const char* const BindingRoot = "SOFTWARE\\Borland\\Delphi\\Tallowin\\";
const char* const BindingValueName = "Dadorer Path";

namespace {

constexpr DWORD kValueBufferBytes = 260;

std::string KeyPath(const std::string& keyName) { return std::string(BindingRoot) + keyName; }

}  // namespace

std::string BindingKeyName(const std::string& folder, const std::string& name) {
  std::string key = folder + "\\" + name;
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

void WriteBinding(const std::string& keyName, const std::string& valueName, const std::string& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, KeyPath(keyName).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueExA(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
}

std::string ReadBinding(const std::string& keyName, const std::string& valueName) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, KeyPath(keyName).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return std::string();
  char buf[kValueBufferBytes + 1] = {};
  DWORD size = kValueBufferBytes;
  DWORD type = 0;
  LONG rc = RegQueryValueExA(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::string();
  // The buffer carries one spare zero byte, so a value stored without its
  // terminator still ends; a text of 260 characters did not fit.
  std::string text(buf);
  if (text.size() >= kValueBufferBytes) return std::string();
  return text;
}

void DeleteBinding(const std::string& keyName) {
  RegDeleteKeyA(HKEY_CURRENT_USER, KeyPath(keyName).c_str());
}
