// Large content and large change sets through a real corvid-server: a
// revision of hundreds of megabytes in and out, sets of thousands of files
// that land whole or not at all (the client or the server killed half way),
// the server's limits refusing whole, answers over what one frame of the
// older protocol carries, and other members' reads while a set arrives.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "CaughtScmError.h"
#include "ServerProcess.h"
#include "dadorer/ScmException.h"
#include "remote/ClientConnection.h"
#include "remote/Crypto.h"
#include "remote/Records.h"
#include "remote/RemoteRepository.h"
#include "remote/Transport.h"
#include "store/Repository.h"

using namespace dadorer;
using namespace dadorer::remote;
using namespace servertest;

namespace {

// The size of the large file (CORVID_LARGE_FILE_MB to change it).
std::size_t LargeFileBytes() {
  const char* mb = std::getenv("CORVID_LARGE_FILE_MB");
  return (mb && *mb ? std::strtoul(mb, nullptr, 10) : 300ul) << 20;
}

// Bytes that look like a binary file: random, with runs that compress.
std::string Binary(std::size_t n, unsigned seed) {
  std::string out(n, '\0');
  std::mt19937_64 rng(seed);
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    std::uint64_t v = (i / 4096) % 3 == 0 ? 0 : rng();
    for (int k = 0; k < 8; ++k)
      out[i + k] = static_cast<char>(v >> (8 * k));
  }
  out[0] = '\0';
  return out;
}

// Files a server left in its spool folder.
std::size_t SpoolsLeft(const fs::path& root) {
  std::size_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator it(root / "spool", ec), end; !ec && it != end; it.increment(ec))
    n += it->path().filename().string().rfind("corvid-spool-", 0) == 0;
  return n;
}

class Large : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetVerifierIterationsForTests(kMinScramIterations);
    dir_ = new fs::path(FreshDir("large"));
    server_ = new ServerProcess(*dir_, 0, {"--allow-remote-create"});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    fs::remove_all(*dir_);
    delete dir_;
  }
  void TearDown() override { SetTransferProgress({}); }

  static ScmServerDadorer Project(const std::string& name, std::uint16_t port = 0) {
    ScmServerConnection c;
    c.SetServerDescription("Test server");
    c.SetServerName("127.0.0.1");
    c.SetServerProtocol("ncacn_ip_tcp");
    c.SetServerEndpoint(std::to_string(port ? port : server_->Port()));
    return ScmServerDadorer(name, name + ".cvp", c);
  }
  static std::unique_ptr<Repository> Create(const std::string& name, bool encrypt = false,
                                            std::uint16_t port = 0) {
    ProjectRecord p;
    p.name = name;
    p.defaultWorkingDir = "C:\\Work\\" + name + "\\";
    p.useSecurity = true;
    p.encrypt = encrypt;
    return CreateRemoteRepository(Project(name, port), p, "admin", "pw");
  }
  static std::unique_ptr<Repository> Open(const std::string& name, std::uint16_t port = 0) {
    return OpenRemoteRepository(Project(name, port), "admin", "pw");
  }
  static Actor Admin(Repository& repo) {
    for (auto& u : repo.ReadUsers())
      if (u.name == "admin")
        return Actor{u.id, u.name};
    return {};
  }
  static NewRevision Rev(std::string content, std::string comment = "c") {
    NewRevision r;
    r.content = std::move(content);
    r.comment = std::move(comment);
    return r;
  }
  static FileRecord NewFile(Repository& repo, const std::string& name) {
    FileRecord f;
    f.subprojectId = repo.ReadSubprojects(0).at(0).id;
    f.name = name;
    return f;
  }
  // How many of the root's files have names starting with `prefix`.
  static int Count(Repository& repo, const std::string& prefix) {
    int n = 0;
    for (auto& f : repo.ReadFiles(repo.ReadSubprojects(0).at(0).id))
      n += f.name.rfind(prefix, 0) == 0;
    return n;
  }

  static fs::path* dir_;
  static ServerProcess* server_;
};
fs::path* Large::dir_ = nullptr;
ServerProcess* Large::server_ = nullptr;

