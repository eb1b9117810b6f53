// Bounds the projects clients may create: per address and per network (see
// NetworkOf), at most `burst` at once and then one every `interval`; over
// the whole server, at most `serverBurst` at once and then one every
// `serverInterval`. (The totals per address and network come from the
// catalog.)
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace corvid::server {

class CreateLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  struct Limits {
    unsigned burst = 20;
    std::chrono::milliseconds interval{3000};  // zero: no rate at all
    unsigned serverBurst = 100;
    std::chrono::milliseconds serverInterval{1000};
  };
  explicit CreateLimiter(Limits limits, std::function<Clock::time_point()> now = {})
      : limits_(limits), now_(now ? std::move(now) : [] { return Clock::now(); }) {}
  // Takes one creation from the allowances of the address, its network and
  // the server; false (and nothing taken) when one of them has none left.
  bool Take(const std::string& address);

 private:
  struct Bucket {
    double tokens;
    Clock::time_point at;
  };
  Bucket& Refilled(const std::string& key, unsigned burst, std::chrono::milliseconds interval,
                   Clock::time_point now);
  Limits limits_;
  std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  std::map<std::string, Bucket> buckets_;  // "a:" address, "n:" network, "*" the server
};

}  // namespace corvid::server
