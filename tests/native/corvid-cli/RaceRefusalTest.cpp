// Refusals the project itself makes, not the command's own look beforehand:
// another user takes a lock between the moment corvid looked at the file and
// the moment its change reaches the project. The command runs in this
// process (so the test can step in between); the other user is a corvid
// process of its own. Such a refusal exits 1, as the command's own does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "CliSupport.h"
#include "Commands.h"
#include "MiniJson.h"
#include "dadorer/ScmTesting.h"
#ifdef CORVID_SERVER_EXE
#include "ServerProcess.h"
#endif

using namespace clitest;

namespace {

struct Race {
  const char* name;
  bool server;
  std::vector<std::string> command;  // alice's, run in this process
  std::string bobLocks;              // what bob locks in between
};

class RaceRefusal : public ::testing::TestWithParam<Race> {
 protected:
  void SetUp() override {
    root_ = FreshDir("race");
    work_ = root_ / "work";
    fs::create_directories(work_ / "src");
    Spit(work_ / "Demo.dpr", "program Demo;\nbegin\nend.\n");
    Spit(work_ / "src" / "Unit1.pas", "unit Unit1;\nend.\n");
    cli_ = std::make_unique<Cli>(root_ / "io");
    cli_->cwd = work_;
    cli_->env["XDG_STATE_HOME"] = (root_ / "state").string();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
  }
  void TearDown() override {
    dadorer::testing::RunBeforeNextChange(nullptr);
    for (const char* name :
         {"CORVID_USER", "CORVID_PASSWORD", "CORVID_SERVER", "CORVID_PROJECT", "XDG_STATE_HOME"})
      unsetenv(name);
    ASSERT_EQ(chdir(cwd_.c_str()), 0);
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(root_, ec))
      fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }

  // alice's command in this process, with the environment her corvid
  // processes have.
  Result RunHere(const std::vector<std::string>& args) {
    for (auto& [k, v] : cli_->env)
      setenv(k.c_str(), v.c_str(), 1);
    EXPECT_EQ(chdir(work_.c_str()), 0);
    std::ostringstream out, err;
    Result r;
    r.rc = corvid::RunCorvid(args, out, err);
    r.out = out.str();
    r.err = err.str();
    EXPECT_EQ(chdir(cwd_.c_str()), 0);
    return r;
  }
  Result AsBob(const std::vector<std::string>& args) {
    auto saved = cli_->env;
    cli_->env["CORVID_USER"] = "bob";
    cli_->env["CORVID_PASSWORD"] = "bob-pw";
    Result r = cli_->Run(args);
    cli_->env = saved;
    return r;
  }

  fs::path root_, work_;
  std::string cwd_;
  std::unique_ptr<Cli> cli_;
};

TEST_P(RaceRefusal, ExitsOne) {
  const Race& race = GetParam();
#ifdef CORVID_SERVER_EXE
  std::unique_ptr<servertest::ServerProcess> server;
#endif
  if (race.server) {
#ifdef CORVID_SERVER_EXE
    server = std::make_unique<servertest::ServerProcess>(root_ / "srv");
    Spit(root_ / "pw", "alice-pw\n");
    ASSERT_EQ(server->Admin({"create-project", "Demo", "--admin", "alice", "--password-file",
                             (root_ / "pw").string(), "--working-dir", work_.string() + "/"}),
              0);
    Spit(root_ / "pw", "bob-pw\n");
    ASSERT_EQ(
        server->Admin({"add-user", "Demo", "bob", "--password-file", (root_ / "pw").string()}), 0);
    cli_->env["CORVID_SERVER"] = "127.0.0.1:" + std::to_string(server->Port());
    cli_->env["CORVID_PROJECT"] = "Demo";
#else
    GTEST_SKIP() << "built without corvid-server";
#endif
  } else {
    Result r = cli_->Run({"create", "Demo", "--no-security"});
    ASSERT_EQ(r.rc, 0) << r.err;
    cli_->env["CORVID_NEW_PASSWORD"] = "bob-pw";
    r = cli_->Run({"users", "add", "bob"});
    cli_->env.erase("CORVID_NEW_PASSWORD");
    ASSERT_EQ(r.rc, 0) << r.err;
  }
  Result r = cli_->Run({"import"});
  ASSERT_EQ(r.rc, 0) << r.err;
  Spit(work_ / "src" / "Unit1.pas", "unit Unit1;\nuses Foo;\nend.\n");
  Spit(work_ / "Demo.dpr", "program Demo;\nuses Unit1;\nbegin\nend.\n");

  bool stepped = false;
  dadorer::testing::RunBeforeNextChange([&] {
    stepped = true;
    Result b = AsBob({"lock", race.bobLocks});
    EXPECT_EQ(b.rc, 0) << b.err;
  });
  r = RunHere(race.command);
  ASSERT_TRUE(stepped) << "the command made no change to step in before: " << r.err;
  EXPECT_EQ(r.rc, 1) << r.err;
  EXPECT_NE(r.err.find("bob"), std::string::npos) << "the refusal names the holder: " << r.err;
  // Nothing of alice's change went in: the lock is bob's, the tip the import's.
  r = cli_->Run({"log", "--json", race.bobLocks});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(ParseJson(r.out).size(), 1u) << r.out;
  Json st = ParseJson(cli_->Run({"status", "--json", "--all"}).out);
  for (const Json& f : st["files"].a)
    EXPECT_EQ(f["lock"].kind == Json::Object ? f["lock"]["user"].s : "",
              std::string(f["name"].s) == fs::path(race.bobLocks).filename().string() ? "bob" : "")
        << f["name"].s;
}

INSTANTIATE_TEST_SUITE_P(
    Races, RaceRefusal,
    ::testing::Values(
        Race{"LocalCheckIn", false, {"checkin", "-m", "mine"}, "src/Unit1.pas"},
        Race{"ServerCheckIn", true, {"checkin", "-m", "mine"}, "Demo.dpr"},
        Race{"ServerLockOfTwo", true, {"lock", "src/Unit1.pas", "Demo.dpr"}, "Demo.dpr"}),
    [](const ::testing::TestParamInfo<Race>& info) { return std::string(info.param.name); });

}  // namespace
