// The workstation's window on a project file, driven as a user would: open
// through Log On, the columns after another user's check-in and lock, the
// filter and the order, check-in and lock from the window, history and diff
// of a file with three revisions, restore and check-out by label, lock break
// by an administrator and its refusal to a member, users and the audit log.
#include <gtest/gtest.h>

#include <dadorer/Dadorer.h>
#include <dadorer/ScmTesting.h>

#include <regex>

#include "../zezirovo/TestSupport.h"
#include "ProjectSetup.h"
#include "WorkstationFixture.h"
#include "res/fileops_res.h"
#include "session/Globals.h"

namespace {

using namespace wstest;

class LocalWorkstation : public ::testing::Test {
 protected:
  void SetUp() override {
    dadorer::testing::SetPasswordHashIterations(1000);
    folder = zeztest::MakeTempFolder("ws local");
    CreateDirectoryA((folder + "\\work").c_str(), nullptr);
    cvp = folder + "\\Shop.cvp";
    ScmDadorer d(nullptr, "Shop", folder + "\\work", "Shop.cvp", folder + "\\", "Admin", "adminpw",
                 1, 0, 0);
    team.Fill(d);
    CredentialCache.Clear();
    LastUserName.clear();
  }
  void TearDown() override { zeztest::RemoveTree(folder); }

  // The project as another process of Bob's sees it.
  std::unique_ptr<ScmDadorer> AsBob() {
    auto bob = std::make_unique<ScmDadorer>(nullptr, cvp);
    bob->Login(nullptr, "Bob", "bobpw");
    return bob;
  }

