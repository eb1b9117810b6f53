// Server projects end to end: a real corvid-server on loopback and the
// library's remote repository talking to it.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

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
  // Added again, it is that file back with its history: the server applies
  // the project library's rule.
  FileRecord back = AddFile(*repo, admin, "Logo.res", binary + "2");
  EXPECT_EQ(back.id, bin.id);
  EXPECT_EQ(back.tipNumber, 2);
  EXPECT_EQ(repo->ReadRevisionContent(bin.id, 1), binary);
  ASSERT_FALSE(repo->ReadAudit(1).empty());
  EXPECT_EQ(repo->ReadAudit(1).back().action, "restore file");
  repo->RemoveFile(admin, bin.id);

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
  std::vector<std::string> texts;
  for (auto c : {Case{"admin", "wrong", kScmErrBadPassword}, Case{"admin", "", kScmErrBadPassword},
                 Case{"nobody", "pw", kScmErrBadPassword}}) {
    Thrown t = Catch([&] { Open("Secure", c.user, c.password); });
    EXPECT_TRUE(t.thrown) << c.user;
    EXPECT_EQ(t.code, c.code) << c.user;
    EXPECT_NE(t.text.find("unknown user or wrong password"), std::string::npos) << t.text;
    // A newcomer learns how members are added.
    EXPECT_NE(t.text.find("corvid-server admin add-user \"Secure\" NAME"), std::string::npos)
        << t.text;
    texts.push_back(t.text);
  }
  // An unknown user and a wrong password read the same, word for word.
  EXPECT_EQ(texts[2], texts[0]);
  EXPECT_FALSE(Catch([&] { Open("Secure", "ADMIN", "pw"); }).thrown);  // names ignore case
  Thrown none = Catch([&] { Open("No such project", "admin", "pw"); });
  EXPECT_EQ(none.code, kScmErrNotFound);

  // Without security any password passes, but only for members.
  Create("Open", false);
  EXPECT_FALSE(Catch([&] { Open("Open", "admin", "anything"); }).thrown);
  Thrown stranger = Catch([&] { Open("Open", "stranger", ""); });
  EXPECT_EQ(stranger.code, kScmErrNotMember);
  EXPECT_NE(stranger.text.find("corvid-server admin add-user \"Open\" NAME"), std::string::npos)
      << stranger.text;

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
  // Subprojects whose every member's check-out writes into another user's
  // folder: outright, and behind ".." steps that start inside the parent's.
  SubprojectRecord keys = tools;
  keys.name = "Keys";
  keys.buildCommand.clear();
  keys.workingDir = "C:\\Users\\bob\\.ssh\\";
  Writer addKeys;
  Put(addKeys, keys);
  SubprojectRecord climb = keys;
  climb.workingDir = "C:\\Work\\Guarded\\..\\..\\Users\\bob\\.ssh\\";
  Writer addClimb;
  Put(addClimb, climb);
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
        Case{"a subproject outside its parent's folder", Op::AddSubproject, &addKeys,
             kScmErrAccessDenied},
        Case{"a subproject folder with \"..\" steps", Op::AddSubproject, &addClimb,
             kScmErrInvalidArgument},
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
      if (c.code >= 0) {
        EXPECT_EQ(t.code, c.code) << c.what << ": " << t.text;
      }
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

// ---- change sets of server projects ----
namespace {
// The live files of the root subproject, by name: their tip numbers.
std::map<std::string, int> Tips(Repository& repo) {
  std::map<std::string, int> out;
  for (auto& f : repo.ReadFiles(repo.ReadSubprojects(0).at(0).id))
    out[f.name] = f.tipNumber;
  return out;
}
}  // namespace

