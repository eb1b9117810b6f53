// Registering the workstation where the IDE integration looks for it: the
// value "Path" of HKLM\SOFTWARE\Tallowin\Corvid Workstation\2.1, the folder
// of this Corvid.Exe. Both registry views are written (and cleared), so that
// the 32-bit and the 64-bit ZEZirovo.dll find it alike.
#include <windows.h>

#include <cctype>
#include <sstream>

#include "Workstation.h"

namespace {

const char* const kKey = "SOFTWARE\\Tallowin\\Corvid Workstation\\2.1";
const REGSAM kViews[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};

std::string Lower(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string SystemText(LONG error) {
  char* text = nullptr;
  FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string s = text ? text : "";
  if (text)
    LocalFree(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.' || s.back() == ' '))
    s.pop_back();
  return s;
}

}  // namespace

WorkstationSwitches SwitchesFromCommandLine(const std::string& rest) {
  WorkstationSwitches s;
  std::istringstream words(rest);
  std::string word;
  bool first = true;
  while (words >> word) {
    std::string w = Lower(word);
    if (!w.empty() && w[0] == '-')
      w[0] = '/';
    if (w == "/register" && first)
      s.action = RegistrationAction::Register;
    else if (w == "/unregister" && first)
      s.action = RegistrationAction::Unregister;
    else if (w == "/quiet" && s.action != RegistrationAction::None)
      s.quiet = true;
    else if (s.action != RegistrationAction::None)
      s.unknown = word;
    else
      break;  // a project locator: the workstation's ordinary start
    first = false;
  }
  return s;
}

long WriteWorkstationPath(const std::string& folder) {
  for (REGSAM view : kViews) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE | view,
                              nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS)
      return rc;
    rc = RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                        static_cast<DWORD>(folder.size() + 1));
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
      return rc;
  }
  return ERROR_SUCCESS;
}

long RemoveWorkstationPath() {
  for (REGSAM view : kViews) {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE | view, &key);
    if (rc == ERROR_FILE_NOT_FOUND)
      continue;  // not registered in this view: nothing to remove
    if (rc != ERROR_SUCCESS)
      return rc;
    rc = RegDeleteValueA(key, "Path");
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
      return rc;
  }
  return ERROR_SUCCESS;
}

std::string RegistrationMessage(RegistrationAction action, long error, const std::string& folder) {
  const std::string where = std::string("HKEY_LOCAL_MACHINE\\") + kKey + ", value \"Path\"";
  const bool doing = action == RegistrationAction::Register;
  if (error == ERROR_SUCCESS)
    return doing ? "Corvid Workstation is registered: " + where + " is " + folder + "."
                 : "Corvid Workstation is no longer registered: " + where + " is removed.";
  std::string what = doing ? "registered" : "unregistered";
  if (error == ERROR_ACCESS_DENIED)
    return "Corvid Workstation could not be " + what + ": changing " + where +
           " needs an administrator's rights. Run \"Corvid.Exe /" +
           (doing ? "register" : "unregister") +
           "\" from a command prompt started with \"Run as administrator\".";
  return "Corvid Workstation could not be " + what + ": " + where + ": " + SystemText(error) +
         " (error " + std::to_string(error) + ").";
}
