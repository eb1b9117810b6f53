// The opening flow on real local projects: the project choice, the file
// chooser, the bound project, the failures and the session they leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OpeningFixture.h"
#include "connect/DadorerChoiceDialog.h"
#include "connect/EstablishSession.h"
#include "connect/LogOnDialog.h"
#include "connect/OpeningFlow.h"
#include "ide/EntryPoints.h"
#include "res/newproject_res.h"
#include "res/opening_res.h"
#include "res/properties_res.h"

namespace {

using opentest::ChooseFile;
using opentest::kChooserCaption;

class OpeningFlowTest : public opentest::OpeningTest {};

// The choice dialog as the user sees it, and what each button gives.
TEST_F(OpeningFlowTest, ChoiceDialogShowsItsThreeButtons) {
  for (int answer : {IDC_CHOICE_OPEN, IDC_CHOICE_NEW, IDCANCEL}) {
    ui::Driver driver;
    driver.Expect(ui::Match::Template(IDD_DADORER_CHOICE), [&](ui::Window& w) {
      if (answer == IDC_CHOICE_OPEN)
        dlgtest::Shot(w, "dadorer-choice");
      EXPECT_EQ(w.Caption(), "Select a Source Code Control project");
      EXPECT_EQ(w.ButtonTexts(), std::vector<std::string>({"Open", "New", "Cancel"}));
      EXPECT_EQ(w.ButtonIds(), std::vector<int>({IDC_CHOICE_OPEN, IDC_CHOICE_NEW, IDCANCEL}));
      EXPECT_EQ(w.DefaultButton(), IDC_CHOICE_OPEN);
      EXPECT_EQ(w.Owner(), ideWindow);
      EXPECT_LE(dlgtest::OffCentre(w.Handle()), 4);
      w.Click(answer);
    });
    EXPECT_EQ(DadorerChoiceDialog().Run(ideWindow), answer);
    driver.Verify();
  }
}

// The default project the IDE opens at start is skipped once per load,
// whatever its capitals; the next one, and any other name, is handled.
TEST_F(OpeningFlowTest, FirstDefaultProjectIsIgnoredOnce) {
  SkipFirstDefaultDadorer = true;
  host.projectFile = delphiFolder + "\\DADORER1.dpr";
  {
    ui::Driver driver;  // any window would fail the test
    CDelDadorerOpened(&host);
    driver.Verify();
  }
  EXPECT_FALSE(SkipFirstDefaultDadorer);
  EXPECT_EQ(host.CountOf("ParentWindow"), 0);
  for (const char* file : {"\\dadorer1.DPR", "\\Other.dpr"}) {
    host.projectFile = delphiFolder + file;
    ui::Driver driver;
    driver.Expect(ui::Match::Template(IDD_DADORER_CHOICE),
                  [](ui::Window& w) { w.Click(IDCANCEL); });
    CDelDadorerOpened(&host);
    driver.Verify();
  }
  EXPECT_FALSE(g_pSession->IsOpen());

  // Another name first leaves the skip armed for the default project.
  SkipFirstDefaultDadorer = true;
  host.projectFile = delphiFolder + "\\Other.dpr";
  {
    ui::Driver driver;
    driver.Expect(ui::Match::Template(IDD_DADORER_CHOICE),
                  [](ui::Window& w) { w.Click(IDCANCEL); });
    CDelDadorerOpened(&host);
    driver.Verify();
  }
  EXPECT_TRUE(SkipFirstDefaultDadorer);
}

// Unbound: the choice, Open, the file chooser, Log On; the session, the
// binding, the remembered texts and the cache are set.
TEST_F(OpeningFlowTest, UnboundProjectOpenedThroughTheChooser) {
  std::string file = MakeProjectFile("Accounts", true);
  ui::Driver driver;
  driver.Expect(ui::Match::Template(IDD_DADORER_CHOICE), [&](ui::Window& w) {
    EXPECT_EQ(w.Owner(), ideWindow);
    driver.Expect(ui::Match::Caption(kChooserCaption), [&](ui::Window& chooser) {
      dlgtest::Shot(chooser, "dadorer-file-chooser");
      EXPECT_EQ(chooser.Owner(), ideWindow);
      // The read-only box is hidden; project files are the only type.
      EXPECT_FALSE(chooser.Visible(0x410));
      EXPECT_EQ(chooser.Items(0x470), std::vector<std::string>{"Corvid project files (*.cvp)"});
      ChooseFile(chooser, file);
    });
    ExpectLogOn(driver);
    w.Click(IDC_CHOICE_OPEN);
  });
  CDelDadorerOpened(&host);
  driver.Verify();

  ASSERT_NE(OpenProject(), nullptr);
  EXPECT_STRCASEEQ(OpenProject()->DadorerFullPath().c_str(), file.c_str());
  EXPECT_STRCASEEQ(g_pSession->m_pUser->EntityName().c_str(), "Admin");
  EXPECT_EQ(DadorerLocator, OpenProject()->DadorerFullPath());
  EXPECT_EQ(LastDadorerLocator, DadorerLocator);
  EXPECT_EQ(Binding(), DadorerLocator);
  EXPECT_STRCASEEQ(LastUserName.c_str(), "Admin");
  std::string password;
  EXPECT_TRUE(CredentialCache.Lookup(DadorerLocator, "ADMIN", password));
  EXPECT_EQ(password, "secret1");
  EXPECT_EQ(PendingServerDadorer, nullptr);
}

// Unbound: the choice, New, the New Dadorer dialog filled from the IDE
// project; its creator is logged on without Log On and the binding names the
// new project file. The next session opens it straight from the binding.
TEST_F(OpeningFlowTest, UnboundProjectCreatedWithNew) {
  std::string store = folder + "\\Store";
  CreateDirectoryA(store.c_str(), nullptr);
  CreateDirectoryA((delphiFolder + "\\Forms").c_str(), nullptr);
  ui::Driver driver;
  driver.Allow(ui::Match::Template(IDD_STEP_PROGRESS));
  driver.Allow(ui::Match::Template(IDD_STEP_PROGRESS_ONE_LINE));
  driver.Expect(ui::Match::Template(IDD_DADORER_CHOICE), [&](ui::Window& w) {
    driver.Expect(ui::Match::Template(IDD_NEW_DADORER), [&](ui::Window& n) {
      EXPECT_EQ(n.Text(IDC_NEWDAD_NAME), "Demo");
      EXPECT_EQ(n.Text(IDC_NEWDAD_FILE_NAME), "Demo");
      EXPECT_EQ(n.Text(IDC_NEWDAD_WORKING_DIR), delphiFolder);
      n.Type(IDC_NEWDAD_FILE_PATH, store);
      driver.Expect(ui::Match::Caption("New User"), [](ui::Window& sheet) {
        ui::Window page = dlgtest::CurrentPage(sheet);
        if (page.Enabled(IDC_USERPP_NAME))
          page.Type(IDC_USERPP_NAME, "Admin");
        page.Type(IDC_USERPP_FULL_NAME, "The Admin");
        page.Type(IDC_USERPP_PASSWORD, "secret1");
        page.Type(IDC_USERPP_CONFIRM, "secret1");
        sheet.Click(IDOK);
      });
      n.Click(IDOK);
    });
    w.Click(IDC_CHOICE_NEW);
  });
  CDelDadorerOpened(&host);
  driver.Verify();

  ASSERT_NE(OpenProject(), nullptr);
  std::string file = OpenProject()->DadorerFullPath();
  EXPECT_STRCASEEQ(file.c_str(), (store + "\\Demo.cvp").c_str());
  EXPECT_STRCASEEQ(g_pSession->m_pUser->EntityName().c_str(), "Admin");
  EXPECT_EQ(Binding(), file);
  EXPECT_EQ(LastDadorerLocator, file);
  EXPECT_NE(OpenProject()->RootSubproject()->FindChild("Forms", 0), nullptr);

  // The next IDE session: nothing remembered but the binding.
  g_pSession->Close();
  LastUserName.clear();
  CredentialCache.Clear();
  ui::Driver next;
  ExpectLogOn(next);
  CDelDadorerOpened(&host);
  next.Verify();
  ASSERT_NE(OpenProject(), nullptr);
  EXPECT_STRCASEEQ(OpenProject()->DadorerFullPath().c_str(), file.c_str());
}

// Bound: opened without a question; Log On only the first time in the
// process, then silently from the cache.
TEST_F(OpeningFlowTest, BoundProjectOpensWithoutAskingAndLogsOnOnce) {
  std::string file = MakeProjectFile("Accounts", true);
  Bind(file);
  {
    ui::Driver driver;
    ExpectLogOn(driver);
    CDelDadorerOpened(&host);
    driver.Verify();
  }
  ScmDadorer* first = OpenProject();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Binding(), file);
  {
    ui::Driver driver;  // no window at all
    CDelOpenDadorer(&host, 1);
    driver.Verify();
  }
  ASSERT_NE(OpenProject(), nullptr);
  EXPECT_STRCASEEQ(g_pSession->m_pUser->EntityName().c_str(), "Admin");
  EXPECT_EQ(DadorerLocator, file);
}

