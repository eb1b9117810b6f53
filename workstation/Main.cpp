// Corvid.Exe: the workstation. It opens the project named on its command
// line (as the IDE integration starts it) and lets the user open another.
// Only one runs per desktop: a second start brings the first to the front.
// "/register" and "/unregister" write and remove the machine-wide key
// through which the IDE integration finds it.
#include <windows.h>

#include <cstring>
#include <string>

#include "MainWindow.h"
#include "Registration.h"
#include "Workstation.h"
#include "framework/MessageBoxes.h"
#include "framework/Resources.h"

namespace {

BOOL CALLBACK FindWorkstation(HWND hwnd, LPARAM param) {
  const size_t n = std::strlen(kWorkstationTitle);
  std::string title(n + 1, '\0');
  int got = GetWindowTextA(hwnd, title.data(), static_cast<int>(title.size()));
  if (got == static_cast<int>(n)) {
    if (title.compare(0, n, kWorkstationTitle) == 0) {
      char cls[64] = {};
      GetClassNameA(hwnd, cls, sizeof cls);
      if (std::strcmp(cls, kWorkstationClass) == 0) {
        *reinterpret_cast<HWND*>(param) = hwnd;
        return FALSE;
      }
    }
  }
  return TRUE;
}

int Registration(bool add) {
  std::string message;
  bool ok = add ? RegisterWorkstation(HKEY_LOCAL_MACHINE, ProgramFolder(), message)
                : UnregisterWorkstation(HKEY_LOCAL_MACHINE, message);
  MessageBoxA(nullptr, message.c_str(), kWorkstationTitle,
              MB_OK | (ok ? MB_ICONINFORMATION : MB_ICONSTOP));
  return ok ? 0 : 1;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  std::string locator = LocatorFromCommandLine(GetCommandLineA());
  switch (ActionOfLocator(locator)) {
    case WorkstationAction::Register:
      return Registration(true);
    case WorkstationAction::Unregister:
      return Registration(false);
    case WorkstationAction::Run:
      break;
  }

  HWND running = nullptr;
  EnumWindows(FindWorkstation, reinterpret_cast<LPARAM>(&running));
  if (running) {
    SetForegroundWindow(running);
    if (IsIconic(running))
      ShowWindow(running, SW_RESTORE);
    return 0;
  }

  WorkstationWindow window;
  if (!window.Create(instance))
    return 1;
  window.QuitOnDestroy();
  ShowWindow(window.Handle(), show);
  UpdateWindow(window.Handle());
  if (!locator.empty())
    window.Open(locator);

  HACCEL accelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDR_WORKSTATION_MENU));
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (!window.Handle() || !TranslateAcceleratorA(window.Handle(), accelerators, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  return static_cast<int>(msg.wParam);
}
