#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "../common/TempFolders.h"

namespace zeztest {

std::string ExeFolder() {
  char path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  return s.substr(0, s.rfind('\\') + 1);
}

std::string MakeTempFolder(const std::string& stem) {
  std::string why;
  std::string folder = winetest::NewTempFolder("zez " + stem, &why);
  if (folder.empty())
    ADD_FAILURE() << why;
  return folder;
}

void RemoveTree(const std::string& folder) {
  winetest::RemoveTreeNoFollow(folder);
}

bool FileExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  // The value for a missing path has every bit set, the directory bit included, so without the
  // first test a missing path would pass as a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ReadWholeFile(const std::string& path) {
  HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return std::string();
  std::string text;
  char buf[4096];
  DWORD got = 0;
  // A successful read of zero bytes marks the end of the file.
  while (ReadFile(file, buf, sizeof buf, &got, nullptr) && got > 0)
    text.append(buf, got);
  CloseHandle(file);
  return text;
}

bool WaitForFile(const std::string& path) {
  // A minute bounds a program that never writes it: a busy machine takes
  // several seconds to start one under Wine.
  for (int i = 0; i < 1200; ++i) {
    if (FileExists(path))
      return true;
    Sleep(50);
  }
  return FileExists(path);
}

std::string SystemShortPath(const std::string& path) {
  char buf[1024] = {};
  DWORD n = GetShortPathNameA(path.c_str(), buf, sizeof buf);
  // Zero means failure, for instance a path that does not exist. A result of 1024 or more is the
  // size that would have been needed, and the buffer then holds no usable path.
  return (n == 0 || n >= sizeof buf) ? std::string() : std::string(buf, n);
}

std::string Lower(std::string text) {
  CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

namespace {
const char* const kWorkstationKey = "SOFTWARE\\Tallowin\\Corvid Workstation\\2.1";

HKEY CreateWorkstationKey() {
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, kWorkstationKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                  nullptr);
  return key;
}
}  // namespace

void SetWorkstationPath(const std::string& value) {
  HKEY key = CreateWorkstationKey();
  // The length of a REG_SZ value includes the closing null, hence the added one.
  RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
}

void SetWorkstationKeyWithoutPath() {
  HKEY key = CreateWorkstationKey();
  // Creating the key opens one that already exists with its values intact, so Path has to be
  // deleted explicitly.
  RegDeleteValueA(key, "Path");
  RegCloseKey(key);
}

void RemoveWorkstationKey() {
  // RegDeleteKey fails on a key that still has subkeys, so the deepest goes first. A parent that
  // holds other subkeys stays.
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kWorkstationKey);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tallowin\\Corvid Workstation");
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tallowin");
}

void InstallStandIn(const std::string& folder) {
  CopyFileA((ExeFolder() + "corvid_standin.exe").c_str(), (folder + "\\Corvid.Exe").c_str(), FALSE);
}

HWND MakeTopLevelWindow(const std::string& title, int show) {
  // A window class can be registered only once under the same name in a process, so later calls
  // reuse it.
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "ZezTestTopLevel";
    RegisterClassA(&wc);
    registered = true;
  }
  HWND hwnd = CreateWindowExA(0, "ZezTestTopLevel", title.c_str(), WS_OVERLAPPEDWINDOW, 40, 40, 320,
                              200, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ShowWindow(hwnd, show);
  return hwnd;
}

// Takes the function type from the field it fills. A name the DLL does not export leaves null
// there, and Load still returns true.
template <class Fn>
static void Bind(HMODULE m, Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

bool Dll::Load() {
  Unload();
  module = LoadLibraryA((ExeFolder() + "ZEZirovo.dll").c_str());
  if (!module)
    return false;
  Bind(module, CDelCloseDadorer, "CDelCloseDadorer");
  Bind(module, CDelDadorerOpening, "CDelDadorerOpening");
  Bind(module, CDelDadorerChange, "CDelDadorerChange");
  Bind(module, CDelFileOpening, "CDelFileOpening");
  Bind(module, CDelFileOpened, "CDelFileOpened");
  Bind(module, CDelFileClosing, "CDelFileClosing");
  Bind(module, CDelAddToDadorer, "CDelAddToDadorer");
  Bind(module, CDelShutDown, "CDelShutDown");
  Bind(module, CDelTestExistenceOfSession, "CDelTestExistenceOfSession");
  Bind(module, CDelCorvid, "CDelCorvid");
  Bind(module, GetFile, "GetFile");
  Bind(module, GetFileTest, "GetFileTest");
  return true;
}

void Dll::Unload() {
  if (!module)
    return;
  // Shut-down must come while the DLL is still mapped, and is skipped when no session exists. The
  // pointers are tested first because Bind may have left them null.
  if (CDelShutDown && CDelTestExistenceOfSession && CDelTestExistenceOfSession())
    CDelShutDown();
  // Once the library is freed its entry points lead nowhere, so the object is reset to null
  // pointers, which also makes a second Unload do nothing.
  FreeLibrary(module);
  *this = Dll();
}

// Created on the first call. The object has no destructor that unloads, so the DLL stays loaded
// until Unload or the end of the process.
Dll& TheDll() {
  static Dll dll;
  return dll;
}

}  // namespace zeztest
