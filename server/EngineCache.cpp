#include "EngineCache.h"

#include <algorithm>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace corvid::server {
namespace {

// Handles one project may hold: the project file and its journal for the
// writer, the project file for each reader, and a pack file of the vault
// now and then.
unsigned HandlesPerEngine(unsigned readers) {
  return 3 + readers;
}

// Whether `n` more file handles can be had now: a project must not be
// opened half way and then fail on its journal or its vault.
bool HandlesFree(unsigned n) {
#ifdef _WIN32
  (void)n;
  return true;
#else
  std::vector<int> probe;
  bool ok = true;
  for (unsigned i = 0; i < n && ok; ++i) {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      ok = false;
    else
      probe.push_back(fd);
  }
  for (int fd : probe)
    ::close(fd);
  return ok;
#endif
}

}  // namespace

EngineCache::EngineCache(unsigned capacity, std::chrono::milliseconds idle,
                         unsigned readersPerEngine)
    : capacity_(std::max(1u, capacity)), idle_(idle), readers_(readersPerEngine) {}

unsigned EngineCache::CapacityForHandles(unsigned connections, unsigned readersPerEngine) {
#ifdef _WIN32
  (void)connections;
  (void)readersPerEngine;
  return 256;
#else
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY)
    return 256;
  // Half of what is left beside a small reserve, the other half for the
  // connections (one handle each).
  long spare = static_cast<long>(rl.rlim_cur) - 32;
  long forEngines = std::max(spare / 2, spare - static_cast<long>(connections));
  long n = forEngines / static_cast<long>(HandlesPerEngine(readersPerEngine));
  return static_cast<unsigned>(std::clamp(n, 1L, 4096L));
#endif
}

void EngineCache::CloseIdle(std::chrono::steady_clock::time_point now) {
  for (auto it = open_.begin(); it != open_.end();) {
    if (it->second.engine.use_count() == 1 && now - it->second.used >= idle_)
      it = open_.erase(it);
    else
      ++it;
  }
}

std::shared_ptr<ProjectEngine> EngineCache::Get(const HostedProject& project) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto now = std::chrono::steady_clock::now();
  CloseIdle(now);
  auto it = open_.find(project.id);
  if (it != open_.end()) {
    it->second.used = now;
    return it->second.engine;
  }
  if (open_.size() >= capacity_) {
    // Make room: close the project idle for the longest time.
    auto oldest = open_.end();
    for (auto i = open_.begin(); i != open_.end(); ++i)
      if (i->second.engine.use_count() == 1 &&
          (oldest == open_.end() || i->second.used < oldest->second.used))
        oldest = i;
    if (oldest == open_.end())
      throw Refusal("The server has as many projects open as it may; try again later.");
    open_.erase(oldest);
  }
  if (!HandlesFree(HandlesPerEngine(readers_)))
    throw Refusal(
        "The server is short of file handles and cannot open the project now; "
        "try again later.");
  auto engine = std::make_shared<ProjectEngine>(project.path.string(), readers_);
  open_[project.id] = Entry{engine, now};
  return engine;
}

void EngineCache::Forget(std::int64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_.erase(id);
}

unsigned EngineCache::OpenCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<unsigned>(open_.size());
}

}  // namespace corvid::server
