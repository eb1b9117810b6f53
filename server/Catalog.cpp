#include "Catalog.h"

#include <sqlite3.h>

#include <algorithm>

#include "Network.h"
#include "remote/Crypto.h"
#include "store/LocalRepository.h"
#include "text/Text.h"
#include "text/SafeNames.h"
#include "dadorer/ScmException.h"

namespace corvid::server {
namespace fs = std::filesystem;
using dadorer::remote::ScramVerifier;

namespace {

// A prepared statement that finalises itself.
class Statement {
 public:
  // On failure sqlite3_prepare_v2 leaves st_ null, so nothing needs finalising although the
  // destructor does not run.
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("server catalog: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(st_); }
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go away before Step.
  // Parameters count from 1, while the columns read by Text and Int count from 0.
  Statement& Bind(int i, const std::string& s) {
    sqlite3_bind_text(st_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Blob(int i, const std::string& s) {
    sqlite3_bind_blob(st_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Bind(int i, std::int64_t v) {
    sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  // True means a row is ready to read, false that the statement has finished. Anything else
  // throws, such as a broken constraint or a database still locked after the busy timeout;
  // CommitProject relies on that to roll back.
  bool Step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW)
      return true;
    if (rc == SQLITE_DONE)
      return false;
    throw std::runtime_error(std::string("server catalog: ") + sqlite3_errmsg(db_));
  }
  // The length comes from SQLite and not from a terminating zero, so salts and keys holding zero
  // bytes come back whole. NULL and an empty blob both give a null pointer and so an empty string.
  std::string Text(int i) {
    auto p = reinterpret_cast<const char*>(sqlite3_column_blob(st_, i));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, i)))
             : std::string();
  }
  std::int64_t Int(int i) { return sqlite3_column_int64(st_, i); }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

// Reads by position: the indexes must stay in step with the order of kProjectColumns.
HostedProject ReadProject(Statement& s, const fs::path& root) {
  HostedProject p;
  p.id = s.Int(0);
  p.name = s.Text(1);
  p.fileName = s.Text(2);
  p.path = root / fs::path(s.Text(3));
  p.encrypt = s.Int(4) != 0;
  p.description = s.Text(5);
  return p;
}

constexpr const char* kProjectColumns = "id, name, file_name, path, encrypt, description";

}  // namespace

Catalog::Catalog(const fs::path& root) : root_(root) {
  std::error_code ec;
  fs::create_directories(root_ / "projects", ec);
  if (ec)
    throw std::runtime_error("cannot create the server folder " + root_.string() + ": " +
                             ec.message());
  fs::path file = root_ / "corvid-server.db";
  if (sqlite3_open_v2(file.string().c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the close. A failed open usually
    // still yields a handle that has to be closed; closing a null one does nothing.
    std::string err = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("cannot open the server catalog " + file.string() + ": " + err);
  }
  sqlite3_busy_timeout(db_, 10000);
  Exec("PRAGMA journal_mode=WAL");
  // SQLite leaves foreign keys off unless each connection turns them on. Without this, deleting a
  // project would leave its verifiers behind.
  Exec("PRAGMA foreign_keys=ON");
  Exec("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value BLOB NOT NULL)");
  // NOCASE on the column also governs "name = ?" in the queries below, so "Demo" and "demo" are
  // one project. It folds ASCII letters only.
  Exec(
      "CREATE TABLE IF NOT EXISTS projects(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE "
      "COLLATE NOCASE,"
      " file_name TEXT NOT NULL, path TEXT NOT NULL, encrypt INTEGER NOT NULL DEFAULT 0,"
      " created TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP)");
  Exec(
      "CREATE TABLE IF NOT EXISTS verifiers(project_id INTEGER NOT NULL REFERENCES projects(id) ON "
      "DELETE CASCADE,"
      " user TEXT NOT NULL COLLATE NOCASE, salt BLOB NOT NULL, iterations INTEGER NOT NULL,"
      " stored_key BLOB NOT NULL, server_key BLOB NOT NULL, PRIMARY KEY(project_id, user))");
  // Catalogs written before the listing came from here lack two columns:
  // add them and copy each project's description once.
  bool hasDescription = false, hasCreator = false;
  {
    // Column 1 of table_info is the column's name. The block finalises this statement before the
    // table is altered.
    Statement cols(db_, "PRAGMA table_info(projects)");
    while (cols.Step()) {
      hasDescription |= cols.Text(1) == "description";
      hasCreator |= cols.Text(1) == "creator";
    }
  }
  if (!hasCreator)
    Exec("ALTER TABLE projects ADD COLUMN creator TEXT NOT NULL DEFAULT ''");
  // A new database comes this way too, as the CREATE TABLE above has neither column; it simply has
  // no projects to go through. The column must be added before Projects(), which selects it.
  // Projects() returns a copy and lets go of the mutex, so SetProjectDescription can take it
  // inside the loop.
  if (!hasDescription) {
    Exec("ALTER TABLE projects ADD COLUMN description TEXT NOT NULL DEFAULT ''");
    for (auto& p : Projects()) {
      try {
        auto repo = dadorer::OpenLocalRepository(p.path.string());
        SetProjectDescription(p.id, repo->ReadProject().description);
      } catch (ScmException* e) {
        e->Release();  // listed without a description
      }
    }
  }
  // The secret is made once and kept, so that DecoyVerifier gives the same answers after a
  // restart.
  Statement get(db_, "SELECT value FROM meta WHERE key='decoy-secret'");
  if (get.Step()) {
    secret_ = get.Text(0);
  } else {
    secret_ = dadorer::remote::RandomBytes(32);
    Statement put(db_, "INSERT INTO meta(key, value) VALUES('decoy-secret', ?)");
    put.Blob(1, secret_).Step();
  }
}

Catalog::~Catalog() {
  sqlite3_close(db_);
}

// For statements without parameters or results. The error text is allocated by SQLite, so it is
// copied and then given back with sqlite3_free.
void Catalog::Exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "error";
    sqlite3_free(err);
    throw std::runtime_error("server catalog: " + msg);
  }
}

std::string Catalog::CheckProjectName(const std::string& name) {
  if (name.empty())
    return "A project name may not be empty.";
  if (name.size() > 64)
    return "A project name may have at most 64 characters.";
  if (name.front() == ' ' || name.back() == ' ')
    return "A project name may not begin or end with a blank.";
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f)
      return "A project name may not contain control characters.";
  // Clients make file names of it: it must be one on every system.
  if (std::string why = dadorer::workspace::WhyNotAFileName(name); !why.empty())
    return "The project name \"" + name + "\" cannot be used: " + why + ".";
  return {};
}

std::vector<HostedProject> Catalog::Projects() {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement s(db_,
              (std::string("SELECT ") + kProjectColumns + " FROM projects ORDER BY name").c_str());
  std::vector<HostedProject> out;
  while (s.Step())
    out.push_back(ReadProject(s, root_));
  return out;
}

std::optional<HostedProject> Catalog::FindProject(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement s(db_,
              (std::string("SELECT ") + kProjectColumns + " FROM projects WHERE name = ?").c_str());
  s.Bind(1, name);
  if (!s.Step())
    return std::nullopt;
  return ReadProject(s, root_);
}

// Refuses a bad or taken name early. The mutex is released on return, so the name can still be
// taken afterwards; CommitProject therefore looks again.
void Catalog::CheckNewName(const std::string& name) {
  std::string why = CheckProjectName(name);
  if (!why.empty())
    throw Refusal(why);
  std::lock_guard<std::mutex> lock(mutex_);
  Statement s(db_, "SELECT 1 FROM projects WHERE name = ?");
  s.Bind(1, name);
  if (s.Step())
    throw Refusal("The server already has a project named \"" + name + "\".");
}

fs::path Catalog::NewProjectFolder() {
  static const char* kHex = "0123456789abcdef";
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string random = dadorer::remote::RandomBytes(8), name = "p-";
    for (unsigned char c : random) {
      name += kHex[c >> 4];
      name += kHex[c & 15];
    }
    fs::path folder = root_ / "projects" / name;
    std::error_code ec;
    if (fs::create_directory(folder, ec))
      return folder;
    if (ec)
      throw fs::filesystem_error("cannot make a project folder", folder, ec);
  }
  throw std::runtime_error("cannot make a project folder");
}

