// corvid-server.exe (the Windows build) started by a test under its Wine
// prefix, with projects made by the server's own administration command;
// and the helpers to run other programs of the build.
#pragma once

#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "../common/WinePath.h"

namespace opentest {

using winetest::WindowsPathOf;

inline std::string ServerExe() {
  return WindowsPathOf(CORVID_SERVER_EXE);
}

// Runs a command line to its end; its exit code, or -1.
inline int RunToEnd(const std::string& commandLine, const std::string& logFile) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out = CreateFileA(logFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  SetFilePointer(out, 0, nullptr, FILE_END);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdError = out;
  si.hStdOutput = out;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                nullptr, nullptr, &si, &pi);
  CloseHandle(out);
  if (!started)
    return -1;
  WaitForSingleObject(pi.hProcess, 120000);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return static_cast<int>(code);
}

// corvid-server.exe on 127.0.0.1 with a root of its own; Stop ends it.
class TestServer {
 public:
  explicit TestServer(const std::string& folder) : m_folder(folder) {
    m_root = folder + "\\srv";
    CreateDirectoryA(m_root.c_str(), nullptr);
    m_log = folder + "\\server.log";
    m_passwordFile = folder + "\\admin.pw";
    std::ofstream(m_passwordFile) << "server pw\n";
  }
  ~TestServer() { Stop(); }

  // A project hosted by the server, its administrator "admin".
  bool CreateProject(const std::string& name) {
    std::string cmd = "\"" + ServerExe() + "\" admin --root \"" + m_root + "\" create-project \"" +
                      name + "\" --admin admin --password-file \"" + m_passwordFile +
                      "\" --working-dir \"C:\\Work\\" + name + "\\\\\"";
    return RunToEnd(cmd, m_log) == 0;
  }

  // allowRemoteCreate: clients may create projects (off unless asked).
  bool Start(bool allowRemoteCreate = false) {
    std::string portFile = m_folder + "\\port";
    DeleteFileA(portFile.c_str());
    std::string cmd = "\"" + ServerExe() + "\" --root \"" + m_root +
                      "\" --listen 127.0.0.1:0 --port-file \"" + portFile + "\"" +
                      (allowRemoteCreate ? " --allow-remote-create" : "");
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out = CreateFileA(m_log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    SetFilePointer(out, 0, nullptr, FILE_END);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdError = out;
    si.hStdOutput = out;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back('\0');
    BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                  nullptr, nullptr, &si, &m_process);
    CloseHandle(out);
    if (!started)
      return false;
    for (int i = 0; i < 600; ++i) {  // 60 s: Wine starts slowly
      std::ifstream in(portFile);
      unsigned port = 0;
      if (in >> port && port != 0) {
        m_port = port;
        return true;
      }
      if (WaitForSingleObject(m_process.hProcess, 100) == WAIT_OBJECT_0)
        return false;
    }
    return false;
  }
  void Stop() {
    if (!m_process.hProcess)
      return;
    TerminateProcess(m_process.hProcess, 0);
    WaitForSingleObject(m_process.hProcess, 10000);
    CloseHandle(m_process.hProcess);
    CloseHandle(m_process.hThread);
    m_process = {};
  }
  unsigned Port() const { return m_port; }

 private:
  std::string m_folder, m_root, m_log, m_passwordFile;
  PROCESS_INFORMATION m_process{};
  unsigned m_port = 0;
};

}  // namespace opentest
