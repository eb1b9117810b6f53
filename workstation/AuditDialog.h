// The project's audit log, newest first, narrowed by a text that an entry's
// user, action, subject or detail contains.
#pragma once

#include <dadorer/Dadorer.h>

#include <vector>

#include "framework/Dialog.h"

// Whether an entry contains `filter` (without regard to case; empty: all).
bool AuditEntryMatches(const ScmAuditEntry& entry, const std::string& filter);

class AuditDialog : public fw::Dialog {
 public:
  explicit AuditDialog(ScmDadorer* dadorer);
  size_t ShownCount() const { return m_shown.size(); }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int id, int code, HWND control) override;
  bool OnNotify(int id, NMHDR* header, LRESULT& result) override;

 private:
  void ApplyFilter();
  ScmDadorer* m_pDadorer;
  std::vector<ScmAuditEntry> m_entries;  // newest first
  std::vector<size_t> m_shown;
};
