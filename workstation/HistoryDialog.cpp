#include "HistoryDialog.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "FileRows.h"
#include "ListViews.h"
#include "Workstation.h"
#include "framework/CriticalSection.h"
#include "framework/EntryFrame.h"
#include "framework/MessageBoxes.h"
#include "framework/WaitCursor.h"
#include "session/Globals.h"

std::vector<std::string> HistoryRowTexts(const ScmRevisionInfo& revision) {
  return {std::to_string(revision.number),
          revision.author,
          LocalTimeText(revision.date.ToUnixTime()),
          revision.comment,
          revision.label,
          revision.setNumber ? std::to_string(revision.setNumber) : std::string()};
}

namespace {

bool ReadWorkingFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  std::ostringstream out;
  out << in.rdbuf();
  text = out.str();
  return true;
}

}  // namespace

std::vector<DiffRow> CompareRevisions(ScmFile* file, int older, int newer, std::string& title) {
  std::string left = file->RevisionContent(older), right;
  if (newer == 0) {
    if (!ReadWorkingFile(file->WorkingFilePath(), right))
      throw std::runtime_error("The working file " + file->WorkingFilePath() + " cannot be read.");
    title = file->EntityName() + ": revision " + std::to_string(older) + " and the working file";
  } else {
    right = file->RevisionContent(newer);
    title = file->EntityName() + ": revision " + std::to_string(older) + " and revision " +
            std::to_string(newer);
  }
  return SideBySide(left, right);
}

DiffDialog::DiffDialog(std::string title, std::vector<DiffRow> rows)
    : fw::Dialog(IDD_WS_DIFF), m_title(std::move(title)), m_rows(std::move(rows)) {}

bool DiffDialog::OnInitDialog() {
  size_t changed = ChangedRowCount(m_rows);
  SetItemText(IDC_WS_DIFF_TITLE, m_title + "    (" + std::to_string(changed) +
                                     (changed == 1 ? " line differs)" : " lines differ)"));
  HWND list = GetItem(IDC_WS_DIFF_LINES);
  lv::Setup(list, {{"", 22}, {"Line", 44}, {"Old", 340}, {"Line", 44}, {"New", 340}});
  ListView_SetItemCountEx(list, m_rows.size(), 0);
  // A change deep in a long file would otherwise be out of sight: the view
  // opens on the first changed line.
  auto first =
      std::find_if(m_rows.begin(), m_rows.end(), [](const DiffRow& r) { return r.mark != ' '; });
  if (first != m_rows.end())
    ListView_EnsureVisible(list, static_cast<int>(first - m_rows.begin()), FALSE);
  return true;
}

bool DiffDialog::OnNotify(int id, NMHDR* header, LRESULT& result) {
  if (id != IDC_WS_DIFF_LINES)
    return false;
  if (header->code == LVN_GETDISPINFOA) {
    lv::AnswerDispInfo(header, [&](int row, int column) -> std::string {
      if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return std::string();
      const DiffRow& r = m_rows[static_cast<size_t>(row)];
      switch (column) {
        case 0:
          return r.mark == ' ' ? std::string() : std::string(1, r.mark);
        case 1:
          return r.leftNumber ? std::to_string(r.leftNumber) : std::string();
        case 2:
          return r.left;
        case 3:
          return r.rightNumber ? std::to_string(r.rightNumber) : std::string();
        default:
          return r.right;
      }
    });
    result = 0;
    return true;
  }
  if (header->code == NM_CUSTOMDRAW) {
    // Changed lines are marked by colour as well as by the mark column.
    auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
    if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) {
      result = CDRF_NOTIFYITEMDRAW;
      return true;
    }
    if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
      size_t row = draw->nmcd.dwItemSpec;
      if (row < m_rows.size()) {
        switch (m_rows[row].mark) {
          case '-':
            draw->clrTextBk = RGB(255, 220, 220);
            break;
          case '+':
            draw->clrTextBk = RGB(220, 255, 220);
            break;
          case '~':
            draw->clrTextBk = RGB(255, 245, 200);
            break;
          default:
            break;
        }
      }
      result = CDRF_DODEFAULT;
      return true;
    }
  }
  return false;
}

HistoryDialog::HistoryDialog(ScmFile* file, ScmUser* user)
    : fw::Dialog(IDD_WS_HISTORY), m_pFile(file), m_pUser(user) {}

