// On Windows, notify style 0 shows real message boxes with the caption.
#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "TestSupport.h"

namespace {
// Presses `button` in the first message box with `caption` that appears
// within ten seconds; returns the box's text, or "" on a time-out.
std::string AnswerBox(const char* caption, int button) {
  for (int i = 0; i < 200; ++i) {
    HWND box = FindWindowA("#32770", caption);
    if (box) {
      char text[512] = {};
      GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
      return text;
    }
    Sleep(50);
  }
  return {};
}
}  // namespace

TEST(WindowsNotifyTest, StyleZeroShowsMessageBoxesWithTheCaption) {
  // A caption of this process's own: copies of the suite running at once on
  // one desktop must not answer each other's boxes.
  const std::string caption = "Corvid box test " + std::to_string(GetCurrentProcessId());
  ScmNotify n(caption, kNotifyInteractive);
  std::string shown;
  std::thread answer([&] { shown = AnswerBox(caption.c_str(), IDOK); });
  EXPECT_TRUE(n.ReportError("Something failed."));
  answer.join();
  EXPECT_EQ(shown, "Something failed.");

  std::thread no([&] { shown = AnswerBox(caption.c_str(), IDNO); });
  EXPECT_EQ(n.Ask("Overwrite it?", kScmButtonsYesNoCancel, kScmAnswerCancel), kScmAnswerNo);
  no.join();
  EXPECT_EQ(shown, "Overwrite it?");
  EXPECT_EQ(n.ReturnCode(), kScmAnswerNo);
}

namespace {
// The button drawn as the default (the one Enter presses) of the first
// message box with `caption`; the box is then closed with Cancel or No.
int DefaultButtonOfBox(const char* caption) {
  // The box is looked at once it shows: before, its buttons may not be
  // styled yet.
  for (int i = 0; i < 400; ++i) {
    HWND box = FindWindowA("#32770", caption);
    if (box && IsWindowVisible(box)) {
      int found = 0;
      for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if ((GetWindowLongA(c, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
          found = GetDlgCtrlID(c);
      if (found || i >= 399) {
        int close = GetDlgItem(box, IDCANCEL) ? IDCANCEL : IDNO;
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(close, BN_CLICKED), 0);
        return found;
      }
    }
    Sleep(25);
  }
  return -1;
}
}  // namespace

// The answer a question gets when it may not be asked is the one that loses
// nothing; in the box it is the default button, so Enter gives it.
TEST(WindowsNotifyTest, TheSafeAnswerIsTheDefaultButton) {
  const std::string caption = "Corvid default test " + std::to_string(GetCurrentProcessId());
  struct Case {
    int buttons, safeAnswer, defaultButton;
  } cases[] = {
      {kScmButtonsYesNo, kScmAnswerNo, IDNO},
      {kScmButtonsYesNoCancel, kScmAnswerNo, IDNO},
      {kScmButtonsYesNoCancel, kScmAnswerCancel, IDCANCEL},
      {kScmButtonsOkCancel, kScmAnswerCancel, IDCANCEL},
      {kScmButtonsYesNo, kScmAnswerYes, IDYES},
      {kScmButtonsYesNo | kScmButtonsSecondDefault, kScmAnswerNo, IDNO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.defaultButton);
    ScmNotify n(caption, kNotifyInteractive);
    int shown = 0;
    std::thread look([&] { shown = DefaultButtonOfBox(caption.c_str()); });
    n.Ask("Overwrite it and lose the changes?", c.buttons, c.safeAnswer);
    look.join();
    EXPECT_EQ(shown, c.defaultButton);
  }
}

TEST(WindowsNotifyTest, StyleThreeIsSilent) {
  const std::string caption = "Corvid silent test " + std::to_string(GetCurrentProcessId());
  ScmNotify n(caption, kNotifySilent);
  std::atomic<bool> sawBox{false};
  std::atomic<bool> stop{false};
  std::thread watch([&] {
    while (!stop)
      if (FindWindowA("#32770", caption.c_str()))
        sawBox = true;
      else
        Sleep(10);
  });
  EXPECT_FALSE(n.ReportError("quiet"));
  EXPECT_EQ(n.Ask("quiet?", kScmButtonsYesNo, kScmAnswerNo), kScmAnswerNo);
  Sleep(200);
  stop = true;
  watch.join();
  EXPECT_FALSE(sawBox.load());
}
#endif
