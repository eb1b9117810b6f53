#include "store/Schema.h"

#include <gcrypt.h>

#include <string>

#include "dadorer/ScmException.h"
#include "store/LocalRepository.h"
#include "store/Password.h"
#include "store/Sqlite.h"
#include "text/Text.h"

namespace dadorer::schema {

namespace {
const char* const kTables = R"SQL(
-- What makes the file a Corvid project: key 'magic' holds schema::kMagic.
-- Key 'identity': 32 random hex digits drawn when the project was made (or
-- when a log-on was first kept for an older one); never changed, so a log-on
-- kept for one project file holds for no other put at the same path.
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
-- The project's settings: exactly one row, id 1.
CREATE TABLE project(
  id INTEGER PRIMARY KEY CHECK (id = 1),
  name TEXT NOT NULL,                  -- the project's name, also the root subproject's
  description TEXT NOT NULL DEFAULT '',
  default_working_dir TEXT NOT NULL,   -- absolute, ends in a separator; the root's folder
  use_security INTEGER NOT NULL DEFAULT 0,   -- 1: passwords checked, settings need an admin
  audit_log INTEGER NOT NULL DEFAULT 0,      -- 1: changes are written to audit
  use_mail INTEGER NOT NULL DEFAULT 0,
  use_compression INTEGER NOT NULL DEFAULT 1,  -- 1: stored records zlib-compressed when smaller
  use_keywords INTEGER NOT NULL DEFAULT 0,     -- 1: keywords expanded in working files
  timestamp_at_checkout INTEGER NOT NULL DEFAULT 0,  -- 1: working files get the check-out time
  encrypt INTEGER NOT NULL DEFAULT 0,          -- kept for server transmissions
  max_delta INTEGER NOT NULL DEFAULT 0,   -- revisions kept per text file; 0 all
  max_omega INTEGER NOT NULL DEFAULT 10,  -- revisions kept per binary file; 0 all
  vault_format INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL);           -- seconds since 1970 (UTC)
-- Members. name_key is the name folded (names compare without case).
CREATE TABLE users(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL UNIQUE,
  mail_name TEXT NOT NULL DEFAULT '',
  password_hash TEXT NOT NULL,         -- pbkdf2-sha256$<iterations>$<salt>$<hash>; never clear
  administrator INTEGER NOT NULL DEFAULT 0,
  force_password_change INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL);
-- The subproject tree: exactly one root (parent_id NULL); sibling names are
-- unique without case.
CREATE TABLE subprojects(
  id INTEGER PRIMARY KEY,
  parent_id INTEGER REFERENCES subprojects(id),
  name TEXT NOT NULL,
  name_key TEXT NOT NULL,              -- name folded
  working_dir TEXT NOT NULL,           -- absolute, ends in a separator
  working_dir_key TEXT NOT NULL,       -- working_dir folded
  force_default_work_dir INTEGER NOT NULL DEFAULT 0,
  build_command TEXT NOT NULL DEFAULT '',
  test_command TEXT NOT NULL DEFAULT '',
  use_exclude_list INTEGER NOT NULL DEFAULT 0,
  exclude_list TEXT NOT NULL DEFAULT '');
CREATE UNIQUE INDEX subprojects_sibling ON subprojects(ifnull(parent_id, 0), name_key);
-- A working folder to its subproject: every command on a path starts here.
-- Several subprojects may share a folder; the lowest id is the one found.
CREATE INDEX subprojects_working_dir ON subprojects(working_dir_key);
-- Files. A removed file keeps its row and history (removed = 1); live names
-- are unique per subproject without case. The tip_* columns always equal
-- the newest revision's row; the lock is a user or NULL.
CREATE TABLE files(
  id INTEGER PRIMARY KEY,
  subproject_id INTEGER NOT NULL REFERENCES subprojects(id),
  name TEXT NOT NULL,
  name_key TEXT NOT NULL,              -- name folded
  work_folder TEXT NOT NULL DEFAULT '',  -- '' the subproject's folder, else absolute
  removed INTEGER NOT NULL DEFAULT 0,
  max_delta INTEGER NOT NULL DEFAULT 0,  -- this file's limits; 0 the project's
  max_omega INTEGER NOT NULL DEFAULT 0,
  is_binary INTEGER NOT NULL DEFAULT 0,  -- the tip's content is not text
  tip_number INTEGER NOT NULL DEFAULT 0,
  tip_hash TEXT NOT NULL DEFAULT '',     -- SHA-256 hex of the tip's content
  tip_size INTEGER NOT NULL DEFAULT 0,
  tip_time INTEGER NOT NULL DEFAULT 0,
  lock_user_id INTEGER REFERENCES users(id),  -- NULL: not locked
  lock_note TEXT NOT NULL DEFAULT '',
  lock_time INTEGER NOT NULL DEFAULT 0,
  pack_gen INTEGER NOT NULL DEFAULT 0,     -- the pack in use: <vault>f<id hex>-<gen>.rev
  pack_end INTEGER NOT NULL DEFAULT 0,     -- bytes of the pack that belong to revisions;
                                           -- anything beyond is from a change that never
                                           -- committed and is overwritten
  pack_garbage INTEGER NOT NULL DEFAULT 0);  -- dead bytes below pack_end (rewrite when large)
CREATE UNIQUE INDEX files_live_name ON files(subproject_id, name_key) WHERE removed = 0;
-- The removed files of a name (one added again is the newest of them back).
CREATE INDEX files_removed_name ON files(subproject_id, name_key) WHERE removed = 1;
-- Revisions. The stored record is either the whole content (base_id NULL)
-- or a line delta that rebuilds it from revision base_id's content. From
-- format 3 the tip is whole and an older text revision is a delta against
-- the next newer one, every 50th kept whole; format 2 and older stored
-- deltas against the previous revision, and such chains are still read.
-- Following base_id always ends at a whole revision without a cycle.
CREATE TABLE revisions(
  id INTEGER PRIMARY KEY,
  file_id INTEGER NOT NULL REFERENCES files(id),
  number INTEGER NOT NULL,             -- 1 for the first; unique per file
  base_id INTEGER REFERENCES revisions(id),  -- NULL: stored whole
  depth INTEGER NOT NULL DEFAULT 0,    -- 0 whole; 1 a delta against a newer revision; for an
                                       -- older format's delta, deltas to its whole revision
  chain_bytes INTEGER NOT NULL DEFAULT 0,  -- bytes of this delta (and, in older formats, of
                                           -- the deltas below it)
  pack_offset INTEGER NOT NULL,        -- where the record starts in the pack (payload NULL)
  stored_length INTEGER NOT NULL,      -- bytes stored (compressed when compressed = 1)
  raw_length INTEGER NOT NULL,         -- bytes of the record before compression
  compressed INTEGER NOT NULL,
  omega INTEGER NOT NULL,              -- stored whole on purpose (binary or Force omega)
  size INTEGER NOT NULL,               -- bytes of the content
  hash TEXT NOT NULL,                  -- SHA-256 hex of the content (checked when rebuilt)
  author TEXT NOT NULL,
  time INTEGER NOT NULL,               -- seconds since 1970 (UTC)
  comment TEXT NOT NULL DEFAULT '',
  label TEXT NOT NULL DEFAULT '',      -- unique per file when not empty
  permanent INTEGER NOT NULL DEFAULT 0,  -- never dropped by the version limits
  payload BLOB,                        -- the stored record when small; NULL: in the pack
  -- The change set that made it. Never NULL from format 4 on: a revision
  -- made outside a set is a set of its own.
  set_number INTEGER REFERENCES change_sets(number),
  UNIQUE(file_id, number));
CREATE INDEX revisions_set ON revisions(set_number);
-- (change_sets, removals, labels, label_files: see kHistoryTables.)
-- The audit log, in order; written when project.audit_log is on.
CREATE TABLE audit(
  serial INTEGER PRIMARY KEY AUTOINCREMENT,
  time INTEGER NOT NULL,
  user TEXT NOT NULL,
  action TEXT NOT NULL,
  entity TEXT NOT NULL,
  detail TEXT NOT NULL);
-- What changed, for pollers: kind 0 project, 1 user, 2 subproject, 3 file;
-- the oldest entries are dropped (a poller too far behind reloads all, and
-- the newest is never dropped). Every write to what a file's, user's,
-- subproject's or the project's record shows adds a row in its transaction.
CREATE TABLE changes(
  serial INTEGER PRIMARY KEY AUTOINCREMENT,
  kind INTEGER NOT NULL,
  entity_id INTEGER NOT NULL,
  -- A random number drawn for this change; NULL in rows written before the
  -- column existed. The newest row's serial and stamp name the project's
  -- state: a copy of the file put back and changed again reaches the same
  -- serial with another stamp, so what was kept of the state the serial
  -- named before is not taken for it.
  stamp INTEGER);
)SQL";
// The project's history as a whole (from format 4). A state of the project
// as of set n is, for each file, its newest revision of a set numbered n or
// lower, unless a removal of a set numbered n or lower came after that
// revision.
const char* const kHistoryTables = R"SQL(
-- Change sets: what one press of Check In, one import, or one change made
-- outside a set added to the history. A set gets its row with its first
-- revision or removal (a set of lock changes alone makes none); rows are
-- never changed but for an empty comment filled in, and never deleted.
CREATE TABLE IF NOT EXISTS change_sets(
  number INTEGER PRIMARY KEY AUTOINCREMENT,  -- 1 for the first; increasing in commit order
                                             -- (a set holds the write lock until it commits)
  user TEXT NOT NULL,                  -- who committed it (the name it had then)
  time INTEGER NOT NULL,               -- seconds since 1970 (UTC) of its first change; never
                                       -- before the time of a lower-numbered set
  comment TEXT NOT NULL DEFAULT '');   -- the first non-empty comment of its revisions
-- Removals of files from the project, each in its set. A file removed and
-- added again has a revision after_number + 1 in a later set.
CREATE TABLE IF NOT EXISTS removals(
  id INTEGER PRIMARY KEY,              -- in the order they were made
  file_id INTEGER NOT NULL REFERENCES files(id),
  set_number INTEGER NOT NULL REFERENCES change_sets(number),
  after_number INTEGER NOT NULL);      -- the file's tip revision when it was removed
CREATE INDEX IF NOT EXISTS removals_file ON removals(file_id);
CREATE INDEX IF NOT EXISTS removals_set ON removals(set_number);
-- Labels of the project: each names the tip of every live file of a
-- subproject and all below it at the moment it was made (label_files).
-- Unrelated to revisions.label, a name one revision of one file carries.
CREATE TABLE IF NOT EXISTS labels(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL UNIQUE,       -- name folded: unique without case
  comment TEXT NOT NULL DEFAULT '',
  subproject_id INTEGER NOT NULL REFERENCES subprojects(id),  -- the labelled subtree's top
  set_number INTEGER NOT NULL DEFAULT 0,  -- the newest set when it was made (0: none)
  user TEXT NOT NULL,
  time INTEGER NOT NULL);
-- The revisions a label names, one per file. The version limits never drop
-- a revision named here.
CREATE TABLE IF NOT EXISTS label_files(
  label_id INTEGER NOT NULL REFERENCES labels(id) ON DELETE CASCADE,
  file_id INTEGER NOT NULL REFERENCES files(id),
  number INTEGER NOT NULL,             -- the file's revision (revisions.number)
  PRIMARY KEY(label_id, file_id)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS label_files_file ON label_files(file_id, number);
)SQL";
}  // namespace

