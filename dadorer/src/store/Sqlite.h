// A thin layer over SQLite: a connection, prepared statements, and write
// transactions begun with BEGIN IMMEDIATE. SQLite errors become ScmException.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace dadorer::sql {

class Db {
 public:
  // Opens an existing database (create=false) or makes a new one.
  // testVfs false: always the platform's own file system, never the one a
  // test chose for project files.
  Db(const std::string& path, bool create, bool testVfs = true);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  sqlite3* handle() const { return m_db; }
  const std::string& path() const { return m_path; }
  void Exec(const char* sql);
  std::int64_t LastInsertId() const { return sqlite3_last_insert_rowid(m_db); }
  int Changes() const { return sqlite3_changes(m_db); }

  // Throws the ScmException for SQLite result `rc` (what names the action).
  [[noreturn]] void Fail(int rc, const char* what) const;

  // Prepared statements are kept for reuse: a statement is compiled once
  // per connection, then reset and rebound.
  sqlite3_stmt* Borrow(const char* sql, bool* cached);
  void GiveBack(sqlite3_stmt* st, bool cached);

  // A change set: one transaction around many changes. While a set is open,
  // each WriteTx is a savepoint inside it (a failed change undoes itself
  // alone); the transaction begins with the set's first change, so a set
  // that changes nothing takes no lock. CommitSet runs `beforeCommit` (the
  // flushes the transaction's records rely on) and commits; AbandonSet
  // rolls everything back.
  void BeginSet();
  void CommitSet(void (*beforeCommit)(void*), void* context);
  void AbandonSet();
  bool InSet() const { return m_inSet; }
  // True once the set has begun its transaction.
  bool SetBegun() const { return m_setBegun; }
  // Begins the set's transaction if it has not yet (BEGIN IMMEDIATE).
  void BeginSetTransaction();
  // Throws when the set's transaction was rolled back by SQLite itself (a
  // failed allocation or write in one of its changes): the set is gone.
  void RequireSetTransaction() const;

 private:
  [[noreturn]] void ThrowSetLost() const;
  bool m_inSet = false;
  bool m_setBegun = false;

  struct Cached {
    sqlite3_stmt* st = nullptr;
    bool inUse = false;
  };
  sqlite3* m_db = nullptr;
  std::string m_path;
  std::unordered_map<std::string, Cached> m_cache;
};

class Stmt {
 public:
  Stmt(Db& db, const char* sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& Bind(int i, std::int64_t v);
  Stmt& Bind(int i, int v) { return Bind(i, static_cast<std::int64_t>(v)); }
  Stmt& Bind(int i, bool v) { return Bind(i, static_cast<std::int64_t>(v ? 1 : 0)); }
  Stmt& Bind(int i, std::uint32_t v) { return Bind(i, static_cast<std::int64_t>(v)); }
  Stmt& Bind(int i, std::uint64_t v) { return Bind(i, static_cast<std::int64_t>(v)); }
  Stmt& Bind(int i, std::string_view v);
  Stmt& Bind(int i, const std::string& v) { return Bind(i, std::string_view(v)); }
  Stmt& Bind(int i, const char* v) { return Bind(i, std::string_view(v)); }
  Stmt& BindBlob(int i, std::string_view v);
  Stmt& BindNull(int i);
  Stmt& BindIdOrNull(int i, std::int64_t id) { return id ? Bind(i, id) : BindNull(i); }

  // Steps; true while a row is available.
  bool Step();
  // Steps a statement that returns no row.
  void Run();
  void Reset();

  std::int64_t Int(int col) const { return sqlite3_column_int64(m_st, col); }
  bool IsNull(int col) const { return sqlite3_column_type(m_st, col) == SQLITE_NULL; }
  std::string Text(int col) const;
  // The text in place: good until the next Step, Reset or the statement's end.
  std::string_view TextView(int col) const;
  std::string Blob(int col) const;
  // The bytes in place: good until the next Step, Reset or the statement's end.
  std::string_view BlobView(int col) const;

 private:
  Db& m_db;
  sqlite3_stmt* m_st = nullptr;
  bool m_cached = false;
};

// A write transaction: BEGIN IMMEDIATE (waiting out other writers within the
// busy timeout), COMMIT with a bounded retry, ROLLBACK when not committed.
class WriteTx {
 public:
  explicit WriteTx(Db& db);
  ~WriteTx();
  void Commit();
  // True when this change is part of an open change set (a savepoint).
  bool InSet() const { return m_savepoint; }

 private:
  Db& m_db;
  bool m_done = false;
  bool m_savepoint = false;
};

// A read transaction (BEGIN DEFERRED): a consistent view across statements.
class ReadTx {
 public:
  explicit ReadTx(Db& db);
  ~ReadTx();

 private:
  Db& m_db;
  bool m_open = false;
};

}  // namespace dadorer::sql
