#include "store/History.h"

#include <algorithm>

#include "dadorer/ScmException.h"
#include "store/Sqlite.h"
#include "text/Text.h"

namespace dadorer::history {
namespace {

// The subproject and every subproject below it, as a common table.
constexpr const char* kSubtree =
    "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL "
    "SELECT s.id FROM subprojects s JOIN sub ON s.parent_id = sub.id) ";

SetRecord SetFrom(sql::Stmt& st) {
  return SetRecord{st.Int(0), st.Text(1), st.Int(2), st.Text(3)};
}

LabelRecord LabelFrom(sql::Stmt& st) {
  LabelRecord l;
  l.name = st.Text(0);
  l.comment = st.Text(1);
  l.user = st.Text(2);
  l.time = st.Int(3);
  l.subprojectId = st.Int(4);
  l.setNumber = st.Int(5);
  return l;
}
constexpr const char* kLabelColumns =
    "SELECT name, comment, user, time, subproject_id, set_number FROM labels ";

}  // namespace

std::int64_t RootId(sql::Db& db) {
  // The root is the one subproject without a parent; the sibling index
  // finds it (parent_id IS NULL alone reads the whole table).
  sql::Stmt st(db,
               "SELECT id FROM subprojects WHERE ifnull(parent_id, 0) = 0 AND parent_id IS NULL");
  if (!st.Step())
    ThrowScmException(kScmErrNotAProject, "The project has no root subproject.");
  return st.Int(0);
}

std::int64_t NewSet(sql::Db& db, const std::string& user, const std::string& comment) {
  std::int64_t time = text::NowSeconds();
  {
    sql::Stmt last(db, "SELECT time FROM change_sets ORDER BY number DESC LIMIT 1");
    if (last.Step())
      time = std::max(time, last.Int(0));
  }
  sql::Stmt(db, "INSERT INTO change_sets(user, time, comment) VALUES(?,?,?)")
      .Bind(1, user)
      .Bind(2, time)
      .Bind(3, comment)
      .Run();
  return db.LastInsertId();
}

bool SetExists(sql::Db& db, std::int64_t number) {
  sql::Stmt st(db, "SELECT 1 FROM change_sets WHERE number = ?");
  st.Bind(1, number);
  return st.Step();
}

void CommentSet(sql::Db& db, std::int64_t number, const std::string& comment) {
  if (comment.empty())
    return;
  sql::Stmt(db, "UPDATE change_sets SET comment = ? WHERE number = ? AND comment = ''")
      .Bind(1, comment)
      .Bind(2, number)
      .Run();
}

void RecordRemoval(sql::Db& db, std::int64_t fileId, int tip, std::int64_t number) {
  sql::Stmt(db, "INSERT INTO removals(file_id, set_number, after_number) VALUES(?,?,?)")
      .Bind(1, fileId)
      .Bind(2, number)
      .Bind(3, tip)
      .Run();
}

std::vector<SetRecord> ReadSets(sql::Db& db, std::size_t maxEntries, std::int64_t before) {
  sql::Stmt st(db,
               "SELECT number, user, time, comment FROM change_sets WHERE number < ? "
               "ORDER BY number DESC LIMIT ?");
  st.Bind(1, before > 0 ? before : INT64_MAX)
      .Bind(2, maxEntries ? static_cast<std::int64_t>(maxEntries) : std::int64_t(-1));
  std::vector<SetRecord> out;
  while (st.Step())
    out.push_back(SetFrom(st));
  return out;
}

SetDetail ReadSet(sql::Db& db, std::int64_t number) {
  SetDetail d;
  {
    sql::Stmt st(db, "SELECT number, user, time, comment FROM change_sets WHERE number = ?");
    st.Bind(1, number);
    if (!st.Step())
      ThrowScmException(kScmErrNotFound,
                        "The project has no change set " + std::to_string(number) + ".");
    d.set = SetFrom(st);
  }
  // Revisions in the order they were made (row ids grow), then removals in
  // theirs; a removal inside a set comes after the revisions before it, and
  // a file removed and added again within one set shows both.
  struct Keyed {
    std::int64_t order;
    SetEntry e;
  };
  std::vector<Keyed> all;
  {
    sql::Stmt st(db,
                 "SELECT r.id, f.id, f.subproject_id, f.name, r.number FROM revisions r "
                 "JOIN files f ON f.id = r.file_id WHERE r.set_number = ? ORDER BY r.id");
    st.Bind(1, number);
    while (st.Step())
      all.push_back(
          {st.Int(0), SetEntry{st.Int(1), st.Int(2), st.Text(3), static_cast<int>(st.Int(4)), 0}});
  }
  {
    sql::Stmt st(db,
                 "SELECT m.after_number, f.id, f.subproject_id, f.name FROM removals m "
                 "JOIN files f ON f.id = m.file_id WHERE m.set_number = ? ORDER BY m.id");
    st.Bind(1, number);
    while (st.Step()) {
      SetEntry e{st.Int(1), st.Int(2), st.Text(3), 0, static_cast<int>(st.Int(0))};
      // After the file's revision that was its tip, if the set made it.
      std::int64_t order = INT64_MAX;
      for (const Keyed& k : all)
        if (k.e.fileId == e.fileId && k.e.revision == e.removedTip)
          order = k.order;
      all.push_back({order, e});
    }
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const Keyed& a, const Keyed& b) { return a.order < b.order; });
  for (Keyed& k : all)
    d.entries.push_back(std::move(k.e));
  return d;
}

