// The local repository: the project file is a SQLite database; the vault
// folder holds one pack file per file, to which revisions are appended.
//
// Durability: every change is one write transaction (BEGIN IMMEDIATE, the
// rollback journal, three syncs: see ApplyPragmas). A small stored revision (most deltas)
// is a column of its row, so it commits with the row and costs no sync of
// its own. A larger one is appended to its pack file and flushed before the
// transaction that records it commits, so a committed revision is always
// readable; bytes of a transaction that did not commit lie beyond the
// recorded end of the pack and are overwritten by the next append. Pack files
// are read only at offsets the database records.
//
// This unit opens and creates projects and keeps the project's settings; the
// class's other jobs each have a unit of their own (see
// LocalRepositoryImpl.h).
#include "store/LocalRepository.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "dadorer/ScmException.h"
#include "fs/Fs.h"
#include "store/LocalRepositoryImpl.h"
#include "store/Password.h"
#include "store/Schema.h"
#include "store/Sqlite.h"
#include "text/Text.h"

namespace dadorer::local {

ProjectRecord LocalRepository::ReadProject() {
  sql::Stmt st(*m_db,
               "SELECT name, description, default_working_dir, use_security, audit_log, "
               "use_mail, use_compression, use_keywords, timestamp_at_checkout, encrypt, "
               "max_delta, max_omega, vault_format FROM project WHERE id = 1");
  if (!st.Step())
    Refuse(kScmErrNotAProject, "The file \"" + m_path + "\" is not a Corvid project.");
  ProjectRecord p;
  p.name = st.Text(0);
  p.description = st.Text(1);
  p.defaultWorkingDir = st.Text(2);
  p.useSecurity = st.Int(3) != 0;
  p.auditLog = st.Int(4) != 0;
  p.useMail = st.Int(5) != 0;
  p.useCompression = st.Int(6) != 0;
  p.useKeywordExpansion = st.Int(7) != 0;
  p.timeStampAtCheckOut = st.Int(8) != 0;
  p.encrypt = st.Int(9) != 0;
  p.maxDeltaVersions = static_cast<std::uint32_t>(st.Int(10));
  p.maxOmegaVersions = static_cast<std::uint32_t>(st.Int(11));
  p.vaultFormat = static_cast<int>(st.Int(12));
  return p;
}

void LocalRepository::WriteProject(const Actor& actor, const ProjectRecord& p) {
  sql::WriteTx tx(*m_db);
  ProjectRecord old = ReadProject();
  RequireMember(actor);
  if (old.useSecurity || p.useSecurity)
    RequireAdmin(actor, "change the project's settings");
  if (text::Trim(p.name).empty())
    Refuse(kScmErrInvalidArgument, "A project name is required.");
  sql::Stmt(*m_db,
            "UPDATE project SET name=?, description=?, default_working_dir=?, use_security=?, "
            "audit_log=?, use_mail=?, use_compression=?, use_keywords=?, "
            "timestamp_at_checkout=?, encrypt=?, max_delta=?, max_omega=? WHERE id = 1")
      .Bind(1, p.name)
      .Bind(2, p.description)
      .Bind(3, old.defaultWorkingDir)
      .Bind(4, p.useSecurity)
      .Bind(5, p.auditLog)
      .Bind(6, p.useMail)
      .Bind(7, p.useCompression)
      .Bind(8, p.useKeywordExpansion)
      .Bind(9, p.timeStampAtCheckOut)
      .Bind(10, p.encrypt)
      .Bind(11, p.maxDeltaVersions)
      .Bind(12, p.maxOmegaVersions)
      .Run();
  // The audit entry of turning the log off is still written; turning it on
  // is the first entry.
  if (old.auditLog || p.auditLog)
    AuditAlways(actor, "change settings", p.name, SettingsText(old, p));
  Touch(Change::Project, 1);
  tx.Commit();
}

std::string LocalRepository::Identity(bool make) {
  {
    sql::ReadTx rtx(*m_db);
    std::string id = schema::Identity(*m_db, false);
    if (!id.empty() || !make)
      return id;
  }
  // A project made before identities were drawn gets one now, once.
  sql::WriteTx tx(*m_db);
  std::string id = schema::Identity(*m_db, true);
  tx.Commit();
  return id;
}

void LocalRepository::ReadTogether(const std::function<void()>& body) {
  sql::ReadTx rtx(*m_db);
  body();
}

std::string LocalRepository::SettingsText(const ProjectRecord& a, const ProjectRecord& b) {
  std::string s;
  auto flag = [&](const char* n, bool x, bool y) {
    if (x != y)
      s += std::string(s.empty() ? "" : ", ") + n + (y ? " on" : " off");
  };
  flag("security", a.useSecurity, b.useSecurity);
  flag("audit log", a.auditLog, b.auditLog);
  flag("mail", a.useMail, b.useMail);
  flag("compression", a.useCompression, b.useCompression);
  flag("keyword expansion", a.useKeywordExpansion, b.useKeywordExpansion);
  flag("check-out time stamps", a.timeStampAtCheckOut, b.timeStampAtCheckOut);
  if (a.maxDeltaVersions != b.maxDeltaVersions)
    s += (s.empty() ? "" : ", ") + std::string("delta versions ") +
         std::to_string(b.maxDeltaVersions);
  if (a.maxOmegaVersions != b.maxOmegaVersions)
    s += (s.empty() ? "" : ", ") + std::string("omega versions ") +
         std::to_string(b.maxOmegaVersions);
  if (a.description != b.description)
    s += (s.empty() ? "" : ", ") + std::string("description");
  return s;
}

}  // namespace dadorer::local

