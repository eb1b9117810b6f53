#include "dadorer/ScmUser.h"

#include "api/Boundary.h"
#include "api/State.h"
#include "dadorer/ScmDadorer.h"
#include "remote/Crypto.h"

using dadorer::api::Call;
using dadorer::api::In;
using dadorer::api::Out;
using dadorer::api::UserState;

ScmUser::ScmUser(ScmDadorer* dadorer, std::unique_ptr<UserState> state)
    : m_pDadorer(dadorer), m_state(std::move(state)) {}

ScmUser::~ScmUser() = default;

std::string ScmUser::EntityName() const {
  return Call(nullptr, [&] { return Out(m_state->rec.name); });
}
std::string ScmUser::Password() const {
  return Call(nullptr, [&] { return Out(m_state->password); });
}
void ScmUser::WipePassword() {
  Call(nullptr, [&] { dadorer::remote::Wipe(m_state->password); });
}
std::string ScmUser::MailName() const {
  return Call(nullptr, [&] { return Out(m_state->rec.mailName); });
}
bool ScmUser::IsAdministrator() const {
  return m_state->rec.administrator;
}
bool ScmUser::ForcePasswordChange() const {
  return m_state->rec.forcePasswordChange;
}
std::int64_t ScmUser::Id() const {
  return m_state->rec.id;
}

namespace {
// Same scheme as ChangeSub for subprojects, but the record is not read back after the write, so
// rec keeps the values as they were set.
template <class F>
void ChangeUser(ScmUser* self, UserState& st, ScmNotify* notify, ScmUser* acting, F&& change) {
  Call(notify, [&] {
    auto& project = self->Dadorer()->State();
    dadorer::Actor actor = project.ActorFor(acting);
    dadorer::api::ApplyChange(*self, st.rec, st.pending, change, [&](const dadorer::UserRecord& r) {
      project.repo->WriteUser(actor, r);
    });
  });
}
}  // namespace

void ScmUser::SetMailName(ScmNotify* notify, ScmUser* actingUser, const std::string& mailName) {
  ChangeUser(this, *m_state, notify, actingUser,
             [&](dadorer::UserRecord& r) { r.mailName = In(mailName); });
}
void ScmUser::SetAdministrator(ScmNotify* notify, ScmUser* actingUser, int administrator) {
  ChangeUser(this, *m_state, notify, actingUser,
             [&](dadorer::UserRecord& r) { r.administrator = administrator != 0; });
}
void ScmUser::SetForcePasswordChange(ScmNotify* notify, ScmUser* actingUser, int force) {
  ChangeUser(this, *m_state, notify, actingUser,
             [&](dadorer::UserRecord& r) { r.forcePasswordChange = force != 0; });
}

// Bypasses the pending mechanism. The local password and flag are updated only after the
// repository call returns, so if it throws, both keep their old values.
void ScmUser::SetPassword(ScmNotify* notify, ScmUser* actingUser, const std::string& newPassword) {
  Call(notify, [&] {
    auto& project = m_pDadorer->State();
    std::string pw = In(newPassword);
    project.repo->SetPassword(project.ActorFor(actingUser), m_state->rec.id, pw);
    m_state->password = pw;
    m_state->rec.forcePasswordChange = false;
  });
}

void ScmUser::CommitPending() {
  if (!m_state->pending)
    return;
  m_state->pending = false;
  auto& project = m_pDadorer->State();
  project.repo->WriteUser(project.ActorFor(nullptr), m_state->rec);
}

// Finds the stored record by scanning the user list for this id. If no entry matches, rec keeps
// its edited values although the pending flag is already cleared. The password held in the state
// is not touched.
void ScmUser::DiscardPending() {
  m_state->pending = false;
  for (const auto& r : m_pDadorer->State().repo->ReadUsers())
    if (r.id == m_state->rec.id)
      m_state->rec = r;
}
