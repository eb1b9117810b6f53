/*
 * Keeps the bindings as string values in the registry, one key for each IDE project. Reading,
 * writing and deleting all build the path through KeyPath, and each drops any registry error.
 */
#include "session/BindingStore.h"

#include <windows.h>

#include <algorithm>

#include "support/RegistryText.h"

const char* const BindingRoot = "SOFTWARE\\Borland\\Delphi\\Tallowin\\";
const char* const BindingValueName = "Dadorer Path";

namespace {

// Plain joining works because BindingRoot ends in a backslash.
std::string KeyPath(const std::string& keyName) {
  return std::string(BindingRoot) + keyName;
}

}  // namespace

std::string BindingKeyName(const std::string& folder, const std::string& name) {
  // Folder "C:\Work" and name "App" give "C:/Work/App".
  std::string key = folder + "\\" + name;
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

void WriteBinding(const std::string& keyName, const std::string& valueName,
                  const std::string& text) {
  HKEY key = nullptr;
  // Opens the key if it exists and otherwise creates it with any missing parents, so a first write
  // needs no preparation.
  if (RegCreateKeyExA(HKEY_CURRENT_USER, KeyPath(keyName).c_str(), 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  // The size of a REG_SZ value includes the terminating zero: 10 characters are stored as 11
  // bytes.
  RegSetValueExA(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
}

std::string ReadBinding(const std::string& keyName, const std::string& valueName) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, KeyPath(keyName).c_str(), 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return std::string();
  std::string text;
  ReadRegistryText(key, valueName.c_str(), text);
  RegCloseKey(key);
  return text;
}

void DeleteBinding(const std::string& keyName) {
  // RegDeleteKeyA removes a key with its values but refuses one that has subkeys.
  RegDeleteKeyA(HKEY_CURRENT_USER, KeyPath(keyName).c_str());
}
