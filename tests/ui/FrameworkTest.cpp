// The framework's non-dialog pieces: strings, message boxes with the
// application title, the wait cursor, the lock, and the entry-point frame.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <dadorer/ScmException.h>

#include "TestResources.h"
#include "UiDriver.h"
#include "framework/Framework.h"

namespace {

// The text stored under fw::kAppTitleId in this executable's resources. The string test and the
// caption checks both compare against it, so the resource and this constant have to change
// together.
const char kTitle[] = "Corvid Workstation Professional 2.1";

// This executable is "the library": its resources hold the title and strings.
class FrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With the resource module left null, lookups have to fall back to the library module, which
    // is why the greeting is expected to come from this executable.
    fw::SetLibraryInstance(GetModuleHandleA(nullptr));
    fw::SetResourceInstance(nullptr);
  }
  // A module set by one test would otherwise still be searched by the next.
  void TearDown() override { fw::SetResourceInstance(nullptr); }
};

using Strings = FrameworkTest;

TEST_F(Strings, LoadFromTheResourceModule) {
  EXPECT_EQ(fw::LoadString(IDS_GREETING), "Hello from the library");
  EXPECT_EQ(fw::LoadString(fw::kAppTitleId), kTitle);
  // The text is longer than 256 characters and its last four are checked as well, so a result cut
  // off at a fixed small buffer would fail here.
  std::string longText = fw::LoadString(IDS_LONG);
  EXPECT_GT(longText.size(), 256u);
  EXPECT_EQ(longText.substr(longText.size() - 4), " end");
  // Missing: in a block that exists, and in one that does not.
  std::string text = "stale";
  EXPECT_FALSE(fw::TryLoadString(IDS_EMPTY_SLOT, text));
  EXPECT_EQ(text, "");
  EXPECT_EQ(fw::LoadString(9999), "");
}

TEST_F(Strings, PrintfStyleFormatting) {
  EXPECT_EQ(fw::FormatString("%d files in %s", 3, "C:\\Work"), "3 files in C:\\Work");
  EXPECT_EQ(fw::FormatResource(IDS_COUNTED, 12, "D:\\"), "12 files in D:\\");
  // The result has 3002 characters, far more than a short stack buffer would hold, so the
  // formatter has to size its output by the text.
  std::string big(3000, 'x');
  EXPECT_EQ(fw::FormatString("[%s]", big.c_str()), "[" + big + "]");
  EXPECT_EQ(fw::FormatString("%s", ""), "");
}

// ---------------------------------------------------------------- message boxes

struct FrameworkBox {
  // Becomes the suffix of the generated test name, so it has to be unique in the list and made of
  // letters, digits or underscores.
  const char* name;
  std::function<int(const std::string&)> show;
  ui::BoxIcon icon;
  // Compared with ButtonIds() as a whole, so the order counts: it is the order of the box's child
  // windows.
  std::vector<int> buttons;
  // Used twice: the handler answers with it, and show must return it. In the boxes with several
  // buttons it is not the default one, so a box that merely took its default would fail.
  int answer;
};

class FrameworkMessageBox : public FrameworkTest,
                            public ::testing::WithParamInterface<FrameworkBox> {};

// show blocks in the box's modal loop, and the driver's timer runs the handler from inside that
// loop. The expectation therefore has to be queued before the call.
TEST_P(FrameworkMessageBox, CarriesTheTitleIconAndButtons) {
  const FrameworkBox& c = GetParam();
  ui::Driver driver;
  driver.Expect(ui::Match::Box("Something happened"), [&](ui::Window& w) {
    EXPECT_EQ(w.Caption(), kTitle);
    EXPECT_EQ(w.MessageText(), "Something happened");
    EXPECT_EQ(w.MessageIcon(), c.icon) << ui::ToString(w.MessageIcon());
    EXPECT_EQ(w.ButtonIds(), c.buttons);
    w.Answer(c.answer);
  });
  EXPECT_EQ(c.show("Something happened"), c.answer);
  driver.Verify();
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FrameworkMessageBox,
    ::testing::Values(
        FrameworkBox{"Plain", fw::PlainBox, ui::BoxIcon::None, {IDOK}, IDOK},
        FrameworkBox{"Warning", fw::WarningBox, ui::BoxIcon::Exclamation, {IDOK}, IDOK},
        FrameworkBox{"Stop", fw::StopBox, ui::BoxIcon::Stop, {IDOK}, IDOK},
        FrameworkBox{"Information", fw::InformationBox, ui::BoxIcon::Information, {IDOK}, IDOK},
        FrameworkBox{"Question",
                     [](const std::string& t) { return fw::QuestionBox(t); },
                     ui::BoxIcon::Question,
                     {IDYES, IDNO},
                     IDNO},
        FrameworkBox{
            "QuestionWithCancel",
            [](const std::string& t) { return fw::QuestionBox(t, MB_YESNOCANCEL | MB_DEFBUTTON2); },
            ui::BoxIcon::Question,
            {IDYES, IDNO, IDCANCEL},
            IDCANCEL},
        FrameworkBox{
            "General",
            [](const std::string& t) { return fw::AppMessageBox(t, MB_OKCANCEL | MB_ICONSTOP); },
            ui::BoxIcon::Stop,
            {IDOK, IDCANCEL},
            IDCANCEL}),
    [](const ::testing::TestParamInfo<FrameworkBox>& info) {
      return std::string(info.param.name);
    });

