// New Dadorer: asks for a new project's name, where and how it is stored
// (a project file on a file server, or a project on a Corvid server), its
// default working folder and its properties; checks all of it on OK, then
// creates the project, its first user, its settings and, when asked, a
// subproject tree that mirrors the folders below the working folder.
//
//   NewDadorerDialog dialog(parent, true);
//   dialog.m_strNewWorkingDir = folder;      // the IDE project's folder
//   dialog.m_strDadorerName = name;          // the IDE project's name
//   dialog.m_strFileName = name;
//   if (dialog.DoModal() == IDOK) take dialog.m_pDadorer (now the caller's);
//
// A remote project's ScmServerDadorer is left in PendingServerDadorer for
// the session.
#pragma once

#include <memory>
#include <string>

#include "connect/NewUserInfo.h"
#include "properties/DadorerSettings.h"
#include "newproject/WorkingFolderDialog.h"
#include "projectlib/ProjectLibrary.h"

class StepProgressWindow;

class NewDadorerDialog : public WorkingFolderDialog {
 public:
  NewDadorerDialog(HWND parent, bool allowWorkDirBrowse);
  ~NewDadorerDialog() override;

  // Runs the dialog and, after OK, the creation. 1 (IDOK): the project is in
  // m_pDadorer and belongs to the caller; 2 (IDCANCEL): nothing was made.
  // When the project cannot be made, the reason is shown and the dialog
  // comes back as the user left it.
  INT_PTR DoModal();

  // Creates one subproject per plain folder below parent's working folder,
  // recursively (last listed folder first, depth first). progress: none at
  // the top, where the call shows its own window. Throws ScmException*.
  void BuildSubprojectTree(ScmSubproject* parent, StepProgressWindow* progress, ScmUser* user);

  std::string m_strFileName;
  std::string m_strDadorerName;
  int m_bSecurity = 1;
  int m_bAuditLog = 1;
  int m_nAccess = 0;        // 0 local access, 1 remote access
  int m_nVaultFormat = -1;  // the hidden format buttons: never checked
  int m_bEncrypt = 0;
  std::string m_strServer;
  std::string m_strFilePath;
  std::string m_strNewWorkingDir;  // set by the caller
  ScmDadorer* m_pDadorer = nullptr;
  DadorerSettings m_settings;
  ScmServerConnection m_connection;
  int m_bAllowWorkDirBrowse;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int id, int code, HWND control) override;
  void DoDataExchange(fw::DataExchange& dx) override;

 private:
  // The checks of OK, in order; false when one failed (its message shown and
  // the focus on its control).
  bool Validate();
  // After OK: the first user, the project and its settings.
  enum class Outcome {
    Created,    // m_pDadorer is set
    Cancelled,  // the user sheet was cancelled
    Failed,     // the project could not be made; the reason was shown
  };
  Outcome Create();
  void ApplyFirstUser(ScmUser* user, const NewUserInfo& record);
  void ApplySettings(ScmUser* user);
  void ApplyRootSettings(ScmSubproject* root);

  void FillServerList();
  void OnServerSelected();
  void OnServers();
  void OnRemoteAccess();
  void OnLocalAccess();
  void OnBrowseFilePath();
  void OnAdvanced();

  HWND m_hParent;
};
