#include "workspace/WorkspaceRecord.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "dadorer/ScmException.h"
#include "dadorer/ScmTesting.h"
#include "fs/Fs.h"
#include "store/Sqlite.h"
#include "text/Text.h"
#include "workspace/Packing.h"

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
using pack::GetHash;
using pack::GetInt;
using pack::PutHash;
using pack::PutInt;

constexpr const char* kMagic = "corvid-workspace-6";
// Entries kept beyond this many since the last write are written at once.
constexpr std::size_t kBatch = 512;
// A working folder's files are kept in parts of consecutive names, each of
// at most this many: a change rewrites one part (whatever the folder's
// size), a start reads a few rows per folder, and a walk over a folder's
// files in name order reads each part's bytes from first to last.
constexpr std::size_t kPartMost = 128;

const char* const kSchema = R"SQL(
-- What the key names the record's format by.
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
-- The working files known to a project user on this machine, one row per
-- part of a working folder.
CREATE TABLE parts(
  project TEXT NOT NULL,   -- the project's locator (file path or server name), folded
  user TEXT NOT NULL,      -- the project user, folded
  folder TEXT NOT NULL,    -- the working folder's full path, folded, with its final separator
  part INTEGER NOT NULL,   -- the part's number within the folder (no order: its entries
                           -- tell where it goes; parts never share a name)
  entries BLOB NOT NULL,   -- the part's files in folded-name order, packed as PackEntry
                           -- lays them out: name, base, check-in in flight, stamps, hashes
  row_check INTEGER NOT NULL,  -- a digest of the fields above: a row that fails it is ignored
  PRIMARY KEY(project, user, folder, part)) WITHOUT ROWID;
)SQL";

// Records made before these tables existed get them when lists are first
// kept.
const char* const kFileListTables = R"SQL(
-- Each project's live files as a newly opened project last read them, so
-- that the next process to open the project in the same state takes them
-- from here instead of reading the project's file table. The state is named
-- by the project's newest change: its serial and its random stamp. Lists of
-- one state only are kept per project, all written in one transaction.
CREATE TABLE IF NOT EXISTS file_list_heads(
  project TEXT PRIMARY KEY,  -- the project's locator (file path or server name), folded
  serial INTEGER NOT NULL,   -- the newest change's serial when the lists were read
  stamp INTEGER NOT NULL,    -- and its stamp: the lists are used only while both are the newest's
  lists BLOB NOT NULL,       -- per subproject that had files: u64 id, u32 number of parts,
                             -- u32 number of files; a subproject not named had none
  row_check INTEGER NOT NULL);  -- a digest of the fields above: a row that fails it is ignored
CREATE TABLE IF NOT EXISTS file_lists(
  project TEXT NOT NULL,
  subproject INTEGER NOT NULL,  -- the subproject's id in the project
  part INTEGER NOT NULL,        -- 0, 1, ... : its files in parts of consecutive names
  serial INTEGER NOT NULL,      -- as in file_list_heads
  stamp INTEGER NOT NULL,
  records BLOB NOT NULL,        -- the part's files' records, as the project library packs them
  row_check INTEGER NOT NULL,   -- a digest of the fields above: a row that fails it is ignored
  PRIMARY KEY(project, subproject, part));
)SQL";

// Records made before this table existed get it when a folder is first
// allowed.
const char* const kAllowedFoldersTable = R"SQL(
-- Folders outside a project's working folder that the user answered Yes for
-- (or named on the command line): the project may write working files in
-- them and the folders below them.
CREATE TABLE IF NOT EXISTS allowed_folders(
  project TEXT NOT NULL,  -- the project's locator (file path or server name), folded
  user TEXT NOT NULL,     -- the project user, folded
  folder TEXT NOT NULL,   -- the folder's full path, folded, with its final separator
  PRIMARY KEY(project, user, folder)) WITHOUT ROWID;
)SQL";

