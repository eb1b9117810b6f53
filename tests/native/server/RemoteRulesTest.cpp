// The engine's rules hold for a server project because the server runs the
// same engine: with security, a member cannot point the folders every member
// works in, or the commands every member runs, somewhere else. Names that no
// client would write as a file are refused by the server itself.
#include <gtest/gtest.h>

#include "CaughtScmError.h"
#include "InProcessServer.h"
#include "ServerProcess.h"
#include "remote/Scram.h"
#include "dadorer/ScmException.h"
#include "remote/RemoteRepository.h"
#include "store/Repository.h"

using namespace dadorer;
using namespace dadorer::remote;
using namespace servertest;

TEST(RemoteRules, AMemberCannotRedirectSharedFoldersOrCommands) {
  fs::path dir = FreshDir("rules");
  for (const char* who : {"admin", "bob"}) {
    std::ofstream(dir / (std::string(who) + ".pw")) << who << "-password\n";
  }
  // Made by the administration commands, as a server's administrator would.
  const std::string exe = CORVID_SERVER_EXE, root = (dir / "srv").string();
  ASSERT_EQ(RunProgram({exe, "admin", "--root", root, "create-project", "Shared", "--admin",
                        "admin", "--password-file", (dir / "admin.pw").string(), "--working-dir",
                        "C:\\Work\\Shared\\"},
                       dir / "admin.log"),
            0)
      << ReadAll(dir / "admin.log");
  ASSERT_EQ(RunProgram({exe, "admin", "--root", root, "add-user", "Shared", "bob",
                        "--password-file", (dir / "bob.pw").string()},
                       dir / "admin.log"),
            0)
      << ReadAll(dir / "admin.log");
  {
    ServerProcess server(dir);
    ScmServerConnection c;
    c.SetServerDescription("Test server");
    c.SetServerName("127.0.0.1");
    c.SetServerProtocol("ncacn_ip_tcp");
    c.SetServerEndpoint(std::to_string(server.Port()));
    auto asBob =
        OpenRemoteRepository(ScmServerDadorer("Shared", "Shared.cvp", c), "bob", "bob-password");
    Actor bob;
    for (auto& u : asBob->ReadUsers())
      if (u.name == "bob")
        bob = Actor{u.id, u.name};
    ASSERT_NE(bob.userId, 0);
    ASSERT_TRUE(asBob->ReadProject().useSecurity);
    const SubprojectRecord before = asBob->ReadSubprojects(0).at(0);
    struct Case {
      const char* what;
      void (*change)(SubprojectRecord&);
    };
    const Case cases[] = {
        {"working folder", [](SubprojectRecord& s) { s.workingDir = "C:\\Windows\\"; }},
        {"build command", [](SubprojectRecord& s) { s.buildCommand = "evil.exe"; }},
        {"test command", [](SubprojectRecord& s) { s.testCommand = "evil.exe"; }},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(k.what);
      SubprojectRecord changed = before;
      k.change(changed);
      Thrown t = Catch([&] { asBob->WriteSubproject(bob, changed); });
      EXPECT_EQ(t.code, kScmErrAccessDenied) << t.text;
    }
    SubprojectRecord after = asBob->ReadSubproject(before.id);
    EXPECT_EQ(after.workingDir, before.workingDir);
    EXPECT_EQ(after.buildCommand, before.buildCommand);
    EXPECT_EQ(after.testCommand, before.testCommand);

    // A new subproject is held to the same rule: inside the parent's folder
    // it is any member's, outside it (or climbing out of it) it is not.
    struct Made {
      const char* what;
      const char* folder;
      int code;  // 0: made
    };
    const Made made[] = {
        {"inside the parent's folder", "C:\\Work\\Shared\\Forms\\", 0},
        {"another user's key folder", "C:\\Users\\alice\\.ssh\\", kScmErrAccessDenied},
        {"a start-up folder",
         "C:\\Users\\alice\\AppData\\Roaming\\Microsoft\\Windows\\Start "
         "Menu\\Programs\\Startup\\",
         kScmErrAccessDenied},
        {"the system's scheduled jobs", "/etc/cron.d/", kScmErrAccessDenied},
        {"\"..\" steps out of the parent's folder", "C:\\Work\\Shared\\..\\..\\Users\\alice\\",
         kScmErrInvalidArgument},
        {"a relative folder", "Forms2\\", kScmErrInvalidArgument},
    };
    int count = 0;
    for (const Made& m : made) {
      SCOPED_TRACE(m.what);
      SubprojectRecord sub;
      sub.parentId = before.id;
      sub.name = "Sub" + std::to_string(++count);
      sub.workingDir = m.folder;
      Thrown t = Catch([&] { asBob->AddSubproject(bob, sub); });
      EXPECT_EQ(t.thrown ? t.code : 0, m.code) << t.text;
    }
    ASSERT_EQ(count, 6);
    auto children = asBob->ReadSubprojects(before.id);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].name, "Sub1");
  }
  fs::remove_all(dir);
}

// A file name no client would write (one member's add stopped every other
// member's check-out) and a project name no client could make a file of.
TEST(RemoteRules, NamesNoClientWouldWriteAreRefused) {
  SetVerifierIterationsForTests(kMinScramIterations);
  InProcess server("names");
  auto repo = Create(server.Port(), "Names");
  Actor admin{repo->ReadUsers().at(0).id, "admin"};
  const std::int64_t root = repo->ReadSubprojects(0).at(0).id;
  const std::string badFiles[] = {
      std::string("A\0B.pas", 7),
      "bell\x07.pas",
      "esc\x1b[2J.pas",
      "two\nlines.pas",
      "CON",
      "NUL",
      "COM1",
      "aux.pas",
      ".",
      "..",
      "x/y.pas",
      "x\\y.pas",
      "bad\xff\xfe.pas",
  };
  auto add = [&](const std::string& name) {
    FileRecord f;
    f.subprojectId = root;
    f.name = name;
    NewRevision rev;
    rev.content = "x\n";
    rev.comment = "added";
    repo->AddFile(admin, f, rev, false);
  };
  for (const std::string& name : badFiles) {
    Thrown t = Catch([&] { add(name); });
    EXPECT_EQ(t.code, kScmErrInvalidArgument) << name << ": " << t.text;
    EXPECT_EQ(t.text.find('\x1b'), std::string::npos) << t.text;
  }
  // In a change set, one such name refuses the whole set.
  Thrown set = Catch([&] {
    repo->BeginChangeSet();
    add("Fine.pas");
    add("CON.pas");
    repo->CommitChangeSet();
  });
  EXPECT_TRUE(set.thrown);
  Catch([&] { repo->AbandonChangeSet(); });
  EXPECT_TRUE(repo->ReadFiles(root).empty());
  add("Good.pas");
  EXPECT_EQ(repo->ReadFiles(root).size(), 1u);

  for (const char* name : {"..", ".", "CON", "lpt1", "x/y", "a\\b", "nul.txt", "bad\xc3\x28"}) {
    Thrown t = Catch([&] { Create(server.Port(), name); });
    EXPECT_EQ(t.code, kScmErrInvalidArgument) << name << ": " << t.text;
  }
  std::vector<std::unique_ptr<ScmServerDadorer>> list;
  ListRemoteProjects(Connection(server.Port()), list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->ServerDadorerName(), "Names");
}
