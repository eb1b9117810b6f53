#include "GuardedStream.h"

#include <algorithm>

namespace corvid::server {
using dadorer::remote::TimeoutError;
using dadorer::remote::TransportError;

// A failed exchange reloads `now`, so the cap is tested again against what other connections have
// taken meanwhile.
bool FrameBudget::Take(std::size_t n) {
  std::size_t now = used_.load();
  do {
    if (now + n > cap_)
      return false;
  } while (!used_.compare_exchange_weak(now, now + n));
  return true;
}

GuardedStream::GuardedStream(std::unique_ptr<dadorer::remote::Stream> inner, FrameBudget& budget,
                             unsigned frameMs)
    : inner_(std::move(inner)), budget_(budget), frameMs_(frameMs) {}

GuardedStream::~GuardedStream() {
  budget_.Give(held_);
}

std::size_t GuardedStream::Read(void* buf, std::size_t n) {
  bool inside = headerSeen_ > 0 || bodyLeft_ > 0;
  long long ms = inside ? frameMs_ : idleMs_;  // 0: no end
  if (deadline_ != Clock::time_point::max()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0)
      throw TimeoutError("the client did not finish its log on in time");
    ms = ms == 0 ? left.count() : std::min<long long>(ms, left.count());
  }
  inner_->SetReadTimeout(static_cast<unsigned>(std::max<long long>(ms, 1)));
  if (inside && bodyLeft_ > 0)
    n = std::min(n, bodyLeft_);
  if (!budget_.Take(n))
    throw TransportError("the server holds too much of unfinished frames");
  std::size_t got = 0;
  try {
    got = inner_->Read(buf, n);
  } catch (const TimeoutError&) {
    budget_.Give(n);
    if (deadline_ != Clock::time_point::max() && Clock::now() >= deadline_)
      throw TimeoutError("the client did not finish its log on in time");
    if (inside)
      throw TimeoutError("the client stopped inside a frame");
    throw;
  } catch (...) {
    budget_.Give(n);
    throw;
  }
  budget_.Give(n - got);
  held_ += got;
  Follow(static_cast<const unsigned char*>(buf), got);
  inside_ = headerSeen_ > 0 || bodyLeft_ > 0;
  return got;
}

void GuardedStream::Follow(const unsigned char* p, std::size_t n) {
  while (n > 0) {
    if (bodyLeft_ > 0) {
      std::size_t k = std::min(n, bodyLeft_);
      bodyLeft_ -= k;
      p += k;
      n -= k;
    } else {
      header_[headerSeen_++] = *p++;
      --n;
      if (headerSeen_ < sizeof header_)
        continue;
      headerSeen_ = 0;
      // The first four header bytes are the body length, high byte first: 0, 0, 1, 2 gives 258.
      bodyLeft_ = (std::size_t(header_[0]) << 24) | (std::size_t(header_[1]) << 16) |
                  (std::size_t(header_[2]) << 8) | std::size_t(header_[3]);
    }
    if (headerSeen_ == 0 && bodyLeft_ == 0) {
      // A whole frame has passed: the channel now holds it as a frame, no
      // longer as an unfinished one.
      std::size_t done = held_ - n;
      // `n` bytes already belong to the next frame: with 18 held and 3 left over, 15 are given
      // back.
      budget_.Give(done);
      held_ -= done;
    }
  }
}

}  // namespace corvid::server
