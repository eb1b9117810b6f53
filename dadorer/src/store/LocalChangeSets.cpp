// Change sets and the project's history as a whole: several changes
// committed as one transaction, the sets the history is read by, the state
// of the project as of a set, and labels.
//
// Invariants: every revision and removal names a set; inside an open change
// set every change joins the set's one number; the packs written in a set
// are flushed once, just before the commit that records their ends, and the
// set's pack bookkeeping is cleared when it commits or is abandoned; a label
// is neither made nor removed inside a set.
#include "store/LocalRepositoryImpl.h"

#include "fs/Fs.h"
#include "store/History.h"
#include "text/Text.h"

namespace dadorer::local {

void LocalRepository::BeginChangeSet() {
  if (m_db->InSet())
    Refuse(kScmErrInvalidArgument, "A change set is already open.");
  m_oldPacks.clear();
  m_dirtyPacks.clear();
  m_dirtyDirs = false;
  m_setNumber = 0;
  m_db->BeginSet();
}

void LocalRepository::CommitChangeSet() {
  if (!m_db->InSet())
    Refuse(kScmErrInvalidArgument, "No change set is open.");
  // The packs written in the set are flushed once each, just before the
  // commit that records their new ends.
  auto flush = [](void* self) {
    auto* me = static_cast<LocalRepository*>(self);
    for (const std::string& p : me->m_dirtyPacks)
      fs::SyncFile(p);
    if (me->m_dirtyDirs)
      fs::SyncDir(me->m_vault);
  };
  m_setNumber = 0;
  try {
    m_db->CommitSet(flush, this);
  } catch (...) {
    m_oldPacks.clear();
    m_dirtyPacks.clear();
    throw;
  }
  m_dirtyPacks.clear();
  DeleteOldPacks();
}

void LocalRepository::FlushChangeSet() {
  if (!m_db->InSet())
    return;
  for (const std::string& p : m_dirtyPacks)
    fs::SyncFile(p);
}

void LocalRepository::AbandonChangeSet() {
  m_db->AbandonSet();
  m_setNumber = 0;
  m_oldPacks.clear();
  m_dirtyPacks.clear();
  m_dirtyDirs = false;
}

bool LocalRepository::InChangeSet() const {
  return m_db->InSet();
}

// A server's change set is named in the audit log (whether the log is
// on or not) inside the set's own transaction: the entry is there exactly
// when the set is.
void LocalRepository::NameChangeSet(const Actor& actor, const std::string& setId,
                                    std::size_t changes) {
  if (!m_db->InSet())
    Refuse(kScmErrInvalidArgument, "No change set is open.");
  AuditAlways(actor, "change set", setId, std::to_string(changes) + " changes");
}

bool LocalRepository::ChangeSetLanded(const std::string& setId) {
  sql::Stmt st(*m_db, "SELECT 1 FROM audit WHERE action = 'change set' AND entity = ? LIMIT 1");
  st.Bind(1, setId);
  return st.Step();
}

std::vector<SetRecord> LocalRepository::ReadSets(std::size_t maxEntries, std::int64_t before) {
  return history::ReadSets(*m_db, maxEntries, before);
}

SetDetail LocalRepository::ReadSet(std::int64_t number) {
  sql::ReadTx rtx(*m_db);
  return history::ReadSet(*m_db, number);
}

std::int64_t LocalRepository::SetAsOf(std::int64_t time) {
  return history::SetAsOf(*m_db, time);
}

std::vector<StateEntry> LocalRepository::ReadState(std::int64_t number, std::int64_t subprojectId) {
  if (subprojectId)
    ReadSubproject(subprojectId);  // refused when gone
  return history::ReadState(*m_db, number, subprojectId);
}

LabelRecord LocalRepository::AddLabel(const Actor& actor, const std::string& nameIn,
                                      const std::string& comment, std::int64_t subprojectId) {
  std::string name = text::Trim(nameIn);
  ValidateLabelName(name);
  if (m_db->InSet())
    Refuse(kScmErrInvalidArgument,
           "A label names what the project holds: it cannot be made "
           "inside a change set.");
  sql::WriteTx tx(*m_db);
  RequireMember(actor);
  SubprojectRecord sub = ReadSubproject(subprojectId ? subprojectId : RootId());
  if (history::LabelExists(*m_db, name))
    Refuse(kScmErrDuplicate, "The project already has a label \"" + name + "\".");
  LabelRecord l = history::InsertLabel(*m_db, name, comment, sub.id, actor.name);
  // Recorded whether or not the log is on: a label is what a release is
  // rebuilt from.
  AuditAlways(actor, "add label", name,
              sub.name + (l.setNumber ? ", as of set " + std::to_string(l.setNumber) : "") +
                  (comment.empty() ? "" : ": " + comment));
  tx.Commit();
  return l;
}

void LocalRepository::RemoveLabel(const Actor& actor, const std::string& nameIn) {
  std::string name = text::Trim(nameIn);
  if (m_db->InSet())
    Refuse(kScmErrInvalidArgument, "A label cannot be removed inside a change set.");
  sql::WriteTx tx(*m_db);
  RequireMember(actor);
  RequireAdminWithSecurity(actor, "remove a label");
  LabelRecord was;
  if (!history::DeleteLabel(*m_db, name, &was))
    Refuse(kScmErrNotFound, "The project has no label \"" + name + "\".");
  AuditAlways(actor, "remove label", was.name,
              "made by " + was.user +
                  (was.setNumber ? ", as of set " + std::to_string(was.setNumber) : std::string()));
  tx.Commit();
}

std::vector<LabelRecord> LocalRepository::ReadLabels() {
  return history::ReadLabels(*m_db);
}

std::vector<StateEntry> LocalRepository::ReadLabelState(const std::string& name) {
  return history::ReadLabelState(*m_db, text::Trim(name));
}

void LocalRepository::ValidateLabelName(const std::string& name) {
  if (name.empty())
    Refuse(kScmErrInvalidArgument, "A label name is required.");
  if (name.size() > 256)
    Refuse(kScmErrInvalidArgument, "A label name is at most 256 bytes.");
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f)
      Refuse(kScmErrInvalidArgument, "A label name cannot hold control characters.");
}

// The set a change to the history joins: the open change set's (made with
// its first such change), or a set of its own outside a set.
std::int64_t LocalRepository::SetFor(const Actor& actor, const std::string& comment) {
  if (m_db->InSet() && m_setNumber && history::SetExists(*m_db, m_setNumber)) {
    history::CommentSet(*m_db, m_setNumber, comment);
    return m_setNumber;
  }
  std::int64_t n =
      history::NewSet(*m_db, actor.name.empty() ? std::string("?") : actor.name, comment);
  if (m_db->InSet())
    m_setNumber = n;
  return n;
}

}  // namespace dadorer::local
