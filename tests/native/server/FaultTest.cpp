// What the server does when things go wrong: damaged frames, a client that
// dies in the middle of a check-in, a restart between requests, shutdown;
// and the administration commands a newcomer starts with.
#include <gtest/gtest.h>

#include <fstream>

#include "CaughtScmError.h"
#include "Server.h"
#include "ServerProcess.h"
#include "SmallDisk.h"
#include "dadorer/ScmChangeSet.h"
#include "dadorer/ScmDadorer.h"
#include "dadorer/ScmException.h"
#include "dadorer/ScmFile.h"
#include "dadorer/ScmNotify.h"
#include "dadorer/ScmSubproject.h"
#include "dadorer/ScmUser.h"
#include "remote/ClientConnection.h"
#include "remote/Records.h"
#include "remote/RemoteRepository.h"
#include "store/Repository.h"

using namespace dadorer;
using namespace dadorer::remote;
using namespace servertest;

namespace {

// The endpoint is the port as decimal text on loopback. The description matters too:
// RestartBetweenRequests looks for "Fault server" in the error text the client produces.
ScmServerConnection Connection(std::uint16_t port) {
  ScmServerConnection c;
  c.SetServerDescription("Fault server");
  c.SetServerName("127.0.0.1");
  c.SetServerProtocol("ncacn_ip_tcp");
  c.SetServerEndpoint(std::to_string(port));
  return c;
}

// Makes the project over the wire and returns the session of its new administrator, admin with
// password pw. The server must run with --allow-remote-create; without it the call throws
// kScmErrAccessDenied, which AdminCommandsForANewcomer relies on.
std::unique_ptr<Repository> Create(std::uint16_t port, const std::string& name,
                                   bool encrypt = false) {
  ProjectRecord p;
  p.name = name;
  p.defaultWorkingDir = "C:\\Work\\";
  p.useSecurity = true;
  p.encrypt = encrypt;
  return CreateRemoteRepository(ScmServerDadorer(name, name + ".cvp", Connection(port)), p, "admin",
                                "pw");
}

// Takes the first user flagged as administrator. A project without one yields a default Actor, not
// an error.
Actor AdminOf(Repository& repo) {
  for (auto& u : repo.ReadUsers())
    if (u.administrator)
      return Actor{u.id, u.name};
  return {};
}

// Files the new record under the first subproject whose parent is 0; at(0) throws if the project
// has none. The administrator is the acting user, so with lock set the file ends up locked by
// admin.
FileRecord AddFile(Repository& repo, const std::string& name, const std::string& content,
                   bool lock) {
  FileRecord f;
  f.subprojectId = repo.ReadSubprojects(0).at(0).id;
  f.name = name;
  NewRevision r;
  r.content = content;
  return repo.AddFile(AdminOf(repo), f, r, lock).file;
}

// Reads until the server closes (bounded); true when it did close.
bool ServerCloses(Stream& s) {
  // Without a timeout a server that stays silent and keeps the connection would hang the test.
  // With it, the read ends in TimeoutError, which counts as not closed.
  s.SetReadTimeout(20000);
  char buf[4096];
  try {
    // Replies sent before the close are read and dropped. The count bounds a server that keeps
    // sending: at most 1000 reads of up to 4096 bytes, after which the answer is false.
    for (int i = 0; i < 1000; ++i)
      if (s.Read(buf, sizeof buf) == 0)
        return true;
  } catch (const TimeoutError&) {
    return false;  // the server kept the connection open
  } catch (const TransportError&) {
    return true;  // a reset counts as closed
  }
  return false;
}

class Faults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SetVerifierIterationsForTests(kMinScramIterations); }
  void SetUp() override {
    dir_ = FreshDir("faults");
    server_ =
        std::make_unique<ServerProcess>(dir_, 0, std::vector<std::string>{"--allow-remote-create"});
  }
  void TearDown() override {
    server_.reset();
    fs::remove_all(dir_);
  }
  // A new server project through the public classes, working in `work`.
  std::unique_ptr<ScmDadorer> CreatePublic(ScmNotify& notify, const ScmServerDadorer& sd,
                                           const fs::path& work) {
    fs::create_directories(work);
    std::unique_ptr<ScmDadorer> d;
    EXPECT_EQ(ErrorCodeOf([&] {
                d = std::make_unique<ScmDadorer>(&notify, sd, work.string(), "admin", "pw", 1, 0,
                                                 0);
              }),
              -1);
    return d;
  }
  fs::path dir_;
  std::unique_ptr<ServerProcess> server_;
};

