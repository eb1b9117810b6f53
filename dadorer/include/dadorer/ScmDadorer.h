// A Corvid project ("dadorer"): a local project file (*.cvp) with its vault
// folder, or a project on a Corvid server. The project owns its users,
// subprojects and files; pointers handed out stay valid until the project
// object is destroyed.
//
// Failures throw ScmException by pointer (see ScmException.h). A failed
// constructor leaves no open project.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dadorer/ScmEntity.h"
#include "dadorer/ScmServerConnection.h"
#include "dadorer/ScmTypes.h"

class ScmFile;
class ScmNotify;
class ScmSubproject;
class ScmUser;

namespace dadorer {
class Repository;
}
namespace dadorer::api {
struct ProjectState;
}

class ScmDadorer : public ScmEntity {
 public:
  // Opens the local project file at `projectFilePath`.
  ScmDadorer(ScmNotify* notify, const std::string& projectFilePath);

  // Opens a project on a server and logs on with the given name and password.
  ScmDadorer(ScmNotify* notify, const ScmServerDadorer& serverDadorer, const std::string& userName,
             const std::string& password);

  // Creates a local project. The project file is `filePath` + `fileName`
  // (".cvp" is appended when the name has no extension); the vault folder is
  // `filePath` + base name + ".VLT". The first user, an administrator, is
  // made from `userName`/`password` and logged on. vaultFormat: 0 or -1 the
  // native format (the only one). encrypt: kept for server transmissions.
  ScmDadorer(ScmNotify* notify, const std::string& dadorerName, const std::string& workingDir,
             const std::string& fileName, const std::string& filePath, const std::string& userName,
             const std::string& password, int auditLog, int vaultFormat, int encrypt);

  // Creates a project on a server.
  ScmDadorer(ScmNotify* notify, const ScmServerDadorer& serverDadorer,
             const std::string& workingDir, const std::string& userName,
             const std::string& password, int auditLog, int vaultFormat, int encrypt);

  ~ScmDadorer() override;

  // The project's name.
  std::string EntityName() const override;

  // The full path of the project file (for a server project, its locator).
  std::string DadorerFullPath() const;
  // The folder of the project file, ending in a path separator.
  std::string DadorerPath() const;
  // The vault folder, ending in a path separator.
  std::string VaultPath() const;

  bool UsingRPCServer() const;

  // Where this user works on the project: the folder it was bound to or
  // checked out into (empty: the root subproject's working folder). A
  // check-out writes a working file into a folder outside it only once the
  // user allowed that folder: asked once through the notify object (No is
  // the default), the answer kept per project and user; refused when the
  // notify object may not ask.
  void SetHomeFolder(const std::string& folder);
  std::string HomeFolder();
  // Lets the project write working files in `folder` and the folders below
  // it, for this user from now on (as a Yes to the question would).
  void AllowWritingIn(const std::string& folder);
  // Whether a working file may be written in `folder` without asking.
  bool MayWriteIn(const std::string& folder);

  // The root subproject: named after the project, working folder the
  // project's default working folder.
  ScmSubproject* RootSubproject(ScmNotify* notify);
  ScmSubproject* RootSubproject();
  // The subproject whose working folder is `folder` (with or without its
  // trailing separator, without regard to case), searched in the whole tree.
  ScmSubproject* FindSubprojectByWorkingDir(const std::string& folder);

  // Users.
  // Logs `userName` on. Not a member: ScmException (kScmErrNotMember) that is
  // not marked reported. Wrong password: reported through `notify`, then
  // ScmException (kScmErrBadPassword) with the reported flag as shown.
  // Without security any password is accepted.
  ScmUser* Login(ScmNotify* notify, const std::string& userName, const std::string& password);
  ScmUser* CurrentUser() const;
  // administratorsOnly: non-zero gives the first administrator (the one made
  // with the project), 0 the first user of all.
  ScmUser* GetFirstUser(int administratorsOnly);
  std::vector<ScmUser*> Users();
  ScmUser* FindUser(const std::string& userName);
  // Adds a member. Names are unique without regard to case. actingUser: who
  // adds the user; none for a user who joins at log on, who cannot be made an
  // administrator that way. With security on, an acting user must be an
  // administrator.
  // reserved: must be 0.
  ScmUser* AddUser(ScmNotify* notify, ScmUser* actingUser, const std::string& userName,
                   const std::string& password, int administrator, int forcePasswordChange,
                   int reserved);

  // Adds a subproject under `parent` (none: the root). name: unique among the
  // siblings without regard to case, without "!". workingDir: an absolute
  // folder (a separator is appended when it lacks one).
  ScmSubproject* AddSubproject(ScmNotify* notify, ScmUser* actingUser, ScmSubproject* parent,
                               const std::string& name, const std::string& workingDir,
                               int forceDefaultWorkDir, const std::string& buildCommand,
                               const std::string& testCommand, int useExcludeList,
                               const std::string& excludeList);

  // Adds a file to `subproject` (none: the root) from its working file, as
  // revision 1.
  //   forceDefaultWorkDir  1: the working file is in the subproject's working
  //                        folder; 0: in `workFolder`
  //   comment, label       of the first revision
  //   maxDeltaVersions, maxOmegaVersions  limits for this file (0: the project's)
  //   forceOmega           store whole even if text
  //   lockForUser          the user keeps the file locked
  //   permanent            the first revision is never pruned
  //   setReadOnly          an unlocked working file is made read-only
  //   refreshWorkingFile   rewrite the working file with keywords expanded
  ScmFile* AddFile(ScmNotify* notify, ScmUser* user, ScmSubproject* subproject,
                   const std::string& fileName, int forceDefaultWorkDir,
                   const std::string& workFolder, const std::string& comment,
                   const std::string& label, std::uint32_t maxDeltaVersions,
                   std::uint32_t maxOmegaVersions, int forceOmega, int lockForUser, int permanent,
                   int setReadOnly, int refreshWorkingFile);

