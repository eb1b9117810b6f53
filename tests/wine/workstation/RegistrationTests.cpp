// Corvid.Exe /register and /unregister run as an installer runs them: the
// machine-wide "Path" is the program's own folder, and the user is told.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "../common/ChildProcess.h"
#include "../zezirovo/TestSupport.h"
#include "Workstation.h"

namespace {

std::string ReadPath() {
  char value[MAX_PATH] = {};
  DWORD size = sizeof value;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tallowin\\Corvid Workstation\\2.1", "Path",
                   RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return "<none>";
  return value;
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
  winetest::ChildProcess program;
  if (!program.Start("\"" + exe + "\" " + argument, nullptr, nullptr, 0))
    return "<not started>";
  FindBox find{program.Id()};
  for (int i = 0; i < 600 && !find.box; ++i) {
    if (program.WaitForExit(100))
      break;
    EnumWindows(FindBoxOf, reinterpret_cast<LPARAM>(&find));
  }
  std::string text;
  if (find.box) {
    char buffer[1024] = {};
    GetDlgItemTextA(find.box, 0xFFFF, buffer, sizeof buffer);
    text = buffer;
    PostMessageA(find.box, WM_COMMAND, IDOK, 0);
  }
  // The program's folder is removed once the last run is over.
  std::string left = program.Finish(30000);
  EXPECT_EQ(left, "") << "still running after Corvid.Exe " << argument;
  code = program.ExitCode();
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
  EXPECT_NE(text.find("Corvid Workstation is registered"), std::string::npos) << text;
  EXPECT_STRCASEEQ(ReadPath().c_str(), (install + "\\").c_str());

  text = RunWorkstation(install + "\\Corvid.Exe", "/unregister", code);
  EXPECT_EQ(code, 0u);
  EXPECT_NE(text.find("no longer registered"), std::string::npos) << text;
  EXPECT_EQ(ReadPath(), "<none>");

  // Quiet: no message, the exit code alone.
  text = RunWorkstation(install + "\\Corvid.Exe", "/register /quiet", code);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(text, "");
  EXPECT_STRCASEEQ(ReadPath().c_str(), (install + "\\").c_str());
  RunWorkstation(install + "\\Corvid.Exe", "/unregister /quiet", code);
  EXPECT_EQ(ReadPath(), "<none>");
  zeztest::RemoveTree(install);
}

}  // namespace