std::string Identity(sql::Db& db, bool make) {
  sql::Stmt st(db, "SELECT value FROM meta WHERE key = 'identity'");
  if (st.Step())
    return st.Text(0);
  if (!make)
    return {};
  password::EnsureCrypto();
  unsigned char bytes[16];
  gcry_randomize(bytes, sizeof bytes, GCRY_STRONG_RANDOM);
  sql::Stmt(db, "INSERT OR IGNORE INTO meta(key, value) VALUES('identity', ?)")
      .Bind(1, text::HexOf(bytes, sizeof bytes))
      .Run();
  return Identity(db, false);
}

void Create(sql::Db& db) {
  db.Exec(kTables);
  db.Exec(kHistoryTables);
  sql::Stmt(db, "INSERT INTO meta(key, value) VALUES('magic', ?)").Bind(1, kMagic).Run();
  Identity(db, true);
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
  // 2 -> 3: a delta's base may be a newer revision (the tip is kept whole
  // from the next check-in on). No row changes; the version keeps older
  // engines, which would call such chains damaged, from reading the file.
  // 3 -> 4: change sets, removals and labels of the project. Earlier
  // revisions become sets, one for each author, second and comment (a set
  // committed then gave its revisions one time and comment), numbered in
  // time order. When a file was removed was not recorded: such a removal
  // is put in the newest set, so older states still hold the file.
  // A file that already has them (written by a later engine and marked
  // older by hand) keeps what it has.
  if (from < 4) {
    auto exists = [&](const char* query) {
      sql::Stmt st(db, query);
      return st.Step();
    };
    if (!exists("SELECT 1 FROM pragma_table_info('revisions') WHERE name = 'set_number'"))
      db.Exec("ALTER TABLE revisions ADD COLUMN set_number INTEGER REFERENCES change_sets(number)");
    db.Exec(kHistoryTables);
    db.Exec("CREATE INDEX IF NOT EXISTS revisions_set ON revisions(set_number)");
    if (!exists("SELECT 1 FROM change_sets"))
      db.Exec(R"SQL(
INSERT INTO change_sets(user, time, comment)
  SELECT author, time, comment FROM revisions
  GROUP BY author, time, comment ORDER BY time, min(id);
CREATE INDEX change_sets_upgrade ON change_sets(time, user, comment);
UPDATE revisions SET set_number = (
  SELECT c.number FROM change_sets c
  WHERE c.time = revisions.time AND c.user = revisions.author AND c.comment = revisions.comment);
DROP INDEX change_sets_upgrade;
INSERT INTO removals(file_id, set_number, after_number)
  SELECT id, (SELECT max(number) FROM change_sets), tip_number FROM files
  WHERE removed = 1 AND EXISTS (SELECT 1 FROM change_sets);
)SQL");
  }
  db.Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
}

