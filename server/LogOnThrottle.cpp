/*
 * Makes failed log ons cost time, counted under two keys, one for the address and one for the
 * account. Attempt takes the longer of the two waits, runs the check only when none is left, and
 * on failure has Fail raise both counts. One mutex covers the entries throughout.
 */
#include "LogOnThrottle.h"

#include <algorithm>

namespace corvid::server {

std::chrono::milliseconds LogOnThrottle::WaitLocked(const std::string& address,
                                                    const std::string& account,
                                                    Clock::time_point now) {
  Clock::time_point until = now;
  for (const std::string& key : {"a:" + address, "u:" + account})
    if (auto it = entries_.find(key); it != entries_.end())
      until = std::max(until, it->second.until);
  // Rounded up, so a rest of 0.2 ms counts as 1 ms and not as no wait.
  return std::chrono::ceil<std::chrono::milliseconds>(until - now);
}

std::chrono::milliseconds LogOnThrottle::Wait(const std::string& address,
                                              const std::string& account) {
  std::lock_guard<std::mutex> lock(mutex_);
  return WaitLocked(address, account, Clock::now());
}

LogOnThrottle::Verdict LogOnThrottle::Attempt(const std::string& address,
                                              const std::string& account,
                                              const std::function<bool()>& check) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto now = Clock::now();
  Verdict v;
  v.wait = WaitLocked(address, account, now);
  if (v.wait.count() > 0)
    return v;
  v.heard = true;
  v.ok = check();
  if (v.ok) {
    // The address keeps its count, so one good account does not clear failures on others.
    entries_.erase("u:" + account);
  } else {
    Prune(now);
    Fail("a:" + address, freeAddress_, now);
    Fail("u:" + account, freeAccount_, now);
  }
  return v;
}

void LogOnThrottle::Fail(const std::string& key, unsigned free, Clock::time_point now) {
  Entry& e = entries_[key];
  // A count long past its wait starts again.
  if (e.failures > 0 && now - e.until > 4 * cap_)
    e.failures = 0;
  ++e.failures;
  if (e.failures <= free || base_.count() == 0) {
    e.until = now;
    return;
  }
  // With 2 free failures and a base of 1 s, the third waits 1 s, the fourth 2 s, the fifth 4 s, up
  // to the cap.
  auto delay = base_;
  for (unsigned i = free + 1; i < e.failures && delay < cap_; ++i)
    delay *= 2;
  e.until = now + std::min(delay, cap_);
}

void LogOnThrottle::Prune(Clock::time_point now) {
  if (entries_.size() < 10000)
    return;
  // Fail would restart these counts anyway, so dropping them loses nothing.
  for (auto it = entries_.begin(); it != entries_.end();)
    it = now - it->second.until > 4 * cap_ ? entries_.erase(it) : std::next(it);
}

}  // namespace corvid::server
