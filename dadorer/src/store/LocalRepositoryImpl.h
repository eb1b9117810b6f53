// The class behind a local project (OpenLocalRepository, CreateLocalRepository),
// declared once for the units that define it, each unit one job:
//   LocalRepository.cpp   opening and creating a project, its settings
//   LocalRevisions.cpp    revisions and packs: storing, rebuilding, pruning,
//                         compacting
//   LocalUsers.cpp        users, the log on and the checks of who acts
//   LocalSubprojects.cpp  the subproject tree and working folders
//   LocalFiles.cpp        files and locks
//   LocalChangeSets.cpp   change sets, the history as a whole and labels
//   LocalAudit.cpp        the audit log and the change log pollers read
//   LocalVerify.cpp       the consistency check
// Each unit's opening comment says what it owns and what holds of it. Only
// these units include this header; everyone else goes through Repository.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dadorer/ScmException.h"
#include "store/LocalRepository.h"
#include "store/Repository.h"
#include "store/Sqlite.h"
#include "text/Text.h"

namespace dadorer {
struct VerifyReport;
}

namespace dadorer::local {

// No stored revision is larger than this.
constexpr std::uint64_t kMaxContent = 1ull << 31;

// A revision's row: its record, what it is built on and where its stored
// bytes are.
struct RevRow {
  RevisionRecord rec;
  std::int64_t baseId = 0;
  int depth = 0;
  std::int64_t chainBytes = 0;
  std::int64_t offset = 0;
  std::int64_t storedLength = 0;
  std::int64_t rawLength = 0;
  bool compressed = false;
  bool inlined = false;  // the payload is in the row, not in the pack
};

// A file's row: its record and its pack (the generation in its name, the
// recorded end and the dead bytes before it).
struct FileRow {
  FileRecord rec;
  std::int64_t packGen = 0;
  std::int64_t packEnd = 0;
  std::int64_t packGarbage = 0;
};

// Refuses an operation: throws the ScmException of `code` with `text`.
[[noreturn]] inline void Refuse(int code, const std::string& text) {
  ThrowScmException(code, text);
}

class LocalRepository final : public Repository {
 public:
  LocalRepository(const std::string& path, std::unique_ptr<sql::Db> db, bool stamped)
      : m_path(path), m_db(std::move(db)), m_vault(VaultFolderFor(path)), m_stamped(stamped) {}
  std::string Locator() const override { return m_path; }
  bool IsRemote() const override { return false; }
  std::string ProjectFolder() const override { return text::FolderOf(m_path); }
  std::string VaultFolder() const override { return m_vault; }

  // the project and its settings (LocalRepository.cpp)
  ProjectRecord ReadProject() override;
  void WriteProject(const Actor& actor, const ProjectRecord& p) override;
  std::string Identity(bool make) override;
  void ReadTogether(const std::function<void()>& body) override;

  // revisions and packs (LocalRevisions.cpp)
  std::vector<RevisionRecord> ReadRevisions(std::int64_t fileId) override;
  // One query of store/TipRevisions.h.
  std::vector<RevisionRecord> ReadTipRevisions(std::int64_t subprojectId) override;
  std::string ReadRevisionContent(std::int64_t fileId, int number) override;
  void DeleteOldPacks();

  // users and who may act (LocalUsers.cpp)
  std::vector<UserRecord> ReadUsers() override;
  UserRecord Authenticate(const std::string& name, const std::string& password) override;
  UserRecord UserWithVerifier(const std::string& name, std::string& verifier) override;
  UserRecord AddUser(const Actor* acting, const std::string& nameIn, const std::string& pw,
                     bool administrator, bool force) override;
  void WriteUser(const Actor& actor, const UserRecord& u) override;
  void SetPassword(const Actor& actor, std::int64_t userId, const std::string& pw) override;

