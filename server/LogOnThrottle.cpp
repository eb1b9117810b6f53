#include "LogOnThrottle.h"

#include <algorithm>

#include "Network.h"

namespace corvid::server {
namespace {
std::string KnownKey(const std::string& account, const std::string& address) {
  return account + "\n" + address;
}
}  // namespace

void LogOnThrottle::RefillServer(Clock::time_point now) {
  if (serverTokens_ < 0) {
    serverTokens_ = limits_.serverBurst;
    serverAt_ = now;
    return;
  }
  if (limits_.serverInterval.count() > 0)
    serverTokens_ = std::min<double>(
        limits_.serverBurst,
        serverTokens_ + std::chrono::duration<double>(now - serverAt_) / limits_.serverInterval);
  serverAt_ = now;
}

std::chrono::milliseconds LogOnThrottle::WaitLocked(const std::string& address,
                                                    const std::string& account,
                                                    Clock::time_point now) {
  Clock::time_point until = now;
  auto wait = [&](const std::string& key) {
    if (auto it = entries_.find(key); it != entries_.end())
      until = std::max(until, it->second.until);
  };
  wait("a:" + address);
  // The owner, back at an address that has logged on before, is not held up
  // by what others guess.
  if (known_.count(KnownKey(account, address)) == 0) {
    wait("n:" + NetworkOf(address));
    wait("u:" + account);
    if (limits_.serverBurst > 0) {
      RefillServer(now);
      if (serverTokens_ < 1)
        until = std::max(until, now + std::chrono::ceil<Clock::duration>((1 - serverTokens_) *
                                                                         limits_.serverInterval));
    }
  }
  return std::chrono::ceil<std::chrono::milliseconds>(until - now);
}

std::chrono::milliseconds LogOnThrottle::Wait(const std::string& address,
                                              const std::string& account) {
  std::lock_guard<std::mutex> lock(mutex_);
  return WaitLocked(address, account, now_());
}

LogOnThrottle::Verdict LogOnThrottle::Attempt(const std::string& address,
                                              const std::string& account,
                                              const std::function<bool()>& check) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto now = now_();
  Verdict v;
  v.wait = WaitLocked(address, account, now);
  if (v.wait.count() > 0)
    return v;
  v.heard = true;
  v.ok = check();
  Prune(now);
  if (v.ok) {
    entries_.erase("u:" + account);
    known_[KnownKey(account, address)] = now;
  } else {
    Fail("a:" + address, limits_.freeAddress, now);
    Fail("n:" + NetworkOf(address), limits_.freeNetwork, now);
    Fail("u:" + account, limits_.freeAccount, now);
    if (limits_.serverBurst > 0) {
      RefillServer(now);
      serverTokens_ = std::max(serverTokens_ - 1, -1.0 * limits_.serverBurst);
    }
  }
  return v;
}

void LogOnThrottle::Fail(const std::string& key, unsigned free, Clock::time_point now) {
  Entry& e = entries_[key];
  // A count long past its wait starts again.
  if (e.failures > 0 && now - e.until > 4 * limits_.cap)
    e.failures = 0;
  ++e.failures;
  if (e.failures <= free || limits_.base.count() == 0) {
    e.until = now;
    return;
  }
  auto delay = limits_.base;
  for (unsigned i = free + 1; i < e.failures && delay < limits_.cap; ++i)
    delay *= 2;
  e.until = now + std::min(delay, limits_.cap);
}

void LogOnThrottle::Prune(Clock::time_point now) {
  if (entries_.size() >= 10000)
    for (auto it = entries_.begin(); it != entries_.end();)
      it = now - it->second.until > 4 * limits_.cap ? entries_.erase(it) : std::next(it);
  // Only a right password adds to the known addresses; a month keeps the
  // owners' usual places.
  if (known_.size() >= 100000)
    for (auto it = known_.begin(); it != known_.end();)
      it = now - it->second > std::chrono::hours(24 * 30) ? known_.erase(it) : std::next(it);
}

}  // namespace corvid::server