// Builds a frame by hand: four length bytes, highest first, then the kind, then the body. The
// length is not checked against the body, so a test can announce more than it sends. Frame(3,
// 0x55, "abc") gives 00 00 00 03 55 61 62 63.
std::string Frame(std::uint32_t len, std::uint8_t kind, const std::string& body) {
  std::string f;
  for (int i = 3; i >= 0; --i)
    f += static_cast<char>(len >> (8 * i));
  f += static_cast<char>(kind);
  return f + body;
}

TEST_F(Faults, DamagedFramesCloseThatConnectionOnly) {
  // This session stays open through all the cases; a read on it after each one shows that the
  // damage stayed with the connection that sent it.
  auto good = Create(server_->Port(), "Steady");
  Hello hello;
  std::string helloBody = hello.Encode();
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each entry is the whole of what a new connection sends. The HTTP text fails as a length: "GET
  // " read as four bytes is 0x47455420, over a billion. The foreign magic replaces the first four
  // bytes and keeps the hello's size. The request body needs its explicit length 2, because a
  // plain literal would end at its leading zero byte.
  const Case cases[] = {
      {"oversized announcement", Frame(0x7fffffff, 1, "")},
      {"over the limit before log on", Frame(kMaxHandshakeBody + 1, 1, "")},
      {"text that is not a frame", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"unknown kind", Frame(3, 0x55, "abc")},
      {"hello with a foreign magic", EncodeFrame(FrameKind::Hello, "XXXX" + helloBody.substr(4))},
      {"hello with trailing bytes", EncodeFrame(FrameKind::Hello, helloBody + "!")},
      {"a request before hello", EncodeFrame(FrameKind::Request, std::string("\x00\x0a", 2))},
      {"log on before hello", EncodeFrame(FrameKind::AuthStart, "")},
  };
  for (const auto& c : cases) {
    auto s = ConnectTcp("127.0.0.1", server_->Port());
    s->WriteAll(c.bytes.data(), c.bytes.size());
    EXPECT_TRUE(ServerCloses(*s)) << c.what;
    // The established client is still served.
    EXPECT_EQ(good->ReadProject().name, "Steady") << "after " << c.what;
  }

  // After log on: a frame over the session limit, and a frame whose bytes
  // were changed on the way (encrypted session).
  auto sealed = Create(server_->Port(), "Sealed", true);
  // Variant 0 sends a header alone, announcing 1024 bytes more than a session body may have.
  // Variant 1 has a truthful length of 40, but its bytes were not sealed with the session keys, so
  // the refusal has to come from decryption.
  for (int variant = 0; variant < 2; ++variant) {
    auto repo = OpenRemoteRepository(ScmServerDadorer("Sealed", "", Connection(server_->Port())),
                                     "admin", "pw");
    // Writing to the stream under the channel skips the channel's own framing and encryption, so
    // the bytes reach the server exactly as built.
    Channel* ch = ConnectionOf(*repo)->RawChannelForTests();
    ASSERT_NE(ch, nullptr);
    std::string bytes =
        variant == 0 ? Frame(kMaxSessionBody + 1024, 7, "") : Frame(40, 7, std::string(40, '\x5a'));
    ch->GetStream().WriteAll(bytes.data(), bytes.size());
    EXPECT_TRUE(ServerCloses(ch->GetStream())) << variant;
  }
  EXPECT_EQ(good->ReadProject().name, "Steady");
  EXPECT_NE(server_->Log().find("protocol error"), std::string::npos);
}