  // subprojects and working folders (LocalSubprojects.cpp)
  std::vector<SubprojectRecord> ReadSubprojects(std::int64_t parentId) override;
  bool SubprojectPathByWorkingDir(const std::string& key, std::vector<std::int64_t>& path) override;
  SubprojectRecord ReadSubproject(std::int64_t id) override;
  SubprojectRecord AddSubproject(const Actor& actor, const SubprojectRecord& in) override;
  void WriteSubproject(const Actor& actor, const SubprojectRecord& in) override;

  // files and locks (LocalFiles.cpp)
  std::vector<FileRecord> ReadFiles(std::int64_t subprojectId) override;
  FileRecord ReadFile(std::int64_t fileId) override;
  bool ReadLiveFiles(std::vector<FileRecord>& out, ChangeMark& mark) override;
  CheckInResult AddFile(const Actor& actor, const FileRecord& in, const NewRevision& rev,
                        bool lock) override;
  CheckInResult CheckIn(const Actor& actor, std::int64_t fileId, const NewRevision& rev,
                        LockChange lockChange) override;
  FileRecord Lock(const Actor& actor, std::int64_t fileId, const std::string& note,
                  bool allowRelock, bool* taken) override;
  FileRecord Unlock(const Actor& actor, std::int64_t fileId, const std::string& note,
                    bool* released) override;
  FileRecord BreakLock(const Actor& actor, std::int64_t fileId, const std::string& reason,
                       bool* released) override;
  void RemoveFile(const Actor& actor, std::int64_t fileId) override;

  // change sets, the history as a whole, labels (LocalChangeSets.cpp)
  void BeginChangeSet() override;
  void CommitChangeSet() override;
  void FlushChangeSet() override;
  void AbandonChangeSet() override;
  bool InChangeSet() const override;
  void NameChangeSet(const Actor& actor, const std::string& setId, std::size_t changes) override;
  bool ChangeSetLanded(const std::string& setId) override;
  std::vector<SetRecord> ReadSets(std::size_t maxEntries, std::int64_t before) override;
  SetDetail ReadSet(std::int64_t number) override;
  std::int64_t SetAsOf(std::int64_t time) override;
  std::vector<StateEntry> ReadState(std::int64_t number, std::int64_t subprojectId) override;
  LabelRecord AddLabel(const Actor& actor, const std::string& nameIn, const std::string& comment,
                       std::int64_t subprojectId) override;
  void RemoveLabel(const Actor& actor, const std::string& nameIn) override;
  std::vector<LabelRecord> ReadLabels() override;
  std::vector<StateEntry> ReadLabelState(const std::string& name) override;

  // the audit log and the change log (LocalAudit.cpp)
  std::vector<AuditRecord> ReadAudit(std::size_t maxEntries) override;
  std::int64_t CurrentSerial() override;
  bool ReadChangeMark(ChangeMark& mark) override;
  ChangeSet ChangesSince(std::int64_t serial) override;

  // the consistency check (LocalVerify.cpp)
  void VerifyInto(VerifyReport& report);

 private:
  // the project and its settings (LocalRepository.cpp)
  static std::string SettingsText(const ProjectRecord& a, const ProjectRecord& b);

