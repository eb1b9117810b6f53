// What a hostile or careless client may try against corvid-server: requests
// that wait on their own connection's lock, floods of projects, a server
// short of file handles, slow and half-sent clients, password guessing,
// kills during a creation, and errors that would tell a stranger where the
// server keeps its files.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <mutex>
#include <random>
#include <thread>

#include "CaughtScmError.h"
#include "InProcessServer.h"
#include "Server.h"
#include "ServerProcess.h"
#include "Session.h"
#include "dadorer/ScmException.h"
#include "remote/ClientConnection.h"
#include "remote/Crypto.h"
#include "remote/Records.h"
#include "remote/RemoteRepository.h"
#include "remote/Scram.h"
#include "store/Repository.h"

using namespace dadorer;
using namespace dadorer::remote;
using namespace servertest;

namespace {

class Hardening : public ::testing::Test {
 protected:
  void SetUp() override { SetVerifierIterationsForTests(kMinScramIterations); }
};

// A listing on a logged-on connection waited for the lock its own request
// held: it never returned, and SIGTERM no longer stopped the server.
TEST_F(Hardening, ListingWhileLoggedOnAndStoppingWhateverThreadsDo) {
  fs::path dir = FreshDir("deadlock");
  {
    ServerProcess server(dir, 0, {"--allow-remote-create"});
    auto repo = Create(server.Port(), "Ledger", "The books");
    ClientConnection& raw = *ConnectionOf(*repo);
    raw.ReadTimeoutMs = 5000;
    std::string answer;
    ASSERT_NO_THROW(answer = raw.Call(static_cast<std::uint16_t>(Op::ListProjects), {}, true));
    Reader r(answer);
    ASSERT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.Str(), "Ledger");
    EXPECT_EQ(r.Str(), "Ledger.cvp");
    EXPECT_EQ(r.Str(), "The books");
    // The same connection goes on working, and so do others.
    EXPECT_EQ(repo->ReadProject().name, "Ledger");
    EXPECT_NO_THROW(Open(server.Port(), "Ledger"));

    // Stopping: a logged-on client idle, one half way through its hello,
    // one half way through a large frame, and one that asked for a large
    // revision and reads none of it (the server's thread stuck in a send).
    Actor admin{repo->ReadUsers().at(0).id, "admin"};
    FileRecord big;
    big.subprojectId = repo->ReadSubprojects(0).at(0).id;
    big.name = "Big.res";
    NewRevision content;
    content.content = std::string(24u << 20, 'z');
    big = repo->AddFile(admin, big, content, false).file;
    auto reader = Open(server.Port(), "Ledger");
    Writer ask;
    ask.U16(static_cast<std::uint16_t>(Op::ReadRevisionContent)).I64(big.id).I32(1);
    ConnectionOf(*reader)->RawChannelForTests()->Send(FrameKind::Request, ask.Data());
    RawSocket hello(server.Port());
    ASSERT_TRUE(hello.Send(Header(200, FrameKind::Hello) + "CV"));
    Channel* ch = raw.RawChannelForTests();
    ASSERT_NE(ch, nullptr);
    std::string half = Header(8u << 20, FrameKind::Request) + std::string(1u << 20, 'x');
    ch->GetStream().WriteAll(half.data(), half.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto t0 = Clock::now();
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_LT(Seconds(Clock::now() - t0), 12.0);
  }
  fs::remove_all(dir);
}

// Remote creation, when turned on, is bounded per address: a burst, then a
// rate, and a total.
TEST_F(Hardening, RemoteCreationIsBoundedPerAddress) {
  InProcess server("creates", [](corvid::server::ServerOptions& o) {
    o.createBurst = 3;
    o.createIntervalMs = 400;
    o.createPerAddress = 5;
  });
  for (int i = 0; i < 3; ++i)
    EXPECT_NO_THROW(Create(server.Port(), "Burst" + std::to_string(i)));
  EXPECT_EQ(ErrorCodeOf([&] { Create(server.Port(), "TooSoon"); }), kScmErrBusy);
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  EXPECT_NO_THROW(Create(server.Port(), "Later1"));
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  EXPECT_NO_THROW(Create(server.Port(), "Later2"));
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  // Five from this address in all: the sixth is refused however slow.
  EXPECT_EQ(ErrorCodeOf([&] { Create(server.Port(), "OverTheTotal"); }), kScmErrAccessDenied);
  std::vector<std::unique_ptr<ScmServerDadorer>> list;
  ListRemoteProjects(Connection(server.Port()), list);
  EXPECT_EQ(list.size(), 5u);
}

// A listing opens no project; open projects are bounded and idle ones make
// room; a full server refuses clearly.
TEST_F(Hardening, OpenProjectsAreBoundedAndListingOpensNone) {
  InProcess server("engines", [](corvid::server::ServerOptions& o) { o.maxOpenProjects = 2; });
  auto& catalog = server.Get().GetCatalog();
  for (int i = 0; i < 5; ++i)
    corvid::server::CreateHostedProject(
        catalog, "P" + std::to_string(i), "P.cvp",
        Settings("P" + std::to_string(i), "number " + std::to_string(i)), "admin",
        MakeScramVerifier("pw", kMinScramIterations));
  std::vector<std::unique_ptr<ScmServerDadorer>> list;
  ListRemoteProjects(Connection(server.Port()), list);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(server.Get().Engines().OpenCount(), 0u);

  auto p0 = Open(server.Port(), "P0");
  auto p1 = Open(server.Port(), "P1");
  Thrown full = Catch([&] { Open(server.Port(), "P2"); });
  EXPECT_TRUE(full.thrown);
  EXPECT_NE(full.text.find("try again later"), std::string::npos) << full.text;
  p0.reset();  // P0 is idle now: P2 takes its place
  auto p2 = Open(server.Port(), "P2");
  EXPECT_EQ(p2->ReadProject().description, "number 2");
  EXPECT_EQ(server.Get().Engines().OpenCount(), 2u);
}

// With 128 file handles, a listing of many projects and log ons to each in
// turn work; holding many at once ends in a clear refusal, and every
// project is whole afterwards.
TEST_F(Hardening, ShortOfFileHandlesRefusesClearlyAndBreaksNothing) {
  fs::path dir = FreshDir("handles");
  {
    ServerProcess server(dir, 0, {}, 128);
    fs::path pw = dir / "pw";
    std::ofstream(pw) << "pw\n";
    const int kProjects = 100;
    for (int i = 0; i < kProjects; ++i)
      ASSERT_EQ(server.Admin({"create-project", "H" + std::to_string(i), "--admin", "admin",
                              "--password-file", pw.string(), "--working-dir", "C:\\H\\"}),
                0);
    std::vector<std::unique_ptr<ScmServerDadorer>> list;
    ListRemoteProjects(Connection(server.Port()), list);
    EXPECT_EQ(list.size(), static_cast<std::size_t>(kProjects));
    for (int round = 0; round < 2; ++round)
      for (int i = 0; i < kProjects; ++i) {
        Thrown t = Catch([&] {
          auto repo = Open(server.Port(), "H" + std::to_string(i));
          EXPECT_EQ(repo->ReadProject().name, "H" + std::to_string(i));
        });
        EXPECT_FALSE(t.thrown) << "H" << i << ": " << t.text;
      }
    std::vector<std::unique_ptr<Repository>> held;
    Thrown refused;
    for (int i = 0; i < kProjects && !refused.thrown; ++i)
      refused = Catch([&] { held.push_back(Open(server.Port(), "H" + std::to_string(i))); });
    ASSERT_TRUE(refused.thrown) << "128 file handles held " << held.size() << " projects";
    EXPECT_NE(refused.text.find("try again later"), std::string::npos) << refused.text;
    held.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < kProjects; ++i) {
      Thrown t = Catch([&] {
        auto repo = Open(server.Port(), "H" + std::to_string(i));
        EXPECT_FALSE(repo->ReadSubprojects(0).empty());
      });
      EXPECT_FALSE(t.thrown) << "H" << i << ": " << t.text;
    }
  }
  fs::remove_all(dir);
}