// A revision far over what one frame carries goes in and comes back byte
// for byte, clear and encrypted; another member's reads are answered all the
// while it arrives, and the server does not hold it in memory as it comes.
TEST_F(Large, ALargeFileGoesInAndComesOutWhole) {
  const std::size_t size = LargeFileBytes();
  ASSERT_GT(size, std::size_t(kMaxSessionBody));
  struct Case {
    const char* name;
    bool encrypt;
  };
  for (const Case& c : {Case{"LargeClear", false}, Case{"LargeSealed", true}}) {
    SCOPED_TRACE(c.name);
    auto repo = Create(c.name, c.encrypt);
    Actor admin = Admin(*repo);
    auto other = Open(c.name);
    EXPECT_EQ(ConnectionOf(*repo)->Encrypted(), c.encrypt);
    const std::string first = Binary(size, 1);
    FileRecord file = repo->AddFile(admin, NewFile(*repo, "Setup.exe"), Rev(first), false).file;

    // The second revision in a set; halfway through sending it, the other
    // member reads.
    std::string second = Binary(size, 2);
    std::atomic<std::uint64_t> sent{0};
    std::atomic<bool> readDone{false};
    int readsWhileSending = 0;
    std::mutex m;
    SetTransferProgress([&](bool sending, std::uint64_t bytes) {
      if (!sending)
        return;
      sent += bytes;
      if (sent >= size / 2 && !readDone) {
        std::lock_guard<std::mutex> lock(m);
        if (!readDone) {
          // The set is half on the server's disk; the project is not locked.
          for (int i = 0; i < 3; ++i) {
            other->CurrentSerial();
            other->ReadFiles(file.subprojectId);
            ++readsWhileSending;
          }
          readDone = true;
        }
      }
    });
    repo->BeginChangeSet();
    repo->CheckIn(admin, file.id, Rev(second), LockChange::Leave);
    repo->CommitChangeSet();
    SetTransferProgress({});
    EXPECT_EQ(readsWhileSending, 3);
    EXPECT_GE(sent.load(), size);

    std::string back;
    Thrown t = Catch([&] { back = other->ReadRevisionContent(file.id, 1); });
    EXPECT_FALSE(t.thrown) << t.text;
    EXPECT_TRUE(back == first);
    t = Catch([&] { back = other->ReadRevisionContent(file.id, 2); });
    EXPECT_FALSE(t.thrown) << t.text;
    EXPECT_TRUE(back == second);
    EXPECT_EQ(other->ReadFile(file.id).tipSize, size);
    // The spool is gone once the set is applied.
    EXPECT_EQ(SpoolsLeft(*dir_ / "srv"), 0u);
  }
}

// A file over the client's own limit is refused by the client before
// anything is sent, and says so.
TEST_F(Large, AFileOverTheRevisionLimitIsTheClientsRefusal) {
  auto repo = Create("TooLarge");
  Actor admin = Admin(*repo);
  std::uint64_t before = ConnectionOf(*repo)->BytesSent();
  NewRevision huge;
  huge.content.resize(kMaxRevisionBytes + 1);
  Thrown t = Catch([&] { repo->AddFile(admin, NewFile(*repo, "Huge.bin"), huge, false); });
  EXPECT_EQ(t.code, kScmErrInvalidArgument);
  EXPECT_NE(t.text.find("Corvid takes at most 2048 MB in one revision"), std::string::npos)
      << t.text;
  EXPECT_NE(t.text.find("Nothing was sent"), std::string::npos) << t.text;
  EXPECT_LT(ConnectionOf(*repo)->BytesSent() - before, 1000u);
}

