#include "SetsDialog.h"

#include "FileCommands.h"
#include "FileRows.h"
#include "ListViews.h"
#include "PromptDialogs.h"
#include "SetFilesDialog.h"
#include "Workstation.h"
#include "framework/CriticalSection.h"
#include "framework/EntryFrame.h"
#include "framework/MessageBoxes.h"
#include "session/Globals.h"

SetsDialog::SetsDialog(ScmDadorer* dadorer, ScmUser* user)
    : fw::Dialog(IDD_WS_SETS), m_pDadorer(dadorer), m_pUser(user) {}

bool SetsDialog::OnInitDialog() {
  lv::Setup(GetItem(IDC_WS_SET_LIST), {{"Set", 45}, {"User", 80}, {"When", 105}, {"Comment", 280}});
  lv::Setup(GetItem(IDC_WS_LABEL_LIST),
            {{"Label", 90}, {"User", 70}, {"When", 105}, {"Set", 40}, {"Comment", 150}});
  try {
    fw::LockGuard guard(SessionLock);
    m_sets = m_pDadorer->ChangeSets();
  } catch (...) {
    fw::ReportCurrentException();
  }
  ListView_SetItemCountEx(GetItem(IDC_WS_SET_LIST), m_sets.size(), 0);
  FillLabels(std::string());
  return true;
}

void SetsDialog::FillLabels(const std::string& select) {
  HWND list = GetItem(IDC_WS_LABEL_LIST);
  ListView_DeleteAllItems(list);
  try {
    fw::LockGuard guard(SessionLock);
    m_labels = m_pDadorer->Labels();
  } catch (...) {
    fw::ReportCurrentException();
  }
  for (size_t i = 0; i < m_labels.size(); ++i) {
    const ScmProjectLabel& l = m_labels[i];
    int row = lv::AddRow(list,
                         {l.name, l.user, LocalTimeText(l.date.ToUnixTime()),
                          l.setNumber ? std::to_string(l.setNumber) : std::string(), l.comment},
                         static_cast<LPARAM>(i));
    if (lstrcmpiA(l.name.c_str(), select.c_str()) == 0)
      lv::Select(list, row);
  }
}

bool SetsDialog::OnNotify(int id, NMHDR* header, LRESULT& result) {
  if (id == IDC_WS_SET_LIST && header->code == NM_DBLCLK) {
    OpenSet();
    result = 0;
    return true;
  }
  if (id != IDC_WS_SET_LIST || header->code != LVN_GETDISPINFOA)
    return false;
  lv::AnswerDispInfo(header, [&](int row, int column) -> std::string {
    if (row < 0 || row >= static_cast<int>(m_sets.size()))
      return std::string();
    const ScmChangeSetInfo& set = m_sets[static_cast<size_t>(row)];
    switch (column) {
      case 0:
        return std::to_string(set.number);
      case 1:
        return set.user;
      case 2:
        return LocalTimeText(set.date.ToUnixTime());
      default:
        return set.comment;
    }
  });
  result = 0;
  return true;
}

bool SetsDialog::OnCommand(int id, int code, HWND) {
  if (code != BN_CLICKED)
    return false;
  if (id == IDC_WS_MAKE_LABEL) {
    MakeLabel();
    return true;
  }
  if (id == IDC_WS_CHECK_OUT_LABEL) {
    CheckOutLabel();
    return true;
  }
  if (id == IDC_WS_OPEN_SET) {
    OpenSet();
    return true;
  }
  return false;
}

void SetsDialog::MakeLabel() {
  TextPrompt name("Make Label",
                  "The label names the newest revision of every file of the project as it is "
                  "now. Its name:",
                  true, "Type the label's name.");
  if (name.DoModal(m_hWnd) != IDOK)
    return;
  TextPrompt comment("Make Label",
                     "A comment for the label \"" + name.m_strText + "\" (may be empty):", false);
  if (comment.DoModal(m_hWnd) != IDOK)
    return;
  try {
    fw::LockGuard guard(SessionLock);
    m_pDadorer->AddLabel(&ProductNotify, m_pUser, name.m_strText, comment.m_strText, nullptr);
  } catch (...) {
    fw::ReportCurrentException();
    return;
  }
  FillLabels(name.m_strText);
}

void SetsDialog::CheckOutLabel() {
  std::vector<int> rows = lv::Selected(GetItem(IDC_WS_LABEL_LIST));
  if (rows.empty()) {
    fw::PlainBox("Select a label first.");
    return;
  }
  const ScmProjectLabel label =
      m_labels[static_cast<size_t>(lv::Param(GetItem(IDC_WS_LABEL_LIST), rows[0]))];
  std::vector<ScmStateEntry> state;
  std::vector<ScmFile*> files;
  try {
    fw::LockGuard guard(SessionLock);
    state = m_pDadorer->StateOfLabel(label.name);
    files = AllFiles(m_pDadorer);
  } catch (...) {
    fw::ReportCurrentException();
    return;
  }
  if (fw::QuestionBox("Check out the whole project as the label \"" + label.name +
                          "\" names it? Working files with changes of your own are asked about "
                          "first; files that came later stay.",
                      MB_YESNO | MB_DEFBUTTON2) != IDYES)
    return;
  m_bCheckedOut = CheckOutState(m_pUser, files, state, "the label \"" + label.name + "\"");
  if (OfferRemovedFiles(m_pDadorer, state, "the label \"" + label.name + "\""))
    m_bCheckedOut = true;
}

void SetsDialog::OpenSet() {
  std::vector<int> rows = lv::Selected(GetItem(IDC_WS_SET_LIST));
  if (rows.empty() || rows[0] >= static_cast<int>(m_sets.size())) {
    fw::PlainBox("Select a change set first.");
    return;
  }
  SetFilesDialog dialog(m_pDadorer, m_sets[static_cast<size_t>(rows[0])].number);
  dialog.DoModal(m_hWnd);
}
