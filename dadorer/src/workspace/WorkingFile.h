// Working files as the public classes see them: their normalised content and
// its hash, with a stat cache so that unchanged files are not read again.
#pragma once

#include <cstdint>
#include <string>

#include "fs/Fs.h"
#include "text/HexHash.h"

namespace dadorer::workspace {

// What was known of a working file when it was last hashed.
struct StatCache {
  bool valid = false;
  fs::FileStat st;
  std::int64_t recordedNs = 0;  // when it was recorded
  text::HexHash hash;           // hash of the normalised content
};

// The content as the store compares it: keywords collapsed when expansion is
// on and the content is text.
std::string Normalize(std::string content, bool keywords);

// The hash of the working file's normalised content (the cache's, good until
// the cache changes), or none when the file does not exist. The cache is used
// only when size, time stamps and identity are unchanged and the time stamp
// was already older than a time-stamp tick when the cache was made: a file
// written within the same tick as it was hashed may change again without its
// time stamp moving.
const text::HexHash* WorkingHash(const std::string& path, bool keywords, StatCache& cache);
// The same with the file's stat already taken (`st`, taken just now).
const text::HexHash* WorkingHash(const std::string& path, bool keywords, StatCache& cache,
                                 const fs::FileStat& st);
// The hash the cache holds when it answers for a file of stat `st` (the
// same rules as WorkingHash); null when the file must be read.
const text::HexHash* CachedHash(const StatCache& cache, const fs::FileStat& st);

// Remembers `hash` for the file as it is on disk now.
void Remember(const std::string& path, const std::string& hash, StatCache& cache);

std::int64_t NowNs();
// The same clock read coarsely (to a few milliseconds) and cheaply: for
// deciding whether something taken a moment ago is still fresh, never for
// stamps compared with files' times.
std::int64_t CoarseNowNs();

}  // namespace dadorer::workspace