bool HistoryDialog::OnInitDialog() {
  SetCaption("History of " + m_pFile->EntityName());
  HWND list = GetItem(IDC_WS_REVISIONS);
  lv::Setup(list, {{"Rev", 40},
                   {"User", 80},
                   {"Checked in", 100},
                   {"Comment", 210},
                   {"Labels", 90},
                   {"Set", 40}});
  // The labels of the project that name a revision of this file join the
  // revision's own label.
  std::map<int, std::string> projectLabels;
  try {
    fw::LockGuard guard(SessionLock);
    m_revisions = m_pFile->Revisions();
    ScmDadorer* dadorer = m_pFile->Dadorer();
    for (const ScmProjectLabel& label : dadorer->Labels())
      for (const ScmStateEntry& entry : dadorer->StateOfLabel(label.name))
        if (entry.fileId == m_pFile->Id() && entry.revision > 0) {
          std::string& names = projectLabels[entry.revision];
          names += (names.empty() ? "" : ", ") + label.name;
        }
  } catch (...) {
    fw::ReportCurrentException();
  }
  for (ScmRevisionInfo& revision : m_revisions) {
    auto found = projectLabels.find(revision.number);
    if (found != projectLabels.end())
      revision.label += (revision.label.empty() ? "" : ", ") + found->second;
  }
  std::reverse(m_revisions.begin(), m_revisions.end());
  SendMessageA(list, WM_SETREDRAW, FALSE, 0);
  for (size_t i = 0; i < m_revisions.size(); ++i)
    lv::AddRow(list, HistoryRowTexts(m_revisions[i]), static_cast<LPARAM>(i));
  SendMessageA(list, WM_SETREDRAW, TRUE, 0);
  if (!m_revisions.empty())
    lv::Select(list, 0);
  EnableButtons();
  return true;
}

std::vector<int> HistoryDialog::SelectedRevisions() {
  std::vector<int> numbers;
  for (int row : lv::Selected(GetItem(IDC_WS_REVISIONS)))
    if (row >= 0 && row < static_cast<int>(m_revisions.size()))
      numbers.push_back(m_revisions[static_cast<size_t>(row)].number);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

void HistoryDialog::EnableButtons() {
  size_t n = SelectedRevisions().size();
  EnableItem(IDC_WS_DIFF, n == 1 || n == 2);
  EnableItem(IDC_WS_RESTORE, n == 1);
}

bool HistoryDialog::OnNotify(int id, NMHDR* header, LRESULT& result) {
  if (id == IDC_WS_REVISIONS && header->code == LVN_ITEMCHANGED) {
    EnableButtons();
    result = 0;
    return true;
  }
  if (id == IDC_WS_REVISIONS && header->code == NM_DBLCLK) {
    ShowDiff();
    result = 0;
    return true;
  }
  return false;
}

bool HistoryDialog::OnCommand(int id, int code, HWND) {
  if (code != BN_CLICKED)
    return false;
  if (id == IDC_WS_DIFF) {
    ShowDiff();
    return true;
  }
  if (id == IDC_WS_RESTORE) {
    Restore();
    return true;
  }
  return false;
}

void HistoryDialog::ShowDiff() {
  std::vector<int> numbers = SelectedRevisions();
  if (numbers.empty() || numbers.size() > 2)
    return;
  std::string title;
  std::vector<DiffRow> rows;
  try {
    fw::WaitCursor wait;
    fw::LockGuard guard(SessionLock);
    rows = CompareRevisions(m_pFile, numbers[0], numbers.size() == 2 ? numbers[1] : 0, title);
  } catch (const std::exception& e) {
    fw::StopBox(e.what());
    return;
  } catch (...) {
    fw::ReportCurrentException();
    return;
  }
  DiffDialog dialog(title, std::move(rows));
  dialog.DoModal(m_hWnd);
}

void HistoryDialog::Restore() {
  std::vector<int> numbers = SelectedRevisions();
  if (numbers.size() != 1)
    return;
  try {
    fw::WaitCursor wait;
    fw::LockGuard guard(SessionLock);
    // A working file with work of its own is asked about first (No is the
    // default); the lock is left as it is.
    if (!m_pFile->CheckOutFile(&ProductNotify, m_pUser, kScmLeaveLock, numbers[0], std::string(),
                               ScmDateTime::Unset(), 0, 0, std::string(), 0))
      return;
  } catch (...) {
    fw::ReportCurrentException();
    return;
  }
  m_bRestored = true;
  fw::PlainBox("Revision " + std::to_string(numbers[0]) + " of " + m_pFile->EntityName() +
               " is in the working folder:\n" + m_pFile->WorkingFilePath());
}