// Sets over the server's limits are refused whole, naming the limit; the
// connection and the project carry on.
TEST_F(Large, ASetOverTheServersLimitsIsRefusedWhole) {
  fs::path dir = FreshDir("large-limits");
  const std::vector<std::string> limits = {"--allow-remote-create", "--max-set-operations", "100",
                                           "--max-set-bytes", "16"};
  ServerProcess server(dir, 0, limits);
  auto repo = Create("Limits", false, server.Port());
  Actor admin = Admin(*repo);
  struct Case {
    const char* what;
    int files;
    std::size_t bytesEach;
    const char* named;
  };
  const Case cases[] = {
      {"too many changes", 101, 10, "--max-set-operations"},
      {"too many bytes", 2, 10u << 20, "--max-set-bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    repo->BeginChangeSet();
    for (int i = 0; i < c.files; ++i)
      repo->AddFile(admin, NewFile(*repo, std::string(c.what) + std::to_string(i) + ".bin"),
                    Rev(Binary(c.bytesEach, i)), false);
    Thrown t = Catch([&] { repo->CommitChangeSet(); });
    EXPECT_TRUE(t.thrown);
    EXPECT_NE(t.text.find("The server refused"), std::string::npos) << t.text;
    EXPECT_NE(t.text.find(c.named), std::string::npos) << t.text;
    EXPECT_NE(t.text.find("None of it was made"), std::string::npos) << t.text;
    EXPECT_EQ(Count(*Open("Limits", server.Port()), c.what), 0);
  }
  // Within the limits, on the same connection.
  repo->BeginChangeSet();
  for (int i = 0; i < 99; ++i)
    repo->AddFile(admin, NewFile(*repo, "In" + std::to_string(i) + ".pas"), Rev("a\n"), false);
  repo->AddFile(admin, NewFile(*repo, "Big.bin"), Rev(Binary(12u << 20, 1)), false);
  Thrown t = Catch([&] { repo->CommitChangeSet(); });
  EXPECT_FALSE(t.thrown) << t.text;
  EXPECT_EQ(Count(*repo, "In"), 99);
  server.Stop();
  fs::remove_all(dir);
}

// An answer longer than one frame of the older protocol (here a set whose
// revisions carry long comments, each given back in its result) is the
// success it is; a revision longer than that frame, asked for by a client of
// the older protocol, is refused with the reason.
TEST_F(Large, AnAnswerOverTheOldFrameSizeIsTheSuccessItIs) {
  const int kFiles = 70;
  const std::string comment(1u << 20, 'c');
  auto repo = Create("LongAnswer");
  Actor admin = Admin(*repo);
  repo->BeginChangeSet();
  for (int i = 0; i < kFiles; ++i)
    repo->AddFile(admin, NewFile(*repo, "F" + std::to_string(i) + ".pas"),
                  Rev("one " + std::to_string(i) + "\n", comment), false);
  Thrown t = Catch([&] { repo->CommitChangeSet(); });
  EXPECT_FALSE(t.thrown) << t.text;
  EXPECT_EQ(repo->TakeSetOutcome().files.size(), std::size_t(kFiles));
  EXPECT_EQ(Count(*Open("LongAnswer"), "F"), kFiles);

  FileRecord big =
      repo->AddFile(admin, NewFile(*repo, "Big.bin"), Rev(Binary(80u << 20, 5)), false).file;
  SetMaxProtocolVersionForTests(2);
  auto old = Open("LongAnswer");
  SetMaxProtocolVersionForTests(0);
  Thrown r = Catch([&] { old->ReadRevisionContent(big.id, 1); });
  EXPECT_EQ(r.code, kScmErrInvalidArgument) << r.text;
  EXPECT_NE(r.text.find("protocol version 2 carries at most"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("Use a newer client"), std::string::npos) << r.text;
  // The connection carries on.
  EXPECT_EQ(old->ReadFile(big.id).tipSize, 80u << 20);
}

// A client of the older protocol reads one frame: a set whose answer would
// pass it (here locks of a file with a long working folder, whose record
// each lock gives back) is refused before it is made, not made and then
// reported as a broken connection.
TEST_F(Large, AnOlderClientIsRefusedASetItCouldNotHearTheAnswerTo) {
  auto setup = Create("OldAnswer");
  Actor admin = Admin(*setup);
  FileRecord f = NewFile(*setup, "Far.pas");
  f.workFolder = "C:\\Far\\" + std::string(4000, 'a') + "\\";
  FileRecord far = setup->AddFile(admin, f, Rev("far\n"), false).file;
  const int kLocks = 17000;  // each answer about 4 KB: over 64 MiB in all
  SetMaxProtocolVersionForTests(2);
  auto old = Open("OldAnswer");
  SetMaxProtocolVersionForTests(0);
  old->ReadFile(far.id);
  old->BeginChangeSet();
  for (int i = 0; i < kLocks; ++i) {
    bool taken = false;
    old->Lock(admin, far.id, "", true, &taken);
  }
  Thrown t = Catch([&] { old->CommitChangeSet(); });
  EXPECT_TRUE(t.thrown);
  EXPECT_NE(t.text.find("protocol version 2"), std::string::npos) << t.text;
  EXPECT_NE(t.text.find("none of it was made"), std::string::npos) << t.text;
  EXPECT_EQ(Open("OldAnswer")->ReadFile(far.id).lock.userId, 0);
  // The same connection goes on.
  bool taken = false;
  EXPECT_EQ(old->Lock(admin, far.id, "", true, &taken).lock.userId, admin.userId);
}

// A client of the older protocol is told by its own side that a request is
// over what the older server's frames carry, instead of a damaged answer.
TEST_F(Large, AnOlderServersFrameIsTheClientsRefusal) {
  auto setup = Create("OldFrame");
  SetMaxProtocolVersionForTests(2);
  auto repo = Open("OldFrame");
  Actor admin = Admin(*repo);
  EXPECT_EQ(ConnectionOf(*repo)->Version(), 2);
  repo->BeginChangeSet();
  repo->AddFile(admin, NewFile(*repo, "A.bin"), Rev(Binary(40u << 20, 1)), false);
  repo->AddFile(admin, NewFile(*repo, "B.bin"), Rev(Binary(30u << 20, 2)), false);
  Thrown t = Catch([&] { repo->CommitChangeSet(); });
  SetMaxProtocolVersionForTests(0);
  EXPECT_TRUE(t.thrown);
  EXPECT_EQ(t.text.find("damaged"), std::string::npos) << t.text;
  EXPECT_NE(t.text.find("speaks protocol version 2"), std::string::npos) << t.text;
  EXPECT_NE(t.text.find("Nothing was sent"), std::string::npos) << t.text;
  // What fits its frames still works.
  Thrown after = Catch([&] {
    EXPECT_EQ(repo->AddFile(admin, NewFile(*repo, "C.bin"), Rev(Binary(1u << 20, 3)), false)
                  .file.tipNumber,
              1);
  });
  EXPECT_FALSE(after.thrown) << after.text;
}

// Forwards a client's bytes to the server; once told to, drops the
// server's next answer and closes the client's connection instead.
class CuttingRelay {
 public:
  explicit CuttingRelay(std::uint16_t target) : listener_("127.0.0.1", 0), target_(target) {
    thread_ = std::thread([this] { Run(); });
  }
  ~CuttingRelay() {
    stop_ = true;
    thread_.join();
  }
  std::uint16_t Port() const { return listener_.Port(); }
  void CutNextAnswer() { cut_ = true; }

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
      pumps.emplace_back([a, b] { Pump(*a, *b, nullptr); });
      pumps.emplace_back([this, a, b] { Pump(*b, *a, &cut_); });
    }
    for (auto& [a, b] : pairs) {
      a->Shutdown();
      b->Shutdown();
    }
    for (auto& t : pumps)
      t.join();
  }
  static void Pump(Stream& from, Stream& to, std::atomic<bool>* cut) {
    char buf[65536];
    try {
      for (;;) {
        std::size_t n = from.Read(buf, sizeof buf);
        if (n == 0)
          break;
        if (cut && cut->exchange(false)) {
          from.Shutdown();
          break;
        }
        to.WriteAll(buf, n);
      }
    } catch (...) {
    }
    to.Shutdown();
  }
  TcpListener listener_;
  std::uint16_t target_;
  std::atomic<bool> stop_{false}, cut_{false};
  std::thread thread_;
};