// Slow clients are cut off at one deadline for the whole hello and log on,
// however they space their bytes, while a real client gets in.
TEST_F(Hardening, SlowClientsTimeOutAndRealOnesGetIn) {
  InProcess server("slow", [](corvid::server::ServerOptions& o) {
    o.maxConnections = 8;
    o.handshakeTimeoutMs = 1500;
  });
  Create(server.Port(), "Busy");
  std::atomic<bool> stop{false};
  std::vector<std::thread> slow;
  for (int i = 0; i < 8; ++i)
    slow.emplace_back([&] {
      // A fresh slow connection as soon as the last one is cut off.
      while (!stop) {
        RawSocket s(server.Port());
        std::string hello = Header(64, FrameKind::Hello) + std::string(64, '\1');
        for (char c : hello) {
          if (stop || !s.Send(std::string(1, c)))
            break;
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  bool gotIn = false;
  auto end = Clock::now() + std::chrono::seconds(10);
  while (!gotIn && Clock::now() < end) {
    gotIn = !Catch([&] { Open(server.Port(), "Busy"); }).thrown;
    if (!gotIn)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop = true;
  for (auto& t : slow)
    t.join();
  EXPECT_TRUE(gotIn);
  EXPECT_GT(server.Count("did not finish its log on in time"), 0u);
}

// A frame that stops half way is dropped soon, and what unfinished frames
// hold over all connections stays under the server's budget.
TEST_F(Hardening, HalfSentFramesCostLittleForLittleTime) {
  InProcess server("frames", [](corvid::server::ServerOptions& o) {
    o.frameTimeoutMs = 800;
    o.frameMemory = 3u << 20;
  });
  Create(server.Port(), "Frames");
  auto a = Open(server.Port(), "Frames");
  auto b = Open(server.Port(), "Frames");
  Stream& sa = ConnectionOf(*a)->RawChannelForTests()->GetStream();
  Stream& sb = ConnectionOf(*b)->RawChannelForTests()->GetStream();
  std::string twoMiB = Header(40u << 20, FrameKind::Request) + std::string(2u << 20, 'a');
  sa.WriteAll(twoMiB.data(), twoMiB.size());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const corvid::server::FrameBudget& budget = server.Get().Frames();
  EXPECT_GE(budget.Used(), 2u << 20);
  // The second would take the unfinished bytes over 3 MiB: it is closed.
  std::string another = Header(40u << 20, FrameKind::Request) + std::string(2u << 20, 'b');
  auto t0 = Clock::now();
  try {
    sb.WriteAll(another.data(), another.size());
  } catch (const TransportError&) {
  }
  EXPECT_LE(budget.Used(), 3u << 20);
  // Both connections end within the frame time-out, and free what they held.
  while (budget.Used() > 0 && Clock::now() - t0 < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(budget.Used(), 0u);
  EXPECT_LT(Seconds(Clock::now() - t0), 3.0);
  EXPECT_NE(server.Log().find("unfinished frames"), std::string::npos);
  // The project is untouched and the server still answers.
  EXPECT_EQ(Open(server.Port(), "Frames")->ReadProject().name, "Frames");
}

// Password guessing from many connections at once is slowed to a few
// guesses; the right password works once the wait has passed. (The
// guesses come from an address the account has never logged on from: one
// that has waits only for its own failures.)
TEST_F(Hardening, FailedLogOnsSlowDownPerAddressAndAccount) {
  InProcess server("guess", [](corvid::server::ServerOptions& o) {
    o.logOnDelayMs = 300;
    o.logOnDelayCapMs = 1200;
  });
  Create(server.Port(), "Vault");
  std::atomic<int> attempts{0};
  std::vector<std::thread> guessers;
  auto end = Clock::now() + std::chrono::seconds(2);
  const std::string stranger = "127.0.0.2";
  for (int i = 0; i < 20; ++i)
    guessers.emplace_back([&, i] {
      SetSourceAddressForTests(stranger);
      for (int n = 0; Clock::now() < end; ++n) {
        Catch(
            [&] { Open(server.Port(), "Vault", "admin", "guess" + std::to_string(i * 1000 + n)); });
        attempts++;
      }
    });
  for (auto& t : guessers)
    t.join();
  std::size_t heard = server.Count("log on refused for user");
  EXPECT_GT(attempts.load(), 40);
  // Two free, then waits of 0.3, 0.6 and 1.2 s: a handful in two seconds.
  EXPECT_LE(heard, 8u) << attempts.load() << " attempts";
  EXPECT_GE(heard, 2u);
  SetSourceAddressForTests(stranger);
  Thrown early = Catch([&] { Open(server.Port(), "Vault", "admin", "pw"); });
  EXPECT_TRUE(early.thrown);
  EXPECT_NE(early.text.find("Too many failed log ons"), std::string::npos) << early.text;
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  Thrown late = Catch([&] { Open(server.Port(), "Vault", "admin", "pw"); });
  SetSourceAddressForTests("");
  EXPECT_FALSE(late.thrown) << late.text;
}

// A server killed during creations leaves no record without its project;
// every name not listed can be used again; `admin` removes a project.
TEST_F(Hardening, KilledDuringCreationLeavesNoGhost) {
  fs::path dir = FreshDir("ghosts");
  {
    const std::vector<std::string> options = {"--allow-remote-create", "--create-limit",
                                              "100000,0,100000"};
    ServerProcess server(dir, 0, options);
    std::mt19937 random(7);
    std::vector<std::string> tried;
    for (int round = 0; round < 4; ++round) {
      std::atomic<bool> stop{false};
      std::thread creator([&, port = server.Port(), round] {
        for (int i = 0; !stop && i < 50; ++i) {
          std::string name = "G" + std::to_string(round) + "-" + std::to_string(i);
          tried.push_back(name);
          Catch([&] { Create(port, name); });
        }
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 250));
      server.Stop(SIGKILL);
      stop = true;
      creator.join();
      server.Start(0, options);
    }
    std::vector<std::unique_ptr<ScmServerDadorer>> list;
    ListRemoteProjects(Connection(server.Port()), list);
    ASSERT_FALSE(list.empty());
    std::set<std::string> listed;
    for (auto& p : list) {
      listed.insert(p->ServerDadorerName());
      Thrown t = Catch([&] {
        EXPECT_FALSE(Open(server.Port(), p->ServerDadorerName())->ReadSubprojects(0).empty());
      });
      EXPECT_FALSE(t.thrown) << p->ServerDadorerName() << ": " << t.text;
    }
    int reused = 0;
    for (auto& name : tried)
      if (!listed.count(name)) {
        Thrown t = Catch([&] { Create(server.Port(), name); });
        EXPECT_FALSE(t.thrown) << name << ": " << t.text;
        ++reused;
      }
    EXPECT_GT(reused, 0);

    std::string victim = *listed.begin();
    EXPECT_EQ(server.Admin({"remove-project", victim}), 0);
    EXPECT_NE(server.Admin({"remove-project", victim}), 0);
    list.clear();
    ListRemoteProjects(Connection(server.Port()), list);
    for (auto& p : list)
      EXPECT_NE(p->ServerDadorerName(), victim);
    EXPECT_NE(ErrorCodeOf([&] { Open(server.Port(), victim); }), -1);
    EXPECT_NO_THROW(Create(server.Port(), victim));
  }
  fs::remove_all(dir);
}

// Before log on, nothing the server says names its folders.
TEST_F(Hardening, ErrorsBeforeLogOnNameNoServerPath) {
  fs::path dir = FreshDir("paths");
  {
    ServerProcess server(dir, 0, {"--allow-remote-create"});
    Create(server.Port(), "Damaged");
    fs::path file;
    for (auto& e : fs::recursive_directory_iterator(dir / "srv" / "projects"))
      if (e.path().extension() == ".cvp")
        file = e.path();
    ASSERT_FALSE(file.empty());
    server.Stop();
    std::ofstream(file, std::ios::trunc | std::ios::binary) << std::string(8192, 'x');
    server.Start(0, {"--allow-remote-create"});
    Thrown t = Catch([&] { Open(server.Port(), "Damaged"); });
    ASSERT_TRUE(t.thrown);
    EXPECT_EQ(t.text.find(dir.string()), std::string::npos) << t.text;
    EXPECT_EQ(t.text.find("project.cvp"), std::string::npos) << t.text;
    EXPECT_NE(server.Log().find("cannot be opened"), std::string::npos);
  }
  fs::remove_all(dir);
}

// A hosted user's own record in the project file has no password hash: the
// server's verifier decides, and no 600,000-round hash is made per user.
TEST_F(Hardening, HostedUsersHaveNoLocalPasswordHash) {
  InProcess server("hosted");
  auto repo = Create(server.Port(), "Hosted");
  Actor admin{repo->ReadUsers().at(0).id, "admin"};
  repo->AddUser(&admin, "dora", "dora-pw", false, false);
  repo->SetPassword(admin, admin.userId, "pw2");
  auto project = server.Get().GetCatalog().FindProject("Hosted");
  ASSERT_TRUE(project);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(project->path.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name, password_hash FROM users", -1, &st, nullptr),
            SQLITE_OK);
  int users = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++users;
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), "none")
        << sqlite3_column_text(st, 0);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  EXPECT_EQ(users, 2);
  EXPECT_NO_THROW(Open(server.Port(), "Hosted", "dora", "dora-pw"));
  EXPECT_NO_THROW(Open(server.Port(), "Hosted", "admin", "pw2"));
}

// Readers and writers at once: every reader sees each file's history grow
// in order and each tip with its content; nothing is lost; reads ran on
// readers of their own.
TEST_F(Hardening, ReadsAndWritesFromManyClientsAtOnce) {
  InProcess server("parallel");
  auto admin = Create(server.Port(), "Busy");
  Actor actor{admin->ReadUsers().at(0).id, "admin"};
  std::int64_t root = admin->ReadSubprojects(0).at(0).id;
  const int kWriters = 4, kRounds = 40, kReaders = 6;
  std::vector<std::int64_t> files;
  auto content = [](int w, int n) {
    return "writer " + std::to_string(w) + " round " + std::to_string(n) + "\n";
  };
  for (int w = 0; w < kWriters; ++w) {
    FileRecord f;
    f.subprojectId = root;
    f.name = "W" + std::to_string(w) + ".pas";
    NewRevision r;
    r.content = content(w, 0);
    files.push_back(admin->AddFile(actor, f, r, false).file.id);
  }
  std::atomic<bool> done{false};
  std::atomic<int> failures{0}, reads{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w)
    threads.emplace_back([&, w] {
      std::unique_ptr<Repository> repo;
      Thrown t = Catch([&] { repo = Open(server.Port(), "Busy"); });
      if (t.thrown) {
        ADD_FAILURE() << "log on: " << t.text;
        return;
      }
      for (int n = 1; n <= kRounds; ++n) {
        NewRevision r;
        r.content = content(w, n);
        r.comment = std::to_string(n);
        if (Catch([&] { repo->CheckIn(actor, files[w], r, LockChange::Leave); }).thrown)
          failures++;
      }
    });
  for (int i = 0; i < kReaders; ++i)
    threads.emplace_back([&] {
      std::unique_ptr<Repository> repo;
      Thrown t = Catch([&] { repo = Open(server.Port(), "Busy"); });
      if (t.thrown) {
        ADD_FAILURE() << "log on: " << t.text;
        return;
      }
      std::vector<int> seen(kWriters, 0);
      while (!done) {
        for (int w = 0; w < kWriters; ++w) {
          Thrown t = Catch([&] {
            FileRecord f = repo->ReadFile(files[w]);
            if (f.tipNumber < seen[w])
              failures++;  // went back
            seen[w] = f.tipNumber;
            if (repo->ReadRevisionContent(files[w], f.tipNumber) != content(w, f.tipNumber - 1))
              failures++;
          });
          if (t.thrown)
            failures++;
          reads++;
        }
      }
    });
  for (int w = 0; w < kWriters; ++w)
    threads[w].join();
  done = true;
  for (std::size_t i = kWriters; i < threads.size(); ++i)
    threads[i].join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GE(reads.load(), kReaders * kWriters);
  for (int w = 0; w < kWriters; ++w) {
    auto revs = admin->ReadRevisions(files[w]);
    ASSERT_EQ(revs.size(), static_cast<std::size_t>(kRounds + 1));
    for (int n = 1; n <= kRounds; ++n)
      EXPECT_EQ(revs[n].comment, std::to_string(n));
  }
  auto project = server.Get().GetCatalog().FindProject("Busy");
  EXPECT_GT(server.Get().Engines().Get(*project)->OpenReaders(), 1u);
}

}  // namespace

namespace {

// A catalog written before descriptions were kept in it gets them, copied
// once from each project, and listing still opens nothing.
TEST_F(Hardening, OlderCatalogGetsItsDescriptions) {
  fs::path dir = FreshDir("upgrade");
  {
    corvid::server::Catalog catalog(dir / "srv");
    corvid::server::CreateHostedProject(catalog, "Old", "Old.cvp", Settings("Old", "kept"), "admin",
                                        MakeScramVerifier("pw", kMinScramIterations));
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "srv" / "corvid-server.db").string().c_str(), &db), SQLITE_OK);
  for (const char* sql :
       {"ALTER TABLE projects DROP COLUMN description", "ALTER TABLE projects DROP COLUMN creator"})
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
  {
    corvid::server::Catalog catalog(dir / "srv");
    auto projects = catalog.Projects();
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0].description, "kept");
  }
  fs::remove_all(dir);
}

}  // namespace
