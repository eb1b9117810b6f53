#include "workspace/WorkspaceRecord.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "dadorer/ScmException.h"
#include "dadorer/ScmTesting.h"
#include "fs/Fs.h"
#include "store/Sqlite.h"
#include "text/Text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace dadorer::testing {
namespace {
std::string& Override() {
  static std::string folder;
  return folder;
}
}  // namespace
void SetWorkspaceRecordFolder(const std::string& folder) {
  Override() = folder;
}
std::string WorkspaceRecordFolder() {
  return Override();
}
}  // namespace dadorer::testing

namespace dadorer::workspace {

namespace {
constexpr const char* kMagic = "corvid-workspace-4";
// Entries waiting for a write beyond this many are written at once.
constexpr std::size_t kBatch = 512;

const char* const kSchema = R"SQL(
-- What the key names the record's format by.
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
-- One row per working file known to a project user on this machine.
CREATE TABLE files(
  project TEXT NOT NULL,      -- the project's locator (file path or server name), folded
  user TEXT NOT NULL,         -- the project user, folded
  path TEXT NOT NULL,         -- the working file's full path, folded
  base_number INTEGER NOT NULL,  -- the revision the working file came from; 0 unknown
  base_hash TEXT NOT NULL,    -- that revision's SHA-256 (used only if the project agrees)
  next_number INTEGER NOT NULL,  -- the revision a check-in in flight would make; 0 none
  next_hash TEXT NOT NULL,    -- its SHA-256 (the base once the project holds it)
  hash TEXT NOT NULL,         -- SHA-256 of the normalised content when hashed; '' none
  size INTEGER NOT NULL,      -- the file's size, time stamps and identity then
  mtime_ns INTEGER NOT NULL,
  ctime_ns INTEGER NOT NULL,
  inode INTEGER NOT NULL,
  recorded_ns INTEGER NOT NULL,  -- when it was hashed (stamps must be a tick older)
  row_check TEXT NOT NULL,    -- a digest of the fields above: a row that fails it is ignored
  PRIMARY KEY(project, user, path)) WITHOUT ROWID;
)SQL";

// FNV-1a, 64 bits, over every field: a guard against rows that are not as
// written, cheap enough for every row of a large working folder at each start.
struct Fnv {
  std::uint64_t h = 1469598103934665603ull;
  void Add(std::string_view s) {
    for (unsigned char c : s)
      h = (h ^ c) * 1099511628211ull;
    h = (h ^ 0xFF) * 1099511628211ull;  // a field's end
  }
  void Add(std::int64_t v) {
    for (int i = 0; i < 8; ++i)
      h = (h ^ static_cast<unsigned char>(static_cast<std::uint64_t>(v) >> (8 * i))) *
          1099511628211ull;
  }
};

std::string RowCheck(const std::string& project, const std::string& user, const std::string& path,
                     const RecordEntry& e) {
  Fnv f;
  f.Add(project);
  f.Add(user);
  f.Add(path);
  f.Add(std::int64_t{e.baseNumber});
  f.Add(e.baseHash);
  f.Add(std::int64_t{e.nextNumber});
  f.Add(e.nextHash);
  f.Add(e.cache.valid ? std::string_view(e.cache.hash) : std::string_view());
  f.Add(static_cast<std::int64_t>(e.cache.st.size));
  f.Add(e.cache.st.mtimeNs);
  f.Add(e.cache.st.ctimeNs);
  f.Add(static_cast<std::int64_t>(e.cache.st.inode));
  f.Add(e.cache.recordedNs);
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(f.h));
  return buf;
}

#ifdef _WIN32
std::string LocalAppData() {
  wchar_t buf[MAX_PATH + 1];
  DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buf, MAX_PATH);
  if (n == 0 || n > MAX_PATH)
    return {};
  int len = WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), out.data(), len, nullptr, nullptr);
  return out;
}
#endif
}  // namespace

std::string RecordFolder() {
  std::string o = testing::WorkspaceRecordFolder();
  if (!o.empty())
    return text::WithTrailingSeparator(o);
#ifdef _WIN32
  std::string base = LocalAppData();
  if (base.empty())
    return {};
  return text::WithTrailingSeparator(base) + "Corvid\\";
#else
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && *state == '/')
    return text::WithTrailingSeparator(state) + "corvid/";
  const char* home = std::getenv("HOME");
  if (!home || *home != '/')
    return {};
  return text::WithTrailingSeparator(home) + ".local/state/corvid/";
#endif
}

WorkspaceRecord::WorkspaceRecord(const std::string& folder, const std::string& projectKey,
                                 const std::string& user)
    : m_project(text::FoldKey(projectKey)), m_user(text::FoldKey(user)) {
  if (folder.empty())
    return;
  m_file = folder + "workspace.db";
  try {
    fs::MakeDirs(folder);
    Open();
  } catch (ScmException* e) {
    e->Release();
    m_db.reset();
  }
}

WorkspaceRecord::~WorkspaceRecord() {
  try {
    Flush();
  } catch (ScmException* e) {
    e->Release();
  }
}

