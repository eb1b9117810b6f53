// What the workstation's window tests share: a window on the test's own
// thread (where the dialog driver sees its dialogs), opened on a locator
// through the Log On dialog, and pictures of each window for humans.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ListViews.h"
#include "MainWindow.h"
#include "UiDriver.h"
#include "Workstation.h"
#include "res/connect_res.h"

namespace wstest {

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// CORVID_UI_SHOTS=<folder> keeps a picture of each window (tests/ui/screenshots).
inline void PumpFor(DWORD ms) {
  DWORD until = GetTickCount() + ms;
  MSG msg;
  while (GetTickCount() < until) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

inline void Shot(HWND window, const std::string& name) {
  if (const char* folder = std::getenv("CORVID_UI_SHOTS")) {
    // A dialog that has only just appeared has not reached the screen yet:
    // a first picture makes it paint, the second is kept.
    std::string path = std::string(folder) + "\\workstation-" + name + ".bmp";
    ui::Window(window).SaveBitmap(path);
    PumpFor(200);
    ui::Window(window).SaveBitmap(path);
  }
}

// Waits (pumping messages) until the window's listing is in the list.
inline bool WaitListed(ui::Driver& driver, WorkstationWindow& window) {
  return driver.Pump([&] { return !window.Listing(); }, 30000);
}

// Opens `locator` in `window`, answering Log On with the name and password.
inline bool OpenWithLogOn(ui::Driver& driver, WorkstationWindow& window, const std::string& locator,
                          const std::string& user, const std::string& password,
                          const std::string& caption = "") {
  driver.Expect(ui::Match::Template(IDD_LOG_ON), [&](ui::Window& w) {
    if (!caption.empty()) {
      EXPECT_EQ(w.Caption(), caption);
    }
    w.Type(IDC_LOGON_USER_NAME, user);
    w.Type(IDC_LOGON_PASSWORD, password);
    w.Click(IDOK);
  });
  bool opened = window.Open(locator);
  driver.Verify();
  return opened && WaitListed(driver, window);
}

// Makes and shows the window (left alone by the driver) and opens `locator`
// in it through Log On.
inline bool ShowAndOpen(ui::Driver& driver, WorkstationWindow& window, const std::string& locator,
                        const std::string& user, const std::string& password,
                        const std::string& caption = "") {
  if (!window.Create(GetModuleHandleA(nullptr)))
    return false;
  driver.Ignore(window.Handle());
  ShowWindow(window.Handle(), SW_SHOWNORMAL);
  return OpenWithLogOn(driver, window, locator, user, password, caption);
}

// The rows shown, each as its column texts.
inline std::vector<std::vector<std::string>> Table(WorkstationWindow& window) {
  std::vector<std::vector<std::string>> rows;
  size_t n = window.ShownRows().size();
  for (size_t i = 0; i < n; ++i)
    rows.push_back(window.RowTexts(static_cast<int>(i)));
  return rows;
}

// The shown row whose name is `name`; empty when none.
inline std::vector<std::string> RowNamed(WorkstationWindow& window, const std::string& name) {
  for (const auto& row : Table(window))
    if (!row.empty() && row[0] == name)
      return row;
  return {};
}

// The rows of a list view control of a dialog.
inline std::vector<std::vector<std::string>> ListRows(HWND list, int columns) {
  std::vector<std::vector<std::string>> rows;
  int n = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    std::vector<std::string> row;
    for (int c = 0; c < columns; ++c)
      row.push_back(lv::Text(list, i, c));
    rows.push_back(row);
  }
  return rows;
}

// Runs a menu command of the window as the menu does.
inline void Command(WorkstationWindow& window, int id) {
  SendMessageA(window.Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

}  // namespace wstest