HostedProject Catalog::CommitProject(const std::string& name, const std::string& fileName,
                                     bool encrypt, const std::string& description,
                                     const std::string& creator, const fs::path& path,
                                     const std::string& user, const ScramVerifier& v) {
  // Stored with forward slashes on every platform, which RemoveOrphanFolders counts on when it
  // compares folders.
  std::string rel = fs::relative(path, root_).generic_string();
  std::lock_guard<std::mutex> lock(mutex_);
  // IMMEDIATE takes the write lock at once, so no other connection can add the same name between
  // the check and the insert.
  Exec("BEGIN IMMEDIATE");
  try {
    {
      Statement s(db_, "SELECT 1 FROM projects WHERE name = ?");
      s.Bind(1, name);
      if (s.Step())
        throw Refusal("The server already has a project named \"" + name + "\".");
    }
    Statement s(db_,
                "INSERT INTO projects(name, file_name, path, encrypt, description, creator)"
                " VALUES(?, ?, ?, ?, ?, ?)");
    s.Bind(1, name)
        .Bind(2, fileName)
        .Bind(3, rel)
        .Bind(4, static_cast<std::int64_t>(encrypt ? 1 : 0))
        .Bind(5, description)
        .Bind(6, creator)
        .Step();
    // id is the table's rowid, so this is the new project's id. It must be read before the next
    // insert on this connection changes it.
    std::int64_t id = sqlite3_last_insert_rowid(db_);
    Statement w(db_,
                "INSERT OR REPLACE INTO verifiers(project_id, user, salt, iterations, stored_key, "
                "server_key)"
                " VALUES(?, ?, ?, ?, ?, ?)");
    w.Bind(1, id)
        .Bind(2, dadorer::text::FoldKey(user))
        .Blob(3, v.salt)
        .Bind(4, static_cast<std::int64_t>(v.iterations))
        .Blob(5, v.storedKey)
        .Blob(6, v.serverKey)
        .Step();
    Exec("COMMIT");
    HostedProject p;
    p.id = id;
    p.name = name;
    p.fileName = fileName;
    p.path = root_ / rel;
    p.encrypt = encrypt;
    p.description = description;
    return p;
  } catch (...) {
    // The statements were finalised as the try block unwound. Exec is not used, because its own
    // exception would replace the one being passed on if the rollback failed.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// The verifiers go with the row through the cascade. The folder on disk stays until
// RemoveOrphanFolders finds it without a row.
void Catalog::RemoveProject(std::int64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement s(db_, "DELETE FROM projects WHERE id = ?");
  s.Bind(1, id).Step();
}

// Removes project folders that no row refers to. One just made by NewProjectFolder has no row yet
// either, so only folders last written longer ago than age go: with an hour, one written ten
// minutes ago stays. The catalog names a path directly inside the folder, hence parent_path().
void Catalog::RemoveOrphanFolders(std::chrono::seconds age) {
  std::vector<std::string> used;
  for (auto& p : Projects())
    used.push_back(fs::relative(p.path.parent_path(), root_).generic_string());
  std::error_code ec;
  auto now = fs::file_time_type::clock::now();
  for (auto& entry : fs::directory_iterator(root_ / "projects", ec)) {
    std::string name = entry.path().filename().string();
    std::string rel = "projects/" + name;
    // Anything not named like the folders made by NewProjectFolder is left alone.
    if (name.rfind("p-", 0) != 0 || std::find(used.begin(), used.end(), rel) != used.end())
      continue;
    std::error_code e2;
    auto written = fs::last_write_time(entry.path(), e2);
    // A folder whose time cannot be read is kept.
    if (!e2 && now - written > age)
      fs::remove_all(entry.path(), e2);
  }
}

void Catalog::SetProjectDescription(std::int64_t id, const std::string& description) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement s(db_, "UPDATE projects SET description = ? WHERE id = ?");
  s.Bind(1, description).Bind(2, id).Step();
}

// Unlike project names, the creator is compared exactly, case included. Projects from before the
// column was added have an empty creator.
std::int64_t Catalog::ProjectsCreatedBy(const std::string& creator) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement s(db_, "SELECT count(*) FROM projects WHERE creator = ?");
  s.Bind(1, creator);
  return s.Step() ? s.Int(0) : 0;
}

