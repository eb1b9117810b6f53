// ZEZirovo.dll as the Delphi expert sees it: loaded by path, entry points
// found by name, called with the C calling convention and a host object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestHost.h"
#include "TestSupport.h"

using zeztest::TheDll;

namespace {

const char* const kEntryPoints[] = {"CDelCreateDadorer",
                                    "CDelOpenDadorer",
                                    "CDelCloseDadorer",
                                    "CDelDadorerOpening",
                                    "CDelDadorerOpened",
                                    "CDelDadorerClosing",
                                    "CDelDadorerChange",
                                    "CDelFileOpening",
                                    "CDelFileOpened",
                                    "CDelFileClosing",
                                    "CDelAddToDadorer",
                                    "CDelRemovedFromDadorer",
                                    "CDelCheckIn",
                                    "CDelCheckOut",
                                    "CDelSelectSubproject",
                                    "CDelShutDown",
                                    "CDelTestExistenceOfSession",
                                    "CDelCorvid",
                                    "GetFile",
                                    "GetFileTest"};

class DllTest : public ::testing::Test {
 protected:
  // Every test starts from a freshly loaded library.
  void SetUp() override {
    ASSERT_TRUE(TheDll().Load()) << "ZEZirovo.dll did not load: " << GetLastError();
  }
  static void TearDownTestSuite() { TheDll().Unload(); }
};

TEST_F(DllTest, EveryEntryPointIsFoundByItsUndecoratedName) {
  for (const char* name : kEntryPoints)
    EXPECT_NE(TheDll().Find(name), nullptr) << name;
  // Decorated forms are not what the expert asks for and are not exported.
  EXPECT_EQ(TheDll().Find("_GetFile"), nullptr);
  EXPECT_EQ(TheDll().Find("GetFile@4"), nullptr);
}

TEST_F(DllTest, AfterLoadingTheSessionExistsAndTheFileListIsEmpty) {
  auto& dll = TheDll();
  EXPECT_EQ(dll.CDelTestExistenceOfSession(), 1);
  for (int index : {-1, 0, 1, 2})
    EXPECT_STREQ(dll.GetFile(index), "") << index;
  EXPECT_STREQ(dll.GetFileTest(), "Test String");
  EXPECT_EQ(dll.GetFileTest(), dll.GetFileTest());
}

TEST_F(DllTest, FirstAddEventIsIgnoredLaterOnesAskForTheWindowOnly) {
  auto& dll = TheDll();
  TestHost host;
  host.eventFile = "C:\\Work\\Unit9.pas";
  dll.CDelAddToDadorer(&host);
  EXPECT_TRUE(host.calls.empty()) << "the first add event must not reach the host";

  // No project is open: the window is asked for, nothing else, nothing shown.
  for (int i = 0; i < 2; ++i) {
    host.calls.clear();
    dll.CDelAddToDadorer(&host);
    EXPECT_EQ(host.calls, std::vector<std::string>{"ParentWindow"});
  }
  EXPECT_EQ(dll.CDelTestExistenceOfSession(), 1);
}

TEST_F(DllTest, FileEventsAskForWindowAndFileAndChangeNothing) {
  auto& dll = TheDll();
  using Event = void (*)(IdeHost*);
  for (Event event : {dll.CDelFileOpening, dll.CDelFileOpened, dll.CDelFileClosing}) {
    TestHost host;
    host.eventFile = "C:\\Work\\Unit1.pas";
    event(&host);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"ParentWindow", "EventFileName"}));
    EXPECT_TRUE(host.handedBack.empty());
  }
  EXPECT_EQ(dll.CDelTestExistenceOfSession(), 1);
  EXPECT_STREQ(dll.GetFile(1), "");
}

TEST_F(DllTest, CarelessHostsAndIgnoredEventsDoNotHurt) {
  auto& dll = TheDll();
  // A host that answers null everywhere, and no host at all.
  TestHost nullHost;
  nullHost.eventFile.reset();
  nullHost.projectFile.reset();
  for (IdeHost* host : {static_cast<IdeHost*>(&nullHost), static_cast<IdeHost*>(nullptr)}) {
    dll.CDelAddToDadorer(host);
    dll.CDelAddToDadorer(host);
    dll.CDelFileOpening(host);
    dll.CDelFileOpened(host);
    dll.CDelFileClosing(host);
  }
  int dummy = 7;
  dll.CDelDadorerOpening(nullptr);
  dll.CDelDadorerOpening(&dummy);
  dll.CDelDadorerChange(nullptr);
  dll.CDelDadorerChange(&dummy);
  dll.CDelCloseDadorer();
  dll.CDelCloseDadorer();
  EXPECT_EQ(dll.CDelTestExistenceOfSession(), 1);
  EXPECT_STREQ(dll.GetFile(1), "");
}

TEST_F(DllTest, ShutDownEndsTheSessionAndLaterCallsAreHarmless) {
  auto& dll = TheDll();
  dll.CDelShutDown();
  EXPECT_EQ(dll.CDelTestExistenceOfSession(), 0);
  for (int index : {0, 1, 5})
    EXPECT_STREQ(dll.GetFile(index), "") << index;
  EXPECT_STREQ(dll.GetFileTest(), "Test String");

  // Nothing gives these a meaning after shut-down; they must not crash.
  TestHost host;
  dll.CDelShutDown();
  dll.CDelCloseDadorer();
  dll.CDelAddToDadorer(&host);
  dll.CDelAddToDadorer(&host);
  EXPECT_EQ(dll.CDelTestExistenceOfSession(), 0);
}

TEST_F(DllTest, UnloadAndReloadStartAfresh) {
  auto& dll = TheDll();
  TestHost host;
  dll.CDelAddToDadorer(&host);  // spends the first-add skip of this load
  ASSERT_TRUE(dll.Load());      // shuts down, unloads, loads again
  EXPECT_EQ(dll.CDelTestExistenceOfSession(), 1);
  dll.CDelAddToDadorer(&host);
  EXPECT_TRUE(host.calls.empty()) << "a new load ignores its first add event again";
  // Unloading without shut-down leaves the session to the process, unfreed.
  FreeLibrary(dll.module);
  dll = zeztest::Dll();
  ASSERT_TRUE(dll.Load());
  EXPECT_EQ(dll.CDelTestExistenceOfSession(), 1);
}

}  // namespace
