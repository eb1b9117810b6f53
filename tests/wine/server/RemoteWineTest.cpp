// The Windows client of server projects (Winsock and named pipes) against
// the Windows build of corvid-server, both under Wine on this machine.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "CaughtScmError.h"
#include "WindowsServer.h"
#include "dadorer/ScmException.h"
#include "remote/ClientConnection.h"
#include "remote/RemoteRepository.h"
#include "remote/Scram.h"
#include "store/Repository.h"

using namespace dadorer;
using namespace dadorer::remote;
using namespace servertest;
namespace fs = std::filesystem;

namespace {

class RemoteWine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetVerifierIterationsForTests(kMinScramIterations);
    server_ = new WindowsServer(CORVID_SERVER_EXE, "", "--max-set-operations 1500");
  }
  static void TearDownTestSuite() { delete server_; }
  static ScmServerConnection Tcp() {
    ScmServerConnection c;
    c.SetServerDescription("Wine server");
    c.SetServerName("127.0.0.1");
    c.SetServerProtocol("ncacn_ip_tcp");
    c.SetServerEndpoint(std::to_string(server_->Port()));
    return c;
  }
  static ScmServerConnection Pipe() {
    ScmServerConnection c;
    c.SetServerDescription("Wine pipe");
    c.SetServerName(".");
    c.SetServerProtocol("ncacn_np");
    c.SetServerEndpoint("\\pipe\\" + server_->Pipe());
    return c;
  }
  static WindowsServer* server_;
};
WindowsServer* RemoteWine::server_ = nullptr;

// Finds the id that the write calls need beside the name. An unknown name gives an empty Actor,
// not an error.
Actor ActorOf(Repository& repo, const std::string& name) {
  for (auto& u : repo.ReadUsers())
    if (u.name == name)
      return Actor{u.id, u.name};
  return {};
}

TEST_F(RemoteWine, TcpAndPipeClientsShareOneProject) {
  ProjectRecord p;
  p.name = "Shared";
  p.defaultWorkingDir = "C:\\Work\\Shared\\";
  p.useSecurity = true;
  auto overTcp =
      CreateRemoteRepository(ScmServerDadorer("Shared", "Shared.cvp", Tcp()), p, "admin", "pw");
  Actor admin = ActorOf(*overTcp, "admin");
  overTcp->AddUser(&admin, "piper", "pp", false, false);

  // overTcp stays open, so from here on two sessions work on the same project at once.
  auto overPipe =
      OpenRemoteRepository(ScmServerDadorer("Shared", "Shared.cvp", Pipe()), "piper", "pp");
  Actor piper = ActorOf(*overPipe, "piper");
  FileRecord f;
  f.subprojectId = overPipe->ReadSubprojects(0).at(0).id;
  f.name = "Unit1.pas";
  NewRevision rev;
  rev.content = "unit Unit1;\r\nend.\r\n";
  rev.comment = "first";
  CheckInResult r = overPipe->AddFile(piper, f, rev, true);
  EXPECT_EQ(overTcp->ReadRevisionContent(r.file.id, 1), rev.content);
  EXPECT_EQ(overTcp->ReadProject().defaultWorkingDir, "C:\\Work\\Shared\\");

  // The pipe client holds the lock: the TCP client's check-in is refused.
  NewRevision other;
  other.content = "changed\r\n";
  EXPECT_EQ(ErrorCodeOf([&] { overTcp->CheckIn(admin, r.file.id, other, LockChange::Release); }),
            kScmErrLockedByOther);
  bool released = false;
  // The lock has to be free before the race below, or the winner would be settled beforehand.
  overPipe->Unlock(piper, r.file.id, "", &released);
  EXPECT_TRUE(released);

  // Two clients, one lock, one winner.
  bool a = false, b = false;
  // Each thread writes only its own code and flag, and they are read after both joins. The codes
  // serve just as the failure text.
  int ca = 0, cb = 0;
  std::thread t1(
      [&] { ca = ErrorCodeOf([&] { overTcp->Lock(admin, r.file.id, "", false, &a); }); });
  std::thread t2(
      [&] { cb = ErrorCodeOf([&] { overPipe->Lock(piper, r.file.id, "", false, &b); }); });
  t1.join();
  t2.join();
  EXPECT_EQ(int(a) + int(b), 1) << ca << " " << cb;

  // Several pipe clients at once all get in.
  std::atomic<int> opened{0};
  std::vector<std::thread> many;
  for (int i = 0; i < 6; ++i)
    many.emplace_back([&] {
      // ErrorCodeOf also keeps an exception from leaving the thread, which would end the whole
      // test program.
      if (ErrorCodeOf([&] {
            auto r = OpenRemoteRepository(ScmServerDadorer("Shared", "", Pipe()), "piper", "pp");
            r->ReadProject();
          }) == -1)
        opened++;
    });
  for (auto& t : many)
    t.join();
  EXPECT_EQ(opened.load(), 6);
}

