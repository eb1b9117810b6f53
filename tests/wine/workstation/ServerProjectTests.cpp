// The workstation on a project of a running corvid-server, opened by its
// "[server description] project name" locator through the stored
// connections: the columns after another user's check-in and lock, history
// and diff of a file with three revisions, and the lock break.
#include <gtest/gtest.h>

#include <dadorer/Dadorer.h>
#include <dadorer/ScmTesting.h>

#include "../opening/TestServer.h"
#include "../zezirovo/TestSupport.h"
#include "ProjectSetup.h"
#include "WorkstationFixture.h"
#include "connect/ServerConnections.h"
#include "framework/CriticalSection.h"
#include "res/fileops_res.h"
#include "session/Globals.h"

namespace {

using namespace wstest;

TEST(ServerWorkstation, OpensByServerLocatorAndShowsTheTeamsWork) {
  dadorer::testing::SetPasswordHashIterations(1000);
  std::string scratch = zeztest::MakeTempFolder("ws server");
  opentest::TestServer server(scratch);
  ASSERT_TRUE(server.CreateProject("Alpha"));
  ASSERT_TRUE(server.Start()) << zeztest::ReadWholeFile(scratch + "\\server.log");
  ScmServerConnection connection;
  connection.SetServerDescription("Wine server");
  connection.SetServerName("127.0.0.1");
  connection.SetServerProtocol("ncacn_ip_tcp");
  connection.SetServerEndpoint(std::to_string(server.Port()));
  {
    fw::LockGuard guard(SessionLock);
    ServerConnections().clear();
    ServerConnections()["Wine server"] = std::make_unique<ScmServerConnection>(connection);
  }
  ASSERT_TRUE(SaveServerConnections());
  CredentialCache.Clear();
  LastUserName.clear();

  zeztest::RemoveTree("C:\\Work\\Alpha");
  CreateDirectoryA("C:\\Work", nullptr);
  CreateDirectoryA("C:\\Work\\Alpha", nullptr);
  ScmServerDadorer record("Alpha", "Alpha", connection);
  TeamProject team;
  {
    ScmDadorer admin(nullptr, record, "admin", "server pw");
    team.Fill(admin);
  }
  {
    ScmDadorer bob(nullptr, record, "Bob", "bobpw");
    BobWorks(bob, scratch + "\\bob-Unit2.pas");
  }

  const std::string locator = "[Wine server] Alpha";
  ui::Driver driver;
  driver.Allow(ui::Match::Template(IDD_PROGRESS_WINDOW));
  WorkstationWindow window;
  ASSERT_TRUE(ShowAndOpen(driver, window, locator, "admin", "server pw", "Log On - " + locator));
  EXPECT_EQ(ui::Window(window.Handle()).Caption(),
            std::string(kWorkstationTitle) + " - " + locator);
  Shot(window.Handle(), "server-main");

  std::vector<std::string> unit1 = RowNamed(window, "Unit1.pas");
  ASSERT_FALSE(unit1.empty());
  EXPECT_EQ(unit1[kColLockHolder], "Bob");
  std::vector<std::string> unit2 = RowNamed(window, "Unit2.pas");
  ASSERT_FALSE(unit2.empty());
  EXPECT_EQ(unit2[kColRevision], "2");
  EXPECT_EQ(unit2[kColLastUser], "Bob");
  EXPECT_EQ(unit2[kColComment], "Bob's fix");
  EXPECT_EQ(unit2[kColState], "older revision");

  // History and diff of the file with three revisions, over the network.
  window.SelectFiles({"History.pas"});
  driver.Expect(ui::Match::Template(IDD_WS_HISTORY), [&](ui::Window& w) {
    HWND list = w.Item(IDC_WS_REVISIONS);
    auto rows = ListRows(list, 5);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][1], "admin");
    EXPECT_EQ(rows[1][3], "two");
    lv::Select(list, 1);  // revisions 2 and 3
    driver.Expect(ui::Match::Template(IDD_WS_DIFF), [&](ui::Window& d) {
      auto lines = ListRows(d.Item(IDC_WS_DIFF_LINES), 5);
      ASSERT_EQ(lines.size(), 4u);
      EXPECT_EQ(lines[3], (std::vector<std::string>{"+", "", "", "4", "d"}));
      EXPECT_EQ(lines[1][0], "");
      d.Click(IDCANCEL);
    });
    w.Click(IDC_WS_DIFF);
    w.Click(IDCANCEL);
  });
  Command(window, IDM_HISTORY);
  driver.Verify();

  // The administrator breaks Bob's lock with a reason.
  window.SelectFiles({"Unit1.pas"});
  driver.Expect(ui::Match::Template(IDD_WS_TEXT), [&](ui::Window& w) {
    w.Type(IDC_WS_TEXT, "release before the build");
    w.Click(IDOK);
  });
  Command(window, IDM_BREAK_LOCK);
  driver.Verify();
  ASSERT_TRUE(WaitListed(driver, window));
  EXPECT_EQ(RowNamed(window, "Unit1.pas")[kColLockHolder], "");
  {
    ScmDadorer check(nullptr, record, "admin", "server pw");
    bool audited = false;
    for (const ScmAuditEntry& e : check.AuditLog())
      audited = audited || e.detail.find("release before the build") != std::string::npos;
    EXPECT_TRUE(audited);
  }

  // A member's refusal, on the server too.
  WorkstationWindow member;
  {
    ScmDadorer admin(nullptr, record, "admin", "server pw");
    ASSERT_TRUE(admin.RootSubproject()
                    ->FindFileByName("Unit3.pas")
                    ->LockForUser(nullptr, admin.CurrentUser(), 0, "", 1));
  }
  // The process remembers the administrator's password: Bob's Log On comes
  // only once that is forgotten.
  CredentialCache.Clear();
  LastUserName.clear();
  ASSERT_TRUE(ShowAndOpen(driver, member, locator, "Bob", "bobpw"));
  member.SelectFiles({"Unit3.pas"});
  driver.ExpectMessageBox("Only an administrator can break a lock", IDOK);
  Command(member, IDM_BREAK_LOCK);
  driver.Verify();

  {
    fw::LockGuard guard(SessionLock);
    ServerConnections().clear();
  }
  DeleteFileA(ServerConnectionFilePath().c_str());
  server.Stop();
  zeztest::RemoveTree("C:\\Work\\Alpha");
  zeztest::RemoveTree(scratch);
}

}  // namespace