TEST_F(Faults, ClientKilledMidCheckInLeavesNoHalfChange) {
  auto admin = Create(server_->Port(), "Ledger");
  Actor a = AdminOf(*admin);
  // A second user, so that the lock left behind can be told from anything admin holds.
  admin->AddUser(&a, "doomed", "d", false, false);
  FileRecord f = AddFile(*admin, "Big.pas", "first\n", false);

  auto doomed = OpenRemoteRepository(ScmServerDadorer("Ledger", "", Connection(server_->Port())),
                                     "doomed", "d");
  bool taken = false;
  // The Actor is empty, yet the lock is later found under "doomed": the server goes by the user
  // who logged on, not by what the client passes.
  doomed->Lock(Actor{}, f.id, "mine", false, &taken);
  ASSERT_TRUE(taken);
  // A check-in of 4 MB, of which the client process sends only the first
  // megabyte before it is killed.
  Writer w;
  // The body is written in the order op, file id, revision, lock change. The project was created
  // without encryption, so the encoded frame can go on the socket as it is.
  w.U16(static_cast<std::uint16_t>(Op::CheckIn)).I64(f.id);
  NewRevision rev;
  rev.content = std::string(4 << 20, 'x');
  Put(w, rev);
  w.U8(static_cast<std::uint8_t>(LockChange::Release));
  std::string frame = EncodeFrame(FrameKind::Request, w.Data());
  Channel* ch = ConnectionOf(*doomed)->RawChannelForTests();
  ASSERT_NE(ch, nullptr);
  // The child inherits the logged on socket, so its bytes continue this session. It writes 1048576
  // bytes of a frame of more than 4194304, which leaves the server waiting in the middle of the
  // body.
  pid_t child = fork();
  if (child == 0) {
    ch->GetStream().WriteAll(frame.data(), 1 << 20);
    // SIGKILL gives the process no chance to run destructors or exit handlers, so no orderly
    // farewell goes out.
    kill(getpid(), SIGKILL);
    // Reached only if the kill failed. _exit skips the exit handlers copied from the parent, and
    // the assert on WIFSIGNALED then reports the normal exit.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  // The connection stays up while any process holds the socket, so the child's death alone does
  // not end it. Shutdown acts on the connection itself and lets the server see the end of the
  // stream.
  ch->GetStream().Shutdown();  // this process's copy of the socket goes too

  FileRecord after;
  // The server notices the broken stream in its own time, so its log is polled: up to 100 rounds
  // with pauses of 100 ms, about ten seconds. The file is read before the log in each round.
  for (int i = 0; i < 100; ++i) {  // until the server has noticed (bounded)
    after = admin->ReadFile(f.id);
    if (server_->Log().find("ended inside a frame") != std::string::npos)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(server_->Log().find("ended inside a frame"), std::string::npos);
  // Still the revision from AddFile: the partial content did not become revision 2.
  EXPECT_EQ(after.tipNumber, 1);
  EXPECT_EQ(after.lock.userName, "doomed");  // locks stay, as locks do
  EXPECT_EQ(admin->ReadRevisionContent(f.id, 1), "first\n");
}

TEST_F(Faults, RestartBetweenRequests) {
  auto repo = Create(server_->Port(), "Restarted");
  FileRecord f = AddFile(*repo, "A.pas", "a\n", true);
  std::uint16_t port = server_->Port();
  EXPECT_EQ(server_->Stop(), 0);
  EXPECT_NE(server_->Log().find("stopped"), std::string::npos);

  // While it is down: a clear error naming the server, in bounded time.
  std::string text = Catch([&] { repo->ReadFile(f.id); }).text;
  EXPECT_NE(text.find("Fault server"), std::string::npos) << text;

  // Back up on the same port: reads and changes go on after a transparent
  // reconnect and log on, with the right results.
  server_->Start(port, {});
  EXPECT_EQ(repo->ReadFile(f.id).lock.userName, "admin");
  server_->Stop();
  server_->Start(port, {});
  bool released = false;
  repo->Unlock(Actor{}, f.id, "", &released);
  EXPECT_TRUE(released);
  EXPECT_EQ(repo->ReadFile(f.id).lock.userId, 0);

  // The reconnections above used the hashed password only: the clear one
  // went at the first log on. A password changed meanwhile stops them.
  EXPECT_FALSE(ConnectionOf(*repo)->HoldsClearPasswordForTests());
  fs::path pw = server_->Root() / "new.pw";
  std::ofstream(pw) << "changed\n";
  ASSERT_EQ(server_->Admin({"set-password", "Restarted", "admin", "--password-file", pw.string()}),
            0);
  server_->Stop();
  server_->Start(port, {});
  text = Catch([&] { repo->ReadFile(f.id); }).text;
  EXPECT_NE(text.find("log on again"), std::string::npos) << text;
}

TEST_F(Faults, ShutdownWithClientsAndALogWithoutPasswords) {
  const std::string password = "Hunter2-Log-Marker";
  ProjectRecord p;
  p.name = "Quiet";
  p.defaultWorkingDir = "C:\\Work\\";
  p.useSecurity = true;
  ScmServerDadorer sd("Quiet", "Quiet.cvp", Connection(server_->Port()));
  auto one = CreateRemoteRepository(sd, p, "admin", password);
  auto two = OpenRemoteRepository(sd, "admin", password);
  // The wrong password contains the right one, so a log line quoting the failed attempt would be
  // caught by the searches below as well. ErrorCodeOf gives -1 when nothing was thrown.
  EXPECT_NE(ErrorCodeOf([&] { OpenRemoteRepository(sd, "admin", password + "x"); }), -1);
  auto idle = ConnectTcp("127.0.0.1", server_->Port());  // connected, silent
  // Stop has to succeed with two sessions logged on and one connection that has not even sent a
  // hello; none of them may hold up the shutdown.
  EXPECT_EQ(server_->Stop(SIGINT), 0);
  std::string log = server_->Log();
  EXPECT_NE(log.find("stopping on SIGINT"), std::string::npos);
  EXPECT_EQ(log.find(password), std::string::npos);
  // The shorter marker also catches a password that was cut off before it was logged.
  EXPECT_EQ(log.find("Hunter2"), std::string::npos);
}

TEST_F(Faults, AdminCommandsForANewcomer) {
  fs::path pw = dir_ / "pw.txt";
  // The file ends in a newline, while the log on below uses "s3cret" without one: the command does
  // not count the line end as part of the password. The temporary stream closes at the end of the
  // statement, so the file is complete before a command reads it.
  std::ofstream(pw) << "s3cret\n";
  EXPECT_EQ(server_->Admin({"create-project", "Demo", "--admin", "boss", "--password-file",
                            pw.string(), "--working-dir", "C:\\Demo\\"}),
            0);
  EXPECT_EQ(server_->Admin({"add-user", "Demo", "worker", "--password-file", pw.string()}), 0);
  EXPECT_NE(server_->Admin({"add-user", "Demo", "worker", "--password-file", pw.string()}),
            0);  // taken
  // Failures a newcomer is likely to meet: a project that does not exist, then a password file
  // that does not exist. Both must show in the exit status.
  EXPECT_NE(server_->Admin({"add-user", "Nope", "x", "--password-file", pw.string()}), 0);
  EXPECT_NE(server_->Admin({"create-project", "Other", "--admin", "boss", "--password-file",
                            (dir_ / "missing").string()}),
            0);
  EXPECT_EQ(server_->Admin({"list"}), 0);
  EXPECT_NE(ReadAll(dir_ / "admin.log").find("Demo"), std::string::npos);

  ScmServerDadorer sd("Demo", "", Connection(server_->Port()));
  auto worker = OpenRemoteRepository(sd, "worker", "s3cret");
  EXPECT_EQ(worker->ReadProject().defaultWorkingDir, "C:\\Demo\\");
  std::ofstream(pw) << "changed\n";
  // The server keeps running throughout, so the next two log ons show that it takes up the new
  // password without a restart.
  EXPECT_EQ(server_->Admin({"set-password", "Demo", "worker", "--password-file", pw.string()}), 0);
  EXPECT_EQ(ErrorCodeOf([&] { OpenRemoteRepository(sd, "worker", "s3cret"); }), kScmErrBadPassword);
  EXPECT_NO_THROW(OpenRemoteRepository(sd, "worker", "changed"));

  // A server started without --allow-remote-create does not let clients
  // create projects, and says so.
  fs::path other = FreshDir("nocreate");
  {
    // The inner scope ends this server before its directory is removed.
    ServerProcess strict(other, 0);
    EXPECT_EQ(ErrorCodeOf([&] { Create(strict.Port(), "Refused"); }), kScmErrAccessDenied);
  }
  fs::remove_all(other);
}

TEST_F(Faults, ServerThatRequiresEncryption) {
  fs::path other = FreshDir("sealedonly");
  {
    ServerProcess strict(other, 0, {"--require-encryption", "--allow-remote-create"});
    // The client asks for nothing, the server insists: every connection
    // ends up encrypted, listing included.
    auto repo = Create(strict.Port(), "Closed");
    EXPECT_TRUE(ConnectionOf(*repo)->Encrypted());
    auto again = OpenRemoteRepository(ScmServerDadorer("Closed", "", Connection(strict.Port())),
                                      "admin", "pw");
    EXPECT_TRUE(ConnectionOf(*again)->Encrypted());
    std::vector<std::unique_ptr<ScmServerDadorer>> list;
    // Listing takes no user or password, so it exercises a connection that does not log on.
    ListRemoteProjects(Connection(strict.Port()), list);
    EXPECT_EQ(list.size(), 1u);
    // A clear hello by hand is answered with an error and closed.
    auto raw = ConnectTcp("127.0.0.1", strict.Port());
    std::string hello = EncodeFrame(FrameKind::Hello, Hello().Encode());
    raw->WriteAll(hello.data(), hello.size());
    EXPECT_TRUE(ServerCloses(*raw));
  }
  fs::remove_all(other);
}

TEST_F(Faults, PublicClassesOnAServerProject) {
  fs::path work = dir_ / "work";
  ScmNotify notify("test", kNotifySilent);
  ScmServerDadorer sd("Public", "Public.cvp", Connection(server_->Port()));
  std::unique_ptr<ScmDadorer> d = CreatePublic(notify, sd, work);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->UsingRPCServer());
  ScmUser* admin = d->CurrentUser();
  ASSERT_NE(admin, nullptr);
  std::ofstream(work / "Unit1.pas") << "unit Unit1;\nend.\n";
  ScmFile* f = nullptr;
  ASSERT_EQ(ErrorCodeOf([&] {
              f = d->AddFile(&notify, admin, d->RootSubproject(&notify), "Unit1.pas", 1, "",
                             "first", "", 0, 0, 0, 1, 0, 0, 0);
            }),
            -1);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->LockHolderName(), "admin");
  std::ofstream(work / "Unit1.pas") << "unit Unit1;\n// changed\nend.\n";
  EXPECT_TRUE(f->IsCheckInCandidate());
  EXPECT_EQ(ErrorCodeOf([&] {
              f->CheckInFile(&notify, admin, kScmReleaseLock, 0, 0, 0, 0, 0, "second", "", "", 0,
                             ScmDateTime::Unset());
            }),
            -1);
  EXPECT_EQ(f->TipRevisionNumber(), 2);
  EXPECT_EQ(f->LockHolderName(), "");

  // A second client sees the change and the lock rules across clients.
  ScmDadorer other(&notify, sd, "admin", "pw");
  ScmFile* same = other.RootSubproject(&notify)->FindFile((work / "Unit1.pas").string(), 0);
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->TipRevisionNumber(), 2);
  EXPECT_EQ(same->RevisionContent(2), "unit Unit1;\n// changed\nend.\n");

  std::vector<std::unique_ptr<ScmServerDadorer>> list;
  ScmDadorer::DadorersOnServer(Connection(server_->Port()), list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->ServerDadorerName(), "Public");
}

