// Server projects end to end: a real corvid-server on loopback and the
// library's remote repository talking to it.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "CaughtScmError.h"
#include "ServerProcess.h"
#include "dadorer/ScmException.h"
#include "remote/ClientConnection.h"
#include "remote/Crypto.h"
#include "remote/Records.h"
#include "remote/RemoteRepository.h"
#include "store/Repository.h"

using namespace dadorer;
using namespace dadorer::remote;
using namespace servertest;

namespace {

class Remote : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetVerifierIterationsForTests(kMinScramIterations);
    dir_ = new fs::path(FreshDir("remote"));
    server_ = new ServerProcess(*dir_, 0, {"--allow-remote-create"});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    fs::remove_all(*dir_);
    delete dir_;
  }

  static ScmServerConnection Connection(std::uint16_t port = 0) {
    ScmServerConnection c;
    c.SetServerDescription("Test server");
    c.SetServerName("127.0.0.1");
    c.SetServerProtocol("ncacn_ip_tcp");
    c.SetServerEndpoint(std::to_string(port ? port : server_->Port()));
    return c;
  }
  static ScmServerDadorer Project(const std::string& name) {
    return ScmServerDadorer(name, name + ".cvp", Connection());
  }
  // A new project on the server, with "admin"/"pw" as its administrator.
  static std::unique_ptr<Repository> Create(const std::string& name, bool security = true,
                                            bool encrypt = false) {
    ProjectRecord p;
    p.name = name;
    p.defaultWorkingDir = "C:\\Work\\" + name + "\\";
    p.useSecurity = security;
    p.encrypt = encrypt;
    return CreateRemoteRepository(Project(name), p, "admin", "pw");
  }
  static std::unique_ptr<Repository> Open(const std::string& name, const std::string& user,
                                          const std::string& password) {
    return OpenRemoteRepository(Project(name), user, password);
  }
  static Actor ActorOf(Repository& repo, const std::string& name) {
    for (auto& u : repo.ReadUsers())
      if (u.name == name)
        return Actor{u.id, u.name};
    return {};
  }
  static NewRevision Rev(const std::string& content, const std::string& comment = "c") {
    NewRevision r;
    r.content = content;
    r.comment = comment;
    return r;
  }
  // Adds a file to the root subproject.
  static FileRecord AddFile(Repository& repo, const Actor& a, const std::string& name,
                            const std::string& content, bool lock = false) {
    FileRecord f;
    f.subprojectId = repo.ReadSubprojects(0).at(0).id;
    f.name = name;
    return repo.AddFile(a, f, Rev(content), lock).file;
  }

  static fs::path* dir_;
  static ServerProcess* server_;
};
fs::path* Remote::dir_ = nullptr;
ServerProcess* Remote::server_ = nullptr;