  std::string folder, cvp;
  TeamProject team;
};

TEST_F(LocalWorkstation, OpensThroughLogOnAndShowsAnotherUsersWork) {
  ui::Driver driver;
  WorkstationWindow window;
  ASSERT_TRUE(ShowAndOpen(driver, window, cvp, "Admin", "adminpw"));
  // Work on several files shows its progress.
  driver.Allow(ui::Match::Template(IDD_PROGRESS_WINDOW));
  EXPECT_EQ(ui::Window(window.Handle()).Caption(), std::string(kWorkstationTitle) + " - " + cvp);
  EXPECT_EQ(ui::Window(window.Handle()).TreePaths(IDC_SUBPROJECT_TREE),
            (std::vector<std::string>{"Shop", "Shop\\Sub"}));
  std::vector<std::string> names;
  for (const auto& row : Table(window))
    names.push_back(row[kColName]);
  EXPECT_EQ(names, (std::vector<std::string>{"History.pas", "Unit1.dfm", "Unit1.pas", "Unit2.pas",
                                             "Unit3.pas"}));
  EXPECT_EQ(RowNamed(window, "History.pas")[kColRevision], "3");
  EXPECT_EQ(window.StatusText(),
            "5 files shown of 5; 0 changed, 0 locked.    User: Admin (administrator)");
  EXPECT_EQ(RowNamed(window, "Unit3.pas")[kColState], "unchanged");

  // Meanwhile: Bob's lock and check-in, and the user's own changes on disk.
  {
    auto bob = AsBob();
    BobWorks(*bob, folder + "\\bob-Unit2.pas");
  }
  WriteFile(team.work + "Unit3.pas", "unit Unit3;\n// mine\nend.\n");
  DeleteFileA((team.work + "Unit1.dfm").c_str());
  WriteFile(team.work + "Notes.txt", "to do\n");
  window.Refresh();
  ASSERT_TRUE(WaitListed(driver, window));
  Shot(window.Handle(), "main");

  std::vector<std::string> unit1 = RowNamed(window, "Unit1.pas");
  ASSERT_FALSE(unit1.empty());
  EXPECT_EQ(unit1[kColLockHolder], "Bob");
  EXPECT_TRUE(std::regex_match(unit1[kColLockAge], std::regex("[0-9]+ (s|min)")))
      << unit1[kColLockAge];
  std::vector<std::string> unit2 = RowNamed(window, "Unit2.pas");
  ASSERT_FALSE(unit2.empty());
  EXPECT_EQ(unit2[kColRevision], "2");
  EXPECT_EQ(unit2[kColLastUser], "Bob");
  EXPECT_EQ(unit2[kColComment], "Bob's fix");
  EXPECT_EQ(unit2[kColLockHolder], "");
  EXPECT_TRUE(std::regex_match(unit2[kColLastTime],
                               std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}")))
      << unit2[kColLastTime];
  EXPECT_EQ(unit2[kColState], "older revision");
  EXPECT_EQ(RowNamed(window, "Unit3.pas")[kColState], "changed");
  EXPECT_EQ(RowNamed(window, "Unit3.pas")[kColLastUser], "Admin");
  EXPECT_EQ(RowNamed(window, "Unit1.dfm")[kColState], "missing");
  std::vector<std::string> notes = RowNamed(window, "Notes.txt");
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes[kColState], "not in the project");
  EXPECT_EQ(notes[kColRevision], "");

  // The filters and the order.
  auto shownNames = [&] {
    std::string all;
    for (const auto& row : Table(window))
      all += row[kColName] + " ";
    return all;
  };
  window.SetFilter(FileFilter::Changed);
  EXPECT_EQ(shownNames(), "Notes.txt Unit1.dfm Unit3.pas ");
  window.SetFilter(FileFilter::Locked);
  EXPECT_EQ(shownNames(), "Unit1.pas ");
  Shot(window.Handle(), "main-locked");
  window.SetFilter(FileFilter::All);
  window.SortBy(kColRevision);
  window.SortBy(kColRevision);  // again: newest revision first
  EXPECT_EQ(Table(window)[0][kColName], "History.pas");
  window.SortBy(kColLastUser);
  EXPECT_EQ(Table(window).back()[kColName], "Unit2.pas");  // "Bob" after the empty and "Admin"
  window.SortBy(kColName);

  // Locking a file Bob holds is refused, naming him and how long he holds it.
  window.SelectFiles({"Unit1.pas"});
  driver.Expect(ui::Match::Box("Unit1.pas is locked by Bob (held "),
                [](ui::Window& w) { w.Answer(IDOK); });
  Command(window, IDM_LOCK);
  driver.Verify();

  // Check in the changed unit and add the new file, with one comment.
  window.SelectFiles({"Unit3.pas", "Notes.txt"});
  driver.Expect(ui::Match::Template(IDD_WS_TEXT), [&](ui::Window& w) {
    EXPECT_EQ(w.Text(IDC_WS_PROMPT), "Comment for the 2 files to check in:");
    Shot(w.Handle(), "check-in");
    w.Type(IDC_WS_TEXT, "tidy up");
    w.Click(IDOK);
  });
  Command(window, IDM_CHECK_IN);
  driver.Verify();
  ASSERT_TRUE(WaitListed(driver, window));
  EXPECT_EQ(RowNamed(window, "Unit3.pas")[kColRevision], "2");
  EXPECT_EQ(RowNamed(window, "Unit3.pas")[kColState], "unchanged");
  EXPECT_EQ(RowNamed(window, "Unit3.pas")[kColComment], "tidy up");
  EXPECT_EQ(RowNamed(window, "Notes.txt")[kColRevision], "1");
  EXPECT_EQ(RowNamed(window, "Notes.txt")[kColState], "unchanged");

  // Lock and unlock one's own.
  window.SelectFiles({"Unit3.pas"});
  Command(window, IDM_LOCK);
  ASSERT_TRUE(WaitListed(driver, window));
  EXPECT_EQ(RowNamed(window, "Unit3.pas")[kColLockHolder], "Admin");
  Command(window, IDM_UNLOCK);
  ASSERT_TRUE(WaitListed(driver, window));
  EXPECT_EQ(RowNamed(window, "Unit3.pas")[kColLockHolder], "");

  // The subproject's own files.
  ui::Window(window.Handle()).SelectTreePath(IDC_SUBPROJECT_TREE, "Shop\\Sub");
  ASSERT_TRUE(WaitListed(driver, window));
  ASSERT_EQ(Table(window).size(), 1u);
  EXPECT_EQ(Table(window)[0][kColName], "Tools.pas");
  window.SetShowBelow(true);
  ui::Window(window.Handle()).SelectTreePath(IDC_SUBPROJECT_TREE, "Shop");
  ASSERT_TRUE(WaitListed(driver, window));
  EXPECT_FALSE(RowNamed(window, "Sub\\Tools.pas").empty());
}

TEST_F(LocalWorkstation, HistoryDiffRestoreAndCheckOutByLabel) {
  ui::Driver driver;
  WorkstationWindow window;
  ASSERT_TRUE(ShowAndOpen(driver, window, cvp, "Admin", "adminpw"));
  // Work on several files shows its progress.
  driver.Allow(ui::Match::Template(IDD_PROGRESS_WINDOW));
  const std::string path = team.work + "History.pas";

  window.SelectFiles({"History.pas"});
  driver.Expect(ui::Match::Template(IDD_WS_HISTORY), [&](ui::Window& w) {
    EXPECT_EQ(w.Caption(), "History of History.pas");
    HWND list = w.Item(IDC_WS_REVISIONS);
    auto rows = ListRows(list, 5);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], "3");
    EXPECT_EQ(rows[0][1], "Admin");
    EXPECT_EQ(rows[0][3], "three");
    EXPECT_EQ(rows[1][3], "two");
    EXPECT_EQ(rows[2][3], "one");
    EXPECT_EQ(rows[2][4], "v1");
    Shot(w.Handle(), "history");

    // Revisions 1 and 3 side by side.
    lv::Select(list, 0);
    lv::Select(list, 2);
    EXPECT_TRUE(w.Enabled(IDC_WS_DIFF));
    EXPECT_FALSE(w.Enabled(IDC_WS_RESTORE));
    driver.Expect(ui::Match::Template(IDD_WS_DIFF), [&](ui::Window& d) {
      EXPECT_EQ(d.Text(IDC_WS_DIFF_TITLE),
                "History.pas: revision 1 and revision 3    (2 lines differ)");
      auto lines = ListRows(d.Item(IDC_WS_DIFF_LINES), 5);
      std::vector<std::vector<std::string>> expected = {{"", "1", "a", "1", "a"},
                                                        {"~", "2", "b", "2", "B"},
                                                        {"", "3", "c", "3", "c"},
                                                        {"+", "", "", "4", "d"}};
      EXPECT_EQ(lines, expected);
      Shot(d.Handle(), "diff");
      d.Click(IDCANCEL);
    });
    w.Click(IDC_WS_DIFF);

    // Revision 1 back into the working folder.
    lv::Select(list, -1, false);
    lv::Select(list, 2);
    driver.ExpectMessageBox("Revision 1 of History.pas is in the working folder", IDOK);
    w.Click(IDC_WS_RESTORE);
    // The working file against the newest revision now.
    lv::Select(list, -1, false);
    lv::Select(list, 0);
    driver.Expect(ui::Match::Template(IDD_WS_DIFF), [&](ui::Window& d) {
      EXPECT_EQ(d.Text(IDC_WS_DIFF_TITLE),
                "History.pas: revision 3 and the working file    (2 lines differ)");
      d.Click(IDCANCEL);
    });
    w.Click(IDC_WS_DIFF);
    w.Click(IDCANCEL);
  });
  Command(window, IDM_HISTORY);
  driver.Verify();
  EXPECT_EQ(ReadFile(path), "a\nb\nc\n");
  ASSERT_TRUE(WaitListed(driver, window));
  EXPECT_EQ(RowNamed(window, "History.pas")[kColState], "older revision");

  // The newest revision, then the one labelled "v1".
  driver.Expect(ui::Match::Template(IDD_WS_CHECKOUT), [&](ui::Window& w) {
    EXPECT_TRUE(w.Checked(IDC_WS_TIP));
    EXPECT_FALSE(w.Enabled(IDC_WS_LABEL));
    w.Click(IDOK);
  });
  Command(window, IDM_CHECK_OUT);
  driver.Verify();
  EXPECT_EQ(ReadFile(path), "a\nB\nc\nd\n");

  window.SelectFiles({"History.pas", "Unit2.pas"});
  driver.Expect(ui::Match::Template(IDD_WS_CHECKOUT), [&](ui::Window& w) {
    w.Click(IDC_WS_BY_LABEL);
    driver.ExpectMessageBox("Type the label", IDOK);
    w.Click(IDOK);  // no label typed yet: refused, the dialog stays
    w.Type(IDC_WS_LABEL, "v1");
    Shot(w.Handle(), "check-out");
    w.Click(IDOK);
  });
  driver.ExpectMessageBox("Unit2.pas has no revision labelled \"v1\"", IDOK);
  Command(window, IDM_CHECK_OUT);
  driver.Verify();
  EXPECT_EQ(ReadFile(path), "a\nb\nc\n");
}

