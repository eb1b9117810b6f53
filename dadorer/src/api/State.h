// The state behind the public classes: records read from the repository,
// the objects made for them (owned by the project, made on first use), and
// what only this process knows (clear passwords, stat caches).
#pragma once

#include <cassert>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dadorer/ScmDadorer.h"
#include "dadorer/ScmFile.h"
#include "dadorer/ScmSubproject.h"
#include "dadorer/ScmUser.h"
#include "fs/BlockPool.h"
#include "store/Repository.h"
#include "workspace/WorkingFile.h"
#include "workspace/WorkspaceRecord.h"

namespace dadorer::api {

struct UserState {
  UserRecord rec;
  std::string password;  // clear, in memory only
  bool pending = false;
  static UserState& Of(ScmUser* u) { return *u->m_state; }
  static const UserState& Of(const ScmUser* u) { return *u->m_state; }
};

struct SubprojectState {
  SubprojectRecord rec;
  bool pending = false;
  bool childrenLoaded = false;
  std::vector<ScmSubproject*> children;
  std::size_t cursor = 0;
  bool filesLoaded = false;
  std::vector<ScmFile*> files;
  // The files by folded working path, made when first looked up.
  bool pathIndexBuilt = false;
  std::unordered_map<std::string, ScmFile*> fileByPathKey;
  static SubprojectState& Of(ScmSubproject* s) { return *s->m_state; }
  static const SubprojectState& Of(const ScmSubproject* s) { return *s->m_state; }
};

// One for each file of the lists loaded: what few files need (a check-in in
// flight, the history) is held apart, made when first needed, since each
// byte here is ten thousand bytes of memory first touched for a large
// project's lists.
struct FileState {
  FileRecord rec;
  std::string nameKey;  // the name folded for ordering, kept with rec.name
  // The working file's base (the revision it came from; 0 unknown) and the
  // tip the user agreed to check in over (ConfirmCheckInBase); whether the
  // workspace record was read for it.
  int baseNumber = 0;
  int confirmedTip = 0;
  text::HexHash baseHash;
  bool recordRead = false;
  // A check-in in flight (see workspace::RecordEntry); none when none.
  struct Next {
    int number = 0;
    text::HexHash hash;
  };
  std::unique_ptr<Next> next;
  workspace::StatCache cache;
  // A stat taken ahead by a sweep over the subproject's files (see
  // WorkingHashOf): used once, while fresh and nothing was changed since.
  fs::FileStat ahead;
  std::int64_t aheadNs = 0;  // when taken; 0 none
  std::uint64_t aheadEpoch = 0;
  // The history, made when first read and read again once not loaded (the
  // list itself stays, so a caller holding it still holds a list).
  bool revisionsLoaded = false;
  std::unique_ptr<std::vector<RevisionRecord>> revisions;
  static FileState& Of(ScmFile* f) { return *f->m_state; }
  static const FileState& Of(const ScmFile* f) { return *f->m_state; }

  // Made only in a project's pool (ProjectState::filePool), named behind
  // each one so that deleting it gives its block back.
  static std::size_t PooledSize() { return OwnerAt() + sizeof(fs::BlockPool*); }
  static void* operator new(std::size_t size, fs::BlockPool& pool) {
    assert(size <= OwnerAt());
    void* p = pool.Take();
    fs::BlockPool* owner = &pool;
    std::memcpy(static_cast<char*>(p) + OwnerAt(), &owner, sizeof owner);
    return p;
  }
  // When the constructor threw.
  static void operator delete(void* p, fs::BlockPool& pool) { pool.Give(p); }
  static void operator delete(void* p) {
    fs::BlockPool* owner;
    std::memcpy(&owner, static_cast<char*>(p) + OwnerAt(), sizeof owner);
    owner->Give(p);
  }

 private:
  static constexpr std::size_t OwnerAt() {
    return (sizeof(FileState) + alignof(fs::BlockPool*) - 1) / alignof(fs::BlockPool*) *
           alignof(fs::BlockPool*);
  }
};

struct ProjectState {
  ScmDadorer* self = nullptr;
  std::unique_ptr<Repository> repo;
  ProjectRecord rec;
  bool pending = false;
  bool usersLoaded = false;
  std::map<std::int64_t, std::unique_ptr<ScmUser>> users;
  std::map<std::int64_t, std::unique_ptr<ScmSubproject>> subprojects;
  // Where the files' states are made (before the files: it outlives them).
  fs::BlockPool filePool{FileState::PooledSize()};
  std::unordered_map<std::int64_t, std::unique_ptr<ScmFile>> files;
  ScmSubproject* root = nullptr;
  ScmUser* current = nullptr;
  bool passwordChecked = false;  // `current` logged on with a checked password
  std::int64_t serial = 0;