std::int64_t SetAsOf(sql::Db& db, std::int64_t time) {
  // Set times never go back, so the newest set at or before `time` is the
  // highest number among them.
  sql::Stmt st(db, "SELECT ifnull(max(number), 0) FROM change_sets WHERE time <= ?");
  st.Bind(1, time);
  st.Step();
  return st.Int(0);
}

std::vector<StateEntry> ReadState(sql::Db& db, std::int64_t number, std::int64_t subprojectId) {
  sql::ReadTx rtx(db);
  std::int64_t top = subprojectId ? subprojectId : RootId(db);
  // For each file of the subtree: its newest revision of a set up to
  // `number`, the lowest revision of a later set (a gap between the two is
  // revisions the version limits dropped), and its newest removal up to
  // `number`.
  const std::string sql =
      std::string(kSubtree) +
      "SELECT f.id, f.subproject_id, f.name, f.removed, "
      " (SELECT max(r.number) FROM revisions r WHERE r.file_id = f.id AND r.set_number <= ?2), "
      " (SELECT min(r.number) FROM revisions r WHERE r.file_id = f.id AND r.set_number > ?2), "
      " (SELECT max(m.after_number) FROM removals m WHERE m.file_id = f.id AND "
      "  m.set_number <= ?2) "
      "FROM files f WHERE f.subproject_id IN sub ORDER BY f.subproject_id, f.name_key";
  sql::Stmt st(db, sql.c_str());
  st.Bind(1, top).Bind(2, number);
  std::vector<StateEntry> out;
  while (st.Step()) {
    bool hasThen = !st.IsNull(4);
    std::int64_t then = hasThen ? st.Int(4) : 0;
    bool hasLater = !st.IsNull(5);
    std::int64_t later = hasLater ? st.Int(5) : 0;
    std::int64_t removedAfter = st.IsNull(6) ? -1 : st.Int(6);
    // Made after the set (its first revision is of a later one).
    if (!hasThen && !(hasLater && later > 1))
      continue;
    StateEntry e;
    e.fileId = st.Int(0);
    e.subprojectId = st.Int(1);
    e.name = st.Text(2);
    e.removed = st.Int(3) != 0;
    // A gap before the next revision is revisions the version limits
    // dropped, one of which may be the state's: said as such (revision 0),
    // never taken for an older one.
    if (hasThen && (!hasLater || later == then + 1))
      e.revision = static_cast<int>(then);
    else
      e.revision = 0;
    if (removedAfter >= 0 && removedAfter >= then)
      continue;  // removed as of the set
    out.push_back(std::move(e));
  }
  return out;
}