// A connection lost after the set was sent is told as "check its result",
// with the set's identity; asked on a new connection, the server says it
// landed (and that an identity it never saw did not).
TEST_F(Large, ALostAnswerNamesTheSetSoTheClientCanAsk) {
  Create("LostAnswer");
  CuttingRelay relay(server_->Port());
  auto repo = Open("LostAnswer", relay.Port());
  Actor admin = Admin(*repo);
  repo->BeginChangeSet();
  for (int i = 0; i < 3; ++i)
    repo->AddFile(admin, NewFile(*repo, "L" + std::to_string(i) + ".pas"), Rev("l\n"), false);
  relay.CutNextAnswer();
  Thrown t = Catch([&] { repo->CommitChangeSet(); });
  ASSERT_TRUE(t.thrown);
  std::string id = repo->LastChangeSetId();
  ASSERT_EQ(id.size(), 32u);
  EXPECT_NE(t.text.find("change set " + id), std::string::npos) << t.text;
  EXPECT_NE(t.text.find("check its result"), std::string::npos) << t.text;
  // The same repository reconnects for the question.
  EXPECT_TRUE(repo->ChangeSetLanded(id));
  EXPECT_FALSE(repo->ChangeSetLanded(std::string(32, '0')));
  EXPECT_EQ(Count(*Open("LostAnswer"), "L"), 3);
}

