// Clients at many addresses of one network, or of many networks: password
// guesses and project creations spread over them meet the limits per
// network and over the whole server, and the owner of an account under
// attack still logs on from where he logged on before. Connection slots
// held by idle and slow clients, from one address or many, leave room for a
// real client to log on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CaughtScmError.h"
#include "CreateLimiter.h"
#include "InProcessServer.h"
#include "LogOnThrottle.h"
#include "Network.h"
#include "remote/ClientConnection.h"
#include "remote/Scram.h"
#include "Session.h"
#include "remote/Transport.h"

using namespace servertest;
using corvid::server::CreateLimiter;
using corvid::server::LogOnThrottle;
using std::chrono::milliseconds;

namespace {

class ManyAddresses : public ::testing::Test {
 protected:
  void SetUp() override { SetVerifierIterationsForTests(kMinScramIterations); }
  void TearDown() override { SetSourceAddressForTests(""); }
};

// A clock the test moves itself.
struct FakeClock {
  Clock::time_point t = Clock::time_point() + std::chrono::hours(1);
  std::function<Clock::time_point()> Fn() {
    return [this] { return t; };
  }
};

std::string Loopback(int n) {
  return "127.0.0." + std::to_string(n);
}

TEST(Network, OfAddresses) {
  struct {
    const char* address;
    const char* network;
  } cases[] = {
      {"127.0.0.1", "127.0.0.0/24"},
      {"127.0.0.41", "127.0.0.0/24"},
      {"192.0.2.200", "192.0.2.0/24"},
      {"::ffff:192.0.2.7", "192.0.2.0/24"},
      {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::ffff", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"::1", "0:0:0:0::/64"},
      {"\\\\.\\pipe\\corvid", "\\\\.\\pipe\\corvid"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(corvid::server::NetworkOf(c.address), c.network) << c.address;
}

// Guesses that change address and account with every try, one every 5 ms
// for 2.5 s: 40 addresses of one /24 used to get 10 free guesses each (430
// heard); the network's count holds them to its own few. Spread over 40
// networks, every count stays low, and the server's ceiling holds the total
// to its burst and rate.
TEST(LogOnThrottleLimits, ManyAddressesAndManyNetworks) {
  struct {
    const char* what;
    std::function<std::string(int)> from;
    int least, most;
  } cases[] = {
      // 20 free for the network, then waits of 0.3, 0.6 and 1.2 s.
      {"one network", [](int i) { return Loopback(2 + i % 40); }, 20, 24},
      // 50 at once, then one every 250 ms.
      {"many networks", [](int i) { return "10.0." + std::to_string(i % 40) + ".1"; }, 55, 61},
  };
  for (const auto& c : cases) {
    FakeClock clock;
    LogOnThrottle::Limits limits;
    limits.base = milliseconds(300);
    limits.cap = milliseconds(1200);
    limits.serverBurst = 50;
    limits.serverInterval = milliseconds(250);
    LogOnThrottle throttle(limits, clock.Fn());
    int heard = 0;
    for (int i = 0; i < 500; ++i, clock.t += milliseconds(5))
      heard +=
          throttle.Attempt(c.from(i), "1:user" + std::to_string(i), [] { return false; }).heard;
    EXPECT_GE(heard, c.least) << c.what;
    EXPECT_LE(heard, c.most) << c.what;
  }
}

// After bad guesses from anywhere (its own network included), the right
// password from an address that has logged on to the account before is
// heard at once; a new address waits, and the known address still waits
// for its own failures.
TEST(LogOnThrottleLimits, OwnerIsNotLockedOut) {
  FakeClock clock;
  LogOnThrottle::Limits limits;
  limits.base = milliseconds(1000);
  limits.cap = milliseconds(60000);
  LogOnThrottle throttle(limits, clock.Fn());
  const std::string owner = "7:alice";
  ASSERT_TRUE(throttle.Attempt(Loopback(1), owner, [] { return true; }).ok);
  for (int i = 0; i < 100; ++i, clock.t += milliseconds(1))
    throttle.Attempt(i % 2 ? Loopback(2 + i % 40) : "10.9." + std::to_string(i) + ".1", owner,
                     [] { return false; });
  EXPECT_GT(throttle.Wait(Loopback(50), owner).count(), 0);
  EXPECT_GT(throttle.Wait("10.20.30.40", owner).count(), 0);
  EXPECT_EQ(throttle.Wait(Loopback(1), owner).count(), 0);
  auto v = throttle.Attempt(Loopback(1), owner, [] { return true; });
  EXPECT_TRUE(v.heard);
  EXPECT_TRUE(v.ok);
  // The owner's own typing errors count for his address as for any other.
  for (int i = 0; i < 11; ++i)
    throttle.Attempt(Loopback(1), owner, [] { return false; });
  EXPECT_GT(throttle.Wait(Loopback(1), owner).count(), 0);
}

// Creations from 40 addresses of one network share the network's allowance;
// from 40 networks they meet the server's.
TEST(CreateLimiterLimits, PerNetworkAndServerWide) {
  FakeClock clock;
  CreateLimiter::Limits limits;
  limits.burst = 3;
  limits.interval = milliseconds(10000);
  limits.serverBurst = 10;
  limits.serverInterval = milliseconds(1000);
  CreateLimiter one(limits, clock.Fn());
  int made = 0;
  for (int i = 0; i < 400; ++i, clock.t += milliseconds(10))
    made += one.Take(Loopback(2 + i % 40)) ? 1 : 0;
  EXPECT_EQ(made, 3);  // 4 s: the burst, no refill yet

  CreateLimiter many(limits, clock.Fn());
  made = 0;
  for (int i = 0; i < 400; ++i, clock.t += milliseconds(10))
    made += many.Take("10.0." + std::to_string(i % 40) + ".1") ? 1 : 0;
  EXPECT_GE(made, 13);  // 10 at once, then one a second
  EXPECT_LE(made, 14);
}

// The same through a real server: 40 loopback addresses guessing (half of
// them on the administrator's account, half spraying user names), and
// creating projects; then the administrator logs on from the address he
// used before.
TEST_F(ManyAddresses, GuessesAndCreationsFromFortyAddresses) {
  // Waits long past the attack's 1.5 s, so the stranger below still meets one
  // however slowly this machine runs.
  InProcess server("many", [](corvid::server::ServerOptions& o) {
    o.logOnDelayMs = 5000;
    o.logOnDelayCapMs = 60000;
    o.createBurst = 3;
    o.createIntervalMs = 60000;
  });
  SetSourceAddressForTests(Loopback(1));
  Create(server.Port(), "Vault");
  ASSERT_NO_THROW(Open(server.Port(), "Vault"));
  std::atomic<int> attempts{0}, created{0};
  std::vector<std::thread> clients;
  auto end = Clock::now() + std::chrono::milliseconds(1500);
  for (int i = 0; i < 40; ++i)
    clients.emplace_back([&, i] {
      SetSourceAddressForTests(Loopback(2 + i));
      for (int n = 0; Clock::now() < end; ++n) {
        std::string user = i % 2 ? "admin" : "user" + std::to_string(i * 1000 + n);
        Catch([&] { Open(server.Port(), "Vault", user, "guess" + std::to_string(n)); });
        attempts++;
        if (n < 5 && !Catch([&] {
                        Create(server.Port(), "P" + std::to_string(i) + "-" + std::to_string(n));
                      }).thrown)
          created++;
      }
    });
  for (auto& t : clients)
    t.join();
  std::size_t heard = server.Count("log on refused for user");
  EXPECT_GT(attempts.load(), 40);
  // 20 free for the network, then a wait: never the 10 per address.
  EXPECT_LE(heard, 22u) << attempts.load() << " attempts";
  EXPECT_GE(heard, 2u);
  EXPECT_LE(created.load(), 3);
  // The owner is let in at once, from his usual address.
  SetSourceAddressForTests(Loopback(1));
  Thrown owner = Catch([&] { Open(server.Port(), "Vault"); });
  EXPECT_FALSE(owner.thrown) << owner.text;
  // A stranger with the right password waits.
  SetSourceAddressForTests(Loopback(60));
  Thrown stranger = Catch([&] { Open(server.Port(), "Vault"); });
  EXPECT_TRUE(stranger.thrown);
  EXPECT_NE(stranger.text.find("Too many failed log ons"), std::string::npos) << stranger.text;
}

// Waits (at most 10 s) until `done` holds.
bool Until(const std::function<bool()>& done) {
  auto end = Clock::now() + std::chrono::seconds(10);
  while (!done() && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

// Waits until the server's log holds `what` at least `n` times.
bool LogShows(InProcess& server, const std::string& what, std::size_t n = 1) {
  return Until([&] { return server.Count(what) >= n; });
}

// Whether a log line names both texts.
bool LineWith(const std::string& log, const std::string& a, const std::string& b) {
  std::size_t start = 0;
  for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = log.substr(start, end - start);
    if (line.find(a) != std::string::npos && line.find(b) != std::string::npos)
      return true;
  }
  return false;
}

void HostProject(InProcess& server, const std::string& name) {
  corvid::server::CreateHostedProject(server.Get().GetCatalog(), name, name + ".cvp",
                                      Settings(name), "admin",
                                      MakeScramVerifier("pw", kMinScramIterations));
}

// One address opening connection after connection holds only its share;
// logged-on clients that only idle fill the rest; a real client still logs
// on, in the place of the one idle longest, and that one reconnects by
// itself when it is used again.
TEST_F(ManyAddresses, IdleAndSlowClientsLeaveRoomForARealOne) {
  InProcess server("slots", [](corvid::server::ServerOptions& o) {
    o.maxConnections = 8;
    o.maxPerAddress = 3;
    o.maxPerNetwork = 8;
    o.handshakeTimeoutMs = 30000;
  });
  HostProject(server, "Busy");
  std::vector<std::unique_ptr<RawSocket>> slow;
  for (int i = 0; i < 6; ++i) {
    slow.push_back(std::make_unique<RawSocket>(server.Port(), Loopback(2)));
    slow.back()->Send(Header(64, FrameKind::Hello).substr(0, 2));  // and no more
  }
  EXPECT_TRUE(LogShows(server, "too many connections from this address", 3)) << server.Log();
  std::vector<std::unique_ptr<Repository>> idle;
  for (int i = 0; i < 5; ++i) {
    SetSourceAddressForTests(Loopback(3 + i));
    idle.push_back(Open(server.Port(), "Busy"));
  }
  // The longest idle is half way through sending a request: not idle at all.
  std::string part = Header(40, FrameKind::Request) + "abc";
  ASSERT_TRUE(Until([&] { return server.Get().IdleCount() == 5; }));
  ConnectionOf(*idle[0])->RawChannelForTests()->GetStream().WriteAll(part.data(), part.size());
  ASSERT_TRUE(Until([&] { return server.Get().IdleCount() == 4; }));
  SetSourceAddressForTests(Loopback(1));
  std::unique_ptr<Repository> real;
  Thrown t = Catch([&] { real = Open(server.Port(), "Busy"); });
  ASSERT_FALSE(t.thrown) << t.text;
  EXPECT_EQ(real->ReadProject().name, "Busy");
  ASSERT_TRUE(LogShows(server, "closed to make room"));
  EXPECT_TRUE(LineWith(server.Log(), Loopback(4) + ":", "closed to make room")) << server.Log();
  // The one that made room is used again: it gets in the same way.
  SetSourceAddressForTests(Loopback(4));
  t = Catch([&] { EXPECT_EQ(idle[1]->ReadProject().name, "Busy"); });
  EXPECT_FALSE(t.thrown) << t.text;
  ASSERT_TRUE(LogShows(server, "closed to make room", 2));
  EXPECT_TRUE(LineWith(server.Log(), Loopback(5) + ":", "closed to make room")) << server.Log();
  EXPECT_FALSE(LineWith(server.Log(), Loopback(3) + ":", "closed to make room"));
  // Clients still in their log on were not the ones to go.
  EXPECT_EQ(server.Count("did not finish its log on"), 0u);
}

// A network full of slow clients from many of its addresses refuses more
// from it; a client of another network logs on.
TEST_F(ManyAddresses, OneNetworkHoldsOnlyItsShare) {
  InProcess server("network", [](corvid::server::ServerOptions& o) {
    o.maxConnections = 20;
    o.maxPerAddress = 2;
    o.maxPerNetwork = 4;
  });
  HostProject(server, "Shared");
  std::vector<std::unique_ptr<RawSocket>> slow;
  for (int i = 0; i < 8; ++i) {
    slow.push_back(std::make_unique<RawSocket>(server.Port(), Loopback(10 + i)));
    slow.back()->Send(Header(64, FrameKind::Hello).substr(0, 2));
  }
  EXPECT_TRUE(LogShows(server, "too many connections from this network", 4)) << server.Log();
  SetSourceAddressForTests(Loopback(30));
  Thrown full = Catch([&] { Open(server.Port(), "Shared"); });
  EXPECT_NE(full.text.find("as many connections from your address or network"), std::string::npos)
      << full.text;
  SetSourceAddressForTests("127.0.1.1");
  Thrown t = Catch([&] { EXPECT_EQ(Open(server.Port(), "Shared")->ReadProject().name, "Shared"); });
  EXPECT_FALSE(t.thrown) << t.text;
}

// A logged-on connection that idles past the limit is closed; its client
// reconnects when it is used again.
TEST_F(ManyAddresses, IdleLoggedOnConnectionsEnd) {
  InProcess server("idle", [](corvid::server::ServerOptions& o) { o.idleTimeoutMs = 200; });
  HostProject(server, "Quiet");
  auto repo = Open(server.Port(), "Quiet");
  EXPECT_TRUE(LogShows(server, "user \"admin\" project \"Quiet\" requests")) << server.Log();
  EXPECT_EQ(repo->ReadProject().name, "Quiet");
}

// The switches are named in the help, and a time-out of nothing refused.
TEST_F(ManyAddresses, SwitchesInTheHelp) {
  fs::path dir = FreshDir("help");
  EXPECT_EQ(RunProgram({ServerExe(), "--help"}, dir / "help.txt"), 0);
  std::string help = ReadAll(dir / "help.txt");
  for (const char* s : {"--max-per-address", "--max-per-network", "--idle-timeout", "(600)"})
    EXPECT_NE(help.find(s), std::string::npos) << s;
  EXPECT_NE(RunProgram({ServerExe(), "--root", (dir / "srv").string(), "--listen", "127.0.0.1:0",
                        "--idle-timeout", "0"},
                       dir / "bad.txt"),
            0);
  EXPECT_NE(ReadAll(dir / "bad.txt").find("--idle-timeout takes"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
