// Many readers or one writer, in this process. A waiting writer keeps new
// readers out, so a stream of reads cannot starve a change. The project
// file's own locks would give the same exclusion, but SQLite waits for them
// by sleeping and polling, which makes waiting times long and uneven.
#pragma once

#include <condition_variable>
#include <mutex>

namespace corvid::server {

class ReadWriteLock {
 public:
  void lock_shared() {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [&] { return !writing_ && writersWaiting_ == 0; });
    ++readers_;
  }
  void unlock_shared() {
    std::lock_guard<std::mutex> l(m_);
    if (--readers_ == 0)
      cv_.notify_all();
  }
  void lock() {
    std::unique_lock<std::mutex> l(m_);
    ++writersWaiting_;
    cv_.wait(l, [&] { return !writing_ && readers_ == 0; });
    --writersWaiting_;
    writing_ = true;
  }
  void unlock() {
    std::lock_guard<std::mutex> l(m_);
    writing_ = false;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  unsigned readers_ = 0, writersWaiting_ = 0;
  bool writing_ = false;
};

}  // namespace corvid::server
