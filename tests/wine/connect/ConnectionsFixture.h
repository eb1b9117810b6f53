// What the connection tests share: the library's resources from the test
// executable, a connection file that starts absent and is removed after
// each test, and records made in one line.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "../zezirovo/TestSupport.h"
#include "connect/ServerConnections.h"
#include "framework/Framework.h"

namespace connecttest {

inline ScmServerConnection Record(const std::string& description, const std::string& address,
                                  const std::string& protocol, const std::string& endpoint) {
  ScmServerConnection c;
  c.SetServerDescription(description);
  c.SetServerName(address);
  c.SetServerProtocol(protocol);
  c.SetServerEndpoint(endpoint);
  return c;
}

// The whole file as bytes; empty when it is missing.
inline std::string FileBytes(const std::string& path) {
  return zeztest::ReadWholeFile(path);
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE) << path;
  DWORD n = 0;
  WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  CloseHandle(f);
}

// Files beside the connection file whose names start with its own: the new
// files of a save, which must never be left behind.
inline int LeftoverNewFiles(const std::string& path) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((path + ".*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE)
    return 0;
  int n = 0;
  do
    ++n;
  while (FindNextFileA(find, &data));
  FindClose(find);
  return n;
}

class ConnectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fw::SetLibraryInstance(GetModuleHandleA(nullptr));
    fw::SetResourceInstance(nullptr);
    m_path = ServerConnectionFilePath();
    RemoveFile();
    LoadServerConnections();  // an empty list, and the list counts as loaded
  }
  void TearDown() override {
    RemoveFile();
    fw::LockGuard guard(SessionLock);
    ServerConnectionList.clear();
  }
  void RemoveFile() {
    SetFileAttributesA(m_path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(m_path.c_str());
  }
  // The list as description=address|protocol|endpoint lines, in key order.
  static std::string ListText(const ServerConnectionMap& list) {
    std::string text;
    for (const auto& [key, record] : list)
      text += key + "=" + record->ServerDescription() + "|" + record->ServerName() + "|" +
              record->ServerProtocol() + "|" + record->ServerEndpoint() + "\n";
    return text;
  }
  static std::string ListText() {
    fw::LockGuard guard(SessionLock);
    return ListText(ServerConnections());
  }
  static void Add(const ScmServerConnection& c) {
    fw::LockGuard guard(SessionLock);
    ServerConnections()[c.ServerDescription()] = std::make_unique<ScmServerConnection>(c);
  }

  std::string m_path;
};

}  // namespace connecttest
