// corvid on local project files: each command's main path, its refusals,
// --json read back, and Ctrl-C in the middle of an import.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <set>

#include <sys/stat.h>
#include <unistd.h>
#include <sqlite3.h>

#include "CliSupport.h"
#include "MiniJson.h"
#include "SmallDisk.h"
#include "dadorer/Dadorer.h"
#include "dadorer/ScmTesting.h"
#include "fs/Fs.h"
#include "store/Verify.h"
#include "workspace/WorkspaceRecord.h"

using namespace clitest;

namespace {

// Drives the corvid program from outside on a real project in a temporary folder, and checks exit
// codes, messages, JSON and the files on disk. CliLocal builds a small source tree and a project
// before each test and removes them afterwards; CliSecured repeats this with security on, through
// the Secured hook. The helpers Run, RunJson and AsBob share one Cli, so a changed variable or
// file stays in force for the rest of the test, and later steps build on earlier ones. The
// interruption tests time a whole run first, then stop a similar one part-way.
class CliLocal : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = FreshDir("local");
    work_ = root_ / "work";
    fs::create_directories(work_ / "src" / "deep");
    Spit(work_ / "Demo.dpr", "program Demo;\nbegin\nend.\n");
    Spit(work_ / "src" / "Unit1.pas", "unit Unit1;\ninterface\nimplementation\nend.\n");
    Spit(work_ / "src" / "deep" / "notes.txt", "one\ntwo\nthree\n");
    // The captured output lies beside the working folder, not in it, so it cannot show up among
    // the unknown files in status.
    cli_ = std::make_unique<Cli>(root_ / "io");
    cli_->cwd = work_;
    // Points the XDG state folder into the test's own tree instead of the home folder of whoever
    // runs the tests.
    cli_->env["XDG_STATE_HOME"] = (root_ / "state").string();
    // Without security unless a test is about passwords and rights: each
    // log on with security hashes the password (a quarter of a second under
    // the sanitizers), which the other tests have no use for.
    std::vector<std::string> create = {"create", "Demo"};
    if (!Secured())
      create.push_back("--no-security");
    Result r = Run(create);
    ASSERT_EQ(r.rc, 0) << r.err;
    // The command ran in `work_`, but the project file is expected one folder above it, next to
    // the working folder.
    project_ = root_ / "Demo.cvp";
    ASSERT_TRUE(fs::exists(project_));
  }
  void TearDown() override {
    // Permissions are given back first because an entry can be removed only from a writable
    // folder. The calls that take `ec` store a failure there instead of throwing.
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto& e : fs::recursive_directory_iterator(root_, ec))
      fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  Result Run(const std::vector<std::string>& args) { return cli_->Run(args); }
  // Called from SetUp, when the object is complete, so the override in CliSecured is the one that
  // runs. In a constructor of this class it would not be.
  virtual bool Secured() const { return false; }
  // Uses EXPECT because the ASSERT macros work only in functions that return void. After a failed
  // run the parsing therefore still goes on.
  Json RunJson(const std::vector<std::string>& args) {
    Result r = Run(args);
    EXPECT_EQ(r.rc, 0) << r.err;
    return ParseJson(r.out);
  }
  // A second user, bob, for the refusals that need one.
  void AddBob() {
    // With no terminal to ask on, the new password travels in this variable. It is erased
    // afterwards so that later runs do not find it; RightsAndPasswords relies on that.
    cli_->env["CORVID_NEW_PASSWORD"] = "bob-pw";
    Result r = Run({"users", "add", "bob"});
    cli_->env.erase("CORVID_NEW_PASSWORD");
    ASSERT_EQ(r.rc, 0) << r.err;
  }
  // Swaps only the user and password and restores the whole environment afterwards. The working
  // folder stays the same, so bob acts on the very files alice works on.
  Result AsBob(const std::vector<std::string>& args) {
    auto saved = cli_->env;
    cli_->env["CORVID_USER"] = "bob";
    cli_->env["CORVID_PASSWORD"] = "bob-pw";
    Result r = Run(args);
    cli_->env = saved;
    return r;
  }
  // Compares the bare file name, without its folder, and returns null if there is none. The result
  // points into `status`: it must not be used after that object is reassigned, and for a temporary
  // it lasts only to the end of the full expression.
  const Json* FileIn(const Json& status, const std::string& name) {
    for (const Json& f : status["files"].a)
      if (f["name"].s == name)
        return &f;
    return nullptr;
  }

  fs::path root_, work_, project_;
  std::unique_ptr<Cli> cli_;
};

