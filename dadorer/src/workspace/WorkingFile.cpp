/*
 * Hashes the normalised content of working files and keeps each hash with the stat it belongs to,
 * so that an unchanged file need not be read again. WorkingHash asks CachedHash first and, on a
 * miss, reads, normalises and hashes the file and refills the cache; Remember fills the cache from
 * a hash the caller already has. How old a file's stamps must be for the cache to answer depends
 * on a tick shared by the whole process.
 */
#include "workspace/WorkingFile.h"

#include <atomic>
#include <chrono>
#include <ctime>

#ifdef _WIN32
#include <windows.h>
#endif

#include <dadorer/ScmTesting.h>

#include "delta/LineDelta.h"
#include "text/Text.h"
#include "workspace/Keywords.h"

namespace dadorer::workspace {

namespace {
// Longer than the coarsest time stamp of the file systems in use (FAT: 2 s).
constexpr std::int64_t kTickNs = 2'100'000'000LL;
std::atomic<std::int64_t> g_tickNs{kTickNs};
#ifdef _WIN32
// 100 ns ticks from 1601 to 1970.
constexpr std::int64_t kUnixEpochTicks = 116'444'736'000'000'000LL;
#endif

// A missing file matches nothing, not even another missing one. The ctime and inode can tell apart
// files whose size and mtime agree.
bool SameFile(const fs::FileStat& a, const fs::FileStat& b) {
  return a.exists && b.exists && a.size == b.size && a.mtimeNs == b.mtimeNs &&
         a.ctimeNs == b.ctimeNs && a.inode == b.inode;
}
}  // namespace

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t CoarseNowNs() {
#ifdef _WIN32
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  return (ticks - kUnixEpochTicks) * 100;
#else
  timespec ts;
  if (clock_gettime(CLOCK_REALTIME_COARSE, &ts) != 0)
    return NowNs();
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
#endif
}

std::string Normalize(std::string content, bool keywords) {
  // Content without a '$' has nothing to collapse, so it skips the text test too.
  if (keywords && content.find('$') != std::string::npos && delta::LooksLikeText(content))
    return CollapseKeywords(content);
  return content;
}

const text::HexHash* CachedHash(const StatCache& cache, const fs::FileStat& st) {
  const std::int64_t tick = g_tickNs.load(std::memory_order_relaxed);
  // With the 2.1 s tick, a file changed at 10.0 s and hashed at 11.0 s is read again at the next
  // call; if that is at 12.2 s, the new record is 2.2 s younger than the change and answers from
  // then on.
  if (st.exists && !st.isDir && cache.valid && SameFile(cache.st, st) &&
      cache.recordedNs - st.mtimeNs > tick && cache.recordedNs - st.ctimeNs > tick)
    return &cache.hash;
  return nullptr;
}

const text::HexHash* WorkingHash(const std::string& path, bool keywords, StatCache& cache) {
  return WorkingHash(path, keywords, cache, fs::Stat(path));
}

const text::HexHash* WorkingHash(const std::string& path, bool keywords, StatCache& cache,
                                 const fs::FileStat& st) {
  if (!st.exists || st.isDir) {
    cache.valid = false;
    return nullptr;
  }
  if (const text::HexHash* known = CachedHash(cache, st))
    return known;
  // Read before the content, so that the time spent reading does not make the stamps look older
  // than they were when the read began.
  std::int64_t before = NowNs();
  text::HexHash hash(text::Sha256Hex(Normalize(fs::ReadAll(path), keywords)));
  cache.valid = true;
  cache.st = st;
  cache.recordedNs = before;
  cache.hash = std::move(hash);
  return &cache.hash;
}

void Remember(const std::string& path, const std::string& hash, StatCache& cache) {
  // The file itself is not read, so `hash` must already be that of its normalised content. Under
  // the default tick, a file written just before this call is still read by the next WorkingHash.
  std::int64_t now = NowNs();
  cache.st = fs::Stat(path);
  cache.valid = cache.st.exists;
  cache.recordedNs = now;
  cache.hash = hash;
}

}  // namespace dadorer::workspace

namespace dadorer::testing {
// A negative value restores the default tick; with 0, stamps need only be older than the record.
void SetTimestampTickNs(std::int64_t ns) {
  workspace::g_tickNs.store(ns < 0 ? workspace::kTickNs : ns, std::memory_order_relaxed);
}
}  // namespace dadorer::testing
