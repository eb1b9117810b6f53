#include "FaultInjection.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fs/Fs.h"

namespace robust {

namespace {

std::atomic<bool> g_armed{false};
Fault g_kind = Fault::Write;
long g_nth = 0;
bool g_persistent = false;
std::atomic<long> g_count{0};
std::atomic<bool> g_fired{false};

// Whether this operation of `kind` is to fail.
bool Hit(Fault kind) {
  // Operations of other kinds are not counted, so nth is a position among operations of the armed
  // kind alone.
  if (!g_armed.load() || kind != g_kind)
    return false;
  // The increment hands each caller its own number. With nth 3, calls 1 and 2 pass and call 3
  // fails; call 4 passes again unless the fault is persistent.
  long n = ++g_count;
  if (g_nth <= 0)
    return false;
  if (n == g_nth || (g_persistent && n > g_nth)) {
    g_fired = true;
    return true;
  }
  return false;
}

// ---- the order of writes, flushes and commits --------------------------

struct Event {
  enum Kind { PackWrite, PackFlush, Commit } kind;
  std::string path;
  // CheckOrder reads this for flushes only: a failed write is treated like one that went through,
  // and a commit is noted only after it succeeded.
  bool failed = false;
};
std::atomic<bool> g_recording{false};
std::mutex g_orderMutex;
std::vector<Event> g_order;
// Per database file, since its journal last got a header: whether the
// database was synced, so that emptying the journal now may commit, and the
// database's change counter as the transaction began. A rollback that wrote
// pages back (after the cache spilled into the database) syncs the database
// before it empties the journal as well; only a commit leaves the change
// counter moved, every commit of the rollback journal moving it.
struct DatabaseState {
  bool synced = false;
  bool begun = false;  // counterAtBegin holds the counter before the transaction
  std::uint32_t counterAtBegin = 0;
};
std::map<std::string, DatabaseState> g_databases;

void Note(Event::Kind kind, const std::string& path, bool failed) {
  if (!g_recording.load())
    return;
  std::lock_guard<std::mutex> lock(g_orderMutex);
  g_order.push_back({kind, path, failed});
}

const char kJournalSuffix[] = "-journal";

std::string DatabaseOf(const std::string& journal) {
  // sizeof counts the terminating zero, hence the minus one: n is 8. "robust.cvp-journal" gives
  // "robust.cvp"; a name without the suffix, or the bare suffix, gives an empty string.
  const std::size_t n = sizeof kJournalSuffix - 1;
  if (journal.size() <= n || journal.compare(journal.size() - n, n, kJournalSuffix) != 0)
    return {};
  return journal.substr(0, journal.size() - n);
}

// The database files open through this VFS, by name (the real files), so
// that the change counter is read through SQLite's own handle: opening the
// file a second time and closing it would drop the process's locks on it.
std::mutex g_openMutex;
std::multimap<std::string, sqlite3_file*> g_openDatabases;

// The change counter in the database file's header (0 for a file too short
// to have one); false when no handle of the file is open here.
bool ReadChangeCounter(const std::string& db, std::uint32_t* counter) {
  std::lock_guard<std::mutex> lock(g_openMutex);
  auto it = g_openDatabases.find(db);
  if (it == g_openDatabases.end())
    return false;
  unsigned char b[4] = {0, 0, 0, 0};
  int rc = it->second->pMethods->xRead(it->second, b, 4, 24);
  if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
    return false;
  *counter = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
             (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
  return true;
}

void DatabaseSynced(const char* name) {
  if (!g_recording.load() || !name)
    return;
  std::lock_guard<std::mutex> lock(g_orderMutex);
  g_databases[name].synced = true;
}
void JournalHeaderWritten(const char* journal) {
  if (!g_recording.load() || !journal)
    return;
  std::string db = DatabaseOf(journal);
  std::lock_guard<std::mutex> lock(g_orderMutex);
  DatabaseState& state = g_databases[db];
  state.synced = false;
  // The first header of a transaction comes before any of its pages reach
  // the database; a later one (the record count of a journal synced in the
  // middle) may not.
  if (!state.begun)
    state.begun = ReadChangeCounter(db, &state.counterAtBegin);
}
void JournalEmptied(const char* journal) {
  if (!g_recording.load() || !journal)
    return;
  std::string db = DatabaseOf(journal);
  if (db.empty())
    return;
  std::lock_guard<std::mutex> lock(g_orderMutex);
  DatabaseState& state = g_databases[db];
  std::uint32_t counter = 0;
  // Where the transaction's beginning was not seen, a synced database counts
  // as a commit.
  bool rolledBack =
      state.begun && ReadChangeCounter(db, &counter) && counter == state.counterAtBegin;
  if (state.synced && !rolledBack)
    g_order.push_back({Event::Commit, db, false});
  state = DatabaseState{};
}

// ---- the vault's packs -------------------------------------------------
// The engine writes and flushes a pack itself, outside SQLite; these count
// as writes and syncs too.
std::mutex g_packMutex;
// Values of g_count at each pack operation, usable as nth in a later run that repeats the same
// operations.
std::vector<long> g_packOps;

bool PackFault(const char* operation, const std::string& path) {
  // Any operation name other than "flush" counts as a write.
  Fault kind = std::strcmp(operation, "flush") == 0 ? Fault::Sync : Fault::Write;
  bool fail = Hit(kind);
  // The same test as in Hit, so that only operations that were counted are listed.
  if (g_armed.load() && kind == g_kind) {
    std::lock_guard<std::mutex> lock(g_packMutex);
    g_packOps.push_back(g_count.load());
  }
  Note(kind == Fault::Sync ? Event::PackFlush : Event::PackWrite, path, fail);
  return fail;
}

// ---- the VFS ----------------------------------------------------------

sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs;

// SQLite allocates this block, szOsFile bytes long, and knows it only as a sqlite3_file. The base
// must stay the first member for the casts below to hold.
struct FaultFile {
  sqlite3_file base;
  sqlite3_file* real;  // lives right after this struct
  int flags;           // as opened: SQLITE_OPEN_MAIN_DB, SQLITE_OPEN_MAIN_JOURNAL, ...
  const char* name;    // SQLite keeps it while the file is open
};

sqlite3_file* Real(sqlite3_file* f) {
  return reinterpret_cast<FaultFile*>(f)->real;
}
bool IsJournal(sqlite3_file* f) {
  return (reinterpret_cast<FaultFile*>(f)->flags & SQLITE_OPEN_MAIN_JOURNAL) != 0;
}
bool IsDatabase(sqlite3_file* f) {
  return (reinterpret_cast<FaultFile*>(f)->flags & SQLITE_OPEN_MAIN_DB) != 0;
}
const char* NameOf(sqlite3_file* f) {
  return reinterpret_cast<FaultFile*>(f)->name;
}

int Close(sqlite3_file* f) {
  if (IsDatabase(f)) {
    std::lock_guard<std::mutex> lock(g_openMutex);
    for (auto it = g_openDatabases.begin(); it != g_openDatabases.end(); ++it)
      if (it->second == Real(f)) {
        g_openDatabases.erase(it);
        break;
      }
  }
  return Real(f)->pMethods->xClose(Real(f));
}
int Read(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
  return Real(f)->pMethods->xRead(Real(f), buf, n, off);
}
int Write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
  if (Hit(Fault::Write))
    return SQLITE_IOERR_WRITE;
  int rc = Real(f)->pMethods->xWrite(Real(f), buf, n, off);
  if (rc == SQLITE_OK && off == 0 && IsJournal(f)) {
    // A header of zeros is what commits a transaction in PERSIST journal
    // mode; any other header starts one.
    const char* b = static_cast<const char*>(buf);
    if (std::all_of(b, b + n, [](char c) { return c == 0; }))
      JournalEmptied(NameOf(f));
    else
      JournalHeaderWritten(NameOf(f));
  }
  return rc;
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  // A truncation is what commits a transaction in TRUNCATE journal mode.
  if (Hit(Fault::Write))
    return SQLITE_IOERR_TRUNCATE;
  int rc = Real(f)->pMethods->xTruncate(Real(f), size);
  if (rc == SQLITE_OK && size == 0 && IsJournal(f))
    JournalEmptied(NameOf(f));
  return rc;
}
int Sync(sqlite3_file* f, int flags) {
  if (Hit(Fault::Sync))
    return SQLITE_IOERR_FSYNC;
  int rc = Real(f)->pMethods->xSync(Real(f), flags);
  if (rc == SQLITE_OK && IsDatabase(f))
    DatabaseSynced(NameOf(f));
  return rc;
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  return Real(f)->pMethods->xFileSize(Real(f), size);
}
int Lock(sqlite3_file* f, int level) {
  return Real(f)->pMethods->xLock(Real(f), level);
}
int Unlock(sqlite3_file* f, int level) {
  return Real(f)->pMethods->xUnlock(Real(f), level);
}
int CheckReservedLock(sqlite3_file* f, int* out) {
  return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
  return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int SectorSize(sqlite3_file* f) {
  return Real(f)->pMethods->xSectorSize(Real(f));
}
int DeviceCharacteristics(sqlite3_file* f) {
  return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
}
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** p) {
  return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, p);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) {
  Real(f)->pMethods->xShmBarrier(Real(f));
}
int ShmUnmap(sqlite3_file* f, int deleteFlag) {
  return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag);
}
int Fetch(sqlite3_file* f, sqlite3_int64 off, int n, void** p) {
  return Real(f)->pMethods->xFetch(Real(f), off, n, p);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 off, void* p) {
  return Real(f)->pMethods->xUnfetch(Real(f), off, p);
}

