// The library started in this process (its code linked in, its resources
// beside it) with a real project of the project library opened in the
// session, which no entry point can do yet: the state after start-up, the
// file-added message, closing, shut-down and the launcher's locator.
#include <gtest/gtest.h>

#include <dadorer/ScmTesting.h>

#include <memory>
#include <string>
#include <vector>

#include "TestHost.h"
#include "TestSupport.h"
#include "UiDriver.h"
#include "ide/EntryPoints.h"
#include "session/Globals.h"

using namespace zeztest;

namespace {

const std::string kAppTitle = "Corvid Workstation Professional 2.1";

// A real local project that tells when it is deleted.
class TrackedDadorer : public ScmDadorer {
 public:
  // The project file is named after the project, so "Demo" gives Demo.cvp. The working folder
  // passed here is the one SetUp creates.
  TrackedDadorer(bool* deleted, const std::string& folder, const std::string& name)
      : ScmDadorer(nullptr, name, folder + "\\work", name + ".cvp", folder + "\\", "Admin", "pw", 0,
                   0, 0),
        m_deleted(deleted) {}
  // Reached also when the project is deleted through an ScmDadorer pointer, because the base
  // destructor is virtual, as override requires.
  ~TrackedDadorer() override { *m_deleted = true; }

 private:
  bool* m_deleted;
};

class LibrarySession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dadorer::testing::SetPasswordHashIterations(1000);
    // Starts the library only when neither global exists, so a repeated run of the suite in one
    // process keeps using the library that is already running.
    if (!g_pSession && !g_pDadorerFileList)
      StartLibrary(GetModuleHandleA(nullptr));
    // The one-shot flags as start-up left them, before any test of the
    // suite (in whatever order they run) spends them.
    static bool seen = false;
    // On a repeated run the flags may already be spent, so only the first reading counts as the
    // start-up state.
    if (!seen) {
      seen = true;
      atStartUp = {SkipFirstDefaultDadorer, SkipFirstAddEvent, SkipNextRemoveEvent};
    }
  }
  struct Flags {
    bool skipFirstDefaultDadorer, skipFirstAddEvent, skipNextRemoveEvent;
  };
  static inline Flags atStartUp{};
  void SetUp() override {
    // A fatal failure here skips the test body, but TearDown still runs, which is one reason it
    // checks both pointers for null.
    ASSERT_NE(g_pSession, nullptr);
    ASSERT_NE(g_pDadorerFileList, nullptr);
    folder = MakeTempFolder("session");
    CreateDirectoryA((folder + "\\work").c_str(), nullptr);
  }
  void TearDown() override {
    // Either pointer can also be null when a test stops between CDelShutDown and the StartLibrary
    // that follows it.
    if (g_pSession)
      g_pSession->Close();
    if (g_pDadorerFileList)
      g_pDadorerFileList->Empty();
    RemoveTree(folder);
  }
  // Opens a new project in the session, as establishing a session will.
  TrackedDadorer* OpenProject(bool* deleted, const std::string& name = "Demo") {
    // Ownership passes to the session. The returned pointer is good only until the session is
    // closed, destroyed or given another project.
    auto* dadorer = new TrackedDadorer(deleted, folder, name);
    g_pSession->SetProject(dadorer, dadorer->CurrentUser());
    return dadorer;
  }
  // Fills the list with three names, the primary files first: entries 1 and 2 are the units and
  // entry 3 is the form. The host is gone when this returns, yet GetFile still finds the names.
  void FillFileList() {
    TestHost host;
    host.primary = {"C:\\A\\Unit1.pas", "C:\\A\\Unit2.pas"};
    host.secondary = {"C:\\A\\Unit1.dfm"};
    RefreshDadorerFileList(&host, g_pDadorerFileList);
  }
  // Spends the first add event, which is ignored whatever the state.
  static void SpendFirstAddEvent() {
    // Call this before opening a project. If an earlier test has already spent the flag, the event
    // then finds no open project and shows no box that would wait for an answer.
    TestHost host;
    CDelAddToDadorer(&host);
    ASSERT_FALSE(SkipFirstAddEvent);
  }
  std::string folder;
};

TEST_F(LibrarySession, AfterStartUpTheSessionIsClosedAndTheListEmpty) {
  // The value 1 says only that a session object exists; it is closed all the same, and OpenSession
  // returns null for it.
  EXPECT_EQ(CDelTestExistenceOfSession(), 1);
  EXPECT_TRUE(g_pSession->m_bClosed);
  EXPECT_EQ(g_pSession->m_pDadorer, nullptr);
  EXPECT_EQ(g_pSession->m_pUser, nullptr);
  EXPECT_TRUE(g_pSession->SubprojectByFolder.empty());
  EXPECT_TRUE(g_pDadorerFileList->IsEmpty());
  EXPECT_EQ(OpenSession(), nullptr);
  // The flags come from the copy taken at start-up, because tests that ran earlier may have
  // changed the globals.
  EXPECT_TRUE(atStartUp.skipFirstDefaultDadorer);
  EXPECT_TRUE(atStartUp.skipFirstAddEvent);
  EXPECT_FALSE(atStartUp.skipNextRemoveEvent);
  EXPECT_EQ(ProductName, "Corvid");
  EXPECT_EQ(WorkstationExeName, "Corvid.Exe");
  EXPECT_EQ(IdeNotify.Caption(), "Corvid/Delphi");
  EXPECT_EQ(IdeNotify.Style(), 3);
  EXPECT_EQ(ProductNotify.Caption(), "Corvid");
  EXPECT_EQ(ProductNotify.Style(), 0);
}