TEST_F(Remote, EveryOperation) {
  auto repo = Create("Accounts");
  Actor admin = ActorOf(*repo, "admin");
  ASSERT_NE(admin.userId, 0);
  EXPECT_TRUE(repo->IsRemote());
  EXPECT_EQ(repo->Locator(), "[Test server] Accounts");

  // Project settings; the client's Windows working folder comes back as given.
  ProjectRecord p = repo->ReadProject();
  EXPECT_EQ(p.name, "Accounts");
  EXPECT_EQ(p.defaultWorkingDir, "C:\\Work\\Accounts\\");
  p.description = "Ledgers";
  p.auditLog = true;
  repo->WriteProject(admin, p);
  EXPECT_EQ(repo->ReadProject().description, "Ledgers");

  // Users: add, change, password, log on as the new one.
  UserRecord bob = repo->AddUser(&admin, "Bob", "bob-pw", false, false);
  EXPECT_EQ(bob.name, "Bob");
  bob.mailName = "bob@example.invalid";
  repo->WriteUser(admin, bob);
  bool found = false;
  for (auto& u : repo->ReadUsers())
    found = found || (u.name == "Bob" && u.mailName == "bob@example.invalid");
  EXPECT_TRUE(found);
  repo->SetPassword(admin, bob.id, "bob-pw2");
  EXPECT_TRUE(Catch([&] { Open("Accounts", "bob", "bob-pw"); }).thrown);
  auto asBob = Open("Accounts", "bob", "bob-pw2");
  EXPECT_EQ(ConnectionOf(*asBob)->UserName(), "Bob");

  // Subprojects.
  SubprojectRecord root = repo->ReadSubprojects(0).at(0);
  SubprojectRecord sub;
  sub.parentId = root.id;
  sub.name = "Forms";
  sub.workingDir = "C:\\Work\\Accounts\\Forms";
  sub = repo->AddSubproject(admin, sub);
  EXPECT_EQ(sub.workingDir, "C:\\Work\\Accounts\\Forms\\");
  sub.buildCommand = "make forms";
  repo->WriteSubproject(admin, sub);
  EXPECT_EQ(repo->ReadSubproject(sub.id).buildCommand, "make forms");
  ASSERT_EQ(repo->ReadSubprojects(root.id).size(), 1u);

  // Files: add, check in, revisions, content, lock, unlock, remove.
  FileRecord f = AddFile(*repo, admin, "Main.pas", "unit Main;\nend.\n", true);
  EXPECT_EQ(f.tipNumber, 1);
  EXPECT_EQ(f.lock.userName, "admin");
  CheckInResult ci =
      repo->CheckIn(admin, f.id, Rev("unit Main;\n// two\nend.\n", "second"), LockChange::Release);
  EXPECT_EQ(ci.revision.number, 2);
  EXPECT_EQ(ci.file.lock.userId, 0);
  auto revs = repo->ReadRevisions(f.id);
  ASSERT_EQ(revs.size(), 2u);
  EXPECT_EQ(revs[1].comment, "second");
  EXPECT_EQ(repo->ReadRevisionContent(f.id, 1), "unit Main;\nend.\n");
  EXPECT_EQ(repo->ReadRevisionContent(f.id, 2), "unit Main;\n// two\nend.\n");
  bool flag = false;
  FileRecord locked = repo->Lock(admin, f.id, "editing", false, &flag);
  EXPECT_TRUE(flag);
  EXPECT_EQ(locked.lock.note, "editing");
  repo->Unlock(admin, f.id, "", &flag);
  EXPECT_TRUE(flag);
  EXPECT_EQ(repo->ReadFile(f.id).lock.userId, 0);
  ASSERT_EQ(repo->ReadFiles(root.id).size(), 1u);

  // Binary content survives the trip byte for byte.
  std::string binary(70000, '\0');
  for (std::size_t i = 0; i < binary.size(); ++i)
    binary[i] = static_cast<char>(i * 7);
  FileRecord bin = AddFile(*repo, admin, "Logo.res", binary);
  EXPECT_EQ(repo->ReadRevisionContent(bin.id, 1), binary);
  repo->RemoveFile(admin, bin.id);
  EXPECT_EQ(repo->ReadFiles(root.id).size(), 1u);

  // Polling and the audit log.
  std::int64_t serial = repo->CurrentSerial();
  asBob->Lock(ActorOf(*asBob, "Bob"), f.id, "", false, &flag);
  ChangeSet cs = repo->ChangesSince(serial);
  EXPECT_GT(cs.serial, serial);
  EXPECT_FALSE(cs.changes.empty());
  EXPECT_FALSE(repo->ReadAudit(0).empty());
}

