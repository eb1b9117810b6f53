// corvid-server.exe started by a test under Wine, shared by the Windows tests
// that need a real server.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../common/WinePath.h"

namespace servertest {

using winetest::WindowsPathOf;

// corvid-server.exe on loopback (any free port, and a named pipe) with a root
// folder of its own in the temporary folder; ended when the object goes.
class WindowsServer {
 public:
  explicit WindowsServer(const std::string& exe) {
    root_ = std::filesystem::temp_directory_path() /
            ("corvid-wsrv-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    pipe_ = "corvid-test-" + std::to_string(GetCurrentProcessId());
    std::filesystem::path portFile = root_ / "port";
    std::string cmd = "\"" + WindowsPathOf(exe) + "\" --root \"" + (root_ / "srv").string() +
                      "\" --allow-remote-create --listen 127.0.0.1:0 --pipe " + pipe_ +
                      " --port-file \"" + portFile.string() + "\"";
    std::string log = (root_ / "server.log").string();
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdError = out;
    si.hStdOutput = out;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back('\0');
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi_))
      throw std::runtime_error("cannot start corvid-server.exe");
    CloseHandle(out);
    for (int i = 0; i < 600 && !std::filesystem::exists(portFile);
         ++i) {  // 60 s: Wine starts slowly
      if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_OBJECT_0)
        throw std::runtime_error("corvid-server.exe ended");
      Sleep(100);
    }
    std::ifstream in(portFile);
    unsigned p = 0;
    if (!(in >> p))
      throw std::runtime_error("corvid-server.exe did not report its port");
    port_ = static_cast<std::uint16_t>(p);
  }
  ~WindowsServer() {
    TerminateProcess(pi_.hProcess, 0);
    WaitForSingleObject(pi_.hProcess, 10000);
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::uint16_t Port() const { return port_; }
  const std::string& Pipe() const { return pipe_; }

 private:
  std::filesystem::path root_;
  std::string pipe_;
  PROCESS_INFORMATION pi_{};
  std::uint16_t port_ = 0;
};

}  // namespace servertest
