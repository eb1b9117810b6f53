// The open projects of a server. Each open project costs file handles (its
// writer and its readers), so at most `capacity` are open at a time: a
// project nobody is logged on to is closed when it has been idle a while,
// or sooner when another project needs its place. When every place is
// taken by projects in use, or the process is short of file handles, the
// log on is refused with a clear message, and nothing is opened half way.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "Catalog.h"
#include "ProjectEngine.h"

namespace corvid::server {

class EngineCache {
 public:
  EngineCache(unsigned capacity, std::chrono::milliseconds idle, unsigned readersPerEngine);

  // The project's engine, opened on first use. Refusal when no place or
  // no file handle is free; ScmException when the project cannot be opened.
  std::shared_ptr<ProjectEngine> Get(const HostedProject& project);
  // Closes the project (when nobody uses it) and forgets it.
  void Forget(std::int64_t id);
  unsigned OpenCount();
  unsigned Capacity() const { return capacity_; }

  // How many projects fit in the file handles the process may have, beside
  // `connections` client connections.
  static unsigned CapacityForHandles(unsigned connections, unsigned readersPerEngine);

 private:
  void CloseIdle(std::chrono::steady_clock::time_point now);
  struct Entry {
    std::shared_ptr<ProjectEngine> engine;
    std::chrono::steady_clock::time_point used;
  };
  unsigned capacity_;
  std::chrono::milliseconds idle_;
  unsigned readers_;
  std::mutex mutex_;  // opening a project is done under it: one at a time
  std::map<std::int64_t, Entry> open_;
};

}  // namespace corvid::server
