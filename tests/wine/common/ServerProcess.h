// Programs of the build that the Windows tests start under Wine: a command
// run to its end, and corvid-server.exe kept running on loopback for as long
// as the object lives.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace winetest {

// Starts a command line in `child` with its output appended to the log
// file.
inline bool StartLogged(ChildProcess& child, const std::string& commandLine,
                        const std::string& logPath) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out = CreateFileA(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &sa, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE)
    out = nullptr;
  bool started = child.Start(commandLine, out, out, CREATE_NO_WINDOW);
  if (out)
    CloseHandle(out);
  return started;
}

// Runs a command line to its end (two minutes at most, a bound on a hang
// only): its exit code, or -1 when it did not start. On return nothing the
// command started still runs, so the log and the folders it used can be
// removed at once; throws std::runtime_error naming what still runs when
// that does not come about.
inline int RunToEnd(const std::string& commandLine, const std::string& logPath) {
  ChildProcess child;
  if (!StartLogged(child, commandLine, logPath))
    return -1;
  std::string left = child.Finish(120000);
  if (!left.empty())
    throw std::runtime_error("still running a minute after " + commandLine + " ended: " + left);
  return static_cast<int>(child.ExitCode());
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
    if (!StartLogged(child_, cmd, logPath))
      throw std::runtime_error("cannot start corvid-server.exe");
    for (int i = 0; i < 600; ++i) {
      std::ifstream in(portFile);
      unsigned port = 0;
      if (in >> port && port != 0) {
        port_ = static_cast<std::uint16_t>(port);
        return;
      }
      if (child_.WaitForExit(100))
        break;
    }
    child_.Terminate(1, 60000);
    throw std::runtime_error("corvid-server.exe did not tell its port");
  }
  ~ServerProcess() { Stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Ends the server as a crash or a pulled plug would; on return it and
  // its console host are gone and hold none of the test's files. A test
  // stops its server from a thread of its own too, so this fails the test
  // rather than throwing.
  void Stop() {
    std::string left = child_.Terminate(0, 60000);
    if (!left.empty())
      ADD_FAILURE() << "corvid-server.exe did not end: still running " << left;
  }
  std::uint16_t Port() const { return port_; }

 private:
  ChildProcess child_;
  std::uint16_t port_ = 0;
};

}  // namespace winetest
