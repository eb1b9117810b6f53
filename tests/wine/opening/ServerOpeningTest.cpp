// The opening flow's server route against the Windows build of
// corvid-server, started by the test under the same Wine prefix, with its
// projects made by the server's own administration command.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "OpeningFixture.h"
#include "TestServer.h"
#include "connect/EstablishSession.h"
#include "connect/OpeningFlow.h"
#include "connect/ServerConnections.h"
#include "connect/ServerListing.h"
#include "ide/EntryPoints.h"
#include "res/opening_res.h"

namespace {

using opentest::OpeningTest;
using opentest::TestServer;

class ServerOpeningTest : public OpeningTest {
 protected:
  static void SetUpTestSuite() {
    OpeningTest::SetUpTestSuite();
    s_folder = zeztest::MakeTempFolder("opening server");
    s_server = new TestServer(s_folder);
    s_ready =
        s_server->CreateProject("Alpha") && s_server->CreateProject("Beta") && s_server->Start();
  }
  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
    zeztest::RemoveTree(s_folder);
  }
  void SetUp() override {
    OpeningTest::SetUp();
    ASSERT_TRUE(s_ready) << "corvid-server did not start; see " << s_folder << "\\server.log";
    // The stored connection the bindings name.
    fw::LockGuard guard(SessionLock);
    auto connection = std::make_unique<ScmServerConnection>();
    connection->SetServerDescription("Wine server");
    connection->SetServerName("127.0.0.1");
    connection->SetServerProtocol("ncacn_ip_tcp");
    connection->SetServerEndpoint(std::to_string(s_server->Port()));
    ServerConnections()["Wine server"] = std::move(connection);
  }
  void TearDown() override {
    {
      fw::LockGuard guard(SessionLock);
      ServerConnections().erase("Wine server");
    }
    OpeningTest::TearDown();
  }
  // The server Log On for `locator`, answered with the name and password.
  void ExpectServerLogOn(ui::Driver& driver, const std::string& locator,
                         const std::string& password = "server pw") {
    driver.Expect(ui::Match::Template(106), [locator, password](ui::Window& w) {
      EXPECT_EQ(w.Caption(), "Log On - " + locator);
      EXPECT_EQ(w.FocusedId(), 1003);
      w.Type(1026, "admin");
      w.Type(1003, password);
      w.Click(IDOK);
    });
  }
  static void AllowProgress(ui::Driver& driver) { driver.Allow(ui::Match::Template(277)); }

  static std::string s_folder;
  static TestServer* s_server;
  static bool s_ready;
};
std::string ServerOpeningTest::s_folder;
TestServer* ServerOpeningTest::s_server = nullptr;
bool ServerOpeningTest::s_ready = false;

// The server lists two projects; the second is the bound one: the first
// record is dropped, the second opened after the server Log On, and the
// session names it by server and name. A second open in the process logs
// on silently.
TEST_F(ServerOpeningTest, SecondListedProjectIsOpenedThenReopenedSilently) {
  {
    ScmServerConnection connection;
    ASSERT_TRUE(FindServerConnection("Wine server", connection));
    ui::Driver driver;
    AllowProgress(driver);
    ASSERT_TRUE(ListDadorersOnServer(connection));
    fw::LockGuard guard(SessionLock);
    std::vector<std::string> names;
    for (auto& record : ServerDadorerList)
      names.push_back(record->ServerDadorerName());
    EXPECT_EQ(names, std::vector<std::string>({"Alpha", "Beta"}));
  }
  const std::string locator = "[Wine server] Beta";
  ui::Driver driver;
  AllowProgress(driver);
  ExpectServerLogOn(driver, locator);
  ScmDadorer* opened = OpenBoundServerDadorer(locator, "");
  driver.Verify();
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(opened->UsingRPCServer());
  EXPECT_EQ(opened->EntityName(), "Beta");
  ASSERT_NE(PendingServerDadorer, nullptr);
  EXPECT_EQ(PendingServerDadorer->ServerDadorerName(), "Beta");
  {
    fw::LockGuard guard(SessionLock);
    EXPECT_TRUE(ServerDadorerList.empty());
  }
  RememberIdentity();
  EstablishSession(opened, false);
  ASSERT_EQ(OpenProject(), opened);
  EXPECT_EQ(g_pSession->m_pUser->EntityName(), "admin");
  EXPECT_EQ(DadorerLocator, locator);
  EXPECT_EQ(Binding(), locator);
  EXPECT_EQ(LastUserName, "admin");
  EXPECT_EQ(PendingServerDadorer, nullptr);

  // Again, from the binding: no Log On this time.
  ui::Driver again;
  AllowProgress(again);
  CDelOpenDadorer(&host, 1);
  again.Verify();
  ASSERT_NE(OpenProject(), nullptr);
  EXPECT_NE(OpenProject(), opened);
  EXPECT_EQ(OpenProject()->EntityName(), "Beta");
  EXPECT_EQ(DadorerLocator, locator);
  EXPECT_EQ(PendingServerDadorer, nullptr);
}

