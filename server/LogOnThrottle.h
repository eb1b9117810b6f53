// Slows down password guessing: past a few failures allowed for typing
// errors (`freeAccount` per account, `freeAddress` per address, where many
// users may share one), each failed log on makes the next attempt from the
// same address, and on the same account, wait longer (doubling from `base`
// up to `cap`). An attempt made before its wait has passed is refused
// without looking at the password. The check of an attempt and the count
// of its failure happen under one lock, so parallel connections gain an
// attacker nothing. A successful log on clears the account's count.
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
  LogOnThrottle(std::chrono::milliseconds base, std::chrono::milliseconds cap,
                unsigned freeAccount = 2, unsigned freeAddress = 10)
      : base_(base), cap_(cap), freeAccount_(freeAccount), freeAddress_(freeAddress) {}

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
  void Prune(Clock::time_point now);
  std::chrono::milliseconds base_, cap_;
  unsigned freeAccount_, freeAddress_;
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;  // "a:" address, "u:" account
};

}  // namespace corvid::server
