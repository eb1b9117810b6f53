// Change sets of the public classes: a nesting count over the repository's
// change set, and the working-file steps that wait for its commit.
#include "dadorer/ScmChangeSet.h"

#include "api/Boundary.h"
#include "api/ChangeHook.h"
#include "api/State.h"
#include "dadorer/ScmDadorer.h"
#include "dadorer/ScmException.h"
#include "text/Text.h"

using dadorer::api::Call;
using dadorer::api::FileState;
using dadorer::api::ProjectState;
using dadorer::api::SubprojectState;

namespace dadorer::api {

void ProjectState::AfterCommit(std::function<void()> step) {
  if (setDepth > 0) {
    afterCommit.push_back([this, step = std::move(step)] {
      ++statEpoch;
      step();
    });
    return;
  }
  ++statEpoch;
  step();
}

void ProjectState::KeepSetStart() {
  SetStart& k = setStart.emplace();
  k.project = rec;
  k.pending = pending;
  k.serial = serial;
  for (auto& [id, u] : users)
    k.users.emplace(id, UserState::Of(u.get()));
  for (auto& [id, s] : subprojects) {
    const SubprojectState& st = SubprojectState::Of(s.get());
    k.subprojects.emplace(id, std::make_pair(st.rec, st.pending));
  }
  for (auto& [id, f] : files)
    k.files.emplace(id, FileState::Of(f.get()).rec);
}

void ProjectState::MadeInSet(const ScmUser* u) {
  if (setStart)
    setStart->madeUsers.push_back(UserState::Of(u).rec.id);
}
void ProjectState::MadeInSet(const ScmSubproject* s) {
  if (setStart)
    setStart->madeSubprojects.push_back(SubprojectState::Of(s).rec.id);
}
void ProjectState::MadeInSet(const ScmFile* f) {
  if (setStart)
    setStart->madeFiles.push_back(FileState::Of(f).rec.id);
}

namespace {
// Moves the objects the set made out of `live` (their ids may be given
// again by a later change); the caller's pointers stay valid.
template <class Map, class T>
void Drop(Map& live, const std::vector<std::int64_t>& made,
          std::vector<std::unique_ptr<T>>& dropped) {
  for (std::int64_t id : made)
    if (auto it = live.find(id); it != live.end()) {
      dropped.push_back(std::move(it->second));
      live.erase(it);
    }
}
}  // namespace

void ProjectState::RestoreSetStart() {
  afterCommit.clear();
  ++statEpoch;
  DropFilesAhead();
  if (!setStart)
    return;
  const SetStart k = std::move(*setStart);
  setStart.reset();

  for (std::int64_t id : k.madeFiles)
    if (auto it = files.find(id); it != files.end()) {
      FileState& st = FileState::Of(it->second.get());
      st.rec.removed = true;
      st.rec.lock = LockRecord{};
    }
  Drop(files, k.madeFiles, droppedFiles);
  Drop(subprojects, k.madeSubprojects, droppedSubprojects);
  Drop(users, k.madeUsers, droppedUsers);

  auto restore = [&] {
    rec = k.project;
    pending = k.pending;
    // Changes read inside the set were the set's own: from here the next
    // poll sees what reached the project, the set's or others'.
    serial = k.serial;
    // An object first read inside the set was read before the set changed
    // it (every change goes through its object): it stands as it was read.
    for (auto& [id, f] : files) {
      FileState& st = FileState::Of(f.get());
      if (auto it = k.files.find(id); it != k.files.end()) {
        if (st.rec.name != it->second.name)
          st.nameKey = text::FoldKey(it->second.name);
        st.rec = it->second;
      }
      st.revisionsLoaded = false;
      st.cache.valid = false;
    }
    for (auto& [id, s] : subprojects) {
      SubprojectState& st = SubprojectState::Of(s.get());
      if (auto it = k.subprojects.find(id); it != k.subprojects.end()) {
        st.rec = it->second.first;
        st.pending = it->second.second;
      }
      // The lists may hold what the set made or removed: read again on use.
      st.childrenLoaded = false;
      st.filesLoaded = false;
    }
    for (auto& [id, u] : users)
      if (auto it = k.users.find(id); it != k.users.end())
        UserState::Of(u.get()) = it->second;
  };
  restore();

  // Then what the project holds, as far as it can be read: a server project
  // keeps the changes of a dropped set, and a commit that failed after its
  // commit point may have kept them. When the reading fails part way, the
  // view goes back to what it was before the set, which the project held.
  try {
    Poll();
  } catch (ScmException* e) {
    e->Release();
    restore();
  } catch (...) {
    restore();
  }
}

void ProjectState::ApplySetOutcome(Repository::SetOutcome outcome) {
  // Files added in the set take the ids the project gave them.
  for (auto& [provisional, real] : outcome.ids) {
    auto it = files.find(provisional);
    if (it == files.end())
      continue;
    std::unique_ptr<ScmFile> f = std::move(it->second);
    files.erase(it);
    FileState::Of(f.get()).rec.id = real;
    files[real] = std::move(f);
  }
  for (FileRecord& r : outcome.files) {
    auto it = files.find(r.id);
    if (it == files.end())
      continue;
    FileState& st = FileState::Of(it->second.get());
    st.revisionsLoaded = false;
    st.rec = std::move(r);
  }
}

}  // namespace dadorer::api

