// The audit log and the change log that pollers read.
//
// Invariants: an audit entry has its time, user and action. Audit writes
// only when the project keeps its log; AuditAlways writes whatever the
// setting, for what must stay traceable (a lock broken, a change set, a
// label). A change to the settings, a user, a subproject or a file is
// touched in the change log inside its own transaction, so a poller that saw
// serial n learns every entity changed since; the log keeps its newest
// kChangesKept entries, and a poller further behind is told to reload
// everything.
#include "store/LocalRepositoryImpl.h"

#include <algorithm>

#include "text/Text.h"

namespace dadorer::local {

using text::NowSeconds;

namespace {

// The change log keeps this many entries for pollers.
constexpr std::int64_t kChangesKept = 20000;

}  // namespace

std::vector<AuditRecord> LocalRepository::ReadAudit(std::size_t maxEntries) {
  std::vector<AuditRecord> out;
  sql::Stmt st(*m_db,
               "SELECT serial, time, user, action, entity, detail FROM audit "
               "ORDER BY serial DESC LIMIT ?");
  st.Bind(1, maxEntries ? static_cast<std::int64_t>(maxEntries) : std::int64_t(-1));
  while (st.Step())
    out.push_back(
        AuditRecord{st.Int(0), st.Int(1), st.Text(2), st.Text(3), st.Text(4), st.Text(5)});
  std::reverse(out.begin(), out.end());
  return out;
}

std::int64_t LocalRepository::CurrentSerial() {
  sql::Stmt st(*m_db, "SELECT ifnull(max(serial), 0) FROM changes");
  st.Step();
  return st.Int(0);
}

bool LocalRepository::ReadChangeMark(ChangeMark& mark) {
  ReadMark(mark);
  return true;
}

ChangeSet LocalRepository::ChangesSince(std::int64_t serial) {
  sql::ReadTx rtx(*m_db);
  ChangeSet cs;
  sql::Stmt mn(*m_db, "SELECT ifnull(min(serial), 0), ifnull(max(serial), 0) FROM changes");
  mn.Step();
  std::int64_t lo = mn.Int(0), hi = mn.Int(1);
  cs.serial = hi;
  if (hi <= serial)
    return cs;
  if (lo > serial + 1) {
    cs.reloadAll = true;
    return cs;
  }
  sql::Stmt st(*m_db, "SELECT DISTINCT kind, entity_id FROM changes WHERE serial > ?");
  st.Bind(1, serial);
  while (st.Step())
    cs.changes.push_back(Change{static_cast<Change::Kind>(st.Int(0)), st.Int(1)});
  return cs;
}

void LocalRepository::Audit(const Actor& actor, const std::string& action,
                            const std::string& entity, const std::string& detail) {
  sql::Stmt st(*m_db, "SELECT audit_log FROM project WHERE id = 1");
  if (st.Step() && st.Int(0))
    AuditAlways(actor, action, entity, detail);
}

void LocalRepository::AuditAlways(const Actor& actor, const std::string& action,
                                  const std::string& entity, const std::string& detail) {
  sql::Stmt(*m_db, "INSERT INTO audit(time, user, action, entity, detail) VALUES(?,?,?,?,?)")
      .Bind(1, NowSeconds())
      .Bind(2, actor.name.empty() ? std::string("?") : actor.name)
      .Bind(3, action)
      .Bind(4, entity)
      .Bind(5, detail)
      .Run();
}

void LocalRepository::Touch(Change::Kind kind, std::int64_t id) {
  sql::Stmt(*m_db, m_stamped ? "INSERT INTO changes(kind, entity_id, stamp) VALUES(?, ?, random())"
                             : "INSERT INTO changes(kind, entity_id) VALUES(?, ?)")
      .Bind(1, static_cast<int>(kind))
      .Bind(2, id)
      .Run();
  std::int64_t serial = m_db->LastInsertId();
  if (serial % 1000 == 0)
    sql::Stmt(*m_db, "DELETE FROM changes WHERE serial <= ?").Bind(1, serial - kChangesKept).Run();
}

void LocalRepository::ReadMark(ChangeMark& mark) {
  mark = ChangeMark{};
  if (!m_stamped) {
    mark.serial = CurrentSerial();
    return;
  }
  sql::Stmt st(*m_db, "SELECT serial, stamp FROM changes ORDER BY serial DESC LIMIT 1");
  if (!st.Step())
    return;
  mark.serial = st.Int(0);
  mark.stamped = !st.IsNull(1);
  mark.stamp = mark.stamped ? st.Int(1) : 0;
}

}  // namespace dadorer::local
