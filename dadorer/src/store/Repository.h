// The repository behind the public classes: every operation on the stored
// project, and nothing about working files (those stay with the public
// classes on the client, see src/workspace/).
//
// LocalRepository (a SQLite project file with its vault) implements it; the
// client side of a server project implements it over the network, and the
// server hosts LocalRepository instances. All texts are UTF-8. Failures throw
// ScmException by pointer, with a clear text and an ScmErrorCode.
//
// Every rule about who may do what is enforced here, not by the callers: a
// lock held by another user refuses check-in, unlock and removal; settings
// need an administrator when security is on; and so on. The Actor names the
// logged-on user on whose behalf an operation runs; a server builds it from
// its authenticated session, never from what a client claims.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dadorer/ScmException.h"

#include "dadorer/ScmServerConnection.h"
#include "text/HexHash.h"

namespace dadorer {

struct ProjectRecord {
  std::string name;
  std::string description;
  std::string defaultWorkingDir;  // the root subproject's working folder
  bool useSecurity = false;
  bool auditLog = false;
  bool useMail = false;
  bool useCompression = true;
  bool useKeywordExpansion = false;
  bool timeStampAtCheckOut = false;
  bool encrypt = false;
  std::uint32_t maxDeltaVersions = 0;   // 0: no limit
  std::uint32_t maxOmegaVersions = 10;  // 0: no limit
  int vaultFormat = 0;
};

struct UserRecord {
  std::int64_t id = 0;
  std::string name;
  std::string mailName;
  bool administrator = false;
  bool forcePasswordChange = false;
};

struct SubprojectRecord {
  std::int64_t id = 0;
  std::int64_t parentId = 0;  // 0 for the root
  std::string name;
  std::string workingDir;  // absolute, ends in a path separator
  bool forceDefaultWorkDir = false;
  std::string buildCommand;
  std::string testCommand;
  bool useExcludeList = false;
  std::string excludeList;
};

struct LockRecord {
  std::int64_t userId = 0;  // 0: not locked
  std::string userName;
  std::string note;
  std::int64_t time = 0;  // seconds since 1970 (UTC)
};

// A project's lists hold thousands of these: the small fields are together
// at the end, where they pack without gaps.
struct FileRecord {
  std::int64_t id = 0;
  std::int64_t subprojectId = 0;
  std::string name;
  std::string workFolder;  // empty: the subproject's working folder
  text::HexHash tipHash;   // SHA-256 hex of the tip's content
  std::uint64_t tipSize = 0;
  std::int64_t tipTime = 0;
  LockRecord lock;
  int tipNumber = 0;                   // number of the newest revision
  std::uint32_t maxDeltaVersions = 0;  // 0: the project's limit
  std::uint32_t maxOmegaVersions = 0;  // 0: the project's limit
  bool removed = false;
  bool binary = false;  // content is not text
};

struct RevisionRecord {
  std::int64_t id = 0;
  std::int64_t fileId = 0;
  int number = 0;
  std::string author;
  std::int64_t time = 0;  // seconds since 1970 (UTC)
  std::string comment;
  std::string label;
  bool permanent = false;
  bool omega = false;
  std::uint64_t size = 0;
  std::string hash;            // SHA-256 hex of the content
  std::int64_t setNumber = 0;  // the change set it came with (0: not known, an older server)
};

// A committed change set: what one press of Check In, one import or one
// operation outside a set changed in the history (revisions and removals).
struct SetRecord {
  std::int64_t number = 0;  // 1 for the project's first; increasing in commit order
  std::string user;
  std::int64_t time = 0;  // seconds since 1970 (UTC); never before an earlier set's
  std::string comment;    // the first comment given in the set
};
// One file's change in a set: a revision, or its removal (revision 0).
struct SetEntry {
  std::int64_t fileId = 0;
  std::int64_t subprojectId = 0;
  std::string name;
  int revision = 0;    // 0: the file was removed
  int removedTip = 0;  // for a removal: the revision that was its tip
};
struct SetDetail {
  SetRecord set;
  std::vector<SetEntry> entries;  // in the order the set made them
};

// A label of the project: the tip of every live file of a subproject and
// its subprojects at the moment it was made.
struct LabelRecord {
  std::string name;
  std::string comment;
  std::string user;
  std::int64_t time = 0;
  std::int64_t subprojectId = 0;
  std::int64_t setNumber = 0;  // the newest set when it was made (0: none yet)
};

// One file of the project's state as of a set or label.
struct StateEntry {
  std::int64_t fileId = 0;
  std::int64_t subprojectId = 0;
  std::string name;
  int revision = 0;      // the file's revision in that state; 0 when no longer stored
  bool removed = false;  // removed from the project since
};

struct AuditRecord {
  std::int64_t serial = 0;
  std::int64_t time = 0;
  std::string user;
  std::string action;
  std::string entity;
  std::string detail;
};

// On whose behalf an operation runs.
struct Actor {
  std::int64_t userId = 0;  // 0: nobody logged on (joining at log on)
  std::string name;
};

// A revision to store. `content` is the whole content with keywords
// collapsed ("$Revision$"), as the working file reads once normalised.
struct NewRevision {
  std::string content;
  std::string comment;
  std::string label;
  bool permanent = false;
  bool forceOmega = false;
  bool duplicateOk = false;
  // Non-zero: refused (kScmErrNewerRevision) unless the tip is still this
  // revision, so a check-in made against a tip the user saw cannot land over
  // one checked in meanwhile. Carried to servers of protocol version 2.
  int expectedTip = 0;
};

enum class LockChange { Leave, Take, Release };

struct CheckInResult {
  FileRecord file;
  RevisionRecord revision;
};

// What changed since a serial: the kinds and ids of changed records.
struct Change {
  enum Kind { Project = 0, User = 1, Subproject = 2, File = 3 };
  Kind kind = Project;
  std::int64_t id = 0;
};
// The project's state as its newest change names it: the serial, and the
// random stamp drawn with that change (none when the change was written by
// an engine that drew none). Equal stamped marks: the same state.
struct ChangeMark {
  std::int64_t serial = 0;
  std::int64_t stamp = 0;
  bool stamped = false;
};
struct ChangeSet {
  std::int64_t serial = 0;  // the serial now; pass it to the next call
  bool reloadAll = false;   // too far behind: reload everything
  std::vector<Change> changes;
};

class Repository {
 public:
  virtual ~Repository() = default;

