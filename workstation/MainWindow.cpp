#include "MainWindow.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <unordered_map>

#include "AuditDialog.h"
#include "FileCommands.h"
#include "HistoryDialog.h"
#include "ListViews.h"
#include "ProjectOpening.h"
#include "PromptDialogs.h"
#include "SetsDialog.h"
#include "UsersDialog.h"
#include "Workstation.h"
#include "connect/ServerConnections.h"
#include "framework/CriticalSection.h"
#include "framework/EntryFrame.h"
#include "framework/MessageBoxes.h"
#include "framework/Resources.h"
#include "session/Globals.h"

namespace {

constexpr UINT kListedMessage = WM_APP + 1;
constexpr UINT kDetailsMessage = WM_APP + 2;
constexpr int kTreeWidth = 230;

void DeleteQuietly(ScmDadorer* dadorer) noexcept {
  try {
    delete dadorer;
  } catch (...) {
    fw::DiscardCurrentException();
  }
}

std::string CountText(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

WorkstationWindow::WorkstationWindow() = default;

WorkstationWindow::~WorkstationWindow() {
  if (m_hWnd)
    DestroyWindow(m_hWnd);
  CloseProject();
}

bool WorkstationWindow::RegisterWindowClass(HINSTANCE instance) {
  WNDCLASSA existing;
  if (GetClassInfoA(instance, kWorkstationClass, &existing))
    return true;
  WNDCLASSA wc = {};
  wc.lpfnWndProc = Procedure;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszMenuName = MAKEINTRESOURCEA(IDR_WORKSTATION_MENU);
  wc.lpszClassName = kWorkstationClass;
  return RegisterClassA(&wc) != 0;
}

bool WorkstationWindow::Create(HINSTANCE instance) {
  fw::InitCommonControlsOnce();
  if (!RegisterWindowClass(instance))
    return false;
  m_hWnd =
      CreateWindowExA(0, kWorkstationClass, kWorkstationTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                      CW_USEDEFAULT, 960, 600, nullptr, nullptr, instance, this);
  return m_hWnd != nullptr;
}

LRESULT CALLBACK WorkstationWindow::Procedure(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    auto* self = static_cast<WorkstationWindow*>(create->lpCreateParams);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->m_hWnd = window;
  }
  auto* self = reinterpret_cast<WorkstationWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (!self)
    return DefWindowProcA(window, msg, wParam, lParam);
  LRESULT result = 0;
  // Nothing thrown leaves a window procedure.
  fw::GuardedEntry([&] { result = self->Handle(msg, wParam, lParam); });
  return result;
}

LRESULT WorkstationWindow::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      OnCreate();
      return 0;
    case WM_SIZE:
      Layout(LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam));
      return 0;
    case WM_NOTIFY:
      return OnNotify(reinterpret_cast<NMHDR*>(lParam));
    case WM_INITMENUPOPUP:
      OnInitMenu(reinterpret_cast<HMENU>(wParam));
      return 0;
    case kListedMessage:
      OnListed(static_cast<unsigned>(wParam));
      return 0;
    case kDetailsMessage:
      OnDetails(static_cast<unsigned>(wParam), lParam != 0);
      return 0;
    case WM_CLOSE:
      DestroyWindow(m_hWnd);
      return 0;
    case WM_DESTROY:
      JoinWorker();
      SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
      m_hWnd = m_tree = m_list = m_status = nullptr;
      if (m_quitOnDestroy)
        PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(m_hWnd, msg, wParam, lParam);
}

void WorkstationWindow::OnCreate() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  m_tree = CreateWindowExA(WS_EX_CLIENTEDGE, WC_TREEVIEWA, "",
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASLINES | TVS_HASBUTTONS |
                               TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                           0, 0, 0, 0, m_hWnd, reinterpret_cast<HMENU>(IDC_SUBPROJECT_TREE),
                           instance, nullptr);
  m_list = CreateWindowExA(
      WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS, 0, 0, 0,
      0, m_hWnd, reinterpret_cast<HMENU>(IDC_FILE_LIST), instance, nullptr);
  m_status = CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0,
                             0, 0, m_hWnd, reinterpret_cast<HMENU>(IDC_STATUS), instance, nullptr);
  for (HWND control : {m_tree, m_list, m_status})
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  const int widths[kFileColumnCount] = {170, 40, 110, 80, 55, 80, 105, 260};
  std::vector<std::pair<const char*, int>> columns;
  for (int i = 0; i < kFileColumnCount; ++i)
    columns.push_back({kFileColumnTitles[i], widths[i]});
  lv::Setup(m_list, columns);
  SetStatus(
      "No project is open. Choose File, Open Project to open a project file (*.cvp), or "
      "Open Server Project.");
}