// Change sets through the public classes on a server project: the files
// added in one get their ids from the project at the commit, a check-in and
// an unlock land together, and a set the server refuses leaves the objects
// showing the project as it is.
TEST_F(Faults, PublicChangeSetsOnAServerProject) {
  fs::path work = dir_ / "setwork";
  ScmNotify notify("test", kNotifySilent);
  ScmServerDadorer sd("PublicSet", "PublicSet.cvp", Connection(server_->Port()));
  std::unique_ptr<ScmDadorer> d = CreatePublic(notify, sd, work);
  ASSERT_NE(d, nullptr);
  ScmUser* admin = d->CurrentUser();
  ScmSubproject* root = d->RootSubproject(&notify);
  ScmFile* a = nullptr;
  ScmFile* b = nullptr;
  ASSERT_EQ(ErrorCodeOf([&] {
              ScmChangeSet set(d.get(), &notify);
              std::ofstream(work / "A.pas") << "a\n";
              std::ofstream(work / "B.pas") << "b\n";
              a = d->AddFile(&notify, admin, root, "A.pas", 1, "", "", "", 0, 0, 0, 0, 0, 0, 0);
              b = d->AddFile(&notify, admin, root, "B.pas", 1, "", "", "", 0, 0, 0, 1, 0, 0, 0);
              EXPECT_LT(a->Id(), 0);  // provisional until the commit
              set.Commit();
            }),
            -1);
  EXPECT_GT(a->Id(), 0);
  EXPECT_GT(b->Id(), 0);
  EXPECT_EQ(b->LockHolderName(), "admin");
  ASSERT_EQ(ErrorCodeOf([&] {
              ScmChangeSet set(d.get(), &notify);
              std::ofstream(work / "A.pas") << "a two\n";
              a->CheckInFile(&notify, admin, kScmLeaveLock, 0, 0, 0, 0, 0, "two", "", "", 0,
                             ScmDateTime::Unset());
              b->UnlockForUser(&notify, admin, 0, "");
              set.Commit();
            }),
            -1);
  EXPECT_EQ(b->LockHolderName(), "");
  EXPECT_EQ(a->TipRevisionNumber(), 2);
  EXPECT_EQ(a->RevisionContent(2), "a two\n");
  EXPECT_EQ(a->BaseRevisionNumber(), 2);
  EXPECT_EQ(a->IsCheckInCandidate(), 0);
  EXPECT_EQ(root->FindFile((work / "B.pas").string(), 0), b);

  // Another client checking B in before the commit refuses the whole set.
  ScmDadorer other(&notify, sd, "admin", "pw");
  ScmFile* otherB = other.RootSubproject(&notify)->FindFile((work / "B.pas").string(), 0);
  ASSERT_NE(otherB, nullptr);
  std::ofstream(work / "A.pas") << "a three\n";
  std::ofstream(work / "B.pas") << "b two\n";
  EXPECT_NE(ErrorCodeOf([&] {
              ScmChangeSet set(d.get(), &notify);
              a->CheckInFile(&notify, admin, kScmLeaveLock, 0, 0, 0, 0, 0, "", "", "", 0,
                             ScmDateTime::Unset());
              b->CheckInFile(&notify, admin, kScmLeaveLock, 0, 0, 0, 0, 0, "", "", "", 0,
                             ScmDateTime::Unset());
              // The same user from another client, as a second machine is.
              other.PollForChanges(&notify, 0);
              otherB->CheckInFile(&notify, other.CurrentUser(), kScmLeaveLock, 0, 0, 0, 0, 1, "",
                                  "", "", 0, ScmDateTime::Unset());
              set.Commit();
            }),
            -1);
  EXPECT_EQ(a->TipRevisionNumber(), 2);
  EXPECT_EQ(b->TipRevisionNumber(), 2);  // the other client's check-in, not this set's
  EXPECT_EQ(a->IsCheckInCandidate(), 1);
}

}  // namespace

