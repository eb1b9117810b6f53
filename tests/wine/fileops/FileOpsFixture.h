// A fixture for the file dialogs: the library started in this process, a
// small Delphi project on disk (units with forms, a subfolder) and a real
// local project of the project library over it, open in the session as
// after a log on by "Admin". A second member, "Bea", can act on the same
// project file through a project object of her own.
#pragma once

#include <gtest/gtest.h>

#include <dadorer/ScmTesting.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../dialogs/TestSupport.h"
#include "../zezirovo/TestSupport.h"
#include "UiDriver.h"
#include "fileops/FileListDialog.h"
#include "properties/HelpTopics.h"
#include "session/Globals.h"

namespace fotest {

inline const char kAppTitle[] = "Corvid Workstation Professional 2.1";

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
  int answer = kScmAnswerNo;
};

inline void WriteText(const std::string& path, const std::string& text) {
  HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(out);
}

inline std::string UnitText(const std::string& name, const std::string& body = "") {
  return "unit " + name + ";\r\n\r\ninterface\r\n\r\nimplementation\r\n" + body + "\r\nend.\r\n";
}
inline std::string FormText(const std::string& name, const std::string& caption = "Form") {
  return "object " + name + ": T" + name + "\r\n  Caption = '" + caption + "'\r\nend\r\n";
}

// The checks of a check-list, in list order.
inline std::vector<int> Checks(const FileListDialog& dialog) {
  std::vector<int> out;
  for (int i = 0; i < dialog.m_fileListBox.Count(); ++i)
    out.push_back(dialog.m_fileListBox.Check(i));
  return out;
}

// Checks exactly the items of these names.
inline void CheckOnly(FileListDialog& dialog, const std::vector<std::string>& names) {
  for (int i = 0; i < dialog.m_fileListBox.Count(); ++i) {
    int check = 0;
    for (const auto& n : names)
      check |= dialog.m_fileListBox.Text(i) == n;
    dialog.m_fileListBox.SetCheck(i, check);
  }
}

inline std::vector<std::string> HandBack(const FileListDialog& dialog) {
  return {dialog.HandBackList.begin(), dialog.HandBackList.end()};
}

class FileOpsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dadorer::testing::SetPasswordHashIterations(1000);
    if (!g_pSession)
      StartLibrary(GetModuleHandleA(nullptr));
  }

  void SetUp() override {
    ASSERT_NE(g_pSession, nullptr);
    ASSERT_NE(g_pDadorerFileList, nullptr);
    folder = zeztest::MakeTempFolder("fileops test");
    work = folder + "\\Demo";
    ASSERT_TRUE(CreateDirectoryA(work.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((work + "\\Forms").c_str(), nullptr));
    WriteText(work + "\\Demo.dpr", "program Demo;\r\nbegin\r\nend.\r\n");
    WriteText(work + "\\Unit1.pas", UnitText("Unit1"));
    WriteText(work + "\\Unit1.dfm", FormText("Form1"));
    WriteText(work + "\\Data.pas", UnitText("Data"));
    WriteText(work + "\\Forms\\Main.pas", UnitText("Main"));
    WriteText(work + "\\Forms\\Main.dfm", FormText("Main"));
    sink.errors.clear();
    sink.questions.clear();
    sink.answer = kScmAnswerNo;
    ProductNotify.SetSink(&sink);
    ProductNotify.ResetReturnCode();
    ProductNotify.SetStyle(kNotifyInteractive);
    g_pDadorerFileList->Empty();

    auto* dadorer = new ScmDadorer(nullptr, "Demo", work, "Demo.cvp", folder + "\\", "Admin",
                                   "secret1", 0, 0, 0);
    project = dadorer;
    admin = dadorer->CurrentUser();
    root = dadorer->RootSubproject(nullptr);
    bea = dadorer->AddUser(nullptr, admin, "Bea", "secret2", 0, 0, 0);
    g_pSession->SetProject(dadorer, admin);
    session = g_pSession;
  }

  void TearDown() override {
    other.reset();
    g_pSession->Close();
    g_pDadorerFileList->Empty();
    ProductNotify.SetSink(nullptr);
    SetHelpHandler(nullptr);
    zeztest::RemoveTree(folder);
  }

  // A fresh folder and project, for one case of a table.
  void Fresh() {
    TearDown();
    SetUp();
  }

  // Adds working files of `work` to the project, in the subproject of their
  // folder (made under the root when missing), unlocked.
  ScmFile* Add(const std::string& relative) {
    std::string path = work + "\\" + relative;
    std::string dir = FolderOf(path);
    ScmSubproject* sub = project->FindSubprojectByWorkingDir(dir);
    if (!sub)
      sub = project->AddSubproject(nullptr, admin, root, FileNameOf(dir), dir, 1, "", "", 0, "");
    return project->AddFile(nullptr, admin, sub, FileNameOf(path), 1, "", "first", "", 0, 0, 0, 0,
                            0, 0, 0);
  }
  // The project's file of a working file, as the session sees it now.
  ScmFile* Held(const std::string& relative) {
    ScmSubproject* sub = project->FindSubprojectByWorkingDir(FolderOf(work + "\\" + relative));
    return sub ? sub->FindFile(work + "\\" + relative, 0) : nullptr;
  }
  // Puts files into the project file list, as the host lists them.
  void List(const std::vector<std::string>& relatives) {
    for (const auto& r : relatives)
      g_pDadorerFileList->Append(work + "\\" + r);
  }
  // Bea's own view of the project file, logged on as her.
  ScmDadorer& Other() {
    if (!other) {
      other = std::make_unique<ScmDadorer>(nullptr, folder + "\\Demo.cvp");
      other->Login(nullptr, "Bea", "secret2");
    }
    other->PollForChanges(nullptr, 0);
    return *other;
  }
  ScmFile* OthersFile(const std::string& relative) {
    ScmDadorer& o = Other();
    ScmSubproject* sub = o.FindSubprojectByWorkingDir(FolderOf(work + "\\" + relative));
    return sub ? sub->FindFile(work + "\\" + relative, 0) : nullptr;
  }
  std::string Holder(const std::string& relative) {
    project->PollForChanges(nullptr, 0);
    ScmFile* f = Held(relative);
    return f ? f->LockHolderName() : "<not held>";
  }

  std::string folder, work;
  RecordingSink sink;
  Session* session = nullptr;
  ScmDadorer* project = nullptr;
  ScmUser *admin = nullptr, *bea = nullptr;
  ScmSubproject* root = nullptr;
  std::unique_ptr<ScmDadorer> other;
};

}  // namespace fotest