// A 64-bit digest over every field, eight bytes at a step: a guard against
// rows that are not as written, cheap enough for every row of a large
// working folder at each start.
struct RowDigest {
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  void Mix(std::uint64_t v) {
    h ^= v;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  void Add(std::string_view s) {
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
      std::uint64_t v;
      std::memcpy(&v, s.data() + i, 8);
      Mix(v);
    }
    std::uint64_t tail = 0;
    if (i < s.size())
      std::memcpy(&tail, s.data() + i, s.size() - i);
    Mix(tail);
    Mix(s.size());  // a field's end
  }
  void Add(std::int64_t v) { Mix(static_cast<std::uint64_t>(v)); }
};

// A row's check: the digest of its fields, in order.
template <class... Field>
std::int64_t CheckOf(const Field&... fields) {
  RowDigest d;
  (d.Add(fields), ...);
  return static_cast<std::int64_t>(d.h);
}

std::int64_t RowCheck(std::string_view project, std::string_view user, std::string_view folder,
                      std::int64_t part, std::string_view entries) {
  return CheckOf(project, user, folder, part, entries);
}

std::int64_t HeadCheck(std::string_view project, std::int64_t serial, std::int64_t stamp,
                       std::string_view lists) {
  return CheckOf(project, serial, stamp, lists);
}

std::int64_t ListCheck(std::string_view project, std::int64_t subproject, std::int64_t part,
                       std::int64_t serial, std::int64_t stamp, std::string_view records) {
  return CheckOf(project, subproject, part, serial, stamp, records);
}

// ---- one entry, packed ----
// Little-endian throughout:
//   u16 name length, the folded name;
//   i32 base number, i32 next number;
//   u64 size, i64 mtime_ns, i64 ctime_ns, u64 inode, i64 recorded_ns (all 0 when no hash);
//   three hashes (the working file's, the base's, the one in flight), each a
//   kind byte: 0 none, 1 SHA-256 as 32 bytes (lower-case hex in memory),
//   2 a text of another form as u16 length and bytes.
constexpr std::size_t kFixed = 4 + 4 + 5 * 8;

void PackEntry(std::string& out, std::string_view name, const RecordEntry& e) {
  // A stat cache without a hash keeps nothing of its stamps.
  bool valid = e.cache.valid && e.cache.st.exists;
  PutInt(out, name.size(), 2);
  out.append(name);
  PutInt(out, static_cast<std::uint32_t>(e.baseNumber), 4);
  PutInt(out, static_cast<std::uint32_t>(e.nextNumber), 4);
  PutInt(out, valid ? e.cache.st.size : 0, 8);
  PutInt(out, valid ? static_cast<std::uint64_t>(e.cache.st.mtimeNs) : 0, 8);
  PutInt(out, valid ? static_cast<std::uint64_t>(e.cache.st.ctimeNs) : 0, 8);
  PutInt(out, valid ? e.cache.st.inode : 0, 8);
  PutInt(out, valid ? static_cast<std::uint64_t>(e.cache.recordedNs) : 0, 8);
  // A hash text too long to pack is kept as none (a cache: it is made again).
  for (const text::HexHash* h : {valid ? &e.cache.hash : nullptr, &e.baseHash, &e.nextHash})
    if (!h || !PutHash(out, *h))
      out.push_back(0);
}

// Reads the entry at `p`: its length (0 when cut short), and its fields
// into `e` when given.
std::size_t UnpackEntry(const char* begin, const char* end, RecordEntry* e) {
  const char* p = begin;
  if (end - p < 2)
    return 0;
  std::size_t nameLen = GetInt(p, 2);
  p += 2;
  if (static_cast<std::size_t>(end - p) < nameLen + kFixed)
    return 0;
  p += nameLen;
  if (e) {
    e->baseNumber = static_cast<std::int32_t>(GetInt(p, 4));
    e->nextNumber = static_cast<std::int32_t>(GetInt(p + 4, 4));
    e->cache.st = fs::FileStat{};
    e->cache.st.exists = true;
    e->cache.st.size = GetInt(p + 8, 8);
    e->cache.st.mtimeNs = static_cast<std::int64_t>(GetInt(p + 16, 8));
    e->cache.st.ctimeNs = static_cast<std::int64_t>(GetInt(p + 24, 8));
    e->cache.st.inode = GetInt(p + 32, 8);
    e->cache.recordedNs = static_cast<std::int64_t>(GetInt(p + 40, 8));
  }
  p += kFixed;
  if (!GetHash(p, end, e ? &e->cache.hash : nullptr) ||
      !GetHash(p, end, e ? &e->baseHash : nullptr) || !GetHash(p, end, e ? &e->nextHash : nullptr))
    return 0;
  if (e)
    e->cache.valid = !e->cache.hash.empty();
  return static_cast<std::size_t>(p - begin);
}
}  // namespace