  // Where it is: the project file's full path, or "[server] project".
  virtual std::string Locator() const = 0;
  virtual bool IsRemote() const = 0;
  // The project file's folder and the vault folder, each ending in a
  // separator (for a server project, as the server reports them).
  virtual std::string ProjectFolder() const = 0;
  virtual std::string VaultFolder() const = 0;

  // Project properties.
  virtual ProjectRecord ReadProject() = 0;
  virtual void WriteProject(const Actor& actor, const ProjectRecord& project) = 0;

  // Users. Authenticate throws kScmErrNotMember or kScmErrBadPassword
  // (neither marked reported); without security any password passes.
  virtual std::vector<UserRecord> ReadUsers() = 0;
  virtual UserRecord Authenticate(const std::string& name, const std::string& password) = 0;
  // acting: nullptr for a user who joins at log on.
  virtual UserRecord AddUser(const Actor* acting, const std::string& name,
                             const std::string& password, bool administrator,
                             bool forcePasswordChange) = 0;
  virtual void WriteUser(const Actor& actor, const UserRecord& user) = 0;
  virtual void SetPassword(const Actor& actor, std::int64_t userId,
                           const std::string& password) = 0;
  // For a log-on kept on this machine (see store/KeptLogon.h): the
  // project's own identity, drawn and stored on first use when `make`;
  // empty where no log-on is kept here (a server's project).
  virtual std::string Identity(bool /*make*/) { return {}; }
  // The member `name` with the verifier of the password it has now;
  // kScmErrNotMember when it is none.
  virtual UserRecord UserWithVerifier(const std::string& /*name*/, std::string& /*verifier*/) {
    ThrowScmException(kScmErrUnavailable, "This project keeps no log-on on this machine.");
  }

  // Tickets of a server project (see remote/Records.h), a log-on kept
  // between runs in place of the password: a new one after a log-on with
  // the password (false where none is issued), and the end of one.
  virtual bool IssueTicket(std::int64_t /*seconds*/, std::string& /*id*/, std::string& /*secret*/,
                           std::int64_t& /*expires*/) {
    return false;
  }
  virtual bool RevokeTicket(const std::string& /*id*/) { return false; }

