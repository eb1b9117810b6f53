#include "session/WorkstationLauncher.h"

#include <vector>

#include "framework/MessageBoxes.h"
#include "framework/Resources.h"
#include "res/session_res.h"
#include "session/Globals.h"
#include "support/AnsiText.h"
#include "support/RegistryText.h"

namespace {

struct WindowSearch {
  std::string title;
  HWND found = nullptr;
};

BOOL CALLBACK MatchWorkstationWindow(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  // Read no more of the title than the workstation title holds, so that a
  // title that merely begins with it (the workstation adds the project) matches.
  std::vector<char> buf(search->title.size() + 1, '\0');
  int n = GetWindowTextA(hwnd, buf.data(), static_cast<int>(buf.size()));
  if (n <= 0)
    return TRUE;
  if (search->title != std::string(buf.data(), static_cast<size_t>(n)))
    return TRUE;
  search->found = hwnd;
  return FALSE;
}

bool ReadWorkstationPath(std::string& value) {
  static const char* const levels[] = {"SOFTWARE", "Tallowin", "Corvid Workstation", "2.1"};
  HKEY key = HKEY_LOCAL_MACHINE;
  bool ok = true;
  for (const char* level : levels) {
    HKEY next = nullptr;
    LONG rc = RegOpenKeyExA(key, level, 0, KEY_READ, &next);
    if (key != HKEY_LOCAL_MACHINE)
      RegCloseKey(key);
    if (rc != ERROR_SUCCESS) {
      ok = false;
      key = nullptr;
      break;
    }
    key = next;
  }
  if (!ok)
    return false;
  ok = ReadRegistryText(key, "Path", value);
  RegCloseKey(key);
  return ok;
}

std::string ShortFormOf(const std::string& path) {
  DWORD n = GetShortPathNameA(path.c_str(), nullptr, 0);
  if (n == 0)
    return std::string();
  std::vector<char> buf(n + 1, '\0');
  DWORD got = GetShortPathNameA(path.c_str(), buf.data(), n + 1);
  if (got == 0 || got > n)
    return std::string();
  return std::string(buf.data(), got);
}

}  // namespace

bool ActivateRunningWorkstation() {
  WindowSearch search;
  search.title = fw::LoadString(IDS_WORKSTATION_TITLE);
  if (search.title.empty())
    return false;
  EnumWindows(MatchWorkstationWindow, reinterpret_cast<LPARAM>(&search));
  if (!search.found)
    return false;
  SetForegroundWindow(search.found);
  BringWindowToTop(search.found);
  if (IsIconic(search.found))
    ShowWindow(search.found, SW_RESTORE);
  return true;
}

std::string WorkstationFolder() {
  const std::string product = "Corvid Workstation";
  const std::string missing =
      "Unable to locate key:\n\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Tallowin\\" + product +
      "\\2.1\\Path" +
      "\n\n ... in the System Registry.\n\nPlease repair your Registry or reinstall " + product +
      ".";
  std::string value;
  if (!ReadWorkstationPath(value)) {
    fw::PlainBox(missing);
    return std::string();
  }
  value = LowerText(value);
  if (value.find(".exe") != std::string::npos) {
    size_t slash = value.rfind('\\');
    value = slash == std::string::npos ? std::string() : value.substr(0, slash);
  }
  if (value.empty() || value.back() != '\\')
    value += '\\';
  return ShortPathOf(value);
}

std::string ShortPathOf(const std::string& path) {
  if (path.empty())
    return std::string();
  std::string shortForm = ShortFormOf(path);
  if (!shortForm.empty())
    return shortForm;
  // The system gives short names of existing folders only: make the folder
  // for a moment to learn the name it would have.
  if (CreateDirectoryA(path.c_str(), nullptr)) {
    shortForm = ShortFormOf(path);
    RemoveDirectoryA(path.c_str());
    return shortForm.empty() ? path : shortForm;
  }
  return path;
}

std::string WorkstationCommandLine(const std::string& folder, const std::string& locator) {
  // The program path is quoted: the short form may not exist (8.3 names
  // switched off), and an unquoted path with blanks would let the system
  // start another program from a part of it. The workstation takes all the
  // rest of its command line as the locator, so it follows unchanged.
  std::string line = "\"" + folder + WorkstationExeName + "\"";
  if (!locator.empty())
    line += " " + locator;
  return line;
}

void LaunchWorkstation(HWND owner) {
  std::string folder = WorkstationFolder();
  if (folder.empty())
    return;
  std::string line = WorkstationCommandLine(folder, LastDadorerLocator);
  UINT rc = WinExec(line.c_str(), SW_SHOW);
  if (rc >= 32)
    return;
  std::string text = fw::FormatString(
      rc == 0 ? "Insufficient memory to run %s" : "Error invoking %s", ProductName.c_str());
  MessageBoxA(owner, text.c_str(), ProductName.c_str(), MB_ICONSTOP | MB_OK);
}
