// Clients at many addresses of one network, or of many networks: password
// guesses and project creations spread over them meet the limits per
// network and over the whole server, and the owner of an account under
// attack still logs on from where he logged on before.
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
#include "remote/Scram.h"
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

// Guesses that change address (and account) with every try: how many are
// heard in 2.5 s, one every 5 ms.
int Heard(LogOnThrottle& throttle, FakeClock& clock, const std::function<std::string(int)>& from,
          const std::function<std::string(int)>& account) {
  int heard = 0;
  for (int i = 0; i < 500; ++i, clock.t += milliseconds(5))
    heard += throttle.Attempt(from(i), account(i), [] { return false; }).heard ? 1 : 0;
  return heard;
}

// 40 addresses of one /24 used to get 10 free guesses each (430 heard in
// 2.5 s); the network's count holds them to its own few.
TEST(LogOnThrottleLimits, ManyAddressesOfOneNetwork) {
  FakeClock clock;
  LogOnThrottle::Limits limits;
  limits.base = milliseconds(300);
  limits.cap = milliseconds(1200);
  LogOnThrottle throttle(limits, clock.Fn());
  int heard = Heard(
      throttle, clock, [](int i) { return Loopback(2 + i % 40); },
      [](int i) { return "1:user" + std::to_string(i); });
  // 20 free for the network, then waits of 0.3, 0.6 and 1.2 s.
  EXPECT_GE(heard, 20);
  EXPECT_LE(heard, 24);
}

// Spread over 40 networks and as many accounts, every count stays low; the
// server's ceiling holds the total to its burst and rate.
TEST(LogOnThrottleLimits, ManyNetworksMeetTheServersCeiling) {
  FakeClock clock;
  LogOnThrottle::Limits limits;
  limits.base = milliseconds(300);
  limits.cap = milliseconds(1200);
  limits.serverBurst = 50;
  limits.serverInterval = milliseconds(250);
  LogOnThrottle throttle(limits, clock.Fn());
  int heard = Heard(
      throttle, clock, [](int i) { return "10.0." + std::to_string(i % 40) + ".1"; },
      [](int i) { return "1:user" + std::to_string(i); });
  // 50 at once, then one every 250 ms of the 2.5 s.
  EXPECT_GE(heard, 55);
  EXPECT_LE(heard, 61);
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
  InProcess server("many", [](corvid::server::ServerOptions& o) {
    o.logOnDelayMs = 300;
    o.logOnDelayCapMs = 1200;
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
  // 20 free for the network, then a few waits: never the 10 per address.
  EXPECT_LE(heard, 26u) << attempts.load() << " attempts";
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

}  // namespace
