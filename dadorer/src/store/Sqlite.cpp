#include "store/Sqlite.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "dadorer/ScmException.h"
#include "store/TestHooks.h"

namespace dadorer::testing {
namespace {
const char* g_vfsName = nullptr;
}
void SetSqliteVfsName(const char* vfsName) {
  g_vfsName = vfsName;
}
const char* SqliteVfsName() {
  return g_vfsName;
}
}  // namespace dadorer::testing

namespace dadorer::sql {

namespace {
constexpr int kBusyTimeoutMs = 20000;

// The rollback journal is kept between transactions (journal_mode=PERSIST).
// SQLite opens it with "create" at every transaction, and on POSIX a create
// also flushes the folder so that a new journal's name survives a crash: a
// sync per check-in spent on an entry that already exists. This layer over
// the platform's file system drops "create" when the journal is already
// there, so the folder is flushed only when the journal is really made. It
// cannot be removed in between by a writer of this engine: every journal
// mode it has used keeps the file, and the opener holds the write lock.
struct JournalShim {
  sqlite3_vfs vfs;
  sqlite3_vfs* real;
  char name[80];
};

int ShimOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
             int* outFlags) {
  sqlite3_vfs* real = reinterpret_cast<JournalShim*>(vfs)->real;
  constexpr int kNotForKeeping = SQLITE_OPEN_DELETEONCLOSE | SQLITE_OPEN_EXCLUSIVE;
  if (name && (flags & SQLITE_OPEN_MAIN_JOURNAL) && (flags & SQLITE_OPEN_CREATE) &&
      !(flags & kNotForKeeping)) {
    int exists = 0;
    if (real->xAccess(real, name, SQLITE_ACCESS_EXISTS, &exists) == SQLITE_OK && exists) {
      int rc = real->xOpen(real, name, file, flags & ~SQLITE_OPEN_CREATE, outFlags);
      if (rc == SQLITE_OK)
        return rc;
      // Gone after all (removed by some other tool): make it, with the sync.
      if (file->pMethods)
        file->pMethods->xClose(file);
      file->pMethods = nullptr;
    }
  }
  return real->xOpen(real, name, file, flags, outFlags);
}

// The shim over the named VFS (nullptr: the default one), registered once.
const char* ShimFor(const char* realName) {
  static std::mutex lock;
  static JournalShim shims[4];
  static int used = 0;
  std::lock_guard<std::mutex> hold(lock);
  sqlite3_vfs* real = sqlite3_vfs_find(realName);
  if (!real)
    return realName;
  for (int i = 0; i < used; ++i)
    if (shims[i].real == real)
      return shims[i].name;
  if (used == 4)
    return realName;
  JournalShim& s = shims[used];
  s.vfs = *real;
  s.real = real;
  std::snprintf(s.name, sizeof s.name, "dadorer-%d-%s", used, real->zName ? real->zName : "");
  s.vfs.zName = s.name;
  s.vfs.pNext = nullptr;
  s.vfs.xOpen = ShimOpen;
  if (sqlite3_vfs_register(&s.vfs, 0) != SQLITE_OK)
    return realName;
  ++used;
  return s.name;
}
}  // namespace

Db::Db(const std::string& path, bool create, bool testVfs) : m_path(path) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  if (create)
    flags |= SQLITE_OPEN_CREATE;
  int init = sqlite3_initialize();
  if (init != SQLITE_OK)
    ThrowScmException(kScmErrIo, "Unable to open the project file \"" + path + "\".", init);
  int rc = sqlite3_open_v2(path.c_str(), &m_db, flags,
                           testVfs ? ShimFor(dadorer::testing::SqliteVfsName()) : nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = m_db ? sqlite3_errmsg(m_db) : "out of memory";
    if (m_db)
      sqlite3_close(m_db);
    m_db = nullptr;
    ThrowScmException(kScmErrIo, "Unable to open the project file \"" + path + "\": " + msg, rc);
  }
  sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(m_db, 1);
}

Db::~Db() {
  for (auto& [sql, c] : m_cache)
    sqlite3_finalize(c.st);
  if (m_db)
    sqlite3_close_v2(m_db);
}

