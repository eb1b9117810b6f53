// The one session of the process: the open Corvid project and its logged-on
// user. Created at library start-up, deleted by CDelShutDown.
#pragma once

#include <map>
#include <string>

#include "projectlib/ProjectLibrary.h"

class Session {
 public:
  Session();
  // Deletes the project, if one is open. Destroying the last session of the
  // process also handles the messages still waiting in this thread's queue.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // True while a project and its user are set.
  bool IsOpen() const { return !m_bClosed && m_pDadorer != nullptr; }

  // Makes `dadorer` (owned from now on) with its logged-on `user` (owned by
  // the project) the session's project. A project still open is closed first.
  void SetProject(ScmDadorer* dadorer, ScmUser* user);

  // Deletes the project (an exception from its deletion is swallowed), clears
  // the references and the folder cache, and marks the session closed.
  // Nothing happens when the session is closed already.
  void Close();

  // How many sessions the process holds.
  static int LiveCount() { return s_nLive; }

  ScmDadorer* m_pDadorer = nullptr;  // owned; none while closed
  ScmUser* m_pUser = nullptr;        // owned by the project
  bool m_bClosed = true;
  // Folder text to subproject, filled by the subproject lookups. The
  // subprojects belong to the project; emptied whenever the project closes.
  std::map<std::string, ScmSubproject*> SubprojectByFolder;

 private:
  void DeleteProject();
  static int s_nLive;
};