std::int64_t Catalog::ProjectsCreatedIn(const std::string& network) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement s(db_, "SELECT creator, count(*) FROM projects WHERE creator <> '' GROUP BY creator");
  std::int64_t n = 0;
  while (s.Step())
    if (NetworkOf(s.Text(0)) == network)
      n += s.Int(1);
  return n;
}

void Catalog::SetProjectEncrypt(std::int64_t id, bool encrypt) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement s(db_, "UPDATE projects SET encrypt = ? WHERE id = ?");
  s.Bind(1, static_cast<std::int64_t>(encrypt ? 1 : 0)).Bind(2, id).Step();
}

// Folds the user name just as the writing methods do; a different folding here would miss rows
// that exist.
std::optional<ScramVerifier> Catalog::FindVerifier(std::int64_t project, const std::string& user) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement s(db_,
              "SELECT salt, iterations, stored_key, server_key FROM verifiers WHERE project_id = ? "
              "AND user = ?");
  s.Bind(1, project).Bind(2, dadorer::text::FoldKey(user));
  if (!s.Step())
    return std::nullopt;
  ScramVerifier v;
  v.salt = s.Text(0);
  v.iterations = static_cast<unsigned>(s.Int(1));
  v.storedKey = s.Text(2);
  v.serverKey = s.Text(3);
  return v;
}

