// Helpers shared by the ZEZirovo tests: folders, files, the workstation's
// machine key and the loaded DLL.
#pragma once

#include <windows.h>

#include <string>

#include "zezirovo/IdeHost.h"

namespace zeztest {

// The folder of the running test executable, ending in a backslash.
std::string ExeFolder();
// A fresh, empty folder under the temporary folder whose name holds blanks
// and this process's id (a test failure, saying why, when none can be
// made); removed with everything in it by RemoveTree (links inside are
// removed, not followed).
std::string MakeTempFolder(const std::string& stem);
void RemoveTree(const std::string& folder);

bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
std::string ReadWholeFile(const std::string& path);
// Waits (a minute at most) for a file to appear.
bool WaitForFile(const std::string& path);

// The short form as the system gives it, or empty text.
std::string SystemShortPath(const std::string& path);
std::string Lower(std::string text);

// HKEY_LOCAL_MACHINE\SOFTWARE\Tallowin\Corvid Workstation\2.1, value "Path".
void SetWorkstationPath(const std::string& value);
void SetWorkstationKeyWithoutPath();
void RemoveWorkstationKey();

// The stand-in workstation copied into `folder` as Corvid.Exe.
void InstallStandIn(const std::string& folder);

// A plain top-level window of this thread with the given title.
HWND MakeTopLevelWindow(const std::string& title, int show = SW_SHOWNORMAL);

// The ZEZirovo.dll beside the test, loaded with LoadLibrary and its entry
// points looked up by name, as the Delphi expert does.
struct Dll {
  HMODULE module = nullptr;
  void (*CDelCloseDadorer)() = nullptr;
  void (*CDelDadorerOpening)(void*) = nullptr;
  void (*CDelDadorerChange)(void*) = nullptr;
  void (*CDelFileOpening)(IdeHost*) = nullptr;
  void (*CDelFileOpened)(IdeHost*) = nullptr;
  void (*CDelFileClosing)(IdeHost*) = nullptr;
  void (*CDelAddToDadorer)(IdeHost*) = nullptr;
  void (*CDelShutDown)() = nullptr;
  int (*CDelTestExistenceOfSession)() = nullptr;
  void (*CDelCorvid)(IdeHost*) = nullptr;
  const char* (*GetFile)(int) = nullptr;
  const char* (*GetFileTest)() = nullptr;

  // Loads the DLL, or shuts the loaded one down, unloads it and loads it
  // afresh (its process-wide state then starts over).
  bool Load();
  void Unload();
  FARPROC Find(const char* name) const { return GetProcAddress(module, name); }
};

// The process's one loaded instance.
Dll& TheDll();

}  // namespace zeztest