void WorkspaceRecord::Open() {
  // A record that does not open cleanly, fails its check or is not ours is
  // removed and made again: it is only a cache.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      bool fresh = !fs::Exists(m_file);
      m_db = std::make_unique<sql::Db>(m_file, true, false);
      m_db->Exec("PRAGMA journal_mode = WAL");
      m_db->Exec("PRAGMA synchronous = OFF");
      if (fresh) {
        sql::WriteTx tx(*m_db);
        m_db->Exec(kSchema);
        sql::Stmt(*m_db, "INSERT INTO meta(key, value) VALUES('magic', ?)").Bind(1, kMagic).Run();
        tx.Commit();
        return;
      }
      // Damage in the file shows as an error when the rows are read (the
      // record is made again then) or as rows failing their check.
      sql::Stmt magic(*m_db, "SELECT value FROM meta WHERE key = 'magic'");
      if (!magic.Step() || magic.Text(0) != kMagic)
        throw "not a record";
      return;
    } catch (ScmException* e) {
      e->Release();
    } catch (const char*) {
    }
    m_db.reset();
    m_rebuilt = true;
    fs::RemoveFile(m_file);
    fs::RemoveFile(m_file + "-wal");
    fs::RemoveFile(m_file + "-shm");
  }
}

void WorkspaceRecord::Load() {
  m_loaded = true;
  if (!m_db)
    return;
  try {
    sql::Stmt st(*m_db,
                 "SELECT path, base_number, base_hash, hash, size, mtime_ns, ctime_ns, inode, "
                 "recorded_ns, row_check, next_number, next_hash FROM files "
                 "WHERE project = ? AND user = ?");
    st.Bind(1, m_project).Bind(2, m_user);
    while (st.Step()) {
      RecordEntry e;
      std::string path = st.Text(0);
      e.baseNumber = static_cast<int>(st.Int(1));
      e.baseHash = st.Text(2);
      std::string hash = st.Text(3);
      e.cache.valid = !hash.empty();
      e.cache.hash = hash;
      e.cache.st.exists = true;
      e.cache.st.size = static_cast<std::uint64_t>(st.Int(4));
      e.cache.st.mtimeNs = st.Int(5);
      e.cache.st.ctimeNs = st.Int(6);
      e.cache.st.inode = static_cast<std::uint64_t>(st.Int(7));
      e.cache.recordedNs = st.Int(8);
      e.nextNumber = static_cast<int>(st.Int(10));
      e.nextHash = st.Text(11);
      if (st.Text(9) != RowCheck(m_project, m_user, path, e))
        continue;  // not as written: trust none of it
      m_entries.emplace(std::move(path), std::move(e));
    }
  } catch (ScmException* e) {
    // Damaged under our feet: forget it all; it is made again next run.
    e->Release();
    m_entries.clear();
    m_db.reset();
    m_rebuilt = true;
    fs::RemoveFile(m_file);
  }
}

const RecordEntry* WorkspaceRecord::Find(const std::string& path) {
  if (!m_loaded)
    Load();
  auto it = m_entries.find(text::FoldKey(path));
  return it == m_entries.end() ? nullptr : &it->second;
}

void WorkspaceRecord::Put(const std::string& path, const RecordEntry& entry) {
  if (!m_loaded)
    Load();
  std::string key = text::FoldKey(path);
  m_entries[key] = entry;
  if (!m_db)
    return;
  m_pending[key] = entry;
  if (m_pending.size() >= kBatch)
    Flush();
}

void WorkspaceRecord::Flush() {
  if (!m_db || m_pending.empty())
    return;
  try {
    sql::WriteTx tx(*m_db);
    for (auto& [path, e] : m_pending) {
      bool valid = e.cache.valid && e.cache.st.exists;
      RecordEntry w = e;
      if (!valid) {
        w.cache = StatCache{};
      }
      sql::Stmt(*m_db,
                "INSERT OR REPLACE INTO files(project, user, path, base_number, base_hash, hash, "
                "size, mtime_ns, ctime_ns, inode, recorded_ns, row_check, next_number, next_hash) "
                "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
          .Bind(1, m_project)
          .Bind(2, m_user)
          .Bind(3, path)
          .Bind(4, w.baseNumber)
          .Bind(5, w.baseHash)
          .Bind(6, valid ? w.cache.hash : std::string())
          .Bind(7, w.cache.st.size)
          .Bind(8, w.cache.st.mtimeNs)
          .Bind(9, w.cache.st.ctimeNs)
          .Bind(10, w.cache.st.inode)
          .Bind(11, w.cache.recordedNs)
          .Bind(12, RowCheck(m_project, m_user, path, w))
          .Bind(13, w.nextNumber)
          .Bind(14, w.nextHash)
          .Run();
    }
    tx.Commit();
  } catch (ScmException* e) {
    // A record that cannot be written is not kept: it is made again by the
    // next process.
    e->Release();
    m_db.reset();
    fs::RemoveFile(m_file);
    fs::RemoveFile(m_file + "-wal");
    fs::RemoveFile(m_file + "-shm");
  }
  m_pending.clear();
}

}  // namespace dadorer::workspace
