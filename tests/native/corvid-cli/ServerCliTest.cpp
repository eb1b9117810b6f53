// corvid against a real corvid-server on loopback: the same commands on a
// server project, and the server's refusals.
#ifdef CORVID_SERVER_EXE
#include <gtest/gtest.h>

#include "CliSupport.h"
#include "MiniJson.h"
#include "ServerProcess.h"

using namespace clitest;

namespace {

TEST(CliServer, ImportLockCheckInHistoryOnAServerProject) {
  fs::path root = FreshDir("server");
  fs::path work = root / "work";
  fs::create_directories(work / "src");
  Spit(work / "Demo.dpr", "program Demo;\nend.\n");
  Spit(work / "src" / "Unit1.pas", "unit Unit1;\nend.\n");
  servertest::ServerProcess server(root);
  Spit(root / "pw", "alice-pw\n");
  ASSERT_EQ(server.Admin({"create-project", "Demo", "--admin", "alice", "--password-file",
                          (root / "pw").string(), "--working-dir", work.string() + "/"}),
            0);
  Spit(root / "pw", "bob-pw\n");
  ASSERT_EQ(server.Admin({"add-user", "Demo", "bob", "--password-file", (root / "pw").string()}),
            0);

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
  cli.env["CORVID_PASSWORD"] = "wrong";
  r = cli.Run({"status"});
  EXPECT_EQ(r.rc, 1) << r.err;
  cli.env = saved;

  r = cli.Run({"diff", "src/Unit1.pas"});
  EXPECT_NE(r.out.find("+uses Foo;\n"), std::string::npos) << r.out;
  r = cli.Run({"checkin", "-m", "uses Foo"});
  ASSERT_EQ(r.rc, 0) << r.err;
  Json log = ParseJson(cli.Run({"log", "--json", "src/Unit1.pas"}).out);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["comment"].s, "uses Foo");
  EXPECT_EQ(cli.Run({"cat", "-r", "1", "src/Unit1.pas"}).out, "unit Unit1;\nend.\n");
  Json users = ParseJson(cli.Run({"users", "--json"}).out);
  EXPECT_EQ(users.size(), 2u);
  Json audit = ParseJson(cli.Run({"audit", "--json"}).out);
  EXPECT_EQ(audit.kind, Json::Array);

  fs::remove(work / "Demo.dpr");
  ASSERT_EQ(cli.Run({"checkout"}).rc, 0);
  EXPECT_EQ(Slurp(work / "Demo.dpr"), "program Demo;\nend.\n");
  r = cli.Run({"--project", "Nope", "status"});
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.err.find("no project named"), std::string::npos) << r.err;
  r = cli.Run({"verify"});
  EXPECT_EQ(r.rc, 2) << "verify runs on the project file, on the server's machine";
  fs::remove_all(root);
}

}  // namespace
#endif