TEST_F(LocalWorkstation, OnlyAnAdministratorBreaksALockAndTheReasonIsAudited) {
  {
    auto bob = AsBob();
    BobWorks(*bob, folder + "\\bob-Unit2.pas");
  }
  {
    // A member sees the lock but may not break it.
    ui::Driver driver;
    WorkstationWindow window;
    {
      ScmDadorer admin(nullptr, cvp);
      admin.Login(nullptr, "Admin", "adminpw");
      ASSERT_TRUE(admin.RootSubproject()
                      ->FindFileByName("Unit3.pas")
                      ->LockForUser(nullptr, admin.CurrentUser(), 0, "", 1));
    }
    ASSERT_TRUE(ShowAndOpen(driver, window, cvp, "Bob", "bobpw"));
    EXPECT_EQ(RowNamed(window, "Unit3.pas")[kColLockHolder], "Admin");
    window.SelectFiles({"Unit3.pas"});
    driver.ExpectMessageBox("Only an administrator can break a lock", IDOK);
    Command(window, IDM_BREAK_LOCK);
    driver.ExpectMessageBox("Only an administrator can manage the project's users", IDOK);
    Command(window, IDM_USERS);
    driver.Verify();
    window.Refresh();
    ASSERT_TRUE(WaitListed(driver, window));
    EXPECT_EQ(RowNamed(window, "Unit3.pas")[kColLockHolder], "Admin");
  }

  CredentialCache.Clear();
  LastUserName.clear();
  ui::Driver driver;
  WorkstationWindow window;
  ASSERT_TRUE(ShowAndOpen(driver, window, cvp, "Admin", "adminpw"));
  window.SelectFiles({"Unit1.pas"});
  driver.Expect(ui::Match::Template(IDD_WS_TEXT), [&](ui::Window& w) {
    EXPECT_EQ(w.Caption(), "Break Lock");
    EXPECT_NE(w.Text(IDC_WS_PROMPT).find("Unit1.pas is locked by Bob (held "), std::string::npos)
        << w.Text(IDC_WS_PROMPT);
    driver.ExpectMessageBox("Type the reason", IDOK);
    w.Click(IDOK);  // a reason is required
    w.Type(IDC_WS_TEXT, "Bob is away this week");
    Shot(w.Handle(), "break-lock");
    w.Click(IDOK);
  });
  Command(window, IDM_BREAK_LOCK);
  driver.Verify();
  ASSERT_TRUE(WaitListed(driver, window));
  EXPECT_EQ(RowNamed(window, "Unit1.pas")[kColLockHolder], "");

  // The audit log, newest first, narrowed to the break.
  driver.Expect(ui::Match::Template(IDD_WS_AUDIT), [&](ui::Window& w) {
    auto all = ListRows(w.Item(IDC_WS_AUDIT_LIST), 5);
    ASSERT_GT(all.size(), 1u);
    w.Type(IDC_WS_AUDIT_FILTER, "away this week");
    auto rows = ListRows(w.Item(IDC_WS_AUDIT_LIST), 5);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1], "Admin");
    EXPECT_NE(rows[0][3].find("Unit1.pas"), std::string::npos) << rows[0][3];
    EXPECT_NE(rows[0][4].find("Bob is away this week"), std::string::npos) << rows[0][4];
    w.Type(IDC_WS_AUDIT_FILTER, "");
    Shot(w.Handle(), "audit");
    w.Click(IDCANCEL);
  });
  Command(window, IDM_AUDIT);
  driver.Verify();

  // Users: a new administrator, and a password reset.
  driver.Expect(ui::Match::Template(IDD_WS_USERS), [&](ui::Window& w) {
    driver.Expect(ui::Match::Template(IDD_WS_NEW_USER), [&](ui::Window& n) {
      n.Type(IDC_WS_USER_NAME, "Carol");
      n.Type(IDC_WS_USER_PASSWORD, "carolpw");
      n.Check(IDC_WS_USER_ADMIN);
      n.Click(IDOK);
    });
    w.Click(IDC_WS_ADD_USER);
    auto rows = ListRows(w.Item(IDC_WS_USER_LIST), 2);
    EXPECT_NE(std::find(rows.begin(), rows.end(), std::vector<std::string>{"Carol", "yes"}),
              rows.end());
    Shot(w.Handle(), "users");
    // Bob's password reset (Bob is selected by name).
    HWND list = w.Item(IDC_WS_USER_LIST);
    for (size_t i = 0; i < rows.size(); ++i)
      lv::Select(list, static_cast<int>(i), rows[i][0] == "Bob");
    driver.Expect(ui::Match::Template(IDD_WS_TEXT), [&](ui::Window& p) {
      p.Type(IDC_WS_TEXT, "bobnew");
      p.Click(IDOK);
    });
    driver.ExpectMessageBox("The password of Bob is reset.", IDOK);
    w.Click(IDC_WS_RESET_PASSWORD);
    // The administrator's right, given and taken back.
    EXPECT_EQ(w.Text(IDC_WS_TOGGLE_ADMIN), "Make &Administrator");
    w.Click(IDC_WS_TOGGLE_ADMIN);
    EXPECT_EQ(w.Text(IDC_WS_TOGGLE_ADMIN), "Make &Member");
    auto after = ListRows(list, 2);
    EXPECT_NE(std::find(after.begin(), after.end(), std::vector<std::string>{"Bob", "yes"}),
              after.end());
    w.Click(IDC_WS_TOGGLE_ADMIN);
    EXPECT_EQ(w.Text(IDC_WS_TOGGLE_ADMIN), "Make &Administrator");
    w.Click(IDCANCEL);
  });
  Command(window, IDM_USERS);
  driver.Verify();

  ScmDadorer check(nullptr, cvp);
  EXPECT_NO_THROW(check.Login(nullptr, "Bob", "bobnew"));
  ScmUser* carol = check.Login(nullptr, "Carol", "carolpw");
  ASSERT_NE(carol, nullptr);
  EXPECT_TRUE(carol->IsAdministrator());
}

