// The working files' state as this user on this machine knows it: the stat
// cache and the base of each working file, kept in the workspace record
// between runs.
#include "api/State.h"
#include "dadorer/ScmUser.h"

namespace ws = dadorer::workspace;

namespace dadorer::api {

ws::WorkspaceRecord& ProjectState::Record() {
  std::string user = current ? UserState::Of(current).rec.name : std::string();
  if (!record || recordUser != user) {
    record.reset();  // the old one's entries are written first
    record = std::make_unique<ws::WorkspaceRecord>(recordFolder, repo->Locator(), user);
    recordUser = user;
    for (auto& [id, f] : files)
      FileState::Of(f.get()).recordRead = false;
  }
  return *record;
}

void ReadRecord(ScmFile* file) {
  FileState& st = FileState::Of(file);
  if (st.recordRead)
    return;
  st.recordRead = true;
  const ws::RecordEntry* e = file->Dadorer()->State().Record().Find(WorkingPathOf(file));
  if (!e)
    return;
  if (!st.cache.valid)
    st.cache = e->cache;
  if (!st.baseNumber) {
    st.baseNumber = e->baseNumber;
    st.baseHash = e->baseHash;
    st.nextNumber = e->nextNumber;
    st.nextHash = e->nextHash;
  }
}

namespace {
void Keep(ScmFile* file, const std::string& path) {
  FileState& st = FileState::Of(file);
  ws::RecordEntry e;
  e.cache = st.cache;
  e.baseNumber = st.baseNumber;
  e.baseHash = st.baseHash;
  e.nextNumber = st.nextNumber;
  e.nextHash = st.nextHash;
  file->Dadorer()->State().Record().Put(path, e);
}
}  // namespace

std::optional<std::string> WorkingHashOf(ScmFile* file) {
  ReadRecord(file);
  FileState& st = FileState::Of(file);
  const std::string path = WorkingPathOf(file);
  std::int64_t before = st.cache.recordedNs;
  bool wasValid = st.cache.valid;
  auto hash = ws::WorkingHash(path, file->Dadorer()->State().rec.useKeywordExpansion, st.cache);
  if (st.cache.recordedNs != before || st.cache.valid != wasValid)
    Keep(file, path);
  return hash;
}

void RecordBase(ScmFile* file, const std::string& path, const RevisionRecord& rev) {
  ReadRecord(file);
  FileState& st = FileState::Of(file);
  st.baseNumber = rev.number;
  st.baseHash = rev.hash;
  st.confirmedTip = 0;
  st.nextNumber = 0;
  st.nextHash.clear();
  ws::Remember(path, rev.hash, st.cache);
  Keep(file, path);
  // A base is worth keeping at once: another process may check in next.
  if (!file->Dadorer()->State().runningAfterCommit)
    file->Dadorer()->State().Record().Flush();
}

void RecordNext(ScmFile* file, const std::string& path, int number, const std::string& hash) {
  ReadRecord(file);
  FileState& st = FileState::Of(file);
  st.nextNumber = number;
  st.nextHash = hash;
  Keep(file, path);
  // Written before the check-in commits (a change set's, before its commit).
  if (file->Dadorer()->State().setDepth == 0)
    file->Dadorer()->State().Record().Flush();
}

}  // namespace dadorer::api
