// The Check Out Files dialog: the IDE project's files that the Corvid project
// holds and that no exclude list names, pre-checked when the project library
// marks them for check-out. Each Check Out writes the checked files to their
// working folders (locking them and their companions when asked) and
// rebuilds the list; Done closes.
#pragma once

#include "fileops/FileListDialog.h"

class CheckOutFilesDialog : public FileListDialog {
 public:
  CheckOutFilesDialog(Session& session, DadorerFileList& fileList, HWND parent);

  // Rebuilds the list; drops from the project file list the files that an
  // exclude list names. Returns the number listed.
  int FillCheckOutList();
  // The Check Out button's work on the checked items.
  void CheckOutSelected();

  bool m_bLockOnCheckOut = true;
  // Files checked out over every Check Out of this dialog.
  int CheckedOutCount = 0;

 protected:
  void DoDataExchange(fw::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnOK() override;
  bool OnCommand(int id, int code, HWND control) override;

 private:
  bool CheckOutOne();
};