namespace {
// Adds what `probe` finds missing with `addition`, in a transaction of its
// own. Only additions that engines of the same format without them read and
// write past unharmed (a column they never name, an index SQLite keeps up
// for them) are made this way, so none changes the version.
bool EnsureAddition(sql::Db& db, const char* probe, const char* addition) {
  auto has = [&] {
    sql::Stmt st(db, probe);
    return st.Step();
  };
  if (has())
    return true;
  try {
    sql::WriteTx tx(db);
    if (!has())
      db.Exec(addition);
    tx.Commit();
    return true;
  } catch (ScmException* e) {
    // A project that cannot be written now (read only, or held by a
    // writer past the wait) works without it until a later open.
    e->Release();
    return false;
  }
}
}  // namespace

bool EnsureChangeStamps(sql::Db& db) {
  // Rows written without the column have NULL stamps.
  return EnsureAddition(db, "SELECT 1 FROM pragma_table_info('changes') WHERE name = 'stamp'",
                        "ALTER TABLE changes ADD COLUMN stamp INTEGER");
}

void EnsureWorkingDirIndex(sql::Db& db) {
  // Without it each command on a path read the whole subproject table.
  EnsureAddition(db,
                 "SELECT 1 FROM sqlite_schema WHERE type = 'index' AND "
                 "name = 'subprojects_working_dir'",
                 "CREATE INDEX IF NOT EXISTS subprojects_working_dir ON "
                 "subprojects(working_dir_key)");
}

}  // namespace dadorer::schema
