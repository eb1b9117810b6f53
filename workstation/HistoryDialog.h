// The history of one file: its revisions, newest first, with user, time,
// comment and label; the differences between two revisions or between a
// revision and the working file; a revision restored into the working folder.
#pragma once

#include <dadorer/Dadorer.h>

#include <string>
#include <vector>

#include "SideBySide.h"
#include "framework/Dialog.h"

// The texts a history row shows: revision, user, time, comment, label.
std::vector<std::string> HistoryRowTexts(const ScmRevisionInfo& revision);

// Compares revision `older` with `newer` (0: the working file). `title`
// receives what is compared. Reads the project: the caller holds its lock.
std::vector<DiffRow> CompareRevisions(ScmFile* file, int older, int newer, std::string& title);

class DiffDialog : public fw::Dialog {
 public:
  DiffDialog(std::string title, std::vector<DiffRow> rows);
  const std::vector<DiffRow>& Rows() const { return m_rows; }

 protected:
  bool OnInitDialog() override;
  bool OnNotify(int id, NMHDR* header, LRESULT& result) override;

 private:
  std::string m_title;
  std::vector<DiffRow> m_rows;
};

class HistoryDialog : public fw::Dialog {
 public:
  HistoryDialog(ScmFile* file, ScmUser* user);
  // Whether a revision was written to the working folder.
  bool m_bRestored = false;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int id, int code, HWND control) override;
  bool OnNotify(int id, NMHDR* header, LRESULT& result) override;

 private:
  void ShowDiff();
  void Restore();
  void EnableButtons();
  std::vector<int> SelectedRevisions();
  ScmFile* m_pFile;
  ScmUser* m_pUser;
  std::vector<ScmRevisionInfo> m_revisions;  // newest first
};
