/*
 * Keeps a token bucket per address that refills with elapsed time, up to the burst.
 */
#include "CreateLimiter.h"

#include <algorithm>

namespace corvid::server {

bool CreateLimiter::Take(const std::string& address) {
  if (interval_.count() == 0)
    return true;  // no rate set
  std::lock_guard<std::mutex> lock(mutex_);
  auto now = Clock::now();
  if (buckets_.size() > 10000)
    buckets_.clear();  // a flood of addresses: start every allowance again
  auto [it, fresh] = buckets_.try_emplace(address, Bucket{static_cast<double>(burst_), now});
  Bucket& b = it->second;
  if (!fresh) {
    // Fractions count: with an interval of 60 s, 30 s since the last call adds 0.5 of a token.
    b.tokens =
        std::min<double>(burst_, b.tokens + std::chrono::duration<double>(now - b.at) / interval_);
    b.at = now;
  }
  if (b.tokens < 1)
    return false;
  b.tokens -= 1;
  return true;
}

}  // namespace corvid::server