TEST_F(RemoteWine, RefusalsAndUnsupportedProtocol) {
  ProjectRecord p;
  p.name = "Locked";
  p.defaultWorkingDir = "C:\\Work\\";
  p.useSecurity = true;
  p.encrypt = true;
  auto repo =
      CreateRemoteRepository(ScmServerDadorer("Locked", "Locked.cvp", Tcp()), p, "admin", "pw");
  EXPECT_TRUE(ConnectionOf(*repo)->Encrypted());
  EXPECT_EQ(ErrorCodeOf([&] {
              OpenRemoteRepository(ScmServerDadorer("Locked", "", Pipe()), "admin", "nope");
            }),
            kScmErrBadPassword);
  // Only the creating call asked for encryption; a later client gets it from the project, over the
  // other transport too.
  auto again = OpenRemoteRepository(ScmServerDadorer("Locked", "", Pipe()), "admin", "pw");
  EXPECT_TRUE(ConnectionOf(*again)->Encrypted());

  ScmServerConnection nb = Tcp();
  // The rest of the connection is valid, so the refusal can only come from the protocol.
  nb.SetServerProtocol("ncacn_nb_nb");
  std::vector<std::unique_ptr<ScmServerDadorer>> list;
  std::string text = Catch([&] { ListRemoteProjects(nb, list); }).text;
  EXPECT_NE(text.find("not supported"), std::string::npos) << text;
  ScmServerConnection missing = Pipe();
  missing.SetServerEndpoint("no-such-pipe");
  EXPECT_NE(ErrorCodeOf([&] { ListRemoteProjects(missing, list); }), -1);
  ListRemoteProjects(Tcp(), list);
  bool listed = false;
  // Searched by name, as projects of other tests may be listed too.
  for (auto& sd : list)
    listed = listed || sd->ServerDadorerName() == "Locked";
  EXPECT_TRUE(listed);
}

