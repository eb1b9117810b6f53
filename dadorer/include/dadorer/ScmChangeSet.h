// A change set: adds, check-ins, lock changes and removals that succeed or
// fail together, written as one transaction with one commit's syncs.
//
//   ScmChangeSet set(project, notify);   // begins
//   file1->CheckInFile(...);
//   project->AddFile(...);
//   set.Commit();                        // all of it is in the project now
//
// A change set left without Commit (an exception, an early return) is
// abandoned: nothing of it reaches the project, and the objects of the
// project show the stored state again. A crash at any instant leaves the
// whole set or none of it.
//
// An operation that is refused inside a set (a lock held by someone else, an
// unchanged file) throws as usual and changes nothing; the operations before
// it stay in the set, and the caller decides whether to commit or abandon.
//
// For a local project the set holds the project's write lock from its first
// change to its end, so other users wait meanwhile: commit (or abandon) a set
// before any question or message waits for the user. An operation inside a
// set never asks the user a question itself; where it would (a check-in
// over newer revisions, see ScmFile::ConfirmCheckInBase), it is refused
// unless the answer was given before.
#pragma once

class ScmDadorer;
class ScmNotify;

class ScmChangeSet {
 public:
  // Begins a change set on `project` (see ScmDadorer::BeginChangeSet).
  ScmChangeSet(ScmDadorer* project, ScmNotify* notify);
  // Abandons the set unless it was committed or abandoned already.
  ~ScmChangeSet();
  ScmChangeSet(const ScmChangeSet&) = delete;
  ScmChangeSet& operator=(const ScmChangeSet&) = delete;

  // Writes the set. A failure throws ScmException and leaves none of the set
  // in the project.
  void Commit();
  // Drops the set.
  void Abandon();
  bool Open() const { return m_open; }

 private:
  ScmDadorer* m_project;
  ScmNotify* m_notify;
  bool m_open = false;
};