  // Runs `body`, whose reads (and nothing else: no change may be made in
  // it) are then one read of the project file: a walk of the whole tree is
  // one transaction, not one per subproject, each of which looks at the
  // journal again. Other writers wait for it to end.
  virtual void ReadTogether(const std::function<void()>& body) { body(); }

  // Subprojects. ReadSubprojects(0) gives the root alone.
  // The ids from the root down to the subproject whose working folder has
  // the folded key `workingDirKey` (one that ends in a separator) into
  // `path`, empty when none has it; false where the lookup is not offered
  // (the caller then walks the tree).
  virtual bool SubprojectPathByWorkingDir(const std::string& /*workingDirKey*/,
                                          std::vector<std::int64_t>& /*path*/) {
    return false;
  }
  virtual std::vector<SubprojectRecord> ReadSubprojects(std::int64_t parentId) = 0;
  virtual SubprojectRecord ReadSubproject(std::int64_t id) = 0;
  virtual SubprojectRecord AddSubproject(const Actor& actor, const SubprojectRecord& sub) = 0;
  virtual void WriteSubproject(const Actor& actor, const SubprojectRecord& sub) = 0;

  // Files of a subproject (removed ones excluded), and one file by id.
  virtual std::vector<FileRecord> ReadFiles(std::int64_t subprojectId) = 0;
  virtual FileRecord ReadFile(std::int64_t fileId) = 0;
  // Every live file of the project in one pass, in no set order, with the
  // mark of the state they were read at (a newly opened project fills all
  // its lists at once from it). False: this repository reads them per
  // subproject only.
  virtual bool ReadLiveFiles(std::vector<FileRecord>& out, ChangeMark& mark) {
    (void)out;
    (void)mark;
    return false;
  }
  // The mark of the project's state now. False when the repository has none
  // to give.
  virtual bool ReadChangeMark(ChangeMark& mark) {
    (void)mark;
    return false;
  }
  // Adds a file with its first revision; `lock` takes the lock for the actor.
  virtual CheckInResult AddFile(const Actor& actor, const FileRecord& file,
                                const NewRevision& revision, bool lock) = 0;
  // Stores a new revision. Refused when another user holds the lock, and
  // (unless duplicateOk) when the content equals the tip.
  virtual CheckInResult CheckIn(const Actor& actor, std::int64_t fileId,
                                const NewRevision& revision, LockChange lockChange) = 0;
  virtual std::vector<RevisionRecord> ReadRevisions(std::int64_t fileId) = 0;
  // The newest revision of every live file of a subproject (not of its
  // children), in no set order: each file's last check-in, for a list of
  // many files. Here a history read per file; a repository that can read
  // them together does so (store/TipRevisions.h).
  virtual std::vector<RevisionRecord> ReadTipRevisions(std::int64_t subprojectId);
  // The content of revision `number` (keywords collapsed), checked against
  // its hash.
  virtual std::string ReadRevisionContent(std::int64_t fileId, int number) = 0;
  // Locks atomically. Returns the file as it is afterwards; *taken tells
  // whether the actor holds the lock now by this call (or already held it and
  // allowRelock is set).
  virtual FileRecord Lock(const Actor& actor, std::int64_t fileId, const std::string& note,
                          bool allowRelock, bool* taken) = 0;
  // Releases the actor's lock; *released false when the actor does not hold it.
  virtual FileRecord Unlock(const Actor& actor, std::int64_t fileId, const std::string& note,
                            bool* released) = 0;
  // An administrator (any member without security) releases whoever's lock the file has (a stale
  // lock of a user who is away); the reason goes to the audit log even when the log is off.
  // *released false when nobody held it.
  virtual FileRecord BreakLock(const Actor& actor, std::int64_t fileId, const std::string& reason,
                               bool* released) = 0;
  // Removes a file. Refused when another user holds its lock.
  virtual void RemoveFile(const Actor& actor, std::int64_t fileId) = 0;

