#include "AuditDialog.h"

#include <algorithm>

#include "FileRows.h"
#include "ListViews.h"
#include "Workstation.h"
#include "framework/CriticalSection.h"
#include "framework/EntryFrame.h"
#include "session/Globals.h"

namespace {

std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

}  // namespace

bool AuditEntryMatches(const ScmAuditEntry& entry, const std::string& filter) {
  if (filter.empty())
    return true;
  std::string f = Lower(filter);
  for (const std::string* field : {&entry.user, &entry.action, &entry.entity, &entry.detail})
    if (Lower(*field).find(f) != std::string::npos)
      return true;
  return false;
}

AuditDialog::AuditDialog(ScmDadorer* dadorer) : fw::Dialog(IDD_WS_AUDIT), m_pDadorer(dadorer) {}

bool AuditDialog::OnInitDialog() {
  lv::Setup(GetItem(IDC_WS_AUDIT_LIST),
            {{"When", 100}, {"User", 70}, {"Action", 80}, {"Subject", 120}, {"Detail", 200}});
  try {
    fw::LockGuard guard(SessionLock);
    m_entries = m_pDadorer->AuditLog();
  } catch (...) {
    fw::ReportCurrentException();
  }
  std::reverse(m_entries.begin(), m_entries.end());
  ApplyFilter();
  return true;
}

void AuditDialog::ApplyFilter() {
  std::string filter = GetItemText(IDC_WS_AUDIT_FILTER);
  m_shown.clear();
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (AuditEntryMatches(m_entries[i], filter))
      m_shown.push_back(i);
  HWND list = GetItem(IDC_WS_AUDIT_LIST);
  ListView_SetItemCountEx(list, m_shown.size(), 0);
  InvalidateRect(list, nullptr, TRUE);
}

bool AuditDialog::OnCommand(int id, int code, HWND) {
  if (id == IDC_WS_AUDIT_FILTER && code == EN_CHANGE) {
    ApplyFilter();
    return true;
  }
  return false;
}

bool AuditDialog::OnNotify(int id, NMHDR* header, LRESULT& result) {
  if (id != IDC_WS_AUDIT_LIST || header->code != LVN_GETDISPINFOA)
    return false;
  lv::AnswerDispInfo(header, [&](int row, int column) -> std::string {
    if (row < 0 || row >= static_cast<int>(m_shown.size()))
      return std::string();
    const ScmAuditEntry& e = m_entries[m_shown[static_cast<size_t>(row)]];
    switch (column) {
      case 0:
        return LocalTimeText(e.date.ToUnixTime());
      case 1:
        return e.user;
      case 2:
        return e.action;
      case 3:
        return e.entity;
      default:
        return e.detail;
    }
  });
  result = 0;
  return true;
}