using MessageBoxOwner = FrameworkTest;

// The test holds that a box shown by the framework is owned by the thread's active window, so that
// window is disabled while the box is up and enabled again once it returns.
TEST_F(MessageBoxOwner, IsTheActiveWindow) {
  // A plain visible top-level window of the test's own stands for the IDE.
  HWND ide = CreateWindowExA(0, "STATIC", "IDE main window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10,
                             10, 300, 200, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(ide, nullptr);
  SetActiveWindow(ide);
  ui::Driver driver;
  driver.Ignore(ide);
  // Read inside the handler and checked later, because the box no longer exists once PlainBox
  // returns.
  HWND owner = nullptr;
  driver.Expect(ui::Match::Box("Owned"), [&](ui::Window& w) {
    owner = w.Owner();
    EXPECT_FALSE(IsWindowEnabled(ide)) << "a box is modal to its owner";
    w.Answer(IDOK);
  });
  fw::PlainBox("Owned");
  EXPECT_EQ(owner, ide);
  EXPECT_TRUE(IsWindowEnabled(ide));
  DestroyWindow(ide);
}

TEST_F(MessageBoxOwner, NoActiveWindowMeansNoOwner) {
  SetActiveWindow(nullptr);
  ui::Driver driver;
  // Starts as a value no window has, so the null check below also fails if the handler never ran.
  HWND owner = reinterpret_cast<HWND>(1);
  driver.Expect(ui::Match::Box("Alone"), [&](ui::Window& w) {
    owner = w.Owner();
    w.Answer(IDOK);
  });
  fw::PlainBox("Alone");
  EXPECT_EQ(owner, nullptr);
}

// ---------------------------------------------------------------- wait cursor

class WaitCursorTest : public FrameworkTest {
 protected:
  // With a null instance these are shared system cursors: loading one again gives the same handle,
  // so comparing with GetCursor() works and none of them is to be destroyed.
  HCURSOR arrow = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  HCURSOR wait = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT));
  HCURSOR cross = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_CROSS));
};

TEST_F(WaitCursorTest, RestoresThePreviousCursorAlsoWhenNested) {
  // The cross, not the arrow, is the starting point, so code that simply put back the arrow would
  // be caught.
  SetCursor(cross);
  {
    fw::WaitCursor outer;
    EXPECT_EQ(GetCursor(), wait);
    EXPECT_TRUE(fw::WaitCursor::Active());
    {
      fw::WaitCursor inner;
      EXPECT_EQ(GetCursor(), wait);
    }
    // The inner object restores what it found, which was the outer one's wait cursor and not the
    // cross.
    EXPECT_EQ(GetCursor(), wait);
    // Ends the wait before the scope does. The destructor that runs later must not bring the wait
    // cursor back, as the check after the block shows.
    outer.End();
    EXPECT_EQ(GetCursor(), cross);
    EXPECT_FALSE(fw::WaitCursor::Active());
  }
  EXPECT_EQ(GetCursor(), cross);
}

TEST_F(WaitCursorTest, ComesBackAfterEachMessageBox) {
  SetCursor(arrow);
  ui::Driver driver;
  fw::WaitCursor waiting;
  // While a box is up the cursor is the arrow, as over any window.
  driver.Expect(ui::Match::Box("First"), [&](ui::Window& w) {
    SetCursor(arrow);
    w.Answer(IDOK);
  });
  fw::WarningBox("First");
  EXPECT_EQ(GetCursor(), wait);
  waiting.End();
  driver.Expect(ui::Match::Box("Second"), [&](ui::Window& w) {
    SetCursor(arrow);
    w.Answer(IDOK);
  });
  fw::WarningBox("Second");
  EXPECT_EQ(GetCursor(), arrow) << "no wait cursor once it has ended";
}

// ---------------------------------------------------------------- lock

