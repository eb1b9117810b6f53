// The base of dialogs that ask for a project's default working folder: the
// folder edit with its Browse button and the three working-folder options.
#pragma once

#include <string>

#include "support/CenteredDialog.h"

class WorkingFolderDialog : public CenteredDialog {
 public:
  explicit WorkingFolderDialog(UINT templateId) : CenteredDialog(templateId) {}

  int m_bForceDefaultWorkDir = 0;
  int m_bCreateSubprojects = 1;
  int m_bForceSubprojectWorkDir = 0;
  std::string m_strWorkingDir;

 protected:
  // Where the Browse button starts when the edit is empty.
  virtual std::string DefaultWorkingDir() { return std::string(); }

  bool OnInitDialog() override;
  bool OnCommand(int id, int code, HWND control) override;
  void DoDataExchange(fw::DataExchange& dx) override;

 private:
  void OnBrowseWorkingDir();
  void OnCreateSubprojectsClicked();
};
