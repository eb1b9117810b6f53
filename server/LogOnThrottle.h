// Slows down password guessing. Failed log ons are counted per address, per
// network (an attacker can usually pick any address of one; see
// NetworkOf) and per account; past a few failures allowed for typing errors
// each further failure makes the next attempt from that address or network,
// or on that account, wait longer (doubling from `base` up to `cap`).
// Over all clients at once, failures beyond a burst are allowed at a steady
// rate only: guesses spread over many networks and many accounts meet that
// ceiling. An attempt made before its wait has passed is refused without
// looking at the password. The check of an attempt and the count of its
// failure happen under one lock, so parallel connections gain an attacker
// nothing.
//
// Guessing must not lock the owner out of the account: an address that has
// logged on to the account before waits only for its own failures, never
// for the account's, its network's or the server's. A successful log on
// clears the account's count.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace corvid::server {

class LogOnThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  struct Limits {
    std::chrono::milliseconds base{1000}, cap{60000};
    unsigned freeAccount = 2, freeAddress = 10, freeNetwork = 20;
    // Failures over the whole server: this many at once, then one per
    // `serverInterval` (zero: no ceiling).
    unsigned serverBurst = 100;
    std::chrono::milliseconds serverInterval{500};
  };
  explicit LogOnThrottle(Limits limits, std::function<Clock::time_point()> now = {})
      : limits_(limits), now_(now ? std::move(now) : [] { return Clock::now(); }) {}

  // How long an attempt from `address` on `account` must still wait before
  // it is heard (zero: now).
  std::chrono::milliseconds Wait(const std::string& address, const std::string& account);
  // Hears an attempt: runs `check` (the password's verdict, quick) unless
  // the attempt must wait, and counts a failure.
  struct Verdict {
    bool heard = false;
    bool ok = false;
    std::chrono::milliseconds wait{0};
  };
  Verdict Attempt(const std::string& address, const std::string& account,
                  const std::function<bool()>& check);

 private:
  struct Entry {
    unsigned failures = 0;
    Clock::time_point until{};
  };
  void Fail(const std::string& key, unsigned free, Clock::time_point now);
  std::chrono::milliseconds WaitLocked(const std::string& address, const std::string& account,
                                       Clock::time_point now);
  void RefillServer(Clock::time_point now);
  void Prune(Clock::time_point now);
  Limits limits_;
  std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;  // "a:" address, "n:" network, "u:" account
  // Where each account was logged on to from: "account\naddress", when.
  std::map<std::string, Clock::time_point> known_;
  double serverTokens_ = -1;  // failures the server still allows now (-1: full)
  Clock::time_point serverAt_{};
};

}  // namespace corvid::server