  // The open change set: its nesting depth, and what waits for its commit
  // (working-file steps such as deleting or rewriting a working file, which
  // must not happen for a change that may still be dropped).
  int setDepth = 0;
  std::vector<std::function<void()>> afterCommit;
  bool runningAfterCommit = false;  // the record is written once afterwards

  // The live files of the whole project read in one pass when the first
  // list is loaded, by subproject id, for the lists loaded after it while
  // the project's serial stays the same (each list taken once).
  bool filesAheadRead = false;
  bool filesAheadValid = false;
  std::int64_t filesAheadSerial = 0;
  // The records, and their places grouped by subproject (in the table's
  // order within each); where each subproject's places are.
  std::vector<FileRecord> filesAhead;
  std::size_t filesAheadCount = 0;  // the live files read ahead
  std::vector<std::uint32_t> filesAheadOrder;
  struct AheadRange {
    std::size_t begin = 0, end = 0;
  };
  std::unordered_map<std::int64_t, AheadRange> filesAheadOf;
  std::unordered_set<std::int64_t> filesAheadTaken;
  // Or, when the workspace record kept the lists of the state the project
  // is in, their index there: each subproject's list is read from the
  // record when it is taken (filesAhead is then empty).
  bool keptLists = false;
  workspace::WorkspaceRecord::FileListIndex keptIndex;

  // Bumped by every change this process makes to working files or to the
  // project: a stat taken ahead before it is not used after it.
  std::uint64_t statEpoch = 1;
  // The last file whose working hash was asked for, and when: a second one
  // of the same subproject soon after starts a sweep.
  ScmFile* lastStatFile = nullptr;
  ScmSubproject* lastStatSub = nullptr;
  std::int64_t lastStatNs = 0;
  // The subproject of the last sweep, and when it began: a walk that sweeps
  // a second subproject is a walk over the project.
  ScmSubproject* lastSweepSub = nullptr;
  std::int64_t lastSweepNs = 0;
  // The last sweep that took the whole project: when, and at which epoch.
  std::int64_t lastWholeSweepNs = 0;
  std::uint64_t lastWholeSweepEpoch = 0;

  // What the objects showed when the outer set began, and which objects the
  // set made. A dropped set (abandoned, or its commit failed) is undone from
  // it without reading the project again: the disk may be what failed.
  struct SetStart {
    ProjectRecord project;
    bool pending = false;
    std::int64_t serial = 0;
    std::map<std::int64_t, UserState> users;
    std::map<std::int64_t, std::pair<SubprojectRecord, bool>> subprojects;  // and pending
    std::map<std::int64_t, FileRecord> files;
    std::vector<std::int64_t> madeUsers, madeSubprojects, madeFiles;
  };
  std::optional<SetStart> setStart;
  // Objects made by a dropped set: kept alive for the pointers the caller
  // holds, no longer listed.
  std::vector<std::unique_ptr<ScmUser>> droppedUsers;
  std::vector<std::unique_ptr<ScmSubproject>> droppedSubprojects;
  std::vector<std::unique_ptr<ScmFile>> droppedFiles;

  // The workspace record of the logged-on user (made on first use).
  std::unique_ptr<workspace::WorkspaceRecord> record;
  std::string recordUser;
  std::string recordFolder;  // chosen when the project was opened
  std::string homeFolder;    // SetHomeFolder's, with its final separator (empty: the root's)
  workspace::WorkspaceRecord& Record();

  // Runs `step` now, or after the change set's commit when one is open.
  void AfterCommit(std::function<void()> step);
  // The outer set begins: what the objects show now is kept.
  void KeepSetStart();
  // The set made this object (AddUser, AddSubproject, AddFile).
  void MadeInSet(const ScmUser* u);
  void MadeInSet(const ScmSubproject* s);
  void MadeInSet(const ScmFile* f);
  // The objects show again what they showed when the set began.
  void RestoreSetStart();
  // After a change set sent whole: the records as the project made them.
  void ApplySetOutcome(Repository::SetOutcome outcome);