// A set's changes travel in one request and reach the project together:
// adds (and a change to a file added in the same set), a check-in, a lock
// and a removal. Until the commit another client sees none of it.
TEST_F(Remote, ChangeSetTravelsInOneRequestAndLandsWhole) {
  auto repo = Create("SetWhole");
  Actor admin = ActorOf(*repo, "admin");
  FileRecord edit = AddFile(*repo, admin, "Edit.pas", "one\n");
  FileRecord lock = AddFile(*repo, admin, "Lock.pas", "l\n");
  FileRecord gone = AddFile(*repo, admin, "Gone.pas", "g\n");
  auto other = Open("SetWhole", "admin", "pw");
  std::map<std::string, int> before = Tips(*other);
  Tips(*repo);  // the list a dialog shows first

  ClientConnection* conn = ConnectionOf(*repo);
  std::uint64_t requests = conn->Requests();
  repo->BeginChangeSet();
  FileRecord f;
  f.subprojectId = edit.subprojectId;
  f.name = "New.pas";
  CheckInResult added = repo->AddFile(admin, f, Rev("new\n"), false);
  EXPECT_LT(added.file.id, 0);  // provisional until the commit
  CheckInResult again = repo->CheckIn(admin, added.file.id, Rev("new 2\n"), LockChange::Leave);
  EXPECT_EQ(again.revision.number, 2);
  CheckInResult edited = repo->CheckIn(admin, edit.id, Rev("two\n"), LockChange::Leave);
  EXPECT_EQ(edited.revision.number, 2);
  bool taken = false;
  EXPECT_EQ(repo->Lock(admin, lock.id, "mine", false, &taken).lock.userId, admin.userId);
  EXPECT_TRUE(taken);
  repo->RemoveFile(admin, gone.id);
  EXPECT_EQ(conn->Requests(), requests);  // nothing sent yet
  // The set's own reads see it; another client does not.
  std::map<std::string, int> inSet = Tips(*repo);
  EXPECT_EQ(inSet.count("New.pas"), 1u);
  EXPECT_EQ(inSet.count("Gone.pas"), 0u);
  EXPECT_EQ(Tips(*other), before);
  requests = conn->Requests();
  repo->CommitChangeSet();
  EXPECT_EQ(conn->Requests() - requests, 1u);

  Repository::SetOutcome outcome = repo->TakeSetOutcome();
  ASSERT_EQ(outcome.ids.size(), 1u);
  EXPECT_EQ(outcome.ids[0].first, added.file.id);
  std::int64_t newId = outcome.ids[0].second;
  EXPECT_GT(newId, 0);
  std::map<std::string, int> after = Tips(*other);
  EXPECT_EQ(after["New.pas"], 2);
  EXPECT_EQ(after["Edit.pas"], 2);
  EXPECT_EQ(after.count("Gone.pas"), 0u);
  EXPECT_EQ(other->ReadFile(lock.id).lock.userName, "admin");
  EXPECT_EQ(other->ReadRevisionContent(newId, 2), "new 2\n");
  EXPECT_EQ(other->ReadRevisionContent(edit.id, 2), "two\n");
}

// An operation the server refuses at the commit (another user locked a
// file, another check-in moved a tip since this client read them) leaves
// nothing of the set; the client and the project carry on.
TEST_F(Remote, AFailingOperationLeavesNothingOfTheSet) {
  auto repo = Create("SetFails");
  Actor admin = ActorOf(*repo, "admin");
  repo->AddUser(&admin, "bea", "b", false, false);
  FileRecord a = AddFile(*repo, admin, "A.pas", "a\n");
  FileRecord b = AddFile(*repo, admin, "B.pas", "b\n");
  auto bea = Open("SetFails", "bea", "b");
  Actor beaActor = ActorOf(*bea, "bea");
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    int code;
  };
  const Case cases[] = {
      {"locked meanwhile",
       [&] {
         bool t = false;
         bea->Lock(beaActor, b.id, "", false, &t);
       },
       kScmErrLockedByOther},
      {"a newer tip meanwhile",
       [&] { bea->CheckIn(beaActor, b.id, Rev("bea's\n"), LockChange::Leave); },
       kScmErrNewerRevision},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    repo->ReadFile(a.id);
    repo->ReadFile(b.id);
    std::map<std::string, int> before = Tips(*bea);
    repo->BeginChangeSet();
    FileRecord f;
    f.subprojectId = a.subprojectId;
    f.name = std::string("New") + std::to_string(before.size()) + ".pas";
    repo->AddFile(admin, f, Rev("n\n"), false);
    repo->CheckIn(admin, a.id, Rev(std::string("a ") + c.what + "\n"), LockChange::Leave);
    repo->CheckIn(admin, b.id, Rev(std::string("b ") + c.what + "\n"), LockChange::Leave);
    c.meanwhile();
    std::map<std::string, int> expected = Tips(*bea);
    Thrown t = Catch([&] { repo->CommitChangeSet(); });
    EXPECT_TRUE(t.thrown);
    EXPECT_EQ(t.code, c.code) << t.text;
    EXPECT_EQ(Tips(*bea), expected);
    EXPECT_FALSE(repo->InChangeSet());
    EXPECT_TRUE(repo->TakeSetOutcome().ids.empty());
    bool released = false;
    bea->Unlock(beaActor, b.id, "", &released);
  }
  // Nothing is held: both can still write.
  EXPECT_EQ(repo->CheckIn(admin, a.id, Rev("a later\n"), LockChange::Leave).revision.number, 2);
}

