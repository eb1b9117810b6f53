// corvid's history of the project as a whole, on a project file and on a
// server: log of change sets, show, labels, check-out as of a label, a set
// and a date, and blame.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "CliSupport.h"
#include "MiniJson.h"
#ifdef CORVID_SERVER_EXE
#include "ServerProcess.h"
#endif

using namespace clitest;

namespace {

// Until the clock's second changes (at most a second): sets made on either
// side of it have dates a check-out by date tells apart.
void NextSecond() {
  std::time_t now = std::time(nullptr);
  while (std::time(nullptr) == now)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

const char* const kUnit1 = "unit Unit1;\ninterface\nimplementation\nend.\n";
const char* const kUnit2 = "unit Unit1;\ninterface\nuses Foo;\nimplementation\nend.\n";
const char* const kUnit3 = "unit Unit1;\ninterface\nuses Foo, Bar;\nimplementation\nend.\n";

// The same history on either kind of project: `work` holds Demo.dpr and
// src/Unit1.pas, not yet imported.
void HistoryOfTheProject(Cli& cli, const fs::path& work) {
  Result r = cli.Run({"import"});  // set 1
  ASSERT_EQ(r.rc, 0) << r.err;
  Spit(work / "src" / "Unit1.pas", kUnit2);
  ASSERT_EQ(cli.Run({"checkin", "-m", "uses Foo"}).rc, 0);  // set 2
  r = cli.Run({"label", "R1", "-m", "Friday's release"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("as R1: 2 files, as of set 2"), std::string::npos) << r.out;
  EXPECT_EQ(cli.Run({"label", "r1"}).rc, 1) << "a label's name is taken without regard to case";
  NextSecond();
  Spit(work / "src" / "Unit1.pas", kUnit3);
  Spit(work / "Demo.dpr", "program Demo;\nuses Unit1;\nend.\n");
  ASSERT_EQ(cli.Run({"checkin", "-m", "after the release"}).rc, 0);  // set 3: two files
  Spit(work / "src" / "New.pas", "unit New;\nend.\n");
  ASSERT_EQ(cli.Run({"add", "src/New.pas"}).rc, 0);  // set 4

  // The sets, newest first, with their files and revisions.
  r = cli.Run({"log", "--json"});
  ASSERT_EQ(r.rc, 0) << r.err;
  Json sets = ParseJson(r.out);
  ASSERT_EQ(sets.size(), 4u);
  EXPECT_EQ(sets[0]["set"].n, 4);
  EXPECT_EQ(sets[1]["comment"].s, "after the release");
  ASSERT_EQ(sets[1]["files"].size(), 2u);
  EXPECT_EQ(sets[2]["files"][0]["name"].s, "Unit1.pas");
  EXPECT_EQ(sets[2]["files"][0]["revision"].n, 2);
  EXPECT_EQ(sets[3]["files"].size(), 2u) << "the import is one set";
  r = cli.Run({"log", "-n", "1"});
  EXPECT_NE(r.out.find("set 4\nAuthor: "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("set 3"), std::string::npos) << r.out;
  // Per file as before, now naming each revision's set.
  Json unitLog = ParseJson(cli.Run({"log", "--json", "src/Unit1.pas"}).out);
  ASSERT_EQ(unitLog.size(), 3u);
  EXPECT_EQ(unitLog[0]["set"].n, 3);

  r = cli.Run({"show", "2"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("    uses Foo\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" interface\n+uses Foo;\n implementation\n"), std::string::npos) << r.out;
  EXPECT_NE(cli.Run({"show", "9"}).rc, 0);
  EXPECT_EQ(cli.Run({"show", "two"}).rc, 2);

  Json labels = ParseJson(cli.Run({"labels", "--json"}).out);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0]["name"].s, "R1");
  EXPECT_EQ(labels[0]["comment"].s, "Friday's release");
  EXPECT_EQ(labels[0]["set"].n, 2);

  // The release back: every file as labelled; the file made since is
  // listed and kept.
  r = cli.Run({"checkout", "--label", "R1"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Slurp(work / "src" / "Unit1.pas"), kUnit2);
  EXPECT_EQ(Slurp(work / "Demo.dpr"), "program Demo;\nend.\n");
  EXPECT_NE(r.out.find("not in label R1: src/New.pas (kept)"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(work / "src" / "New.pas"));

  // Local changes stop a check-out of a state unless --force, which keeps
  // them in a copy; --delete-new deletes what did not exist then.
  fs::permissions(work / "Demo.dpr", fs::perms::owner_write, fs::perm_options::add);
  Spit(work / "Demo.dpr", "program Mine;\nend.\n");
  r = cli.Run({"checkout", "--set", "3"});
  EXPECT_EQ(r.rc, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("Demo.dpr has local changes"), std::string::npos) << r.err;
  EXPECT_EQ(Slurp(work / "Demo.dpr"), "program Mine;\nend.\n");
  EXPECT_EQ(Slurp(work / "src" / "Unit1.pas"), kUnit3) << "the others are written";
  r = cli.Run({"checkout", "--set", "1", "--delete-new", "--force"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Slurp(work / "Demo.dpr"), "program Demo;\nend.\n");
  EXPECT_EQ(Slurp(work / "Demo.dpr.orig"), "program Mine;\nend.\n");
  EXPECT_EQ(Slurp(work / "src" / "Unit1.pas"), kUnit1);
  EXPECT_FALSE(fs::exists(work / "src" / "New.pas"));
  EXPECT_NE(r.out.find("deleted src/New.pas: not in set 1"), std::string::npos) << r.out;

  // By date: set 2's second is before set 3's; a subtree alone.
  std::string date = sets[2]["date"].s;  // "2027-01-02T17:00:00Z"
  r = cli.Run({"checkout", "--date", date, "src"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Slurp(work / "src" / "Unit1.pas"), kUnit2);
  EXPECT_EQ(Slurp(work / "Demo.dpr"), "program Demo;\nend.\n");
  r = cli.Run({"checkout", "--date", "1990-01-01"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("before any set"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(work / "Demo.dpr")) << "nothing is deleted unless asked";

  // Bad input says what is wrong and changes nothing.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"checkout", "--date", "2027-02-30 10:00"},
        {"checkout", "--date", "yesterday"},
        {"checkout", "--set", "0"},
        {"checkout", "--set", "99"},
        {"checkout", "--set", "1", "--label", "R1"},
        {"checkout", "--set", "1", "-r", "1"},
        {"checkout", "--delete-new"}}) {
    r = cli.Run(bad);
    EXPECT_EQ(r.rc, 2) << bad[1] << " " << bad.back() << ": " << r.err;
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_EQ(Slurp(work / "src" / "Unit1.pas"), kUnit2);

  // Blame over an insertion, a changed line and a deletion.
  ASSERT_EQ(cli.Run({"checkout", "--force", "src/Unit1.pas"}).rc, 0);
  fs::permissions(work / "src" / "Unit1.pas", fs::perms::owner_write, fs::perm_options::add);
  Spit(work / "src" / "Unit1.pas", "unit Unit1;\nuses Foo, Bar;\nimplementation\nend.\n");
  r = cli.Run({"checkin", "-m", "no interface", "src/Unit1.pas"});
  ASSERT_EQ(r.rc, 0) << r.out << r.err;
  r = cli.Run({"blame", "--json", "src/Unit1.pas"});
  ASSERT_EQ(r.rc, 0) << r.err;
  Json blame = ParseJson(r.out);
  ASSERT_EQ(blame.size(), 4u);
  EXPECT_EQ(blame[0]["revision"].n, 1);
  EXPECT_EQ(blame[1]["text"].s, "uses Foo, Bar;");
  EXPECT_EQ(blame[1]["revision"].n, 3);
  EXPECT_EQ(blame[2]["revision"].n, 1);
  EXPECT_EQ(blame[3]["line"].n, 4);
  r = cli.Run({"blame", "src/Unit1.pas"});
  EXPECT_NE(r.out.find("3 "), std::string::npos);
  EXPECT_NE(r.out.find(" | uses Foo, Bar;\n"), std::string::npos) << r.out;

  // A comment's control characters are written escaped, as elsewhere.
  Spit(work / "src" / "Unit1.pas", kUnit1);
  ASSERT_EQ(cli.Run({"checkin", "-m", "clear\x1b[2J", "src/Unit1.pas"}).rc, 0);
  r = cli.Run({"log", "-n", "1"});
  EXPECT_NE(r.out.find("    clear\\x1b[2J\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);

  ASSERT_EQ(cli.Run({"label", "--remove", "R1"}).rc, 0);
  EXPECT_EQ(ParseJson(cli.Run({"labels", "--json"}).out).size(), 0u);
  EXPECT_NE(cli.Run({"checkout", "--label", "R1"}).rc, 0) << "no label of either kind";
}

fs::path MakeWork(const fs::path& root) {
  fs::path work = root / "work";
  fs::create_directories(work / "src");
  Spit(work / "Demo.dpr", "program Demo;\nend.\n");
  Spit(work / "src" / "Unit1.pas", kUnit1);
  return work;
}

TEST(CliHistory, SetsLabelsStatesAndBlameOnAProjectFile) {
  fs::path root = FreshDir("history");
  fs::path work = MakeWork(root);
  Cli cli(root / "io");
  cli.cwd = work;
  cli.env["XDG_STATE_HOME"] = (root / "state").string();
  Result r = cli.Run({"create", "Demo", "--no-security"});
  ASSERT_EQ(r.rc, 0) << r.err;
  HistoryOfTheProject(cli, work);
  std::error_code ec;
  fs::remove_all(root, ec);
}

// A state's files removed from the project since are listed; with
// --restore-removed each is written back where no file is, never over one,
// and stays out of the project.
TEST(CliHistory, RestoreRemovedWritesBackWhatALabelHeldNeverOverAFile) {
  fs::path root = FreshDir("history-removed");
  fs::path work = MakeWork(root);
  Cli cli(root / "io");
  cli.cwd = work;
  cli.env["XDG_STATE_HOME"] = (root / "state").string();
  ASSERT_EQ(cli.Run({"create", "Demo", "--no-security"}).rc, 0);
  ASSERT_EQ(cli.Run({"import"}).rc, 0);
  ASSERT_EQ(cli.Run({"label", "R1"}).rc, 0);
  const std::string unit = Slurp(work / "src" / "Unit1.pas");
  Result r = cli.Run({"remove", "--delete", "src/Unit1.pas", "Demo.dpr"});
  ASSERT_EQ(r.rc, 0) << r.err;
  Spit(work / "Demo.dpr", "program Mine;\nend.\n");  // a file of the user's own there

  r = cli.Run({"checkout", "--label", "R1"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("removed since label R1: Unit1.pas (revision 1), not written"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(work / "src" / "Unit1.pas"));

  r = cli.Run({"checkout", "--label", "R1", "--restore-removed"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Slurp(work / "src" / "Unit1.pas"), unit);
  EXPECT_NE(r.out.find("Unit1.pas revision 1, removed since label R1 (not in the project)"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Slurp(work / "Demo.dpr"), "program Mine;\nend.\n");
  EXPECT_NE(r.out.find("Demo.dpr is there already; kept as it is"), std::string::npos) << r.out;
  EXPECT_NE(cli.Run({"log", "src/Unit1.pas"}).rc, 0) << "it stays out of the project";

  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"checkout", "--restore-removed"},
        {"checkout", "--label", "R1", "--restore-removed", "src"}}) {
    r = cli.Run(bad);
    EXPECT_EQ(r.rc, 2) << r.err;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}

#ifdef CORVID_SERVER_EXE
TEST(CliHistory, SetsLabelsStatesAndBlameOnAServerProject) {
  fs::path root = FreshDir("history-server");
  fs::path work = MakeWork(root);
  servertest::ServerProcess server(root, 0, {"--allow-remote-create"});
  Spit(root / "pw", "alice-pw\n");
  ASSERT_EQ(server.Admin({"create-project", "Demo", "--admin", "alice", "--password-file",
                          (root / "pw").string(), "--working-dir", work.string() + "/"}),
            0);
  Cli cli(root / "io");
  cli.cwd = work;
  cli.env["XDG_STATE_HOME"] = (root / "state").string();
  cli.env["CORVID_SERVER"] = "127.0.0.1:" + std::to_string(server.Port());
  cli.env["CORVID_PROJECT"] = "Demo";
  cli.env["CORVID_USER"] = "alice";
  cli.env["CORVID_PASSWORD"] = "alice-pw";
  HistoryOfTheProject(cli, work);
}
#endif

}  // namespace
