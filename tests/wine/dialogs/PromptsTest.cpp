// The Yes / No / Yes to All / Cancel question and the progress window.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "fileops/ProgressWindow.h"
#include "fileops/YesToAllPrompt.h"
#include "framework/Framework.h"
#include "res/fileops_res.h"

namespace {

class PromptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fw::SetLibraryInstance(GetModuleHandleA(nullptr));
    fw::SetResourceInstance(nullptr);
    // These flags are shared by the whole process. One left set by an earlier test would end the
    // next wait at once.
    ListingDone = false;
    ListingFailed = false;
  }
};

enum Answer { kYes, kNo, kYesToAll, kCancel };

// One way of closing the prompt: `how` labels the case in failure output, `act` closes the window,
// and `expected` names the single flag that must then be set.
struct PromptCase {
  const char* how;
  std::function<void(ui::Window&)> act;
  Answer expected;
};

TEST_F(PromptsTest, EachWayOfClosingGivesExactlyOneAnswer) {
  const PromptCase cases[] = {
      {"Yes", [](ui::Window& w) { w.Click(IDYES); }, kYes},
      {"No", [](ui::Window& w) { w.Click(IDNO); }, kNo},
      {"Yes to All", [](ui::Window& w) { w.Click(IDC_YES_TO_ALL); }, kYesToAll},
      {"Cancel", [](ui::Window& w) { w.Click(IDCANCEL); }, kCancel},
      {"close box", [](ui::Window& w) { SendMessageA(w.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); },
       kCancel},
      {"Escape", [](ui::Window& w) { SendMessageA(w.Handle(), WM_COMMAND, IDCANCEL, 0); }, kCancel},
      {"Enter",
       [](ui::Window& w) {
         // Sends the command the dialog would get for Enter, using whichever button is the
         // default, so the case also fails if the default moves away from Yes.
         int def = w.DefaultButton();
         SendMessageA(w.Handle(), WM_COMMAND, MAKEWPARAM(def, BN_CLICKED),
                      reinterpret_cast<LPARAM>(w.Item(def)));
       },
       kYes},
  };
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.how);
    YesToAllPrompt prompt("Check in Unit1.pas?\n\nIt is locked by you.");
    ui::Driver driver;
    driver.Expect(ui::Match::Template(IDD_YES_TO_ALL_PROMPT), [&](ui::Window& w) {
      // "Enter" expects kYes too, so the name is compared as well and the picture is taken once.
      if (c.expected == kYes && std::string(c.how) == "Yes")
        dlgtest::Shot(w, "yes-to-all");
      EXPECT_EQ(w.Caption(), "Corvid");
      EXPECT_EQ(w.Text(IDC_PROMPT_TEXT), "Check in Unit1.pas?\n\nIt is locked by you.");
      EXPECT_EQ(w.DefaultButton(), IDYES);
      EXPECT_EQ(w.ButtonTexts(), std::vector<std::string>({"Yes", "No", "Yes to All", "Cancel"}));
      c.act(w);
    });
    prompt.Run();
    driver.Verify();
    // All four flags are compared in each case, so a second one set by mistake is caught. Yes to
    // All leaves m_bYes false: a caller must test both flags to learn whether to go ahead.
    EXPECT_EQ(prompt.m_bYes, c.expected == kYes);
    EXPECT_EQ(prompt.m_bNo, c.expected == kNo);
    EXPECT_EQ(prompt.m_bYesToAll, c.expected == kYesToAll);
    EXPECT_EQ(prompt.m_bCancel, c.expected == kCancel);
  }
}

// The question stands centred on its owner: the window given, else the
// active one (the Check In Files dialog that asks it).
TEST_F(PromptsTest, TheQuestionIsCentredOnItsOwner) {
  for (bool ownerGiven : {false, true}) {
    SCOPED_TRACE(ownerGiven ? "owner given" : "the active window");
    dlgtest::OwnerWindow owner;
    ui::Driver driver;
    driver.Ignore(owner.Handle());
    YesToAllPrompt prompt("Add Unit1.pas to the project?", ownerGiven ? owner.Handle() : nullptr);
    driver.Expect(ui::Match::Template(IDD_YES_TO_ALL_PROMPT), [&](ui::Window& w) {
      if (!ownerGiven)
        dlgtest::Shot(ui::Window(GetDesktopWindow()), "yes-to-all-over-its-owner");
      EXPECT_EQ(w.Owner(), owner.Handle());
      EXPECT_TRUE(dlgtest::CentredOn(w.Handle(), owner.Handle()));
      w.Click(IDNO);
    });
    prompt.Run();
    driver.Verify();
    EXPECT_TRUE(prompt.m_bNo);
  }
}