// The project's history as a whole: its sets and labels, a label made in
// the window, the project checked out as a label names it, and files
// checked out as of a label and as of a set.
TEST_F(LocalWorkstation, SetsLabelsAndCheckOutByLabelOrSet) {
  std::int64_t newest = 0;
  {
    ScmDadorer d(nullptr, cvp);
    ScmUser* admin = d.Login(nullptr, "Admin", "adminpw");
    d.AddLabel(nullptr, admin, "release-1", "Friday's release", nullptr);
    WriteFile(team.work + "Unit3.pas", "unit Unit3;\n// after the release\nend.\n");
    d.RootSubproject()
        ->FindFileByName("Unit3.pas")
        ->CheckInFile(nullptr, admin, kScmReleaseLock, 0, 0, 0, 0, 0, "after", "", "", 0,
                      ScmDateTime::Unset());
    newest = d.ChangeSets(1).at(0).number;
  }
  const std::string unit3 = team.work + "Unit3.pas";
  ui::Driver driver;
  WorkstationWindow window;
  ASSERT_TRUE(ShowAndOpen(driver, window, cvp, "Admin", "adminpw"));

  driver.Allow(ui::Match::Template(IDD_PROGRESS_WINDOW));
  driver.Expect(ui::Match::Template(IDD_WS_SETS), [&](ui::Window& w) {
    auto sets = ListRows(w.Item(IDC_WS_SET_LIST), 4);
    ASSERT_GE(sets.size(), 2u);
    EXPECT_EQ(sets[0][0], std::to_string(newest));
    EXPECT_EQ(sets[0][1], "Admin");
    EXPECT_EQ(sets[0][3], "after");
    EXPECT_GT(std::stoll(sets[0][0]), std::stoll(sets[1][0]));
    HWND labels = w.Item(IDC_WS_LABEL_LIST);
    auto rows = ListRows(labels, 5);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "release-1");
    EXPECT_EQ(rows[0][4], "Friday's release");
    driver.Expect(ui::Match::Template(IDD_WS_TEXT), [&](ui::Window& p) {
      p.Type(IDC_WS_TEXT, "nightly");
      p.Click(IDOK);
    });
    driver.Expect(ui::Match::Template(IDD_WS_TEXT), [&](ui::Window& p) { p.Click(IDOK); });
    w.Click(IDC_WS_MAKE_LABEL);
    rows = ListRows(labels, 5);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], "nightly");
    Shot(w.Handle(), "sets");
    // The whole project as "release-1" names it.
    lv::Select(labels, -1, false);
    lv::Select(labels, 0);
    driver.ExpectMessageBox("Check out the whole project as the label \"release-1\"", IDYES);
    w.Click(IDC_WS_CHECK_OUT_LABEL);
    w.Click(IDCANCEL);
  });
  Command(window, IDM_SETS_LABELS);
  driver.Verify();
  EXPECT_EQ(ReadFile(unit3), "unit Unit3;\nend.\n");
  ASSERT_TRUE(WaitListed(driver, window));
  EXPECT_EQ(RowNamed(window, "Unit3.pas")[kColState], "older revision");

  // The newest set gives the new Unit3.pas back.
  window.SelectFiles({"Unit3.pas"});
  driver.Expect(ui::Match::Template(IDD_WS_CHECKOUT), [&](ui::Window& w) {
    w.Click(IDC_WS_BY_SET);
    w.Type(IDC_WS_SET, std::to_string(newest));
    w.Click(IDOK);
  });
  Command(window, IDM_CHECK_OUT);
  driver.Verify();
  EXPECT_EQ(ReadFile(unit3), "unit Unit3;\n// after the release\nend.\n");

  // As of the project label again, from the file list.
  driver.Expect(ui::Match::Template(IDD_WS_CHECKOUT), [&](ui::Window& w) {
    w.Click(IDC_WS_BY_LABEL);
    w.Type(IDC_WS_LABEL, "release-1");
    w.Click(IDOK);
  });
  Command(window, IDM_CHECK_OUT);
  driver.Verify();
  EXPECT_EQ(ReadFile(unit3), "unit Unit3;\nend.\n");

  // The history names the label beside the revision it holds.
  window.SelectFiles({"History.pas"});
  driver.Expect(ui::Match::Template(IDD_WS_HISTORY), [&](ui::Window& w) {
    auto rows = ListRows(w.Item(IDC_WS_REVISIONS), 6);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][4], "release-1, nightly");
    EXPECT_EQ(rows[2][4], "v1");
    EXPECT_FALSE(rows[0][5].empty());
    w.Click(IDCANCEL);
  });
  Command(window, IDM_HISTORY);
  driver.Verify();

  // Help and About from the window's menu (no guide beside the tests).
  driver.ExpectMessageBox("Corvid Workstation " CORVID_VERSION, IDOK);
  Command(window, IDM_ABOUT);
  driver.ExpectMessageBox("zezirovo.chm is missing", IDOK);
  Command(window, IDM_HELP);
  driver.Verify();
}

}  // namespace

