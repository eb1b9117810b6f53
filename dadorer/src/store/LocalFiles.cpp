// The project's files and their locks: adding a file (or bringing a removed
// one back), check-in, lock, unlock, breaking a lock and removal. The
// revisions they store are LocalRevisions.cpp's.
//
// Invariants: the names of a subproject's live files are unique, compared
// case-blind; a file's tip columns are its newest revision; a lock names a
// member and is taken only while the file is free; a lock held by another
// user refuses check-in and removal; a removed file keeps its rows and its
// history, and a file added under its name is that file back.
#include "store/LocalRepositoryImpl.h"

#include <unordered_map>

#include "store/History.h"
#include "text/Text.h"

namespace dadorer::local {

using text::FoldKey;
using text::NowSeconds;

namespace {

// A file's record as RecordFrom reads it: all but the lock holder's name,
// which is the users table's.
const std::string kRecordColumns =
    "f.id, f.subproject_id, f.name, f.work_folder, f.removed, f.max_delta, f.max_omega, "
    "f.is_binary, f.tip_number, f.tip_hash, f.tip_size, f.tip_time, ifnull(f.lock_user_id, 0), "
    "f.lock_note, f.lock_time";

// The record, the lock holder's name and where the file's pack ends (FileFrom).
const std::string kFileSelect = "SELECT " + kRecordColumns +
                                ", ifnull(u.name, ''), f.pack_gen, f.pack_end, f.pack_garbage "
                                "FROM files f LEFT JOIN users u ON u.id = f.lock_user_id";

}  // namespace

std::vector<FileRecord> LocalRepository::ReadFiles(std::int64_t subprojectId) {
  std::vector<FileRecord> out;
  sql::Stmt st(
      *m_db,
      (kFileSelect + " WHERE f.subproject_id = ? AND f.removed = 0 ORDER BY f.name_key").c_str());
  st.Bind(1, subprojectId);
  while (st.Step())
    out.push_back(FileFrom(st).rec);
  return out;
}

FileRecord LocalRepository::ReadFile(std::int64_t fileId) {
  return LoadFile(fileId).rec;
}

bool LocalRepository::ReadLiveFiles(std::vector<FileRecord>& out, ChangeMark& mark) {
  sql::ReadTx rtx(*m_db);
  ReadMark(mark);
  // The lock holders' names from the users table once: joining it to
  // every row costs as much as reading the rest of the row.
  std::unordered_map<std::int64_t, std::string> userNames;
  {
    sql::Stmt users(*m_db, "SELECT id, name FROM users");
    while (users.Step())
      userNames.emplace(users.Int(0), users.Text(1));
  }
  {
    // Room for every row at once (the largest id bounds their number):
    // a list grown step by step copies its records again at each step.
    // Room not used is never touched.
    sql::Stmt max(*m_db, "SELECT ifnull(max(id), 0) FROM files");
    if (max.Step() && max.Int(0) > 0 && max.Int(0) < (std::int64_t{1} << 22))
      out.reserve(out.size() + static_cast<std::size_t>(max.Int(0)));
  }
  // The table in its own order (going through the name index would look
  // each row up again), and only what a file's record shows.
  static const std::string query =
      "SELECT " + kRecordColumns + " FROM files f NOT INDEXED WHERE f.removed = 0";
  sql::Stmt st(*m_db, query.c_str());
  while (st.Step()) {
    FileRecord& r = out.emplace_back();
    RecordFrom(st, r);
    if (r.lock.userId)
      if (auto it = userNames.find(r.lock.userId); it != userNames.end())
        r.lock.userName = it->second;
  }
  return true;
}

CheckInResult LocalRepository::AddFile(const Actor& actor, const FileRecord& in,
                                       const NewRevision& rev, bool lock) {
  std::string name = text::Trim(in.name);
  if (name.empty() || name.find_first_of("\\/:*?\"<>|") != std::string::npos)
    Refuse(kScmErrInvalidArgument, "\"" + name + "\" is not a valid file name.");
  if (rev.content.size() > kMaxContent)
    Refuse(kScmErrInvalidArgument, "The file \"" + name + "\" is too large.");
  if (!m_db->InSet())
    m_oldPacks.clear();
  sql::WriteTx tx(*m_db);
  RequireMember(actor);
  SubprojectRecord sub = ReadSubproject(in.subprojectId ? in.subprojectId : RootId());
  {
    sql::Stmt st(*m_db,
                 "SELECT 1 FROM files WHERE subproject_id = ? AND name_key = ? AND removed = 0");
    st.Bind(1, sub.id).Bind(2, FoldKey(name));
    if (st.Step())
      Refuse(kScmErrDuplicate,
             "The file \"" + name + "\" is already in subproject \"" + sub.name + "\".");
  }
  std::string workFolder =
      in.workFolder.empty() ? std::string() : NormalizeWorkingDir(in.workFolder);
  // Every member's copy of the file goes there.
  if (!workFolder.empty()) {
    if (!IsInside(workFolder, sub.workingDir))
      RequireAdminWithSecurity(actor,
                               "give a file a working folder outside its subproject's folder");
  }
  // A file of a removed file's name is that file back: its history goes
  // on at the next revision number. Of several removed files of the name
  // (made before this rule held), the newest comes back.
  std::int64_t id = 0;
  {
    // Without an index of removed files by name, each file added would
    // read every row of the table (an import of n files, n * n / 2):
    // projects made before the index came get it at their first add.
    if (!m_removedNameIndex) {
      m_db->Exec(
          "CREATE INDEX IF NOT EXISTS files_removed_name ON files(subproject_id, name_key) "
          "WHERE removed = 1");
      m_removedNameIndex = true;
    }
    sql::Stmt st(*m_db,
                 "SELECT id FROM files WHERE subproject_id = ? AND name_key = ? AND removed = 1 "
                 "ORDER BY id DESC LIMIT 1");
    st.Bind(1, sub.id).Bind(2, FoldKey(name));
    if (st.Step())
      id = st.Int(0);
  }
  const bool restored = id != 0;
  if (restored)
    sql::Stmt(*m_db,
              "UPDATE files SET removed=0, name=?, work_folder=?, max_delta=?, max_omega=? "
              "WHERE id=?")
        .Bind(1, name)
        .Bind(2, workFolder)
        .Bind(3, in.maxDeltaVersions)
        .Bind(4, in.maxOmegaVersions)
        .Bind(5, id)
        .Run();
  else {
    sql::Stmt(*m_db,
              "INSERT INTO files(subproject_id, name, name_key, work_folder, max_delta, "
              "max_omega) VALUES(?,?,?,?,?,?)")
        .Bind(1, sub.id)
        .Bind(2, name)
        .Bind(3, FoldKey(name))
        .Bind(4, workFolder)
        .Bind(5, in.maxDeltaVersions)
        .Bind(6, in.maxOmegaVersions)
        .Run();
    id = m_db->LastInsertId();
  }
  FileRow f = LoadFile(id);
  RevisionRecord r = StoreRevision(actor, f, rev);
  if (lock)
    sql::Stmt(*m_db, "UPDATE files SET lock_user_id=?, lock_note='', lock_time=? WHERE id=?")
        .Bind(1, actor.userId)
        .Bind(2, NowSeconds())
        .Bind(3, id)
        .Run();
  if (restored)
    Audit(actor, "restore file", name, sub.name + ", revision " + std::to_string(r.number));
  else
    Audit(actor, "add file", name, sub.name);
  Touch(Change::File, id);
  Touch(Change::Subproject, sub.id);
  CheckInResult result{LoadFile(id).rec, r};
  tx.Commit();
  if (!tx.InSet())
    DeleteOldPacks();
  return result;
}

CheckInResult LocalRepository::CheckIn(const Actor& actor, std::int64_t fileId,
                                       const NewRevision& rev, LockChange lockChange) {
  if (rev.content.size() > kMaxContent)
    Refuse(kScmErrInvalidArgument, "The file is too large.");
  // The costly part of a check-in (hashing, the delta, compression) is
  // done before the write lock is taken, so the lock covers only the
  // write; it is used if the tip is still the one it was made against.
  // Inside a change set the lock may be held already: nothing is gained.
  Prepared pre;
  if (!m_db->InSet())
    pre = Prepare(fileId, rev);
  if (!m_db->InSet())
    m_oldPacks.clear();
  sql::WriteTx tx(*m_db);
  RequireMember(actor);
  FileRow f = LoadFile(fileId);
  RequireLive(f);
  RequireNotLockedByOther(f, actor, "Check-in");
  if (rev.expectedTip && rev.expectedTip != f.rec.tipNumber)
    Refuse(kScmErrNewerRevision, "File \"" + f.rec.name + "\" got revision " +
                                     std::to_string(f.rec.tipNumber) +
                                     " meanwhile. Check-in refused.");
  if (!rev.duplicateOk && (pre.valid ? pre.hash : text::Sha256Hex(rev.content)) == f.rec.tipHash)
    Refuse(kScmErrUnchanged, "File \"" + f.rec.name + "\" is unchanged since revision " +
                                 std::to_string(f.rec.tipNumber) +
                                 ". Check-in refused (Duplicate OK allows it).");
  RevisionRecord r = StoreRevision(actor, f, rev, pre.valid ? &pre : nullptr);
  if (lockChange == LockChange::Take)
    sql::Stmt(*m_db, "UPDATE files SET lock_user_id=?, lock_time=? WHERE id=?")
        .Bind(1, actor.userId)
        .Bind(2, NowSeconds())
        .Bind(3, fileId)
        .Run();
  else if (lockChange == LockChange::Release)
    sql::Stmt(*m_db,
              "UPDATE files SET lock_user_id=NULL, lock_note='', lock_time=0 WHERE id=? AND "
              "lock_user_id=?")
        .Bind(1, fileId)
        .Bind(2, actor.userId)
        .Run();
  Audit(actor, "check in", f.rec.name, "revision " + std::to_string(r.number));
  Touch(Change::File, fileId);
  CheckInResult result{LoadFile(fileId).rec, r};
  tx.Commit();
  if (!tx.InSet())
    DeleteOldPacks();
  return result;
}

FileRecord LocalRepository::Lock(const Actor& actor, std::int64_t fileId, const std::string& note,
                                 bool allowRelock, bool* taken) {
  sql::WriteTx tx(*m_db);
  RequireMember(actor);
  FileRow f = LoadFile(fileId);
  RequireLive(f);
  *taken = false;
  if (f.rec.lock.userId == actor.userId) {
    *taken = allowRelock;
    return f.rec;
  }
  if (f.rec.lock.userId)
    return f.rec;
  sql::Stmt(*m_db,
            "UPDATE files SET lock_user_id=?, lock_note=?, lock_time=? WHERE id=? AND "
            "lock_user_id IS NULL")
      .Bind(1, actor.userId)
      .Bind(2, note)
      .Bind(3, NowSeconds())
      .Bind(4, fileId)
      .Run();
  *taken = m_db->Changes() == 1;
  if (*taken) {
    Audit(actor, "lock", f.rec.name, note);
    Touch(Change::File, fileId);
  }
  FileRecord out = LoadFile(fileId).rec;
  tx.Commit();
  return out;
}

FileRecord LocalRepository::Unlock(const Actor& actor, std::int64_t fileId, const std::string& note,
                                   bool* released) {
  sql::WriteTx tx(*m_db);
  RequireMember(actor);
  FileRow f = LoadFile(fileId);
  *released = false;
  if (!f.rec.lock.userId || f.rec.lock.userId != actor.userId)
    return f.rec;
  sql::Stmt(*m_db,
            "UPDATE files SET lock_user_id=NULL, lock_note='', lock_time=0 WHERE id=? AND "
            "lock_user_id=?")
      .Bind(1, fileId)
      .Bind(2, actor.userId)
      .Run();
  *released = m_db->Changes() == 1;
  Audit(actor, "unlock", f.rec.name, note);
  Touch(Change::File, fileId);
  FileRecord out = LoadFile(fileId).rec;
  tx.Commit();
  return out;
}

FileRecord LocalRepository::BreakLock(const Actor& actor, std::int64_t fileId,
                                      const std::string& reason, bool* released) {
  sql::WriteTx tx(*m_db);
  RequireMember(actor);
  RequireAdminWithSecurity(actor, "break another user's lock");
  if (reason.find_first_not_of(" \t\r\n") == std::string::npos)
    Refuse(kScmErrInvalidArgument, "Breaking a lock needs a reason for the audit log.");
  FileRow f = LoadFile(fileId);
  *released = false;
  if (!f.rec.lock.userId)
    return f.rec;
  sql::Stmt(*m_db,
            "UPDATE files SET lock_user_id=NULL, lock_note='', lock_time=0 WHERE id=? AND "
            "lock_user_id=?")
      .Bind(1, fileId)
      .Bind(2, f.rec.lock.userId)
      .Run();
  *released = m_db->Changes() == 1;
  // Recorded whether or not the project keeps its audit log: another
  // user's lock taken away must stay traceable.
  AuditAlways(actor, "break lock", f.rec.name, "held by " + f.rec.lock.userName + ": " + reason);
  Touch(Change::File, fileId);
  FileRecord out = LoadFile(fileId).rec;
  tx.Commit();
  return out;
}

void LocalRepository::RemoveFile(const Actor& actor, std::int64_t fileId) {
  sql::WriteTx tx(*m_db);
  RequireMember(actor);
  FileRow f = LoadFile(fileId);
  RequireLive(f);
  RequireNotLockedByOther(f, actor, "Remove");
  sql::Stmt(*m_db,
            "UPDATE files SET removed=1, lock_user_id=NULL, lock_note='', lock_time=0 WHERE id=?")
      .Bind(1, fileId)
      .Run();
  history::RecordRemoval(*m_db, fileId, f.rec.tipNumber, SetFor(actor, ""));
  Audit(actor, "remove file", f.rec.name, "");
  Touch(Change::File, fileId);
  Touch(Change::Subproject, f.rec.subprojectId);
  tx.Commit();
}

void LocalRepository::RecordFrom(sql::Stmt& st, FileRecord& r) {
  r.id = st.Int(0);
  r.subprojectId = st.Int(1);
  r.name = st.Text(2);
  r.workFolder = st.Text(3);
  r.removed = st.Int(4) != 0;
  r.maxDeltaVersions = static_cast<std::uint32_t>(st.Int(5));
  r.maxOmegaVersions = static_cast<std::uint32_t>(st.Int(6));
  r.binary = st.Int(7) != 0;
  r.tipNumber = static_cast<int>(st.Int(8));
  r.tipHash = st.TextView(9);
  r.tipSize = static_cast<std::uint64_t>(st.Int(10));
  r.tipTime = st.Int(11);
  r.lock.userId = st.Int(12);
  r.lock.note = st.Text(13);
  r.lock.time = st.Int(14);
}

FileRow LocalRepository::FileFrom(sql::Stmt& st) {
  FileRow f;
  RecordFrom(st, f.rec);
  f.rec.lock.userName = st.Text(15);
  f.packGen = st.Int(16);
  f.packEnd = st.Int(17);
  f.packGarbage = st.Int(18);
  return f;
}

FileRow LocalRepository::LoadFile(std::int64_t id) {
  sql::Stmt st(*m_db, (kFileSelect + " WHERE f.id = ?").c_str());
  st.Bind(1, id);
  if (!st.Step())
    Refuse(kScmErrNotFound, "The file is not in the project.");
  return FileFrom(st);
}

void LocalRepository::RequireNotLockedByOther(const FileRow& f, const Actor& actor,
                                              const char* what) {
  if (f.rec.lock.userId && f.rec.lock.userId != actor.userId)
    Refuse(kScmErrLockedByOther, "File \"" + f.rec.name + "\" is locked by " + f.rec.lock.userName +
                                     ". " + what + " refused.");
}

void LocalRepository::RequireLive(const FileRow& f) {
  if (f.rec.removed)
    Refuse(kScmErrRemoved, "File \"" + f.rec.name + "\" was removed from the project.");
}

}  // namespace dadorer::local