void ScmDadorer::BeginChangeSet(ScmNotify* notify) {
  Call(notify, [&] {
    ProjectState& st = *m_state;
    if (st.setDepth == 0) {
      st.KeepSetStart();
      try {
        st.repo->BeginChangeSet();
      } catch (...) {
        st.setStart.reset();
        throw;
      }
    }
    ++st.setDepth;
  });
}

void ScmDadorer::CommitChangeSet(ScmNotify* notify) {
  Call(notify, [&] {
    ProjectState& st = *m_state;
    if (st.setDepth == 0)
      ThrowScmException(kScmErrInvalidArgument, "No change set is open.");
    if (--st.setDepth > 0)
      return;
    try {
      // The check-ins in flight are noted in the workspace record first.
      if (st.record)
        dadorer::api::FlushRecordBeforeCommit(st);
      dadorer::api::RunChangeHook();
      st.repo->CommitChangeSet();
      st.ApplySetOutcome(st.repo->TakeSetOutcome());
    } catch (...) {
      // The set is dropped (one whose commit was never tried, here first):
      // the view goes back to before it, then shows what reached the
      // project, should a sync after the commit point have failed.
      if (st.repo->InChangeSet()) {
        try {
          st.repo->AbandonChangeSet();
        } catch (ScmException* e) {
          e->Release();
        }
      }
      st.RestoreSetStart();
      throw;
    }
    st.setStart.reset();
    auto steps = std::move(st.afterCommit);
    st.afterCommit.clear();
    // The set is in the project now; a failing working-file step is reported
    // after the others ran.
    ScmException* first = nullptr;
    st.runningAfterCommit = true;
    for (auto& step : steps) {
      try {
        step();
      } catch (ScmException* e) {
        if (first)
          e->Release();
        else
          first = e;
      }
    }
    st.runningAfterCommit = false;
    if (st.record)
      st.record->Flush();
    if (first)
      throw first;
  });
}

void ScmDadorer::AbandonChangeSet(ScmNotify* notify) {
  Call(notify, [&] {
    ProjectState& st = *m_state;
    if (st.setDepth == 0)
      return;
    st.setDepth = 0;
    try {
      st.repo->AbandonChangeSet();
    } catch (...) {
      st.RestoreSetStart();
      throw;
    }
    st.RestoreSetStart();
  });
}

bool ScmDadorer::InChangeSet() const {
  return m_state->setDepth > 0;
}

bool ScmDadorer::ChangeSetsLandWhole() const {
  return m_state->repo->SetsLandWhole();
}

ScmChangeSet::ScmChangeSet(ScmDadorer* project, ScmNotify* notify)
    : m_project(project), m_notify(notify) {
  m_project->BeginChangeSet(m_notify);
  m_open = true;
}

ScmChangeSet::~ScmChangeSet() {
  if (!m_open)
    return;
  try {
    m_project->AbandonChangeSet(nullptr);
  } catch (ScmException* e) {
    e->Release();
  }
}

void ScmChangeSet::Commit() {
  if (!m_open)
    ThrowScmException(kScmErrInvalidArgument, "The change set is no longer open.");
  m_open = false;
  m_project->CommitChangeSet(m_notify);
}

void ScmChangeSet::Abandon() {
  if (!m_open)
    return;
  m_open = false;
  m_project->AbandonChangeSet(m_notify);
}