bool LabelExists(sql::Db& db, const std::string& name) {
  sql::Stmt st(db, "SELECT 1 FROM labels WHERE name_key = ?");
  st.Bind(1, text::FoldKey(name));
  return st.Step();
}

LabelRecord InsertLabel(sql::Db& db, const std::string& name, const std::string& comment,
                        std::int64_t subprojectId, const std::string& user) {
  LabelRecord l;
  l.name = name;
  l.comment = comment;
  l.user = user;
  l.time = text::NowSeconds();
  l.subprojectId = subprojectId ? subprojectId : RootId(db);
  {
    sql::Stmt st(db, "SELECT ifnull(max(number), 0) FROM change_sets");
    st.Step();
    l.setNumber = st.Int(0);
  }
  sql::Stmt(db,
            "INSERT INTO labels(name, name_key, comment, subproject_id, set_number, user, time) "
            "VALUES(?,?,?,?,?,?,?)")
      .Bind(1, l.name)
      .Bind(2, text::FoldKey(l.name))
      .Bind(3, l.comment)
      .Bind(4, l.subprojectId)
      .Bind(5, l.setNumber)
      .Bind(6, l.user)
      .Bind(7, l.time)
      .Run();
  std::int64_t id = db.LastInsertId();
  const std::string sql = std::string(kSubtree) +
                          "INSERT INTO label_files(label_id, file_id, number) "
                          "SELECT ?2, f.id, f.tip_number FROM files f "
                          "WHERE f.removed = 0 AND f.subproject_id IN sub";
  sql::Stmt(db, sql.c_str()).Bind(1, l.subprojectId).Bind(2, id).Run();
  return l;
}

bool DeleteLabel(sql::Db& db, const std::string& name, LabelRecord* was) {
  {
    sql::Stmt st(db, (std::string(kLabelColumns) + "WHERE name_key = ?").c_str());
    st.Bind(1, text::FoldKey(name));
    if (!st.Step())
      return false;
    *was = LabelFrom(st);
  }
  sql::Stmt(db,
            "DELETE FROM label_files WHERE label_id = (SELECT id FROM labels WHERE name_key = ?)")
      .Bind(1, text::FoldKey(name))
      .Run();
  sql::Stmt(db, "DELETE FROM labels WHERE name_key = ?").Bind(1, text::FoldKey(name)).Run();
  return true;
}

std::vector<LabelRecord> ReadLabels(sql::Db& db) {
  sql::Stmt st(db, (std::string(kLabelColumns) + "ORDER BY time, id").c_str());
  std::vector<LabelRecord> out;
  while (st.Step())
    out.push_back(LabelFrom(st));
  return out;
}

std::vector<StateEntry> ReadLabelState(sql::Db& db, const std::string& name) {
  sql::ReadTx rtx(db);
  std::int64_t id = 0;
  {
    sql::Stmt st(db, "SELECT id FROM labels WHERE name_key = ?");
    st.Bind(1, text::FoldKey(name));
    if (!st.Step())
      ThrowScmException(kScmErrNotFound, "The project has no label \"" + name + "\".");
    id = st.Int(0);
  }
  sql::Stmt st(db,
               "SELECT f.id, f.subproject_id, f.name, f.removed, l.number FROM label_files l "
               "JOIN files f ON f.id = l.file_id WHERE l.label_id = ? "
               "ORDER BY f.subproject_id, f.name_key");
  st.Bind(1, id);
  std::vector<StateEntry> out;
  while (st.Step())
    out.push_back(
        StateEntry{st.Int(0), st.Int(1), st.Text(2), static_cast<int>(st.Int(4)), st.Int(3) != 0});
  return out;
}

bool Labelled(sql::Db& db, std::int64_t fileId, int number) {
  sql::Stmt st(db, "SELECT 1 FROM label_files WHERE file_id = ? AND number = ?");
  st.Bind(1, fileId).Bind(2, number);
  return st.Step();
}

}  // namespace dadorer::history
