#include "dadorer/ScmSubproject.h"

#include "api/Boundary.h"
#include "api/State.h"
#include "dadorer/ScmDadorer.h"
#include "text/Text.h"

using dadorer::api::Call;
using dadorer::api::FileState;
using dadorer::api::In;
using dadorer::api::Out;
using dadorer::api::SubprojectState;

ScmSubproject::ScmSubproject(ScmDadorer* dadorer, ScmSubproject* parent,
                             std::unique_ptr<SubprojectState> state)
    : m_pDadorer(dadorer), m_pParent(parent), m_state(std::move(state)) {}

ScmSubproject::~ScmSubproject() = default;

std::string ScmSubproject::EntityName() const {
  return Call(nullptr, [&] { return Out(m_state->rec.name); });
}
std::int64_t ScmSubproject::Id() const {
  return m_state->rec.id;
}
std::string ScmSubproject::WorkingDir() const {
  return Call(nullptr, [&] { return Out(m_state->rec.workingDir); });
}
std::string ScmSubproject::ExcludeList() const {
  return Call(nullptr, [&] { return Out(m_state->rec.excludeList); });
}
bool ScmSubproject::UseExcludeList() const {
  return m_state->rec.useExcludeList;
}
std::string ScmSubproject::AppliedExcludeList() const {
  return Call(nullptr, [&] {
    for (const ScmSubproject* s = this; s; s = s->m_pParent)
      if (s->m_state->rec.useExcludeList)
        return Out(s->m_state->rec.excludeList);
    return std::string();
  });
}
bool ScmSubproject::Excludes(const std::string& fullPath) const {
  return ListNames(AppliedExcludeList(), fullPath);
}
bool ScmSubproject::ListNames(const std::string& excludeList, const std::string& path) {
  // An empty path names no file; without this guard it would be "found"
  // at the start of every non-empty list.
  if (path.empty())
    return false;
  if (excludeList.find(path) != std::string::npos)
    return true;
  std::string stem = path;
  size_t dot = path.rfind('.');
  if (dot != std::string::npos) {
    std::string pattern = "*" + path.substr(dot);
    if (excludeList.find(pattern) != std::string::npos)
      return true;
    stem = path.substr(0, dot);
    if (stem.empty())
      return false;
  }
  return excludeList.find(stem) != std::string::npos;
}
int ScmSubproject::ForceDefaultWorkDir() {
  return m_state->rec.forceDefaultWorkDir ? 1 : 0;
}
std::string ScmSubproject::BuildCommand() const {
  return Call(nullptr, [&] { return Out(m_state->rec.buildCommand); });
}
std::string ScmSubproject::TestCommand() const {
  return Call(nullptr, [&] { return Out(m_state->rec.testCommand); });
}

namespace {
// Common path of the setters. Each one supplies only the field edit; resolving the actor, writing
// the record and reading it back happen here, so a new setter should go this way too.
template <class F>
void ChangeSub(ScmSubproject* self, SubprojectState& st, ScmNotify* notify, ScmUser* acting,
               F&& change) {
  Call(notify, [&] {
    auto& project = self->Dadorer()->State();
    dadorer::Actor actor = project.ActorFor(acting);
    // Copied before the change, because st.rec can hold the new folder afterwards and the
    // comparison below needs the old one.
    const std::string dirBefore = st.rec.workingDir;
    dadorer::api::ApplyChange(*self, st.rec, st.pending, change, [&](dadorer::SubprojectRecord& r) {
      project.repo->WriteSubproject(actor, r);
      r = project.repo->ReadSubproject(r.id);  // as stored (the folder normalised)
    });
    // A new folder makes the loaded file list stale. A change of case alone, such as C:\Src to
    // c:\src, counts as the same folder and keeps the list.
    if (!dadorer::text::EqualsNoCase(dirBefore, st.rec.workingDir))
      st.filesLoaded = false;
  });
}
}  // namespace

