// The project's history as a whole: its change sets, newest first, and its
// labels; one set opened with its files and diffs; a new label of the whole project, and the
// project checked out as a label names it.
#pragma once

#include <dadorer/Dadorer.h>

#include <vector>

#include "framework/Dialog.h"

class SetsDialog : public fw::Dialog {
 public:
  SetsDialog(ScmDadorer* dadorer, ScmUser* user);
  // Whether working files were written.
  bool m_bCheckedOut = false;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int id, int code, HWND control) override;
  bool OnNotify(int id, NMHDR* header, LRESULT& result) override;

 private:
  void FillLabels(const std::string& select);
  void MakeLabel();
  void CheckOutLabel();
  void OpenSet();
  ScmDadorer* m_pDadorer;
  ScmUser* m_pUser;
  std::vector<ScmChangeSetInfo> m_sets;  // newest first
  std::vector<ScmProjectLabel> m_labels;
};