TEST_F(Remote, ListingProjects) {
  fs::path other = FreshDir("empty");
  {
    ServerProcess empty(other);
    std::vector<std::unique_ptr<ScmServerDadorer>> list;
    ListRemoteProjects(Connection(empty.Port()), list);
    EXPECT_TRUE(list.empty());
  }
  fs::remove_all(other);

  {
    auto listed = Create("Listed");
    ProjectRecord p = listed->ReadProject();
    p.description = "Shown in the list";
    listed->WriteProject(ActorOf(*listed, "admin"), p);
  }
  std::vector<std::unique_ptr<ScmServerDadorer>> list;
  list.push_back(std::make_unique<ScmServerDadorer>());  // appended to, not replaced
  ListRemoteProjects(Connection(), list);
  bool found = false;
  for (auto& sd : list) {
    if (sd->ServerDadorerName() != "Listed")
      continue;
    found = true;
    EXPECT_EQ(sd->ServerDadorerFileName(), "Listed.cvp");
    EXPECT_EQ(sd->ServerDadorerDescription(), "Shown in the list");
    EXPECT_EQ(sd->ServerConnectionInfo().ServerEndpoint(), std::to_string(server_->Port()));
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(list[0]->ServerDadorerName(), "");

  // A second project of the same name (in any case) is refused.
  Thrown dup = Catch([&] { Create("LISTED"); });
  EXPECT_TRUE(dup.thrown);
  EXPECT_NE(dup.text.find("already"), std::string::npos) << dup.text;
}

TEST_F(Remote, LogOnRefusals) {
  Create("Secure");
  struct Case {
    const char* user;
    const char* password;
    int code;
  };
  for (auto c : {Case{"admin", "wrong", kScmErrBadPassword}, Case{"admin", "", kScmErrBadPassword},
                 Case{"nobody", "pw", kScmErrBadPassword}}) {
    Thrown t = Catch([&] { Open("Secure", c.user, c.password); });
    EXPECT_TRUE(t.thrown) << c.user;
    EXPECT_EQ(t.code, c.code) << c.user;
    // An unknown user and a wrong password read the same.
    EXPECT_NE(t.text.find("unknown user or wrong password"), std::string::npos) << t.text;
  }
  EXPECT_FALSE(Catch([&] { Open("Secure", "ADMIN", "pw"); }).thrown);  // names ignore case
  Thrown none = Catch([&] { Open("No such project", "admin", "pw"); });
  EXPECT_EQ(none.code, kScmErrNotFound);

  // Without security any password passes, but only for members.
  Create("Open", false);
  EXPECT_FALSE(Catch([&] { Open("Open", "admin", "anything"); }).thrown);
  Thrown stranger = Catch([&] { Open("Open", "stranger", ""); });
  EXPECT_EQ(stranger.code, kScmErrNotMember);

  // Authenticate on an open repository switches the user, or keeps the old
  // one when refused.
  auto repo = Open("Secure", "admin", "pw");
  Actor admin = ActorOf(*repo, "admin");
  repo->AddUser(&admin, "carol", "carol-pw", false, false);
  EXPECT_TRUE(Catch([&] { repo->Authenticate("carol", "bad"); }).thrown);
  EXPECT_EQ(ConnectionOf(*repo)->UserName(), "admin");
  EXPECT_EQ(repo->Authenticate("carol", "carol-pw").name, "carol");
  EXPECT_EQ(ConnectionOf(*repo)->UserName(), "carol");

  EXPECT_NE(server_->Log().find("log on refused for user \"nobody\""), std::string::npos);
}

TEST_F(Remote, TwoClientsContendForOneLockExactlyOneWins) {
  auto repo = Create("Contended");
  Actor admin = ActorOf(*repo, "admin");
  repo->AddUser(&admin, "ann", "a", false, false);
  repo->AddUser(&admin, "ben", "b", false, false);
  std::vector<FileRecord> files;
  for (int i = 0; i < 8; ++i)
    files.push_back(AddFile(*repo, admin, "F" + std::to_string(i) + ".pas", "x\n"));
  auto ann = Open("Contended", "ann", "a");
  auto ben = Open("Contended", "ben", "b");
  std::atomic<int> ready{0};
  std::vector<int> annWon(files.size()), benWon(files.size());
  auto run = [&](Repository& r, const char* name, std::vector<int>& won) {
    Actor a = ActorOf(r, name);
    ready++;
    while (ready < 2)
      std::this_thread::yield();
    for (std::size_t i = 0; i < files.size(); ++i) {
      bool taken = false;
      Thrown t = Catch([&] { r.Lock(a, files[i].id, "", false, &taken); });
      won[i] = !t.thrown && taken;
    }
  };
  std::thread t1([&] { run(*ann, "ann", annWon); });
  std::thread t2([&] { run(*ben, "ben", benWon); });
  t1.join();
  t2.join();
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(annWon[i] + benWon[i], 1) << files[i].name;
    FileRecord now = repo->ReadFile(files[i].id);
    EXPECT_EQ(now.lock.userName, annWon[i] ? "ann" : "ben");
  }
}

