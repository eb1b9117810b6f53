// A file under source control: its revisions, its lock and its working file.
//
// Check-in candidate: the working file exists and its content differs from
// the tip revision (keyword expansions are not counted as a difference).
// Check-out candidate: the working file is missing, or its content equals an
// older revision than the tip. A working file whose content is in no
// revision (work of its own) is never a check-out candidate.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dadorer/ScmEntity.h"
#include "dadorer/ScmTypes.h"

class ScmDadorer;
class ScmNotify;
class ScmSubproject;
class ScmUser;

namespace dadorer::api {
struct FileState;
struct ProjectState;
}  // namespace dadorer::api

class ScmFile : public ScmEntity {
 public:
  ~ScmFile() override;

  // The file's name (without folder), as the project knows it.
  std::string EntityName() const override;

  // The full path of the working file.
  std::string WorkingFilePath() const;
  // The folder of the working file, ending in a path separator.
  std::string WorkingFolder() const;
  ScmSubproject* Subproject() const { return m_pSubproject; }
  ScmDadorer* Dadorer() const;
  std::int64_t Id() const;
  bool IsRemoved() const;

  // The user in whose name the file is checked in and out, locked and
  // unlocked: the project's current (logged-on) user.
  virtual ScmUser* DadorerUser();

  // The name of the user holding the file's lock; empty when nobody does.
  virtual std::string LockHolderName();
  // Since when the lock is held (unset when nobody holds it).
  ScmDateTime LockTime();

  // Takes the lock for `user`. The working file is made writable once the
  // user holds the lock (taken now, or held already with allowRelock), since
  // the holder is the one who edits it. setReadOnly: the caller's read-only
  // option, which is about unlocking and does not keep a locked file
  // read-only; non-zero also refuses a working path that is not safe.
  // lockNote: kept with the lock. allowRelock:
  // non-zero succeeds when the user holds the lock already, 0 returns false
  // then. Returns false when the lock is held by someone else (no exception).
  virtual int LockForUser(ScmNotify* notify, ScmUser* user, int setReadOnly,
                          const std::string& lockNote, int allowRelock);

  // Releases the user's lock. setReadOnly: non-zero makes the working file
  // read-only once unlocked. unlockNote: for the audit log. Returns false
  // when the user does not hold the lock (nobody, or someone else).
  virtual int UnlockForUser(ScmNotify* notify, ScmUser* user, int setReadOnly,
                            const std::string& unlockNote);

  // An administrator releases the lock whoever holds it (a stale lock of a
  // user who is away). `reason` is required and goes to the audit log, which
  // records it even when the project keeps no log otherwise. setReadOnly:
  // non-zero makes the working file read-only once released. Returns false
  // when nobody held the lock. With security on, refused
  // (kScmErrAccessDenied) for a user who is no administrator.
  int BreakLock(ScmNotify* notify, ScmUser* administrator, int setReadOnly,
                const std::string& reason);

  // Removes the file from the project (its history stays in the vault, the
  // file is no longer listed). Refused when another user holds the lock.
  // deleteWorkingFile: non-zero also deletes the working file.
  virtual int RemoveFromDadorer(ScmNotify* notify, ScmUser* user, int deleteWorkingFile);

  virtual int IsCheckInCandidate();
  // The same, and whether the working file exists: a caller that needs both
  // (a list that drops files gone from the disk) looks at the disk once.
  // False also when the file was not looked at (removed from the project).
  int IsCheckInCandidate(bool& workingFileExists);
  // ignoreMissing: non-zero does not count a missing working file.
  virtual int IsCheckOutCandidate(int ignoreMissing);