TEST(LockGuardTest, IsRecursiveAndReleasedOnEveryExit) {
  fw::CriticalSection lock;
  // Probes from a second thread, since the owning thread could always take the lock again. A
  // successful probe unlocks at once and so leaves the lock as it was found.
  auto freeForOthers = [&lock] {
    bool got = false;
    std::thread other([&] {
      got = lock.TryLock();
      if (got)
        lock.Unlock();
    });
    // Joining first makes it safe to read got, which the other thread writes.
    other.join();
    return got;
  };
  {
    fw::LockGuard outer(lock);
    {
      fw::LockGuard inner(lock);  // the same thread takes it again
      EXPECT_FALSE(freeForOthers());
    }
    EXPECT_FALSE(freeForOthers()) << "released as often as taken, not sooner";
  }
  EXPECT_TRUE(freeForOthers());
  try {
    fw::LockGuard guard(lock);
    // Stack unwinding has to run the guard's destructor; the probe after the catch shows that the
    // lock was given back.
    throw std::runtime_error("passing through");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(freeForOthers());
}

// ---------------------------------------------------------------- entry frame

class EntryFrameTest : public FrameworkTest {
 protected:
  // Loads a second module that has a different text under the same greeting id, so each lookup
  // tells which module is current.
  void SetUp() override {
    FrameworkTest::SetUp();
    caller = LoadLibraryA("uidriver_caller.dll");
    ASSERT_NE(caller, nullptr) << "uidriver_caller.dll beside the test";
    fw::SetResourceInstance(caller);
    ASSERT_EQ(fw::LoadString(IDS_GREETING), "Hello from the caller");
  }
  void TearDown() override {
    // The handle is dropped before the module is unloaded, so nothing can look up resources in it
    // afterwards. TearDown also runs when SetUp stopped at an assertion, hence the null check.
    fw::SetResourceInstance(nullptr);
    if (caller)
      FreeLibrary(caller);
  }
  HINSTANCE caller = nullptr;
};

struct EntryCase {
  const char* name;
  std::function<void()> body;
  const char* expectedStopText;  // null: no box
};

class EntryFrameCases : public EntryFrameTest, public ::testing::WithParamInterface<EntryCase> {};

// The body runs with the library's resources in place, and whatever way it ends, the caller's
// module must be current again. Where no text is expected, the driver still fails the test if a
// box appears.
TEST_P(EntryFrameCases, UsesLibraryResourcesAndRestoresTheCallers) {
  const EntryCase& c = GetParam();
  ui::Driver driver;
  if (c.expectedStopText) {
    driver.Expect(ui::Match::Box(c.expectedStopText), [](ui::Window& w) {
      EXPECT_EQ(w.Caption(), kTitle) << "the library's title, not the caller's";
      EXPECT_EQ(w.MessageIcon(), ui::BoxIcon::Stop);
      w.Answer(IDOK);
    });
  }
  // Without this flag an entry frame that never called its body would pass the cases that expect
  // no box.
  bool ran = false;
  fw::GuardedEntry([&] {
    ran = true;
    EXPECT_EQ(fw::ResourceInstance(), GetModuleHandleA(nullptr));
    EXPECT_EQ(fw::LoadString(IDS_GREETING), "Hello from the library");
    c.body();
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(fw::ResourceInstance(), caller);
  EXPECT_EQ(fw::AppTitle(), "Caller's Own Title");
  driver.Verify();
}

INSTANTIATE_TEST_SUITE_P(
    Paths, EntryFrameCases,
    ::testing::Values(
        EntryCase{"Returns", [] {}, nullptr},
        EntryCase{"StdException", [] { throw std::runtime_error("The disk is full"); },
                  "The disk is full"},
        EntryCase{"AnythingElse", [] { throw 42; }, "Unknown error"},
        EntryCase{"NestedEntry",
                  [] {
                    // An entry point called from inside another: both frames restore.
                    fw::GuardedEntry([] { throw std::logic_error("inner"); });
                    // The inner frame has reported its exception and returned normally. It
                    // restores what it found, and that was the library set by the outer frame, not
                    // the caller.
                    EXPECT_EQ(fw::ResourceInstance(), GetModuleHandleA(nullptr));
                  },
                  "inner"},
        EntryCase{"ScmException", [] { ThrowScmException(kScmErrGeneral, "Project is damaged"); },
                  "Project is damaged"},
        EntryCase{"ReportedScmException",
                  [] { ThrowScmException(kScmErrBadPassword, "Shown already", 0, 1); }, nullptr}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

// The first argument is the value returned when the body throws, after the box has been shown;
// otherwise the body's own result comes back.
TEST_F(EntryFrameTest, ResultOrFailureValue) {
  ui::Driver driver;
  EXPECT_EQ(fw::GuardedEntry(-1, [] { return 7; }), 7);
  EXPECT_EQ(fw::ResourceInstance(), caller);
  driver.ExpectMessageBox("no good", IDOK);
  // The explicit return type is needed: a lambda that only throws would be deduced as returning
  // void.
  EXPECT_EQ(fw::GuardedEntry(-1, []() -> int { throw std::runtime_error("no good"); }), -1);
  EXPECT_EQ(fw::ResourceInstance(), caller);
  driver.Verify();
}

TEST_F(EntryFrameTest, DiscardFreesSilently) {
  ui::Driver driver;  // any box would be unexpected
  try {
    throw std::runtime_error("quiet");
  } catch (...) {
    fw::DiscardCurrentException();
  }
  try {
    ThrowScmException(kScmErrGeneral, "quiet too");
  } catch (...) {
    fw::DiscardCurrentException();
  }
  EXPECT_EQ(driver.FailureCount(), 0);
}

}  // namespace
