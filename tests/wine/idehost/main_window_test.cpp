// The interactive window: the menus a person sees, and that each menu
// command reaches the library the way the expert's menu does.
#include <gtest/gtest.h>

#include "MainWindow.h"
#include "test_paths.h"

using namespace idehost;

namespace {

// Returns the captions as a person reads them, with the ampersands that mark shortcut keys
// removed. Entries without text, such as separators, are skipped, so positions in the result can
// differ from positions in the menu.
std::vector<std::string> MenuItems(HMENU menu) {
  std::vector<std::string> items;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    char text[128] = {};
    GetMenuStringA(menu, i, text, sizeof text, MF_BYPOSITION);
    std::string t;
    for (const char* p = text; *p; ++p)
      if (*p != '&')
        t += *p;
    if (!t.empty())
      items.push_back(t);
  }
  return items;
}

// Each test gets its own window and loads the test library through that window's driver. The
// assertions in SetUp keep a test body from running without either of them.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window_.Create(GetModuleHandleA(nullptr)));
    ASSERT_TRUE(window_.Driver().LoadLibrary(FixtureDll()));
  }
  void TearDown() override {
    // Closing the window posts WM_QUIT to this thread; it must not end a
    // later test's modal loop.
    MSG m;
    // The filter takes WM_QUIT messages alone and leaves others queued; the loop runs until none
    // is left.
    while (PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }
  // SendMessage returns after the window has handled the command, so a test can read the log
  // straight away without pumping messages.
  void Command(int id) { SendMessageA(window_.Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0); }
  bool Logged(const std::string& text) { return window_.LogText().find(text) != std::string::npos; }

  MainWindow window_;
};

TEST_F(MainWindowTest, HasTheFileAndSourceControlMenus) {
  HMENU bar = GetMenu(window_.Handle());
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(MenuItems(bar), (std::vector<std::string>{"File", "Source Control"}));
  EXPECT_EQ(MenuItems(GetSubMenu(bar, 0)),
            (std::vector<std::string>{"Open project (.dpr)...", "Exit"}));
  EXPECT_EQ(MenuItems(GetSubMenu(bar, 1)),
            (std::vector<std::string>{"Open", "Create", "Check In", "Check Out",
                                      "Select Subproject", "Corvid", "Close project",
                                      "File added...", "File removed...", "Shut down"}));
  char cls[64] = {};
  GetClassNameA(window_.Handle(), cls, sizeof cls);
  EXPECT_STREQ(cls, MainWindow::kClassName);
  // The root ancestor of a top-level window is the window itself, so this fails if the main window
  // were created as a child.
  EXPECT_EQ(GetAncestor(window_.Handle(), GA_ROOT), window_.Handle());
}

TEST_F(MainWindowTest, MenuCommandsCallTheLibraryAndShowWhatCameBack) {
  // The order below matters: the project must be open before the commands that report its files,
  // and the shut-down comes late because the check-out after it must be refused.
  ASSERT_TRUE(window_.Driver().OpenProject(ExampleProject()));
  Command(MainWindow::kScCheckIn);
  EXPECT_TRUE(Logged("handed back: " + ExampleFolder() + "\\Forms\\BookEdit.dfm"))
      << window_.LogText();
  EXPECT_TRUE(Logged("CDelCheckIn done"));
  Command(MainWindow::kScCheckOut);
  // The test library returns units times 100 plus forms: 6 * 100 + 4 = 604.
  EXPECT_TRUE(Logged("CDelCheckOut -> 604")) << window_.LogText();
  Command(MainWindow::kScOpen);
  EXPECT_TRUE(Logged("CDelOpenDadorer(0) done"))
      << window_.LogText();  // the user chooses the project
  Command(MainWindow::kScClose);
  EXPECT_TRUE(Logged("CDelDadorerClosing -> -1")) << window_.LogText();
  Command(MainWindow::kScShutDown);
  EXPECT_TRUE(Logged("CDelShutDown done"));
  Command(MainWindow::kScCheckOut);
  EXPECT_TRUE(Logged("refused: the library has been shut down")) << window_.LogText();

  HWND list = FindWindowExA(window_.Handle(), nullptr, "LISTBOX", nullptr);
  ASSERT_NE(list, nullptr);
  // Ten entries match the six units and four forms of the example project.
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 10);
  char title[MAX_PATH * 2] = {};
  GetWindowTextA(window_.Handle(), title, sizeof title);
  EXPECT_EQ(std::string(title), "idehost - " + ExampleProject());
}

TEST_F(MainWindowTest, ExitShutsTheLibraryDownFirst) {
  // The handle is saved first because the exit command destroys the window. The driver belongs to
  // the window_ object, which outlives the handle and can still be asked afterwards.
  HWND wnd = window_.Handle();
  Command(MainWindow::kExit);
  EXPECT_FALSE(IsWindow(wnd));
  EXPECT_TRUE(window_.Driver().ShutDown());
}

}  // namespace
