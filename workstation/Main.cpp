// Corvid.Exe: the workstation. It opens the project named on its command
// line (as the IDE integration starts it) and lets the user open another.
// Only one runs per desktop: a second start brings the first to the front.
// "/register" and "/unregister" write and remove the machine-wide key
// through which the IDE integration finds it.
#include <windows.h>

#include <cstring>
#include <string>

#include "MainWindow.h"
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

// Corvid.Exe /register, /unregister [/quiet]: the registry value the IDE
// integration finds the workstation by. Exit code 0 done, 1 refused for want
// of an administrator's rights, 2 another failure or a wrong switch.
int RunRegistration(const WorkstationSwitches& s) {
  long rc = 0;
  std::string folder = ProgramFolder();
  std::string text;
  if (!s.unknown.empty()) {
    text = "Unknown switch " + s.unknown + ". Usage: Corvid.Exe /register | /unregister [/quiet]";
    rc = ERROR_INVALID_PARAMETER;
  } else {
    rc = s.action == RegistrationAction::Register ? WriteWorkstationPath(folder)
                                                  : RemoveWorkstationPath();
    text = RegistrationMessage(s.action, rc, folder);
  }
  if (!s.quiet)
    MessageBoxA(nullptr, text.c_str(), kWorkstationTitle,
                MB_OK | (rc == 0 ? MB_ICONINFORMATION : MB_ICONEXCLAMATION));
  return rc == 0 ? 0 : rc == ERROR_ACCESS_DENIED ? 1 : 2;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  std::string locator = LocatorFromCommandLine(GetCommandLineA());
  WorkstationSwitches switches = SwitchesFromCommandLine(locator);
  if (switches.action != RegistrationAction::None)
    return RunRegistration(switches);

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
