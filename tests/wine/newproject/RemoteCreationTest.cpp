// Creating a project on a corvid-server (the Windows build, started by the
// test under the same Wine prefix) through the New Dadorer dialog: with and
// without encrypted transmissions, and a server that refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "NewProjectFixture.h"
#include "connect/ServerConnections.h"
#include "../common/ServerProcess.h"
#include "../common/WinePath.h"

namespace {

namespace fs = std::filesystem;
using nptest::NewProjectTest;

// The path of the server program comes from the build as CORVID_SERVER_EXE and is turned into its
// Windows form, because the server is itself a Windows program.
std::string ServerExe() {
  return winetest::WindowsPathOf(CORVID_SERVER_EXE);
}

// One corvid-server process with a temporary folder of its own. The folder's name joins the tag
// and this process's id: tag "open" in process 1234 gives corvid-np-open-1234, so two servers of
// one run, or two runs side by side, do not share files.
class WindowsServer {
 public:
  explicit WindowsServer(const std::string& tag, const std::string& options) {
    root_ = fs::temp_directory_path() /
            ("corvid-np-" + tag + "-" + std::to_string(GetCurrentProcessId()));
    // Process ids are used again, so a folder of the same name may be left from an earlier run. It
    // is removed so that the server starts without old files.
    fs::remove_all(root_);
    fs::create_directories(root_);
    server_ = std::make_unique<winetest::ServerProcess>(ServerExe(), (root_ / "srv").string(),
                                                        (root_ / "port").string(),
                                                        (root_ / "server.log").string(), options);
  }
  ~WindowsServer() {
    // The server object goes before its folder, because Windows refuses to delete files that a
    // running process holds open. The removal takes an error_code so that a failure does not throw
    // out of the destructor.
    server_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Asks the running server for its port on each call, so the record fits whatever port this run
  // was given. The tests use the same text for the description as for the key in the server list.
  ScmServerConnection Connection(const std::string& description) const {
    ScmServerConnection c;
    c.SetServerDescription(description);
    c.SetServerName("127.0.0.1");
    c.SetServerProtocol("ncacn_ip_tcp");
    c.SetServerEndpoint(std::to_string(server_->Port()));
    return c;
  }

 private:
  fs::path root_;
  std::unique_ptr<winetest::ServerProcess> server_;
};

// Both servers are static and serve the whole suite, while the server list that names them is
// filled before each test and emptied after it. Projects made by one test therefore stay on the
// servers for the next, so names on one server must differ.
class RemoteCreationTest : public NewProjectTest {
 protected:
  static void SetUpTestSuite() {
    // This static method hides the one of the base class and GoogleTest calls only this one, so
    // the base has to be called by hand.
    NewProjectTest::SetUpTestSuite();
    open_ = new WindowsServer("open", "--allow-remote-create");
    closed_ = new WindowsServer("closed", "");
  }
  static void TearDownTestSuite() {
    delete open_;
    delete closed_;
  }
  void SetUp() override {
    NewProjectTest::SetUp();
    fw::LockGuard lock(SessionLock);
    ServerConnectionMap& list = ServerConnections();
    list.clear();
    // The server list is sorted: "A open server" comes first and is selected.
    list["A open server"] =
        std::make_unique<ScmServerConnection>(open_->Connection("A open server"));
    list["B closed server"] =
        std::make_unique<ScmServerConnection>(closed_->Connection("B closed server"));
  }
  void TearDown() override {
    {
      // The inner block releases SessionLock before the base class's TearDown runs.
      fw::LockGuard lock(SessionLock);
      ServerConnections().clear();
    }
    NewProjectTest::TearDown();
  }
  static WindowsServer* open_;
  static WindowsServer* closed_;
};
WindowsServer* RemoteCreationTest::open_ = nullptr;
WindowsServer* RemoteCreationTest::closed_ = nullptr;

TEST_F(RemoteCreationTest, CreatesOnTheServerWithAndWithoutEncryption) {
  // The dialog makes subprojects from the folders below the working folder; these two come back at
  // the end as "Units" and "Units/Shared".
  nptest::MakeFolder(work + "\\Units");
  nptest::MakeFolder(work + "\\Units\\Shared");
  for (bool encrypt : {false, true}) {
    SCOPED_TRACE(encrypt);
    // Each round needs a name of its own, because the project of the first round is still on the
    // server in the second.
    const std::string name = encrypt ? "Sealed" : "Plain";
    NewDadorerDialog dialog(nullptr, true);
    Prefill(dialog, name);
    dialog.m_settings.m_strDescription = "on the server";
    ui::Driver driver;
    driver.SetTimeouts(60000, 10000);
    driver.Allow(ui::Match::Template(IDD_STEP_PROGRESS));
    driver.Expect(ui::Match::Template(IDD_NEW_DADORER), [&](ui::Window& w) {
      w.Click(IDC_NEWDAD_REMOTE);
      EXPECT_EQ(w.Text(IDC_NEWDAD_SERVER), "A open server");
      w.Check(IDC_NEWDAD_ENCRYPT, encrypt);
      w.Click(IDOK);
    });
    // Receives the user name that the sheet proposes. For a server project it is "Administrator",
    // and the later log on under that name shows that the "ignored" passed here did not become the
    // user.
    std::string offered;
    ExpectUserSheet(driver, "ignored", "Server Admin", "secret1", &offered);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    driver.Verify();
    EXPECT_EQ(offered, "Administrator");
    // The dialog hands the project over as a raw pointer; from here the test owns it.
    std::unique_ptr<ScmDadorer> project(dialog.m_pDadorer);
    ASSERT_TRUE(project);
    EXPECT_TRUE(project->UsingRPCServer());
    ASSERT_TRUE(PendingServerDadorer);
    EXPECT_EQ(PendingServerDadorer->ServerDadorerName(), name);
    EXPECT_EQ(PendingServerDadorer->ServerConnectionInfo().ServerDescription(), "A open server");
    // The first connection is closed before the project is opened again, so the values below come
    // from the server and not from the object that created it.
    project.reset();

    // Opened afresh over the network, the project holds what was asked for.
    ScmDadorer again(nullptr, *PendingServerDadorer, "Administrator", "secret1");
    EXPECT_EQ(again.EntityName(), name);
    EXPECT_TRUE(again.UseSecurity());
    EXPECT_EQ(again.EncryptTransmissions(), encrypt);
    EXPECT_EQ(again.Description(), "on the server");
    EXPECT_EQ(again.GetFirstUser(1)->MailName(), "Server Admin");
    std::vector<std::string> tree;
    nptest::CollectTree(again.RootSubproject(), "", tree);
    EXPECT_EQ(tree, (std::vector<std::string>{"Units", "Units/Shared"}));
    // The record is global. Emptied here, it can only be set in the next round if that round's
    // dialog sets it.
    PendingServerDadorer.reset();
  }
}

// The server refuses: its reason is shown, nothing is handed over, and the
// dialog comes back in its remote form with the refusing server chosen;
// another server there makes the project.
TEST_F(RemoteCreationTest, AServerThatRefusesSaysSoAndTheDialogComesBack) {
  NewDadorerDialog dialog(nullptr, true);
  Prefill(dialog);
  ui::Driver driver;
  driver.SetTimeouts(60000, 10000);
  driver.Allow(ui::Match::Template(IDD_STEP_PROGRESS));
  driver.Expect(ui::Match::Template(IDD_NEW_DADORER), [&](ui::Window& w) {
    w.Click(IDC_NEWDAD_REMOTE);
    w.Select(IDC_NEWDAD_SERVER, "B closed server");
    w.Click(IDOK);
  });
  // The user sheet is expected twice, here and after the other server is chosen, since the second
  // attempt asks for the first user again.
  ExpectUserSheet(driver, "", "Server Admin", "secret1");
  std::string shown;
  bool again = false;
  driver.Expect(ui::Match::Box("does not allow creating projects").WithIcon(ui::BoxIcon::Stop),
                [&](ui::Window& box) {
                  shown = box.MessageText();
                  box.Answer(IDOK);
                  // Registered only once the refusal is on screen, so this handler stands for the
                  // dialog that comes back and not for the first one, which has the same template.
                  driver.Expect(ui::Match::Template(IDD_NEW_DADORER), [&](ui::Window& w) {
                    again = true;
                    dlgtest::Shot(w, "new-dadorer-back-after-refusal");
                    EXPECT_FALSE(PendingServerDadorer);
                    EXPECT_TRUE(w.Checked(IDC_NEWDAD_REMOTE));
                    EXPECT_FALSE(w.Checked(IDC_NEWDAD_LOCAL));
                    EXPECT_EQ(w.Text(IDC_NEWDAD_SERVER), "B closed server");
                    nptest::ExpectServerForm(w);
                    w.Select(IDC_NEWDAD_SERVER, "A open server");
                    ExpectUserSheet(driver, "", "Server Admin", "secret1");
                    w.Click(IDOK);
                  });
                });
  // A single DoModal spans both attempts: the refusal does not end it, and the IDOK is the result
  // of the second server.
  ASSERT_EQ(dialog.DoModal(), IDOK);
  driver.Verify();
  // Proves that the nested handler ran, and with it the checks inside.
  EXPECT_TRUE(again);
  EXPECT_NE(shown.find("This server does not allow creating projects from a client."),
            std::string::npos)
      << shown;
  std::unique_ptr<ScmDadorer> project(dialog.m_pDadorer);
  ASSERT_TRUE(project);
  ASSERT_TRUE(PendingServerDadorer);
  EXPECT_EQ(PendingServerDadorer->ServerConnectionInfo().ServerDescription(), "A open server");
  // "Proj" is the name Prefill gives when none is passed; it survived the refusal.
  EXPECT_EQ(PendingServerDadorer->ServerDadorerName(), "Proj");
  project.reset();
  PendingServerDadorer.reset();
}

}  // namespace
