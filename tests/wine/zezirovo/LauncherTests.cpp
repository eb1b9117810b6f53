// CDelCorvid through the real DLL: a running workstation is brought to the
// front; otherwise the stand-in Corvid.Exe is started from the folder the
// machine's registry names, and failures are told in the given words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestHost.h"
#include "TestSupport.h"
#include "UiDriver.h"
#include "../common/TempFolders.h"

using namespace zeztest;

namespace {

// Serves both as the prefix by which CollectWorkstations knows the program's windows and as the
// caption expected on the missing-key box.
const std::string kTitle = "Corvid Workstation Professional 2.1";
const std::string kMissingKeyText =
    "Unable to locate key:\n\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Tallowin\\Corvid "
    "Workstation\\2.1\\Path\n\n ... in the "
    "System Registry.\n\nPlease repair your Registry or reinstall Corvid Workstation.";

class Launcher : public ::testing::Test {
 protected:
  std::string base, install, record;
  TestHost host;
  std::vector<HWND> windows;

  void SetUp() override {
    ASSERT_TRUE(TheDll().Load());
    base = MakeTempFolder("launcher");
    install = base + "\\Corvid Work Space";
    ASSERT_FALSE(base.empty());
    ASSERT_TRUE(winetest::MadeFolder(install));
    InstallStandIn(install);
    ASSERT_TRUE(FileExists(install + "\\Corvid.Exe"));
    record = install + "\\commandline.txt";
    host.parent = Window("Delphi 7 - Demo");
  }
  void TearDown() override {
    for (HWND w : windows)
      DestroyWindow(w);
    RemoveWorkstationKey();
    RemoveTree(base);
  }
  // Windows made before the driver starts are the test's own; it leaves them alone.
  HWND Window(const std::string& title, int show = SW_SHOWNORMAL) {
    HWND w = MakeTopLevelWindow(title, show);
    windows.push_back(w);
    return w;
  }
  // The command line the stand-in was started with (waiting a bounded time).
  std::string StartedWith() {
    return WaitForFile(record) ? ReadWholeFile(record) : std::string("<not started>");
  }
  std::string ExpectedProgram() {
    return "\"" + SystemShortPath(Lower(install) + "\\") + "Corvid.Exe\"";
  }
};

TEST_F(Launcher, RunningWorkstationComesToTheFrontAndNothingStarts) {
  SetWorkstationPath(install);
  // Starts minimized, so the test can tell that the window is restored as well as activated.
  HWND workstation = Window(kTitle + " - C:\\Work\\Demo.cvp", SW_SHOWMINIMIZED);
  HWND other = Window("Another Program");
  // Another window takes the foreground first; otherwise the workstation window might already hold
  // it and the last check would prove nothing.
  SetForegroundWindow(other);
  {
    ui::Driver driver;  // no message box may appear
    TheDll().CDelCorvid(&host);
    driver.Verify();
  }
  EXPECT_TRUE(host.calls.empty()) << "found at once: the host is not even asked for its window";
  EXPECT_FALSE(IsIconic(workstation));
  EXPECT_EQ(GetForegroundWindow(), workstation);
  EXPECT_FALSE(FileExists(record));
}

TEST_F(Launcher, TitlesThatDoNotBeginWithTheWorkstationTitleAreNotIt) {
  SetWorkstationPath(install);
  // Each title misses the prefix in its own way: too short, wrong case, text in front of it, and
  // the final digit cut off.
  for (const char* title :
       {"Corvid Workstation", "corvid workstation professional 2.1 - Demo",
        "My Corvid Workstation Professional 2.1", "Corvid Workstation Professional 2."})
    Window(title);
  ui::Driver driver;
  TheDll().CDelCorvid(&host);
  EXPECT_EQ(StartedWith(), ExpectedProgram());
  EXPECT_EQ(host.calls, std::vector<std::string>{"ParentWindow"});
  driver.Verify();
}

TEST_F(Launcher, PathValueFormsAllStartTheProgramInTheFolderByItsShortName) {
  const std::vector<std::string> values = {
      install + "\\Corvid.exe",  // the program itself
      install + "\\CORVID.EXE",  // in any case
      install,                   // the folder without a closing backslash
      install + "\\",            // and with one
  };
  // The short form is what is started: on this system it has no blanks.
  ASSERT_EQ(ExpectedProgram().find(' '), std::string::npos) << ExpectedProgram();
  for (const auto& value : values) {
    SCOPED_TRACE(value);
    // The record of the previous round has to go, or StartedWith would return the old command line
    // at once and hide a launch that failed.
    DeleteFileA(record.c_str());
    SetWorkstationPath(value);
    ui::Driver driver;
    TheDll().CDelCorvid(&host);
    driver.Verify();
    // No project was opened in this process: the program alone, nothing after it.
    EXPECT_EQ(StartedWith(), ExpectedProgram());
  }
}

TEST_F(Launcher, MissingKeyValueOrOverlongPathIsToldInAPlainBox) {
  struct Case {
    const char* what;
    // The lambdas below capture nothing, which lets them convert to this plain function pointer;
    // the install folder is passed in instead.
    void (*arrange)(const std::string& install);
  };
  // The three cases fail at different steps but must give the same box. In the last one the 300
  // added characters alone exceed MAX_PATH, which is 260.
  const Case cases[] = {
      {"no key", [](const std::string&) { RemoveWorkstationKey(); }},
      {"key without Path", [](const std::string&) { SetWorkstationKeyWithoutPath(); }},
      {"Path too long",
       [](const std::string& dir) { SetWorkstationPath(dir + "\\" + std::string(300, 'x')); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round begins without the key, so a Path value written earlier cannot satisfy the
    // lookup.
    RemoveWorkstationKey();
    c.arrange(install);
    // The host is shared by the rounds; without this the second round would see two ParentWindow
    // entries.
    host.calls.clear();
    ui::Driver driver;
    // The expectation is set before the call because a message box blocks its caller until it is
    // answered, and the handler is what answers it.
    driver.Expect(ui::Match::Box("Unable to locate key"), [](ui::Window& box) {
      EXPECT_EQ(box.MessageText(), kMissingKeyText);
      EXPECT_EQ(box.Caption(), kTitle);
      EXPECT_EQ(box.MessageIcon(), ui::BoxIcon::None);
      EXPECT_EQ(box.ButtonIds(), std::vector<int>{IDOK});
      box.Answer(IDOK);
    });
    TheDll().CDelCorvid(&host);
    driver.Verify();
    EXPECT_EQ(host.calls, std::vector<std::string>{"ParentWindow"});
    EXPECT_FALSE(FileExists(record));
  }
}

TEST_F(Launcher, AProgramThatCannotBeStartedIsToldInAStopBoxOwnedByTheIde) {
  std::string empty = base + "\\Empty Folder";
  ASSERT_TRUE(winetest::MadeFolder(empty));
  SetWorkstationPath(empty);
  HWND ide = host.parent;
  ui::Driver driver;
  driver.Expect(ui::Match::Box("Error invoking"), [ide](ui::Window& box) {
    EXPECT_EQ(box.MessageText(), "Error invoking Corvid");
    EXPECT_EQ(box.Caption(), "Corvid");
    EXPECT_EQ(box.MessageIcon(), ui::BoxIcon::Stop);
    EXPECT_EQ(box.ButtonIds(), std::vector<int>{IDOK});
    EXPECT_EQ(box.Owner(), ide);
    box.Answer(IDOK);
  });
  TheDll().CDelCorvid(&host);
  driver.Verify();
}

// Windows of other processes whose title begins with the workstation title.
struct Found {
  std::vector<HWND> windows;
};
BOOL CALLBACK CollectWorkstations(HWND hwnd, LPARAM param) {
  // A title longer than the buffer is cut off, which does no harm because only its beginning is
  // compared.
  char title[256] = {};
  GetWindowTextA(hwnd, title, sizeof title);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  // rfind with position 0 looks at the start of the title only, making this a begins-with test.
  // Windows of this process are left out because the tests make some with the same title.
  if (pid != GetCurrentProcessId() && std::string(title).rfind(kTitle, 0) == 0)
    reinterpret_cast<Found*>(param)->windows.push_back(hwnd);
  return TRUE;
}
std::vector<HWND> RunningWorkstations() {
  Found found;
  EnumWindows(CollectWorkstations, reinterpret_cast<LPARAM>(&found));
  return found.windows;
}

TEST_F(Launcher, TheRealWorkstationIsStartedOnceAndThenFoundRunning) {
  std::string program = ExeFolder() + "workstation\\Corvid.Exe";
  if (!FileExists(program))
    GTEST_SKIP() << "the workstation is not in this build";
  ASSERT_TRUE(CopyFileA(program.c_str(), (install + "\\Corvid.Exe").c_str(), FALSE));
  SetWorkstationPath(install);
  ASSERT_TRUE(RunningWorkstations().empty());

  TheDll().CDelCorvid(&host);
  EXPECT_EQ(host.calls, std::vector<std::string>{"ParentWindow"});
  // A minute bounds a workstation that never shows: a busy machine takes
  // several seconds to start a program under Wine.
  std::vector<HWND> running;
  for (int i = 0; i < 1200 && running.empty(); ++i) {
    Sleep(50);
    running = RunningWorkstations();
  }
  ASSERT_EQ(running.size(), 1u) << "the workstation's window did not appear";

  host.calls.clear();
  TheDll().CDelCorvid(&host);
  EXPECT_TRUE(host.calls.empty()) << "the second time it is found running, not started again";
  EXPECT_EQ(RunningWorkstations().size(), 1u);

  DWORD pid = 0;
  GetWindowThreadProcessId(running[0], &pid);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  PostMessageA(running[0], WM_CLOSE, 0, 0);
  if (process) {
    EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0);
    CloseHandle(process);
  }
}

}  // namespace
