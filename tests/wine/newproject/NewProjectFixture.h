// The library started in this process, a fresh folder tree for each test,
// and the helpers that run the New Dadorer dialog through the driver.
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
#include "connect/ServerConnections.h"
#include "framework/Framework.h"
#include "newproject/NewDadorerDialog.h"
#include "res/properties_res.h"
#include "res/newproject_res.h"
#include "session/Globals.h"

namespace nptest {

// The New Dadorer dialog showing the server form: security on and fixed,
// the server's controls enabled, the project file's not.
inline void ExpectServerForm(ui::Window& w) {
  EXPECT_TRUE(w.Checked(IDC_NEWDAD_SECURITY));
  EXPECT_FALSE(w.Enabled(IDC_NEWDAD_SECURITY));
  for (int id : {IDC_NEWDAD_SERVER, IDC_NEWDAD_SERVERS, IDC_NEWDAD_SERVER_LABEL})
    EXPECT_TRUE(w.Enabled(id)) << id;
  for (int id : {IDC_NEWDAD_FILE_PATH, IDC_NEWDAD_FILE_PATH_BROWSE})
    EXPECT_FALSE(w.Enabled(id)) << id;
}

inline void MakeFolder(const std::string& path) {
  ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
      << path;
}

inline void WriteFileText(const std::string& path, const std::string& text) {
  HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(out);
}

// The subproject tree as "name/name/..." paths below the root, depth first.
inline void CollectTree(ScmSubproject* s, const std::string& prefix,
                        std::vector<std::string>& out) {
  for (ScmSubproject* c : s->Children()) {
    std::string path = prefix.empty() ? c->EntityName() : prefix + "/" + c->EntityName();
    out.push_back(path);
    CollectTree(c, path, out);
  }
}

class NewProjectTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    dadorer::testing::SetPasswordHashIterations(1000);
    if (!g_pSession)
      StartLibrary(GetModuleHandleA(nullptr));
  }
  void SetUp() override {
    ASSERT_NE(g_pSession, nullptr);
    ForgetServers();
    root = zeztest::MakeTempFolder("new project");
    ASSERT_TRUE(zeztest::FolderExists(root)) << root;
    work = root + "\\Work";
    store = root + "\\Store";
    MakeFolder(work);
    MakeFolder(store);
  }
  void TearDown() override {
    PendingServerDadorer.reset();
    zeztest::RemoveTree(root);
    ForgetServers();
  }
  // No servers known, in memory or in the machine's list: a list saved by
  // the Remote Servers dialog of an earlier test or run in this prefix
  // would fill the dialog's server box, and OK in remote mode would then
  // reach for that server (a name lookup of its own time) instead of saying
  // that a server is required.
  static void ForgetServers() {
    DeleteFileA(ServerConnectionFilePath().c_str());
    fw::LockGuard lock(SessionLock);
    ServerConnections().clear();
  }

  // The dialog as the opening flow fills it for a Delphi project "Proj" in
  // `work`.
  void Prefill(NewDadorerDialog& dialog, const std::string& name = "Proj") {
    dialog.m_strNewWorkingDir = work;
    dialog.m_strDadorerName = name;
    dialog.m_strFileName = name;
  }

  // Presses OK and expects the warning `message` with the focus on `focusId`
  // afterwards; `before` registers boxes that come first (questions).
  static void ExpectRefusal(ui::Driver& driver, ui::Window& w, const std::string& message,
                            int focusId) {
    bool shown = false;
    driver.Expect(
        ui::Match::Box(message).WithCaption(dlgtest::kAppTitle).WithIcon(ui::BoxIcon::Exclamation),
        [&](ui::Window& box) {
          shown = true;
          EXPECT_EQ(box.MessageText(), message);
          box.Answer(IDOK);
        });
    w.Click(IDOK);
    EXPECT_TRUE(shown) << message;
    EXPECT_TRUE(w.IsOpen()) << message;
    EXPECT_EQ(w.FocusedId(), focusId) << message;
  }

  // Fills the user sheet of a new project's administrator and confirms it.
  static void ExpectUserSheet(ui::Driver& driver, const std::string& name,
                              const std::string& fullName, const std::string& password,
                              std::string* offeredName = nullptr) {
    driver.Expect(ui::Match::Caption("New User"), [=](ui::Window& sheet) {
      ui::Window page = dlgtest::CurrentPage(sheet);
      if (offeredName)
        *offeredName = page.Text(IDC_USERPP_NAME);
      if (page.Enabled(IDC_USERPP_NAME))
        page.Type(IDC_USERPP_NAME, name);
      page.Type(IDC_USERPP_FULL_NAME, fullName);
      if (page.Enabled(IDC_USERPP_PASSWORD)) {
        page.Type(IDC_USERPP_PASSWORD, password);
        page.Type(IDC_USERPP_CONFIRM, password);
      }
      sheet.Click(IDOK);
    });
  }

  std::string root, work, store;
};

}  // namespace nptest