// A client that dies with a set open has sent none of it; one that dies
// while its commit is on the way leaves all of it or none.
TEST_F(Remote, AClientKilledInASetLeavesAllOrNothing) {
  auto repo = Create("SetKilled");
  Actor admin = ActorOf(*repo, "admin");
  std::int64_t root = repo->ReadSubprojects(0).at(0).id;
  int none = 0, all = 0;
  for (int round = 0; round < 12; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child: its own connection, five adds in one set.
      try {
        auto mine = Open("SetKilled", "admin", "pw");
        mine->BeginChangeSet();
        for (int i = 0; i < 5; ++i) {
          FileRecord f;
          f.subprojectId = root;
          f.name = "R" + std::to_string(round) + "F" + std::to_string(i) + ".pas";
          mine->AddFile(admin, f, Rev(std::string(20000, 'x') + "\n"), false);
        }
        if (round % 3 == 0)
          raise(SIGKILL);  // before the commit
        mine->CommitChangeSet();
      } catch (...) {
      }
      _exit(0);
    }
    if (round % 3 != 0) {
      // Killed somewhere around its commit.
      std::this_thread::sleep_for(std::chrono::microseconds(round * 3000));
      kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    int present = 0;
    for (auto& [name, tip] : Tips(*repo))
      present += name.rfind("R" + std::to_string(round) + "F", 0) == 0;
    EXPECT_TRUE(present == 0 || present == 5) << "round " << round << ": " << present;
    (present ? all : none)++;
  }
  EXPECT_GE(none, 4);  // at least the rounds killed before their commit
  // The server holds nothing for the dead clients.
  EXPECT_EQ(AddFile(*repo, admin, "After.pas", "a\n").tipNumber, 1);
}

