// Helpers shared by the dialog tests.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <cstdlib>
#include <string>

#include "UiDriver.h"

namespace dlgtest {

// The application title every framework box and the progress window carry.
inline const char kAppTitle[] = "Corvid Workstation Professional 2.1";

// The page in front of a property sheet.
inline ui::Window CurrentPage(const ui::Window& sheet) {
  return ui::Window(
      reinterpret_cast<HWND>(SendMessageA(sheet.Handle(), PSM_GETCURRENTPAGEHWND, 0, 0)));
}

// For humans: CORVID_UI_SHOTS=<folder> keeps a picture of each dialog.
inline void Shot(const ui::Window& w, const char* name) {
  const char* folder = std::getenv("CORVID_UI_SHOTS");
  if (!folder)
    return;
  // Paint everything first: the picture is taken from the screen.
  RedrawWindow(w.Handle(), nullptr, nullptr,
               RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  DWORD until = GetTickCount() + 300;
  while (GetTickCount() < until) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    Sleep(20);
  }
  // Copied from the screen as the user sees it, as a 24-bit BMP.
  RECT rc;
  GetWindowRect(w.Handle(), &rc);
  int width = rc.right - rc.left, height = rc.bottom - rc.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, rc.left, rc.top, SRCCOPY);
  SelectObject(memory, old);
  DWORD rowBytes = ((width * 3 + 3) / 4) * 4, size = rowBytes * height;
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + size;
  std::string path = std::string(folder) + "\\" + name + ".bmp";
  HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (out != INVALID_HANDLE_VALUE) {
    DWORD written;
    WriteFile(out, &file, sizeof file, &written, nullptr);
    WriteFile(out, &info.bmiHeader, sizeof info.bmiHeader, &written, nullptr);
    WriteFile(out, bits, size, &written, nullptr);
    CloseHandle(out);
  }
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

// Whether a window stands centred on another, as a dialog over its owner
// (to two pixels: dialog units round).
inline ::testing::AssertionResult CentredOn(HWND window, HWND owner) {
  RECT w = {}, o = {};
  GetWindowRect(window, &w);
  GetWindowRect(owner, &o);
  // Twice the distance between the two centres.
  int dx = (w.left + w.right) - (o.left + o.right), dy = (w.top + w.bottom) - (o.top + o.bottom);
  if (std::abs(dx) <= 4 && std::abs(dy) <= 4)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the window (" << w.left << "," << w.top << ")-(" << w.right << "," << w.bottom
         << ") is not centred on its owner (" << o.left << "," << o.top << ")-(" << o.right << ","
         << o.bottom << ")";
}

// A visible top-level window away from the screen's centre, active, to own
// the dialogs of a test; destroyed with the object.
class OwnerWindow {
 public:
  OwnerWindow() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "DlgTestOwner";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
    RegisterClassA(&wc);  // fails harmlessly when registered already
    m_hWnd =
        CreateWindowExA(0, "DlgTestOwner", "Owner (test)", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 120,
                        90, 760, 560, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    SetForegroundWindow(m_hWnd);
    SetActiveWindow(m_hWnd);
  }
  ~OwnerWindow() { DestroyWindow(m_hWnd); }
  OwnerWindow(const OwnerWindow&) = delete;
  OwnerWindow& operator=(const OwnerWindow&) = delete;
  HWND Handle() const { return m_hWnd; }

 private:
  HWND m_hWnd = nullptr;
};

// Handles every message waiting in the thread's queue.
inline void DrainQueue() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT)
      continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// The distance of a window's centre from the desktop's centre, in pixels.
inline int OffCentre(HWND window) {
  RECT desk, rc;
  GetWindowRect(GetDesktopWindow(), &desk);
  GetWindowRect(window, &rc);
  int dx = (rc.left + rc.right) / 2 - (desk.left + desk.right) / 2;
  int dy = (rc.top + rc.bottom) / 2 - (desk.top + desk.bottom) / 2;
  return std::abs(dx) + std::abs(dy);
}

}  // namespace dlgtest