// The primary key is project and user, so a second call replaces the earlier verifier. With
// foreign keys on, a project id that has no row makes Step throw.
void Catalog::SetVerifier(std::int64_t project, const std::string& user, const ScramVerifier& v) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement s(
      db_,
      "INSERT OR REPLACE INTO verifiers(project_id, user, salt, iterations, stored_key, server_key)"
      " VALUES(?, ?, ?, ?, ?, ?)");
  s.Bind(1, project)
      .Bind(2, dadorer::text::FoldKey(user))
      .Blob(3, v.salt)
      .Bind(4, static_cast<std::int64_t>(v.iterations))
      .Blob(5, v.storedKey)
      .Blob(6, v.serverKey)
      .Step();
}

void Catalog::RemoveVerifier(std::int64_t project, const std::string& user) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement s(db_, "DELETE FROM verifiers WHERE project_id = ? AND user = ?");
  s.Bind(1, project).Bind(2, dadorer::text::FoldKey(user)).Step();
}

// Makes a verifier for a user who has none, from the secret and the names alone, so the same
// question gets the same salt each time. No password enters into it. It reads secret_ but not the
// database, and takes no lock.
ScramVerifier Catalog::DecoyVerifier(const std::string& project, const std::string& user) {
  using namespace dadorer::remote;
  std::string lower = dadorer::text::FoldKey(user);
  // The zero byte keeps the two names apart: "ab" with "c" and "a" with "bc" would otherwise give
  // the same seed.
  std::string seed = HmacSha256(secret_, project + '\0' + lower);
  ScramVerifier v;
  // The salt is the first 16 of the seed's 32 bytes; the two keys are derived from the whole seed
  // under different labels, so they differ from each other.
  v.salt = seed.substr(0, 16);
  v.iterations = kDefaultScramIterations;
  v.storedKey = HmacSha256(seed, "stored");
  v.serverKey = HmacSha256(seed, "server");
  return v;
}

}  // namespace corvid::server
