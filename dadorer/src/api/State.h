// The state behind the public classes: records read from the repository,
// the objects made for them (owned by the project, made on first use), and
// what only this process knows (clear passwords, stat caches).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dadorer/ScmDadorer.h"
#include "dadorer/ScmFile.h"
#include "dadorer/ScmSubproject.h"
#include "dadorer/ScmUser.h"
#include "store/Repository.h"
#include "workspace/WorkingFile.h"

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
  std::unordered_map<std::string, ScmFile*> fileByPathKey;
  static SubprojectState& Of(ScmSubproject* s) { return *s->m_state; }
  static const SubprojectState& Of(const ScmSubproject* s) { return *s->m_state; }
};

struct FileState {
  FileRecord rec;
  std::string nameKey;  // the name folded for ordering, kept with rec.name
  workspace::StatCache cache;
  bool revisionsLoaded = false;
  std::vector<RevisionRecord> revisions;
  static FileState& Of(ScmFile* f) { return *f->m_state; }
  static const FileState& Of(const ScmFile* f) { return *f->m_state; }
};

struct ProjectState {
  ScmDadorer* self = nullptr;
  std::unique_ptr<Repository> repo;
  ProjectRecord rec;
  bool pending = false;
  bool usersLoaded = false;
  std::map<std::int64_t, std::unique_ptr<ScmUser>> users;
  std::map<std::int64_t, std::unique_ptr<ScmSubproject>> subprojects;
  std::map<std::int64_t, std::unique_ptr<ScmFile>> files;
  ScmSubproject* root = nullptr;
  ScmUser* current = nullptr;
  std::int64_t serial = 0;

  // The open change set: its nesting depth, and what waits for its commit
  // (working-file steps such as deleting or rewriting a working file, which
  // must not happen for a change that may still be dropped).
  int setDepth = 0;
  std::vector<std::function<void()>> afterCommit;

  // Runs `step` now, or after the change set's commit when one is open.
  void AfterCommit(std::function<void()> step);
  // The objects show the stored state again after a change set was dropped.
  void ReloadAfterAbandon();

  // The actor for an operation by `user` (none: the current user).
  Actor ActorFor(ScmUser* user);
  ScmUser* UserFor(const UserRecord& rec);
  void LoadUsers();
  ScmSubproject* SubprojectFor(const SubprojectRecord& rec, ScmSubproject* parent);
  ScmSubproject* SubprojectById(std::int64_t id);
  ScmSubproject* Root();
  void LoadChildren(ScmSubproject* sub);
  void LoadFiles(ScmSubproject* sub);
  ScmFile* FileFor(ScmSubproject* sub, const FileRecord& rec);
  void IndexFile(ScmSubproject* sub, ScmFile* file);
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

// The full working path of a file (UTF-8).
std::string WorkingPathOf(const ScmFile* file);
std::string SafeWorkingPathOf(const ScmFile* file);
std::string WorkingFolderOf(const ScmFile* file);

}  // namespace dadorer::api
