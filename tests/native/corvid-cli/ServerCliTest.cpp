// corvid against a real corvid-server on loopback: the same commands on a
// server project, and the server's refusals.
#ifdef CORVID_SERVER_EXE
#include <gtest/gtest.h>

#include <functional>

#include "CliSupport.h"
#include "dadorer/Dadorer.h"
#include "MiniJson.h"
#include "ServerProcess.h"

using namespace clitest;

namespace {

// The server's project Demo over `work`: alice its administrator, bob a member.
void MakeDemo(servertest::ServerProcess& server, const fs::path& root, const fs::path& work) {
  Spit(root / "pw", "alice-pw\n");
  ASSERT_EQ(server.Admin({"create-project", "Demo", "--admin", "alice", "--password-file",
                          (root / "pw").string(), "--working-dir", work.string() + "/"}),
            0);
  Spit(root / "pw", "bob-pw\n");
  ASSERT_EQ(server.Admin({"add-user", "Demo", "bob", "--password-file", (root / "pw").string()}),
            0);
}

TEST(CliServer, ImportLockCheckInHistoryOnAServerProject) {
  fs::path root = FreshDir("server");
  fs::path work = root / "work";
  fs::create_directories(work / "src");
  Spit(work / "Demo.dpr", "program Demo;\nend.\n");
  Spit(work / "src" / "Unit1.pas", "unit Unit1;\nend.\n");
  servertest::ServerProcess server(root, 0, {"--allow-remote-create"});
  ASSERT_NO_FATAL_FAILURE(MakeDemo(server, root, work));

  Cli cli(root / "io");
  cli.cwd = work;
  cli.env["CORVID_SERVER"] = "127.0.0.1:" + std::to_string(server.Port());
  cli.env["CORVID_PROJECT"] = "Demo";
  Result r = cli.Run({"import"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("imported 2 files"), std::string::npos) << r.out;
  Json st = ParseJson(cli.Run({"status", "--json", "--all"}).out);
  EXPECT_EQ(st["files"].size(), 2u);

  ASSERT_EQ(cli.Run({"lock", "src/Unit1.pas"}).rc, 0);
  Spit(work / "src" / "Unit1.pas", "unit Unit1;\nuses Foo;\nend.\n");
  auto saved = cli.env;
  cli.env["CORVID_USER"] = "bob";
  cli.env["CORVID_PASSWORD"] = "bob-pw";
  r = cli.Run({"checkin", "-m", "bob's"});
  EXPECT_EQ(r.rc, 1) << "alice holds the lock: " << r.err;
  EXPECT_EQ(cli.Run({"lock", "src/Unit1.pas"}).rc, 1);
  ASSERT_EQ(cli.Run({"lock", "Demo.dpr"}).rc, 0);
  r = cli.Run({"break-lock", "--reason", "mine", "src/Unit1.pas"});
  EXPECT_EQ(r.rc, 1) << "bob is no administrator: " << r.err;
  cli.env["CORVID_PASSWORD"] = "wrong";
  cli.env["CORVID_KEEP_LOGON"] = "0";  // bob's ticket would spare the password
  r = cli.Run({"status"});
  EXPECT_EQ(r.rc, 1) << r.err;
  cli.env = saved;

  // The administrator's side: bob's stale lock broken with a reason that the
  // server's audit log keeps; a new user, made an administrator.
  r = cli.Run({"break-lock", "--reason", "bob is away", "Demo.dpr"});
  ASSERT_EQ(r.rc, 0) << r.err;
  Json audit = ParseJson(cli.Run({"audit", "--json", "-n", "1"}).out);
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["action"].s, "break lock");
  EXPECT_EQ(audit[0]["detail"].s, "held by bob: bob is away");
  cli.env["CORVID_NEW_PASSWORD"] = "carol-pw";
  ASSERT_EQ(cli.Run({"users", "add", "carol"}).rc, 0);
  cli.env.erase("CORVID_NEW_PASSWORD");
  ASSERT_EQ(cli.Run({"users", "admin", "carol", "on"}).rc, 0);
  Json users = ParseJson(cli.Run({"users", "--json"}).out);
  ASSERT_EQ(users.size(), 3u);
  EXPECT_TRUE(users[2]["administrator"].b);

  r = cli.Run({"diff", "src/Unit1.pas"});
  EXPECT_NE(r.out.find("+uses Foo;\n"), std::string::npos) << r.out;
  r = cli.Run({"checkin", "-m", "uses Foo", "--label", "v2"});
  ASSERT_EQ(r.rc, 0) << r.err;
  Json log = ParseJson(cli.Run({"log", "--json", "src/Unit1.pas"}).out);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["comment"].s, "uses Foo");
  EXPECT_EQ(cli.Run({"cat", "-r", "1", "src/Unit1.pas"}).out, "unit Unit1;\nend.\n");
  // A build server's check-out: revision 1, then the label.
  ASSERT_EQ(cli.Run({"checkout", "-r", "1", "src/Unit1.pas"}).rc, 0);
  EXPECT_EQ(Slurp(work / "src" / "Unit1.pas"), "unit Unit1;\nend.\n");
  r = cli.Run({"checkout", "--label", "v2"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Slurp(work / "src" / "Unit1.pas"), "unit Unit1;\nuses Foo;\nend.\n");
  r = cli.Run({"checkout", "--label", "none", "src/Unit1.pas"});
  EXPECT_EQ(r.rc, 1) << "no revision has the label";

  fs::remove(work / "Demo.dpr");
  ASSERT_EQ(cli.Run({"checkout"}).rc, 0);
  EXPECT_EQ(Slurp(work / "Demo.dpr"), "program Demo;\nend.\n");
  r = cli.Run({"--project", "Nope", "status"});
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.err.find("no project named"), std::string::npos) << r.err;
  r = cli.Run({"verify"});
  EXPECT_EQ(r.rc, 2) << "verify runs on the project file, on the server's machine";