  // Change sets: between BeginChangeSet and CommitChangeSet, AddFile,
  // CheckIn, Lock, Unlock and RemoveFile form one transaction that reaches
  // the project whole or not at all (AbandonChangeSet drops it). A change
  // refused inside a set undoes itself alone. Sets do not nest here (the
  // public classes count nesting).
  virtual void BeginChangeSet() = 0;
  virtual void CommitChangeSet() = 0;
  // Inside an open set: makes what it wrote outside the project file
  // durable now, so the commit that follows has little left to wait for.
  virtual void FlushChangeSet() {}
  virtual void AbandonChangeSet() = 0;
  virtual bool InChangeSet() const = 0;
  // Whether a committed set reaches the project in one transaction. Only a
  // server too old to take a set in one request says no: its changes go
  // one by one, each whole on its own.
  virtual bool SetsLandWhole() const { return true; }
  // After CommitChangeSet of a repository that sends a set whole: the ids
  // its files had in the set (provisional) and were given by the project,
  // and the records of the files it changed as the project holds them.
  struct SetOutcome {
    std::vector<std::pair<std::int64_t, std::int64_t>> ids;
    std::vector<FileRecord> files;
  };
  virtual SetOutcome TakeSetOutcome() { return {}; }
  // The identity of the last change set sent whole to a server (empty when
  // none was, or the server is too old to take one), and whether the set of
  // an identity reached the project: what a client asks when the answer to
  // its set was lost.
  virtual std::string LastChangeSetId() const { return {}; }
  virtual bool ChangeSetLanded(const std::string& setId) {
    (void)setId;
    return false;
  }
  // Inside an open change set: records its identity with it, so that
  // ChangeSetLanded finds it once (and only if) the set is committed.
  virtual void NameChangeSet(const Actor& actor, const std::string& setId, std::size_t changes) {
    (void)actor;
    (void)setId;
    (void)changes;
  }

  // The project's history as a whole. ReadSets: the newest sets first, at
  // most maxEntries (0: all), only sets numbered below `before` (0: any).
  virtual std::vector<SetRecord> ReadSets(std::size_t maxEntries, std::int64_t before) = 0;
  // One set with its files; kScmErrNotFound when there is none of that number.
  virtual SetDetail ReadSet(std::int64_t number) = 0;
  // The newest set committed at or before `time` (0: none).
  virtual std::int64_t SetAsOf(std::int64_t time) = 0;
  // The files of a subproject and everything below it (0: the whole
  // project) as they were once set `number` was committed.
  virtual std::vector<StateEntry> ReadState(std::int64_t number, std::int64_t subprojectId) = 0;
  // Labels of the project. Names are unique without regard to case. Made by
  // any member; removed by an administrator (any member without security).
  // Both are written to the audit log whether or not it is on.
  virtual LabelRecord AddLabel(const Actor& actor, const std::string& name,
                               const std::string& comment, std::int64_t subprojectId) = 0;
  virtual void RemoveLabel(const Actor& actor, const std::string& name) = 0;
  virtual std::vector<LabelRecord> ReadLabels() = 0;
  // The state a label names; kScmErrNotFound for no such label.
  virtual std::vector<StateEntry> ReadLabelState(const std::string& name) = 0;

  // The audit log, oldest first; at most the newest `maxEntries` (0: all).
  virtual std::vector<AuditRecord> ReadAudit(std::size_t maxEntries) = 0;

  // Polling: the current serial, and what changed after a serial.
  virtual std::int64_t CurrentSerial() = 0;
  virtual ChangeSet ChangesSince(std::int64_t serial) = 0;
};

// Server projects. src/remote/ fills these hooks at static-initialisation time
// (RegisterRemoteHooks); until it does, the public classes refuse server
// projects with a clear ScmException.
struct RemoteHooks {
  // Opens a server project and logs on.
  std::unique_ptr<Repository> (*open)(const ScmServerDadorer& serverDadorer,
                                      const std::string& userName,
                                      const std::string& password) = nullptr;
  // Opens a server project and logs on with a ticket it issued.
  std::unique_ptr<Repository> (*openWithTicket)(const ScmServerDadorer& serverDadorer,
                                                const std::string& userName,
                                                const std::string& ticketId,
                                                const std::string& secret) = nullptr;
  // Creates a server project with its first user (an administrator).
  std::unique_ptr<Repository> (*create)(const ScmServerDadorer& serverDadorer,
                                        const ProjectRecord& project, const std::string& userName,
                                        const std::string& password) = nullptr;
  // Appends the projects on a server.
  void (*list)(const ScmServerConnection& connection,
               std::vector<std::unique_ptr<ScmServerDadorer>>& out) = nullptr;
};
void RegisterRemoteHooks(const RemoteHooks& hooks);
const RemoteHooks& GetRemoteHooks();

}  // namespace dadorer