// Content over what one frame carries, in pieces through Winsock and the
// pipe, clear and encrypted; a set of a thousand files lands whole, and one
// over the server's limit is refused whole. (Smaller than natively: Wine's
// sockets and pipes are slower; CORVID_LARGE_FILE_MB changes it.)
TEST_F(RemoteWine, LargeContentAndLargeSets) {
  const char* mb = std::getenv("CORVID_LARGE_FILE_MB");
  const std::size_t size = (mb && *mb ? std::strtoul(mb, nullptr, 10) : 96ul) << 20;
  auto content = [size](unsigned seed) {
    std::string out(size, '\0');
    std::uint64_t x = 0x9e3779b97f4a7c15ull * (seed + 1);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      for (int k = 0; k < 8; ++k)
        out[i + k] = static_cast<char>(x >> (8 * k));
    }
    out[0] = '\0';
    return out;
  };
  struct Case {
    const char* name;
    bool pipe, encrypt;
  };
  const Case cases[] = {
      {"BigTcp", false, false}, {"BigSealed", false, true}, {"BigPipe", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectRecord p;
    p.name = c.name;
    p.defaultWorkingDir = std::string("C:\\Work\\") + c.name + "\\";
    p.useSecurity = true;
    p.encrypt = c.encrypt;
    ScmServerDadorer where(c.name, std::string(c.name) + ".cvp", c.pipe ? Pipe() : Tcp());
    auto repo = CreateRemoteRepository(where, p, "admin", "pw");
    EXPECT_EQ(ConnectionOf(*repo)->Encrypted(), c.encrypt);
    Actor admin = ActorOf(*repo, "admin");
    FileRecord f;
    f.subprojectId = repo->ReadSubprojects(0).at(0).id;
    f.name = "Setup.exe";
    NewRevision rev;
    rev.content = content(1);
    rev.comment = "first";
    FileRecord added = repo->AddFile(admin, f, rev, false).file;
    rev.content = content(2);
    repo->BeginChangeSet();
    repo->CheckIn(admin, added.id, rev, LockChange::Leave);
    Thrown t = Catch([&] { repo->CommitChangeSet(); });
    EXPECT_FALSE(t.thrown) << t.text;
    auto other = OpenRemoteRepository(where, "admin", "pw");
    std::string back;
    t = Catch([&] { back = other->ReadRevisionContent(added.id, 1); });
    EXPECT_FALSE(t.thrown) << t.text;
    EXPECT_TRUE(back == content(1));
    t = Catch([&] { back = other->ReadRevisionContent(added.id, 2); });
    EXPECT_FALSE(t.thrown) << t.text;
    EXPECT_TRUE(back == rev.content);
  }

  ProjectRecord p;
  p.name = "Imports";
  p.defaultWorkingDir = "C:\\Work\\Imports\\";
  p.useSecurity = true;
  ScmServerDadorer where("Imports", "Imports.cvp", Tcp());
  auto repo = CreateRemoteRepository(where, p, "admin", "pw");
  Actor admin = ActorOf(*repo, "admin");
  const std::int64_t root = repo->ReadSubprojects(0).at(0).id;
  for (int files : {1000, 1501}) {
    SCOPED_TRACE(files);
    std::string prefix = "N" + std::to_string(files) + "_";
    repo->BeginChangeSet();
    for (int i = 0; i < files; ++i) {
      FileRecord f;
      f.subprojectId = root;
      f.name = prefix + std::to_string(i) + ".pas";
      NewRevision rev;
      rev.content = "unit " + f.name + ";\r\nend.\r\n";
      rev.comment = "import";
      repo->AddFile(admin, f, rev, false);
    }
    Thrown t = Catch([&] { repo->CommitChangeSet(); });
    int present = 0;
    for (auto& f : OpenRemoteRepository(where, "admin", "pw")->ReadFiles(root))
      present += f.name.rfind(prefix, 0) == 0;
    if (files <= 1500) {
      EXPECT_FALSE(t.thrown) << t.text;
      EXPECT_EQ(present, files);
    } else {
      EXPECT_TRUE(t.thrown);
      EXPECT_NE(t.text.find("--max-set-operations"), std::string::npos) << t.text;
      EXPECT_EQ(present, 0);
    }
  }
}

// The Windows server refuses names no client would write, as any does.
TEST_F(RemoteWine, NamesNoClientWouldWriteAreRefused) {
  ProjectRecord p;
  p.name = "Names";
  p.defaultWorkingDir = "C:\\Work\\Names\\";
  p.useSecurity = true;
  auto repo =
      CreateRemoteRepository(ScmServerDadorer("Names", "Names.cvp", Tcp()), p, "admin", "pw");
  Actor admin = ActorOf(*repo, "admin");
  FileRecord f;
  f.subprojectId = repo->ReadSubprojects(0).at(0).id;
  NewRevision rev;
  rev.content = "x\r\n";
  for (const char* name : {"CON", "aux.pas", "COM1", "esc\x1b[2J.pas", "..", "two\nlines"}) {
    f.name = name;
    EXPECT_EQ(ErrorCodeOf([&] { repo->AddFile(admin, f, rev, false); }), kScmErrInvalidArgument)
        << name;
  }
  EXPECT_TRUE(repo->ReadFiles(f.subprojectId).empty());
  for (const char* name : {"..", "CON", "x/y", "bad\xc3\x28"}) {
    p.name = name;
    EXPECT_EQ(ErrorCodeOf([&] {
                CreateRemoteRepository(ScmServerDadorer(name, "P.cvp", Tcp()), p, "admin", "pw");
              }),
              kScmErrInvalidArgument)
        << name;
  }
}