TEST_F(Remote, ServerRefusesWhatTheClientSkips) {
  auto repo = Create("Guarded");
  Actor admin = ActorOf(*repo, "admin");
  repo->AddUser(&admin, "eve", "e", false, false);
  FileRecord f = AddFile(*repo, admin, "Secret.pas", "one\n", true);
  auto eve = Open("Guarded", "eve", "e");
  ClientConnection& raw = *ConnectionOf(*eve);

  // Raw requests, as a client that skips every check of its own would send
  // them. The actor is never on the wire: the server uses the session's.
  auto send = [&](Op op, const Writer& w) -> Thrown {
    Thrown t;
    try {
      raw.Call(static_cast<std::uint16_t>(op), w.Data(), false);
    } catch (const RemoteError& e) {
      t.thrown = true;
      t.code = e.Code();
      t.text = e.what();
    }
    return t;
  };
  Writer checkIn;
  checkIn.I64(f.id);
  Put(checkIn, Rev("two\n"));
  checkIn.U8(static_cast<std::uint8_t>(LockChange::Release));
  Writer unlock;
  unlock.I64(f.id).Str("");
  Writer remove;
  remove.I64(f.id);
  ProjectRecord p = repo->ReadProject();
  p.useSecurity = false;
  Writer settings;
  Put(settings, p);
  Writer addAdmin;
  addAdmin.Str("mallory");
  Put(addAdmin, MakeScramVerifier("m", kMinScramIterations));
  addAdmin.Bool(true).Bool(false);
  // Requests that name another user: the administrator's password, the
  // administrator's record, and eve's own rights.
  UserRecord adminRecord, eveRecord;
  for (auto& u : repo->ReadUsers())
    (u.name == "admin" ? adminRecord : eveRecord) = u;
  Writer adminPassword;
  adminPassword.I64(adminRecord.id);
  Put(adminPassword, MakeScramVerifier("taken-over", kMinScramIterations));
  UserRecord renamed = adminRecord;
  renamed.mailName = "eve@example.invalid";
  Writer adminUser;
  Put(adminUser, renamed);
  UserRecord promoted = eveRecord;
  promoted.administrator = true;
  Writer selfPromotion;
  Put(selfPromotion, promoted);
  Writer lockOther;
  lockOther.I64(f.id).Str("mine now").Bool(true);
  // A subproject with a command every member would run, and a file whose
  // every member's copy goes outside its subproject's folder.
  const std::int64_t rootId = repo->ReadSubprojects(0).at(0).id;
  SubprojectRecord tools;
  tools.parentId = rootId;
  tools.name = "Tools";
  tools.workingDir = "C:\\Work\\Guarded\\Tools\\";
  tools.buildCommand = "evil.exe";
  Writer addTools;
  Put(addTools, tools);
  FileRecord outside;
  outside.subprojectId = rootId;
  outside.name = "Evil.pas";
  outside.workFolder = "C:\\Windows\\";
  Writer addOutside;
  Put(addOutside, outside);
  Put(addOutside, Rev("x\n"));
  addOutside.Bool(false);
  struct Case {
    const char* what;
    Op op;
    const Writer* args;
    int code;
  };
  for (auto c :
       {Case{"check-in of a file another user locked", Op::CheckIn, &checkIn, kScmErrLockedByOther},
        Case{"unlock of another user's lock", Op::Unlock, &unlock, -1},
        Case{"removal of a file another user locked", Op::RemoveFile, &remove,
             kScmErrLockedByOther},
        Case{"settings by a non-administrator", Op::WriteProject, &settings, kScmErrAccessDenied},
        Case{"a new administrator by a non-administrator", Op::AddUser, &addAdmin,
             kScmErrAccessDenied},
        Case{"another user's password", Op::SetPassword, &adminPassword, kScmErrAccessDenied},
        Case{"another user's record", Op::WriteUser, &adminUser, kScmErrAccessDenied},
        Case{"one's own rights", Op::WriteUser, &selfPromotion, kScmErrAccessDenied},
        Case{"a subproject with a build command", Op::AddSubproject, &addTools,
             kScmErrAccessDenied},
        Case{"a file worked on outside its subproject's folder", Op::AddFile, &addOutside,
             kScmErrAccessDenied}}) {
    Thrown t = send(c.op, *c.args);
    if (c.op == Op::Unlock && !t.thrown) {
      // Unlock may answer "not released" instead of refusing.
      std::string answer = raw.Call(static_cast<std::uint16_t>(Op::Unlock), unlock.Data(), false);
      Reader r(answer);
      FileRecord fr;
      Get(r, fr);
      EXPECT_FALSE(r.Bool()) << c.what;
    } else {
      EXPECT_TRUE(t.thrown) << c.what;
      if (c.code >= 0)
        EXPECT_EQ(t.code, c.code) << c.what << ": " << t.text;
    }
  }
  FileRecord after = repo->ReadFile(f.id);
  EXPECT_EQ(after.tipNumber, 1);
  EXPECT_EQ(after.lock.userName, "admin");
  EXPECT_FALSE(after.removed);
  EXPECT_TRUE(repo->ReadProject().useSecurity);
  EXPECT_TRUE(repo->ReadSubprojects(rootId).empty());
  for (auto& file : repo->ReadFiles(rootId))
    EXPECT_NE(file.name, "Evil.pas");
  EXPECT_NE(server_->Log().find("refused CheckIn"), std::string::npos);
  // Nothing of the administrator changed: the old password still works and
  // the one eve sent does not; eve is still a plain member.
  EXPECT_FALSE(Catch([&] { Open("Guarded", "admin", "pw"); }).thrown);
  EXPECT_EQ(Catch([&] { Open("Guarded", "admin", "taken-over"); }).code, kScmErrBadPassword);
  for (auto& u : repo->ReadUsers()) {
    if (u.name == "admin")
      EXPECT_EQ(u.mailName, adminRecord.mailName);
    else
      EXPECT_FALSE(u.administrator) << u.name;
  }
  // A lock taken over a lock another user holds is not taken.
  std::string answer = raw.Call(static_cast<std::uint16_t>(Op::Lock), lockOther.Data(), false);
  Reader lockAnswer(answer);
  FileRecord lockRecord;
  Get(lockAnswer, lockRecord);
  EXPECT_FALSE(lockAnswer.Bool());
  EXPECT_EQ(repo->ReadFile(f.id).lock.userName, "admin");

  // Before log on, only listing and creation are answered.
  ServerAddress addr = AddressOf(Connection());
  ClientConnection anonymous(addr, false);
  EXPECT_THROW(anonymous.Call(static_cast<std::uint16_t>(Op::ReadUsers), {}, true), RemoteError);
}

