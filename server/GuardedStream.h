// The server's side of a client's stream. It follows the frames as they
// pass (every frame, clear or sealed, starts with its length) and sets
// each read's time-out from where the client is:
// - until log on, everything must arrive before one total deadline, however
//   the client spaces its bytes;
// - between frames after log on, the client may stay idle for long;
// - inside a frame, the next bytes must come soon (`frameMs`), so a frame
//   that stops half way is dropped quickly.
// The bytes of unfinished frames, over all connections, count against one
// FrameBudget; a connection that would go over it is closed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

#include "remote/Transport.h"

namespace corvid::server {

class FrameBudget {
 public:
  explicit FrameBudget(std::size_t cap) : cap_(cap) {}
  bool Take(std::size_t n);
  void Give(std::size_t n) { used_ -= n; }
  std::size_t Used() const { return used_; }
  std::size_t Cap() const { return cap_; }

 private:
  std::size_t cap_;
  std::atomic<std::size_t> used_{0};
};

class GuardedStream : public dadorer::remote::Stream {
 public:
  using Clock = std::chrono::steady_clock;
  GuardedStream(std::unique_ptr<dadorer::remote::Stream> inner, FrameBudget& budget,
                unsigned frameMs);
  ~GuardedStream() override;

  // Every read from now on ends by `t` (the hello and log on).
  void SetDeadline(Clock::time_point t) { deadline_ = t; }
  // No total deadline; between frames a read waits up to `ms` (0: no end).
  void SetIdle(unsigned ms) {
    deadline_ = Clock::time_point::max();
    idleMs_ = ms;
  }

  std::size_t Read(void* buf, std::size_t n) override;
  void WriteAll(const void* buf, std::size_t n) override { inner_->WriteAll(buf, n); }
  void Shutdown() override { inner_->Shutdown(); }
  void SetReadTimeout(unsigned ms) override { SetIdle(ms); }
  std::string PeerName() const override { return inner_->PeerName(); }
  bool PeerGone() override { return inner_->PeerGone(); }
  // Whether part of a frame has arrived and the rest is still to come (read
  // from any thread).
  bool InsideFrame() const { return inside_; }

 private:
  void Follow(const unsigned char* p, std::size_t n);
  std::unique_ptr<dadorer::remote::Stream> inner_;
  FrameBudget& budget_;
  unsigned frameMs_, idleMs_ = 0;
  Clock::time_point deadline_ = Clock::time_point::max();
  // Where the stream is: header bytes seen of the current frame, and body
  // bytes still to come once the header is whole.
  unsigned headerSeen_ = 0;
  unsigned char header_[5]{};
  std::size_t bodyLeft_ = 0;
  std::size_t held_ = 0;  // bytes of the current frame counted in the budget
  std::atomic<bool> inside_{false};
};

}  // namespace corvid::server
