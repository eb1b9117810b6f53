// corvid-server.exe (the Windows build) started by a test under its Wine
// prefix, with projects made by the server's own administration command;
// and the helpers to run other programs of the build.
#pragma once

#include <windows.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../common/ServerProcess.h"
#include "../common/WinePath.h"

namespace opentest {

using winetest::WindowsPathOf;

inline std::string ServerExe() {
  return WindowsPathOf(CORVID_SERVER_EXE);
}

using winetest::RunToEnd;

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
    try {
      m_server = std::make_unique<winetest::ServerProcess>(
          ServerExe(), m_root, m_folder + "\\port", m_log,
          allowRemoteCreate ? "--allow-remote-create" : "");
    } catch (const std::runtime_error&) {
      return false;
    }
    m_port = m_server->Port();
    return true;
  }
  void Stop() { m_server.reset(); }
  unsigned Port() const { return m_port; }

 private:
  std::string m_folder, m_root, m_log, m_passwordFile;
  std::unique_ptr<winetest::ServerProcess> m_server;
  unsigned m_port = 0;
};

}  // namespace opentest