namespace {

// A set opened from Sets and Labels lists each file it changed with its
// revision, a removal as such, and gives each changed file's diff against
// the revision before it (a new file against nothing).
TEST_F(LocalWorkstation, ASetOpensWithItsFilesAndTheDiffOfEach) {
  {
    ScmDadorer d(nullptr, cvp);
    d.Login(nullptr, "Admin", "adminpw");
    ScmUser* admin = d.CurrentUser();
    ScmSubproject* root = d.RootSubproject();
    ScmChangeSet set(&d, nullptr);
    WriteFile(team.work + "Unit1.pas", "unit Unit1;\ninterface\n// sorted\nimplementation\nend.\n");
    ASSERT_TRUE(root->FindFileByName("Unit1.pas")
                    ->CheckInFile(nullptr, admin, kScmReleaseLock, 0, 0, 0, 0, 0, "sorted lists",
                                  "", "", 0, ScmDateTime::Unset()));
    WriteFile(team.work + "New.pas", "unit New;\nend.\n");
    ASSERT_TRUE(
        d.AddFile(nullptr, admin, root, "New.pas", 1, "", "sorted lists", "", 0, 0, 0, 0, 0, 0, 0));
    ASSERT_TRUE(root->FindFileByName("Unit3.pas")->RemoveFromDadorer(nullptr, admin, 0));
    set.Commit();
  }
  ui::Driver driver;
  WorkstationWindow window;
  ASSERT_TRUE(ShowAndOpen(driver, window, cvp, "Admin", "adminpw"));

  struct DiffCase {
    const char* file;
    const char* title;
    char mark;
    const char* newLine;
  };
  const DiffCase diffs[] = {
      {"Unit1.pas", "Unit1.pas: revision 1 and revision 2    (1 line differs)", '+', "// sorted"},
      {"New.pas", "New.pas: revision 1, new in this set    (2 lines differ)", '+', "unit New;"},
  };
  driver.Expect(ui::Match::Template(IDD_WS_SETS), [&](ui::Window& sets) {
    lv::Select(sets.Item(IDC_WS_SET_LIST), 0);
    driver.Expect(ui::Match::Template(IDD_WS_SET_FILES), [&](ui::Window& w) {
      EXPECT_NE(w.Caption().find("Set "), std::string::npos);
      EXPECT_EQ(w.Text(IDC_WS_SET_SUMMARY).rfind("By Admin at ", 0), 0u)
          << w.Text(IDC_WS_SET_SUMMARY);
      EXPECT_NE(w.Text(IDC_WS_SET_SUMMARY).find(": sorted lists"), std::string::npos);
      HWND files = w.Item(IDC_WS_SET_FILES);
      auto rows = ListRows(files, 3);
      ASSERT_EQ(rows.size(), 3u);
      EXPECT_EQ(rows[0], (std::vector<std::string>{"Unit1.pas", "2", team.work + "Unit1.pas"}));
      EXPECT_EQ(rows[1], (std::vector<std::string>{"New.pas", "1", team.work + "New.pas"}));
      // A removed file has no working file of the project and nothing to compare.
      EXPECT_EQ(rows[2], (std::vector<std::string>{"Unit3.pas", "removed (was 1)", ""}));
      Shot(w.Handle(), "set-files");
      lv::Select(files, 0, false);
      lv::Select(files, 2);
      EXPECT_FALSE(w.Enabled(IDC_WS_DIFF));
      for (const DiffCase& c : diffs) {
        SCOPED_TRACE(c.file);
        lv::Select(files, -1, false);
        for (int i = 0; i < 3; ++i)
          if (rows[static_cast<size_t>(i)][0] == c.file)
            lv::Select(files, i);
        driver.Expect(ui::Match::Template(IDD_WS_DIFF), [&](ui::Window& diff) {
          EXPECT_EQ(diff.Text(IDC_WS_DIFF_TITLE), c.title);
          std::vector<std::vector<std::string>> changed;
          for (const auto& line : ListRows(diff.Item(IDC_WS_DIFF_LINES), 5))
            if (!line[0].empty())
              changed.push_back(line);
          ASSERT_FALSE(changed.empty());
          EXPECT_EQ(changed[0][0], std::string(1, c.mark));
          EXPECT_EQ(changed[0][4], c.newLine);
          if (c.file == diffs[0].file)
            Shot(diff.Handle(), "set-diff");
          diff.Click(IDCANCEL);
        });
        w.Click(IDC_WS_DIFF);
      }
      w.Click(IDCANCEL);
    });
    sets.Click(IDC_WS_OPEN_SET);
    sets.Click(IDCANCEL);
  });
  Command(window, IDM_SETS_LABELS);
  driver.Verify();
}

}  // namespace

