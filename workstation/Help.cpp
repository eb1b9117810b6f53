// The workstation's guide: the zezirovo.chm of the release, in HTML Help.
#include <windows.h>

#include <string>

#include "Workstation.h"

// The guide the IDE's Help opens, at its page on the workstation: the
// zezirovo.chm of the release, beside this program, in HTML Help.
void ShowWorkstationHelp(HWND window) {
  std::string chm = ProgramFolder() + "zezirovo.chm";
  if (GetFileAttributesA(chm.c_str()) == INVALID_FILE_ATTRIBUTES) {
    MessageBoxA(window, ("The help file " + chm + " is missing.").c_str(), kWorkstationTitle,
                MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  using HtmlHelpFn = HWND(WINAPI*)(HWND, LPCSTR, UINT, DWORD_PTR);
  static HMODULE hhctrl = nullptr;
  if (!hhctrl) {
    char system[MAX_PATH] = {};
    UINT n = GetSystemDirectoryA(system, MAX_PATH);
    if (n > 0 && n < MAX_PATH)
      hhctrl = LoadLibraryA((std::string(system) + "\\hhctrl.ocx").c_str());
  }
  auto htmlHelp = hhctrl ? reinterpret_cast<HtmlHelpFn>(
                               reinterpret_cast<void*>(GetProcAddress(hhctrl, "HtmlHelpA")))
                         : nullptr;
  if (!htmlHelp) {
    MessageBoxA(window,
                ("The help cannot be shown: this system has no HTML Help (hhctrl.ocx). The guide "
                 "is the file " +
                 chm + ".")
                    .c_str(),
                kWorkstationTitle, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  htmlHelp(window, (chm + "::/workstation.htm").c_str(), 0 /* HH_DISPLAY_TOPIC */, 0);
}