// A remembered password that the project no longer takes: the project
// library says so, then Log On asks.
TEST_F(OpeningFlowTest, RejectedSilentLogOnFallsBackToLogOn) {
  std::string file = MakeProjectFile("Accounts", true);
  Bind(file);
  LastUserName = "Admin";
  CredentialCache.Store(file, "Admin", "an old password");
  ui::Driver driver;
  driver.Expect(ui::Match::Template(106), [](ui::Window& w) {
    EXPECT_EQ(w.Text(1026), "Admin");
    w.Type(1003, "secret1");
    w.Click(IDOK);
  });
  CDelOpenDadorer(&host, 1);
  driver.Verify();
  EXPECT_EQ(sink.errors.size(), 1u);
  ASSERT_NE(OpenProject(), nullptr);
  std::string password;
  ASSERT_TRUE(CredentialCache.Lookup(file, "admin", password));
  EXPECT_EQ(password, "secret1");
}

// Create for an IDE project without a name: the New Dadorer dialog starts
// in the process's current folder.
TEST_F(OpeningFlowTest, CreateWithoutANameStartsInTheCurrentFolder) {
  char saved[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, saved);
  ASSERT_TRUE(SetCurrentDirectoryA(work.c_str()));
  char current[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, current);
  host.projectFile = std::string();
  ui::Driver driver;
  driver.Expect(ui::Match::Template(IDD_NEW_DADORER), [&](ui::Window& w) {
    EXPECT_EQ(w.Text(IDC_NEWDAD_WORKING_DIR), current);
    EXPECT_EQ(w.Text(IDC_NEWDAD_NAME), "");
    EXPECT_EQ(w.Owner(), ideWindow);
    w.Click(IDCANCEL);
  });
  CDelCreateDadorer(&host);
  driver.Verify();
  SetCurrentDirectoryA(saved);
  EXPECT_FALSE(g_pSession->IsOpen());
  EXPECT_GE(host.CountOf("ParentWindow"), 1);
}

