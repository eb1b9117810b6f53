#include "SetFilesDialog.h"

#include "FileCommands.h"
#include "FileRows.h"
#include "HistoryDialog.h"
#include "ListViews.h"
#include "Workstation.h"
#include "framework/CriticalSection.h"
#include "framework/EntryFrame.h"
#include "framework/MessageBoxes.h"
#include "framework/WaitCursor.h"
#include "session/Globals.h"

std::vector<DiffRow> CompareSetEntry(ScmDadorer* dadorer, const ScmChangeSetEntry& entry,
                                     std::string& title) {
  std::string older;
  const std::string revision = "revision " + std::to_string(entry.revision);
  title = entry.name + ": " + revision + ", new in this set";
  if (entry.revision > 1) {
    title = entry.name + ": revision " + std::to_string(entry.revision - 1) + " and " + revision;
    try {
      older = dadorer->RevisionContentOf(entry.fileId, entry.revision - 1);
    } catch (ScmException* e) {
      // A revision given up to the project's limit of kept revisions: the
      // set's own revision is still worth seeing, whole.
      if (e->ErrorCode() != kScmErrNotFound)
        throw;
      e->Release();
      title = entry.name + ": " + revision + " shown whole (revision " +
              std::to_string(entry.revision - 1) + " is no longer stored)";
    }
  }
  return SideBySide(older, dadorer->RevisionContentOf(entry.fileId, entry.revision));
}

SetFilesDialog::SetFilesDialog(ScmDadorer* dadorer, std::int64_t number)
    : fw::Dialog(IDD_WS_SET_FILES), m_pDadorer(dadorer), m_number(number) {}

bool SetFilesDialog::OnInitDialog() {
  SetCaption("Set " + std::to_string(m_number));
  HWND list = GetItem(IDC_WS_SET_FILES);
  lv::Setup(list, {{"File", 130}, {"Revision", 110}, {"Working file", 300}});
  std::map<std::int64_t, ScmFile*> live;
  try {
    fw::LockGuard guard(SessionLock);
    m_detail = m_pDadorer->ReadChangeSet(m_number);
    for (ScmFile* file : AllFiles(m_pDadorer))
      live[file->Id()] = file;
  } catch (...) {
    fw::ReportCurrentException();
    EndDialog(IDCANCEL);
    return true;
  }
  const ScmChangeSetInfo& set = m_detail.set;
  SetItemText(IDC_WS_SET_SUMMARY, "By " + set.user + " at " + LocalTimeText(set.date.ToUnixTime()) +
                                      ": " + set.comment);
  for (size_t i = 0; i < m_detail.entries.size(); ++i) {
    const ScmChangeSetEntry& e = m_detail.entries[i];
    auto found = live.find(e.fileId);
    lv::AddRow(list,
               {e.name,
                e.revision ? std::to_string(e.revision)
                           : "removed (was " + std::to_string(e.removedTip) + ")",
                found != live.end() ? found->second->WorkingFilePath() : std::string()},
               static_cast<LPARAM>(i));
  }
  if (!m_detail.entries.empty())
    lv::Select(list, 0);
  EnableButtons();
  return true;
}

void SetFilesDialog::EnableButtons() {
  std::vector<int> rows = lv::Selected(GetItem(IDC_WS_SET_FILES));
  // A removal has no content of its own to compare.
  EnableItem(IDC_WS_DIFF,
             rows.size() == 1 && m_detail.entries[static_cast<size_t>(rows[0])].revision > 0);
}

bool SetFilesDialog::OnNotify(int id, NMHDR* header, LRESULT& result) {
  if (id != IDC_WS_SET_FILES)
    return false;
  if (header->code == LVN_ITEMCHANGED) {
    EnableButtons();
    result = 0;
    return true;
  }
  if (header->code == NM_DBLCLK) {
    ShowDiff();
    result = 0;
    return true;
  }
  return false;
}

bool SetFilesDialog::OnCommand(int id, int code, HWND) {
  if (id != IDC_WS_DIFF || code != BN_CLICKED)
    return false;
  ShowDiff();
  return true;
}

void SetFilesDialog::ShowDiff() {
  std::vector<int> rows = lv::Selected(GetItem(IDC_WS_SET_FILES));
  if (rows.size() != 1)
    return;
  const ScmChangeSetEntry& entry = m_detail.entries[static_cast<size_t>(rows[0])];
  if (!entry.revision)
    return;
  std::string title;
  std::vector<DiffRow> diff;
  try {
    fw::WaitCursor wait;
    fw::LockGuard guard(SessionLock);
    diff = CompareSetEntry(m_pDadorer, entry, title);
  } catch (...) {
    fw::ReportCurrentException();
    return;
  }
  DiffDialog dialog(title, std::move(diff));
  dialog.DoModal(m_hWnd);
}
