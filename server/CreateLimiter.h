// Bounds the projects clients may create: per address, at most `burst` at
// once and then one every `interval`, and at most `total` recorded in the
// catalog for that address.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace corvid::server {

class CreateLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  CreateLimiter(unsigned burst, std::chrono::milliseconds interval)
      : burst_(burst), interval_(interval) {}
  // Takes one creation from the address's allowance; false when none is left.
  bool Take(const std::string& address);

 private:
  struct Bucket {
    double tokens;
    Clock::time_point at;
  };
  unsigned burst_;
  std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::map<std::string, Bucket> buckets_;
};

}  // namespace corvid::server