TEST_F(LibrarySession, GetFileCountsFromOneWithinTheList) {
  FillFileList();
  struct Case {
    int index;
    const char* name;
  };
  // Valid indexes run from 1 to the count, here 3. Zero, negative and far too large values give
  // empty text, never a null pointer.
  const Case cases[] = {{-1, ""},
                        {0, ""},
                        {1, "C:\\A\\Unit1.pas"},
                        {2, "C:\\A\\Unit2.pas"},
                        {3, "C:\\A\\Unit1.dfm"},
                        {4, ""},
                        {1 << 30, ""}};
  for (const auto& c : cases)
    EXPECT_STREQ(GetFile(c.index), c.name) << c.index;
  // The text stays where it is while its entry lives.
  EXPECT_EQ(GetFile(2), GetFile(2));
  // With the list emptied, index 1 is out of range like any other and gives empty text.
  g_pDadorerFileList->Empty();
  EXPECT_STREQ(GetFile(1), "");
}

TEST_F(LibrarySession, AddedFileIsToldOnlyWhileAProjectIsOpen) {
  // Without this the first round below would be swallowed by the one-shot flag and its box would
  // never appear.
  SpendFirstAddEvent();
  bool deleted = false;
  OpenProject(&deleted);
  ASSERT_NE(OpenSession(), nullptr);

  struct Case {
    std::optional<std::string> eventFile;
    std::string shown;
  };
  // A null name and an empty one are told alike, both as "A file () has been added".
  const Case cases[] = {
      {"C:\\Work\\Unit9.pas", "C:\\Work\\Unit9.pas"}, {std::nullopt, ""}, {"", ""}};
  for (const auto& c : cases) {
    // A new host each round keeps the recorded calls to this event alone.
    TestHost host;
    host.eventFile = c.eventFile;
    const std::string text =
        "A file (" + c.shown +
        ") has been added to the dadorer\nIf this is a new file, you must save it before it "
        "can be checked in";
    ui::Driver driver;
    driver.Expect(ui::Match::Box("has been added to the dadorer"), [&](ui::Window& box) {
      EXPECT_EQ(box.MessageText(), text);
      EXPECT_EQ(box.Caption(), kAppTitle);
      EXPECT_EQ(box.MessageIcon(), ui::BoxIcon::Information);
      EXPECT_EQ(box.ButtonIds(), std::vector<int>{IDOK});
      box.Answer(IDOK);
    });
    CDelAddToDadorer(&host);
    driver.Verify();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"ParentWindow", "EventFileName"}));
  }
  EXPECT_NE(OpenSession(), nullptr) << "nothing is added, nothing else changes";

  CDelCloseDadorer();
  // With no project open the library still asks for the parent window but not for the file name,
  // as the single recorded call shows.
  TestHost host;
  host.eventFile = "C:\\Work\\Unit9.pas";
  ui::Driver driver;  // closed again: nothing is shown
  CDelAddToDadorer(&host);
  driver.Verify();
  EXPECT_EQ(host.calls, std::vector<std::string>{"ParentWindow"});
}

TEST_F(LibrarySession, CloseDeletesTheProjectEmptiesTheCacheAndKeepsTheFileList) {
  bool deleted = false;
  TrackedDadorer* dadorer = OpenProject(&deleted);
  // Puts an entry taken from the project into the cache, so that the check for an empty cache
  // after closing means something. The entry must not outlive the project it came from.
  g_pSession->SubprojectByFolder["c:\\a"] = dadorer->RootSubproject();
  FillFileList();

  CDelCloseDadorer();
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(g_pSession->m_bClosed);
  EXPECT_EQ(g_pSession->m_pDadorer, nullptr);
  EXPECT_EQ(g_pSession->m_pUser, nullptr);
  EXPECT_TRUE(g_pSession->SubprojectByFolder.empty());
  // Two primary files and one secondary make three. This entry point leaves the list alone, unlike
  // CloseOpenDadorer, which empties it together with an open project.
  EXPECT_EQ(g_pDadorerFileList->Count(), 3u);
  EXPECT_STREQ(GetFile(1), "C:\\A\\Unit1.pas");

  CDelCloseDadorer();  // closed already: nothing happens
  EXPECT_TRUE(g_pSession->m_bClosed);
}

TEST_F(LibrarySession, CloseOpenDadorerEmptiesTheListOnlyWhenAProjectIsOpen) {
  // The list is filled first, so both halves of the test start with three entries and only the
  // open project makes the difference.
  FillFileList();
  CloseOpenDadorer();
  EXPECT_EQ(g_pDadorerFileList->Count(), 3u) << "no project: the list stays";

  bool deleted = false;
  OpenProject(&deleted);
  CloseOpenDadorer();
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(g_pSession->m_bClosed);
  EXPECT_TRUE(g_pDadorerFileList->IsEmpty());
}