namespace {

// Presses the progress window's Cancel as the window names the next file,
// so that the work stops before that file and after at least one.
HWND g_cancelled = nullptr;
WNDPROC g_textProc = nullptr;
LRESULT CALLBACK CancelAtNextFile(HWND text, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = CallWindowProcA(g_textProc, text, message, wParam, lParam);
  if (message == WM_SETTEXT && g_cancelled) {
    HWND window = g_cancelled;
    g_cancelled = nullptr;
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, IDCANCEL)));
  }
  return result;
}
void CancelWhenTheNextFileIsNamed(ui::Window& progress) {
  g_cancelled = progress.Handle();
  g_textProc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrA(progress.Item(IDC_PROGRESS_TEXT), GWLP_WNDPROC,
                                                  reinterpret_cast<LONG_PTR>(CancelAtNextFile)));
}

// "... cancelled before X: 3 of 80 files done.\n\nA\nB\nC": the files done.
std::vector<std::string> DoneFiles(const std::string& text, size_t& said) {
  std::smatch m;
  said = 0;
  if (std::regex_search(text, m, std::regex(": (\\d+) of \\d+ files? done\\.")))
    said = std::stoul(m[1].str());
  std::vector<std::string> names;
  size_t at = text.find("\n\n");
  for (size_t i = at == std::string::npos ? text.size() : at + 2; i < text.size();) {
    size_t nl = text.find('\n', i);
    names.push_back(text.substr(i, nl == std::string::npos ? std::string::npos : nl - i));
    i = nl == std::string::npos ? text.size() : nl + 1;
  }
  return names;
}

