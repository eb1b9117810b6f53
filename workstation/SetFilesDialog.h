// One change set opened from Sets and Labels: its user, time and comment,
// the files it changed with their revisions, and the diff of a chosen file
// against the revision before it.
#pragma once

#include <dadorer/Dadorer.h>

#include <map>
#include <string>
#include <vector>

#include "SideBySide.h"
#include "framework/Dialog.h"

// What entry `entry` of a set changed: its revision against the one before
// (an empty text before revision 1, or when that one is no longer stored,
// which `title` then says). `title` receives what is compared. Reads the
// project: the caller holds its lock.
std::vector<DiffRow> CompareSetEntry(ScmDadorer* dadorer, const ScmChangeSetEntry& entry,
                                     std::string& title);

class SetFilesDialog : public fw::Dialog {
 public:
  SetFilesDialog(ScmDadorer* dadorer, std::int64_t number);

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int id, int code, HWND control) override;
  bool OnNotify(int id, NMHDR* header, LRESULT& result) override;

 private:
  void ShowDiff();
  void EnableButtons();
  ScmDadorer* m_pDadorer;
  std::int64_t m_number;
  ScmChangeSetDetail m_detail;
};