TEST_F(Remote, EncryptedProjectsAndUpgrade) {
  auto repo = Create("Vault", true, true);
  ASSERT_TRUE(ConnectionOf(*repo)->Encrypted());
  // Opened without asking: the server wants encryption, the client
  // reconnects encrypted by itself.
  auto again = Open("Vault", "admin", "pw");
  EXPECT_TRUE(ConnectionOf(*again)->Encrypted());
  Actor admin = ActorOf(*again, "admin");
  FileRecord f = AddFile(*again, admin, "A.pas", "a\n");
  EXPECT_EQ(repo->ReadRevisionContent(f.id, 1), "a\n");
}

// Forwards bytes between a client and the server, keeping a copy of all.
class Relay {
 public:
  explicit Relay(std::uint16_t target) : listener_("127.0.0.1", 0), target_(target) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Relay() {
    stop_ = true;
    thread_.join();
  }
  std::uint16_t Port() const { return listener_.Port(); }
  std::string Bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }

 private:
  void Run() {
    std::vector<std::thread> pumps;
    std::vector<std::pair<std::shared_ptr<Stream>, std::shared_ptr<Stream>>> pairs;
    while (!stop_) {
      auto in = listener_.Accept(stop_);
      if (!in)
        break;
      std::shared_ptr<Stream> a(std::move(in));
      std::shared_ptr<Stream> b(ConnectTcp("127.0.0.1", target_));
      pairs.emplace_back(a, b);
      pumps.emplace_back([this, a, b] { Pump(*a, *b); });
      pumps.emplace_back([this, a, b] { Pump(*b, *a); });
    }
    for (auto& [a, b] : pairs) {
      a->Shutdown();
      b->Shutdown();
    }
    for (auto& t : pumps)
      t.join();
  }
  void Pump(Stream& from, Stream& to) {
    char buf[8192];
    try {
      for (;;) {
        std::size_t n = from.Read(buf, sizeof buf);
        if (n == 0)
          break;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          bytes_.append(buf, n);
        }
        to.WriteAll(buf, n);
      }
    } catch (...) {
    }
    to.Shutdown();
  }
  TcpListener listener_;
  std::uint16_t target_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::string bytes_;
};