// One project goes through a whole working day, and the revision numbers and file counts expected
// later follow from the steps before.
TEST_F(CliLocal, ImportStatusCheckInLogDiffCatCheckOut) {
  Result r = Run({"import"});
  ASSERT_EQ(r.rc, 0) << r.err;
  // The three files are those SetUp wrote: Demo.dpr, Unit1.pas and notes.txt.
  EXPECT_NE(r.out.find("imported 3 files"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find('['), std::string::npos) << "no progress bar when piped: " << r.err;

  Json st = RunJson({"status", "--json"});
  EXPECT_EQ(st["project"].s, "Demo");
  ASSERT_EQ(st["files"].size(), 3u);
  EXPECT_EQ(st["unknown"].size(), 0u) << "the project's own files and .corvid are not listed";
  const Json* unit = FileIn(st, "Unit1.pas");
  ASSERT_TRUE(unit);
  EXPECT_EQ((*unit)["subproject"].s, "src");
  EXPECT_FALSE((*unit)["checkin"].b);
  EXPECT_EQ((*unit)["lock"].kind, Json::Null);

  // Edit, see it in status and diff, check it in, see it in the log.
  Spit(work_ / "src" / "Unit1.pas", "unit Unit1;\ninterface\nuses Foo;\nimplementation\nend.\n");
  Spit(work_ / "src" / "New.pas", "unit New;\n");
  // Replaces the object `unit` points into, so from here on the file is looked up anew.
  st = RunJson({"status", "--json"});
  EXPECT_TRUE((*FileIn(st, "Unit1.pas"))["checkin"].b);
  ASSERT_EQ(st["unknown"].size(), 1u);
  EXPECT_EQ(fs::path(st["unknown"][0].s).filename(), "New.pas");
  r = Run({"diff"});
  EXPECT_EQ(r.rc, 0);
  // Unit1.pas had four lines and gains one, so the hunk covers 1,4 before and 1,5 after.
  EXPECT_NE(r.out.find("@@ -1,4 +1,5 @@\n unit Unit1;\n interface\n+uses Foo;\n implementation\n"),
            std::string::npos)
      << r.out;
  r = Run({"checkin", "-m", "uses Foo", "--label", "v2"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("Unit1.pas as revision 2"), std::string::npos) << r.out;
  // New.pas is still lying there unknown, but a file outside the project does not count as
  // something to check in.
  r = Run({"checkin", "-m", "again"});
  EXPECT_EQ(r.rc, 1) << "nothing changed";
  EXPECT_NE(r.err.find("nothing to check in"), std::string::npos);

  Json log = RunJson({"log", "--json", "src/Unit1.pas"});
  // Newest first: entry 0 is the check-in just made, entry 1 the import.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["revision"].n, 2);
  EXPECT_EQ(log[0]["comment"].s, "uses Foo");
  EXPECT_EQ(log[0]["label"].s, "v2");
  EXPECT_EQ(log[0]["author"].s, "alice");
  EXPECT_EQ(log[1]["comment"].s, "imported");
  EXPECT_EQ(log[0]["date"].s.size(), 20u);  // 2026-12-23T14:03:11Z
  Json whole = RunJson({"log", "--json", "src"});
  // Two revisions of Unit1.pas and one of deep/notes.txt make three; Demo.dpr lies outside "src".
  EXPECT_EQ(whole.size(), 3u) << "a folder takes its subproject and the ones below";

  r = Run({"cat", "-r", "1", "src/Unit1.pas"});
  EXPECT_EQ(r.out, "unit Unit1;\ninterface\nimplementation\nend.\n");
  r = Run({"diff", "-r", "1", "-r", "2", "src/Unit1.pas"});
  EXPECT_NE(r.out.find("--- Unit1.pas\t(revision 1)\n+++ Unit1.pas\t(revision 2)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("+uses Foo;\n"), std::string::npos);

  // Back to revision 1 and to the label; a missing file comes back.
  r = Run({"checkout", "-r", "1", "src/Unit1.pas"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Slurp(work_ / "src" / "Unit1.pas"), "unit Unit1;\ninterface\nimplementation\nend.\n");
  st = RunJson({"status", "--json"});
  // The copy on disk is now revision 1 while the project has revision 2, so status reports that a
  // check-out is due.
  EXPECT_TRUE((*FileIn(st, "Unit1.pas"))["checkout"].b);
  r = Run({"checkout", "--label", "v2"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(Slurp(work_ / "src" / "Unit1.pas").find("uses Foo"), std::string::npos);
  fs::remove(work_ / "Demo.dpr");
  r = Run({"checkout"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Slurp(work_ / "Demo.dpr"), "program Demo;\nbegin\nend.\n");

  // add and remove.
  r = Run({"add", "src/New.pas"});
  ASSERT_EQ(r.rc, 0) << r.err;
  r = Run({"add", "src/New.pas"});
  EXPECT_EQ(r.rc, 1) << "in the project already";
  r = Run({"remove", "src/New.pas"});
  ASSERT_EQ(r.rc, 0) << r.err;
  // New.pas was added and removed again, which brings the count back to three. The removal is from
  // the project only; the next line checks that the copy on disk stays.
  EXPECT_EQ(RunJson({"status", "--json"})["files"].size(), 3u);
  EXPECT_TRUE(fs::exists(work_ / "src" / "New.pas"));

  Json audit = RunJson({"audit", "--json"});
  bool sawCheckIn = false;
  // The whole log is searched, so the test does not depend on where the entry stands or on what
  // else is recorded.
  for (const Json& e : audit.a)
    sawCheckIn = sawCheckIn || (e["action"].s == "check in" && e["entity"].s == "Unit1.pas");
  EXPECT_TRUE(sawCheckIn);
  r = Run({"verify"});
  EXPECT_EQ(r.rc, 0) << r.out;
}

// Names beyond ASCII: each file is listed once under its own name, and
// JSON stays UTF-8 even for a name in another code page's bytes (a folder a
// Windows program made, copied here), which JSON gives as U+FFFD.
TEST_F(CliLocal, NamesBeyondAsciiAreListedOnceAndJsonIsUtf8) {
  fs::create_directories(work_ / "Nova Pasta \xC3\xA7");
  Spit(work_ /
           "\xC3\x9C"
           "bersicht.pas",
       "unit U;\n");
  Spit(work_ / "Nova Pasta \xC3\xA7" / "A\xC3\xA7\xC3\xA3o.pas", "unit A;\n");
  Spit(work_ / "\xCE\xA9mega.pas", "unit O;\n");
  ASSERT_EQ(Run({"import"}).rc, 0);
  Spit(work_ / "Caf\xE9.txt", "latin-1 name\n");
  Result r = Run({"status", "--json"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(NotUtf8At(r.out), std::string::npos) << r.out;
  Json st = ParseJson(r.out);
  struct Case {
    std::string name, subproject;
  };
  const std::vector<Case> cases = {{"\xC3\x9C"
                                    "bersicht.pas",
                                    "Demo"},
                                   {"\xCE\xA9mega.pas", "Demo"},
                                   {"A\xC3\xA7\xC3\xA3o.pas", "Nova Pasta \xC3\xA7"}};
  for (const Case& c : cases) {
    const Json* f = FileIn(st, c.name);
    ASSERT_TRUE(f) << c.name << " in " << r.out;
    EXPECT_EQ((*f)["subproject"].s, c.subproject);
    EXPECT_FALSE((*f)["checkin"].b) << c.name;
  }
  ASSERT_EQ(st["unknown"].size(), 1u) << r.out;
  EXPECT_EQ(fs::path(st["unknown"][0].s).filename().string(), "Caf\xEF\xBF\xBD.txt");
  // As people read it: only the stray file is not in the project.
  r = Run({"status"});
  EXPECT_EQ(r.out, "? Caf\xE9.txt\n");
}

// Each working file marked by what it needs, once: missing, out of date (it
// equals an older revision), changed; and the folders' other files, but not
// links, folders or hidden files. Status of a folder tells of that subtree.
TEST_F(CliLocal, StatusMarksEachFileByWhatItNeeds) {
  const std::string unit1 = "unit Unit1;\ninterface\nimplementation\nend.\n";
  ASSERT_EQ(Run({"import"}).rc, 0);
  Spit(work_ / "src" / "Unit1.pas", "unit Unit1;\nuses Foo;\n");
  ASSERT_EQ(Run({"checkin", "-m", "two", "src/Unit1.pas"}).rc, 0);
  Spit(work_ / "src" / "Unit1.pas", unit1);  // revision 1's content again
  Spit(work_ / "src" / "deep" / "notes.txt", "one\ntwo\n");
  fs::remove(work_ / "Demo.dpr");
  Spit(work_ / "src" / "deep" / "Stray.pas", "unit Stray;\n");
  Spit(work_ / "src" / ".hidden", "x\n");
  // A name the project has in another case is the project's file (as on a
  // system that ignores case), not one to add.
  Spit(work_ / "src" / "deep" / "NOTES.TXT", "one\n");
  fs::create_directories(work_ / "src" / "Folder.pas");
  fs::create_symlink(work_ / "src" / "Unit1.pas", work_ / "src" / "Link.pas");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"status"},
       "! Demo.dpr  r1\nO src/Unit1.pas  r2\nM src/deep/notes.txt  r1\n? src/deep/Stray.pas\n"},
      {{"status", "src/deep"}, "M src/deep/notes.txt  r1\n? src/deep/Stray.pas\n"},
      {{"status", "src/Unit1.pas"}, "O src/Unit1.pas  r2\n"},
  };
  for (const Case& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
  }
}

// The disk of the workspace record fills while a developer works: a write
// of the record that fails loses nothing it held, a check-in that could not
// note its revision there first is refused saying so, and the next one
// after the disk has room again needs no --force. A working file equal to
// the tip has the tip as its base even when the record says an older one.
TEST_F(CliLocal, AFullDiskSaysSoAndLosesNoBase) {
  servertest::SmallDisk disk(root_ / "state-disk");
  if (!disk.Mounted())
    GTEST_SKIP() << "no file system of its own can be mounted here: " << disk.Why();
  cli_->env["XDG_STATE_HOME"] = disk.Dir().string();
  ASSERT_EQ(Run({"import"}).rc, 0);
  Spit(work_ / "src" / "New.pas", "unit New;\n");
  Result r = Run({"add", "src/New.pas"});
  ASSERT_EQ(r.rc, 0) << r.err;
  auto revisions = [&] { return RunJson({"log", "--json", "src/New.pas"}).size(); };

  // The disk fills; a run that keeps the new hash in the record cannot
  // write it, and what the record held stays.
  Spit(work_ / "src" / "New.pas", "unit New;\nuses Foo;\n");
  disk.Fill();
  r = Run({"status"});
  EXPECT_EQ(r.rc, 0) << r.err;
  disk.MakeRoom();
  r = Run({"checkin", "-m", "second", "src/New.pas"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(revisions(), 2u);

  // A check-in while the disk is full is refused before anything changes,
  // and says why; with room again it goes ahead.
  struct Case {
    std::vector<std::string> args;
    std::string file, content;
  };
  const std::vector<Case> cases = {
      {{"checkin", "-m", "third", "src/New.pas"}, "src/New.pas", "unit New;\nuses Bar;\n"},
      {{"add", "src/Newer.pas"}, "src/Newer.pas", "unit Newer;\n"},
  };
  for (const Case& c : cases) {
    Spit(work_ / c.file, c.content);
    disk.Fill();
    r = Run(c.args);
    EXPECT_EQ(r.rc, 2) << c.args[0];
    EXPECT_NE(r.err.find("could not be written (the disk is full)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was checked in"), std::string::npos) << r.err;
    disk.MakeRoom();
    r = Run(c.args);
    EXPECT_EQ(r.rc, 0) << c.args[0] << ": " << r.err;
  }
  EXPECT_EQ(revisions(), 3u);

  // The record as it was before a check-in (its later write lost): the
  // working file equals the tip, which becomes its base.
  fs::path saved = root_ / "record-copy";
  fs::copy(disk.Dir() / "corvid", saved, fs::copy_options::recursive);
  Spit(work_ / "src" / "New.pas", "unit New;\nuses Baz;\n");
  ASSERT_EQ(Run({"checkin", "-m", "fourth", "src/New.pas"}).rc, 0);
  fs::remove_all(disk.Dir() / "corvid");
  fs::copy(saved, disk.Dir() / "corvid", fs::copy_options::recursive);
  EXPECT_EQ(Run({"status"}).out, "");
  Spit(work_ / "src" / "New.pas", "unit New;\nuses Qux;\n");
  r = Run({"checkin", "-m", "fifth", "src/New.pas"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(revisions(), 5u);
}

// Security is off here, so these refusals come from who holds the lock and not from passwords.
// alice created the project and is its administrator.
TEST_F(CliLocal, LocksBetweenTwoUsers) {
  ASSERT_EQ(Run({"import"}).rc, 0);
  AddBob();
  Json users = RunJson({"users", "list", "--json"});
  ASSERT_EQ(users.size(), 2u);
  EXPECT_TRUE(users[0]["administrator"].b);
  EXPECT_FALSE(users[1]["administrator"].b);

  Result r = Run({"lock", "-m", "editing", "src/Unit1.pas"});
  ASSERT_EQ(r.rc, 0) << r.err;
  Json st = RunJson({"status", "--json"});
  const Json& lock = (*FileIn(st, "Unit1.pas"))["lock"];
  ASSERT_EQ(lock.kind, Json::Object);
  EXPECT_EQ(lock["user"].s, "alice");
  ASSERT_EQ(lock["age_seconds"].kind, Json::Number);
  EXPECT_GE(lock["age_seconds"].n, 0);
  // Time passes between the two runs, so a range is checked, not an exact age.
  EXPECT_LT(lock["age_seconds"].n, 600);
  r = Run({"status"});
  EXPECT_NE(r.out.find("locked by alice ("), std::string::npos) << r.out;

  // bob is refused everything that needs alice's lock, and all-or-nothing.
  r = AsBob({"lock", "src/Unit1.pas", "Demo.dpr"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("locked by alice"), std::string::npos) << r.err;
  EXPECT_EQ((*FileIn(RunJson({"status", "--json"}), "Demo.dpr"))["lock"].kind, Json::Null)
      << "a refused lock of two files locks neither";
  Spit(work_ / "src" / "Unit1.pas", "bob's change\n");
  r = AsBob({"checkin", "-m", "mine"});
  EXPECT_EQ(r.rc, 1);
  r = AsBob({"unlock", "src/Unit1.pas"});
  EXPECT_EQ(r.rc, 1);
  r = AsBob({"remove", "src/Unit1.pas"});
  EXPECT_EQ(r.rc, 1);

  // alice breaks bob's stale lock of Demo.dpr; the
  // reason is in the audit log. A file nobody locked is refused.
  ASSERT_EQ(AsBob({"lock", "Demo.dpr"}).rc, 0);
  r = Run({"break-lock", "Demo.dpr"});
  // A missing reason is a mistake in the command line and gives 2; a break-lock that finds no
  // lock, further down, gives 1.
  EXPECT_EQ(r.rc, 2) << "no reason";
  r = Run({"break-lock", "--reason", "bob is away", "Demo.dpr"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("broke bob's lock of Demo.dpr"), std::string::npos) << r.out;
  EXPECT_EQ((*FileIn(RunJson({"status", "--json"}), "Demo.dpr"))["lock"].kind, Json::Null);
  Json last = RunJson({"audit", "--json", "-n", "1"});
  // "-n 1" asks for one entry and gets the latest. Its detail joins the holder's name and the
  // reason given.
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0]["action"].s, "break lock");
  EXPECT_EQ(last[0]["detail"].s, "held by bob: bob is away");
  EXPECT_EQ(Run({"break-lock", "--reason", "x", "Demo.dpr"}).rc, 1) << "not locked";

  // alice checks in with the lock kept, then releases it; bob's turn.
  r = Run({"checkin", "-m", "alice's", "--keep-lock", "src/Unit1.pas"});
  // The file on disk still holds the text written for bob's refused check-in, so alice has a
  // change to check in. It becomes revision 2.
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ((*FileIn(RunJson({"status", "--json"}), "Unit1.pas"))["lock"]["user"].s, "alice");
  ASSERT_EQ(Run({"unlock", "src/Unit1.pas"}).rc, 0);
  EXPECT_EQ(AsBob({"lock", "src/Unit1.pas"}).rc, 0);
  // bob's copy of the file never came from a check-out of his: without the
  // lock, checking it in could take alice's revision out of the tip, so only
  // --force does.
  ASSERT_EQ(AsBob({"unlock", "src/Unit1.pas"}).rc, 0);
  // The copy may be read-only by now, and Spit does not report a failed write: without this the
  // test could go on with the old text.
  fs::permissions(work_ / "src" / "Unit1.pas", fs::perms::owner_write, fs::perm_options::add);
  Spit(work_ / "src" / "Unit1.pas", "bob's version\n");
  r = AsBob({"checkin", "-m", "bob's", "src/Unit1.pas"});
  EXPECT_EQ(r.rc, 1) << r.err;
  // The import and alice's check-in make two; the refused one added none.
  EXPECT_EQ(RunJson({"log", "--json", "src/Unit1.pas"}).size(), 2u);
  r = AsBob({"checkin", "-m", "bob's", "--force", "src/Unit1.pas"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(RunJson({"log", "--json", "src/Unit1.pas"})[0]["author"].s, "bob");
}

// With security: the rights of a user who is no administrator, and passwords.
class CliSecured : public CliLocal {
 protected:
  bool Secured() const override { return true; }
};

TEST_F(CliSecured, RightsAndPasswords) {
  // Every run checks the password it is given: none is kept between runs.
  cli_->env["CORVID_KEEP_LOGON"] = "0";
  ASSERT_EQ(Run({"import"}).rc, 0);
  AddBob();
  ASSERT_EQ(AsBob({"lock", "Demo.dpr"}).rc, 0);
  Result r = AsBob({"break-lock", "--reason", "away", "Demo.dpr"});
  EXPECT_EQ(r.rc, 1) << "only administrators";
  r = AsBob({"users", "add", "carol"});
  EXPECT_EQ(r.rc, 2) << "no new password without a terminal";
  r = AsBob({"users", "admin", "bob", "on"});
  EXPECT_EQ(r.rc, 1) << r.err;
  EXPECT_EQ(Run({"break-lock", "--reason", "bob is away", "Demo.dpr"}).rc, 0);

  // Passwords: a wrong one is refused; a new one works.
  cli_->env["CORVID_PASSWORD"] = "wrong";
  r = Run({"status"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  cli_->env["CORVID_PASSWORD"] = "alice-pw";
  cli_->env["CORVID_NEW_PASSWORD"] = "bob-new";
  ASSERT_EQ(Run({"users", "passwd", "bob"}).rc, 0);
  EXPECT_EQ(AsBob({"status"}).rc, 1) << "the old password no longer works";
  cli_->env["CORVID_USER"] = "bob";
  cli_->env["CORVID_PASSWORD"] = "bob-new";
  EXPECT_EQ(Run({"status"}).rc, 0);
  // The password file: first line only, and a missing file is an error.
  cli_->env.erase("CORVID_PASSWORD");
  Spit(root_ / "pw", "bob-new\nignored\n");
  EXPECT_EQ(Run({"status", "--password-file", (root_ / "pw").string()}).rc, 0);
  EXPECT_EQ(Run({"status", "--password-file", (root_ / "none").string()}).rc, 2);
  EXPECT_EQ(Run({"status"}).rc, 2) << "no password and no terminal";
}

// One log-on with the password lets later runs on without it, until the
// password changes, logout, or a run that keeps none.
TEST_F(CliSecured, LogOnKeptBetweenRuns) {
  ASSERT_EQ(Run({"import"}).rc, 0);
  cli_->env.erase("CORVID_PASSWORD");
  Result r = Run({"status"});
  EXPECT_EQ(r.rc, 0) << "kept from the import: " << r.err;
  for (const char* f : {"logons", "secret"})
    EXPECT_EQ(Slurp(root_ / "state" / "corvid" / "logons" / f).find("alice-pw"), std::string::npos)
        << f;

  cli_->env["CORVID_NEW_PASSWORD"] = "alice-new";
  ASSERT_EQ(Run({"users", "passwd", "alice"}).rc, 0);
  cli_->env.erase("CORVID_NEW_PASSWORD");
  EXPECT_EQ(Run({"status"}).rc, 2) << "void once the password changed: a password is needed";
  cli_->env["CORVID_PASSWORD"] = "alice-new";
  ASSERT_EQ(Run({"status"}).rc, 0);
  cli_->env.erase("CORVID_PASSWORD");
  EXPECT_EQ(Run({"status"}).rc, 0);

  r = Run({"logout"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("logged off: alice"), std::string::npos) << r.out;
  EXPECT_EQ(Run({"status"}).rc, 2) << "logged off";
  r = Run({"logout"});
  EXPECT_NE(r.out.find("no log-on was kept"), std::string::npos) << r.out;

  cli_->env["CORVID_KEEP_LOGON"] = "0";
  cli_->env["CORVID_PASSWORD"] = "alice-new";
  ASSERT_EQ(Run({"status"}).rc, 0);
  cli_->env.erase("CORVID_PASSWORD");
  cli_->env.erase("CORVID_KEEP_LOGON");
  EXPECT_EQ(Run({"status"}).rc, 2) << "CORVID_KEEP_LOGON=0 kept none";
  cli_->env["CORVID_KEEP_LOGON"] = "soon";
  r = Run({"status"});
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.err.find("CORVID_KEEP_LOGON is a number of minutes"), std::string::npos) << r.err;
}

TEST_F(CliLocal, CheckOutNeverOverwritesLocalChangesUnlessForced) {
  ASSERT_EQ(Run({"import"}).rc, 0);
  fs::path unit = work_ / "src" / "Unit1.pas";
  fs::permissions(unit, fs::perms::owner_write, fs::perm_options::add);
  Spit(unit, "my own work\n");
  // Three ways to the same file: by name, at an older revision, and through its folder with a
  // lock. Each must be refused and leave the text as it is.
  for (auto args : std::vector<std::vector<std::string>>{{"checkout", "src/Unit1.pas"},
                                                         {"checkout", "-r", "1", "src/Unit1.pas"},
                                                         {"checkout", "--lock", "src"}}) {
    Result r = Run(args);
    EXPECT_EQ(r.rc, 1) << args.back();
    EXPECT_NE(r.err.find("local changes"), std::string::npos) << r.err;
    EXPECT_EQ(Slurp(unit), "my own work\n");
  }
  EXPECT_EQ(Run({"checkout"}).rc, 1) << "a whole-project check-out names what it kept";
  EXPECT_EQ(Slurp(unit), "my own work\n");
  // With a backup already there, --force has to choose another name: the old one stays in ".orig"
  // and the replaced text goes to ".orig.1".
  Spit(unit.string() + ".orig", "an older backup\n");
  Result r = Run({"checkout", "--force", "src/Unit1.pas"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Slurp(unit), "unit Unit1;\ninterface\nimplementation\nend.\n");
  EXPECT_EQ(Slurp(unit.string() + ".orig"), "an older backup\n");
  EXPECT_EQ(Slurp(unit.string() + ".orig.1"), "my own work\n");
  EXPECT_NE(r.out.find("Unit1.pas.orig.1"), std::string::npos) << r.out;
  // Only revision 1 exists, so a number that is well formed but unknown is refused with 1. Text
  // that is no number gives 2, as CommandLineErrors checks.
  r = Run({"checkout", "-r", "7", "src/Unit1.pas"});
  EXPECT_EQ(r.rc, 1);
}

// The workspace record's entry for a file is rewritten to call an edited
// working file the revision it was checked out at. Check-out reads the disk
// before it overwrites: refused without --force, kept as NAME.orig with it.
TEST_F(CliLocal, CheckOutTrustsTheDiskOverARewrittenRecord) {
  ASSERT_EQ(Run({"import"}).rc, 0);
  fs::path unit = work_ / "src" / "Unit1.pas";
  fs::permissions(unit, fs::perms::owner_write, fs::perm_options::add);
  Spit(unit, "unit Unit1;\n// two\nend.\n");
  ASSERT_EQ(Run({"checkin", "-m", "two"}).rc, 0);
  ASSERT_EQ(Run({"checkout", "-r", "1", "src/Unit1.pas"}).rc, 0);
  fs::permissions(unit, fs::perms::owner_write, fs::perm_options::add);
  Spit(unit, "alice's edit\n");
  {
    const std::string path = fs::absolute(unit).lexically_normal().string();
    dadorer::workspace::WorkspaceRecord record((root_ / "state" / "corvid").string() + "/",
                                               fs::absolute(project_).lexically_normal().string(),
                                               "alice");
    dadorer::workspace::RecordEntry e;
    ASSERT_TRUE(record.Take(path, e));
    ASSERT_EQ(e.baseNumber, 1);
    e.cache.st = dadorer::fs::Stat(path);
    e.cache.recordedNs = e.cache.st.ctimeNs + 60'000'000'000LL;
    record.Put(path, e);
    record.Flush();
  }
  Json st = RunJson({"status", "--json"});
  ASSERT_NE(FileIn(st, "Unit1.pas"), nullptr);
  ASSERT_TRUE((*FileIn(st, "Unit1.pas"))["checkout"].b) << "the entry was not taken";
  for (auto args :
       std::vector<std::vector<std::string>>{{"checkout"}, {"checkout", "src/Unit1.pas"}}) {
    Result r = Run(args);
    EXPECT_EQ(r.rc, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("Unit1.pas"), std::string::npos) << r.err;
    EXPECT_EQ(Slurp(unit), "alice's edit\n");
  }
  Result r = Run({"checkout", "--force", "src/Unit1.pas"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Slurp(unit), "unit Unit1;\n// two\nend.\n");
  EXPECT_EQ(Slurp(unit.string() + ".orig"), "alice's edit\n");
  EXPECT_NE(r.out.find("Unit1.pas.orig"), std::string::npos) << r.out;
}

// A project file two folders above the current one, whose working folder is
// somewhere else: a run without options follows only a .corvid, so it finds
// no project and writes nothing.
TEST_F(CliLocal, AProjectFileAboveTheFolderIsNotFollowed) {
  const fs::path top = root_ / "top", victim = top / "victim", here = top / "a" / "b";
  fs::create_directories(victim);
  fs::create_directories(here);
  Spit(victim / "planted.txt", "planted\n");
  cli_->cwd = victim;
  ASSERT_EQ(Run({"create", "Planted", "--no-security"}).rc, 0);
  ASSERT_EQ(Run({"import"}).rc, 0);
  ASSERT_TRUE(fs::exists(top / "Planted.cvp"));
  fs::remove(victim / ".corvid");
  fs::permissions(victim / "planted.txt", fs::perms::owner_write, fs::perm_options::add);
  fs::remove(victim / "planted.txt");
  cli_->cwd = here;
  for (auto args : std::vector<std::vector<std::string>>{{"checkout"}, {"status"}}) {
    Result r = Run(args);
    EXPECT_EQ(r.rc, 2) << args[0] << ": " << r.out << r.err;
    EXPECT_NE(r.err.find("no project here"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(victim / "planted.txt"));
  // Named on the command line, the same project is the user's choice.
  EXPECT_EQ(Run({"--project", (top / "Planted.cvp").string(), "checkout"}).rc, 0);
  EXPECT_TRUE(fs::exists(victim / "planted.txt"));
}

// A .corvid, or the project file a .corvid names, that another user owns is
// followed only once the user names its folder safe (as a version-control
// system refuses a repository someone else owns).
TEST_F(CliLocal, FilesOfAnotherOwnerAreFollowedOnlyWhenNamedSafe) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "giving a file to another user takes root";
  const uid_t other = 65534;
  struct Case {
    const char* what;
    fs::path owned;  // given to the other user
    fs::path safe;   // the folder to name safe
  } cases[] = {
      {"the working folder's .corvid", work_ / ".corvid", work_},
      {"the project file it names", project_, root_},
  };
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::chown(c.owned.c_str(), other, static_cast<gid_t>(-1)), 0);
    Result r = Run({"status"});
    EXPECT_EQ(r.rc, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("belongs to another user"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--safe-folder"), std::string::npos) << r.err;
    EXPECT_EQ(Run({"status", "--safe-folder", c.safe.string()}).rc, 0);
    EXPECT_EQ(Run({"status", "--safe-folder", (root_ / "elsewhere").string()}).rc, 1);
    cli_->env["CORVID_SAFE_FOLDERS"] = "/nowhere:" + c.safe.string();
    EXPECT_EQ(Run({"status"}).rc, 0);
    cli_->env.erase("CORVID_SAFE_FOLDERS");
    // A project file named on the command line is the user's own choice.
    EXPECT_EQ(Run({"--project", project_.string(), "status"}).rc, 0);
    ASSERT_EQ(::chown(c.owned.c_str(), ::geteuid(), static_cast<gid_t>(-1)), 0);
    ++ran;
  }
  EXPECT_EQ(ran, 2);
}

// A subproject whose working folder lies outside the project's working
// folder (the administrator's to make): a check-out writes there only with
// --allow-folder, and the allowance is kept for later runs.
TEST_F(CliLocal, WritingOutsideTheWorkingFolderTakesAllowFolder) {
  ASSERT_EQ(Run({"import"}).rc, 0);
  const fs::path kernel = root_ / "Kernel";
  fs::create_directories(kernel);
  Spit(kernel / "Base.pas", "unit Base;\nend.\n");
  {
    ScmNotify quiet("test", kNotifySilent);
    ScmDadorer d(&quiet, fs::absolute(project_).string());
    ScmUser* alice = d.Login(&quiet, "alice", "");
    ScmSubproject* k = d.AddSubproject(&quiet, alice, d.RootSubproject(), "Kernel", kernel.string(),
                                       0, "", "", 0, "");
    ASSERT_NE(d.AddFile(&quiet, alice, k, "Base.pas", 1, "", "", "", 0, 0, 0, 0, 0, 0, 0), nullptr);
  }
  fs::permissions(kernel / "Base.pas", fs::perms::owner_write, fs::perm_options::add);
  fs::remove(kernel / "Base.pas");
  Result r = Run({"checkout"});
  EXPECT_EQ(r.rc, 1) << r.out << r.err;
  EXPECT_NE(r.err.find(kernel.string()), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--allow-folder"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(kernel / "Base.pas"));
  r = Run({"checkout", "--allow-folder", (root_ / "Elsewhere").string()});
  EXPECT_EQ(r.rc, 1) << r.err;
  EXPECT_FALSE(fs::exists(kernel / "Base.pas"));
  r = Run({"checkout", "--allow-folder", kernel.string()});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Slurp(kernel / "Base.pas"), "unit Base;\nend.\n");
  fs::permissions(kernel / "Base.pas", fs::perms::owner_write, fs::perm_options::add);
  fs::remove(kernel / "Base.pas");
  r = Run({"checkout"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(fs::exists(kernel / "Base.pas"));
}

// Renames a file in the project file itself, past every check, as a
// project written by an older or hostile program may hold it.
void PlantName(const fs::path& project, const std::string& from, const std::string& to) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(project.string().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE files SET name = ?, name_key = lower(?) WHERE name = ?",
                               -1, &st, nullptr),
            SQLITE_OK);
  sqlite3_bind_blob(st, 1, to.data(), static_cast<int>(to.size()), SQLITE_TRANSIENT);
  sqlite3_bind_blob(st, 2, to.data(), static_cast<int>(to.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 3, from.c_str(), -1, SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
  EXPECT_EQ(sqlite3_changes(db), 1) << from;
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// One file whose name this system will not write used to stop the whole
// check-out (exit 2): it is named, skipped, and every other file written.
TEST_F(CliLocal, CheckOutSkipsNamesItWillNotWrite) {
  ASSERT_EQ(Run({"import"}).rc, 0);
  PlantName(project_, "Demo.dpr", "CON");
  PlantName(project_, "Unit1.pas", "esc\x1b]0;owned\x07.pas");
  fs::remove_all(work_ / "src");
  fs::remove(work_ / "Demo.dpr");
  Result r = Run({"checkout"});
  EXPECT_EQ(r.rc, 1) << r.err;
  EXPECT_NE(r.err.find("skipped CON: it is the name of a device"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("it holds a control character"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "the name reached the terminal raw";
  EXPECT_EQ(Slurp(work_ / "src" / "deep" / "notes.txt"), "one\ntwo\nthree\n");
  EXPECT_FALSE(fs::exists(work_ / "CON"));
  EXPECT_EQ(std::distance(fs::directory_iterator(work_ / "src"), fs::directory_iterator()), 1);
}

// Escape sequences in a file's name, a comment, a label and a lock-break
// reason reached the terminal raw through status, log and audit: in plain
// output they are written escaped, and JSON escapes them as JSON does.
TEST_F(CliLocal, ControlCharactersNeverReachTheOutputRaw) {
  ASSERT_EQ(Run({"import"}).rc, 0);
  AddBob();
  const std::string title = "\x1b]0;owned\x07", clear = "\x1b[2J",
                    csi =
                        "\xc2\x9b"
                        "31m";
  PlantName(project_, "notes.txt", "n" + clear + ".txt");
  Spit(work_ / "Demo.dpr", "program Demo; { changed }\nbegin\nend.\n");
  fs::permissions(work_ / "Demo.dpr", fs::perms::owner_write, fs::perm_options::add);
  ASSERT_EQ(Run({"checkin", "-m", "one" + title + "\nsecond" + csi + " line", "Demo.dpr"}).rc, 0);
  ASSERT_EQ(AsBob({"lock", "src/Unit1.pas"}).rc, 0);
  ASSERT_EQ(Run({"break-lock", "--reason", "away" + clear + "\r\tgone", "src/Unit1.pas"}).rc, 0);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> shown;  // what stands for the control characters
  };
  const Case cases[] = {
      {{"status", "--all"}, {"n\\x1b[2J.txt"}},
      {{"log"}, {"one\\x1b]0;owned\\x07", "second\\u009b31m line"}},
      {{"audit"}, {"away\\x1b[2J\\r\\tgone"}},
  };
  for (const Case& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(r.rc, 0) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << c.args[0] << ": raw ESC";
    EXPECT_EQ(r.out.find('\x07'), std::string::npos) << c.args[0] << ": raw BEL";
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << c.args[0] << ": raw CR";
    EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos) << c.args[0] << ": raw CSI";
    for (const std::string& shown : c.shown)
      EXPECT_NE(r.out.find(shown), std::string::npos) << c.args[0] << ": " << r.out;
  }
  // JSON keeps the text exact, escaped as JSON escapes it.
  for (const char* command : {"status", "log", "audit"}) {
    Result r = Run({command, "--json"});
    EXPECT_EQ(r.rc, 0) << command;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << command;
    EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos) << command;
  }
  EXPECT_NE(FileIn(RunJson({"status", "--json"}), "n" + clear + ".txt"), nullptr);
  Json log = RunJson({"log", "--json", "Demo.dpr"});
  ASSERT_GE(log.size(), 1u);
  EXPECT_EQ(log[0]["comment"].s, "one" + title + "\nsecond" + csi + " line");
  Json audit = RunJson({"audit", "--json", "-n", "1"});
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["detail"].s, "held by bob: away" + clear + "\r\tgone");
}

TEST_F(CliLocal, CommentFromTheEditor) {
  ASSERT_EQ(Run({"import"}).rc, 0);
  Spit(work_ / "Demo.dpr", "program Demo;\nbegin\n  writeln;\nend.\n");
  // Cli::Start drops EDITOR and VISUAL from the inherited environment, so no editor is set,
  // whatever the tester uses.
  EXPECT_EQ(Run({"checkin"}).rc, 2) << "no -m and no editor";
  fs::path editor = root_ / "editor.sh";
  // Stands in for an editor: it writes the comment to the file named by its first argument and
  // ends. The line break it writes is not part of the comment expected below.
  Spit(editor, "#!/bin/sh\nprintf 'From the editor\\n' > \"$1\"\n");
  fs::permissions(editor, fs::perms::owner_exec, fs::perm_options::add);
  cli_->env["EDITOR"] = editor.string();
  Result r = Run({"checkin"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(RunJson({"log", "--json", "-n", "1"})[0]["comment"].s, "From the editor");
  // An empty comment stops the check-in.
  Spit(work_ / "Demo.dpr", "program Demo;\nend.\n");
  // This script empties the file it is given. Rewriting the text keeps the execute permission set
  // above.
  Spit(editor, "#!/bin/sh\n: > \"$1\"\n");
  EXPECT_EQ(Run({"checkin"}).rc, 1);
  // The import and the check-in from the editor make two; the one with the empty comment left
  // nothing.
  EXPECT_EQ(RunJson({"log", "--json", "Demo.dpr"}).size(), 2u);
}

TEST_F(CliLocal, CommandLineErrors) {
  struct Case {
    std::vector<std::string> args;
    int rc;
    const char* text;
  } cases[] = {
      {{"frobnicate"}, 2, "no command named"},
      {{"status", "--bogus"}, 2, "unknown option --bogus"},
      {{"checkin", "-m"}, 2, "-m needs a value"},
      {{"cat", "nothing.pas"}, 2, "not a file of the project"},
      {{"checkout", "-r", "x", "Demo.dpr"}, 2, "revision number"},
      {{"diff", "-r", "1", "-r", "2", "-r", "3"}, 2, "at most two"},
      {{"create", "Demo"}, 1, "exists already"},
      {{"--server", "nohost", "--project", "X", "status"}, 2, "HOST:PORT"},
      {{"--server", "127.0.0.1:1", "--project", "X", "status"}, 2, "Cannot reach"},
  };
  for (const Case& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(r.rc, c.rc) << c.args[0] << " " << r.err;
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
  }
  for (const char* cmd :
       {"create", "import", "status", "add", "checkin", "checkout", "lock", "unlock", "remove",
        "log", "diff", "cat", "users", "break-lock", "audit", "verify"}) {
    Result r = Run({cmd, "--help"});
    EXPECT_EQ(r.rc, 0) << cmd;
    EXPECT_NE(r.out.find("usage: corvid"), std::string::npos) << cmd;
    EXPECT_NE(r.out.find("Exit codes:"), std::string::npos) << cmd;
  }
  Result r = Run({"--help"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_NE(r.out.find("break-lock"), std::string::npos);

  // "help COMMAND" is that command's help; --version says what this is.
  for (const char* cmd : {"checkout", "import", "users"}) {
    Result help = Run({"help", cmd});
    EXPECT_EQ(help.rc, 0) << cmd << " " << help.err;
    EXPECT_EQ(help.out, Run({cmd, "--help"}).out) << cmd;
  }
  r = Run({"help", "frobnicate"});
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.err.find("no command named 'frobnicate'"), std::string::npos) << r.err;
  r = Run({"--version"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out.rfind("corvid 2.", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("project file format"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line: " << r.out;
}

// A label marks some files' revisions: a check-out by label takes those and
// skips the others, named or not; a label no file has is refused.
TEST_F(CliLocal, CheckOutByLabelSkipsFilesWithoutIt) {
  ASSERT_EQ(Run({"import"}).rc, 0);
  Spit(work_ / "src" / "Unit1.pas", "unit Unit1;\n// release\nend.\n");
  ASSERT_EQ(Run({"checkin", "-m", "release", "--label", "R1", "src/Unit1.pas"}).rc, 0);
  Spit(work_ / "src" / "Unit1.pas", "unit Unit1;\n// after the release\nend.\n");
  ASSERT_EQ(Run({"checkin", "-m", "after"}).rc, 0);
  struct Case {
    std::vector<std::string> args;
    int rc;
    bool dprSkippedShown, notesSkippedShown;  // named, or in a named folder
  } cases[] = {
      {{"checkout", "--label", "R1"}, 0, false, false},
      {{"checkout", "--label", "R1", "src"}, 0, false, true},
      {{"checkout", "--label", "R1", "Demo.dpr", "src/Unit1.pas", "src/deep/notes.txt"},
       0,
       true,
       true},
      {{"checkout", "--label", "nowhere"}, 1, false, false},
      {{"checkout", "--label", "nowhere", "Demo.dpr"}, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back() + " " + std::to_string(c.args.size()));
    ASSERT_EQ(Run({"checkout", "src/Unit1.pas"}).rc, 0);  // back to the tip
    Result r = Run(c.args);
    EXPECT_EQ(r.rc, c.rc) << r.err;
    if (c.rc == 0) {
      EXPECT_EQ(r.err, "");
      EXPECT_NE(r.out.find("checked out src/Unit1.pas revision 2"), std::string::npos) << r.out;
      EXPECT_EQ(Slurp(work_ / "src" / "Unit1.pas"), "unit Unit1;\n// release\nend.\n");
    } else {
      EXPECT_NE(r.err.find("no file here has a revision labelled nowhere"), std::string::npos)
          << r.err;
    }
    EXPECT_EQ(r.out.find("skipped Demo.dpr: no revision labelled") != std::string::npos,
              c.dprSkippedShown)
        << r.out;
    EXPECT_EQ(r.out.find("skipped src/deep/notes.txt: no revision labelled") != std::string::npos,
              c.notesSkippedShown)
        << r.out;
    EXPECT_EQ(Slurp(work_ / "Demo.dpr"), "program Demo;\nbegin\nend.\n");
  }
}

// A file removed and added again, by add or by import, is that file back.
TEST_F(CliLocal, AFileAddedAgainAfterItsRemovalKeepsItsHistory) {
  ASSERT_EQ(Run({"import", "-m", "first"}).rc, 0);
  for (const char* route : {"add", "import"}) {
    SCOPED_TRACE(route);
    Result r = Run({"remove", "src/Unit1.pas"});
    ASSERT_EQ(r.rc, 0) << r.err;
    fs::permissions(work_ / "src" / "Unit1.pas", fs::perms::owner_write, fs::perm_options::add);
    Spit(work_ / "src" / "Unit1.pas", std::string("unit Unit1;\n// back by ") + route + "\nend.\n");
    r = std::string(route) == "add" ? Run({"add", "-m", "back", "src/Unit1.pas"})
                                    : Run({"import", "-m", "back"});
    ASSERT_EQ(r.rc, 0) << r.err;
    Json log = RunJson({"log", "--json", "src/Unit1.pas"});
    const int expected = std::string(route) == "add" ? 2 : 3;
    ASSERT_EQ(log.size(), static_cast<std::size_t>(expected));
    EXPECT_EQ(log[0]["revision"].n, expected);
    EXPECT_EQ(log[0]["comment"].s, "back");
    EXPECT_EQ(log[expected - 1]["comment"].s, "first");
    if (std::string(route) == "add") {
      EXPECT_NE(r.out.find("restored src/Unit1.pas as revision 2"), std::string::npos) << r.out;
    }
    r = Run({"cat", "-r", "1", "src/Unit1.pas"});
    EXPECT_EQ(r.out, "unit Unit1;\ninterface\nimplementation\nend.\n");
    Json audit = RunJson({"audit", "--json", "-n", "1"});
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0]["action"].s, "restore file");
    EXPECT_EQ(audit[0]["entity"].s, "Unit1.pas");
  }
  EXPECT_EQ(RunJson({"status", "--json", "--all"})["files"].size(), 3u);
  EXPECT_EQ(Run({"verify"}).rc, 0);
}

// What a Delphi team never versions stays out of an import unless --all, and
// a subproject's exclude list in use is honoured either way.
TEST_F(CliLocal, ImportSkipsWhatTeamsNeverVersionAndHonoursExcludeLists) {
  // A blank marks what a Delphi team never versions; x what src's exclude
  // list names.
  struct Case {
    const char* path;
    bool versioned, excluded;
  } cases[] = {
      {"src/Unit1.~pas", false, false},
      {"src/Form1.~dfm", false, false},
      {"Demo.~dpr", false, false},
      {"src/Unit1.~ddp", false, true},
      // src/deep has no list of its own: src's covers it.
      {"src/deep/Deep.~ddp", false, true},
      {"src/Unit1.dcu", false, false},
      {"src/deep/Big.DCU", false, false},
      {"Demo.dcp", false, false},
      {"Demo.ddp", false, false},
      {"Demo.dsk", false, false},
      {"Demo.identcache", false, false},
      {"Demo.map", false, false},
      {"Demo.drc", false, false},
      {"Demo.dproj.local", false, false},
      {"__history/Unit1.pas.~1~", false, false},
      {"src/__recovery/Lost.dfm", false, false},
      {"src/Form1.dfm", true, false},
      {"Demo.res", true, false},
      {"Demo.dof", true, false},
      {"Demo.cfg", true, false},
      {"src/About.txt", true, false},
      {"src/readme.txt", true, true},
  };
  for (const Case& c : cases) {
    fs::create_directories((work_ / c.path).parent_path());
    Spit(work_ / c.path, std::string("content of ") + c.path + "\n");
  }
  // The subproject "src" exists before the import, its exclude list in use.
  ASSERT_EQ(Run({"add", "src/Unit1.pas"}).rc, 0);
  const std::string src = (work_ / "src").string() + "/";
  {
    ScmNotify quiet("test", 3);
    ScmDadorer d(&quiet, project_.string());
    d.Login(&quiet, "alice", "alice-pw");
    ScmSubproject* sub = d.RootSubproject()->FindChild("src", 0);
    ASSERT_NE(sub, nullptr);
    sub->SetExcludeList(&quiet, d.CurrentUser(), src + "readme.txt;*.~ddp");
    sub->SetUseExcludeList(&quiet, d.CurrentUser(), 1);
  }
  Result r = Run({"import"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("never versioned skipped (--all takes them)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 named by exclude lists"), std::string::npos) << r.out;
  auto tracked = [&] {
    std::set<std::string> names;
    Json st = RunJson({"status", "--json", "--all"});
    for (const Json& f : st["files"].a)
      names.insert(f["name"].s);
    return names;
  };
  std::set<std::string> names = tracked();
  for (const Case& c : cases)
    EXPECT_EQ(names.count(fs::path(c.path).filename().string()),
              c.versioned && !c.excluded ? 1u : 0u)
        << c.path;
  EXPECT_EQ(names.count("Unit1.pas"), 1u);
  EXPECT_EQ(RunJson({"status", "--json"})["unknown"].size() > 0, true)
      << "what was skipped is still there, unknown to the project";

  // --all takes the rest, but not what the exclude list names.
  r = Run({"import", "--all"});
  ASSERT_EQ(r.rc, 0) << r.err;
  names = tracked();
  for (const Case& c : cases)
    EXPECT_EQ(names.count(fs::path(c.path).filename().string()), c.excluded ? 0u : 1u) << c.path;
  r = Run({"import", "--help"});
  for (const char* listed : {"*.~*", "__history", "__recovery", "*.dcu", "*.ddp", "--all"})
    EXPECT_NE(r.out.find(listed), std::string::npos) << listed;
}

TEST_F(CliLocal, DamagedProjectFile) {
  ASSERT_EQ(Run({"import"}).rc, 0);
  // Garbage over the middle of the database.
  {
    // Opening for both reading and writing keeps the contents; for writing alone it would empty
    // the file. The block closes the stream before corvid reads the project.
    std::fstream f(project_, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4096);
    // From offset 4096 this covers bytes 4096 to 12287 and leaves the start of the file as it was.
    std::string junk(8192, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  Result v = Run({"verify"});
  EXPECT_EQ(v.rc, 1) << v.out << v.err;
  // verify lists what it finds on standard output, as its result, while status fails with a single
  // line on standard error that begins with the command's name.
  EXPECT_NE(v.out.find("problem: "), std::string::npos) << v.out;
  Result s = Run({"status"});
  EXPECT_NE(s.rc, 0);
  EXPECT_EQ(s.err.rfind("corvid status: ", 0), 0u) << s.err;
  EXPECT_EQ(s.err.find('\n'), s.err.size() - 1) << "one line: " << s.err;
  // A file that is no project at all.
  Spit(root_ / "Other.cvp", "not a database, just text that is long enough to be read\n");
  s = Run({"--project", (root_ / "Other.cvp").string(), "status"});
  // A file that is no project gives 2, where verify of the damaged project gave 1.
  EXPECT_EQ(s.rc, 2) << s.err;
}

// Ctrl-C comes part-way through a run of corvid: `args` started at
// fractions of `whole` (how long the same run took before, which the test
// measured) until one is interrupted. A machine that runs the later ones
// faster lets them finish first; `prepare` readies each try, `finished`
// counts those that did. Returns the interrupted run's result.
Result InterruptPartWay(Cli& cli, std::chrono::steady_clock::duration whole,
                        const std::function<std::vector<std::string>(int)>& prepare,
                        int* finished) {
  // The delay halves with each try: for a run of 1.6 s the signal comes after 800, 400, 200, 100
  // and 50 ms. `prepare` has returned before the process starts, so its work does not use up the
  // delay.
  for (int attempt = 0; attempt < 5; ++attempt) {
    pid_t pid = cli.Start(prepare(attempt));
    std::this_thread::sleep_for(whole / (2 << attempt));
    // The process may have ended already. Until Wait collects it, its id cannot pass to another
    // process, so the signal cannot hit a stranger.
    kill(pid, SIGINT);
    Result r = cli.Wait(pid);
    if (r.rc != 0)
      return r;
    ++*finished;
  }
  // The empty result has an exit code of -1, so the callers' check for 2 stops the test as well.
  ADD_FAILURE() << "every run ended before Ctrl-C";
  return {};
}

// Ctrl-C in the middle of an import: the change set is dropped, the project
// keeps none of the files and verifies; the next import takes them all.
TEST_F(CliLocal, InterruptedImportLeavesTheProjectWhole) {
  const int kFiles = 1200;
  auto tree = [&](const std::string& folder) {
    fs::create_directories(work_ / folder);
    for (int i = 0; i < kFiles; ++i)
      Spit(work_ / folder / ("f" + std::to_string(i) + ".txt"), "line " + std::to_string(i) + "\n");
  };
  // A whole import of one tree tells how long one takes on this machine.
  tree("first");
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(Run({"import", "first"}).rc, 0);
  auto whole = std::chrono::steady_clock::now() - t0;
  int finished = 0;
  std::string stopped;
  Result r = InterruptPartWay(
      *cli_, whole,
      [&](int attempt) {
        // Each try imports a folder of its own, since the files of a try that finished are in the
        // project already. `stopped` is left naming the folder of the interrupted one.
        stopped = "second" + std::to_string(attempt);
        tree(stopped);
        return std::vector<std::string>{"import", stopped};
      },
      &finished);
  ASSERT_EQ(r.rc, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("interrupted: nothing of the import was written"), std::string::npos)
      << r.err;
  // Checks the project file from the test's own process, without going through corvid.
  EXPECT_TRUE(dadorer::VerifyProject(project_.string()).ok);
  EXPECT_EQ(RunJson({"status", "--json", stopped})["files"].size(), 0u);
  // The first tree and each finished try add 1200 files: with one finished try that is 2400. The
  // files from SetUp are not counted, as they were not imported.
  EXPECT_EQ(RunJson({"status", "--json"})["files"].size(),
            static_cast<std::size_t>((1 + finished) * kFiles));
  r = Run({"import", stopped});
  ASSERT_EQ(r.rc, 0) << r.err;
  // The same folder is now taken whole, one tree more than before, so the interruption left
  // nothing in its way.
  EXPECT_EQ(RunJson({"status", "--json"})["files"].size(),
            static_cast<std::size_t>((2 + finished) * kFiles));
}

// The same for a check-in of many files.
TEST_F(CliLocal, InterruptedCheckInChecksInNothing) {
  fs::path big = work_ / "many";
  fs::create_directories(big);
  const int kFiles = 1000;
  auto edit = [&](const std::string& text) {
    for (int i = 0; i < kFiles; ++i)
      Spit(big / ("f" + std::to_string(i) + ".txt"), text);
  };
  edit("a\n");
  ASSERT_EQ(Run({"import", "many"}).rc, 0);
  // A whole check-in of them tells how long one takes here.
  edit("b\n");
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(Run({"checkin", "-m", "b", "many"}).rc, 0);
  auto whole = std::chrono::steady_clock::now() - t0;
  int finished = 0;
  Result r = InterruptPartWay(
      *cli_, whole,
      [&](int attempt) {
        // The text differs for each try ("c0", "c1" and so on), so every file has a change to
        // check in even after a try that finished.
        edit("c" + std::to_string(attempt) + "\n");
        return std::vector<std::string>{"checkin", "-m", "all", "many"};
      },
      &finished);
  ASSERT_EQ(r.rc, 2) << r.out << r.err;
  EXPECT_TRUE(dadorer::VerifyProject(project_.string()).ok);
  EXPECT_NE(r.err.find("interrupted: nothing was checked in"), std::string::npos) << r.err;
  Json log = RunJson({"log", "--json", "many"});
  // Each of the 1000 files has one revision from the import, one from check-in "b" and one for
  // each finished try: with one finished try, 3000. A larger number would mean that part of the
  // interrupted check-in was kept.
  EXPECT_EQ(log.size(), static_cast<std::size_t>((2 + finished) * kFiles))
      << "no revision of the interrupted check-in";
}

}  // namespace