  // The actor for an operation by `user` (none: the current user).
  Actor ActorFor(ScmUser* user);
  ScmUser* UserFor(const UserRecord& rec);
  void LoadUsers();
  ScmSubproject* SubprojectFor(const SubprojectRecord& rec, ScmSubproject* parent);
  ScmSubproject* SubprojectById(std::int64_t id);
  ScmSubproject* Root();
  void LoadChildren(ScmSubproject* sub);
  // `alone`: only this subproject's files are wanted (a look-up of one
  // file): the whole project's list is not read ahead for it, unless it
  // was read already.
  void LoadFiles(ScmSubproject* sub, bool alone = false);
  // The subproject's records read ahead, if they are still good: the places
  // [*begin, *end) of filesAheadOrder, for the caller to move from.
  bool TakeFilesAhead(std::int64_t subId, const std::uint32_t** begin, const std::uint32_t** end);
  // Fills filesAhead and filesAheadSerial; false when the repository reads
  // files per subproject only.
  bool ReadFilesAhead();
  // Keeps the records just read ahead in the workspace record, for the next
  // process to open the project in the same state; true once kept.
  bool KeepFilesAhead(const ChangeMark& mark);
  // The subproject's records from the kept lists into `recs`; false when
  // the record no longer holds them whole (the kept lists are then dropped).
  bool TakeKeptFiles(std::int64_t subId, std::vector<FileRecord>& recs);
  // The subproject's live and removed files' records in folded-name order,
  // with their folded names in `keys`, from where LoadFiles takes them; no
  // object is made for them.
  std::vector<FileRecord> ReadList(ScmSubproject* sub, bool alone, std::vector<std::string>& keys);
  void DropFilesAhead();
  ScmFile* FileFor(ScmSubproject* sub, FileRecord rec);
  ScmFile* FileFor(ScmSubproject* sub, FileRecord rec, std::string nameKey);
  void IndexFile(ScmSubproject* sub, ScmFile* file);
  // Builds the subproject's path index if it is not yet.
  void IndexPaths(ScmSubproject* sub);
  int Poll();
};

// Applies `change` to an entity's record: kept pending inside an update
// group, written at once otherwise, and put back when the write fails.
template <class Rec, class Change, class Write>
void ApplyChange(const ScmEntity& entity, Rec& rec, bool& pending, Change&& change, Write&& write) {
  Rec before = rec;
  change(rec);
  if (entity.InUpdate()) {
    pending = true;
    return;
  }
  try {
    write(rec);
  } catch (...) {
    rec = before;
    throw;
  }
}

// The working file's hash through its stat cache, which the workspace
// record fills for a newly started process and keeps afterwards; none when
// the working file does not exist. The hash is the cache's: good until the
// file is looked at again.
const text::HexHash* WorkingHashOf(ScmFile* file);
// The working file at `path` is revision `rev` now (checked out, added or
// checked in from it): its base, and its hash for the stat cache.
void RecordBase(ScmFile* file, const std::string& path, const RevisionRecord& rev);
// Notes in the record, before a check-in commits, the revision it makes.
// Throws when the record cannot be written (outside a change set; inside
// one, the set's commit writes it first): a check-in whose base would not
// be known afterwards is not made.
void RecordNext(ScmFile* file, const std::string& path, int number, const std::string& hash);
// The same for a file about to be added at `path` (revision 1).
void RecordNextOfNewFile(ProjectState& project, const std::string& path, const std::string& hash);
// Writes what the record holds before a commit that relies on it; throws,
// saying why, when it cannot.
void FlushRecordBeforeCommit(ProjectState& project);
// The working file's content is revision (number, hash) of the project: that
// revision is its base from now on.
void AdoptBase(ScmFile* file, int number, const text::HexHash& hash);
// Reads the workspace record's entry of the file once (`path`: its working
// path, when the caller has it already).
void ReadRecord(ScmFile* file);
void ReadRecord(ScmFile* file, std::string_view path);

// The full working path of a file (UTF-8).
std::string WorkingPathOf(const ScmFile* file);
std::string SafeWorkingPathOf(const ScmFile* file);
std::string WorkingFolderOf(const ScmFile* file);
// The same in place: good while the file's and its subproject's records are.
const std::string& WorkingFolderRefOf(const ScmFile* file);

}  // namespace dadorer::api