// Check-in and check-out of many selected files show their progress, and
// Cancel stops between two files: what was done before it stays done (the
// check-in's set holds those files), nothing after it happens, and the
// message names exactly what was done.
TEST_F(LocalWorkstation, CancelStopsCheckInAndCheckOutOfManyFilesBetweenTwoFiles) {
  const int kMany = 80;
  std::vector<std::string> names;
  {
    ScmDadorer d(nullptr, cvp);
    d.Login(nullptr, "Admin", "adminpw");
    for (int i = 0; i < kMany; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Many%02d.pas", i);
      names.push_back(name);
      WriteFile(team.work + name, "unit " + std::string(name) + ";\nend.\n");
      ASSERT_TRUE(d.AddFile(nullptr, d.CurrentUser(), d.RootSubproject(), name, 1, "", "first", "",
                            0, 0, 0, 0, 0, 0, 0));
    }
  }
  for (const std::string& name : names)
    WriteFile(team.work + name, "unit " + name + ";\n// edited\nend.\n");
  ui::Driver driver;
  WorkstationWindow window;
  ASSERT_TRUE(ShowAndOpen(driver, window, cvp, "Admin", "adminpw"));

  // Check-in: Cancel pressed as soon as the progress window is seen.
  window.SelectFiles(names);
  std::string told;
  driver.Expect(ui::Match::Template(IDD_WS_TEXT), [&](ui::Window& w) {
    w.Type(IDC_WS_TEXT, "many at once");
    w.Click(IDOK);
  });
  driver.ExpectOpen(ui::Match::Template(IDD_PROGRESS_WINDOW), [&](ui::Window& w) {
    EXPECT_NE(w.Text(IDC_PROGRESS_TEXT).find("Checking in Many"), std::string::npos);
    Shot(w.Handle(), "progress-check-in");
    CancelWhenTheNextFileIsNamed(w);
  });
  driver.Expect(ui::Match::Box("The check-in was cancelled before "), [&](ui::Window& box) {
    told = box.MessageText();
    box.Answer(IDOK);
  });
  Command(window, IDM_CHECK_IN);
  driver.Verify();
  size_t said = 0;
  std::vector<std::string> done = DoneFiles(told, said);
  EXPECT_GE(said, 1u) << told;
  EXPECT_LT(said, names.size()) << told;
  EXPECT_EQ(done.size(), said) << told;
  {
    ScmDadorer d(nullptr, cvp);
    d.Login(nullptr, "Admin", "adminpw");
    std::vector<std::string> checkedIn;
    for (const std::string& name : names)
      if (d.RootSubproject()->FindFileByName(name)->TipRevisionNumber() == 2)
        checkedIn.push_back(name);
    EXPECT_EQ(checkedIn, done) << told;
    if (!done.empty()) {
      EXPECT_EQ(d.ChangeSets(1).at(0).comment, "many at once");
    }
  }
  EXPECT_TRUE(IsWindowEnabled(window.Handle()));

  // Check-out of the tip over the first file's own change: its question
  // comes while the progress window is up and the first file is being done,
  // so Cancel is pressed then (not as soon as the window shows, which on a
  // busy machine can come before the first file was begun); the check-out
  // finishes that file and stops before the second.
  ASSERT_TRUE(WaitListed(driver, window));
  window.SelectFiles({names[0], names[1], names[2]});
  WriteFile(team.work + names[0], "mine\n");
  WriteFile(team.work + names[1], "mine too\n");
  HWND progress = nullptr;
  driver.Expect(ui::Match::Template(IDD_WS_CHECKOUT), [&](ui::Window& w) { w.Click(IDOK); });
  driver.ExpectOpen(ui::Match::Template(IDD_PROGRESS_WINDOW),
                    [&](ui::Window& w) { progress = w.Handle(); });
  driver.Expect(ui::Match::Box("has changes that are in no revision"), [&](ui::Window& box) {
    ASSERT_NE(progress, nullptr);
    SendMessageA(progress, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(progress, IDCANCEL)));
    box.Answer(IDYES);
  });
  driver.Expect(ui::Match::Box("The check-out was cancelled before "), [&](ui::Window& box) {
    told = box.MessageText();
    box.Answer(IDOK);
  });
  Command(window, IDM_CHECK_OUT);
  driver.Verify();
  EXPECT_EQ(told, "The check-out was cancelled before " + names[1] + ": 1 of 3 files done.\n\n" +
                      names[0]);
  EXPECT_NE(ReadFile(team.work + names[0]), "mine\n");
  EXPECT_EQ(ReadFile(team.work + names[1]), "mine too\n");
}

}  // namespace