  // Change sets (see ScmChangeSet.h for the RAII form and the rules).
  // BeginChangeSet opens a set: until CommitChangeSet or AbandonChangeSet,
  // AddFile, ScmFile::CheckInFile, LockForUser, UnlockForUser,
  // RemoveFromDadorer (and the lock changes of CheckOutFile) join it and
  // reach the project together. Sets nest: an inner Begin/Commit pair joins
  // the outer set, which alone writes; AbandonChangeSet at any depth drops
  // the whole set. CommitChangeSet without an open set: ScmException
  // (kScmErrInvalidArgument). A failed commit leaves none of the set.
  void BeginChangeSet(ScmNotify* notify);
  void CommitChangeSet(ScmNotify* notify);
  void AbandonChangeSet(ScmNotify* notify);
  // True while a change set is open.
  bool InChangeSet() const;
  // True when a change set reaches the project whole or not at all: always
  // for a project file, and for a server project unless its server is too
  // old to take a set in one request (then each change lands on its own).
  bool ChangeSetsLandWhole() const;

  // Takes in what other processes changed since the last poll (settings,
  // users, subprojects, files, locks, revisions). Returns the number of
  // changes seen. reserved: must be 0.
  int PollForChanges(ScmNotify* notify, int reserved);

  // Settings. With security on, only an administrator may change them.
  bool UseSecurity() const;
  void SetUseSecurity(ScmNotify* notify, ScmUser* actingUser, int useSecurity);
  bool AuditLogOn() const;
  void SetAuditLogOn(ScmNotify* notify, ScmUser* actingUser, int auditLog);
  // Version limits: 0 means no limit.
  std::uint32_t MaxASCIIDepth() const;
  void SetMaxASCIIDepth(std::uint32_t maxDeltaVersions);
  std::uint32_t MaxBinaryDepth() const;
  void SetMaxBinaryDepth(std::uint32_t maxOmegaVersions);
  // Non-zero: a checked-out working file carries the check-out time; 0: the
  // time of its revision.
  bool WorkingFileTimeStampAtCheckOut() const;
  void SetWorkingFileTimeStampAtCheckOut(int checkOutTime);
  bool UseMail() const;
  void SetUseMail(ScmNotify* notify, ScmUser* actingUser, int useMail);
  bool UseCompression() const;
  void SetUseCompression(ScmNotify* notify, ScmUser* actingUser, int useCompression);
  bool UseKeywordExpansion() const;
  void SetUseKeywordExpansion(ScmNotify* notify, ScmUser* actingUser, int useKeywords);
  bool EncryptTransmissions() const;
  int VaultFormat() const;
  std::string Description() const;
  virtual void SetDescription(ScmNotify* notify, ScmUser* actingUser,
                              const std::string& description);

  // The audit log, newest last (at most `maxEntries`, the newest ones; 0: all).
  std::vector<ScmAuditEntry> AuditLog(std::size_t maxEntries = 0);

  // The project's history as a whole (see ScmTypes.h for the records).
  // The newest sets first: at most `maxEntries` (0: all), only those
  // numbered below `before` (0: any).
  std::vector<ScmChangeSetInfo> ChangeSets(std::size_t maxEntries = 0, std::int64_t before = 0);
  // One set with its files and revisions; ScmException (kScmErrNotFound)
  // when there is none of that number.
  ScmChangeSetDetail ReadChangeSet(std::int64_t number);
  // The newest set committed at or before `date` (UTC); 0 when none was.
  std::int64_t ChangeSetAsOf(const ScmDateTime& date);
  // The files of `subproject` and everything below it (none: the whole
  // project) as they were once set `number` was committed; a file made
  // later, or removed by then, is not in the list.
  std::vector<ScmStateEntry> StateAsOfSet(std::int64_t number, ScmSubproject* subproject);
  // The state a label of the project names; ScmException (kScmErrNotFound)
  // when there is no such label.
  std::vector<ScmStateEntry> StateOfLabel(const std::string& name);
  // The content of revision `number` of the file with id `fileId`, also of
  // a file removed since (keywords not expanded).
  std::string RevisionContentOf(std::int64_t fileId, int number);
  // Labels of the project, oldest first. A name is unique without regard to
  // case. Any member labels; an administrator (any member without security)
  // removes a label. Both are written to the audit log, whether or not it
  // is on. Neither inside a change set.
  std::vector<ScmProjectLabel> Labels();
  ScmProjectLabel AddLabel(ScmNotify* notify, ScmUser* user, const std::string& name,
                           const std::string& comment, ScmSubproject* subproject);
  void RemoveLabel(ScmNotify* notify, ScmUser* user, const std::string& name);

  // The projects on a server, appended to `list`.
  static void DadorersOnServer(const ScmServerConnection& connection,
                               std::vector<std::unique_ptr<ScmServerDadorer>>& list);

  // Internal: the state behind the public classes.
  dadorer::api::ProjectState& State() { return *m_state; }

 protected:
  void CommitPending() override;
  void DiscardPending() override;

 private:
  std::unique_ptr<dadorer::api::ProjectState> m_state;
};
