// A fixture with the library started in this process and real local
// projects of the project library in a fresh temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <dadorer/ScmTesting.h>

#include <memory>
#include <string>
#include <vector>

#include "../zezirovo/TestSupport.h"
#include "TestSupport.h"
#include "framework/Framework.h"
#include "session/Globals.h"

namespace dlgtest {

// Takes the project library's reports and questions in place of its boxes.
class RecordingSink : public ScmNotifySink {
 public:
  void ShowError(const std::string&, const std::string& text) override { errors.push_back(text); }
  int Ask(const std::string&, const std::string& question, int) override {
    questions.push_back(question);
    return answer;
  }
  std::vector<std::string> errors;
  std::vector<std::string> questions;
  int answer = kScmAnswerYes;
};

inline void WriteFileText(const std::string& path, const std::string& text) {
  HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(out);
}

// The short form of an existing path, as the system gives it.
inline std::string ShortPath(const std::string& path) {
  char buffer[MAX_PATH] = {};
  DWORD n = GetShortPathNameA(path.c_str(), buffer, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::string(buffer, n) : path;
}

class ProjectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Fast password hashes: the tests log on many times.
    dadorer::testing::SetPasswordHashIterations(1000);
    if (!g_pSession)
      StartLibrary(GetModuleHandleA(nullptr));
  }
  void SetUp() override {
    ASSERT_NE(g_pSession, nullptr);
    folder = zeztest::MakeTempFolder("dlg test");
    ASSERT_TRUE(zeztest::FolderExists(folder)) << folder;
    work = folder + "\\Work Folder";
    ASSERT_TRUE(CreateDirectoryA(work.c_str(), nullptr));
    ProductNotify.SetSink(&sink);
    ProductNotify.ResetReturnCode();
  }
  void TearDown() override {
    g_pSession->Close();
    projects.clear();
    ProductNotify.SetSink(nullptr);
    zeztest::RemoveTree(folder);
  }
  // A new local project whose first user, an administrator, is "Admin"
  // with the password "secret1"; the project stays owned by the fixture.
  ScmDadorer* MakeProject(const std::string& name, bool security) {
    projects.push_back(std::make_unique<ScmDadorer>(nullptr, name, work, name + ".cvp",
                                                    folder + "\\", "Admin", "secret1", 0, 0, 0));
    ScmDadorer* dadorer = projects.back().get();
    if (security)
      dadorer->SetUseSecurity(nullptr, dadorer->CurrentUser(), 1);
    return dadorer;
  }
  std::string ProjectFile(const std::string& name) const { return folder + "\\" + name + ".cvp"; }

  std::string folder, work;
  RecordingSink sink;
  std::vector<std::unique_ptr<ScmDadorer>> projects;
};

}  // namespace dlgtest
