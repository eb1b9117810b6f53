#include "CreateLimiter.h"

#include <algorithm>

#include "Network.h"

namespace corvid::server {

CreateLimiter::Bucket& CreateLimiter::Refilled(const std::string& key, unsigned burst,
                                               std::chrono::milliseconds interval,
                                               Clock::time_point now) {
  auto [it, fresh] = buckets_.try_emplace(key, Bucket{static_cast<double>(burst), now});
  Bucket& b = it->second;
  if (!fresh) {
    b.tokens =
        std::min<double>(burst, b.tokens + std::chrono::duration<double>(now - b.at) / interval);
    b.at = now;
  }
  return b;
}

bool CreateLimiter::Take(const std::string& address) {
  if (limits_.interval.count() == 0)
    return true;  // no rate set
  std::lock_guard<std::mutex> lock(mutex_);
  auto now = now_();
  if (buckets_.size() > 10000) {
    // A flood of addresses: start every allowance but the server's again.
    for (auto it = buckets_.begin(); it != buckets_.end();)
      it = it->first == "*" ? std::next(it) : buckets_.erase(it);
  }
  Bucket& a = Refilled("a:" + address, limits_.burst, limits_.interval, now);
  Bucket& n = Refilled("n:" + NetworkOf(address), limits_.burst, limits_.interval, now);
  Bucket* s = limits_.serverInterval.count() > 0
                  ? &Refilled("*", limits_.serverBurst, limits_.serverInterval, now)
                  : nullptr;
  if (a.tokens < 1 || n.tokens < 1 || (s && s->tokens < 1))
    return false;
  a.tokens -= 1;
  n.tokens -= 1;
  if (s)
    s->tokens -= 1;
  return true;
}

}  // namespace corvid::server