// One table per interface version, 0 to 3. SQLite reads iVersion to learn which methods it may
// call, so a wrapped file must report no more than the real one supports.
sqlite3_io_methods g_methods[4];

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  auto* ff = reinterpret_cast<FaultFile*>(file);
  ff->real = reinterpret_cast<sqlite3_file*>(ff + 1);
  ff->base.pMethods = nullptr;
  ff->flags = flags;
  ff->name = name;
  int rc = g_real->xOpen(g_real, name, ff->real, flags, outFlags);
  if (ff->real->pMethods) {
    int version = ff->real->pMethods->iVersion;
    ff->base.pMethods = &g_methods[version < 0 ? 0 : version > 3 ? 3 : version];
    if (rc == SQLITE_OK && name && (flags & SQLITE_OPEN_MAIN_DB)) {
      std::lock_guard<std::mutex> lock(g_openMutex);
      g_openDatabases.emplace(name, ff->real);
    }
  }
  return rc;
}
int Delete(sqlite3_vfs*, const char* name, int syncDir) {
  // A deletion is what commits a transaction in DELETE journal mode.
  if (Hit(Fault::Write))
    return SQLITE_IOERR_DELETE;
  int rc = g_real->xDelete(g_real, name, syncDir);
  if (rc == SQLITE_OK)
    JournalEmptied(name);
  return rc;
}
int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return g_real->xAccess(g_real, name, flags, out);
}
int FullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return g_real->xFullPathname(g_real, name, n, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) {
  return g_real->xDlOpen(g_real, name);
}
void DlError(sqlite3_vfs*, int n, char* msg) {
  g_real->xDlError(g_real, n, msg);
}
void (*DlSym(sqlite3_vfs*, void* h, const char* sym))(void) {
  return g_real->xDlSym(g_real, h, sym);
}
void DlClose(sqlite3_vfs*, void* h) {
  g_real->xDlClose(g_real, h);
}
int Randomness(sqlite3_vfs*, int n, char* out) {
  return g_real->xRandomness(g_real, n, out);
}
int Sleep(sqlite3_vfs*, int us) {
  return g_real->xSleep(g_real, us);
}
int CurrentTime(sqlite3_vfs*, double* t) {
  return g_real->xCurrentTime(g_real, t);
}
int GetLastError(sqlite3_vfs*, int n, char* msg) {
  return g_real->xGetLastError(g_real, n, msg);
}
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* t) {
  return g_real->xCurrentTimeInt64(g_real, t);
}

