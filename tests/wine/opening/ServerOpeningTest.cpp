// The opening flow's server route against the Windows build of
// corvid-server, started by the test under the same Wine prefix, with its
// projects made by the server's own administration command.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "OpeningFixture.h"
#include "connect/EstablishSession.h"
#include "connect/OpeningFlow.h"
#include "connect/ServerConnections.h"
#include "connect/ServerListing.h"
#include "ide/EntryPoints.h"
#include "res/opening_res.h"

namespace {

using opentest::OpeningTest;

// The build passes a Unix path; Wine sees the Unix root as drive Z:.
std::string ServerExe() {
  std::string p = CORVID_SERVER_EXE;
  if (!p.empty() && p[0] == '/') {
    p = "Z:" + p;
    for (char& c : p)
      if (c == '/')
        c = '\\';
  }
  return p;
}

// Runs a command line to its end; its exit code, or -1.
int RunToEnd(const std::string& commandLine, const std::string& logFile) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out = CreateFileA(logFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  SetFilePointer(out, 0, nullptr, FILE_END);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdError = out;
  si.hStdOutput = out;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                nullptr, nullptr, &si, &pi);
  CloseHandle(out);
  if (!started)
    return -1;
  WaitForSingleObject(pi.hProcess, 120000);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return static_cast<int>(code);
}

// corvid-server.exe on 127.0.0.1 with a root of its own; Stop ends it.
class TestServer {
 public:
  explicit TestServer(const std::string& folder) : m_folder(folder) {
    m_root = folder + "\\srv";
    CreateDirectoryA(m_root.c_str(), nullptr);
    m_log = folder + "\\server.log";
    m_passwordFile = folder + "\\admin.pw";
    std::ofstream(m_passwordFile) << "server pw\n";
  }
  ~TestServer() { Stop(); }

  // A project hosted by the server, its administrator "admin".
  bool CreateProject(const std::string& name) {
    std::string cmd = "\"" + ServerExe() + "\" admin --root \"" + m_root + "\" create-project \"" +
                      name + "\" --admin admin --password-file \"" + m_passwordFile +
                      "\" --working-dir \"C:\\Work\\" + name + "\\\\\"";
    return RunToEnd(cmd, m_log) == 0;
  }

  bool Start() {
    std::string portFile = m_folder + "\\port";
    DeleteFileA(portFile.c_str());
    std::string cmd = "\"" + ServerExe() + "\" --root \"" + m_root +
                      "\" --listen 127.0.0.1:0 --port-file \"" + portFile + "\"";
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out = CreateFileA(m_log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    SetFilePointer(out, 0, nullptr, FILE_END);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdError = out;
    si.hStdOutput = out;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back('\0');
    BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                  nullptr, nullptr, &si, &m_process);
    CloseHandle(out);
    if (!started)
      return false;
    for (int i = 0; i < 600; ++i) {  // 60 s: Wine starts slowly
      std::ifstream in(portFile);
      unsigned port = 0;
      if (in >> port && port != 0) {
        m_port = port;
        return true;
      }
      if (WaitForSingleObject(m_process.hProcess, 100) == WAIT_OBJECT_0)
        return false;
    }
    return false;
  }
  void Stop() {
    if (!m_process.hProcess)
      return;
    TerminateProcess(m_process.hProcess, 0);
    WaitForSingleObject(m_process.hProcess, 10000);
    CloseHandle(m_process.hProcess);
    CloseHandle(m_process.hThread);
    m_process = {};
  }
  unsigned Port() const { return m_port; }

 private:
  std::string m_folder, m_root, m_log, m_passwordFile;
  PROCESS_INFORMATION m_process{};
  unsigned m_port = 0;
};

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

TEST_F(ServerOpeningTest, LocatorsSplitIntoServerAndName) {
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
    const char* password;
    bool stopServer;
  };
  const Case cases[] = {
      {"no such connection", "[Nowhere] Beta", false, "", false},
      {"no such project", "[Wine server] Gamma", false, "", false},
      {"log on cancelled", "[Wine server] Beta", true, nullptr, false},
      {"log on rejected", "[Wine server] Beta", true, "wrong", false},
      {"server stopped", "[Wine server] Beta", false, "", true},
  };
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
        w.Type(1026, "admin");
        w.Type(1003, c.password);
        w.Click(IDOK);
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
    EXPECT_EQ(Binding(), "");
    EXPECT_EQ(OpenProject(), previous);
    EXPECT_EQ(DadorerLocator, local);
    EXPECT_EQ(PendingServerDadorer, nullptr);
  }
  // The rejected password was the project library's to report.
  EXPECT_FALSE(sink.errors.empty());
}

}  // namespace
