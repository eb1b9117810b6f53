// The driver itself, on plain system message boxes: what it reads, how it
// answers, and how it fails a test instead of hanging.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include "TestResources.h"
#include "UiDriver.h"

namespace {

// The buttons are listed in the order the box shows them, and the answer must be one of them,
// since the handler presses it.
struct BoxCase {
  const char* name;
  UINT flags;
  ui::BoxIcon icon;
  std::vector<int> buttons;
  int answer;
};

class SystemMessageBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(SystemMessageBox, IsReadAndAnsweredByButton) {
  const BoxCase& c = GetParam();
  ui::Driver driver;
  bool handled = false;
  // "Line one" is only part of the message, so this also shows that a box is matched by a piece of
  // its text.
  driver.Expect(ui::Match::Box("Line one"), [&](ui::Window& w) {
    handled = true;
    EXPECT_TRUE(w.IsMessageBox());
    EXPECT_EQ(w.Caption(), "Raw caption");
    EXPECT_EQ(w.MessageText(), "Line one\nLine two");
    EXPECT_EQ(w.MessageIcon(), c.icon) << ui::ToString(w.MessageIcon());
    EXPECT_EQ(w.ButtonIds(), c.buttons);
    w.Answer(c.answer);
  });
  // Blocks until the box is answered, so the handler has to run from inside this call; the flag
  // shows that it did.
  int result = MessageBoxA(nullptr, "Line one\nLine two", "Raw caption", c.flags);
  EXPECT_TRUE(handled);
  EXPECT_EQ(result, c.answer);
  driver.Verify();
  EXPECT_EQ(driver.FailureCount(), 0);
}

// The cases cover five icon states and differing button sets. The Question and Warning answers are
// not the default button, so merely pressing Enter would not pass.
INSTANTIATE_TEST_SUITE_P(
    Forms, SystemMessageBox,
    ::testing::Values(
        BoxCase{"Plain", MB_OK, ui::BoxIcon::None, {IDOK}, IDOK},
        BoxCase{"Question", MB_YESNO | MB_ICONQUESTION, ui::BoxIcon::Question, {IDYES, IDNO}, IDNO},
        BoxCase{"Warning",
                MB_YESNOCANCEL | MB_ICONEXCLAMATION,
                ui::BoxIcon::Exclamation,
                {IDYES, IDNO, IDCANCEL},
                IDCANCEL},
        BoxCase{"Stop", MB_OKCANCEL | MB_ICONSTOP, ui::BoxIcon::Stop, {IDOK, IDCANCEL}, IDOK},
        BoxCase{"Information",
                MB_RETRYCANCEL | MB_ICONINFORMATION,
                ui::BoxIcon::Information,
                {IDRETRY, IDCANCEL},
                IDRETRY}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

TEST(DriverMatching, ClickButtonByTextAndMatchByIcon) {
  ui::Driver driver;
  // The Stop box is expected first but shown second, so the driver must pass over this entry when
  // the question appears.
  driver.Expect(ui::Match::Box().WithIcon(ui::BoxIcon::Stop),
                [](ui::Window& w) { w.Answer(IDOK); });
  driver.Expect(ui::Match::Box().WithIcon(ui::BoxIcon::Question).WithCaption("Asked"),
                [](ui::Window& w) {
                  // The texts are compared in English and without the & that marks a shortcut key
                  // on system buttons.
                  EXPECT_EQ(w.ButtonTexts(), (std::vector<std::string>{"Yes", "No"}));
                  w.ClickButton("No");
                });
  // Expectations are matched by what the window is, not only by their order.
  EXPECT_EQ(MessageBoxA(nullptr, "Continue?", "Asked", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "Broken", "Told", MB_OK | MB_ICONSTOP), IDOK);
  EXPECT_TRUE(driver.AllMet());
  EXPECT_EQ(driver.FailureCount(), 0);
}

// Enter presses the box's default button; the driver reads which one it is.
TEST(DriverMatching, EnterPressesTheDefaultButton) {
  struct Case {
    UINT flags;
    int defaultButton;
  } cases[] = {
      {MB_YESNO, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.defaultButton);
    ui::Driver driver;
    driver.Expect(ui::Match::Box("Enter?"), [&](ui::Window& w) {
      EXPECT_EQ(w.DefaultButton(), c.defaultButton);
      w.PressEnter();
    });
    EXPECT_EQ(MessageBoxA(nullptr, "Enter?", "Keys", c.flags | MB_ICONQUESTION), c.defaultButton);
    driver.Verify();
    EXPECT_EQ(driver.FailureCount(), 0);
  }
}

// The driver's own failures, collected instead of failing this test.
class DriverFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    // With a sink set, failures land in the list, where the tests can count them, and do not fail
    // the running test.
    driver.SetFailureSink([this](const std::string& text) { failures.push_back(text); });
    // Short, so that these tests end soon, yet long enough that a loaded
    // machine shows each box before its time is up.
    driver.SetTimeouts(2000, 1000);
  }
  // Looks for a part, since a report holds more than the piece a test cares about.
  bool AnyFailureContains(const std::string& part) const {
    for (const std::string& f : failures)
      if (f.find(part) != std::string::npos)
        return true;
    return false;
  }
  ui::Driver driver;
  std::vector<std::string> failures;
};

// A Yes/No box has no Cancel button, so IDCANCEL cannot come from a pressed button: it shows that
// the driver ended the box itself.
TEST_F(DriverFailures, UnexpectedBoxIsClosedAndReported) {
  int result = MessageBoxA(nullptr, "Nobody asked for me", "Surprise", MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(result, IDCANCEL);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(AnyFailureContains("unexpected")) << failures[0];
  EXPECT_TRUE(AnyFailureContains("Nobody asked for me")) << failures[0];
}

TEST_F(DriverFailures, BoxLeftOpenByItsHandlerIsClosed) {
  // The handler does nothing, so the box outlives the 1000 ms set in SetUp for handled windows.
  driver.Expect(ui::Match::Box("Stuck"), [](ui::Window&) {});
  MessageBoxA(nullptr, "Stuck", "Hang", MB_OK);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(AnyFailureContains("stayed open")) << failures[0];
}

TEST_F(DriverFailures, WindowThatNeverAppearsEndsTheWaitingLoop) {
  // The first box waits for a second one that never comes; the modal loop
  // must still end, with the missing window reported.
  driver.SetTimeouts(2000, 60000);
  // The box may stay open for 60000 ms here, so the 2000 ms wait for the second window runs out
  // first and gives the only report.
  driver.Expect(ui::Match::Box("Waiting"), [](ui::Window&) {});
  driver.Expect(ui::Match::Caption("Never shown"), [](ui::Window& w) { w.Close(); });
  MessageBoxA(nullptr, "Waiting", "Loop", MB_OK);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(AnyFailureContains("Never shown")) << failures[0];
  EXPECT_TRUE(AnyFailureContains("did not appear")) << failures[0];
}

// No window is shown at all. Verify also drops what it has reported, which is why AllMet turns
// from false to true.
TEST_F(DriverFailures, VerifyReportsWhatNeverMatched) {
  driver.Expect(ui::Match::Template(4242), [](ui::Window& w) { w.Close(); });
  EXPECT_FALSE(driver.AllMet());
  driver.Verify();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(AnyFailureContains("template 4242")) << failures[0];
  EXPECT_TRUE(driver.AllMet());
}

// A missing control is reported and the handler goes on. It still reaches Answer, so the box
// closes and no third failure for a box left open is added.
TEST_F(DriverFailures, ActingOnMissingControlIsReported) {
  driver.Expect(ui::Match::Box("Controls"), [](ui::Window& w) {
    w.Click(4711);
    w.Type(4712, "x");
    w.Answer(IDOK);
  });
  MessageBoxA(nullptr, "Controls", "Missing", MB_OK);
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_TRUE(AnyFailureContains("4711")) << failures[0];
  EXPECT_TRUE(AnyFailureContains("4712")) << failures[1];
}

TEST(DriverWatchdog, EndsAWindowNobodyDrivesAndStandsBackForATestsDriver) {
  std::vector<std::string> failures;
  auto watchdog = ui::Driver::Watchdog(300);
  // The sink writes to the list by reference; the list is declared before the watchdog and so
  // outlives it.
  watchdog->SetFailureSink([&](const std::string& text) { failures.push_back(text); });
  // A test's own driver in front of the watchdog handles its windows alone.
  HWND own = CreateWindowExA(0, "STATIC", "Own window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                             200, 100, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  {
    ui::Driver driver;
    // Without this the driver would meet a visible window that no expectation covers. The inner
    // scope then removes the driver, leaving the next box to the watchdog.
    driver.Ignore(own);
    driver.ExpectMessageBox("Driven", IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, "Driven", "Box", MB_OK), IDOK);
  }
  // Nobody expects this box: the watchdog ends it after its limit.
  EXPECT_EQ(MessageBoxA(nullptr, "Forgotten", "Box", MB_OKCANCEL), IDCANCEL);
  // Exactly one report: neither the ignored window nor the box answered by the inner driver may
  // add another.
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("Forgotten"), std::string::npos) << failures[0];
  EXPECT_NE(failures[0].find("no ui::Driver expecting it"), std::string::npos) << failures[0];
  EXPECT_TRUE(IsWindow(own)) << "a window open before stays alone";
  DestroyWindow(own);
}