// A set whose making takes longer than the client waits for a silent
// server: without word from the server the client gives up and says "check
// its result" (and the set landed); with the server's keep-alive the client
// hears the success it is.
TEST_F(Large, ASlowSetIsHeardOfUntilItsAnswer) {
  struct Case {
    const char* keepAlive;
    bool heard;
  };
  for (const Case& c : {Case{"0", false}, Case{"100", true}}) {
    SCOPED_TRACE(c.keepAlive);
    fs::path dir = FreshDir("large-slow");
    ServerProcess server(dir, 0, {"--allow-remote-create", "--keep-alive-ms", c.keepAlive});
    auto repo = Create("Slow", false, server.Port());
    Actor admin = Admin(*repo);
    ClientConnection* conn = ConnectionOf(*repo);
    // Stored and compressed, 96 MB take far longer than the client waits.
    repo->BeginChangeSet();
    repo->AddFile(admin, NewFile(*repo, "Slow.bin"), Rev(Binary(96u << 20, 7)), false);
    conn->RawChannelForTests()->GetStream().SetReadTimeout(300);
    Thrown t = Catch([&] { repo->CommitChangeSet(); });
    if (c.heard) {
      EXPECT_FALSE(t.thrown) << t.text;
    } else {
      EXPECT_TRUE(t.thrown);
      EXPECT_NE(t.text.find("check its result"), std::string::npos) << t.text;
      EXPECT_NE(t.text.find(repo->LastChangeSetId()), std::string::npos) << t.text;
      std::this_thread::sleep_for(std::chrono::seconds(1));
      for (int i = 0; i < 100 && !repo->ChangeSetLanded(repo->LastChangeSetId()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_TRUE(repo->ChangeSetLanded(repo->LastChangeSetId()));
    }
    EXPECT_EQ(Count(*Open("Slow", server.Port()), "Slow.bin"), 1);
    server.Stop();
    fs::remove_all(dir);
  }
}

// Another member's reads are answered while an import of thousands of
// files is applied, not only while it arrives: the set keeps the project
// to itself for its commit alone.
TEST_F(Large, AnotherMembersReadsGoOnWhileAnImportIsApplied) {
  const int kFiles = 4000;
  auto repo = Create("ReadsBeside");
  Actor admin = Admin(*repo);
  auto other = Open("ReadsBeside");
  std::int64_t root = repo->ReadSubprojects(0).at(0).id;
  repo->BeginChangeSet();
  for (int i = 0; i < kFiles; ++i) {
    FileRecord f;
    f.subprojectId = root;
    f.name = "Unit" + std::to_string(i) + ".pas";
    repo->AddFile(admin, f, Rev("unit " + f.name + ";\n" + std::string(400, 'z')), false);
  }
  using Clock = std::chrono::steady_clock;
  std::atomic<bool> committing{true};
  std::vector<Clock::time_point> answered;  // when each read came back
  std::thread reader([&] {
    while (committing) {
      Thrown t = Catch([&] { other->CurrentSerial(); });
      EXPECT_FALSE(t.thrown) << t.text;
      answered.push_back(Clock::now());
    }
  });
  auto t0 = Clock::now();
  Thrown t = Catch([&] { repo->CommitChangeSet(); });
  auto t1 = Clock::now();
  committing = false;
  reader.join();
  EXPECT_FALSE(t.thrown) << t.text;
  EXPECT_EQ(Count(*other, "Unit"), kFiles);
  // The import is one change set of the project's history, all its files in it.
  std::vector<SetRecord> sets = other->ReadSets(0, 0);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(other->ReadSet(sets[0].number).entries.size(), static_cast<std::size_t>(kFiles));
  // Were reads held back while the set was applied, one wait would take
  // most of the commit; beside it, no wait is more than a small part of it.
  auto longest = Clock::duration::zero();
  auto last = t0;
  for (auto at : answered)
    if (at > t0 && at < t1) {
      longest = std::max(longest, at - last);
      last = at;
    }
  longest = std::max(longest, t1 - last);
  auto ms = [](Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  };
  EXPECT_LT(longest, (t1 - t0) / 3) << answered.size() << " reads in " << ms(t1 - t0)
                                    << " ms, the longest wait " << ms(longest) << " ms";
}

// An import of thousands of files in one set, its client killed at random
// moments: afterwards the project holds all of it or none.
TEST_F(Large, AnImportKilledAtRandomLandsWholeOrNotAtAll) {
  const int kFiles = 3000, kRounds = 6;
  auto repo = Create("ImportKilled");
  Actor admin = Admin(*repo);
  std::int64_t root = repo->ReadSubprojects(0).at(0).id;
  std::mt19937 rng(26);
  int none = 0, all = 0;
  for (int round = 0; round < kRounds; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      try {
        auto mine = Open("ImportKilled");
        mine->BeginChangeSet();
        for (int i = 0; i < kFiles; ++i) {
          FileRecord f;
          f.subprojectId = root;
          f.name = "R" + std::to_string(round) + "F" + std::to_string(i) + ".pas";
          mine->AddFile(admin, f, Rev("unit " + f.name + ";\n" + std::string(300, 'x')), false);
        }
        mine->CommitChangeSet();
      } catch (...) {
      }
      _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 1500));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // A set whose last piece came before the kill is still applied: wait
    // for the server to be done with it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto check = Open("ImportKilled");
    int present = Count(*check, "R" + std::to_string(round) + "F");
    EXPECT_TRUE(present == 0 || present == kFiles) << "round " << round << ": " << present;
    (present ? all : none)++;
  }
  EXPECT_EQ(none + all, kRounds);
  EXPECT_EQ(repo->AddFile(admin, NewFile(*repo, "After.pas"), Rev("a\n"), false).file.tipNumber, 1);
}