  // A project made from the command line, where the server allows it.
  fs::create_directories(root / "other");
  Cli maker(root / "io2");
  maker.cwd = root / "other";
  maker.env["CORVID_SERVER"] = cli.env["CORVID_SERVER"];
  r = maker.Run({"create", "Other"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(Slurp(root / "other" / ".corvid").find("project=Other"), std::string::npos);
  Spit(root / "other" / "a.txt", "a\n");
  r = maker.Run({"import"});
  ASSERT_EQ(r.rc, 0) << "the .corvid file names the server project: " << r.err;
  EXPECT_EQ(ParseJson(maker.Run({"status", "--json", "--all"}).out)["files"].size(), 1u);
  fs::remove_all(root);
}

// A project or user with an empty password could never be entered: every
// way of making one refuses it and says why.
// One log-on with the password leaves a ticket that later runs log on with,
// for that server address only, until a new password or logout ends it on
// the server (a copy of it kept aside is of no use afterwards).
TEST(CliServer, LogOnKeptAsATicketTheServerEnds) {
  fs::path root = FreshDir("ticket");
  fs::path work = root / "work";
  fs::create_directories(work);
  Spit(work / "Demo.dpr", "program Demo;\nend.\n");
  servertest::ServerProcess server(root, 0, {});
  ASSERT_NO_FATAL_FAILURE(MakeDemo(server, root, work));
  Cli cli(root / "io");
  cli.cwd = work;
  cli.env["XDG_STATE_HOME"] = (root / "state").string();
  cli.env["CORVID_SERVER"] = "127.0.0.1:" + std::to_string(server.Port());
  cli.env["CORVID_PROJECT"] = "Demo";
  Result r = cli.Run({"import"});
  ASSERT_EQ(r.rc, 0) << r.err;
  const fs::path tickets = root / "state" / "corvid" / "logons" / "tickets";
  ASSERT_TRUE(fs::exists(tickets));
  EXPECT_EQ(fs::status(tickets).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Slurp(tickets).find("alice-pw"), std::string::npos);

  cli.env.erase("CORVID_PASSWORD");
  r = cli.Run({"status"});
  EXPECT_EQ(r.rc, 0) << "the ticket logs on: " << r.err;
  auto elsewhere = cli.env;
  cli.env["CORVID_SERVER"] = "localhost:" + std::to_string(server.Port());
  EXPECT_EQ(cli.Run({"status"}).rc, 2) << "kept for the address it came from only";
  cli.env = elsewhere;

  cli.env["CORVID_NEW_PASSWORD"] = "alice-new";
  ASSERT_EQ(cli.Run({"users", "passwd", "alice"}).rc, 0);
  cli.env.erase("CORVID_NEW_PASSWORD");
  EXPECT_EQ(cli.Run({"status"}).rc, 2) << "a new password ends the ticket";
  cli.env["CORVID_PASSWORD"] = "alice-new";
  ASSERT_EQ(cli.Run({"status"}).rc, 0);
  cli.env.erase("CORVID_PASSWORD");
  ASSERT_EQ(cli.Run({"status"}).rc, 0);

  std::string copy = Slurp(tickets);
  r = cli.Run({"logout"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("logged off: alice on Demo"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the server ended its ticket"), std::string::npos) << r.out;
  EXPECT_EQ(cli.Run({"status"}).rc, 2) << "logged off";
  Spit(tickets, copy);
  EXPECT_EQ(cli.Run({"status"}).rc, 2) << "the server ended it: a copy is no use";
  r = cli.Run({"logout"});
  EXPECT_NE(r.out.find("no log-on was kept"), std::string::npos)
      << "forgotten once refused: " << r.out;
}

TEST(CliServer, EmptyPasswordsAreRefused) {
  fs::path root = FreshDir("empty-pw");
  fs::path work = root / "work";
  fs::create_directories(work);
  servertest::ServerProcess server(root, 0, {"--allow-remote-create"});
  const std::string empty = (root / "empty.pw").string(), good = (root / "good.pw").string();
  Spit(empty, "\n");
  Spit(good, "alice-pw\n");
  ASSERT_EQ(server.Admin({"create-project", "Demo", "--admin", "alice", "--password-file", good,
                          "--working-dir", work.string() + "/"}),
            0);
  Cli cli(root / "io");
  cli.cwd = work;
  cli.env["CORVID_SERVER"] = "127.0.0.1:" + std::to_string(server.Port());
  cli.env["CORVID_PROJECT"] = "Demo";
  // corvid-server's admin commands end with 1 on any failure, corvid with 2
  // for input it cannot take.
  struct Case {
    const char* name;
    int rc;
    std::function<int()> run;
  } cases[] = {
      {"admin create-project", 1,
       [&] {
         return server.Admin({"create-project", "Other", "--admin", "alice", "--password-file",
                              empty, "--working-dir", work.string() + "/"});
       }},
      {"admin add-user", 1,
       [&] {
         return server.Admin({"add-user", "Demo", "bob", "--password-file", empty});
       }},
      {"admin set-password", 1,
       [&] {
         return server.Admin({"set-password", "Demo", "alice", "--password-file", empty});
       }},
      {"corvid create, local", 2,
       [&] {
         Cli local(root / "io-local");
         local.cwd = work;
         return local.Run({"create", "Local", "--password-file", empty}).rc;
       }},
      {"corvid create, on the server", 2,
       [&] {
         return cli.Run({"create", "Remote", "--password-file", empty}).rc;
       }},
      {"corvid users add", 2,
       [&] {
         return cli.Run({"users", "add", "carol", "--new-password-file", empty}).rc;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(), c.rc);
    std::string said =
        Slurp(root / "admin.log") + Slurp(root / "io" / "err") + Slurp(root / "io-local" / "err");
    EXPECT_NE(said.find("an empty password is not taken"), std::string::npos) << said;
    fs::remove(root / "admin.log");
    fs::remove(root / "io" / "err");
    fs::remove(root / "io-local" / "err");
  }
  // Nothing was made.
  EXPECT_FALSE(fs::exists(root / "Local.cvp"));
  Json users = ParseJson(cli.Run({"users", "--json"}).out);
  EXPECT_EQ(users.size(), 1u);
  Cli other(root / "io-other");
  other.cwd = work;
  other.env["CORVID_SERVER"] = cli.env["CORVID_SERVER"];
  other.env["CORVID_PROJECT"] = "Other";
  EXPECT_EQ(other.Run({"status"}).rc, 2) << "no project Other";
  EXPECT_EQ(cli.Run({"status"}).rc, 0) << "alice's password unchanged";
  fs::remove_all(root);
}

// On a server project too, a file removed and added again is that file back:
// the server applies the same rule.
TEST(CliServer, AFileAddedAgainAfterItsRemovalKeepsItsHistory) {
  fs::path root = FreshDir("server-restore");
  fs::path work = root / "work";
  fs::create_directories(work);
  Spit(work / "Unit1.pas", "unit Unit1;\nend.\n");
  servertest::ServerProcess server(root, 0);
  Spit(root / "pw", "alice-pw\n");
  ASSERT_EQ(server.Admin({"create-project", "Demo", "--admin", "alice", "--password-file",
                          (root / "pw").string(), "--working-dir", work.string() + "/"}),
            0);
  Cli cli(root / "io");
  cli.cwd = work;
  cli.env["CORVID_SERVER"] = "127.0.0.1:" + std::to_string(server.Port());
  cli.env["CORVID_PROJECT"] = "Demo";
  ASSERT_EQ(cli.Run({"import", "-m", "first"}).rc, 0);
  Result r = cli.Run({"remove", "Unit1.pas"});
  ASSERT_EQ(r.rc, 0) << r.err;
  fs::permissions(work / "Unit1.pas", fs::perms::owner_write, fs::perm_options::add);
  Spit(work / "Unit1.pas", "unit Unit1;\n// back\nend.\n");
  r = cli.Run({"add", "-m", "back", "Unit1.pas"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("restored Unit1.pas as revision 2"), std::string::npos) << r.out;
  Json log = ParseJson(cli.Run({"log", "--json", "Unit1.pas"}).out);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["comment"].s, "back");
  EXPECT_EQ(log[1]["comment"].s, "first");
  EXPECT_EQ(cli.Run({"cat", "-r", "1", "Unit1.pas"}).out, "unit Unit1;\nend.\n");
  fs::remove_all(root);
}

// A server project's subproject whose working folder is another folder of
// the member's (here "keys", standing for ~/.ssh): an ordinary member cannot
// make it, and when an administrator does, the member's plain check-out
// writes nothing there until the member allows that folder.
TEST(CliServer, AMembersCheckOutWritesOutsideItsFolderOnlyWhenAllowed) {
  fs::path root = FreshDir("server-outside");
  fs::path work = root / "work", keys = root / "bob-home" / "keys";
  fs::create_directories(work);
  fs::create_directories(keys);
  Spit(work / "Demo.dpr", "program Demo;\nend.\n");
  servertest::ServerProcess server(root);
  ASSERT_NO_FATAL_FAILURE(MakeDemo(server, root, work));
  ScmServerConnection c;
  c.SetServerDescription("Test server");
  c.SetServerName("127.0.0.1");
  c.SetServerProtocol("ncacn_ip_tcp");
  c.SetServerEndpoint(std::to_string(server.Port()));
  ScmNotify quiet("test", kNotifySilent);
  auto addKeys = [&](const std::string& user, const std::string& password) {
    ScmDadorer d(&quiet, ScmServerDadorer("Demo", "Demo.cvp", c), user, password);
    ScmSubproject* k = d.AddSubproject(&quiet, d.CurrentUser(), d.RootSubproject(), "Keys",
                                       keys.string(), 0, "", "", 0, "");
    Spit(keys / "authorized_keys", "ssh-ed25519 AAAA mallory\n");
    d.AddFile(&quiet, d.CurrentUser(), k, "authorized_keys", 1, "", "", "", 0, 0, 0, 0, 0, 0, 0);
    fs::permissions(keys / "authorized_keys", fs::perms::owner_write, fs::perm_options::add);
    fs::remove(keys / "authorized_keys");
  };
  bool refused = false;
  try {
    addKeys("bob", "bob-pw");
  } catch (ScmException* e) {
    refused = e->ErrorCode() == kScmErrAccessDenied;
    e->Release();
  }
  EXPECT_TRUE(refused) << "a member made a subproject outside the project's folder";
  addKeys("alice", "alice-pw");

  Cli cli(root / "io");
  cli.cwd = work;
  cli.env["XDG_STATE_HOME"] = (root / "state").string();
  cli.env["CORVID_SERVER"] = "127.0.0.1:" + std::to_string(server.Port());
  cli.env["CORVID_PROJECT"] = "Demo";
  cli.env["CORVID_USER"] = "bob";
  cli.env["CORVID_PASSWORD"] = "bob-pw";
  Result r = cli.Run({"checkout"});
  EXPECT_EQ(r.rc, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("--allow-folder"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(keys / "authorized_keys"));
  r = cli.Run({"checkout", "--allow-folder", keys.string()});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(fs::exists(keys / "authorized_keys"));
}

}  // namespace
#endif
