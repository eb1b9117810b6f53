// The Check In Files dialog: the IDE project's files that exist and that no
// exclude list names, pre-checked when the project lacks them or they need
// checking in. Each Check In checks the checked files in (adding those the
// project lacks, after the user agrees) and rebuilds the list; Done closes.
#pragma once

#include <string>

#include "fileops/FileListDialog.h"

class CheckInFilesDialog : public FileListDialog {
 public:
  CheckInFilesDialog(Session& session, DadorerFileList& fileList, HWND parent);

  // Rebuilds the list; drops from the project file list the files that do
  // not exist and those an exclude list names. Returns the number listed.
  int FillCheckInList();
  // The Check In button's work on the checked items.
  void CheckInSelected();

  std::string m_strComment;
  bool m_bDuplicateOk = false;
  bool m_bPermanent = false;
  bool m_bForceOmega = false;
  bool m_bKeepLocked = false;
  // Set once the user answers Yes to All; holds while the dialog lives.
  bool YesToAllChosen = false;

 protected:
  void DoDataExchange(fw::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnOK() override;
  bool OnCommand(int id, int code, HWND control) override;

 private:
  // One checked item; false when the run must stop.
  bool CheckInOne();
};