// The system's property sheet over two plain pages: the pages' controls are
// read through the page in front, and pages change as by their tabs.
INT_PTR CALLBACK PlainPage(HWND, UINT message, WPARAM, LPARAM) {
  // True for WM_INITDIALOG lets the system set the first focus; false for the rest leaves them to
  // the default dialog handling.
  return message == WM_INITDIALOG;
}

TEST(DriverPropertySheet, ReadsThePageInFrontAndChangesPages) {
  PROPSHEETPAGEA pages[2] = {};
  // The array order fixes the page numbers used below: 0 is the general page, 1 the limits page.
  const UINT templates[2] = {IDD_PAGE_GENERAL, IDD_PAGE_LIMITS};
  for (int i = 0; i < 2; ++i) {
    pages[i].dwSize = sizeof pages[i];
    pages[i].hInstance = GetModuleHandleA(nullptr);
    pages[i].pszTemplate = MAKEINTRESOURCEA(templates[i]);
    pages[i].pfnDlgProc = PlainPage;
  }
  PROPSHEETHEADERA header = {};
  header.dwSize = sizeof header;
  // PSH_PROPSHEETPAGE makes the sheet read ppsp as an array of page structures; without it, page
  // handles would be expected.
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
  header.hInstance = GetModuleHandleA(nullptr);
  header.pszCaption = "Project Properties";
  header.nPages = 2;
  header.ppsp = pages;
  ui::Driver driver;
  driver.Expect(ui::Match::Caption("Project Properties"), [](ui::Window& sheet) {
    EXPECT_EQ(sheet.PageCount(), 2);
    ui::Window page = sheet.CurrentPage();
    EXPECT_TRUE(page.Exists(IDC_DESCRIPTION));
    page.Type(IDC_DESCRIPTION, "Payroll");
    sheet.SelectPage(1);
    // Fetched again after the change, because the earlier object still stands for the first page.
    ui::Window limits = sheet.CurrentPage();
    EXPECT_TRUE(limits.Exists(IDC_DEPTH));
    EXPECT_FALSE(limits.Exists(IDC_DESCRIPTION));
    sheet.SelectPage(0);
    // The text typed before is still there, so changing pages hides a page and does not rebuild
    // it.
    EXPECT_EQ(sheet.CurrentPage().Text(IDC_DESCRIPTION), "Payroll");
    sheet.Click(IDCANCEL);
  });
  PropertySheetA(&header);
  driver.Verify();
}

// Verify is not called: the failure comes when the driver is destroyed on return, so it falls
// inside the statement that the test below watches.
void ExpectWindowThatNeverComes() {
  ui::Driver driver;
  driver.Expect(ui::Match::Caption("Absent"), [](ui::Window& w) { w.Close(); });
}

TEST(DriverDefaultSink, FailsTheRunningTest) {
  // Passes only if the call raises exactly one non-fatal failure containing this text, so the
  // default sink must report to GoogleTest without ending the test.
  EXPECT_NONFATAL_FAILURE(ExpectWindowThatNeverComes(), "did not appear");
}

}  // namespace