void WorkstationWindow::Layout(int width, int height) {
  SendMessageA(m_status, WM_SIZE, 0, 0);
  RECT status{};
  GetWindowRect(m_status, &status);
  int bottom = height - (status.bottom - status.top);
  int tree = std::min(kTreeWidth, width / 3);
  MoveWindow(m_tree, 0, 0, tree, bottom, TRUE);
  MoveWindow(m_list, tree + 3, 0, std::max(0, width - tree - 3), bottom, TRUE);
}

void WorkstationWindow::SetStatus(const std::string& text) {
  SendMessageA(m_status, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::string WorkstationWindow::StatusText() const {
  char text[512] = {};
  SendMessageA(m_status, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(text));
  return text;
}

void WorkstationWindow::UpdateTitle() {
  std::string title = kWorkstationTitle;
  if (!m_locator.empty())
    title += " - " + m_locator;
  SetWindowTextA(m_hWnd, title.c_str());
}

void WorkstationWindow::JoinWorker() {
  if (!m_worker.joinable())
    return;
  // The last check-ins still being read are given up; the next listing
  // reads them again.
  m_cancel = true;
  m_worker.join();
  m_cancel = false;
  m_listing = false;
}

void WorkstationWindow::CloseProject() {
  JoinWorker();
  if (m_list)
    ListView_SetItemCountEx(m_list, 0, 0);
  if (m_tree)
    TreeView_DeleteAllItems(m_tree);
  m_rows.clear();
  m_shown.clear();
  m_selected = nullptr;
  m_user = nullptr;
  fw::LockGuard guard(SessionLock);
  DeleteQuietly(m_project.release());
}

bool WorkstationWindow::Open(const std::string& locator) {
  if (locator.empty())
    return false;
  SetStatus("Opening " + locator + "...");
  std::unique_ptr<ScmDadorer> opened(OpenWorkstationProject(m_hWnd, locator));
  if (!opened) {
    SetStatus(m_project ? "Open: " + m_locator : "No project is open.");
    return false;
  }
  CloseProject();
  m_project = std::move(opened);
  m_user = m_project->CurrentUser();
  m_locator = locator;
  UpdateTitle();
  FillTree();
  return true;
}

void WorkstationWindow::FillTree() {
  TreeView_DeleteAllItems(m_tree);
  ScmSubproject* root = nullptr;
  {
    fw::LockGuard guard(SessionLock);
    root = m_project ? m_project->RootSubproject() : nullptr;
  }
  if (!root)
    return;
  struct Adder {
    HWND tree;
    HTREEITEM Add(ScmSubproject* sp, HTREEITEM parent) {
      std::string name = sp->EntityName();
      TVINSERTSTRUCTA insert{};
      insert.hParent = parent;
      insert.hInsertAfter = TVI_LAST;
      insert.item.mask = TVIF_TEXT | TVIF_PARAM;
      insert.item.pszText = const_cast<char*>(name.c_str());
      insert.item.lParam = reinterpret_cast<LPARAM>(sp);
      HTREEITEM item = reinterpret_cast<HTREEITEM>(
          SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
      for (ScmSubproject* child : sp->Children())
        Add(child, item);
      return item;
    }
  } adder{m_tree};
  HTREEITEM rootItem;
  {
    fw::LockGuard guard(SessionLock);
    rootItem = adder.Add(root, TVI_ROOT);
  }
  TreeView_Expand(m_tree, rootItem, TVE_EXPAND);
  // Selecting the root lists it (TVN_SELCHANGED).
  m_selected = nullptr;
  TreeView_SelectItem(m_tree, rootItem);
  if (m_selected != root)
    SelectSubproject(root);
}

bool WorkstationWindow::SelectSubproject(ScmSubproject* subproject) {
  if (!subproject)
    return false;
  // Find its item: a walk of the tree.
  std::vector<HTREEITEM> pending{TreeView_GetRoot(m_tree)};
  while (!pending.empty()) {
    HTREEITEM item = pending.back();
    pending.pop_back();
    if (!item)
      continue;
    TVITEMA data{};
    data.mask = TVIF_PARAM;
    data.hItem = item;
    TreeView_GetItem(m_tree, &data);
    if (reinterpret_cast<ScmSubproject*>(data.lParam) == subproject) {
      if (TreeView_GetSelection(m_tree) == item && m_selected == subproject)
        StartListing();
      else
        TreeView_SelectItem(m_tree, item);
      if (m_selected != subproject) {
        m_selected = subproject;
        StartListing();
      }
      return true;
    }
    pending.push_back(TreeView_GetNextSibling(m_tree, item));
    pending.push_back(TreeView_GetChild(m_tree, item));
  }
  return false;
}

void WorkstationWindow::StartListing() {
  JoinWorker();
  if (!m_project || !m_selected)
    return;
  unsigned generation = ++m_generation;
  m_listing = true;
  m_filesListed = false;
  m_listStarted = GetTickCount();
  SetStatus("Reading the files of " + m_selected->EntityName() + "...");
  ScmDadorer* project = m_project.get();
  ScmSubproject* subproject = m_selected;
  bool below = m_showBelow;
  HWND window = m_hWnd;
  // The disk and the project are read on a worker, so that the window stays
  // responsive on a large folder or a slow server; the rows come back by a
  // posted message.
  m_worker = std::thread([this, project, subproject, below, window, generation] {
    std::vector<FileRow> rows;
    std::string error;
    try {
      fw::LockGuard guard(SessionLock);
      project->PollForChanges(nullptr, 0);
      rows = ListFileRows(subproject, below);
    } catch (ScmException* e) {
      error = e->ErrorString();
      e->Release();
    } catch (const std::exception& e) {
      error = e.what();
    } catch (...) {
      error = "The files could not be read.";
    }
    std::vector<ScmFile*> files;
    for (const FileRow& row : rows)
      files.push_back(row.file);
    {
      std::lock_guard<std::mutex> lock(m_resultMutex);
      m_result = std::move(rows);
      m_resultError = error;
      m_resultGeneration = generation;
      m_details.clear();
    }
    PostMessageA(window, kListedMessage, generation, 0);
    if (!error.empty())
      files.clear();
    // Then the files' last check-ins, one read of each subproject's tips
    // (not of each file's history), handed over in batches a few times a
    // second; the lock is taken per subproject, so that a command of the
    // user's gets in between.
    std::unordered_map<ScmFile*, size_t> rowOf;
    for (size_t i = 0; i < files.size(); ++i)
      if (files[i])
        rowOf[files[i]] = i;
    std::vector<ScmSubproject*> pending;
    if (!rowOf.empty())
      pending.push_back(subproject);
    std::vector<LastCheckIn> batch;
    DWORD sent = GetTickCount();
    while (!pending.empty() && !m_cancel) {
      ScmSubproject* next = pending.back();
      pending.pop_back();
      std::vector<std::pair<ScmFile*, ScmRevisionInfo>> tips;
      try {
        fw::LockGuard guard(SessionLock);
        tips = next->TipRevisions();
        if (below)
          for (ScmSubproject* child : next->Children())
            pending.push_back(child);
      } catch (ScmException* e) {
        e->Release();
      } catch (...) {
      }
      for (const auto& [file, tip] : tips) {
        auto row = rowOf.find(file);
        if (row != rowOf.end())
          batch.push_back({row->second, tip.author, tip.date.ToUnixTime(), tip.comment});
      }
      if (GetTickCount() - sent >= 150) {
        {
          std::lock_guard<std::mutex> lock(m_resultMutex);
          m_details.insert(m_details.end(), batch.begin(), batch.end());
        }
        batch.clear();
        PostMessageA(window, kDetailsMessage, generation, 0);
        sent = GetTickCount();
      }
    }
    {
      std::lock_guard<std::mutex> lock(m_resultMutex);
      m_details.insert(m_details.end(), batch.begin(), batch.end());
    }
    PostMessageA(window, kDetailsMessage, generation, 1);
  });
}

void WorkstationWindow::OnListed(unsigned generation) {
  std::string error;
  {
    std::lock_guard<std::mutex> lock(m_resultMutex);
    if (generation != m_generation || m_resultGeneration != generation)
      return;  // a newer listing is on its way
    // The selection is kept by name across the new rows.
    if (m_reselect.empty())
      for (const FileRow& row : SelectedRows())
        m_reselect.push_back(row.name);
    m_shown.clear();
    m_rows = std::move(m_result);
    error = m_resultError;
  }
  ApplyView();
  m_filesListed = true;
  if (!error.empty()) {
    SetStatus("The files could not be read: " + error);
    fw::StopBox("The files of " + m_selected->EntityName() + " could not be read:\n\n" + error);
    return;
  }
}

void WorkstationWindow::OnDetails(unsigned generation, bool done) {
  std::vector<LastCheckIn> details;
  {
    std::lock_guard<std::mutex> lock(m_resultMutex);
    if (generation != m_generation || m_resultGeneration != generation)
      return;
    details.swap(m_details);
  }
  for (LastCheckIn& d : details) {
    if (d.index >= m_rows.size())
      continue;
    FileRow& row = m_rows[d.index];
    row.lastUser = std::move(d.user);
    row.lastTime = d.time;
    row.lastComment = std::move(d.comment);
  }
  if (m_sortColumn == kColLastUser || m_sortColumn == kColLastTime || m_sortColumn == kColComment) {
    m_reselect.clear();
    for (const FileRow& row : SelectedRows())
      m_reselect.push_back(row.name);
    ApplyView();
  } else {
    InvalidateRect(m_list, nullptr, FALSE);
  }
  if (done) {
    m_listing = false;
    UpdateStatus();
    if (m_worker.joinable())
      m_worker.join();
  }
}

void WorkstationWindow::ApplyView() {
  std::vector<std::string> keep = m_reselect;
  if (keep.empty())
    for (const FileRow& row : SelectedRows())
      keep.push_back(row.name);
  m_reselect.clear();
  m_shown.clear();
  for (size_t i = 0; i < m_rows.size(); ++i)
    if (FileRowPasses(m_rows[i], m_filter))
      m_shown.push_back(i);
  std::stable_sort(m_shown.begin(), m_shown.end(), [&](size_t a, size_t b) {
    return FileRowLess(m_rows[a], m_rows[b], m_sortColumn, m_sortAscending);
  });
  ListView_SetItemCountEx(m_list, m_shown.size(), 0);
  SelectFiles(keep);
  InvalidateRect(m_list, nullptr, TRUE);
  UpdateStatus();
}

void WorkstationWindow::UpdateStatus() {
  size_t changed = 0, locked = 0;
  for (const FileRow& row : m_rows) {
    changed += row.state == FileState::Changed;
    locked += !row.lockHolder.empty();
  }
  std::string status = CountText(m_shown.size(), "file", "files") + " shown of " +
                       std::to_string(m_rows.size()) + "; " + std::to_string(changed) +
                       " changed, " + std::to_string(locked) + " locked.";
  if (m_user)
    status +=
        "    User: " + m_user->EntityName() + (m_user->IsAdministrator() ? " (administrator)" : "");
  if (m_listing)
    status += "    Reading the last check-ins...";
  SetStatus(status);
}

std::vector<FileRow> WorkstationWindow::ShownRows() const {
  std::vector<FileRow> rows;
  for (size_t i : m_shown)
    rows.push_back(m_rows[i]);
  return rows;
}

std::vector<std::string> WorkstationWindow::RowTexts(int row) const {
  std::vector<std::string> texts;
  for (int c = 0; c < kFileColumnCount; ++c)
    texts.push_back(lv::Text(m_list, row, c));
  return texts;
}

void WorkstationWindow::SelectFiles(const std::vector<std::string>& names) {
  lv::Select(m_list, -1, false);
  for (size_t i = 0; i < m_shown.size(); ++i)
    for (const std::string& name : names)
      if (lstrcmpiA(m_rows[m_shown[i]].name.c_str(), name.c_str()) == 0)
        lv::Select(m_list, static_cast<int>(i));
}

std::vector<FileRow> WorkstationWindow::SelectedRows() const {
  std::vector<FileRow> rows;
  for (int i : lv::Selected(m_list))
    if (i >= 0 && static_cast<size_t>(i) < m_shown.size())
      if (m_shown[static_cast<size_t>(i)] < m_rows.size())
        rows.push_back(m_rows[m_shown[static_cast<size_t>(i)]]);
  return rows;
}

void WorkstationWindow::SetFilter(FileFilter filter) {
  m_filter = filter;
  ApplyView();
}

void WorkstationWindow::SetShowBelow(bool below) {
  m_showBelow = below;
  StartListing();
}

void WorkstationWindow::SortBy(int column) {
  if (column == m_sortColumn)
    m_sortAscending = !m_sortAscending;
  else
    m_sortColumn = column, m_sortAscending = true;
  ApplyView();
}

void WorkstationWindow::Refresh() {
  if (m_project)
    StartListing();
}

LRESULT WorkstationWindow::OnNotify(NMHDR* header) {
  if (header->idFrom == IDC_FILE_LIST) {
    switch (header->code) {
      case LVN_GETDISPINFOA: {
        std::int64_t now = NowUnixTime();
        lv::AnswerDispInfo(header, [&](int row, int column) -> std::string {
          if (row < 0 || static_cast<size_t>(row) >= m_shown.size())
            return std::string();
          return FileRowText(m_rows[m_shown[static_cast<size_t>(row)]], column, now);
        });
        return 0;
      }
      case LVN_COLUMNCLICK:
        SortBy(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
        return 0;
      case NM_DBLCLK:
        ShowHistory();
        return 0;
    }
  }
  if (header->idFrom == IDC_SUBPROJECT_TREE && header->code == TVN_SELCHANGEDA) {
    auto* change = reinterpret_cast<NMTREEVIEWA*>(header);
    auto* subproject = reinterpret_cast<ScmSubproject*>(change->itemNew.lParam);
    if (subproject && subproject != m_selected) {
      m_selected = subproject;
      StartListing();
    }
    return 0;
  }
  return 0;
}

void WorkstationWindow::OnInitMenu(HMENU menu) {
  CheckMenuItem(menu, IDM_FILTER_ALL, m_filter == FileFilter::All ? MF_CHECKED : MF_UNCHECKED);
  CheckMenuItem(menu, IDM_FILTER_CHANGED,
                m_filter == FileFilter::Changed ? MF_CHECKED : MF_UNCHECKED);
  CheckMenuItem(menu, IDM_FILTER_LOCKED,
                m_filter == FileFilter::Locked ? MF_CHECKED : MF_UNCHECKED);
  CheckMenuItem(menu, IDM_SHOW_BELOW, m_showBelow ? MF_CHECKED : MF_UNCHECKED);
  UINT open = m_project ? MF_ENABLED : MF_GRAYED;
  for (int id : {IDM_CHECK_IN, IDM_CHECK_OUT, IDM_LOCK, IDM_UNLOCK, IDM_REMOVE, IDM_BREAK_LOCK,
                 IDM_HISTORY, IDM_USERS, IDM_AUDIT, IDM_SETS_LABELS, IDM_REFRESH})
    EnableMenuItem(menu, id, open);
}

void WorkstationWindow::OnCommand(int id) {
  switch (id) {
    case IDM_OPEN_PROJECT:
      ChooseProjectFile();
      return;
    case IDM_OPEN_SERVER:
      ChooseServerProject();
      return;
    case IDM_REFRESH:
      Refresh();
      return;
    case IDM_EXIT:
      DestroyWindow(m_hWnd);
      return;
    case IDM_HELP:
      ShowWorkstationHelp(m_hWnd);
      return;
    case IDM_ABOUT:
      MessageBoxA(m_hWnd, "Corvid Workstation " CORVID_VERSION "\n\nTallowin", kWorkstationTitle,
                  MB_OK | MB_ICONINFORMATION);
      return;
    case IDM_FILTER_ALL:
      SetFilter(FileFilter::All);
      return;
    case IDM_FILTER_CHANGED:
      SetFilter(FileFilter::Changed);
      return;
    case IDM_FILTER_LOCKED:
      SetFilter(FileFilter::Locked);
      return;
    case IDM_SHOW_BELOW:
      SetShowBelow(!m_showBelow);
      return;
    case IDM_HISTORY:
      ShowHistory();
      return;
    case IDM_USERS:
      ShowUsers();
      return;
    case IDM_AUDIT:
      ShowAudit();
      return;
    case IDM_SETS_LABELS:
      ShowSetsAndLabels();
      return;
    case IDM_CHECK_IN:
    case IDM_CHECK_OUT:
    case IDM_LOCK:
    case IDM_UNLOCK:
    case IDM_REMOVE:
    case IDM_BREAK_LOCK:
      RunFileCommand(id);
      return;
  }
}

void WorkstationWindow::ChooseProjectFile() {
  char path[MAX_PATH] = {};
  OPENFILENAMEA ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = m_hWnd;
  ofn.lpstrFilter = "Corvid projects (*.cvp)\0*.cvp\0All files (*.*)\0*.*\0";
  ofn.lpstrFile = path;
  ofn.nMaxFile = MAX_PATH;
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (GetOpenFileNameA(&ofn))
    Open(path);
}

void WorkstationWindow::ChooseServerProject() {
  std::vector<std::string> servers = ServerDescriptions();
  if (servers.empty()) {
    fw::WarningBox(
        "No server connection is stored. Servers are added in the IDE's Remote "
        "Servers dialog.");
    return;
  }
  ServerProjectPrompt prompt(servers);
  if (prompt.DoModal(m_hWnd) == IDOK)
    Open("[" + prompt.m_strServer + "] " + prompt.m_strProject);
}

void WorkstationWindow::RunFileCommand(int id) {
  if (!m_project || !m_user)
    return;
  std::vector<FileRow> rows = SelectedRows();
  if (rows.empty()) {
    fw::PlainBox("Select the files first.");
    return;
  }
  JoinWorker();
  bool changed = false;
  switch (id) {
    case IDM_CHECK_IN:
      changed = CheckInRows(m_hWnd, m_project.get(), m_user, rows);
      break;
    case IDM_CHECK_OUT:
      changed = CheckOutRows(m_hWnd, m_project.get(), m_user, rows);
      break;
    case IDM_LOCK:
      changed = LockRows(m_user, rows);
      break;
    case IDM_UNLOCK:
      changed = UnlockRows(m_user, rows);
      break;
    case IDM_REMOVE:
      changed = RemoveRows(m_user, rows);
      break;
    case IDM_BREAK_LOCK:
      changed = BreakLocks(m_hWnd, m_user, rows);
      break;
  }
  if (changed) {
    for (const FileRow& row : rows)
      m_reselect.push_back(row.name);
    StartListing();
  }
}

void WorkstationWindow::ShowHistory() {
  std::vector<FileRow> rows = SelectedRows();
  if (rows.size() != 1 || !rows[0].file) {
    fw::PlainBox("Select one file of the project to see its history.");
    return;
  }
  JoinWorker();
  HistoryDialog dialog(rows[0].file, m_user);
  dialog.DoModal(m_hWnd);
  if (dialog.m_bRestored) {
    m_reselect.push_back(rows[0].name);
    StartListing();
  }
}

void WorkstationWindow::ShowUsers() {
  if (!m_project || !m_user)
    return;
  if (!m_user->IsAdministrator()) {
    fw::StopBox("Only an administrator can manage the project's users.");
    return;
  }
  JoinWorker();
  UsersDialog dialog(m_project.get(), m_user);
  dialog.DoModal(m_hWnd);
}

void WorkstationWindow::ShowSetsAndLabels() {
  if (!m_project || !m_user)
    return;
  JoinWorker();
  SetsDialog dialog(m_project.get(), m_user);
  dialog.DoModal(m_hWnd);
  if (dialog.m_bCheckedOut)
    StartListing();
}

void WorkstationWindow::ShowAudit() {
  if (!m_project)
    return;
  JoinWorker();
  AuditDialog dialog(m_project.get());
  dialog.DoModal(m_hWnd);
}