// A user name that nobody remembered yet is the system's in Log On.
TEST_F(OpeningFlowTest, LogOnStartsWithTheSystemUserName) {
  std::string file = MakeProjectFile("Accounts", true);
  Bind(file);
  ui::Driver driver;
  driver.Expect(ui::Match::Template(106), [](ui::Window& w) {
    EXPECT_EQ(w.Text(1026), SystemUserName());
    EXPECT_FALSE(SystemUserName().empty());
    w.Click(IDCANCEL);
  });
  CDelOpenDadorer(&host, 1);
  driver.Verify();
  EXPECT_FALSE(g_pSession->IsOpen());
  // Cancelled log on: nothing remembered, the binding untouched.
  EXPECT_EQ(Binding(), file);
  EXPECT_TRUE(LastUserName.empty());
  EXPECT_TRUE(DadorerLocator.empty());
}

// Three wrong passwords, then Cancel: the project open before stays the
// session's with everything that names it.
TEST_F(OpeningFlowTest, RejectedLogOnLeavesThePreviousSession) {
  std::string before = MakeProjectFile("Before", true);
  std::string other = MakeProjectFile("Other", true);
  Bind(before);
  {
    ui::Driver driver;
    ExpectLogOn(driver);
    CDelOpenDadorer(&host, 1);
    driver.Verify();
  }
  ScmDadorer* previous = OpenProject();
  ScmUser* previousUser = g_pSession->m_pUser;
  ASSERT_NE(previous, nullptr);

  ui::Driver driver;
  driver.Expect(ui::Match::Caption(kChooserCaption),
                [&](ui::Window& chooser) { ChooseFile(chooser, other); });
  driver.Expect(ui::Match::Template(106), [&](ui::Window& w) {
    for (int tries = 1; tries <= 3; ++tries) {
      w.Type(1003, "wrong" + std::to_string(tries));
      w.Click(IDOK);
      EXPECT_TRUE(w.IsOpen());
    }
    w.Click(IDCANCEL);
  });
  CDelOpenDadorer(&host, 0);
  driver.Verify();
  EXPECT_EQ(sink.errors.size(), 3u);  // the project library's own reports
  EXPECT_EQ(OpenProject(), previous);
  EXPECT_EQ(g_pSession->m_pUser, previousUser);
  EXPECT_EQ(DadorerLocator, before);
  EXPECT_EQ(LastDadorerLocator, before);
  EXPECT_EQ(Binding(), before);
  // The previous project still works.
  EXPECT_EQ(previous->RootSubproject()->EntityName(), "Before");
}