void ScmSubproject::SetWorkingDir(ScmNotify* notify, ScmUser* actingUser,
                                  const std::string& workingDir) {
  ChangeSub(this, *m_state, notify, actingUser,
            [&](dadorer::SubprojectRecord& r) { r.workingDir = In(workingDir); });
}
void ScmSubproject::SetUseExcludeList(ScmNotify* notify, ScmUser* actingUser, int use) {
  ChangeSub(this, *m_state, notify, actingUser,
            [&](dadorer::SubprojectRecord& r) { r.useExcludeList = use != 0; });
}
// The short overloads pass no notify object and no user, so the change is made as whatever actor
// ActorFor gives for null.
void ScmSubproject::SetUseExcludeList(int use) {
  SetUseExcludeList(nullptr, nullptr, use);
}
void ScmSubproject::SetExcludeList(ScmNotify* notify, ScmUser* actingUser,
                                   const std::string& excludeList) {
  ChangeSub(this, *m_state, notify, actingUser,
            [&](dadorer::SubprojectRecord& r) { r.excludeList = In(excludeList); });
}
void ScmSubproject::SetExcludeList(const std::string& excludeList) {
  SetExcludeList(nullptr, nullptr, excludeList);
}
void ScmSubproject::SetForceDefaultWorkDir(ScmNotify* notify, ScmUser* actingUser, int force) {
  ChangeSub(this, *m_state, notify, actingUser,
            [&](dadorer::SubprojectRecord& r) { r.forceDefaultWorkDir = force != 0; });
}
void ScmSubproject::SetForceDefaultWorkDir(int force) {
  SetForceDefaultWorkDir(nullptr, nullptr, force);
}
void ScmSubproject::SetBuildCommand(ScmNotify* notify, ScmUser* actingUser,
                                    const std::string& command) {
  ChangeSub(this, *m_state, notify, actingUser,
            [&](dadorer::SubprojectRecord& r) { r.buildCommand = In(command); });
}
void ScmSubproject::SetBuildCommand(const std::string& command) {
  SetBuildCommand(nullptr, nullptr, command);
}
void ScmSubproject::SetTestCommand(ScmNotify* notify, ScmUser* actingUser,
                                   const std::string& command) {
  ChangeSub(this, *m_state, notify, actingUser,
            [&](dadorer::SubprojectRecord& r) { r.testCommand = In(command); });
}
void ScmSubproject::SetTestCommand(const std::string& command) {
  SetTestCommand(nullptr, nullptr, command);
}

// Searches depth first with an explicit stack, starting with this subproject. Children are pushed
// in order and taken from the back, so the last child is visited first, and that decides which
// file wins if two subprojects hold the same path.
ScmFile* ScmSubproject::FindFile(const std::string& fullPath, int searchChildren) {
  return Call(nullptr, [&]() -> ScmFile* {
    auto& project = m_pDadorer->State();
    std::string key = dadorer::text::FoldKey(dadorer::text::Trim(In(fullPath)));
    std::vector<ScmSubproject*> todo{this};
    while (!todo.empty()) {
      ScmSubproject* s = todo.back();
      todo.pop_back();
      SubprojectState& st = SubprojectState::Of(s);
      if (!st.filesLoaded)
        project.LoadFiles(s);
      // The index is looked up right after this call, so it has to follow LoadFiles; otherwise the
      // path map could lack the files just loaded.
      project.IndexPaths(s);
      auto it = st.fileByPathKey.find(key);
      // A removed file does not end the search: the same path may still be live in a child
      // subproject.
      if (it != st.fileByPathKey.end() && !FileState::Of(it->second).rec.removed)
        return it->second;
      if (searchChildren) {
        if (!st.childrenLoaded)
          project.LoadChildren(s);
        for (ScmSubproject* c : st.children)
          todo.push_back(c);
      }
    }
    return nullptr;
  });
}

// Looks only at this subproject's own files, never at its children. The name is trimmed and folded
// as in FindFile, and the first file not removed wins.
ScmFile* ScmSubproject::FindFileByName(const std::string& name) {
  return Call(nullptr, [&]() -> ScmFile* {
    std::string key = dadorer::text::FoldKey(dadorer::text::Trim(In(name)));
    if (!m_state->filesLoaded)
      m_pDadorer->State().LoadFiles(this);
    for (ScmFile* f : m_state->files)
      if (!FileState::Of(f).rec.removed && dadorer::text::FoldKey(FileState::Of(f).rec.name) == key)
        return f;
    return nullptr;
  });
}

