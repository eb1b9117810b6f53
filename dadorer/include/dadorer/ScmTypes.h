// Small value types shared by the public classes.
#pragma once

#include <cstdint>
#include <string>

// A calendar date and time in UTC (the store keeps UTC, so every machine
// sharing a project reads the same date). The
// value 1 January of year 1, 00:00:00 (the default) means "not given": a
// check-in then records the current time and a check-out takes no date.
struct ScmDateTime {
  int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0;

  bool IsUnset() const {
    return year == 1 && month == 1 && day == 1 && hour == 0 && minute == 0 && second == 0;
  }
  static ScmDateTime Unset() { return ScmDateTime{}; }
  // Conversions to and from seconds since 1970-01-01 00:00:00 UTC.
  static ScmDateTime FromUnixTime(std::int64_t seconds);
  std::int64_t ToUnixTime() const;
};

// What a check-in or check-out does with the file's lock.
enum ScmLockAction : int {
  kScmReleaseLock = 0,  // release the user's lock (check-in) / leave unlocked (check-out)
  kScmTakeLock = 1,     // keep or take the lock for the user
  kScmLeaveLock = 2,    // leave the lock as it is
};

// One stored revision of a file.
struct ScmRevisionInfo {
  int number = 0;      // 1 for the first revision
  std::string author;  // the user who checked it in
  ScmDateTime date;    // when it was checked in (or the date given)
  std::string comment;
  std::string label;       // empty when none
  bool permanent = false;  // never pruned by the version limits
  bool omega = false;      // stored whole (binary or "Force omega")
  std::uint64_t size = 0;  // bytes of the content
  std::string hash;        // SHA-256 of the content, lower-case hex
};

// One entry of a project's audit log.
struct ScmAuditEntry {
  std::int64_t serial = 0;
  ScmDateTime date;
  std::string user;
  std::string action;  // e.g. "check in", "lock", "add user"
  std::string entity;  // what it was done to
  std::string detail;
};