  // Checks the working file in as a new revision.
  //   lockAction      an ScmLockAction for the lock afterwards (2: as it was)
  //   permanent       the revision is never pruned by the version limits
  //   removeWorkingFile  delete the working file afterwards
  //   forceOmega      store the revision whole, even for a text file
  //   refreshWorkingFile rewrite the working file with its keywords expanded
  //   duplicateOk     accept content equal to the tip (else refused)
  //   comment, label  kept with the revision (label: unique in the file)
  //   sourcePath      check in from this file instead of the working file
  //   reserved        must be 0
  //   revisionDate    not used: a revision's time is the clock of the project's
  //                   engine (the server's, for a server project), never the
  //                   caller's, so that the history's order can be trusted
  // Returns true on success. Refusals throw ScmException.
  //
  // No lost updates: the working file's base is the revision it was checked
  // out from, added as or last checked in as (kept in the workspace record
  // between runs). When the base is not the tip, someone checked in since,
  // and checking in would silently take their change out of the tip: the
  // check-in asks through `notify` (see ConfirmCheckInBase) and is refused
  // (kScmErrNewerRevision) when the user says no or `notify` may not ask. An
  // unknown base (a file that came from elsewhere) asks too. Holding the lock
  // since the check-out is the quiet route: nobody else could check in.
  virtual int CheckInFile(ScmNotify* notify, ScmUser* user, int lockAction, int permanent,
                          int removeWorkingFile, int forceOmega, int refreshWorkingFile,
                          int duplicateOk, const std::string& comment, const std::string& label,
                          const std::string& sourcePath, int reserved,
                          const ScmDateTime& revisionDate);

  // Writes a revision to the working file.
  //   lockAction      an ScmLockAction (2: leave the lock as it is)
  //   revisionNumber  the revision (0: chosen by label or date, else the tip)
  //   label           the revision with this label (empty: none)
  //   asOfDate        the newest revision checked in at or before it (unset: none)
  //   overwriteChanged  non-zero overwrites a working file with work of its own
  //                   without asking; 0 asks through notify (refused when it may not ask)
  //   leaveWritable   non-zero leaves the working file writable; 0 makes it
  //                   read-only unless the user holds the lock
  //   targetFolder    write into this folder instead of the working folder
  //   reserved        must be 0
  // Returns true when the working file was written (or already equal).
  virtual int CheckOutFile(ScmNotify* notify, ScmUser* user, int lockAction, int revisionNumber,
                           const std::string& label, const ScmDateTime& asOfDate,
                           int overwriteChanged, int leaveWritable, const std::string& targetFolder,
                           int reserved);

  // The working file's base revision (see CheckInFile); 0 when unknown.
  int BaseRevisionNumber();
  // Whether a check-in of the working file may go ahead without losing
  // another user's revision: 1 when its base is the tip, when the user has
  // held the lock since the check-out, or when the user agrees through
  // `notify` now (the answer is kept for this file's next CheckInFile); 0
  // when the user says no. Refused (ScmException kScmErrNewerRevision, with
  // a message naming who checked in what since) when `notify` may not ask.
  // Call it before a change set for each file to check in, since an
  // operation inside a set never asks.
  int ConfirmCheckInBase(ScmNotify* notify);
  // The text naming who checked in what since the working file's base
  // (empty when the base is the tip or the check-in is otherwise quiet).
  std::string CheckedInSinceBase();

  // History.
  int RevisionCount();
  int TipRevisionNumber();
  std::vector<ScmRevisionInfo> Revisions();
  // Each line of the tip with the revision that brought it, its author and
  // date, found from the line differences between successive revisions. A
  // line of a revision no longer stored (version limits) is given to the
  // oldest revision kept. Binary files: ScmException (kScmErrInvalidArgument).
  std::vector<ScmBlameLine> Blame();
  // The content of a revision (keywords not expanded); 0: the tip.
  std::string RevisionContent(int revisionNumber);

 protected:
  void CommitPending() override;
  void DiscardPending() override;

 private:
  friend class ScmDadorer;
  friend class ScmSubproject;
  friend struct dadorer::api::FileState;
  friend struct dadorer::api::ProjectState;
  ScmFile(ScmSubproject* subproject, std::unique_ptr<dadorer::api::FileState> state);

  ScmSubproject* m_pSubproject;
  std::unique_ptr<dadorer::api::FileState> m_state;
};
