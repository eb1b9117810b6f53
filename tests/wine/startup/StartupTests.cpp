// DllMain makes the library's session and nothing more: the project library
// (libgcrypt's random pool, SQLite's mutexes) starts at its first use, once,
// however many threads meet there.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <shellapi.h>
#include <vector>

#include "dadorer/Dadorer.h"
#include "dadorer/ScmTesting.h"
#include "session/Globals.h"

// Calls DllMain directly, as the loader would, and checks that the engine stays unstarted until
// six threads each create a project. The engine's state belongs to the whole process, so the first
// check must run before anything touches a project. After the joins the test detaches and deletes
// the folders.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID);

TEST(StartUp, DllMainLeavesTheEngineToItsFirstUse) {
  ASSERT_FALSE(dadorer::testing::EngineStarted()) << "something started the engine before the test";
  ASSERT_TRUE(DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr));
  ASSERT_NE(g_pSession, nullptr);
  EXPECT_FALSE(dadorer::testing::EngineStarted()) << "DllMain started the engine";

  // The first use comes from several threads at once.
  dadorer::testing::SetPasswordHashIterations(1000);
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string base =
      std::string(temp) + "corvid-startup-" + std::to_string(GetCurrentProcessId()) + "-";
  constexpr int kThreads = 6;
  std::atomic<int> made{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      const std::string folder = base + std::to_string(i) + "\\";
      CreateDirectoryA(folder.c_str(), nullptr);
      // Each thread has its own notifier and folder, so the engine's start is what they contend
      // for.
      ScmNotify quiet("Corvid test", kNotifySilent);
      try {
        ScmDadorer d(&quiet, "Demo", folder + "work\\", "Demo", folder, "admin", "pw", 0, 0, 0);
        if (d.CurrentUser())
          ++made;
      } catch (ScmException* e) {
        ADD_FAILURE() << e->ErrorString();
        // The exception is thrown by pointer, so the handler releases it.
        e->Release();
      }
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(made.load(), kThreads);
  EXPECT_TRUE(dadorer::testing::EngineStarted());
  EXPECT_TRUE(InitPapiFromDll());

  EXPECT_TRUE(DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_DETACH, nullptr));
  for (int i = 0; i < kThreads; ++i) {
    const std::string folder = base + std::to_string(i);
    SHFILEOPSTRUCTA op{};
    // pFrom is a list that ends with an empty string, so it needs two nulls: this one and the one
    // c_str() adds.
    std::string from = folder + std::string(1, '\0');
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    SHFileOperationA(&op);
  }
}