// Counts the idle calls the wait makes.
class CountingProgressWindow : public ProgressWindow {
 public:
  CountingProgressWindow() : ProgressWindow(nullptr) {}
  int m_nIdleCalls = 0;

 protected:
  // Passes the base class's answer on unchanged, because it decides whether idle processing
  // continues; counting must not alter the wait.
  bool OnIdle(long count) override {
    ++m_nIdleCalls;
    return ProgressWindow::OnIdle(count);
  }
};

TEST_F(PromptsTest, ProgressWindowShowsTheTitleAndCancelEndsTheWait) {
  ProgressWindow window(nullptr);
  ASSERT_NE(window.Handle(), nullptr);
  ui::Window w(window.Handle());
  EXPECT_FALSE(IsWindowVisible(window.Handle()));  // the caller shows it
  ShowWindow(window.Handle(), SW_SHOW);
  dlgtest::DrainQueue();
  EXPECT_EQ(w.Caption(), dlgtest::kAppTitle);
  // The template's own text stands here until the first SetMessage.
  EXPECT_EQ(w.Text(IDC_PROGRESS_TEXT), "Your name here");
  window.SetMessage("Getting the projects of Main server ...");
  EXPECT_EQ(w.Text(IDC_PROGRESS_TEXT), "Getting the projects of Main server ...");
  EXPECT_LE(dlgtest::OffCentre(window.Handle()), 4);
  dlgtest::Shot(w, "progress");

  EXPECT_FALSE(window.IsWaitOver());
  w.Click(IDCANCEL);
  // Cancel sets both flags: ListingDone ends the wait, and ListingFailed tells the owner that it
  // ended without a result.
  EXPECT_TRUE(ListingFailed);
  EXPECT_TRUE(ListingDone);
  EXPECT_TRUE(w.IsOpen());  // its owner destroys it
  EXPECT_TRUE(window.IsWaitOver());
  window.DestroyWindow();
}

TEST_F(PromptsTest, WaitEndsOnAQuitMessageAndLeavesItQueued) {
  CountingProgressWindow window;
  // Empties the queue first, so that the quit message is the only thing the wait can meet.
  dlgtest::DrainQueue();
  PostQuitMessage(3);
  EXPECT_TRUE(window.IsWaitOver());
  EXPECT_EQ(window.m_nIdleCalls, 0);
  MSG msg;
  // Stands in for the outer message loop, which must still find the quit message with its exit
  // code, 3. Removing it also keeps it away from the following tests.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 3u);
  // A quit ends the wait without pretending that the listing finished.
  EXPECT_FALSE(ListingDone);
  window.DestroyWindow();
}

int s_seen = 0;
LRESULT CALLBACK SinkProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP + 7)
    ++s_seen;
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(PromptsTest, WaitHandlesOneMessageOrIdlesWhenTheQueueIsEmpty) {
  CountingProgressWindow window;
  dlgtest::DrainQueue();
  // An empty queue: idle processing until it wants no more, then ask again.
  EXPECT_FALSE(window.IsWaitOver());
  // Two calls: the first asked for more idle time, the second did not.
  EXPECT_EQ(window.m_nIdleCalls, 2);

  // A waiting message is dispatched, one per call.
  s_seen = 0;
  WNDCLASSA wc = {};
  wc.lpfnWndProc = SinkProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "DialogsTestSink";
  RegisterClassA(&wc);
  // A message-only window gets no painting or broadcasts, so the two posted messages are all that
  // the next calls have to handle.
  HWND sink = CreateWindowA("DialogsTestSink", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            wc.hInstance, nullptr);
  PostMessageA(sink, WM_APP + 7, 0, 0);
  PostMessageA(sink, WM_APP + 7, 0, 0);
  // Starts the count again, to show below that a call which finds a message does no idle work.
  window.m_nIdleCalls = 0;
  EXPECT_FALSE(window.IsWaitOver());
  EXPECT_EQ(s_seen, 1);
  EXPECT_FALSE(window.IsWaitOver());
  EXPECT_EQ(s_seen, 2);
  EXPECT_EQ(window.m_nIdleCalls, 0);

  // With the flag set the wait is over, though no message is waiting and nobody cancelled.
  ListingDone = true;
  EXPECT_TRUE(window.IsWaitOver());
  DestroyWindow(sink);
  window.DestroyWindow();
}

}  // namespace
