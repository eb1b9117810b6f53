// One press of Check In as one change set of the project: the set begins at
// the first change and is committed before any question or message waits
// for the user (a local project's write lock is held while a set is open,
// and the other users wait for it), and once more at the end of the press.
// A press without questions is therefore one commit: one transaction, one
// commit's syncs. A set still open when the object ends (an exception that
// passed) is abandoned: none of it reaches the project.
#pragma once

#include "projectlib/ProjectLibrary.h"

class PressChangeSet {
 public:
  explicit PressChangeSet(ScmDadorer* project) : m_pProject(project) {}
  ~PressChangeSet();
  PressChangeSet(const PressChangeSet&) = delete;
  PressChangeSet& operator=(const PressChangeSet&) = delete;

  // Before a change: begins a set unless one is open.
  void Open();
  // Writes the open set, if any. A failure throws ScmException and leaves
  // none of the set in the project.
  void Commit();
  bool IsOpen() const { return m_bOpen; }

 private:
  ScmDadorer* m_pProject;
  bool m_bOpen = false;
};