// The entries of one working folder, in parts of consecutive names (in
// name order): per part, the packed bytes and where each entry is in them.
// An entry kept again is packed anew at the end of its part's bytes; a
// write packs the part afresh.
struct WorkspaceRecord::Folder {
  struct Slot {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
    bool taken = false;
  };
  struct Part {
    std::int64_t number = 0;
    std::string bytes;
    std::vector<Slot> slots;
    bool dirty = false;
    std::string_view NameOf(const Slot& s) const {
      return std::string_view(bytes.data() + s.at + 2, GetInt(bytes.data() + s.at, 2));
    }
    std::string_view First() const { return NameOf(slots.front()); }
    std::string_view Last() const { return NameOf(slots.back()); }
    // The first slot whose name is not before `name`.
    std::vector<Slot>::iterator Find(std::string_view name) {
      return std::lower_bound(slots.begin(), slots.end(), name,
                              [&](const Slot& s, std::string_view n) { return NameOf(s) < n; });
    }
    // Reads packed entries; false when they are not well formed or not in
    // order (the row is then ignored).
    bool Read(std::string_view data) {
      bytes.assign(data);
      slots.clear();
      const char* begin = bytes.data();
      const char* end = begin + bytes.size();
      for (const char* p = begin; p < end;) {
        std::size_t n = UnpackEntry(p, end, nullptr);
        if (n == 0)
          return false;
        Slot s{static_cast<std::uint32_t>(p - begin), static_cast<std::uint32_t>(n), false};
        if (!slots.empty() && !(NameOf(slots.back()) < NameOf(s)))
          return false;
        slots.push_back(s);
        p += n;
      }
      return !slots.empty();
    }
    // The entries [from, end) packed afresh, without what was replaced.
    std::string Packed(std::size_t from = 0) const {
      std::string out;
      for (std::size_t i = from; i < slots.size(); ++i)
        out.append(bytes, slots[i].at, slots[i].size);
      return out;
    }
    void Repack() {
      std::string out;
      out.reserve(bytes.size());
      for (Slot& s : slots) {
        std::uint32_t at = static_cast<std::uint32_t>(out.size());
        out.append(bytes, s.at, s.size);
        s.at = at;
      }
      bytes = std::move(out);
    }
  };
  std::vector<Part> parts;  // in name order
  std::int64_t nextNumber = 0;
  // Parts read whose names overlapped (never written so): the folder's rows
  // are all written again.
  bool rewrite = false;
  // Where the last entry was found: a walk in name order asks for the next.
  std::size_t lastPart = 0, lastSlot = 0;
  bool haveLast = false;

  // The part that holds `name` or would: the last whose first name is not
  // after it (the first part when none).
  std::size_t PartFor(std::string_view name) const {
    auto it = std::upper_bound(parts.begin(), parts.end(), name,
                               [](std::string_view n, const Part& p) { return n < p.First(); });
    return it == parts.begin() ? 0 : static_cast<std::size_t>(it - parts.begin()) - 1;
  }
  // After reading: parts in name order; overlapping ones dropped.
  void Order() {
    std::sort(parts.begin(), parts.end(),
              [](const Part& a, const Part& b) { return a.First() < b.First(); });
    std::vector<Part> kept;
    kept.reserve(parts.size());
    for (Part& p : parts) {
      nextNumber = std::max(nextNumber, p.number + 1);
      if (!kept.empty() && !(kept.back().Last() < p.First())) {
        rewrite = true;
        continue;
      }
      kept.push_back(std::move(p));
    }
    parts = std::move(kept);
  }
};