sqlite3_stmt* Db::Borrow(const char* sql, bool* cached) {
  auto it = m_cache.find(sql);
  if (it != m_cache.end() && !it->second.inUse) {
    it->second.inUse = true;
    *cached = true;
    return it->second.st;
  }
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(st);
    Fail(rc, "reading the project file");
  }
  *cached = false;
  if (it == m_cache.end() && m_cache.size() < 128) {
    m_cache.emplace(sql, Cached{st, true});
    *cached = true;
  }
  return st;
}

void Db::GiveBack(sqlite3_stmt* st, bool cached) {
  if (!cached) {
    sqlite3_finalize(st);
    return;
  }
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  for (auto& [sql, c] : m_cache)
    if (c.st == st) {
      c.inUse = false;
      return;
    }
  sqlite3_finalize(st);
}

void Db::Fail(int rc, const char* what) const {
  int primary = rc & 0xFF;
  std::string msg = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
  if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
    ThrowScmException(
        kScmErrNotAProject,
        "The file \"" + m_path + "\" is not a Corvid project or is damaged (" + msg + ").", rc);
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
    ThrowScmException(
        kScmErrBusy,
        "The project \"" + m_path + "\" is in use by other processes; try again in a moment.", rc);
  if (primary == SQLITE_FULL)
    ThrowScmException(kScmErrIo, "The disk holding the project \"" + m_path + "\" is full.", rc);
  if (primary == SQLITE_NOMEM)
    ThrowScmException(kScmErrIo, "Out of memory while " + std::string(what) + ".", rc);
  ThrowScmException(kScmErrIo, std::string("Project file error while ") + what + ": " + msg, rc);
}

void Db::Exec(const char* sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &err);
  if (err)
    sqlite3_free(err);
  if (rc != SQLITE_OK)
    Fail(rc, "updating the project file");
}

Stmt::Stmt(Db& db, const char* sql) : m_db(db) {
  m_st = db.Borrow(sql, &m_cached);
}

Stmt::~Stmt() {
  m_db.GiveBack(m_st, m_cached);
}

Stmt& Stmt::Bind(int i, std::int64_t v) {
  sqlite3_bind_int64(m_st, i, v);
  return *this;
}
Stmt& Stmt::Bind(int i, std::string_view v) {
  sqlite3_bind_text64(m_st, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}
Stmt& Stmt::BindBlob(int i, std::string_view v) {
  sqlite3_bind_blob64(m_st, i, v.data(), v.size(), SQLITE_TRANSIENT);
  return *this;
}
Stmt& Stmt::BindNull(int i) {
  sqlite3_bind_null(m_st, i);
  return *this;
}

bool Stmt::Step() {
  int rc = sqlite3_step(m_st);
  if (rc == SQLITE_ROW)
    return true;
  if (rc == SQLITE_DONE)
    return false;
  m_db.Fail(rc, "working on the project file");
}

void Stmt::Run() {
  while (Step()) {
  }
}

void Stmt::Reset() {
  sqlite3_reset(m_st);
  sqlite3_clear_bindings(m_st);
}

std::string Stmt::Blob(int col) const {
  const void* p = sqlite3_column_blob(m_st, col);
  int n = sqlite3_column_bytes(m_st, col);
  return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

std::string_view Stmt::BlobView(int col) const {
  const void* p = sqlite3_column_blob(m_st, col);
  int n = sqlite3_column_bytes(m_st, col);
  return p ? std::string_view(static_cast<const char*>(p), static_cast<std::size_t>(n))
           : std::string_view();
}

std::string Stmt::Text(int col) const {
  const unsigned char* p = sqlite3_column_text(m_st, col);
  int n = sqlite3_column_bytes(m_st, col);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n))
           : std::string();
}

std::string_view Stmt::TextView(int col) const {
  const unsigned char* p = sqlite3_column_text(m_st, col);
  int n = sqlite3_column_bytes(m_st, col);
  return p ? std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n))
           : std::string_view();
}