  // revisions and packs (LocalRevisions.cpp)
  static RevRow RevFrom(sql::Stmt& st, std::int64_t fileId);
  std::vector<RevRow> LoadRevRows(std::int64_t fileId);
  std::vector<RevRow> LoadChain(std::int64_t fileId, int number);
  std::string PackPath(std::int64_t fileId, std::int64_t gen) const;
  static bool WithinPack(const FileRow& f, const RevRow& r);
  std::string Payload(const FileRow& f, const RevRow& r);
  std::string Content(const FileRow& f, const std::vector<RevRow>& rows, const RevRow& r,
                      std::unordered_map<std::int64_t, std::string>& memo);
  void Remember(const RevisionRecord& rec, const std::string& content);
  struct Stored;  // how a payload was stored (LocalRevisions.cpp)
  static std::string Squeeze(const std::string& raw, bool compress);
  Stored Append(FileRow& f, const std::string& raw, bool compress,
                const std::string* squeezed = nullptr);
  // What a check-in computes from its content and the tip, made outside the
  // write lock (see CheckIn). Valid for the tip revision tipId with tipHash
  // and the compression setting it was made with.
  struct Prepared {
    bool valid = false;
    std::int64_t tipId = 0;
    std::string tipHash;
    bool compress = false;
    std::string hash;
    bool text = false;
    std::string squeezed;       // Squeeze(content)
    bool reverse = false;       // the old tip becomes `delta` (see ReverseTip)
    bool deltaRefused = false;  // the delta failed its check: the old tip stays whole
    std::string delta, squeezedDelta;
  };
  Prepared Prepare(std::int64_t fileId, const NewRevision& rev);
  RevisionRecord StoreRevision(const Actor& actor, FileRow& f, const NewRevision& rev,
                               const Prepared* pre = nullptr);
  void ReverseTip(const Actor& actor, FileRow& f, std::vector<RevRow>& rows, std::int64_t newId,
                  const std::string& newer, bool compress, const Prepared* pre);
  void DeltaRefused(const Actor& actor, const FileRow& f, int number);
  void Prune(const Actor& actor, FileRow& f, const ProjectRecord& p);
  void Compact(FileRow& f);

  // users and who may act (LocalUsers.cpp)
  static UserRecord UserFrom(sql::Stmt& st);
  UserRecord LoadUser(std::int64_t id);
  bool IsAdmin(std::int64_t userId);
  std::int64_t CountAdmins();
  void RequireMember(const Actor& actor);
  void RequireAdmin(const Actor& actor, const std::string& what);
  void RequireAdminWithSecurity(const Actor& actor, const std::string& what);
  static void ValidateUserName(const std::string& name);

  // subprojects and working folders (LocalSubprojects.cpp)
  static SubprojectRecord SubFrom(sql::Stmt& st);
  std::int64_t RootId();
  static bool HasDotStep(const std::string& folder);
  static void ValidateSubprojectName(const std::string& name);
  static std::string NormalizeWorkingDir(const std::string& dir);
  static bool IsInside(const std::string& folder, const std::string& outer);
  static std::string ContainmentKey(const std::string& folder);

  // files and locks (LocalFiles.cpp)
  static void RecordFrom(sql::Stmt& st, FileRecord& r);
  static FileRow FileFrom(sql::Stmt& st);
  FileRow LoadFile(std::int64_t id);
  static void RequireNotLockedByOther(const FileRow& f, const Actor& actor, const char* what);
  void RequireLive(const FileRow& f);

  // change sets, the history as a whole, labels (LocalChangeSets.cpp)
  static void ValidateLabelName(const std::string& name);
  std::int64_t SetFor(const Actor& actor, const std::string& comment);

  // the audit log and the change log (LocalAudit.cpp)
  void Audit(const Actor& actor, const std::string& action, const std::string& entity,
             const std::string& detail);
  void AuditAlways(const Actor& actor, const std::string& action, const std::string& entity,
                   const std::string& detail);
  void Touch(Change::Kind kind, std::int64_t id);
  void ReadMark(ChangeMark& mark);

  // files_removed_name made (or found) once per process; a first add that
  // rolled back with it only slows the next ones.
  bool m_removedNameIndex = false;
  std::string m_path;
  std::unique_ptr<sql::Db> m_db;
  std::string m_vault;
  bool m_stamped = false;        // the changes table has its stamp column
  std::int64_t m_setNumber = 0;  // the open change set's number, once it has one
  std::vector<std::string> m_oldPacks;
  // Packs written inside the open change set, flushed at its commit; and
  // whether one of them was created (the vault folder is flushed then too).
  std::set<std::string> m_dirtyPacks;
  bool m_dirtyDirs = false;
  std::unordered_map<std::int64_t, std::pair<std::string, std::string>>
      m_cache;  // id -> hash, content
};

}  // namespace dadorer::local
