/*
 * Runs the working folder edit, its Browse button and the option boxes for the dialogs derived
 * from it. Members and controls meet in DoDataExchange, except that a folder picked with Browse is
 * written to both at once. Commands not handled here go on to CenteredDialog.
 */
#include "newproject/WorkingFolderDialog.h"

#include "framework/DataExchange.h"
#include "res/newproject_res.h"
#include "session/Globals.h"
#include "support/FileSystemUtility.h"

bool WorkingFolderDialog::OnInitDialog() {
  bool result = CenteredDialog::OnInitDialog();
  SendItemMessage(IDC_NEWDAD_WORKING_DIR, EM_LIMITTEXT, MAX_PATH, 0);
  return result;
}

void WorkingFolderDialog::DoDataExchange(fw::DataExchange& dx) {
  dx.Check(IDC_NEWDAD_FORCE_WORKDIR, m_bForceDefaultWorkDir);
  dx.Check(IDC_NEWDAD_CREATE_SUBPROJECTS, m_bCreateSubprojects);
  dx.Check(IDC_NEWDAD_FORCE_SUB_WORKDIR, m_bForceSubprojectWorkDir);
  dx.Text(IDC_NEWDAD_WORKING_DIR, m_strWorkingDir);
}

bool WorkingFolderDialog::OnCommand(int id, int code, HWND control) {
  if (code != BN_CLICKED)
    return CenteredDialog::OnCommand(id, code, control);
  switch (id) {
    case IDC_NEWDAD_WORKDIR_BROWSE:
      OnBrowseWorkingDir();
      return true;
    case IDC_NEWDAD_CREATE_SUBPROJECTS:
      OnCreateSubprojectsClicked();
      return true;
  }
  return CenteredDialog::OnCommand(id, code, control);
}

void WorkingFolderDialog::OnBrowseWorkingDir() {
  std::string start = GetItemText(IDC_NEWDAD_WORKING_DIR);
  if (start.empty())
    start = DefaultWorkingDir();
  std::string chosen;
  {
    // The block holds the session lock for the folder browser alone and releases it before the
    // controls change.
    fw::LockGuard lock(SessionLock);
    chosen = TheFileSystemUtility().BrowseForFolder(IDS_SELECT_WORKDIR, IDS_WORKDIR_LABEL, m_hWnd,
                                                    start);
  }
  // An empty result changes neither the edit nor the member.
  if (chosen.empty())
    return;
  m_strWorkingDir = chosen;
  SetItemText(IDC_NEWDAD_WORKING_DIR, chosen);
}

void WorkingFolderDialog::OnCreateSubprojectsClicked() {
  bool on = IsItemChecked(IDC_NEWDAD_CREATE_SUBPROJECTS);
  // Cleared before it is disabled, so that the next exchange does not read a greyed box as
  // checked.
  if (!on)
    CheckItem(IDC_NEWDAD_FORCE_SUB_WORKDIR, false);
  EnableItem(IDC_NEWDAD_FORCE_SUB_WORKDIR, on);
}