namespace {

// A creation the server cannot carry out on its disk (a full one; a file
// where its projects' folder should be) is refused saying so, and the
// connection stays: the client is never left to guess whether a project was
// made behind a lost connection.
TEST_F(Faults, ACreationTheDiskCannotTakeIsRefusedSayingSo) {
  server_.reset();
  struct Case {
    std::string what;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a file in the way", "The server could not create the project; its log says why."},
      {"a full disk", "The server could not create the project: its disk is full."},
  };
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path dir = dir_ / std::to_string(ran);
    fs::create_directories(dir / "srv");
    std::unique_ptr<SmallDisk> disk;
    if (c.what == "a full disk") {
      disk = std::make_unique<SmallDisk>(dir / "srv");
      if (!disk->Mounted()) {
        ADD_FAILURE() << "no file system of its own can be mounted here: " << disk->Why();
        continue;
      }
    }
    ServerProcess server(dir, 0, {"--allow-remote-create"});
    if (disk) {
      disk->Fill();
    } else {
      fs::remove_all(dir / "srv" / "projects");
      std::ofstream(dir / "srv" / "projects") << "not a folder";
    }
    Thrown t = Catch([&] { Create(server.Port(), "Ledger"); });
    EXPECT_TRUE(t.thrown);
    EXPECT_NE(t.text.find(c.expected), std::string::npos) << t.text;
    EXPECT_EQ(t.text.find("connection was lost"), std::string::npos) << t.text;
    if (disk) {
      // With room again the same server creates it.
      disk->MakeRoom();
      EXPECT_EQ(ErrorCodeOf([&] { Create(server.Port(), "Ledger"); }), -1);
    }
    ++ran;
  }
  EXPECT_EQ(ran, 2);
}

