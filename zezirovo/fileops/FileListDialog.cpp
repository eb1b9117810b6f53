#include "fileops/FileListDialog.h"

#include <unordered_map>

#include "fileops/FileLocking.h"
#include "fileops/Lookups.h"
#include "fileops/PressChangeSet.h"
#include "framework/EntryFrame.h"
#include "framework/MessageBoxes.h"
#include "framework/Resources.h"
#include "framework/WaitCursor.h"
#include "properties/HelpTopics.h"
#include "res/fileops_res.h"
#include "session/DadorerFileList.h"

std::string FileNameOf(const std::string& path) {
  size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

FileListDialog::FileListDialog(UINT templateId, int listId, Session& session,
                               DadorerFileList& fileList, HWND parent,
                               std::vector<std::pair<int, DWORD>> helpIds)
    : fw::Dialog(templateId),
      m_session(session),
      m_fileList(fileList),
      m_nListId(listId),
      m_hParent(parent),
      m_helpIds(std::move(helpIds)) {}

void FileListDialog::HandBack(const std::string& name) {
  for (const std::string& known : HandBackList)
    if (known == name)
      return;
  HandBackList.push_back(name);
}

void FileListDialog::BeforeUserWaits() {
  if (!m_pPress || !m_pPress->IsOpen())
    return;
  try {
    m_pPress->Commit();
  } catch (ScmException* e) {
    if (!e->IsReported())
      fw::StopBox(e->ErrorString());
    e->Release();
  } catch (...) {
    fw::DiscardCurrentException();
    fw::StopBox("Unknown error");
  }
}

DadorerFileEntry* FileListDialog::EntryAt(int index) const {
  return static_cast<DadorerFileEntry*>(m_fileListBox.Data(index));
}

bool FileListDialog::OnInitDialog() {
  // The list has no data of its own: the check-list keeps the names, in the
  // case-blind order of a sorted list, and the list box only their count, so
  // that thousands of files are listed with one message.
  m_fileListBox.Attach(GetItem(m_nListId), true);
  for (HWND child = GetWindow(m_hWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    int id = GetDlgCtrlID(child);
    DWORD context = 0;
    for (const auto& [control, topic] : m_helpIds)
      if (control == id)
        context = topic;
    SetWindowContextHelpId(child, context);
  }
  bool result = fw::Dialog::OnInitDialog();
  ShowScrollBar(GetItem(m_nListId), SB_BOTH, TRUE);
  m_fileListBox.SetHorizontalExtent(512);
  m_fileListBox.FitWholeRows();
  return result;
}

void FileListDialog::OnDestroy() {
  m_fileListBox.Detach();
  fw::Dialog::OnDestroy();
}

bool FileListDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message == WM_HELP) {
    const HELPINFO* info = reinterpret_cast<const HELPINFO*>(lParam);
    OpenHelpTopic(m_hWnd, info ? static_cast<DWORD>(info->dwContextId) : 0);
    result = TRUE;
    return true;
  }
  return fw::Dialog::OnMessage(message, wParam, lParam, result);
}

void FileListDialog::ShowListing(const std::vector<ListedFile>& listed) {
  const int n = m_fileListBox.Count();
  if (n > 0 && static_cast<size_t>(n) == listed.size()) {
    // Every item holds a live entry once a listing is shown, and no entry is
    // made while the next one is worked out, so the same number of the same
    // entries means the same items: their checks are set in place, without
    // emptying and refilling the list box.
    std::unordered_map<const void*, int> checks;
    checks.reserve(listed.size());
    for (const ListedFile& f : listed)
      checks.emplace(f.first, f.second ? 1 : 0);
    bool same = checks.size() == listed.size();
    for (int i = 0; same && i < n; ++i)
      same = checks.count(m_fileListBox.Data(i)) != 0;
    if (same) {
      for (int i = 0; i < n; ++i)
        m_fileListBox.SetCheck(i, checks[m_fileListBox.Data(i)]);
      return;
    }
  }
  std::vector<fw::CheckListBox::NewItem> items;
  items.reserve(listed.size());
  for (const ListedFile& f : listed)
    items.push_back({FileNameOf(f.first->path), f.first, f.second ? 1 : 0});
  m_fileListBox.SetItems(std::move(items));
}

void FileListDialog::LockChecked(bool lock) {
  UpdateData(true);
  int count = m_fileListBox.Count();
  if (count <= 0)
    return;
  fw::WaitCursor wait;
  bool anyChecked = false;
  for (int i = 0; i < count; ++i) {
    if (!m_fileListBox.Check(i))
      continue;
    // A box shown for an earlier item may have changed the cursor.
    wait.Restore();
    anyChecked = true;
    DadorerFileEntry* entry = EntryAt(i);
    m_strCurrentPath = entry ? entry->path : std::string();
    ScmFile* file = FindDadorerFile(&m_session, m_strCurrentPath);
    if (!file) {
      if (!AskGoOn(*this, fw::FormatString("File \"%s\"\nnot found in Dadorer.",
                                           m_strCurrentPath.c_str())))
        return;
      continue;
    }
    if (!(lock ? LockOneFile(*this, file) : UnlockOneFile(*this, file)))
      return;
    std::string companionPath = CompanionFile(m_strCurrentPath);
    if (companionPath.empty())
      continue;
    ScmFile* companion = FindDadorerFile(&m_session, companionPath);
    if (!companion)
      continue;
    if (lock) {
      if (!LockOneFile(*this, companion))
        return;
    } else if (!companion->IsCheckInCandidate()) {
      if (!UnlockOneFile(*this, companion))
        return;
    }
  }
  if (!anyChecked)
    fw::WarningBox("No files selected.");
}

bool FileListDialog::HandleListCommand(int id, int code, int selectAllId, int unselectAllId) {
  if (id == selectAllId && code == BN_CLICKED) {
    m_fileListBox.SetAllChecks(1);
    return true;
  }
  if (id == unselectAllId && code == BN_CLICKED) {
    m_fileListBox.SetAllChecks(0);
    return true;
  }
  if (id == m_nListId && code == LBN_DBLCLK) {
    m_fileListBox.ToggleSelected();
    return true;
  }
  if (id == IDC_FILES_LOCK && code == BN_CLICKED) {
    LockChecked(true);
    return true;
  }
  if (id == IDC_FILES_UNLOCK && code == BN_CLICKED) {
    LockChecked(false);
    return true;
  }
  return false;
}