// The same with the server killed at random moments while an import
// arrives or is applied, then started again on its root.
TEST_F(Large, AnImportWithTheServerKilledLandsWholeOrNotAtAll) {
  const int kFiles = 2000, kRounds = 5;
  fs::path dir = FreshDir("large-kill");
  ServerProcess server(dir, 0, {"--allow-remote-create"});
  const std::uint16_t port = server.Port();
  Create("ServerKilled", false, port);
  std::mt19937 rng(27);
  int none = 0, all = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<bool> finished{false};
    std::thread client([&] {
      try {
        auto mine = Open("ServerKilled", port);
        Actor admin = Admin(*mine);
        std::int64_t root = mine->ReadSubprojects(0).at(0).id;
        mine->BeginChangeSet();
        for (int i = 0; i < kFiles; ++i) {
          FileRecord f;
          f.subprojectId = root;
          f.name = "S" + std::to_string(round) + "F" + std::to_string(i) + ".pas";
          mine->AddFile(admin, f, Rev("unit " + f.name + ";\n" + std::string(300, 'y')), false);
        }
        mine->CommitChangeSet();
      } catch (ScmException* e) {
        e->Release();
      }
      finished = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200 + rng() % 1500));
    server.Stop(SIGKILL);
    client.join();
    server.Start(port, {"--allow-remote-create"});
    auto check = Open("ServerKilled", port);
    int present = Count(*check, "S" + std::to_string(round) + "F");
    EXPECT_TRUE(present == 0 || present == kFiles) << "round " << round << ": " << present;
    (present ? all : none)++;
  }
  EXPECT_EQ(none + all, kRounds);
  // Nothing of a killed server's spool is left.
  EXPECT_EQ(SpoolsLeft(dir / "srv"), 0u);
  server.Stop();
  fs::remove_all(dir);
}

}  // namespace