// ---- the allocator ----------------------------------------------------

sqlite3_mem_methods g_realMem;

void* Malloc(int n) {
  // A null result is how an allocator tells SQLite that memory has run out.
  return Hit(Fault::Alloc) ? nullptr : g_realMem.xMalloc(n);
}
void Free(void* p) {
  g_realMem.xFree(p);
}
void* Realloc(void* p, int n) {
  // The real xRealloc is not called on a fault, so the old block stays valid and still belongs to
  // the caller.
  return Hit(Fault::Alloc) ? nullptr : g_realMem.xRealloc(p, n);
}
int Size(void* p) {
  return g_realMem.xSize(p);
}
int Roundup(int n) {
  return g_realMem.xRoundup(n);
}
int MemInit(void* app) {
  return g_realMem.xInit(app);
}
void MemShutdown(void* app) {
  g_realMem.xShutdown(app);
}

}  // namespace

void InstallFaultInjection() {
  static bool done = false;
  if (done)
    return;
  done = true;
  sqlite3_mem_methods mem{};
  // sqlite3_config takes these options only before sqlite3_initialize. The real methods must be
  // fetched first, as the wrappers forward to them.
  if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &g_realMem) == SQLITE_OK) {
    mem = {Malloc, Free, Realloc, Size, Roundup, MemInit, MemShutdown, nullptr};
    if (sqlite3_config(SQLITE_CONFIG_MALLOC, &mem) != SQLITE_OK)
      std::abort();
  }
  // Initialization registers the built-in VFSes, so the default one can be found next.
  if (sqlite3_initialize() != SQLITE_OK)
    std::abort();
  g_real = sqlite3_vfs_find(nullptr);
  for (int v = 0; v < 4; ++v) {
    sqlite3_io_methods& m = g_methods[v];
    m = {v,
         Close,
         Read,
         Write,
         Truncate,
         Sync,
         FileSize,
         Lock,
         Unlock,
         CheckReservedLock,
         FileControl,
         SectorSize,
         DeviceCharacteristics,
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         nullptr};
    // The shared memory methods exist from version 2 and the fetch methods from version 3; lower
    // tables keep them null.
    if (v >= 2)
      m.xShmMap = ShmMap, m.xShmLock = ShmLock, m.xShmBarrier = ShmBarrier, m.xShmUnmap = ShmUnmap;
    if (v >= 3)
      m.xFetch = Fetch, m.xUnfetch = Unfetch;
  }
  // The copy carries over what is not replaced below, such as the longest path length.
  g_vfs = *g_real;
  // Version 3 adds system call methods that are not wrapped here; reporting at most 2 keeps SQLite
  // from calling them.
  g_vfs.iVersion = std::min(g_real->iVersion, 2);
  g_vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + g_real->szOsFile;
  g_vfs.pNext = nullptr;
  g_vfs.zName = kFaultVfsName;
  g_vfs.pAppData = nullptr;
  g_vfs.xOpen = Open;
  g_vfs.xDelete = Delete;
  g_vfs.xAccess = Access;
  g_vfs.xFullPathname = FullPathname;
  g_vfs.xDlOpen = DlOpen;
  g_vfs.xDlError = DlError;
  g_vfs.xDlSym = DlSym;
  g_vfs.xDlClose = DlClose;
  g_vfs.xRandomness = Randomness;
  g_vfs.xSleep = Sleep;
  g_vfs.xCurrentTime = CurrentTime;
  g_vfs.xGetLastError = GetLastError;
  g_vfs.xCurrentTimeInt64 = CurrentTimeInt64;
  // The 0 means not the default: only connections that ask for this VFS by name go through it.
  if (sqlite3_vfs_register(&g_vfs, 0) != SQLITE_OK)
    std::abort();
  dadorer::fs::SetFaultHookForTests(PackFault);
}