namespace {

// Checking out a label of the project names the files it held that were
// removed since, and writes them back only when asked (No is the default),
// never over a file that is there.
TEST_F(LocalWorkstation, ALabelsRemovedFilesAreWrittenBackOnlyWhenAskedAndNeverOverAFile) {
  {
    ScmDadorer d(nullptr, cvp);
    d.Login(nullptr, "Admin", "adminpw");
    ScmUser* admin = d.CurrentUser();
    d.AddLabel(nullptr, admin, "before", "", nullptr);
    ScmSubproject* root = d.RootSubproject();
    // Unit2.pas goes with its working file; Unit3.pas leaves its file behind.
    ASSERT_TRUE(root->FindFileByName("Unit2.pas")->RemoveFromDadorer(nullptr, admin, 1));
    ASSERT_TRUE(root->FindFileByName("Unit3.pas")->RemoveFromDadorer(nullptr, admin, 0));
  }
  const std::string unit2 = team.work + "Unit2.pas", unit3 = team.work + "Unit3.pas";
  WriteFile(unit3, "my own Unit3\n");
  ASSERT_FALSE(zeztest::FileExists(unit2));

  struct Case {
    const char* what;
    int answer;
    bool written;
  };
  for (const Case& c : {Case{"No keeps the folder as it is", IDNO, false},
                        Case{"Yes writes the missing file back", IDYES, true}}) {
    SCOPED_TRACE(c.what);
    CredentialCache.Clear();
    ui::Driver driver;
    WorkstationWindow window;
    ASSERT_TRUE(ShowAndOpen(driver, window, cvp, "Admin", "adminpw"));
    driver.Allow(ui::Match::Template(IDD_PROGRESS_WINDOW));
    std::string report;
    driver.Expect(ui::Match::Template(IDD_WS_SETS), [&](ui::Window& w) {
      HWND labels = w.Item(IDC_WS_LABEL_LIST);
      lv::Select(labels, 0);
      driver.ExpectMessageBox("Check out the whole project as the label \"before\"", IDYES);
      driver.Expect(ui::Match::Box("have been removed since"), [&](ui::Window& box) {
        EXPECT_NE(box.MessageText().find("Unit2.pas\nUnit3.pas"), std::string::npos)
            << box.MessageText();
        EXPECT_EQ(box.DefaultButton(), IDNO);
        if (c.written)
          driver.Expect(ui::Match::Box("Written back"), [&](ui::Window& told) {
            report = told.MessageText();
            told.Answer(IDOK);
          });
        box.Answer(c.answer);
      });
      w.Click(IDC_WS_CHECK_OUT_LABEL);
      w.Click(IDCANCEL);
    });
    Command(window, IDM_SETS_LABELS);
    driver.Verify();
    EXPECT_EQ(zeztest::FileExists(unit2), c.written);
    EXPECT_EQ(ReadFile(unit3), "my own Unit3\n");
    if (c.written) {
      EXPECT_EQ(ReadFile(unit2), "unit Unit2;\nend.\n");
      EXPECT_EQ(report, "Written back (not in the project):\n\n" + unit2 + "\n\nNot written:\n\n" +
                            unit3 + " (there already)");
    }
    DestroyWindow(window.Handle());
  }
}

}  // namespace
