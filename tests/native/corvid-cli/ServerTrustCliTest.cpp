// corvid and the servers it trusts: the key pinned on first contact and
// kept in the known-servers file, a changed key refused, --trust, a .corvid
// file that names a server the user never trusted, and the password file's
// permissions.
#ifdef CORVID_SERVER_EXE
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "CliSupport.h"
#include "ServerProcess.h"

using namespace clitest;

namespace {

// What "corvid-server admin show-key" prints for this server.
std::string ShowKey(servertest::ServerProcess& server) {
  fs::remove(server.Root() / "admin.log");
  EXPECT_EQ(server.Admin({"show-key"}), 0);
  std::string out = servertest::ReadAll(server.Root() / "admin.log");
  std::size_t at = out.rfind("SHA256:");
  if (at == std::string::npos)
    return {};
  std::string key = out.substr(at);
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r'))
    key.pop_back();
  return key;
}

// A server with project Demo (alice, password alice-pw) on `port` (0: any),
// which checks passwords unless `security` is false.
struct Hosted {
  Hosted(const fs::path& root, const fs::path& work, std::uint16_t port = 0, bool security = true)
      : server(root, port) {
    Spit(root / "pw", "alice-pw\n");
    std::vector<std::string> create = {
        "create-project",       "Demo",          "--admin",          "alice", "--password-file",
        (root / "pw").string(), "--working-dir", work.string() + "/"};
    if (!security)
      create.push_back("--no-security");
    EXPECT_EQ(server.Admin(create), 0);
    address = "127.0.0.1:" + std::to_string(server.Port());
  }
  // Whether anyone logged on to this server (its log names the user).
  bool AnyoneLoggedOn() const { return server.Log().find(" user \"") != std::string::npos; }
  servertest::ServerProcess server;
  std::string address;
};

// A working folder with one unit, and a first server for it.
struct Scene {
  explicit Scene(const std::string& tag) : root(FreshDir(tag)), work(root / "work") {
    fs::create_directories(work);
    Spit(work / "A.pas", "unit A;\nend.\n");
    first = std::make_unique<Hosted>(root / "one", work);
  }
  fs::path root, work;
  std::unique_ptr<Hosted> first;
};

TEST(CliServerTrust, FirstContactPinsTheKeyAndAChangedKeyIsRefused) {
  Scene scene("trust-pin");
  const fs::path &root = scene.root, &work = scene.work;
  std::unique_ptr<Hosted>& first = scene.first;
  const std::string address = first->address;
  const std::uint16_t port = first->server.Port();
  std::string key = ShowKey(first->server);
  ASSERT_FALSE(key.empty());
  struct stat keyFile {};
  ASSERT_EQ(stat((root / "one" / "srv" / "server.key").c_str(), &keyFile), 0);
  EXPECT_EQ(keyFile.st_mode & 077, 0u) << "the server's key is for its own account only";

  Cli cli(root / "io");
  cli.cwd = work;
  Result r = cli.Run({"--server", address, "--project", "Demo", "status"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.err.find("trusting the server"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(key), std::string::npos) << r.err;
  std::string known = servertest::ReadAll(root / "io" / "state" / "corvid" / "known-servers");
  EXPECT_NE(known.find("server " + address + " " + key), std::string::npos) << known;
  EXPECT_NE(known.find("pin " + address + " 1 demo"), std::string::npos) << known;
  struct stat st {};
  ASSERT_EQ(stat((root / "io" / "state" / "corvid" / "known-servers").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << "the known-servers file is for its owner only";

  // The pin is used again without a word.
  r = cli.Run({"--server", address, "--project", "Demo", "status"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.err.find("trusting"), std::string::npos) << r.err;

  // Another server (another key) on the same address gets neither the
  // password's proof nor the file.
  first.reset();
  Hosted impostor(root / "two", work, port);
  std::string newKey = ShowKey(impostor.server);
  ASSERT_NE(newKey, key);
  r = cli.Run({"--server", address, "--project", "Demo", "add", "A.pas"});
  EXPECT_NE(r.rc, 0);
  EXPECT_NE(r.err.find("signing key has changed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(key), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(newKey), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--trust " + newKey), std::string::npos) << r.err;
  EXPECT_FALSE(impostor.AnyoneLoggedOn()) << impostor.server.Log();

  // --trust with any other fingerprint still refuses; with the new one the
  // user accepts it, and it is pinned from then on.
  r = cli.Run({"--server", address, "--project", "Demo", "--trust", key, "status"});
  EXPECT_NE(r.rc, 0);
  EXPECT_NE(r.err.find("as given with --trust"), std::string::npos) << r.err;
  EXPECT_FALSE(impostor.AnyoneLoggedOn());
  r = cli.Run({"--server", address, "--project", "Demo", "--trust", "not-a-fingerprint", "status"});
  EXPECT_EQ(r.rc, 2) << r.err;
  r = cli.Run({"--server", address, "--project", "Demo", "--trust", newKey, "status"});
  ASSERT_EQ(r.rc, 0) << r.err;
  r = cli.Run({"--server", address, "--project", "Demo", "status"});
  EXPECT_EQ(r.rc, 0) << r.err;
}

TEST(CliServerTrust, AProjectThatCheckedPasswordsIsNotTakenAsOpenInALaterRun) {
  Scene scene("trust-downgrade");
  const fs::path &root = scene.root, &work = scene.work;
  std::unique_ptr<Hosted>& first = scene.first;
  const std::string address = first->address;
  const std::uint16_t port = first->server.Port();
  Cli cli(root / "io");
  cli.cwd = work;
  ASSERT_EQ(cli.Run({"--server", address, "--project", "Demo", "status"}).rc, 0);

  // Even with its key accepted, a server whose Demo takes any password
  // gets no log on: the user's record says Demo checks passwords.
  first.reset();
  Hosted open(root / "two", work, port, false);
  Result r = cli.Run(
      {"--server", address, "--project", "Demo", "--trust", ShowKey(open.server), "add", "A.pas"});
  EXPECT_NE(r.rc, 0);
  EXPECT_NE(r.err.find("checked passwords before"), std::string::npos) << r.err;
  EXPECT_FALSE(open.AnyoneLoggedOn()) << open.server.Log();
}

TEST(CliServerTrust, ACorvidFileNamingAnUntrustedServerIsRefused) {
  fs::path root = FreshDir("trust-planted");
  fs::path work = root / "work";
  fs::create_directories(work);
  Spit(work / "A.pas", "unit A;\nend.\n");
  Hosted hosted(root / "srv", work);
  std::string key = ShowKey(hosted.server);
  // The folder's .corvid file names a server this user never used.
  Spit(work / ".corvid", "server=" + hosted.address + "\nproject=Demo\n");
  Cli cli(root / "io");
  cli.cwd = work;
  for (const char* command : {"status", "checkout"}) {
    SCOPED_TRACE(command);
    Result r = cli.Run({command});
    EXPECT_NE(r.rc, 0);
    EXPECT_NE(r.err.find("not a server you have trusted"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(key), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(".corvid"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(hosted.AnyoneLoggedOn()) << hosted.server.Log();
  EXPECT_FALSE(fs::exists(root / "io" / "state" / "corvid" / "known-servers"));

  // Trusted once on purpose, the same file works.
  ASSERT_EQ(cli.Run({"--trust", key, "status"}).rc, 0);
  Result r = cli.Run({"status"});
  EXPECT_EQ(r.rc, 0) << r.err;
}

TEST(CliServerTrust, APasswordFileOthersCanReadIsUsedWithAWarning) {
  fs::path root = FreshDir("trust-pwfile");
  fs::path work = root / "work";
  fs::create_directories(work);
  Hosted hosted(root / "srv", work);
  Cli cli(root / "io");
  cli.cwd = work;
  cli.env.erase("CORVID_PASSWORD");
  fs::path file = root / "alice.pw";
  Spit(file, "alice-pw\n");
  struct Case {
    mode_t mode;
    bool warned;
  };
  for (Case c : {Case{0600, false}, Case{0644, true}, Case{0640, true}, Case{0400, false}}) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    Result r = cli.Run({"--server", hosted.address, "--project", "Demo", "--password-file",
                        file.string(), "status"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err.find("can be read by other users") != std::string::npos, c.warned) << r.err;
  }
}

}  // namespace
#endif