// Searches level by level, taking from the front of the queue, so the nearest match wins: with
// children A and X, where A also holds an X, the direct X is returned. This subproject's own name
// is not compared. Without recursive the queue is empty after the first round.
ScmSubproject* ScmSubproject::FindChild(const std::string& name, int recursive) {
  return Call(nullptr, [&]() -> ScmSubproject* {
    auto& project = m_pDadorer->State();
    std::string key = dadorer::text::FoldKey(dadorer::text::Trim(In(name)));
    std::vector<ScmSubproject*> todo{this};
    while (!todo.empty()) {
      ScmSubproject* s = todo.front();
      todo.erase(todo.begin());
      SubprojectState& st = SubprojectState::Of(s);
      if (!st.childrenLoaded)
        project.LoadChildren(s);
      for (ScmSubproject* c : st.children)
        if (dadorer::text::FoldKey(SubprojectState::Of(c).rec.name) == key)
          return c;
      if (recursive)
        for (ScmSubproject* c : st.children)
          todo.push_back(c);
    }
    return nullptr;
  });
}

// Restarts the shared cursor at 0, so two interleaved walks over the same subproject disturb each
// other. Children gives a separate copy of the list for such cases.
ScmSubproject* ScmSubproject::FirstChildSubproject() {
  return Call(nullptr, [&]() -> ScmSubproject* {
    if (!m_state->childrenLoaded)
      m_pDadorer->State().LoadChildren(this);
    m_state->cursor = 0;
    return m_state->children.empty() ? nullptr : m_state->children[0];
  });
}

ScmSubproject* ScmSubproject::NextChildSubproject() {
  return Call(nullptr, [&]() -> ScmSubproject* {
    if (!m_state->childrenLoaded) {
      // The list was refreshed by a poll: carry on after the child handed
      // out last, found again by its identity.
      ScmSubproject* last =
          m_state->cursor < m_state->children.size() ? m_state->children[m_state->cursor] : nullptr;
      m_pDadorer->State().LoadChildren(this);
      // Starting from the end position means that a child no longer in the list ends the walk
      // instead of restarting it.
      m_state->cursor = m_state->children.size();
      for (std::size_t i = 0; i < m_state->children.size(); ++i)
        if (m_state->children[i] == last)
          m_state->cursor = i;
    }
    // The cursor is the index of the child handed out last. With three children it goes 0, 1, 2;
    // the next call finds 2 + 1 >= 3, parks it at 3 and returns null, as do further calls.
    if (m_state->cursor + 1 >= m_state->children.size()) {
      m_state->cursor = m_state->children.size();
      return nullptr;
    }
    return m_state->children[++m_state->cursor];
  });
}

std::vector<ScmSubproject*> ScmSubproject::Children() {
  return Call(nullptr, [&] {
    if (!m_state->childrenLoaded)
      m_pDadorer->State().LoadChildren(this);
    return m_state->children;
  });
}

std::vector<ScmFile*> ScmSubproject::Files() {
  return Call(nullptr, [&] {
    if (!m_state->filesLoaded)
      m_pDadorer->State().LoadFiles(this);
    std::vector<ScmFile*> out;
    out.reserve(m_state->files.size());
    for (ScmFile* f : m_state->files)
      if (!FileState::Of(f).rec.removed)
        out.push_back(f);
    return out;
  });
}

// Writes the pending record as the actor for a null user, then reads it back so that rec matches
// the store. The file list is dropped because the working folder may be among the edits.
void ScmSubproject::CommitPending() {
  if (!m_state->pending)
    return;
  m_state->pending = false;
  auto& project = m_pDadorer->State();
  project.repo->WriteSubproject(project.ActorFor(nullptr), m_state->rec);
  m_state->rec = project.repo->ReadSubproject(m_state->rec.id);
  m_state->filesLoaded = false;
}

// Replaces the whole record with the stored one, so all unsaved edits go together.
void ScmSubproject::DiscardPending() {
  m_state->pending = false;
  m_state->rec = m_pDadorer->State().repo->ReadSubproject(m_state->rec.id);
}
