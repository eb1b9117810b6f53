// Registering the workstation: the machine-wide "Path" written and removed,
// a clear refusal without the right, and Corvid.Exe /register and
// /unregister run as the installer runs them.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "../zezirovo/TestSupport.h"
#include "Registration.h"

namespace {

std::string ReadPath(HKEY root) {
  char value[MAX_PATH] = {};
  DWORD size = sizeof value;
  if (RegGetValueA(root, kWorkstationKeyPath, "Path", RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS)
    return "<none>";
  return value;
}

bool KeyExists(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

TEST(WorkstationRegistration, WritesAndRemovesThePath) {
  HKEY root = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Corvid Registration Test", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &root, nullptr),
            ERROR_SUCCESS);
  std::string message;
  ASSERT_TRUE(RegisterWorkstation(root, "C:\\Program Files\\Corvid", message)) << message;
  EXPECT_EQ(ReadPath(root), "C:\\Program Files\\Corvid");
  EXPECT_NE(message.find("registered"), std::string::npos) << message;
  ASSERT_TRUE(RegisterWorkstation(root, "D:\\Corvid", message)) << message;
  EXPECT_EQ(ReadPath(root), "D:\\Corvid");

  ASSERT_TRUE(UnregisterWorkstation(root, message)) << message;
  EXPECT_EQ(ReadPath(root), "<none>");
  EXPECT_FALSE(KeyExists(root, kWorkstationKeyPath));
  EXPECT_TRUE(KeyExists(root, "SOFTWARE\\Tallowin\\Corvid Workstation"));
  // Again: nothing to remove is no failure.
  EXPECT_TRUE(UnregisterWorkstation(root, message)) << message;
  EXPECT_EQ(message, "The workstation was not registered.");

  // A key that holds more than "Path" stays, with the rest.
  ASSERT_TRUE(RegisterWorkstation(root, "D:\\Corvid", message));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(root, kWorkstationKeyPath, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  RegSetValueExA(key, "Other", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2);
  RegCloseKey(key);
  ASSERT_TRUE(UnregisterWorkstation(root, message));
  EXPECT_EQ(ReadPath(root), "<none>");
  EXPECT_TRUE(KeyExists(root, kWorkstationKeyPath));

  RegCloseKey(root);
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Corvid Registration Test");
}

// Wine does not enforce the rights of registry keys, so a refused write
// cannot be made here: the text the user then reads is tested on its own.
TEST(WorkstationRegistration, AUserWithoutTheRightIsToldSo) {
  std::string denied = RegistrationFailureText(true, ERROR_ACCESS_DENIED);
  EXPECT_NE(denied.find("HKEY_LOCAL_MACHINE\\SOFTWARE\\Tallowin\\Corvid Workstation\\2.1"),
            std::string::npos)
      << denied;
  EXPECT_NE(denied.find("needs an administrator"), std::string::npos) << denied;
  EXPECT_NE(RegistrationFailureText(false, ERROR_ACCESS_DENIED).find("could not be unregistered"),
            std::string::npos);
  std::string other = RegistrationFailureText(true, ERROR_OUTOFMEMORY);
  EXPECT_EQ(other.find("administrator"), std::string::npos) << other;
}

struct FindBox {
  DWORD pid;
  HWND box = nullptr;
};
BOOL CALLBACK FindBoxOf(HWND hwnd, LPARAM param) {
  auto* f = reinterpret_cast<FindBox*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  char cls[16] = {};
  GetClassNameA(hwnd, cls, sizeof cls);
  if (pid == f->pid && std::string(cls) == "#32770" && IsWindowVisible(hwnd)) {
    f->box = hwnd;
    return FALSE;
  }
  return TRUE;
}

// Runs Corvid.Exe with `argument`, reads its message box and presses OK;
// returns the box's text ("" when none came) and the exit code.
std::string RunWorkstation(const std::string& exe, const std::string& argument, DWORD& code) {
  std::string line = "\"" + exe + "\" " + argument;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back('\0');
  if (!CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi))
    return "<not started>";
  FindBox find{pi.dwProcessId};
  for (int i = 0; i < 600 && !find.box; ++i) {
    if (WaitForSingleObject(pi.hProcess, 100) == WAIT_OBJECT_0)
      break;
    EnumWindows(FindBoxOf, reinterpret_cast<LPARAM>(&find));
  }
  std::string text;
  if (find.box) {
    char buffer2[1024] = {};
    GetDlgItemTextA(find.box, 0xFFFF, buffer2, sizeof buffer2);
    text = buffer2;
    PostMessageA(find.box, WM_COMMAND, IDOK, 0);
  }
  WaitForSingleObject(pi.hProcess, 30000);
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return text;
}

TEST(WorkstationRegistration, TheProgramRegistersItsOwnFolder) {
  std::string built = zeztest::ExeFolder() + "Corvid.Exe";
  ASSERT_TRUE(zeztest::FileExists(built)) << built;
  std::string install = zeztest::MakeTempFolder("ws install");
  ASSERT_TRUE(CopyFileA(built.c_str(), (install + "\\Corvid.Exe").c_str(), FALSE));
  zeztest::RemoveWorkstationKey();

  DWORD code = 99;
  std::string text = RunWorkstation(install + "\\Corvid.Exe", "/register", code);
  EXPECT_EQ(code, 0u);
  EXPECT_NE(text.find("The workstation is registered"), std::string::npos) << text;
  EXPECT_STRCASEEQ(ReadPath(HKEY_LOCAL_MACHINE).c_str(), install.c_str());

  text = RunWorkstation(install + "\\Corvid.Exe", "/unregister", code);
  EXPECT_EQ(code, 0u);
  EXPECT_NE(text.find("no longer registered"), std::string::npos) << text;
  EXPECT_EQ(ReadPath(HKEY_LOCAL_MACHINE), "<none>");
  zeztest::RemoveTree(install);
}

}  // namespace