namespace dadorer {

using local::Refuse;
using text::FoldKey;
using text::NowSeconds;

namespace {

// Checks the SQLite header before SQLite sees the file, so that a file that is
// not a database, or one cut short, gives a clear message.
void CheckProjectFile(const std::string& path) {
  fs::FileStat st = fs::Stat(path);
  if (!st.exists)
    Refuse(kScmErrNotFound, "The project file \"" + path + "\" does not exist.");
  if (st.isDir)
    Refuse(kScmErrNotAProject, "\"" + path + "\" is a folder, not a Corvid project file.");
  std::string head = st.size >= 100 ? fs::ReadAt(path, 0, 100) : std::string();
  if (head.size() < 100 || std::memcmp(head.data(), "SQLite format 3\0", 16) != 0)
    Refuse(kScmErrNotAProject, "The file \"" + path + "\" is not a Corvid project file.");
  auto be = [&](int at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
      v = (v << 8) | static_cast<unsigned char>(head[at + i]);
    return v;
  };
  std::uint64_t pageSize = be(16, 2) == 1 ? 65536 : be(16, 2);
  std::uint32_t pages = be(28, 4);
  bool countValid = be(24, 4) == be(92, 4) && pages > 0;
  // A journal kept between transactions starts with a zeroed header; only a
  // journal with a header may still have to be played back.
  fs::FileStat journal = fs::Stat(path + "-journal");
  bool hotJournal = false;
  if (journal.exists && journal.size > 0) {
    std::string jh = fs::ReadAt(path + "-journal", 0, std::min<std::uint64_t>(journal.size, 28));
    hotJournal = jh.find_first_not_of('\0') != std::string::npos;
  }
  if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
    Refuse(kScmErrNotAProject, "The file \"" + path + "\" is not a Corvid project file.");
  if (!hotJournal && countValid && st.size < pages * pageSize)
    Refuse(kScmErrNotAProject, "The project file \"" + path + "\" is damaged: it is cut short.");
}

void ApplyPragmas(sql::Db& db) {
  // The rollback journal works on a shared network folder (WAL needs shared
  // memory on one host). The journal is kept between transactions (its
  // header zeroed at commit), which spares a truncation and its sync per
  // change; a large change's journal is cut back to the limit afterwards.
  //
  // Syncs per transaction, three: the journal (the pages' old contents and
  // its header), the database file, and the zeroed header, which is the
  // commit point, so a commit is durable once it returns. FULL would add a
  // fourth, of the journal's pages before its header's record count is
  // written; NORMAL writes both and syncs once. A power loss between the
  // two could leave a header that counts pages whose bytes never reached
  // the disk, but each journal record carries a checksum salted with the
  // header's random nonce, and playback stops at the first one that fails,
  // which is what SQLite relies on alone where the disk appends safely.
  // Until that sync returns no page of the database file has been written,
  // so whatever of the journal is played back restores only what was there.
  db.Exec("PRAGMA journal_mode = PERSIST");
  db.Exec("PRAGMA journal_size_limit = 1048576");
  db.Exec("PRAGMA synchronous = NORMAL");
  db.Exec("PRAGMA foreign_keys = ON");
  // A change set's pages stay in memory up to 64 MiB before any is written
  // to the project file: writing one takes the file's exclusive lock at once,
  // and from then on nobody can read the project until the set commits (a
  // server lets reads go on beside a set for as long as it does not).
  db.Exec("PRAGMA cache_spill = 16384");
}

}  // namespace

namespace {
// A vault folder that already holds something belongs to another project
// (or to nobody we know); a new project never mixes its revisions into it.
// One that cannot be read counts as taken.
bool FolderHoldsEntries(const std::string& folder) {
  std::error_code ec;
  std::u8string utf8(folder.begin(), folder.end());
  bool empty = std::filesystem::is_empty(std::filesystem::path(utf8), ec);
  return ec || !empty;
}
}  // namespace

std::string VaultFolderFor(const std::string& projectFilePath) {
  return text::FolderOf(projectFilePath) + text::BaseName(text::NameOf(projectFilePath)) + ".VLT" +
         text::kSep;
}

std::unique_ptr<Repository> OpenLocalRepository(const std::string& path) {
  password::EnsureCrypto();
  CheckProjectFile(path);
  auto db = std::make_unique<sql::Db>(path, false);
  ApplyPragmas(*db);
  int version = 0;
  {
    sql::ReadTx rtx(*db);
    sql::Stmt uv(*db, "PRAGMA user_version");
    uv.Step();
    version = static_cast<int>(uv.Int(0));
    sql::Stmt hasMeta(*db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'meta'");
    if (!hasMeta.Step())
      Refuse(kScmErrNotAProject, "The file \"" + path + "\" is not a Corvid project file.");
    sql::Stmt magic(*db, "SELECT value FROM meta WHERE key = 'magic'");
    if (!magic.Step() || magic.Text(0) != schema::kMagic)
      Refuse(kScmErrNotAProject, "The file \"" + path + "\" is not a Corvid project file.");
  }
  if (version > kSchemaVersion)
    Refuse(kScmErrNewerSchema, "The project \"" + path +
                                   "\" was written by a newer version of Corvid (format " +
                                   std::to_string(version) + "); this version reads format " +
                                   std::to_string(kSchemaVersion) + ".");
  if (version < kSchemaVersion) {
    sql::WriteTx tx(*db);
    schema::Upgrade(*db, version);
    tx.Commit();
  }
  bool stamped = schema::EnsureChangeStamps(*db);
  schema::EnsureWorkingDirIndex(*db);
  auto repo = std::make_unique<local::LocalRepository>(path, std::move(db), stamped);
  repo->ReadProject();  // a damaged file fails here, not later
  return repo;
}

std::unique_ptr<Repository> CreateLocalRepository(const std::string& path,
                                                  const ProjectRecord& projectIn,
                                                  const std::string& userNameIn,
                                                  const std::string& pw) {
  password::EnsureCrypto();
  ProjectRecord project = projectIn;
  project.name = text::Trim(project.name);
  std::string userName = text::Trim(userNameIn);
  if (project.name.empty())
    Refuse(kScmErrInvalidArgument, "A project name is required.");
  if (project.name.find('!') != std::string::npos)
    Refuse(kScmErrInvalidArgument, "A project name cannot contain \"!\".");
  if (!text::IsAbsolutePath(path))
    Refuse(kScmErrInvalidArgument, "The project file \"" + path + "\" must be a full path.");
  if (userName.empty())
    Refuse(kScmErrInvalidArgument, "User name required.");
  std::string workDir = text::Trim(project.defaultWorkingDir);
  if (!text::IsAbsolutePath(workDir))
    Refuse(kScmErrInvalidArgument, "The working folder \"" + workDir + "\" must be a full path.");
  workDir = text::WithTrailingSeparator(workDir);
  std::string vault = VaultFolderFor(path);
  if (text::EqualsNoCase(workDir, text::FolderOf(path)))
    Refuse(kScmErrInvalidArgument, "Working directory can't contain project files.");
  if (text::EqualsNoCase(workDir, vault))
    Refuse(kScmErrInvalidArgument,
           "Working directory can't be the same directory as the project vault directory.");
  if (fs::Exists(path))
    Refuse(kScmErrDuplicate, "Dadorer file can't overwrite an existing file.");
  if (!fs::Stat(text::WithoutTrailingSeparator(text::FolderOf(path))).isDir)
    Refuse(kScmErrNotFound, "The folder of the project file \"" + path + "\" does not exist.");
  std::string hash = password::Hash(pw);

  // The project is built under a temporary name and moved into place when
  // complete, so a failure leaves no half-made project behind.
  std::string tmp = path + ".cvnew";
  bool vaultMade = false;
  auto cleanup = [&] {
    fs::RemoveFile(tmp);
    fs::RemoveFile(tmp + "-journal");
    if (vaultMade)
      fs::RemoveDir(vault);
  };
  try {
    fs::RemoveFile(tmp);
    fs::RemoveFile(tmp + "-journal");
    fs::FileStat vaultStat = fs::Stat(text::WithoutTrailingSeparator(vault));
    if (vaultStat.exists && !vaultStat.isDir)
      Refuse(kScmErrDuplicate, "A file \"" + text::WithoutTrailingSeparator(vault) +
                                   "\" is in the place of the project's vault folder.");
    if (!vaultStat.isDir) {
      fs::MakeDirs(vault);
      vaultMade = true;
    } else if (FolderHoldsEntries(vault)) {
      Refuse(kScmErrDuplicate, "The vault folder \"" + vault +
                                   "\" already holds files. A new project needs a vault "
                                   "folder of its own.");
    }
    {
      sql::Db db(tmp, true);
      // Small pages: most of a project's records are small, and a project's
      // size on disk matters as much as its speed.
      db.Exec("PRAGMA page_size = 1024");
      ApplyPragmas(db);
      sql::WriteTx tx(db);
      schema::Create(db);
      std::int64_t now = NowSeconds();
      sql::Stmt(db,
                "INSERT INTO project(id, name, description, default_working_dir, use_security, "
                "audit_log, "
                "use_mail, use_compression, use_keywords, timestamp_at_checkout, encrypt, "
                "max_delta, max_omega, "
                "vault_format, created) VALUES(1,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
          .Bind(1, project.name)
          .Bind(2, project.description)
          .Bind(3, workDir)
          .Bind(4, project.useSecurity)
          .Bind(5, project.auditLog)
          .Bind(6, project.useMail)
          .Bind(7, project.useCompression)
          .Bind(8, project.useKeywordExpansion)
          .Bind(9, project.timeStampAtCheckOut)
          .Bind(10, project.encrypt)
          .Bind(11, project.maxDeltaVersions)
          .Bind(12, project.maxOmegaVersions)
          .Bind(13, project.vaultFormat)
          .Bind(14, now)
          .Run();
      sql::Stmt(db,
                "INSERT INTO users(name, name_key, mail_name, password_hash, administrator, "
                "force_password_change, created) VALUES(?,?,'',?,1,0,?)")
          .Bind(1, userName)
          .Bind(2, FoldKey(userName))
          .Bind(3, hash)
          .Bind(4, now)
          .Run();
      sql::Stmt(db,
                "INSERT INTO subprojects(parent_id, name, name_key, working_dir, working_dir_key) "
                "VALUES(NULL,?,?,?,?)")
          .Bind(1, project.name)
          .Bind(2, FoldKey(project.name))
          .Bind(3, workDir)
          .Bind(4, FoldKey(workDir))
          .Run();
      if (project.auditLog)
        sql::Stmt(db, "INSERT INTO audit(time, user, action, entity, detail) VALUES(?,?,?,?,?)")
            .Bind(1, now)
            .Bind(2, userName)
            .Bind(3, "create project")
            .Bind(4, project.name)
            .Bind(5, "")
            .Run();
      sql::Stmt(db, "INSERT INTO changes(kind, entity_id, stamp) VALUES(0, 1, random())").Run();
      tx.Commit();
    }
    // The journal of the building database is empty now and belongs to no
    // file once the project moves; the project makes its own.
    fs::RemoveFile(tmp + "-journal");
    fs::SyncDir(text::FolderOf(tmp));
    if (!fs::MoveNoReplace(tmp, path)) {
      if (fs::Exists(path))
        Refuse(kScmErrDuplicate, "Dadorer file can't overwrite an existing file.");
      Refuse(kScmErrIo, "Unable to create the project file \"" + path + "\".");
    }
    fs::SyncDir(text::FolderOf(path));
  } catch (...) {
    cleanup();
    throw;
  }
  return OpenLocalRepository(path);
}

}  // namespace dadorer