namespace {
// BEGIN IMMEDIATE, waiting out other writers. The busy handler waits for
// them; a deadlock between two immediate transactions cannot happen, so a
// time-out means the project is held for long by someone else.
void BeginImmediate(Db& db) {
  int rc = sqlite3_exec(db.handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  for (int attempt = 0; (rc & 0xFF) == SQLITE_BUSY && attempt < 3; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rc = sqlite3_exec(db.handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK)
    db.Fail(rc, "starting a change");
}

// COMMIT can meet readers still holding their shared locks; the
// transaction stays open then and COMMIT may be tried again.
void CommitOpen(Db& db) {
  int rc = sqlite3_exec(db.handle(), "COMMIT", nullptr, nullptr, nullptr);
  for (int attempt = 0;
       (rc & 0xFF) == SQLITE_BUSY && attempt < 5 && !sqlite3_get_autocommit(db.handle());
       ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rc = sqlite3_exec(db.handle(), "COMMIT", nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK)
    db.Fail(rc, "saving a change");
}

void RollbackOpen(Db& db) {
  if (!sqlite3_get_autocommit(db.handle()))
    sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}
}  // namespace

// SQLite rolls the whole transaction back by itself when a statement fails
// for want of memory or on a failed write; a set whose transaction is gone
// so takes no further change (as a savepoint outside a transaction, the
// change would be committed on its own at once, without the rest of the set
// and before the set's packs are flushed) and cannot be committed.
void Db::RequireSetTransaction() const {
  if (m_inSet && m_setBegun && sqlite3_get_autocommit(m_db))
    ThrowSetLost();
}

void Db::ThrowSetLost() const {
  ThrowScmException(kScmErrIo,
                    "The change set was undone by an earlier failure; nothing of it was saved. "
                    "Abandon it and make its changes again.");
}

void Db::BeginSet() {
  m_inSet = true;
  m_setBegun = false;
}

void Db::BeginSetTransaction() {
  if (m_inSet && !m_setBegun) {
    // A read transaction of this connection may still be open (a ReadTx
    // ends at its scope); a set only begins between operations.
    BeginImmediate(*this);
    m_setBegun = true;
  }
}

void Db::CommitSet(void (*beforeCommit)(void*), void* context) {
  if (!m_inSet)
    return;
  bool begun = m_setBegun;
  bool lost = begun && sqlite3_get_autocommit(m_db);
  m_inSet = false;
  m_setBegun = false;
  if (!begun)
    return;
  if (lost)
    ThrowSetLost();
  try {
    if (beforeCommit)
      beforeCommit(context);
    CommitOpen(*this);
  } catch (...) {
    RollbackOpen(*this);
    throw;
  }
}

void Db::AbandonSet() {
  bool begun = m_setBegun;
  m_inSet = false;
  m_setBegun = false;
  if (begun)
    RollbackOpen(*this);
}

WriteTx::WriteTx(Db& db) : m_db(db) {
  if (db.InSet()) {
    db.RequireSetTransaction();
    db.BeginSetTransaction();
    int rc = sqlite3_exec(db.handle(), "SAVEPOINT change", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
      db.Fail(rc, "starting a change");
    m_savepoint = true;
    return;
  }
  BeginImmediate(db);
}

WriteTx::~WriteTx() {
  if (m_done)
    return;
  if (m_savepoint) {
    if (!sqlite3_get_autocommit(m_db.handle())) {
      sqlite3_exec(m_db.handle(), "ROLLBACK TO change", nullptr, nullptr, nullptr);
      sqlite3_exec(m_db.handle(), "RELEASE change", nullptr, nullptr, nullptr);
    }
    return;
  }
  RollbackOpen(m_db);
}

void WriteTx::Commit() {
  if (m_savepoint) {
    int rc = sqlite3_exec(m_db.handle(), "RELEASE change", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
      m_db.Fail(rc, "saving a change");
    m_done = true;
    return;
  }
  // The destructor rolls back what is left open on failure.
  CommitOpen(m_db);
  m_done = true;
}

ReadTx::ReadTx(Db& db) : m_db(db) {
  if (sqlite3_get_autocommit(db.handle())) {
    int rc = sqlite3_exec(db.handle(), "BEGIN", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
      db.Fail(rc, "reading the project file");
    m_open = true;
  }
}

ReadTx::~ReadTx() {
  if (m_open && !sqlite3_get_autocommit(m_db.handle()))
    sqlite3_exec(m_db.handle(), "COMMIT", nullptr, nullptr, nullptr);
}

}  // namespace dadorer::sql