TEST(ListenAddress, Parsing) {
  struct Case {
    const char* text;
    bool ok;
    const char* address;
    std::uint16_t port;
  };
  // Brackets are needed around an IPv6 address, whose own colons would hide where the port starts,
  // and they are stripped from the result. Port 0 is accepted. 65536 is one past what 16 bits hold
  // and must be refused rather than wrap to 0; a letter among the digits, an empty host, an
  // unclosed bracket and an empty port are refused too.
  const Case cases[] = {
      {"127.0.0.1:4000", true, "127.0.0.1", 4000},
      {"[::1]:4000", true, "::1", 4000},
      {"127.0.0.1:0", true, "127.0.0.1", 0},
      {"127.0.0.1", false, "", 0},
      {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1:40a0", false, "", 0},
      {":4000", false, "", 0},
      {"[::1:4000", false, "", 0},
      {"127.0.0.1:", false, "", 0},
  };
  for (const auto& c : cases) {
    std::string address;
    std::uint16_t port = 0;
    bool ok = corvid::server::ParseListen(c.text, address, port);
    EXPECT_EQ(ok, c.ok) << c.text;
    // The outputs are compared only after a success; what a refused text leaves in them is not
    // pinned down.
    if (ok && c.ok) {
      EXPECT_EQ(address, c.address) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

}  // namespace