namespace {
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

namespace {
// The record with its log and the log's index (kept beside it between runs).
void RemoveFiles(const std::string& file) {
  fs::RemoveFile(file);
  fs::RemoveFile(file + "-wal");
  fs::RemoveFile(file + "-shm");
}
}  // namespace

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
      // The log and its index stay beside the record when it closes (each
      // process would otherwise make both files at open and remove them at
      // close), the log emptied once written back.
      int persist = 1;
      sqlite3_file_control(m_db->handle(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
      m_db->Exec("PRAGMA journal_mode = WAL");
      m_db->Exec("PRAGMA journal_size_limit = 0");
      m_db->Exec("PRAGMA synchronous = OFF");
      // Read, not mapped: every page of a mapping that a start reads stays in
      // the process's memory until it ends, and the record of a large
      // project is as large as its lists (at 50,000 files the mapping was a
      // quarter of a status's memory, and no faster than reading).
      m_db->Exec("PRAGMA mmap_size = 0");
      // Each row is read once (a start reads a range of the key from first
      // to last) and kept unpacked in memory: a page cache of its own would
      // hold a second copy of a large record's pages.
      m_db->Exec("PRAGMA cache_size = -256");
      if (fresh) {
        sql::WriteTx tx(*m_db);
        m_db->Exec(kSchema);
        m_db->Exec(kFileListTables);
        m_db->Exec(kAllowedFoldersTable);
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
    RemoveFiles(m_file);
  }
}

void WorkspaceRecord::Cover(const std::string& folder) {
  if (m_loaded)
    return;
  for (const std::string& below : m_loadedBelow)
    if (folder.compare(0, below.size(), below) == 0)
      return;
  // A walk asks for the folders of one tree: the first folder asked for
  // brings its whole subtree, in one read, so that a look at one folder
  // reads that folder's rows and the folders below it, not the project's.
  // Asked for many trees side by side, the record reads all at once.
  if (m_loadedBelow.size() >= kTreesLoadedApart) {
    Load({});
    return;
  }
  m_loadedBelow.push_back(folder);
  Load(folder);
}

void WorkspaceRecord::Load(const std::string& below) {
  if (below.empty())
    m_loaded = true;
  if (!m_db)
    return;
  try {
    // The folders' keys whose start is `below`: from it up to it and a byte
    // that no UTF-8 text holds.
    sql::Stmt st(
        *m_db,
        "SELECT folder, part, entries, row_check FROM parts WHERE project = ? AND user = ? "
        "AND folder >= ? AND folder < ? ORDER BY folder");
    st.Bind(1, m_project).Bind(2, m_user).Bind(3, below).Bind(4, below + "\xFF");
    Folder* f = nullptr;   // the folder the rows read are for; null: skipped
    bool started = false;  // whether folderKey names the folder of the last row
    std::string folderKey;
    while (st.Step()) {
      std::string_view folder = st.TextView(0);
      if (!started || folder != folderKey) {
        if (f)
          f->Order();
        f = nullptr;
        started = true;
        folderKey.assign(folder);
        auto& slot = m_folders[folderKey];
        if (slot)
          continue;  // read before, and perhaps changed since: kept as it is
        slot = std::make_unique<Folder>();
        f = slot.get();
      }
      if (!f)
        continue;
      std::int64_t number = st.Int(1);
      std::string_view entries = st.BlobView(2);
      if (st.Int(3) != RowCheck(m_project, m_user, folder, number, entries))
        continue;  // not as written: trust none of it (a new part may take its number)
      Folder::Part p;
      p.number = number;
      if (p.Read(entries))
        f->parts.push_back(std::move(p));
      else
        f->rewrite = true;
    }
    if (f)
      f->Order();
  } catch (ScmException* e) {
    // Damaged under our feet: forget it all; it is made again next run.
    e->Release();
    m_folders.clear();
    m_db.reset();
    m_rebuilt = true;
    RemoveFiles(m_file);
  }
  m_lastFolder = nullptr;
}

WorkspaceRecord::Folder* WorkspaceRecord::FolderOf(std::string_view path, bool make) {
  // The folder as given is folded once for a walk over its files: only the
  // names are folded after that.
  std::size_t sep = path.size();
  while (sep > 0 && !text::IsSeparator(path[sep - 1]))
    --sep;
  std::string_view raw(path.data(), sep);
  if (m_lastFolder && raw == m_lastRawFolder) {
    text::FoldKeyInto(std::string_view(path).substr(sep), m_key);
    return m_lastFolder;
  }
  text::FoldKeyInto(raw, m_key);
  Cover(m_key);
  auto it = m_folders.find(m_key);
  if (it == m_folders.end()) {
    if (!make)
      return nullptr;
    it = m_folders.emplace(m_key, std::make_unique<Folder>()).first;
  }
  m_lastFolder = it->second.get();
  m_lastRawFolder.assign(raw);
  text::FoldKeyInto(std::string_view(path).substr(sep), m_key);
  return m_lastFolder;
}

bool WorkspaceRecord::Take(std::string_view path, RecordEntry& out) {
  return Look(path, out, true);
}

bool WorkspaceRecord::Peek(std::string_view path, RecordEntry& out) {
  return Look(path, out, false);
}

bool WorkspaceRecord::Look(std::string_view path, RecordEntry& out, bool take) {
  Folder* f = FolderOf(path, false);
  if (!f || f->parts.empty())
    return false;
  const std::string_view name = m_key;
  std::size_t pi = 0, si = 0;
  bool found = false;
  if (f->haveLast) {
    // The next one in name order, in this part or first of the next.
    pi = f->lastPart;
    si = f->lastSlot + 1;
    if (si == f->parts[pi].slots.size() && pi + 1 < f->parts.size()) {
      ++pi;
      si = 0;
    }
    found = si < f->parts[pi].slots.size() && f->parts[pi].NameOf(f->parts[pi].slots[si]) == name;
  }
  if (!found) {
    pi = f->PartFor(name);
    Folder::Part& p = f->parts[pi];
    auto it = p.Find(name);
    if (it == p.slots.end() || p.NameOf(*it) != name)
      return false;
    si = static_cast<std::size_t>(it - p.slots.begin());
  }
  Folder::Part& p = f->parts[pi];
  Folder::Slot& s = p.slots[si];
  f->lastPart = pi;
  f->lastSlot = si;
  f->haveLast = true;
  if (s.taken)
    return false;
  const char* at = p.bytes.data() + s.at;
  if (UnpackEntry(at, at + s.size, &out) == 0)
    return false;
  s.taken = take;
  return true;
}

void WorkspaceRecord::Put(const std::string& path, const RecordEntry& entry) {
  Folder* f = FolderOf(path, true);
  const std::string_view name = m_key;
  if (name.size() > 0xFFFF)
    return;  // no such name on any file system: nothing to keep
  f->haveLast = false;
  Folder::Slot s;
  if (f->parts.empty()) {
    f->parts.emplace_back();
    f->parts.back().number = f->nextNumber++;
  }
  std::size_t pi = f->parts.size() == 1 ? 0 : f->PartFor(name);
  Folder::Part& p = f->parts[pi];
  auto it = p.Find(name);
  s.at = static_cast<std::uint32_t>(p.bytes.size());
  PackEntry(p.bytes, name, entry);
  s.size = static_cast<std::uint32_t>(p.bytes.size() - s.at);
  if (it != p.slots.end() && p.NameOf(*it) == name)
    *it = s;
  else
    p.slots.insert(it, s);
  p.dirty = true;
  if (p.slots.size() > kPartMost) {
    // Split in two: the second half becomes a part of its own.
    std::size_t half = p.slots.size() / 2;
    Folder::Part next;
    next.number = f->nextNumber++;
    next.Read(p.Packed(half));
    next.dirty = true;
    p.slots.resize(half);
    f->parts.insert(f->parts.begin() + static_cast<std::ptrdiff_t>(pi) + 1, std::move(next));
  }
  if (++m_pending >= kBatch)
    Flush();
}

bool WorkspaceRecord::Flush() {
  if (m_pending == 0)
    return m_writeError.empty();
  m_pending = 0;
  bool write = m_db != nullptr;
  try {
    std::optional<sql::WriteTx> tx;
    if (write)
      tx.emplace(*m_db);
    for (auto& [folder, f] : m_folders) {
      if (f->rewrite && write) {
        sql::Stmt(*m_db, "DELETE FROM parts WHERE project = ? AND user = ? AND folder = ?")
            .Bind(1, m_project)
            .Bind(2, m_user)
            .Bind(3, folder)
            .Run();
      }
      for (Folder::Part& p : f->parts) {
        if (!p.dirty && !f->rewrite)
          continue;
        p.dirty = false;
        p.Repack();
        if (write)
          WritePart(folder, p.number, p.bytes);
      }
      f->rewrite = false;
    }
    if (tx)
      tx->Commit();
    m_writeError.clear();
    return true;
  } catch (ScmException* e) {
    long rc = e->Detail() & 0xFF;
    std::string why = rc == SQLITE_FULL ? std::string("the disk is full") : e->ErrorString();
    e->Release();
    if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB) {
      // Damaged under our feet: it is made again by the next process.
      m_db.reset();
      RemoveFiles(m_file);
    } else {
      // Not written this time (the transaction rolled back, the file is as
      // it was): everything kept since is written again at the next flush,
      // once there is room.
      for (auto& [folder, f] : m_folders)
        f->rewrite = true;
      m_pending = 1;
    }
    m_writeError = why;
    return false;
  }
}

bool WorkspaceRecord::ReadFileListIndex(std::int64_t serial, std::int64_t stamp,
                                        FileListIndex& out) {
  out = FileListIndex{};
  if (!m_db)
    return false;
  try {
    sql::Stmt st(*m_db,
                 "SELECT serial, stamp, lists, row_check FROM file_list_heads WHERE project = ?");
    st.Bind(1, m_project);
    if (!st.Step() || st.Int(0) != serial || st.Int(1) != stamp)
      return false;
    std::string_view lists = st.BlobView(2);
    if (st.Int(3) != HeadCheck(m_project, serial, stamp, lists) || lists.size() % 16 != 0)
      return false;
    out.serial = serial;
    out.stamp = stamp;
    out.lists.reserve(lists.size() / 16);
    for (std::size_t at = 0; at < lists.size(); at += 16) {
      FileListIndex::List& list =
          out.lists[static_cast<std::int64_t>(GetInt(lists.data() + at, 8))];
      list.parts = static_cast<std::uint32_t>(GetInt(lists.data() + at + 8, 4));
      list.files = static_cast<std::uint32_t>(GetInt(lists.data() + at + 12, 4));
      out.files += list.files;
    }
    return true;
  } catch (ScmException* e) {
    // A record made before lists were kept has no such table yet.
    e->Release();
    out.lists.clear();
    return false;
  }
}

bool WorkspaceRecord::ReadFileList(const FileListIndex& index, std::int64_t subproject,
                                   const std::function<bool(std::string_view)>& use) {
  auto it = index.lists.find(subproject);
  if (!m_db || it == index.lists.end())
    return false;
  try {
    sql::Stmt st(*m_db,
                 "SELECT part, serial, stamp, records, row_check FROM file_lists "
                 "WHERE project = ? AND subproject = ? ORDER BY part");
    st.Bind(1, m_project).Bind(2, subproject);
    std::int64_t n = 0;
    for (; st.Step(); ++n) {
      std::string_view records = st.BlobView(3);
      if (st.Int(0) != n || st.Int(1) != index.serial || st.Int(2) != index.stamp ||
          st.Int(4) != ListCheck(m_project, subproject, n, index.serial, index.stamp, records) ||
          !use(records))
        return false;
    }
    return n == static_cast<std::int64_t>(it->second.parts);
  } catch (ScmException* e) {
    e->Release();
    return false;
  }
}

bool WorkspaceRecord::KeepFileLists(std::int64_t serial, std::int64_t stamp,
                                    const std::function<ListStep(FileList&)>& next) {
  if (!m_db)
    return false;
  try {
    sql::WriteTx tx(*m_db);
    m_db->Exec(kFileListTables);
    sql::Stmt(*m_db, "DELETE FROM file_lists WHERE project = ?").Bind(1, m_project).Run();
    std::string head;
    sql::Stmt put(*m_db,
                  "INSERT INTO file_lists(project, subproject, part, serial, stamp, records, "
                  "row_check) VALUES(?,?,?,?,?,?,?)");
    FileList list;
    for (ListStep step; (step = next(list)) != ListStep::kDone;) {
      if (step == ListStep::kGiveUp)
        return false;  // rolled back: what was kept before stays
      const auto& [sub, files, parts] = list;
      PutInt(head, static_cast<std::uint64_t>(sub), 8);
      PutInt(head, parts.size(), 4);
      PutInt(head, files, 4);
      for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::int64_t part = static_cast<std::int64_t>(i);
        put.Bind(1, m_project)
            .Bind(2, sub)
            .Bind(3, part)
            .Bind(4, serial)
            .Bind(5, stamp)
            .BindBlob(6, parts[i])
            .Bind(7, ListCheck(m_project, sub, part, serial, stamp, parts[i]))
            .Run();
        put.Reset();
      }
    }
    sql::Stmt(*m_db,
              "INSERT OR REPLACE INTO file_list_heads(project, serial, stamp, lists, row_check) "
              "VALUES(?,?,?,?,?)")
        .Bind(1, m_project)
        .Bind(2, serial)
        .Bind(3, stamp)
        .BindBlob(4, head)
        .Bind(5, HeadCheck(m_project, serial, stamp, head))
        .Run();
    tx.Commit();
    return true;
  } catch (ScmException* e) {
    // Not kept: the next process reads the project's table, as without it.
    e->Release();
    return false;
  }
}

