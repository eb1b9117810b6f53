// Registering the workstation for the IDE integration's launcher.
#include "Registration.h"

#include <string>

const char* const kWorkstationKeyPath = "SOFTWARE\\Tallowin\\Corvid Workstation\\2.1";

namespace {

std::string SystemText(LONG code) {
  char* text = nullptr;
  DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = n && text ? std::string(text, n) : "error " + std::to_string(code);
  if (text)
    LocalFree(text);
  while (!result.empty() &&
         (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
    result.pop_back();
  return result;
}

}  // namespace

std::string RegistrationFailureText(bool registering, LONG code) {
  std::string text = std::string(registering ? "The workstation could not be registered under"
                                             : "The workstation could not be unregistered from") +
                     " HKEY_LOCAL_MACHINE\\" + kWorkstationKeyPath + ": ";
  if (code == ERROR_ACCESS_DENIED)
    return text +
           "access is denied. Registering the workstation for every user of this machine "
           "needs an administrator: run Corvid.Exe /register (or /unregister) as an "
           "administrator.";
  return text + SystemText(code);
}

bool RegisterWorkstation(HKEY root, const std::string& folder, std::string& message) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExA(root, kWorkstationKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_SET_VALUE, nullptr, &key, nullptr);
  if (rc == ERROR_SUCCESS) {
    rc = RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                        static_cast<DWORD>(folder.size() + 1));
    RegCloseKey(key);
  }
  if (rc != ERROR_SUCCESS) {
    message = RegistrationFailureText(true, rc);
    return false;
  }
  message = "The workstation is registered: the IDE starts it from " + folder + ".";
  return true;
}

bool UnregisterWorkstation(HKEY root, std::string& message) {
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(root, kWorkstationKeyPath, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &key);
  if (rc == ERROR_FILE_NOT_FOUND) {
    message = "The workstation was not registered.";
    return true;
  }
  if (rc == ERROR_SUCCESS) {
    rc = RegDeleteValueA(key, "Path");
    DWORD subkeys = 0, values = 0;
    bool empty = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                  &values, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                 subkeys == 0 && values == 0;
    RegCloseKey(key);
    if (rc == ERROR_FILE_NOT_FOUND)
      rc = ERROR_SUCCESS;
    // The key goes when "Path" was all it held; its parents belong to the
    // maker's other programs too and stay.
    if (rc == ERROR_SUCCESS && empty)
      RegDeleteKeyA(root, kWorkstationKeyPath);
  }
  if (rc != ERROR_SUCCESS) {
    message = RegistrationFailureText(false, rc);
    return false;
  }
  message = "The workstation is no longer registered.";
  return true;
}

std::string ProgramFolder() {
  char path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, n);
  size_t slash = folder.find_last_of("\\/");
  return slash == std::string::npos ? folder : folder.substr(0, slash);
}
