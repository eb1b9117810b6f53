// Programs of the build that the Windows tests start under Wine: a command
// run to its end, and corvid-server.exe kept running on loopback for as long
// as the object lives.
#pragma once

#include <windows.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace winetest {

// Starts a command line with its output appended to the log file.
inline bool StartProcess(const std::string& commandLine, const std::string& logPath,
                         PROCESS_INFORMATION& pi) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out = CreateFileA(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &sa, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdError = out;
  si.hStdOutput = out;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                nullptr, nullptr, &si, &pi);
  if (out != INVALID_HANDLE_VALUE)
    CloseHandle(out);
  return started != FALSE;
}

// Runs a command line to its end (two minutes at most): its exit code, or -1
// when it did not start.
inline int RunToEnd(const std::string& commandLine, const std::string& logPath) {
  PROCESS_INFORMATION pi{};
  if (!StartProcess(commandLine, logPath, pi))
    return -1;
  WaitForSingleObject(pi.hProcess, 120000);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return static_cast<int>(code);
}

// corvid-server.exe (`exe`, a Windows path) with the root folder given, on
// 127.0.0.1 at a free port that it writes to `portFile`, with more
// `options`; its output goes to the end of the log. Throws
// std::runtime_error when it does not start or does not tell its port
// within a minute (Wine starts slowly).
class ServerProcess {
 public:
  ServerProcess(const std::string& exe, const std::string& root, const std::string& portFile,
                const std::string& logPath, const std::string& options = std::string()) {
    DeleteFileA(portFile.c_str());
    std::string cmd = "\"" + exe + "\" --root \"" + root +
                      "\" --listen 127.0.0.1:0 --port-file \"" + portFile + "\"" +
                      (options.empty() ? std::string() : " " + options);
    if (!StartProcess(cmd, logPath, pi_))
      throw std::runtime_error("cannot start corvid-server.exe");
    for (int i = 0; i < 600; ++i) {
      std::ifstream in(portFile);
      unsigned port = 0;
      if (in >> port && port != 0) {
        port_ = static_cast<std::uint16_t>(port);
        return;
      }
      if (WaitForSingleObject(pi_.hProcess, 100) == WAIT_OBJECT_0)
        break;
    }
    Close();
    throw std::runtime_error("corvid-server.exe did not tell its port");
  }
  ~ServerProcess() { Close(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Ends the server as a crash or a pulled plug would.
  void Stop() {
    if (!pi_.hProcess)
      return;
    TerminateProcess(pi_.hProcess, 0);
    WaitForSingleObject(pi_.hProcess, 10000);
  }
  std::uint16_t Port() const { return port_; }

 private:
  void Close() {
    Stop();
    if (pi_.hProcess) {
      CloseHandle(pi_.hProcess);
      CloseHandle(pi_.hThread);
    }
    pi_ = {};
  }

  PROCESS_INFORMATION pi_{};
  std::uint16_t port_ = 0;
};

}  // namespace winetest
