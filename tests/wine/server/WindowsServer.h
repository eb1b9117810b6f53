// corvid-server.exe started by a test under Wine, shared by the Windows tests
// that need a real server.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "../common/ServerProcess.h"
#include "../common/WinePath.h"

namespace servertest {

using winetest::WindowsPathOf;

// corvid-server.exe on loopback (any free port, and a named pipe) with a root
// folder of its own in the temporary folder; ended when the object goes.
class WindowsServer {
 public:
  // `tag` tells apart servers a test runs side by side; `options` go to
  // the server's command line.
  explicit WindowsServer(const std::string& exe, const std::string& tag = "",
                         const std::string& options = "")
      : root_(std::filesystem::temp_directory_path() /
              ("corvid-wsrv-" + std::to_string(GetCurrentProcessId()) + tag)),
        pipe_("corvid-test-" + std::to_string(GetCurrentProcessId()) + tag) {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    server_ = std::make_unique<winetest::ServerProcess>(
        WindowsPathOf(exe), (root_ / "srv").string(), (root_ / "port").string(),
        (root_ / "server.log").string(),
        "--allow-remote-create --pipe " + pipe_ + (options.empty() ? "" : " " + options));
  }
  ~WindowsServer() {
    server_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::uint16_t Port() const { return server_->Port(); }
  const std::string& Pipe() const { return pipe_; }

 private:
  std::filesystem::path root_;
  std::string pipe_;
  std::unique_ptr<winetest::ServerProcess> server_;
};

}  // namespace servertest