TEST_F(LibrarySession, ANewProjectReplacesAndDeletesTheOpenOne) {
  bool firstDeleted = false, secondDeleted = false;
  OpenProject(&firstDeleted, "First");
  // Opened with no close in between, so the deletion of the first project can come only from
  // SetProject itself.
  TrackedDadorer* second = OpenProject(&secondDeleted, "Second");
  EXPECT_TRUE(firstDeleted);
  EXPECT_FALSE(secondDeleted);
  EXPECT_EQ(g_pSession->m_pDadorer, second);
  EXPECT_FALSE(g_pSession->m_bClosed);
}

TEST_F(LibrarySession, DestroyingASessionWithAProjectOpenDeletesTheProject) {
  bool deleted = false;
  auto* dadorer = new TrackedDadorer(&deleted, folder, "Owned");
  {
    // A second session besides the global one; it is destroyed at the end of this block with its
    // project still open.
    Session session;
    session.SetProject(dadorer, dadorer->CurrentUser());
    EXPECT_TRUE(session.IsOpen());
  }
  EXPECT_TRUE(deleted);
  EXPECT_EQ(CDelTestExistenceOfSession(), 1) << "the process's own session is untouched";
}

TEST_F(LibrarySession, TheWorkstationIsStartedOnTheLastOpenedProject) {
  std::string install = folder + "\\Corvid Work Space";
  ASSERT_TRUE(CreateDirectoryA(install.c_str(), nullptr));
  InstallStandIn(install);
  SetWorkstationPath(install + "\\Corvid.exe");
  // The doubled blank and the trailing one must arrive unchanged: the locator is appended as it
  // stands after a single separating blank, without quotes or trimming.
  const std::string locator = "[Main Server]  My Project ";
  LastDadorerLocator = locator;
  TestHost host;
  ui::Driver driver;
  CDelCorvid(&host);
  driver.Verify();
  std::string record = install + "\\commandline.txt";
  ASSERT_TRUE(WaitForFile(record));
  EXPECT_EQ(ReadWholeFile(record),
            "\"" + SystemShortPath(Lower(install) + "\\") + "Corvid.Exe\" " + locator);
  // The locator is process-wide, so leaving it set would add it to the command line of a later
  // launch.
  LastDadorerLocator.clear();
  RemoveWorkstationKey();
}

TEST_F(LibrarySession, ShutDownClosesTheProjectAndFreesSessionAndList) {
  bool deleted = false;
  OpenProject(&deleted);
  FillFileList();
  // Unlike closing, shut-down deletes the session and the list themselves. The entry points called
  // afterwards therefore meet null pointers, and answer 0 and empty text.
  CDelShutDown();
  EXPECT_TRUE(deleted);
  EXPECT_EQ(g_pSession, nullptr);
  EXPECT_EQ(g_pDadorerFileList, nullptr);
  EXPECT_EQ(CDelTestExistenceOfSession(), 0);
  EXPECT_STREQ(GetFile(1), "");
  CDelShutDown();  // twice: nothing left to free
  // Start again for whatever runs after this.
  StartLibrary(GetModuleHandleA(nullptr));
  EXPECT_EQ(CDelTestExistenceOfSession(), 1);
}

LRESULT CALLBACK CountingProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The window's user data holds the address of the counter and is used without a check, so it
  // must be set before such a message is dispatched.
  if (msg == WM_APP + 7)
    ++*reinterpret_cast<int*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  return DefWindowProcA(window, msg, wParam, lParam);
}

TEST_F(LibrarySession, EndOfTheLastSessionHandlesWaitingMessagesAndLeavesTheQuitToTheHost) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = CountingProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "ZezCountingWindow";
  RegisterClassA(&wc);
  // A message-only window is never shown, but messages posted to it wait in this thread's queue,
  // which is all the test needs.
  HWND counter = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 wc.hInstance, nullptr);
  ASSERT_NE(counter, nullptr);
  int handled = 0;
  SetWindowLongPtrA(counter, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&handled));
  PostMessageA(counter, WM_APP + 7, 0, 0);
  PostMessageA(counter, WM_APP + 7, 0, 0);
  // The quit is delivered only once no posted messages are waiting, so a loop that empties the
  // queue handles both counted messages first and then meets the quit. Swallowing it there would
  // keep the host from ending.
  PostQuitMessage(3);

  CDelShutDown();
  EXPECT_EQ(handled, 2) << "messages waiting when the library goes away are handled";
  MSG msg = {};
  // Also takes the quit out of the queue; left there, it would end the next message loop run on
  // this thread.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT)) << "the host's own loop still sees its quit";
  EXPECT_EQ(msg.wParam, 3u);
  DestroyWindow(counter);
  // Other tests require a running library in SetUp, so it is started again here.
  StartLibrary(GetModuleHandleA(nullptr));
  EXPECT_EQ(CDelTestExistenceOfSession(), 1);
}

}  // namespace