// Clients committing sets at once: every set lands whole, none is lost, and
// the shared file's revisions are one per successful set.
TEST_F(Remote, ManyClientsCommittingSetsLoseNothing) {
  auto repo = Create("SetMany");
  Actor admin = ActorOf(*repo, "admin");
  FileRecord shared = AddFile(*repo, admin, "Shared.pas", "0\n");
  std::int64_t root = shared.subprojectId;
  const int kClients = 6, kRounds = 8;
  std::atomic<int> landed{0}, refused{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c)
    threads.emplace_back([&, c] {
      auto mine = Open("SetMany", "admin", "pw");
      for (int round = 0; round < kRounds; ++round) {
        // Another client's set may land first; a set refused for anything
        // else, or too often, ends this client.
        for (int attempt = 0;; ++attempt) {
          if (attempt == 200) {
            ADD_FAILURE() << "client " << c << " never landed round " << round;
            return;
          }
          FileRecord now = mine->ReadFile(shared.id);
          mine->BeginChangeSet();
          FileRecord f;
          f.subprojectId = root;
          f.name = "C" + std::to_string(c) + "R" + std::to_string(round) + ".pas";
          mine->AddFile(admin, f, Rev(f.name + "\n"), false);
          mine->CheckIn(admin, shared.id, Rev(f.name + " on " + std::to_string(now.tipNumber)),
                        LockChange::Leave);
          Thrown t = Catch([&] { mine->CommitChangeSet(); });
          if (!t.thrown) {
            ++landed;
            break;
          }
          ++refused;
          if (t.code != kScmErrNewerRevision) {
            ADD_FAILURE() << "client " << c << ": " << t.text;
            return;
          }
        }
      }
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(landed, kClients * kRounds);
  std::map<std::string, int> tips = Tips(*repo);
  EXPECT_EQ(tips.size(), 1u + kClients * kRounds);
  EXPECT_EQ(tips["Shared.pas"], 1 + kClients * kRounds);
  // Each revision of the shared file was made on the one before it.
  for (int n = 2; n <= 1 + kClients * kRounds; ++n) {
    std::string content = repo->ReadRevisionContent(shared.id, n);
    EXPECT_NE(content.find(" on " + std::to_string(n - 1)), std::string::npos)
        << n << ": " << content;
  }
}

// With a peer of protocol version 1 a set's changes go one by one, as
// before sets travelled whole.
TEST_F(Remote, AnOlderPeerGetsTheSetOneChangeAtATime) {
  SetMaxProtocolVersionForTests(1);
  auto repo = Create("SetOld");
  Actor admin = ActorOf(*repo, "admin");
  FileRecord a = AddFile(*repo, admin, "A.pas", "a\n");
  ClientConnection* conn = ConnectionOf(*repo);
  EXPECT_EQ(conn->Version(), 1);
  std::uint64_t requests = conn->Requests();
  repo->BeginChangeSet();
  CheckInResult r = repo->CheckIn(admin, a.id, Rev("b\n"), LockChange::Leave);
  EXPECT_GT(r.file.id, 0);
  EXPECT_EQ(conn->Requests() - requests, 1u);
  repo->CommitChangeSet();
  EXPECT_EQ(conn->Requests() - requests, 1u);
  SetMaxProtocolVersionForTests(0);
  EXPECT_EQ(Tips(*Open("SetOld", "admin", "pw"))["A.pas"], 2);
  EXPECT_EQ(ConnectionOf(*Open("SetOld", "admin", "pw"))->Version(), kProtocolVersion);
}

// A subproject's tip revisions: one request of a server of this version;
// each file's history read in turn from an older one, with the same answer;
// inside an open set, the set's own revisions are the tips.
TEST_F(Remote, TipRevisionsInOneRequestOrFileByFileFromAnOlderServer) {
  auto repo = Create("Tips");
  Actor admin = ActorOf(*repo, "admin");
  FileRecord a = AddFile(*repo, admin, "A.pas", "a1\n");
  FileRecord b = AddFile(*repo, admin, "B.pas", "b1\n");
  FileRecord c = AddFile(*repo, admin, "C.pas", "c1\n");
  repo->CheckIn(admin, a.id, Rev("a2\n", "newer A"), LockChange::Leave);
  repo->RemoveFile(admin, c.id);
  const std::int64_t rootId = repo->ReadSubprojects(0).at(0).id;
  using Tip = std::tuple<int, std::string, std::string, std::int64_t>;
  auto tipsOf = [&](Repository& r) {
    std::map<std::int64_t, Tip> out;
    for (const RevisionRecord& rev : r.ReadTipRevisions(rootId))
      out[rev.fileId] = Tip{rev.number, rev.author, rev.comment, rev.setNumber};
    return out;
  };
  ClientConnection* conn = ConnectionOf(*repo);
  ASSERT_EQ(conn->Version(), kProtocolVersion);
  std::uint64_t requests = conn->Requests();
  std::map<std::int64_t, Tip> tips = tipsOf(*repo);
  EXPECT_EQ(conn->Requests() - requests, 1u);
  ASSERT_EQ(tips.size(), 2u);
  EXPECT_EQ(std::get<0>(tips[a.id]), 2);
  EXPECT_EQ(std::get<1>(tips[a.id]), "admin");
  EXPECT_EQ(std::get<2>(tips[a.id]), "newer A");
  EXPECT_GT(std::get<3>(tips[a.id]), 0);
  EXPECT_EQ(std::get<0>(tips[b.id]), 1);

  SetMaxProtocolVersionForTests(kTipsProtocolVersion - 1);
  auto old = Open("Tips", "admin", "pw");
  SetMaxProtocolVersionForTests(0);
  EXPECT_EQ(ConnectionOf(*old)->Version(), kTipsProtocolVersion - 1);
  EXPECT_EQ(tipsOf(*old), tips);
  // The server takes the request on a connection of version 4 only.
  Writer request;
  request.I64(rootId);
  EXPECT_ANY_THROW(ConnectionOf(*old)->Call(static_cast<std::uint16_t>(Op::ReadTipRevisions),
                                            request.Data(), false));

  repo->BeginChangeSet();
  repo->CheckIn(admin, b.id, Rev("b2\n", "in the set"), LockChange::Leave);
  RevisionRecord pending = repo->ReadRevisions(b.id).back();
  EXPECT_EQ(std::get<2>(tipsOf(*repo)[b.id]), "in the set");
  EXPECT_EQ(std::get<0>(tipsOf(*repo)[b.id]), pending.number);
  repo->AbandonChangeSet();
}

// The project's history over the protocol: a set sent whole is one number,
// revisions name their sets, states as of a set and a date, labels made by
// a member and removed by an administrator only.
TEST_F(Remote, HistoryAsAWholeOverTheServer) {
  auto repo = Create("History");
  Actor admin = ActorOf(*repo, "admin");
  repo->AddUser(&admin, "Bob", "bob-pw", false, false);
  FileRecord a = AddFile(*repo, admin, "A.pas", "a1\n");  // set 1
  FileRecord b = AddFile(*repo, admin, "B.pas", "b1\n");  // set 2
  repo->BeginChangeSet();
  repo->CheckIn(admin, a.id, Rev("a2\n", "together"), LockChange::Leave);
  repo->CheckIn(admin, b.id, Rev("b2\n", "together"), LockChange::Leave);
  repo->CommitChangeSet();        // set 3
  repo->RemoveFile(admin, b.id);  // set 4

  std::vector<SetRecord> sets = repo->ReadSets(0, 0);
  ASSERT_EQ(sets.size(), 4u);
  EXPECT_EQ(sets[1].number, 3);
  EXPECT_EQ(sets[1].comment, "together");
  EXPECT_EQ(sets[1].user, "admin");
  SetDetail three = repo->ReadSet(3);
  ASSERT_EQ(three.entries.size(), 2u);
  EXPECT_EQ(three.entries[0].name, "A.pas");
  EXPECT_EQ(three.entries[1].revision, 2);
  EXPECT_EQ(repo->ReadSet(4).entries.at(0).removedTip, 2);
  EXPECT_EQ(Catch([&] { repo->ReadSet(9); }).code, kScmErrNotFound);
  std::vector<RevisionRecord> revs = repo->ReadRevisions(a.id);
  ASSERT_EQ(revs.size(), 2u);
  EXPECT_EQ(revs[0].setNumber, 1);
  EXPECT_EQ(revs[1].setNumber, 3);

  auto names = [](const std::vector<StateEntry>& list) {
    std::vector<std::string> out;
    for (const StateEntry& e : list)
      out.push_back(e.name + " " + std::to_string(e.revision));
    return out;
  };
  EXPECT_EQ(names(repo->ReadState(2, 0)), (std::vector<std::string>{"A.pas 1", "B.pas 1"}));
  EXPECT_EQ(names(repo->ReadState(3, 0)), (std::vector<std::string>{"A.pas 2", "B.pas 2"}));
  EXPECT_EQ(names(repo->ReadState(4, 0)), (std::vector<std::string>{"A.pas 2"}));
  EXPECT_EQ(repo->SetAsOf(sets[0].time), 4);
  EXPECT_EQ(repo->SetAsOf(sets[3].time - 1), 0);

  auto bob = Open("History", "bob", "bob-pw");
  Actor bobActor = ActorOf(*bob, "Bob");
  LabelRecord l = bob->AddLabel(bobActor, "R1", "first release", 0);
  EXPECT_EQ(l.setNumber, 4);
  repo->CheckIn(admin, a.id, Rev("a3\n"), LockChange::Leave);
  EXPECT_EQ(names(repo->ReadLabelState("r1")), (std::vector<std::string>{"A.pas 2"}));
  ASSERT_EQ(repo->ReadLabels().size(), 1u);
  EXPECT_EQ(repo->ReadLabels()[0].user, "Bob");
  EXPECT_EQ(Catch([&] { bob->RemoveLabel(bobActor, "R1"); }).code, kScmErrAccessDenied);
  EXPECT_EQ(Catch([&] { bob->AddLabel(bobActor, "r1", "", 0); }).code, kScmErrDuplicate);
  repo->RemoveLabel(admin, "R1");
  EXPECT_TRUE(repo->ReadLabels().empty());
  bool audited = false;
  for (const AuditRecord& e : repo->ReadAudit(0))
    audited = audited || (e.action == "remove label" && e.entity == "R1" && e.user == "admin");
  EXPECT_TRUE(audited);
}

// A connection of protocol version 2 has no history operations: the client
// says so and reads revisions as before, without their sets.
TEST_F(Remote, AnOlderPeerHasNoHistoryOperations) {
  auto repo = Create("HistoryOld");
  Actor admin = ActorOf(*repo, "admin");
  FileRecord a = AddFile(*repo, admin, "A.pas", "a\n");
  SetMaxProtocolVersionForTests(2);
  auto old = Open("HistoryOld", "admin", "pw");
  SetMaxProtocolVersionForTests(0);
  EXPECT_EQ(ConnectionOf(*old)->Version(), 2);
  Thrown e = Catch([&] { old->ReadSets(0, 0); });
  EXPECT_EQ(e.code, kScmErrInvalidArgument);
  EXPECT_NE(e.text.find("too old"), std::string::npos) << e.text;
  std::vector<RevisionRecord> revs = old->ReadRevisions(a.id);
  ASSERT_EQ(revs.size(), 1u);
  EXPECT_EQ(revs[0].setNumber, 0);
  EXPECT_EQ(repo->ReadRevisions(a.id).at(0).setNumber, 1);
}