// Two connections allowed from one address and five in all: pipe clients,
// which have no address, are not held to the address's two; each further TCP
// client gets in in the place of the TCP connection idle longest (refused
// before as the server was full), whose client reconnects when used.
TEST_F(RemoteWine, ConnectionSlotsPerAddress) {
  WindowsServer small(CORVID_SERVER_EXE, "-slots", "--max-per-address 2 --max-connections 5");
  ScmServerConnection tcp = Tcp(), pipe = Pipe();
  tcp.SetServerEndpoint(std::to_string(small.Port()));
  pipe.SetServerEndpoint("\\pipe\\" + small.Pipe());
  ProjectRecord p;
  p.name = "Slots";
  p.defaultWorkingDir = "C:\\Work\\Slots\\";
  p.useSecurity = true;
  auto creator =
      CreateRemoteRepository(ScmServerDadorer("Slots", "Slots.cvp", tcp), p, "admin", "pw");
  std::vector<std::unique_ptr<Repository>> pipes;
  for (int i = 0; i < 3; ++i)
    pipes.push_back(OpenRemoteRepository(ScmServerDadorer("Slots", "", pipe), "admin", "pw"));
  std::vector<std::unique_ptr<Repository>> tcps;
  for (int i = 0; i < 3; ++i) {
    Thrown t = Catch([&] {
      tcps.push_back(OpenRemoteRepository(ScmServerDadorer("Slots", "", tcp), "admin", "pw"));
    });
    EXPECT_FALSE(t.thrown) << i << ": " << t.text;
  }
  for (auto& r : pipes)
    EXPECT_EQ(r->ReadProject().name, "Slots");
  ASSERT_EQ(tcps.size(), 3u);
  for (Repository* r : {creator.get(), tcps[0].get()}) {
    Thrown t = Catch([&] { EXPECT_EQ(r->ReadProject().name, "Slots"); });
    EXPECT_FALSE(t.thrown) << t.text;
  }
}

}  // namespace

// The project's history over a named pipe: a set sent whole is one number,
// the state as of a set and a label, a label removed by an administrator.
TEST_F(RemoteWine, HistoryOverAPipe) {
  ProjectRecord p;
  p.name = "History";
  p.defaultWorkingDir = "C:\\Work\\History\\";
  p.useSecurity = true;
  auto repo =
      CreateRemoteRepository(ScmServerDadorer("History", "History.cvp", Pipe()), p, "admin", "pw");
  Actor admin = ActorOf(*repo, "admin");
  FileRecord f;
  f.subprojectId = repo->ReadSubprojects(0).at(0).id;
  NewRevision rev;
  rev.comment = "first";
  f.name = "A.pas";
  rev.content = "a1\r\n";
  FileRecord a = repo->AddFile(admin, f, rev, false).file;  // set 1
  f.name = "B.pas";
  rev.content = "b1\r\n";
  FileRecord b = repo->AddFile(admin, f, rev, false).file;  // set 2
  repo->AddLabel(admin, "R1", "", 0);
  repo->BeginChangeSet();
  rev.comment = "both";
  rev.content = "a2\r\n";
  repo->CheckIn(admin, a.id, rev, LockChange::Leave);
  rev.content = "b2\r\n";
  repo->CheckIn(admin, b.id, rev, LockChange::Leave);
  repo->CommitChangeSet();  // set 3

  std::vector<SetRecord> sets = repo->ReadSets(0, 0);
  ASSERT_EQ(sets.size(), 3u);
  EXPECT_EQ(sets[0].comment, "both");
  EXPECT_EQ(repo->ReadSet(3).entries.size(), 2u);
  EXPECT_EQ(repo->ReadRevisions(b.id).at(1).setNumber, 3);
  std::vector<StateEntry> one = repo->ReadState(1, 0);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].name, "A.pas");
  std::vector<StateEntry> labelled = repo->ReadLabelState("r1");
  ASSERT_EQ(labelled.size(), 2u);
  EXPECT_EQ(labelled[0].revision, 1);
  EXPECT_EQ(labelled[1].revision, 1);
  repo->RemoveLabel(admin, "R1");
  EXPECT_TRUE(repo->ReadLabels().empty());
}