// Every way a bound server project fails to open: the message with the
// locator, the binding deleted, the choice without an owner, and the
// session as it was.
TEST_F(ServerOpeningTest, FailuresAskAgainAndKeepTheSession) {
  std::string local = MakeProjectFile("Local One", false);
  Bind(local);
  {
    ui::Driver driver;
    ExpectLogOn(driver);
    CDelOpenDadorer(&host, 1);
    driver.Verify();
  }
  ScmDadorer* previous = OpenProject();
  ASSERT_NE(previous, nullptr);

  struct Case {
    const char* what;
    const char* locator;
    bool logOn;  // the server Log On comes
    const char* user;
    const char* password;
    bool stopServer;
  };
  const Case cases[] = {
      {"no such connection", "[Nowhere] Beta", false, "admin", "", false},
      {"no such project", "[Wine server] Gamma", false, "admin", "", false},
      {"log on cancelled", "[Wine server] Beta", true, "admin", nullptr, false},
      {"wrong password", "[Wine server] Beta", true, "admin", "wrong", false},
      {"a user the server does not know", "[Wine server] Beta", true, "newcomer", "server pw",
       false},
      {"server stopped", "[Wine server] Beta", false, "admin", "", true},
  };
  // What the project library's box said to each refused log on.
  std::vector<std::string> refusals;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.stopServer)
      s_server->Stop();
    DestroyWindow(ideWindow);
    ideWindow = zeztest::MakeTopLevelWindow("Delphi IDE (test)", SW_HIDE);
    host.parent = ideWindow;
    Bind(c.locator);
    ui::Driver driver;
    AllowProgress(driver);
    if (c.logOn) {
      driver.Expect(ui::Match::Template(106), [&](ui::Window& w) {
        if (!c.password) {
          w.Click(IDCANCEL);
          return;
        }
        w.Type(1026, c.user);
        w.Type(1003, c.password);
        w.Click(IDOK);
      });
    }
    const bool refused = c.logOn && c.password;
    if (refused) {
      // The library's own box, as the user sees it: the two cases read
      // the same, and say how a newcomer becomes a member.
      ProductNotify.SetSink(nullptr);
      driver.Expect(ui::Match::Box("Log on refused: unknown user or wrong password.")
                        .WithIcon(ui::BoxIcon::Stop),
                    [&](ui::Window& box) {
                      refusals.push_back(box.MessageText());
                      EXPECT_NE(
                          box.MessageText().find("added by its administrator, on the server with: "
                                                 "corvid-server admin add-user \"Beta\" NAME"),
                          std::string::npos)
                          << box.MessageText();
                      box.Answer(IDOK);
                    });
    }
    if (c.stopServer) {
      // The listing's own report (the project library's error, or the
      // broken-connection text).
      driver.Expect(ui::Match::Box().WithIcon(ui::BoxIcon::Exclamation),
                    [](ui::Window& box) { box.Answer(IDOK); });
    }
    driver.Expect(
        ui::Match::Box("Failed to open dadorer").WithIcon(ui::BoxIcon::Stop), [&](ui::Window& box) {
          EXPECT_EQ(box.MessageText(), std::string("Failed to open dadorer\n\n") + c.locator);
          box.Answer(IDOK);
        });
    driver.Expect(ui::Match::Template(IDD_DADORER_CHOICE), [&](ui::Window& w) {
      EXPECT_EQ(w.Owner(), nullptr);
      w.Click(IDCANCEL);
    });
    CDelDadorerOpened(&host);
    driver.Verify();
    ProductNotify.SetSink(&sink);
    EXPECT_EQ(Binding(), "");
    EXPECT_EQ(OpenProject(), previous);
    EXPECT_EQ(DadorerLocator, local);
    EXPECT_EQ(PendingServerDadorer, nullptr);
  }
  ASSERT_EQ(refusals.size(), 2u);
  EXPECT_EQ(refusals[1], refusals[0]);
}

}  // namespace
