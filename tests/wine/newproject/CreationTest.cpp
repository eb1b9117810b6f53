// Creating a local project through the New Dadorer dialog: the first user,
// the settings, the subproject tree on real folder trees, what a failure
// leaves, and a project file on a network share.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "../common/ChildProcess.h"
#include "NewProjectFixture.h"
#include "newproject/StepProgressWindow.h"
#include "support/FileSystemUtility.h"

namespace {

using nptest::NewProjectTest;

// The folder tree below the working folder: "A", "A\B", ... relative paths.
void MakeTree(const std::string& base, const std::vector<std::string>& folders) {
  // CreateDirectoryA makes one level at a time, so a parent has to be listed before its children:
  // "Units", then "Units\Common". A folder that exists already is accepted. The check inside
  // MakeFolder ends only MakeFolder, so after a failure the loop goes on to the next entry.
  for (const std::string& f : folders)
    nptest::MakeFolder(base + "\\" + f);
}

// Paths come back joined with "/", unlike the "\" that MakeTree takes, and the root itself is left
// out. A parent precedes its children, and siblings keep the order of Children(), so a test that
// does not care about order sorts the result first.
std::vector<std::string> TreeOf(ScmDadorer& d) {
  std::vector<std::string> paths;
  nptest::CollectTree(d.RootSubproject(), "", paths);
  return paths;
}

// The name is appended without a separator, so the folder has to end in one.
std::string OpenAgainExe() {
  return zeztest::ExeFolder() + "newproject_open_again.exe";
}

// Opens the project in a process of its own and returns what it printed.
std::string OpenInSecondProcess(const std::string& projectFile, const std::string& user,
                                const std::string& password, const std::string& outFile) {
  std::string cmd = "\"" + OpenAgainExe() + "\" \"" + projectFile + "\" \"" + user + "\" \"" +
                    password + "\" \"" + outFile + "\"";
  winetest::ChildProcess program;
  if (!program.Start(cmd, nullptr, nullptr, 0))
    return "cannot start " + OpenAgainExe();
  // Two minutes bound a hang only; what it wrote is read once nothing of
  // it runs.
  std::string left = program.Finish(120000);
  DWORD code = program.ExitCode();
  if (!left.empty())
    return "still running: " + left;
  return "exit " + std::to_string(code) + "\n" + zeztest::ReadWholeFile(outFile);
}

// Runs the dialog for "Proj" with `store` as the project folder and confirms
// it, then the user sheet for "admin".
INT_PTR CreateThroughDialog(NewDadorerDialog& dialog, ui::Driver& driver,
                            const std::string& filePath,
                            const std::function<void(ui::Window&)>& more = nullptr) {
  // The handlers are registered before DoModal, which does not return until the dialog is over.
  // They may hold filePath and `more` by reference because both outlive that call.
  driver.Expect(ui::Match::Template(IDD_NEW_DADORER), [&](ui::Window& w) {
    w.Type(IDC_NEWDAD_FILE_PATH, filePath);
    // Runs after the path is typed and before OK, the last moment at which a test can change the
    // form.
    if (more)
      more(w);
    w.Click(IDOK);
  });
  nptest::NewProjectTest::ExpectUserSheet(driver, "admin", "The Admin", "secret1");
  return dialog.DoModal();
}

TEST_F(NewProjectTest, LocalCreationEndToEnd) {
  MakeTree(work, {"Forms", "Units", "Units\\Common", "Units\\Common\\Deep", "Res"});
  // Folders that are not plain get no subproject, nor anything below them.
  nptest::MakeFolder(work + "\\Hidden");
  nptest::MakeFolder(work + "\\Hidden\\Inner");
  SetFileAttributesA((work + "\\Hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
  nptest::WriteFileText(work + "\\Proj.dpr", "program Proj; begin end.");

  NewDadorerDialog dialog(nullptr, true);
  Prefill(dialog);
  dialog.m_settings.m_strDescription = "The demo project";
  dialog.m_settings.m_nMaxASCIIDepth = 7;
  dialog.m_settings.m_nMaxBinaryDepth = 3;
  dialog.m_settings.m_bUseCompression = 0;
  dialog.m_settings.m_bUseKeywordExpansion = 1;
  dialog.m_settings.m_bWorkingFileTimeStampAtCheckOut = 1;
  dialog.m_settings.m_bUseExcludeList = 1;
  dialog.m_settings.m_strExcludeList = "*.dcu;*.~*";
  dialog.m_settings.m_strBuildCommand = "make all";
  dialog.m_settings.m_strTestCommand = "make test";
  ui::Driver driver;
  bool progressSeen = false;
  driver.Allow(ui::Match::Template(IDD_STEP_PROGRESS), [&](ui::Window& w) {
    if (!progressSeen)
      dlgtest::Shot(w, "step-progress");
    progressSeen = true;
    EXPECT_EQ(w.Caption(), "Creating Subproject...");
  });
  INT_PTR result = CreateThroughDialog(dialog, driver, store, [&](ui::Window& w) {
    w.Check(IDC_NEWDAD_FORCE_WORKDIR, true);
    w.Check(IDC_NEWDAD_FORCE_SUB_WORKDIR, true);
    w.Check(IDC_NEWDAD_AUDIT_LOG, false);
  });
  driver.Verify();
  ASSERT_EQ(result, IDOK);
  ASSERT_NE(dialog.m_pDadorer, nullptr);
  std::unique_ptr<ScmDadorer> project(dialog.m_pDadorer);
  EXPECT_TRUE(progressSeen);

  const std::string file = store + "\\Proj.cvp";
  EXPECT_TRUE(zeztest::FileExists(file));
  EXPECT_TRUE(zeztest::FolderExists(store + "\\Proj.VLT"));
  EXPECT_FALSE(zeztest::FileExists(file + ".cvnew"));
  EXPECT_TRUE(lstrcmpiA(project->DadorerFullPath().c_str(), file.c_str()) == 0)
      << project->DadorerFullPath();
  EXPECT_EQ(project->EntityName(), "Proj");
  // The first user: the administrator of the sheet, with its full name.
  ScmUser* admin = project->GetFirstUser(1);
  ASSERT_NE(admin, nullptr);
  EXPECT_EQ(admin->EntityName(), "admin");
  EXPECT_EQ(admin->MailName(), "The Admin");
  EXPECT_EQ(project->Users().size(), 1u);
  // The project's settings.
  EXPECT_TRUE(project->UseSecurity());
  EXPECT_FALSE(project->AuditLogOn());
  EXPECT_EQ(project->MaxASCIIDepth(), 7u);
  EXPECT_EQ(project->MaxBinaryDepth(), 3u);
  EXPECT_FALSE(project->UseCompression());
  EXPECT_TRUE(project->UseKeywordExpansion());
  EXPECT_TRUE(project->WorkingFileTimeStampAtCheckOut());
  EXPECT_EQ(project->Description(), "The demo project");
  // The root subproject's settings.
  ScmSubproject* top = project->RootSubproject();
  EXPECT_EQ(top->ForceDefaultWorkDir(), 1);
  EXPECT_EQ(top->BuildCommand(), "make all");
  EXPECT_EQ(top->TestCommand(), "make test");
  EXPECT_TRUE(top->UseExcludeList());
  EXPECT_EQ(top->ExcludeList(), "*.dcu;*.~*");
  // The tree mirrors the plain folders.
  std::vector<std::string> tree = TreeOf(*project);
  std::sort(tree.begin(), tree.end());
  EXPECT_EQ(tree, (std::vector<std::string>{"Forms", "Res", "Units", "Units/Common",
                                            "Units/Common/Deep"}));
  ScmSubproject* deep = top->FindChild("Units", 0)->FindChild("Common", 0)->FindChild("Deep", 0);
  ASSERT_NE(deep, nullptr);
  EXPECT_TRUE(lstrcmpiA(deep->WorkingDir().c_str(), (work + "\\Units\\Common\\Deep\\").c_str()) ==
              0)
      << deep->WorkingDir();
  EXPECT_EQ(deep->ForceDefaultWorkDir(), 1);
  // The list given under Advanced is the root's alone; the subprojects of
  // the folders below keep none of their own and so are covered by it.
  EXPECT_FALSE(deep->UseExcludeList());
  EXPECT_EQ(deep->ExcludeList(), "");
  EXPECT_EQ(deep->AppliedExcludeList(), "*.dcu;*.~*");
  EXPECT_EQ(top->FindChild("Forms", 0)->AppliedExcludeList(), "*.dcu;*.~*");
  project.reset();

  // Another process opens it and sees the same.
  std::string seen = OpenInSecondProcess(file, "admin", "secret1", root + "\\seen.txt");
  EXPECT_EQ(seen,
            "exit 0\nname Proj\nuser admin The Admin admin\nsecurity 1\n"
            "Forms\nRes\nUnits\nUnits/Common\nUnits/Common/Deep\n");
}

TEST_F(NewProjectTest, SubprojectsAreMadeLastListedFirstAndDepthFirst) {
  MakeTree(work, {"One", "One\\Inner", "Two", "Three"});
  // The order in which the system lists folders is not fixed, so the test asks for the listing
  // instead of writing an order down.
  std::vector<std::string> listed = TheFileSystemUtility().ListSubfolders(work, false);
  ASSERT_EQ(listed.size(), 3u);
  NewDadorerDialog dialog(nullptr, true);
  Prefill(dialog);
  ui::Driver driver;
  std::vector<std::string> lines;
  driver.Allow(ui::Match::Template(IDD_STEP_PROGRESS));
  ASSERT_EQ(CreateThroughDialog(dialog, driver, store), IDOK);
  driver.Verify();
  std::unique_ptr<ScmDadorer> project(dialog.m_pDadorer);
  // The order of creation is the order of the ids.
  std::vector<std::pair<std::int64_t, std::string>> made;
  // Two levels are enough, since only "One" has a subfolder and nothing lies below that.
  for (ScmSubproject* s : project->RootSubproject()->Children()) {
    made.push_back({s->Id(), s->EntityName()});
    for (ScmSubproject* c : s->Children())
      made.push_back({c->Id(), s->EntityName() + "/" + c->EntityName()});
  }
  // Pairs compare by their first member, so this sorts by id.
  std::sort(made.begin(), made.end());
  std::vector<std::string> expected;
  // Walks the listing backwards; the decrement inside the condition keeps the unsigned index from
  // wrapping below 0. A listing of One, Three, Two gives Two, Three, One, One/Inner: a folder's
  // subtree is finished before the next sibling starts.
  for (size_t i = listed.size(); i-- > 0;) {
    expected.push_back(listed[i]);
    if (listed[i] == "One")
      expected.push_back("One/Inner");
  }
  std::vector<std::string> order;
  for (auto& m : made)
    order.push_back(m.second);
  EXPECT_EQ(order, expected);
}

TEST_F(NewProjectTest, NoSubfoldersNoWindowAndTheOptionOff) {
  // The run without folders has to come first, because both rounds share the working folder and
  // "Sub" stays in it. The file names differ because both projects land in the same store.
  for (bool withFolders : {false, true}) {
    SCOPED_TRACE(withFolders);
    std::string file = withFolders ? "Off" : "Bare";
    if (withFolders)
      MakeTree(work, {"Sub"});
    NewDadorerDialog dialog(nullptr, true);
    Prefill(dialog, file);
    ui::Driver driver;  // no progress window is allowed
    ASSERT_EQ(CreateThroughDialog(dialog, driver, store,
                                  [&](ui::Window& w) {
                                    // A click toggles the box, which is on unless a test touches
                                    // it, so this turns the option off while there is a folder it
                                    // could have used.
                                    if (withFolders)
                                      w.Click(IDC_NEWDAD_CREATE_SUBPROJECTS);
                                  }),
              IDOK);
    driver.Verify();
    std::unique_ptr<ScmDadorer> project(dialog.m_pDadorer);
    EXPECT_TRUE(TreeOf(*project).empty());
  }
}

TEST_F(NewProjectTest, CancelledDialogOrUserSheetMakesNothing) {
  for (bool atSheet : {false, true}) {
    SCOPED_TRACE(atSheet);
    NewDadorerDialog dialog(nullptr, true);
    Prefill(dialog);
    ui::Driver driver;
    driver.Expect(ui::Match::Template(IDD_NEW_DADORER), [&](ui::Window& w) {
      w.Type(IDC_NEWDAD_FILE_PATH, store);
      w.Click(atSheet ? IDOK : IDCANCEL);
    });
    // Expected only in the round that gets as far as the sheet; in the other one the expectation
    // would stay unmet.
    if (atSheet)
      driver.Expect(ui::Match::Caption("New User"), [](ui::Window& s) { s.Click(IDCANCEL); });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    driver.Verify();
    EXPECT_EQ(dialog.m_pDadorer, nullptr);
    // Neither the file nor the vault folder may exist, so nothing may be written before the user
    // sheet is confirmed.
    EXPECT_FALSE(zeztest::FileExists(store + "\\Proj.cvp"));
    EXPECT_FALSE(zeztest::FolderExists(store + "\\Proj.VLT"));
  }
}

TEST_F(NewProjectTest, AFailedCreationLeavesNothingThatBlocksASecondTry) {
  // The file the project is built in is held by another program: the
  // project library cannot make it, after the vault folder was made. A
  // vault folder the user had already (empty, so the dialog accepts it)
  // stays; one the creation made goes. The dialog comes back as the user
  // left it, and OK there is the second try.
  const std::string building = store + "\\Proj.cvp.cvnew";
  const std::string vault = store + "\\Proj.VLT";
  int ran = 0;
  for (bool userHadVault : {false, true}) {
    SCOPED_TRACE(userHadVault);
    if (userHadVault)
      nptest::MakeFolder(vault);
    // Share mode 0 refuses every further open of the file while this handle lives, even from the
    // same process.
    HANDLE held = CreateFileA(building.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    NewDadorerDialog dialog(nullptr, true);
    Prefill(dialog);
    ui::Driver driver;
    driver.Allow(ui::Match::Template(IDD_STEP_PROGRESS));
    bool shown = false, again = false;
    driver.Expect(ui::Match::Template(IDD_NEW_DADORER), [&](ui::Window& w) {
      w.Type(IDC_NEWDAD_FILE_PATH, store);
      w.Check(IDC_NEWDAD_AUDIT_LOG, false);
      w.Click(IDOK);
    });
    NewProjectTest::ExpectUserSheet(driver, "admin", "The Admin", "secret1");
    // The project library reports it through the notification object.
    driver.Expect(ui::Match::Box("Unable to open the project file").WithIcon(ui::BoxIcon::Stop),
                  [&](ui::Window& box) {
                    shown = true;
                    box.Answer(IDOK);
                    // The dialog's return is registered from inside the box's handler, so it is
                    // expected only after the failure has been reported.
                    driver.Expect(ui::Match::Template(IDD_NEW_DADORER), [&](ui::Window& w) {
                      again = true;
                      EXPECT_FALSE(zeztest::FileExists(store + "\\Proj.cvp"));
                      // Without a vault folder of the user's, the one the creation made must be
                      // gone; with one, it must still be there.
                      EXPECT_EQ(zeztest::FolderExists(vault), userHadVault);
                      EXPECT_EQ(w.Text(IDC_NEWDAD_NAME), "Proj");
                      EXPECT_EQ(w.Text(IDC_NEWDAD_FILE_NAME), "Proj.cvp");
                      // The path was typed without the trailing backslash and comes back with it.
                      EXPECT_EQ(w.Text(IDC_NEWDAD_FILE_PATH), store + "\\");
                      EXPECT_FALSE(w.Checked(IDC_NEWDAD_AUDIT_LOG));
                      EXPECT_TRUE(w.Checked(IDC_NEWDAD_LOCAL));
                      EXPECT_TRUE(w.Enabled(IDC_NEWDAD_FILE_PATH));
                      // Released before OK is clicked, or the second try would fail like the
                      // first. Clearing the variable keeps the cleanup after the dialog from
                      // closing the handle twice.
                      CloseHandle(held);
                      held = nullptr;
                      NewProjectTest::ExpectUserSheet(driver, "admin", "The Admin", "secret1");
                      w.Click(IDOK);
                    });
                  });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    driver.Verify();
    // Reached with an open handle only if the dialog did not come back and its handler never ran.
    if (held)
      CloseHandle(held);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(again);
    std::unique_ptr<ScmDadorer> project(dialog.m_pDadorer);
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->GetFirstUser(1)->EntityName(), "admin");
    EXPECT_FALSE(project->AuditLogOn());
    EXPECT_FALSE(zeztest::FileExists(building));
    // The project is closed before its files are deleted. The next round needs an empty store,
    // because this one leaves a finished Proj.cvp there.
    project.reset();
    zeztest::RemoveTree(store);
    nptest::MakeFolder(store);
    ++ran;
  }
  EXPECT_EQ(ran, 2);
}

TEST_F(NewProjectTest, AFolderTreeDeeperThanTheLimitStopsAtLevel32) {
  std::string path = work;
  // Each folder is named after its level, which the loop below uses to check the chain. Short
  // names matter because CreateDirectoryA limits the path length: 40 levels add only 111
  // characters.
  for (int level = 1; level <= 40; ++level) {
    path += "\\" + std::to_string(level);
    nptest::MakeFolder(path);
  }
  NewDadorerDialog dialog(nullptr, true);
  Prefill(dialog);
  ui::Driver driver;
  driver.Allow(ui::Match::Template(IDD_STEP_PROGRESS));
  driver.ExpectMessageBox("Maximum nesting depth reached.", IDOK);
  // The limit cuts the tree short but does not fail the creation, so the dialog still ends with
  // IDOK.
  ASSERT_EQ(CreateThroughDialog(dialog, driver, store), IDOK);
  driver.Verify();
  std::unique_ptr<ScmDadorer> project(dialog.m_pDadorer);
  // The root is level 1; levels 2 to 32 are the folders 1 to 31.
  int depth = 1;
  ScmSubproject* s = project->RootSubproject();
  // Follows the single chain down to the subproject without children. Folder "1" is at depth 2 and
  // folder "31" at depth 32; folders "32" to "40" get no subproject.
  while (true) {
    std::vector<ScmSubproject*> kids = s->Children();
    if (kids.empty())
      break;
    ASSERT_EQ(kids.size(), 1u);
    s = kids.front();
    ++depth;
    EXPECT_EQ(s->EntityName(), std::to_string(depth - 1));
  }
  EXPECT_EQ(depth, 32);
}

TEST_F(NewProjectTest, CancelHalfWayThroughTwoThousandFolders) {
  // 40 folders of 49 each: 2,000 in all.
  for (int i = 0; i < 40; ++i) {
    std::string top = work + "\\T" + std::to_string(i);
    nptest::MakeFolder(top);
    for (int j = 0; j < 49; ++j)
      nptest::MakeFolder(top + "\\S" + std::to_string(j));
  }
  ASSERT_EQ(TheFileSystemUtility().CountSubfolders(work, true), 2000u);
  NewDadorerDialog dialog(nullptr, true);
  Prefill(dialog);
  ui::Driver driver;
  driver.SetTimeouts(300000, 10000);
  // Written by the window's handler and read by the user thread below, hence atomic.
  std::atomic<HWND> window{nullptr};
  driver.Allow(ui::Match::Template(IDD_STEP_PROGRESS), [&](ui::Window& w) { window = w.Handle(); });
  // A user who watches the bar and presses Cancel when it is half full.
  std::atomic<bool> stop{false};
  std::atomic<int> positionAtCancel{-1};
  // A thread of its own is needed because DoModal keeps the test's thread busy until the creation
  // is over.
  std::thread user([&] {
    while (!stop) {
      HWND w = window;
      DWORD_PTR position = 0;
      // Until the window and its bar exist, the call fails and the loop tries again. The timeout
      // bounds each question to the bar, so the thread cannot hang in it and the join below comes
      // to an end.
      if (w &&
          SendMessageTimeoutA(FindWindowExA(w, nullptr, PROGRESS_CLASSA, nullptr), PBM_GETPOS, 0, 0,
                              SMTO_ABORTIFHUNG, 5000, &position) &&
          position >= 1000) {
        // Recorded before the click is posted. Posting returns at once, so the creation can move
        // on a little before it sees the click.
        positionAtCancel = static_cast<int>(position);
        PostMessageA(GetDlgItem(w, IDCANCEL), BM_CLICK, 0, 0);
        return;
      }
      Sleep(20);
    }
  });
  INT_PTR result = CreateThroughDialog(dialog, driver, store);
  // Ends the thread when the bar never got to 1000; without it the join would wait forever.
  stop = true;
  user.join();
  driver.Verify();
  ASSERT_EQ(result, IDOK);  // handed over all the same
  std::unique_ptr<ScmDadorer> project(dialog.m_pDadorer);
  size_t made = TreeOf(*project).size();
  // Must stop the test here: the position is still -1 if Cancel was never pressed, and the casts
  // below would turn that into a huge number.
  ASSERT_GE(positionAtCancel.load(), 1000);
  EXPECT_GE(made, static_cast<size_t>(positionAtCancel.load()));
  // The margin of 2 covers the steps made between reading the bar and handling the click. A
  // position of 1000 allows 1000 to 1002 subprojects.
  EXPECT_LE(made, static_cast<size_t>(positionAtCancel.load()) + 2);
  EXPECT_LT(made, 2000u);
}

TEST_F(NewProjectTest, TheProjectFolderBelowTheWorkingFolderEndsItsLevel) {
  MakeTree(work, {"Alpha", "Beta", "Gamma", "Delta"});
  const std::string projectFolder = work + "\\Beta";
  // Which siblings are reached depends on the listing order, so it is read from the system, as in
  // the test of the creation order.
  std::vector<std::string> listed = TheFileSystemUtility().ListSubfolders(work, false);
  ASSERT_EQ(listed.size(), 4u);
  NewDadorerDialog dialog(nullptr, true);
  Prefill(dialog);
  ui::Driver driver;
  driver.Allow(ui::Match::Template(IDD_STEP_PROGRESS));
  bool shown = false;
  driver.Expect(ui::Match::Box("Working directory can't contain project files.")
                    .WithIcon(ui::BoxIcon::Exclamation),
                [&](ui::Window& box) {
                  shown = true;
                  // The match names only the sentence; the full text, with the offending folder on
                  // its first line, is checked here.
                  EXPECT_EQ(box.MessageText(),
                            projectFolder + "\nWorking directory can't contain project files.");
                  box.Answer(IDOK);
                });
  // The refused folder does not fail the creation: the project is made with the subprojects
  // reached so far.
  ASSERT_EQ(CreateThroughDialog(dialog, driver, projectFolder), IDOK);
  driver.Verify();
  EXPECT_TRUE(shown);
  std::unique_ptr<ScmDadorer> project(dialog.m_pDadorer);
  // Only the folders listed after the project's folder were reached.
  std::vector<std::string> expected;
  // Walks from the last listed folder and stops at "Beta" without adding it. A listing of Alpha,
  // Beta, Delta, Gamma gives Gamma and Delta, and Alpha is never reached.
  for (size_t i = listed.size(); i-- > 0 && listed[i] != "Beta";)
    expected.push_back(listed[i]);
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> tree = TreeOf(*project);
  std::sort(tree.begin(), tree.end());
  EXPECT_EQ(tree, expected);
}

TEST_F(NewProjectTest, TheVaultBelowASubprojectEndsItsLevel) {
  // A subproject whose working folder is the project's own folder: its
  // subfolders include the vault.
  ScmDadorer project(nullptr, "Proj", work, "Proj.cvp", store + "\\", "admin", "secret1", 0, 0, 0);
  ScmUser* admin = project.CurrentUser();
  ScmSubproject* holder = project.AddSubproject(nullptr, admin, project.RootSubproject(), "Store",
                                                store, 0, "", "", 0, "");
  ASSERT_NE(holder, nullptr);
  NewDadorerDialog dialog(nullptr, true);
  ui::Driver driver;
  driver.Allow(ui::Match::Template(IDD_STEP_PROGRESS));
  bool shown = false;
  const std::string message =
      "Working directory can't be the same directory as the project vault directory.";
  driver.Expect(ui::Match::Box(message).WithIcon(ui::BoxIcon::Exclamation), [&](ui::Window& box) {
    shown = true;
    EXPECT_EQ(box.MessageText(), store + "\\Proj.VLT\n" + message);
    box.Answer(IDOK);
  });
  // Called directly on the holder, so only the level below the store folder is walked. The vault
  // found there ends it before any child is made.
  dialog.BuildSubprojectTree(holder, nullptr, admin);
  driver.Verify();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(holder->Children().empty());
}

TEST_F(NewProjectTest, AProjectFileOnANetworkShare) {
  // The test's CMake maps \\CORVIDFS\SHARE to a folder of the build tree.
  const std::string share = "\\\\CORVIDFS\\SHARE";
  ASSERT_TRUE(zeztest::FolderExists(share)) << "the network share is not mapped";
  // The process id keeps runs apart on the shared folder, and the space makes the path depend on
  // correct quoting.
  const std::string folder = share + "\\Projects " + std::to_string(GetCurrentProcessId());
  // Clears what an earlier run with the same process id may have left; the folder has to be
  // missing for the question below to come up.
  zeztest::RemoveTree(folder);
  MakeTree(work, {"Units"});
  NewDadorerDialog dialog(nullptr, true);
  Prefill(dialog);
  ui::Driver driver;
  driver.Allow(ui::Match::Template(IDD_STEP_PROGRESS));
  // The missing folder on the share is made on request.
  driver.ExpectMessageBox("Dadorer directory doesn't exist. Do you want to create it?", IDYES);
  INT_PTR result = CreateThroughDialog(dialog, driver, folder);
  driver.Verify();
  ASSERT_EQ(result, IDOK);
  std::unique_ptr<ScmDadorer> project(dialog.m_pDadorer);
  EXPECT_EQ(project->DadorerFullPath(), folder + "\\Proj.cvp");
  EXPECT_EQ(TreeOf(*project), std::vector<std::string>{"Units"});
  // Closed before the second process opens the file and before the folder is removed.
  project.reset();
  std::string seen =
      OpenInSecondProcess(folder + "\\Proj.cvp", "admin", "secret1", root + "\\seen.txt");
  EXPECT_EQ(seen, "exit 0\nname Proj\nuser admin The Admin admin\nsecurity 1\nUnits\n");
  // This folder lies outside `root`, so TearDown would not remove it.
  zeztest::RemoveTree(folder);
}

}  // namespace
