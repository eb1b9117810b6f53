// A lock that is granted in the order it was asked for.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace corvid::server {

class FairLock {
 public:
  void lock() {
    std::unique_lock<std::mutex> l(m_);
    std::uint64_t ticket = next_++;
    cv_.wait(l, [&] { return serving_ == ticket; });
  }
  void unlock() {
    {
      std::lock_guard<std::mutex> l(m_);
      ++serving_;
    }
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::uint64_t next_ = 0, serving_ = 0;
};

}  // namespace corvid::server