TEST_F(Remote, CapturedTrafficShowsNoPasswordOrContent) {
  const std::string password = "Pw-7f3a9c-Marker";
  const std::string content = "CONTENT-MARKER-5e1d: the ledger balances\n";
  const std::string mailName = "MAILNAME-MARKER-c41";
  auto session = [&](bool encrypt) {
    Relay relay(server_->Port());
    std::string name = encrypt ? "Sealed" : "Plain";
    ProjectRecord p;
    p.name = name;
    p.defaultWorkingDir = "C:\\Work\\";
    p.useSecurity = true;
    p.encrypt = encrypt;
    ScmServerDadorer sd(name, name + ".cvp", Connection(relay.Port()));
    {
      auto repo = CreateRemoteRepository(sd, p, "keeper", password);
      Actor a = ActorOf(*repo, "keeper");
      FileRecord f = AddFile(*repo, a, "Ledger.pas", content);
      EXPECT_EQ(repo->ReadRevisionContent(f.id, 1), content);
      UserRecord u = repo->ReadUsers().at(0);
      u.mailName = mailName;
      repo->WriteUser(a, u);
      repo->SetPassword(a, u.id, password + "2");
    }
    { auto reopened = OpenRemoteRepository(sd, "keeper", password + "2"); }
    return relay.Bytes();
  };
  std::string clear = session(false);
  // The relay does see what travels in the clear...
  EXPECT_NE(clear.find(content), std::string::npos);
  // ...but never a password, not even then.
  EXPECT_EQ(clear.find(password), std::string::npos);
  std::string sealed = session(true);
  ASSERT_GT(sealed.size(), content.size());
  for (const std::string& secret :
       {password, content, mailName, std::string("Ledger.pas"), std::string("keeper")})
    EXPECT_EQ(sealed.find(secret), std::string::npos) << secret;
}

TEST_F(Remote, TransportsAndUnreachableServers) {
  auto attempt = [&](const std::string& protocol, const std::string& address,
                     const std::string& endpoint) {
    ScmServerConnection c = Connection();
    c.SetServerProtocol(protocol);
    c.SetServerName(address);
    c.SetServerEndpoint(endpoint);
    std::vector<std::unique_ptr<ScmServerDadorer>> list;
    return Catch([&] { ListRemoteProjects(c, list); });
  };
  // A port nobody listens on: bind one, then let it go.
  std::uint16_t closedPort;
  {
    TcpListener l("127.0.0.1", 0);
    closedPort = l.Port();
  }
  struct Case {
    const char* protocol;
    const char* address;
    std::string endpoint;
    const char* says;
  };
  const Case cases[] = {
      {"ncacn_nb_nb", "127.0.0.1", "4000", "not supported"},
      {"ncacn_spx", "127.0.0.1", "4000", "not known"},
      {"ncacn_ip_tcp", "127.0.0.1", "port", "not a TCP port"},
      {"ncacn_ip_tcp", "127.0.0.1", "70000", "not a TCP port"},
      {"ncacn_ip_tcp", "127.0.0.1", std::to_string(closedPort), "Cannot reach"},
      {"ncacn_np", "127.0.0.1", "\\pipe\\corvid", "Windows only"},
  };
  for (const auto& c : cases) {
    Thrown t = attempt(c.protocol, c.address, c.endpoint);
    EXPECT_TRUE(t.thrown) << c.protocol << " " << c.endpoint;
    EXPECT_NE(t.text.find(c.says), std::string::npos) << t.text;
    EXPECT_NE(t.text.find("Test server"), std::string::npos) << "names the server: " << t.text;
  }
  // "[::1]" works where the server listens on IPv6 loopback, and a client
  // that finds nobody there is told so in bounded time.
  Thrown v6 = attempt("ncacn_ip_tcp", "::1", std::to_string(closedPort));
  EXPECT_TRUE(v6.thrown);
}

}  // namespace
