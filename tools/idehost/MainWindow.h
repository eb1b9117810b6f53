// The interactive IDE window: a File menu to open a Delphi project, a
// "Source Control" menu whose commands call the library as the expert's
// menu does, the project's files on the left and a log of what the library
// did on the right.
#pragma once

#include <windows.h>

#include <string>

#include "IdeDriver.h"

namespace idehost {

class MainWindow {
 public:
  MainWindow();
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates the window (hidden); false with a message box on failure.
  bool Create(HINSTANCE instance);
  HWND Handle() const { return wnd_; }
  IdeDriver& Driver() { return driver_; }

  // Shows the window and runs its message loop until Exit; returns the code.
  int Run(int show, const std::string& dllPath, const std::string& projectPath);

  static constexpr const char* kClassName = "IdeHostMainWindow";

  // Menu command ids.
  enum : int {
    kOpenProject = 100,
    kExit,
    kScOpen = 200,
    kScCreate,
    kScCheckIn,
    kScCheckOut,
    kScSelect,
    kScCorvid,
    kScClose,
    kScAdded,
    kScRemoved,
    kScShutDown,
  };

  // The log pane's text, as the user sees it.
  std::string LogText() const;

 private:
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
  LRESULT OnMessage(UINT msg, WPARAM wp, LPARAM lp);
  void OnCommand(int id);
  void Log(const std::string& line);
  void RefreshFiles();
  void UpdateTitle();
  bool PickFile(bool project, std::string& path);
  void DoVerb(const char* verb, const std::string& arg = std::string());

  HWND wnd_ = nullptr;
  HWND files_ = nullptr;
  HWND log_ = nullptr;
  IdeDriver driver_;
  std::string folder_;  // of the last opened project, for the file pickers
};

}  // namespace idehost
