// The rows of the workstation's file list: one per file of a subproject (and
// of the subprojects below it, when asked), with its state against the
// working folder, its lock and its last check-in; and one per file of the
// working folder that the project does not hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ScmFile;
class ScmSubproject;

enum class FileState { Unchanged, Changed, Older, Missing, NotInProject };
const char* FileStateText(FileState state);

struct FileRow {
  ScmFile* file = nullptr;  // none for a file the project lacks
  ScmSubproject* subproject = nullptr;
  std::string name;  // shown name: "sub\name" for a file below
  std::string path;  // the working file's full path
  int revision = 0;  // the tip; 0 for a file the project lacks
  FileState state = FileState::Unchanged;
  std::string lockHolder;      // empty: not locked
  std::int64_t lockSince = 0;  // Unix time of the lock
  std::string lastUser;
  std::int64_t lastTime = 0;  // Unix time of the tip revision
  std::string lastComment;
};

// The rows of `subproject`; `below` adds the files of every subproject below
// it. Reads the project and the disk: callers hold the project's lock. The
// last check-in is left out: it is read afterwards, a subproject at a time
// (ScmSubproject::TipRevisions), so the list shows the rest first.
std::vector<FileRow> ListFileRows(ScmSubproject* subproject, bool below);

// The columns of the list, in order.
enum FileColumn {
  kColName,
  kColRevision,
  kColState,
  kColLockHolder,
  kColLockAge,
  kColLastUser,
  kColLastTime,
  kColComment,
  kFileColumnCount
};
extern const char* const kFileColumnTitles[kFileColumnCount];

// The text a row shows in a column; `now` for the lock's age.
std::string FileRowText(const FileRow& row, int column, std::int64_t now);
// Orders two rows by a column (ties by name); true when a comes first.
bool FileRowLess(const FileRow& a, const FileRow& b, int column, bool ascending);

// What the filter keeps.
enum class FileFilter { All, Changed, Locked };
bool FileRowPasses(const FileRow& row, FileFilter filter);

// "12 s", "5 min", "3 h", "2 days": how long since `since`.
std::string AgeText(std::int64_t since, std::int64_t now);
// "2027-01-02 17:05" in local time; empty for 0.
std::string LocalTimeText(std::int64_t unixTime);
std::int64_t NowUnixTime();
