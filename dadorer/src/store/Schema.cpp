#include "store/Schema.h"

#include <string>

#include "dadorer/ScmException.h"
#include "store/LocalRepository.h"
#include "store/Sqlite.h"

namespace dadorer::schema {

namespace {
const char* const kTables = R"SQL(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE project(
  id INTEGER PRIMARY KEY CHECK (id = 1),
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  default_working_dir TEXT NOT NULL,
  use_security INTEGER NOT NULL DEFAULT 0,
  audit_log INTEGER NOT NULL DEFAULT 0,
  use_mail INTEGER NOT NULL DEFAULT 0,
  use_compression INTEGER NOT NULL DEFAULT 1,
  use_keywords INTEGER NOT NULL DEFAULT 0,
  timestamp_at_checkout INTEGER NOT NULL DEFAULT 0,
  encrypt INTEGER NOT NULL DEFAULT 0,
  max_delta INTEGER NOT NULL DEFAULT 0,
  max_omega INTEGER NOT NULL DEFAULT 10,
  vault_format INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL);
CREATE TABLE users(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL UNIQUE,
  mail_name TEXT NOT NULL DEFAULT '',
  password_hash TEXT NOT NULL,
  administrator INTEGER NOT NULL DEFAULT 0,
  force_password_change INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL);
CREATE TABLE subprojects(
  id INTEGER PRIMARY KEY,
  parent_id INTEGER REFERENCES subprojects(id),
  name TEXT NOT NULL,
  name_key TEXT NOT NULL,
  working_dir TEXT NOT NULL,
  working_dir_key TEXT NOT NULL,
  force_default_work_dir INTEGER NOT NULL DEFAULT 0,
  build_command TEXT NOT NULL DEFAULT '',
  test_command TEXT NOT NULL DEFAULT '',
  use_exclude_list INTEGER NOT NULL DEFAULT 0,
  exclude_list TEXT NOT NULL DEFAULT '');
CREATE UNIQUE INDEX subprojects_sibling ON subprojects(ifnull(parent_id, 0), name_key);
CREATE TABLE files(
  id INTEGER PRIMARY KEY,
  subproject_id INTEGER NOT NULL REFERENCES subprojects(id),
  name TEXT NOT NULL,
  name_key TEXT NOT NULL,
  work_folder TEXT NOT NULL DEFAULT '',
  removed INTEGER NOT NULL DEFAULT 0,
  max_delta INTEGER NOT NULL DEFAULT 0,
  max_omega INTEGER NOT NULL DEFAULT 0,
  is_binary INTEGER NOT NULL DEFAULT 0,
  tip_number INTEGER NOT NULL DEFAULT 0,
  tip_hash TEXT NOT NULL DEFAULT '',
  tip_size INTEGER NOT NULL DEFAULT 0,
  tip_time INTEGER NOT NULL DEFAULT 0,
  lock_user_id INTEGER REFERENCES users(id),
  lock_note TEXT NOT NULL DEFAULT '',
  lock_time INTEGER NOT NULL DEFAULT 0,
  pack_gen INTEGER NOT NULL DEFAULT 0,
  pack_end INTEGER NOT NULL DEFAULT 0,
  pack_garbage INTEGER NOT NULL DEFAULT 0);
CREATE UNIQUE INDEX files_live_name ON files(subproject_id, name_key) WHERE removed = 0;
CREATE TABLE revisions(
  id INTEGER PRIMARY KEY,
  file_id INTEGER NOT NULL REFERENCES files(id),
  number INTEGER NOT NULL,
  base_id INTEGER REFERENCES revisions(id),
  depth INTEGER NOT NULL DEFAULT 0,
  chain_bytes INTEGER NOT NULL DEFAULT 0,
  pack_offset INTEGER NOT NULL,
  stored_length INTEGER NOT NULL,
  raw_length INTEGER NOT NULL,
  compressed INTEGER NOT NULL,
  omega INTEGER NOT NULL,
  size INTEGER NOT NULL,
  hash TEXT NOT NULL,
  author TEXT NOT NULL,
  time INTEGER NOT NULL,
  comment TEXT NOT NULL DEFAULT '',
  label TEXT NOT NULL DEFAULT '',
  permanent INTEGER NOT NULL DEFAULT 0,
  payload BLOB,
  UNIQUE(file_id, number));
CREATE TABLE audit(
  serial INTEGER PRIMARY KEY AUTOINCREMENT,
  time INTEGER NOT NULL,
  user TEXT NOT NULL,
  action TEXT NOT NULL,
  entity TEXT NOT NULL,
  detail TEXT NOT NULL);
CREATE TABLE changes(
  serial INTEGER PRIMARY KEY AUTOINCREMENT,
  kind INTEGER NOT NULL,
  entity_id INTEGER NOT NULL);
)SQL";
}  // namespace

void Create(sql::Db& db) {
  db.Exec(kTables);
  sql::Stmt(db, "INSERT INTO meta(key, value) VALUES('magic', ?)").Bind(1, kMagic).Run();
  db.Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
}

void Upgrade(sql::Db& db, int from) {
  // Each step takes the schema from version n to n + 1. A project of
  // version 0 was never finished (its creation did not commit) and is not a
  // project.
  if (from < 1)
    ThrowScmException(kScmErrNotAProject,
                      "The file \"" + db.path() + "\" is not a Corvid project.");
  // 1 -> 2: small stored revisions may live in the project file (a NULL
  // payload: the revision's bytes are in the vault pack, as before).
  if (from < 2)
    db.Exec("ALTER TABLE revisions ADD COLUMN payload BLOB");
  db.Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
}

}  // namespace dadorer::schema