void ArmFault(Fault kind, long nth, bool persistent) {
  // Disarmed while the plain fields change and armed again last, so an operation that begins in
  // between is not counted against half-set values.
  g_armed = false;
  g_kind = kind;
  g_nth = nth;
  g_persistent = persistent;
  g_count = 0;
  g_fired = false;
  {
    std::lock_guard<std::mutex> lock(g_packMutex);
    g_packOps.clear();
  }
  g_armed = true;
}

void DisarmFault() {
  // The count, the fired flag and the pack list stay readable until the next ArmFault.
  g_armed = false;
}
long FaultCount() {
  return g_count.load();
}
bool FaultFired() {
  return g_fired.load();
}
std::vector<long> PackOperations() {
  std::lock_guard<std::mutex> lock(g_packMutex);
  return g_packOps;
}

void RecordOrder(bool on) {
  std::lock_guard<std::mutex> lock(g_orderMutex);
  if (on) {
    g_order.clear();
    g_databases.clear();
  }
  g_recording = on;
}

OrderCheck CheckOrder() {
  std::vector<Event> events;
  {
    std::lock_guard<std::mutex> lock(g_orderMutex);
    events = g_order;
  }
  OrderCheck check;
  // Packs written since their last flush that went through; a failed write
  // may have left part of its bytes, so it counts as written.
  std::map<std::string, int> unflushed;  // path: the write's place in the record
  bool packWritten = false;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    switch (e.kind) {
      case Event::PackWrite:
        // emplace keeps the first write since the last good flush: with writes at events 1 and 2
        // and a commit at 3, the problem names event 1.
        unflushed.emplace(e.path, static_cast<int>(i + 1));
        packWritten = true;
        break;
      case Event::PackFlush:
        // A failed flush leaves the pack listed, so a commit that follows is reported.
        if (!e.failed)
          unflushed.erase(e.path);
        break;
      case Event::Commit:
        ++check.commits;
        if (packWritten)
          ++check.commitsAfterPackWrites;
        // A write followed by two commits gives commits 2 but commitsAfterPackWrites 1.
        packWritten = false;
        // Entries are not removed here, so a pack that stays unflushed is reported again at each
        // later commit.
        for (const auto& [path, at] : unflushed)
          check.problems.push_back("commit " + std::to_string(check.commits) + " (event " +
                                   std::to_string(i + 1) + ") came before the flush of " + path +
                                   ", written at event " + std::to_string(at));
        break;
    }
  }
  return check;
}

}  // namespace robust
