// Corvid.Exe: a small workstation. It shows the project named on its command
// line (as the IDE integration starts it) and lets the user open another.
// Only one runs per desktop: a second start brings the first to the front.
#include <windows.h>
#include <commdlg.h>
#include <commctrl.h>

#include <cstring>
#include <string>

#include "Workstation.h"

const char* const kWorkstationTitle = "Corvid Workstation Professional 2.1";

namespace {

std::string g_locator;

BOOL CALLBACK FindWorkstation(HWND hwnd, LPARAM param) {
  const size_t n = std::strlen(kWorkstationTitle);
  std::string title(n + 1, '\0');
  int got = GetWindowTextA(hwnd, title.data(), static_cast<int>(title.size()));
  if (got == static_cast<int>(n)) {
    if (title.compare(0, n, kWorkstationTitle) == 0) {
      char cls[64] = {};
      GetClassNameA(hwnd, cls, sizeof cls);
      if (std::strcmp(cls, "CorvidWorkstation") == 0) {
        *reinterpret_cast<HWND*>(param) = hwnd;
        return FALSE;
      }
    }
  }
  return TRUE;
}

void ShowProject(HWND window) {
  std::string title = kWorkstationTitle;
  if (!g_locator.empty())
    title += " - " + g_locator;
  SetWindowTextA(window, title.c_str());
  HWND view = GetDlgItem(window, IDC_PROJECT_VIEW);
  SendMessageA(view, LB_RESETCONTENT, 0, 0);
  HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  for (const auto& line : DescribeProject(g_locator))
    SendMessageA(view, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
  SetCursor(previous);
}

std::string ProgramFolder() {
  char path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n < MAX_PATH ? n : 0);
  size_t slash = s.rfind('\\');
  return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}

// The guide the IDE's Help opens, at its page on the workstation: the
// zezirovo.chm of the release, beside this program, in HTML Help.
void ShowHelp(HWND window) {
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

void OpenProject(HWND window) {
  char path[MAX_PATH] = {};
  OPENFILENAMEA ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = window;
  ofn.lpstrFilter = "Corvid projects (*.cvp)\0*.cvp\0All files (*.*)\0*.*\0";
  ofn.lpstrFile = path;
  ofn.nMaxFile = MAX_PATH;
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetOpenFileNameA(&ofn))
    return;
  g_locator = path;
  ShowProject(window);
}

LRESULT CALLBACK WorkstationProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE: {
      HWND view = CreateWindowExA(
          WS_EX_CLIENTEDGE, "LISTBOX", "",
          WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOSEL, 0, 0,
          0, 0, window, reinterpret_cast<HMENU>(IDC_PROJECT_VIEW), GetModuleHandleA(nullptr),
          nullptr);
      SendMessageA(view, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
      SendMessageA(view, LB_SETHORIZONTALEXTENT, 2000, 0);
      ShowProject(window);
      return 0;
    }
    case WM_SIZE:
      MoveWindow(GetDlgItem(window, IDC_PROJECT_VIEW), 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return 0;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDM_OPEN_PROJECT:
          OpenProject(window);
          return 0;
        case IDM_REFRESH:
          ShowProject(window);
          return 0;
        case IDM_EXIT:
          DestroyWindow(window);
          return 0;
        case IDM_HELP:
          ShowHelp(window);
          return 0;
        case IDM_ABOUT:
          MessageBoxA(window, "Corvid Workstation " CORVID_VERSION "\n\nTallowin",
                      kWorkstationTitle, MB_OK | MB_ICONINFORMATION);
          return 0;
      }
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, msg, wParam, lParam);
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
  g_locator = LocatorFromCommandLine(GetCommandLineA());
  WorkstationSwitches switches = SwitchesFromCommandLine(g_locator);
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

  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = WorkstationProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszMenuName = MAKEINTRESOURCEA(IDR_WORKSTATION_MENU);
  wc.lpszClassName = "CorvidWorkstation";
  if (!RegisterClassA(&wc))
    return 1;
  HWND window =
      CreateWindowExA(0, wc.lpszClassName, kWorkstationTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                      CW_USEDEFAULT, 720, 480, nullptr, nullptr, instance, nullptr);
  if (!window)
    return 1;
  ShowWindow(window, show);
  UpdateWindow(window);

  HACCEL accelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDR_WORKSTATION_MENU));
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (!TranslateAcceleratorA(window, accelerators, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  return static_cast<int>(msg.wParam);
}