// The bound project file is gone: the message with the locator, the binding
// deleted, the choice without an owner; each choice leads where it should.
TEST_F(OpeningFlowTest, MissingBoundProjectAsksAgain) {
  std::string open = MakeProjectFile("Still Here", false);
  std::string gone = folder + "\\Gone Away.cvp";
  struct Case {
    int choice;
    const char* then;
  };
  for (Case c : {Case{IDCANCEL, "nothing"}, Case{IDC_CHOICE_OPEN, "chooser"},
                 Case{IDC_CHOICE_NEW, "new project"}}) {
    SCOPED_TRACE(c.then);
    // A fresh IDE window, never activated: the window the previous case's
    // dialogs gave the activation back to would own a box shown now.
    DestroyWindow(ideWindow);
    ideWindow = zeztest::MakeTopLevelWindow("Delphi IDE (test)", SW_HIDE);
    host.parent = ideWindow;
    Bind(gone);
    ui::Driver driver;
    driver.Expect(ui::Match::Box("Failed to open dadorer").WithIcon(ui::BoxIcon::Stop),
                  [&](ui::Window& box) {
                    EXPECT_EQ(box.MessageText(), "Failed to open dadorer\n\n" + gone);
                    EXPECT_EQ(box.Caption(), dlgtest::kAppTitle);
                    box.Answer(IDOK);
                  });
    driver.Expect(ui::Match::Template(IDD_DADORER_CHOICE), [&](ui::Window& w) {
      EXPECT_EQ(Binding(), "");
      EXPECT_EQ(w.Owner(), nullptr);
      w.Click(c.choice);
    });
    if (c.choice == IDC_CHOICE_OPEN) {
      driver.Expect(ui::Match::Caption(kChooserCaption),
                    [&](ui::Window& chooser) { ChooseFile(chooser, open); });
      ExpectLogOn(driver);
    }
    if (c.choice == IDC_CHOICE_NEW) {
      driver.Expect(ui::Match::Template(231), [&](ui::Window& w) {
        EXPECT_EQ(w.Text(1136), "Demo");
        EXPECT_EQ(w.Text(1140), "Demo");
        EXPECT_EQ(w.Text(1001), delphiFolder);
        EXPECT_EQ(w.Owner(), ideWindow);
        w.Click(IDCANCEL);
      });
    }
    CDelDadorerOpened(&host);
    driver.Verify();
    if (c.choice == IDC_CHOICE_OPEN) {
      ASSERT_NE(OpenProject(), nullptr);
      EXPECT_EQ(Binding(), open);
    } else {
      EXPECT_FALSE(g_pSession->IsOpen());
      EXPECT_EQ(Binding(), "");
    }
    g_pSession->Close();
  }
}

