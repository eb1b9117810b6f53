// Shared pieces of the project library's tests: a scratch folder per test,
// a notify sink that records and answers, and a freshly made project.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dadorer/Dadorer.h"

namespace dadtest {

#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

std::string Join(const std::string& folder, const std::string& name);
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
bool IsReadOnly(const std::string& path);
void SetWritable(const std::string& path);

// Runs `sql` on the SQLite file at `path` (a test's way around the library),
// failing the test when it does not run.
void ExecSql(const std::string& path, const std::string& sql);
// The first column of the first row `sql` answers; -1 when none.
long long QueryInt(const std::string& path, const std::string& sql);

// Runs `body`, expecting an ScmException with `code`; returns its text.
template <class F>
std::string ExpectScmError(int code, F&& body, bool* reported = nullptr) {
  try {
    body();
  } catch (ScmException* e) {
    std::string text = e->ErrorString();
    int got = e->ErrorCode();
    if (reported)
      *reported = e->IsReported();
    e->Release();
    EXPECT_EQ(got, code) << text;
    return text;
  }
  ADD_FAILURE() << "no ScmException was thrown";
  return {};
}

class RecordingSink : public ScmNotifySink {
 public:
  std::vector<std::string> errors, questions;
  int answer = kScmAnswerNo;
  void ShowError(const std::string&, const std::string& text) override { errors.push_back(text); }
  int Ask(const std::string&, const std::string& question, int) override {
    questions.push_back(question);
    return answer;
  }
};

// A scratch folder holding a project "Demo" (file Demo.cvp) with its working
// folder work/, made by the administrator "admin" with password "secret1".
class ProjectFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<ScmDadorer> Create(bool security = false);
  std::unique_ptr<ScmDadorer> Open();
  // Writes work/<name> and adds it to the root subproject.
  ScmFile* AddText(ScmDadorer& d, const std::string& name, const std::string& content,
                   int lock = 0);

  std::string root_;  // the scratch folder, ending in a separator
  std::string work_;  // the working folder, ending in a separator
  std::string projectPath_;
  RecordingSink sink_;
  ScmNotify notify_{"Corvid test", kNotifyInteractive};
  ScmNotify silent_{"Corvid test", kNotifySilent};
};

}  // namespace dadtest
