// Change sets of the public classes: a nesting count over the repository's
// change set, and the working-file steps that wait for its commit.
#include "dadorer/ScmChangeSet.h"

#include "api/Boundary.h"
#include "api/State.h"
#include "dadorer/ScmDadorer.h"
#include "dadorer/ScmException.h"

using dadorer::api::Call;
using dadorer::api::FileState;
using dadorer::api::ProjectState;
using dadorer::api::SubprojectState;

namespace dadorer::api {

void ProjectState::AfterCommit(std::function<void()> step) {
  if (setDepth > 0)
    afterCommit.push_back(std::move(step));
  else
    step();
}

void ProjectState::ReloadAfterAbandon() {
  afterCommit.clear();
  for (auto& [id, f] : files) {
    FileState& st = FileState::Of(f.get());
    st.revisionsLoaded = false;
    st.cache.valid = false;
    try {
      st.rec = repo->ReadFile(id);
    } catch (ScmException* e) {
      // Added inside the dropped set: it is not in the project.
      if (e->ErrorCode() != kScmErrNotFound)
        throw;
      e->Release();
      st.rec.removed = true;
      st.rec.lock = LockRecord{};
    }
  }
  for (auto& [id, s] : subprojects)
    SubprojectState::Of(s.get()).filesLoaded = false;
}

}  // namespace dadorer::api

void ScmDadorer::BeginChangeSet(ScmNotify* notify) {
  Call(notify, [&] {
    ProjectState& st = *m_state;
    if (st.setDepth == 0)
      st.repo->BeginChangeSet();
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
        st.record->Flush();
      st.repo->CommitChangeSet();
    } catch (...) {
      // None of the set is in the project: show what is.
      try {
        st.ReloadAfterAbandon();
      } catch (ScmException* e) {
        e->Release();
      }
      throw;
    }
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
    st.repo->AbandonChangeSet();
    st.ReloadAfterAbandon();
  });
}

bool ScmDadorer::InChangeSet() const {
  return m_state->setDepth > 0;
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