bool WorkspaceRecord::IsFolderAllowed(const std::string& folder) {
  if (!m_db)
    return false;
  try {
    // The folder, or any folder above it: each of its leading parts that
    // ends in a separator.
    const std::string key = text::FoldKey(text::WithTrailingSeparator(folder));
    sql::Stmt st(*m_db,
                 "SELECT folder FROM allowed_folders WHERE project = ? AND user = ? AND "
                 "folder <= ? ORDER BY folder");
    st.Bind(1, m_project).Bind(2, m_user).Bind(3, key);
    while (st.Step()) {
      std::string_view allowed = st.TextView(0);
      if (!allowed.empty() && key.compare(0, allowed.size(), allowed) == 0)
        return true;
    }
  } catch (ScmException* e) {
    e->Release();  // no table yet: nothing allowed
  }
  return false;
}

void WorkspaceRecord::AllowFolder(const std::string& folder) {
  if (!m_db)
    return;
  try {
    sql::WriteTx tx(*m_db);
    m_db->Exec(kAllowedFoldersTable);
    sql::Stmt(*m_db, "INSERT OR IGNORE INTO allowed_folders(project, user, folder) VALUES(?,?,?)")
        .Bind(1, m_project)
        .Bind(2, m_user)
        .Bind(3, text::FoldKey(text::WithTrailingSeparator(folder)))
        .Run();
    tx.Commit();
  } catch (ScmException* e) {
    e->Release();
  }
}

void WorkspaceRecord::DropFileLists() {
  if (!m_db)
    return;
  try {
    sql::WriteTx tx(*m_db);
    sql::Stmt(*m_db, "DELETE FROM file_list_heads WHERE project = ?").Bind(1, m_project).Run();
    sql::Stmt(*m_db, "DELETE FROM file_lists WHERE project = ?").Bind(1, m_project).Run();
    tx.Commit();
  } catch (ScmException* e) {
    e->Release();
  }
}

void WorkspaceRecord::WritePart(const std::string& folder, std::int64_t part,
                                const std::string& bytes) {
  sql::Stmt(*m_db,
            "INSERT OR REPLACE INTO parts(project, user, folder, part, entries, row_check) "
            "VALUES(?,?,?,?,?,?)")
      .Bind(1, m_project)
      .Bind(2, m_user)
      .Bind(3, folder)
      .Bind(4, part)
      .BindBlob(5, bytes)
      .Bind(6, RowCheck(m_project, m_user, folder, part, bytes))
      .Run();
}

}  // namespace dadorer::workspace
