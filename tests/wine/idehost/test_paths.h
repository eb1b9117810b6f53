// Where the tests find the example project, idehost.exe and the test
// libraries: build paths are Unix paths, which Wine shows on drive Z:.
#pragma once

#include <windows.h>

#include <string>

#include "../common/WinePath.h"

inline std::string WinPath(const std::string& p) {
  return winetest::WindowsPathOf(p);
}

inline std::string ExampleProject() {
  return WinPath(IDEHOST_SOURCE_DIR "/examples/Demo/Demo.dpr");
}
inline std::string ExampleFolder() {
  return WinPath(IDEHOST_SOURCE_DIR "/examples/Demo");
}

inline std::string TestFolder() {
  char buf[MAX_PATH * 2] = {};
  GetModuleFileNameA(nullptr, buf, sizeof buf);
  std::string exe = buf;
  return exe.substr(0, exe.find_last_of('\\'));
}

inline std::string FixtureDll() {
  return TestFolder() + "\\idehost_fixture.dll";
}
inline std::string PartialFixtureDll() {
  return TestFolder() + "\\idehost_fixture_partial.dll";
}

// A fresh empty folder under the system's temporary folder.
inline std::string FreshTempFolder(const char* name) {
  char tmp[MAX_PATH] = {};
  GetTempPathA(sizeof tmp, tmp);
  std::string dir =
      std::string(tmp) + "idehost-test-" + std::to_string(GetCurrentProcessId()) + "-" + name;
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

inline void WriteTextFile(const std::string& path, const std::string& text) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  if (h != INVALID_HANDLE_VALUE) {
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);
  }
}