// Cancelling the chooser changes nothing; a file that is no project gives
// no session either.
TEST_F(OpeningFlowTest, CancelledOrUnusableChoiceChangesNothing) {
  std::string junk = folder + "\\Not A Project.cvp";
  dlgtest::WriteFileText(junk, "this is not a project file\r\n");
  {
    ui::Driver driver;
    driver.Expect(ui::Match::Caption(kChooserCaption), [](ui::Window& w) { w.Click(IDCANCEL); });
    CDelOpenDadorer(&host, 0);
    driver.Verify();
  }
  {
    ui::Driver driver;
    driver.Expect(ui::Match::Caption(kChooserCaption),
                  [&](ui::Window& chooser) { ChooseFile(chooser, junk); });
    // The project library tells the user through its notify object.
    CDelOpenDadorer(&host, 0);
    driver.Verify();
  }
  EXPECT_FALSE(g_pSession->IsOpen());
  EXPECT_EQ(Binding(), "");
  EXPECT_EQ(zeztest::ReadWholeFile(junk), "this is not a project file\r\n");
}

// A server locator: "[" description "] " name; a path has no "]".
TEST_F(OpeningFlowTest, LocatorsSplitIntoServerAndName) {
  struct Case {
    const char* locator;
    bool server;
    const char* description;
    const char* name;
  };
  const Case cases[] = {
      {"[Main server] Accounts", true, "Main server", "Accounts"},
      {"[Wine server] Beta", true, "Wine server", "Beta"},
      {"[S] Name with ] bracket", true, "S", "Name with ] bracket"},
      {"[S]X", true, "S", ""},  // the character after "]" is always skipped
      {"[S]", true, "S", ""},
      {"[] P", true, "", "P"},
      {"C:\\Work\\Accounts.cvp", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string description = "untouched", name = "untouched";
    EXPECT_EQ(ParseServerLocator(c.locator, description, name), c.server) << c.locator;
    if (c.server) {
      EXPECT_EQ(description, c.description) << c.locator;
      EXPECT_EQ(name, c.name) << c.locator;
    }
  }
}

// The chooser's texts: the label up to its first backslash.
TEST_F(OpeningFlowTest, ChooserTitleAndFilter) {
  EXPECT_EQ(DadorerFileDialogTitle(""), "Select a Corvid Dadorer file for ");
  EXPECT_EQ(DadorerFileDialogTitle("Demo\\Sub"), "Select a Corvid Dadorer file for Demo");
  EXPECT_EQ(DadorerFileDialogFilter(), "Corvid project files (*.cvp)|*.cvp||");
}

// A project just created logs on as its creator, without Log On; with no
// user at all it is deleted and the session stays as it was.
TEST_F(OpeningFlowTest, CreatedProjectNeedsNoLogOn) {
  ui::Driver driver;  // no window
  auto* created =
      new ScmDadorer(nullptr, "Fresh", work, "Fresh.cvp", folder + "\\", "Builder", "pw1", 0, 0, 0);
  RememberIdentity();
  EstablishSession(created, true);
  driver.Verify();
  ASSERT_EQ(OpenProject(), created);
  EXPECT_EQ(g_pSession->m_pUser->EntityName(), "Builder");
  EXPECT_EQ(LastUserName, "Builder");
  EXPECT_STRCASEEQ(Binding().c_str(), (folder + "\\Fresh.cvp").c_str());

  // Nothing to establish: the pending server record goes all the same.
  PendingServerDadorer = std::make_unique<ScmServerDadorer>();
  EstablishSession(nullptr, false);
  EXPECT_EQ(PendingServerDadorer, nullptr);
  EXPECT_EQ(OpenProject(), created);
}

}  // namespace
