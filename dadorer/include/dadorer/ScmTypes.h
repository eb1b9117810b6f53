// Small value types shared by the public classes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
  std::string label;           // empty when none
  bool permanent = false;      // never pruned by the version limits
  bool omega = false;          // stored whole (binary or "Force omega")
  std::uint64_t size = 0;      // bytes of the content
  std::string hash;            // SHA-256 of the content, lower-case hex
  std::int64_t setNumber = 0;  // the change set it came with (0: a server too old to say)
};

// A committed change set: one press of Check In, one import, one check-in
// of the command line, or one change made outside a set. Sets are numbered
// from 1 in the order they were committed.
struct ScmChangeSetInfo {
  std::int64_t number = 0;
  std::string user;
  ScmDateTime date;     // when its first change was made (UTC); never before an earlier set's
  std::string comment;  // the first comment given in the set (empty: none)
};
// One file's change in a set: revision `revision`, or its removal.
struct ScmChangeSetEntry {
  std::int64_t fileId = 0;
  std::int64_t subprojectId = 0;
  std::string name;
  int revision = 0;    // 0: the file was removed
  int removedTip = 0;  // for a removal: the revision that was its tip then
};
struct ScmChangeSetDetail {
  ScmChangeSetInfo set;
  std::vector<ScmChangeSetEntry> entries;  // in the order the set made them
};

// A label of the project: it names the tip of every live file of a
// subproject and everything below it at the moment it was made. (A
// revision's own label, ScmRevisionInfo::label, names one revision of one
// file.)
struct ScmProjectLabel {
  std::string name;
  std::string comment;
  std::string user;
  ScmDateTime date;
  std::int64_t subprojectId = 0;  // the labelled subtree's top
  std::int64_t setNumber = 0;     // the newest set when it was made (0: none yet)
};

// One file in the project's state as of a set, a date or a label.
struct ScmStateEntry {
  std::int64_t fileId = 0;
  std::int64_t subprojectId = 0;
  std::string name;
  int revision = 0;      // its revision in that state; 0: no longer stored (version limits)
  bool removed = false;  // removed from the project since
};

// One line of a file's tip with the revision that brought it.
struct ScmBlameLine {
  std::string text;  // the line without its line end
  int revision = 0;
  std::string author;
  ScmDateTime date;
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
