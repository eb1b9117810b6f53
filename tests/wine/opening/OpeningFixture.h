// The opening tests' fixture: the library started in this process, real
// local projects in a fresh folder, an IDE host whose project is a Delphi
// project in that folder, and the remembered texts, the cache and the
// binding of that Delphi project cleared before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../dialogs/ProjectFixture.h"
#include "../zezirovo/TestHost.h"
#include "UiDriver.h"
#include "session/BindingStore.h"
#include "session/Globals.h"

namespace opentest {

// The caption of the system's open dialog that the opening flow shows.
inline const char kChooserCaption[] = "Select a Corvid Dadorer file for ";

// Types a path into the system open dialog's file name and confirms it.
inline void ChooseFile(ui::Window& dialog, const std::string& path) {
  // The file name is a combo box (cmb13) in the Explorer-style dialog and an
  // edit (edt1) in others.
  for (int id : {0x47c, 0x480}) {
    if (dialog.Visible(id)) {
      dialog.Type(id, path);
      dialog.Click(IDOK);
      return;
    }
  }
  ADD_FAILURE() << "no file name control in " << dialog.Describe();
  dialog.Close();
}

class OpeningTest : public dlgtest::ProjectTest {
 protected:
  void SetUp() override {
    dlgtest::ProjectTest::SetUp();
    ideWindow = zeztest::MakeTopLevelWindow("Delphi IDE (test)", SW_HIDE);
    host.parent = ideWindow;
    delphiFolder = folder + "\\Delphi Project";
    CreateDirectoryA(delphiFolder.c_str(), nullptr);
    host.projectFile = delphiFolder + "\\Demo.dpr";
    ForgetEverything();
  }
  void TearDown() override {
    ForgetEverything();
    DestroyWindow(ideWindow);
    dlgtest::ProjectTest::TearDown();
  }
  void ForgetEverything() {
    DeleteBinding(BindingKeyName(delphiFolder, "Demo"));
    DadorerLocator.clear();
    LastDadorerLocator.clear();
    LastUserName.clear();
    CredentialCache.Clear();
    PendingServerDadorer.reset();
    SkipFirstDefaultDadorer = false;
  }
  std::string Binding() const {
    return ReadBinding(BindingKeyName(delphiFolder, "Demo"), BindingValueName);
  }
  void Bind(const std::string& locator) {
    WriteBinding(BindingKeyName(delphiFolder, "Demo"), BindingValueName, locator);
  }
  // A project file on disk, closed again: the library opens it afresh.
  std::string MakeProjectFile(const std::string& name, bool security) {
    MakeProject(name, security);
    projects.pop_back();
    return ProjectFile(name);
  }
  // Log On answered with the fixture's administrator.
  void ExpectLogOn(ui::Driver& driver, const std::string& password = "secret1") {
    driver.Expect(ui::Match::Template(106), [password](ui::Window& w) {
      w.Type(1026, "Admin");
      if (w.Visible(1003))
        w.Type(1003, password);
      w.Click(IDOK);
    });
  }
  // The IDE project's identity, as the entry points remember it.
  void RememberIdentity() {
    DadorerFolder = delphiFolder;
    DadorerName = "Demo";
  }
  ScmDadorer* OpenProject() const {
    return g_pSession->IsOpen() ? g_pSession->m_pDadorer : nullptr;
  }

  HWND ideWindow = nullptr;
  std::string delphiFolder;
  TestHost host;
};

}  // namespace opentest
